#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "Graphics.Shader/Decoders/InstOp.h"

namespace Ferrow::Graphics::Shader::Decoders {

// Maps an instruction word to its encoding form by bits 63..50: one shift and one array read.
class InstTable {
public:
    static constexpr int IndexBits = 14;
    static constexpr int SlotCount = 1 << IndexBits;

    struct TableEntry {
        InstForm Emitter = InstForm::None; // None: the slot is free
        int32_t XBits = 0;                 // don't-care positions of the pattern that filled the slot
        InstProps Props = InstProps::None;
        InstName Name = InstName::Invalid;
    };

    using Slots = std::array<TableEntry, SlotCount>;

    static InstOp GetOp(uint64_t address, uint64_t opCode);

    // The slot of a 14-bit index, for inspection.
    static const TableEntry& Slot(uint32_t index);

    // Fills every slot the pattern's first 14 characters select; on overlap the pattern with
    // strictly fewer don't-care bits wins, equal counts keep the earlier registration.
    static void Add(Slots& slots, std::string_view pattern, InstName name, InstForm emitter, InstProps props);

private:
    static const Slots& Table();
};

} // namespace Ferrow::Graphics::Shader::Decoders
