#pragma once
// One walk over a SPIR-V module's instructions for the test readers of its interface and its
// resources: the header and each instruction's length are checked before a visitor sees it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <spirv/unified1/spirv.hpp>

#include "Common/Exceptions.h"

namespace Ferrow::Tests {

struct SpirvInstruction {
    spv::Op Op;
    std::span<const uint32_t> Operands;
    size_t At; // word index, for messages

    // Refuses an instruction too short to have n operands.
    void Need(size_t n) const {
        if (Operands.size() < n) {
            throw Common::FormatException("The SPIR-V instruction at word " + std::to_string(At) + " is too short.");
        }
    }
};

// Calls visit with each instruction after the header, in order, until it returns false.
template <typename Visit>
void ForEachSpirvInstruction(const std::vector<uint32_t>& words, Visit&& visit) {
    if (words.size() < 5 || words[0] != spv::MagicNumber) {
        throw Common::FormatException("The words are not a SPIR-V module.");
    }
    for (size_t at = 5; at < words.size();) {
        uint32_t count = words[at] >> 16;
        if (count == 0 || count > words.size() - at) {
            throw Common::FormatException("The SPIR-V instruction at word " + std::to_string(at) +
                                          " has a bad length.");
        }
        SpirvInstruction instruction{static_cast<spv::Op>(words[at] & 0xffff),
                                     std::span<const uint32_t>(words).subspan(at + 1, count - 1), at};
        if (!visit(instruction)) return;
        at += count;
    }
}

} // namespace Ferrow::Tests
