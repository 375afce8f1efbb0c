/*
 * Identifies an instruction by its top IndexBits bits. Each registered pattern is expanded into
 * every slot it matches when the table is first used, so GetOp needs a single array read. A slot
 * that no pattern fills yields an Invalid op that still carries its address and word.
 */
#include "Graphics.Shader/Decoders/InstTable.h"

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/InstRegistrations.h"

namespace Ferrow::Graphics::Shader::Decoders {

void InstTable::Add(Slots& slots, std::string_view pattern, InstName name, InstForm emitter, InstProps props) {
    if (pattern.size() < IndexBits) {
        throw Common::ArgumentOutOfRangeException("Encoding pattern is too short.", "encoding");
    }
    uint32_t fixed = 0;
    uint32_t dontCareMask = 0;
    int dontCarePositions[IndexBits];
    int dontCareCount = 0;
    for (int i = 0; i < IndexBits; i++) {
        uint32_t bit = 1u << (IndexBits - 1 - i);
        if (pattern[i] == '1') {
            fixed |= bit;
        } else if (pattern[i] == 'x') {
            dontCareMask |= bit;
            dontCarePositions[dontCareCount++] = IndexBits - 1 - i;
        }
    }
    fixed &= ~dontCareMask;
    // Each j is one choice of the x bits: bit k of j goes to the k-th x position, so a pattern
    // with two x characters fills four slots.
    for (uint32_t j = 0; j < (1u << dontCareCount); j++) {
        uint32_t index = fixed;
        for (int k = 0; k < dontCareCount; k++) {
            index |= ((j >> k) & 1u) << dontCarePositions[k];
        }
        TableEntry& slot = slots[index];
        // Where patterns overlap, the one with fewer x characters wins whatever the row order; on
        // a tie the earlier row stays.
        if (slot.Emitter == InstForm::None || slot.XBits > dontCareCount) {
            slot = TableEntry{emitter, dontCareCount, props, name};
        }
    }
}

const InstTable::Slots& InstTable::Table() {
    static const Slots table = [] {
        Slots slots{};
        for (const InstRegistration& row : InstRegistrations) {
            Add(slots, row.Pattern, row.Name, row.Emitter, row.Props);
        }
        return slots;
    }();
    return table;
}

const InstTable::TableEntry& InstTable::Slot(uint32_t index) {
    if (index >= SlotCount) {
        throw Common::ArgumentOutOfRangeException::ForParam("index");
    }
    return Table()[index];
}

InstOp InstTable::GetOp(uint64_t address, uint64_t opCode) {
    const TableEntry& slot = Table()[opCode >> (64 - IndexBits)];
    if (slot.Emitter == InstForm::None) {
        return InstOp{InstForm::None, address, opCode, InstProps::None, InstName::Invalid};
    }
    return InstOp{slot.Emitter, address, opCode, slot.Props, slot.Name};
}

} // namespace Ferrow::Graphics::Shader::Decoders
