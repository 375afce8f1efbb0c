/*
 * Packs the header fields into twenty 32-bit words, which CodeWords joins in pairs and Prepend
 * puts ahead of the shader's code. The bit layout is set in Words alone; the other two methods
 * build on its result.
 */
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"

#include "Common/EnumNames.h"

namespace Maxwell::Assembler {

namespace Common = Ferrow::Common;

std::array<uint32_t, 20> ProgramHeaderBuilder::Words() const {
    std::array<uint32_t, 20> words{};
    words[0] = uint32_t{Common::ToUnderlying(Stage)} << 10 | uint32_t{GeometryPassthrough} << 24;
    // Here and below, a number wider than its field is cut down to it, not refused. Words that are
    // not assigned stay zero.
    words[1] = LocalMemoryLowSize & 0xffffff;
    words[2] = (LocalMemoryHighSize & 0xffffff) | (ThreadsPerInputPrimitive & 0xff) << 24;
    words[3] = (ReturnStackSize & 0xffffff) | (static_cast<uint32_t>(OutputTopology) & 0xf) << 24;
    words[4] = MaxOutputVertexCount & 0xfff;
    for (size_t location = 0; location < ImapTypes.size(); location++) {
        const auto& imap = ImapTypes[location];
        uint32_t byte = uint32_t{Common::ToUnderlying(imap.X)} | uint32_t{Common::ToUnderlying(imap.Y)} << 2 |
                        uint32_t{Common::ToUnderlying(imap.Z)} << 4 | uint32_t{Common::ToUnderlying(imap.W)} << 6;
        // Each location takes one byte, with X in its lowest two bits: location 5 goes to bits 8
        // to 15 of word 7.
        words[6 + location / 4] |= (byte & 0xff) << (8 * (location % 4));
    }
    words[18] = OmapTargets;
    words[19] = uint32_t{OmapSampleMask} | uint32_t{OmapDepth} << 1;
    return words;
}

std::array<uint64_t, 10> ProgramHeaderBuilder::CodeWords() const {
    std::array<uint32_t, 20> words = Words();
    std::array<uint64_t, 10> code{};
    for (size_t i = 0; i < code.size(); i++) {
        // The even word is the low half: word 4 becomes the low 32 bits of code word 2.
        code[i] = uint64_t{words[2 * i]} | uint64_t{words[2 * i + 1]} << 32;
    }
    return code;
}

std::vector<uint64_t> ProgramHeaderBuilder::Prepend(std::span<const uint64_t> code) const {
    std::array<uint64_t, 10> header = CodeWords();
    std::vector<uint64_t> result(header.begin(), header.end());
    result.insert(result.end(), code.begin(), code.end());
    return result;
}

} // namespace Maxwell::Assembler
