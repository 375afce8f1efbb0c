/*
 * Checks how ShaderHeader turns the twenty 32-bit words in front of a shader program into named
 * fields. Most tests fill a HeaderWords array and call Decode, which packs it into 64-bit code
 * words, wraps them in a TestAccessor and reads from address 0. FieldCases is a table of bit
 * ranges shared by the test that sets one field at a time and the test that sets only unused bits.
 * The remaining tests cover start addresses, code that is too short, and agreement with
 * ProgramHeaderBuilder.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Translation/ShaderHeader.h"
#include "Maxwell.Assembler/ProgramHeaderBuilder.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Translation;
using Ferrow::Tests::TestAccessor;
using Maxwell::Assembler::ProgramHeaderBuilder;

using HeaderWords = std::array<uint32_t, 20>;

// The header as code words, followed by one instruction word so the header is not the whole file.
std::vector<uint64_t> CodeWithHeader(const HeaderWords& header) {
    // Two header words make one code word, the even one in the low half: words 0 and 1 form the
    // first, words 18 and 19 the tenth. With the added instruction the code is 88 bytes long.
    std::vector<uint64_t> code;
    for (size_t i = 0; i < header.size(); i += 2) {
        code.push_back(uint64_t{header[i]} | uint64_t{header[i + 1]} << 32);
    }
    code.push_back(0xe30000000007000full);
    return code;
}

ShaderHeader Decode(const HeaderWords& header) {
    TestAccessor accessor(CodeWithHeader(header));
    return ShaderHeader(accessor, 0);
}

// The stage takes bits 10 to 13 of word 0, so 15 is the largest value it can hold.
constexpr uint32_t StageBits(uint32_t stage) { return stage << 10; }

TEST(ShaderHeader, StageZeroIsVertexAndOtherStagesReadAsGiven) {
    // Both 0 and 1 decode to Vertex, which lets an all-zero header word stand for a valid stage in
    // the other tests.
    const std::pair<uint32_t, ShaderStage> cases[] = {
        {0, ShaderStage::Vertex},
        {1, ShaderStage::Vertex},
        {2, ShaderStage::TessellationControl},
        {3, ShaderStage::TessellationEvaluation},
        {4, ShaderStage::Geometry},
        {5, ShaderStage::Fragment},
    };
    for (auto [bits, stage] : cases) {
        HeaderWords header{};
        header[0] = StageBits(bits);
        EXPECT_EQ(Decode(header).Stage, stage) << bits;
    }
}

TEST(ShaderHeader, StageOutsideTheEnumerationIsAnArgumentError) {
    for (uint32_t bits : {6u, 7u, 15u}) {
        HeaderWords header{};
        // The upper half of the word is filled with ones to show that neighbouring fields neither
        // hide the bad stage nor leak into it.
        header[0] = StageBits(bits) | 0xffff0000u;
        EXPECT_THROW(Decode(header), Ferrow::Common::ArgumentException) << bits;
    }
}

// Each field alone set to all ones must come out at its maximum and leave every other field zero,
// which pins both the position and the width of every bit range.
struct FieldCase {
    const char* name;
    int word;
    int lsb;
    int width;
    // Results are widened to 64 bits so that flags, enumerations and a full 32-bit mask can all be
    // compared with one expected number.
    std::function<int64_t(const ShaderHeader&)> read;
};

// The stage is left out because all ones there would be 15, which throws. OutputTopology can be
// listed since it keeps a raw 15 without an error. OmapTargets goes through uint32_t so its 32
// ones compare as 4294967295.
std::vector<FieldCase> FieldCases() {
    auto b = [](bool v) { return int64_t{v}; };
    return {
        {"HeaderType", 0, 0, 5, [](const ShaderHeader& h) { return int64_t{h.HeaderType}; }},
        {"HeaderVersion", 0, 5, 5, [](const ShaderHeader& h) { return int64_t{h.HeaderVersion}; }},
        {"MultipleRenderTargets", 0, 14, 1, [b](const ShaderHeader& h) { return b(h.MultipleRenderTargets); }},
        {"KillsPixels", 0, 15, 1, [b](const ShaderHeader& h) { return b(h.KillsPixels); }},
        {"WritesGlobalMemory", 0, 16, 1, [b](const ShaderHeader& h) { return b(h.WritesGlobalMemory); }},
        {"IsaVersion", 0, 17, 4, [](const ShaderHeader& h) { return int64_t{h.IsaVersion}; }},
        {"GeometryPassthrough", 0, 24, 1, [b](const ShaderHeader& h) { return b(h.GeometryPassthrough); }},
        {"DoesLoadOrStore", 0, 26, 1, [b](const ShaderHeader& h) { return b(h.DoesLoadOrStore); }},
        {"DoesFp64", 0, 27, 1, [b](const ShaderHeader& h) { return b(h.DoesFp64); }},
        {"StreamOutMask", 0, 28, 4, [](const ShaderHeader& h) { return int64_t{h.StreamOutMask}; }},
        {"LocalMemoryLowSize", 1, 0, 24, [](const ShaderHeader& h) { return int64_t{h.LocalMemoryLowSize}; }},
        {"PerPatchAttributeCount", 1, 24, 8, [](const ShaderHeader& h) { return int64_t{h.PerPatchAttributeCount}; }},
        {"LocalMemoryHighSize", 2, 0, 24, [](const ShaderHeader& h) { return int64_t{h.LocalMemoryHighSize}; }},
        {"ThreadsPerInputPrimitive", 2, 24, 8,
         [](const ShaderHeader& h) { return int64_t{h.ThreadsPerInputPrimitive}; }},
        {"ReturnStackSize", 3, 0, 24, [](const ShaderHeader& h) { return int64_t{h.ReturnStackSize}; }},
        {"OutputTopology", 3, 24, 4,
         [](const ShaderHeader& h) { return int64_t{Ferrow::Common::ToUnderlying(h.OutputTopology)}; }},
        {"MaxOutputVertexCount", 4, 0, 12, [](const ShaderHeader& h) { return int64_t{h.MaxOutputVertexCount}; }},
        {"StoreRequestStart", 4, 12, 8, [](const ShaderHeader& h) { return int64_t{h.StoreRequestStart}; }},
        {"StoreRequestEnd", 4, 24, 8, [](const ShaderHeader& h) { return int64_t{h.StoreRequestEnd}; }},
        {"OmapTargets", 18, 0, 32, [](const ShaderHeader& h) { return int64_t{static_cast<uint32_t>(h.OmapTargets)}; }},
        {"OmapSampleMask", 19, 0, 1, [b](const ShaderHeader& h) { return b(h.OmapSampleMask); }},
        {"OmapDepth", 19, 1, 1, [b](const ShaderHeader& h) { return b(h.OmapDepth); }},
    };
}

TEST(ShaderHeader, EachFieldReadsItsOwnBits) {
    const std::vector<FieldCase> cases = FieldCases();
    for (const FieldCase& field : cases) {
        HeaderWords header{};
        // Shifting a 32-bit value by 32 is undefined, so the full-width field needs its own case.
        // For the others, a width of 4 gives (1 << 4) - 1 = 15.
        uint32_t ones = field.width == 32 ? 0xffffffffu : ((1u << field.width) - 1);
        header[field.word] = ones << field.lsb;
        ShaderHeader decoded = Decode(header);
        for (const FieldCase& other : cases) {
            // Both references point into the same vector, so comparing addresses tells whether
            // this is the field that was set.
            int64_t expected = &other == &field ? int64_t{ones} : 0;
            EXPECT_EQ(other.read(decoded), expected) << field.name << " set, reading " << other.name;
        }
        EXPECT_EQ(decoded.Stage, ShaderStage::Vertex) << field.name;
        for (const ImapPixelType& imap : decoded.ImapTypes) EXPECT_EQ(imap, ImapPixelType()) << field.name;
    }
}

TEST(ShaderHeader, BitsOutsideEveryFieldAreIgnored) {
    HeaderWords header{};
    // These are the gaps left by the table: bits 21 to 23 and 25 of word 0, the top four of word
    // 3, bits 20 to 23 of word 4, and all but the low two of word 19. Words 5 and 14 to 17 are
    // unused as a whole, while words 6 to 13 hold the input map.
    header[0] = 0x7u << 21 | 1u << 25;
    header[3] = 0xfu << 28;
    header[4] = 0xfu << 20;
    header[5] = 0xffffffffu;
    for (int word = 14; word <= 17; word++) header[word] = 0xffffffffu;
    header[19] = 0xfffffffcu;
    ShaderHeader decoded = Decode(header);
    for (const FieldCase& field : FieldCases()) EXPECT_EQ(field.read(decoded), 0) << field.name;
    for (const ImapPixelType& imap : decoded.ImapTypes) EXPECT_EQ(imap, ImapPixelType());
}

TEST(ShaderHeader, ReturnStackAndTopologyShareWordThree) {
    HeaderWords header{};
    header[0] = StageBits(4);
    header[1] = 16;
    // The topology sits in bits 24 to 27 above a 24-bit stack size, so each must be masked or
    // shifted free of the other.
    header[3] = 7u << 24 | 256;
    ShaderHeader decoded = Decode(header);
    EXPECT_EQ(decoded.ReturnStackSize, 256);
    EXPECT_EQ(decoded.OutputTopology, OutputTopology::TriangleStrip);
    // With 16 low, 0 high and 256 / 32 = 8 for the return stack, the sum is 24.
    EXPECT_EQ(decoded.LocalMemoryLowSize + decoded.LocalMemoryHighSize + decoded.ReturnStackSize / 32, 24);
}

TEST(ShaderHeader, InputMapHoldsOneBytePerLocation) {
    HeaderWords header{};
    header[0] = StageBits(5);
    // Location 5 is byte 1 of word 7; location 31 is byte 3 of word 13.
    header[7] = 0x9Eu << 8;
    // 0x40 sets only the top pair, W, to 1. The first used type must then skip three empty
    // components to find Flat.
    header[13] = 0x40u << 24;
    ShaderHeader decoded = Decode(header);

    const ImapPixelType& five = decoded.ImapTypes[5];
    EXPECT_EQ(five.X, PixelImap::Perspective);
    EXPECT_EQ(five.Y, PixelImap::NoPerspective);
    EXPECT_EQ(five.Z, PixelImap::Flat);
    EXPECT_EQ(five.W, PixelImap::Perspective);
    EXPECT_EQ(five.GetFirstUsedType(), PixelImap::Perspective);

    EXPECT_EQ(decoded.ImapTypes[31], ImapPixelType(PixelImap::None, PixelImap::None, PixelImap::None, PixelImap::Flat));
    EXPECT_EQ(decoded.ImapTypes[31].GetFirstUsedType(), PixelImap::Flat);
    for (int location = 0; location < 32; location++) {
        if (location == 5 || location == 31) continue;
        EXPECT_EQ(decoded.ImapTypes[location].GetFirstUsedType(), PixelImap::None) << location;
    }
}

TEST(ShaderHeader, ReadsFromTheStartAddress) {
    HeaderWords header{};
    header[0] = StageBits(4);
    header[2] = 3u << 24;
    // Two filler words put the header at byte 16. Decoding from address 0 instead would meet stage
    // bits of 15 in the filler and throw.
    std::vector<uint64_t> code = {0xdeadbeefdeadbeefull, 0xffffffffffffffffull};
    for (uint64_t word : CodeWithHeader(header)) code.push_back(word);
    TestAccessor accessor(code);
    ShaderHeader decoded(accessor, 16);
    EXPECT_EQ(decoded.Stage, ShaderStage::Geometry);
    EXPECT_EQ(decoded.ThreadsPerInputPrimitive, 3);
}

TEST(ShaderHeader, ShortOrMissingCodeFailsWithTheNamedError) {
    // Nine words are 72 bytes, eight short of the 80 a header takes.
    std::vector<uint64_t> nineWords(9, 0);
    TestAccessor shortCode(nineWords);
    EXPECT_THROW(ShaderHeader(shortCode, 0), Ferrow::Common::IndexOutOfRangeException);

    // Ten words from address 4 leave only nine whole words.
    std::vector<uint64_t> tenWords(10, 0);
    TestAccessor unaligned(tenWords);
    EXPECT_THROW(ShaderHeader(unaligned, 4), Ferrow::Common::IndexOutOfRangeException);
    // Exactly 80 bytes are enough; no instruction has to follow the header.
    EXPECT_NO_THROW(ShaderHeader(unaligned, 0));

    // Here the start address itself lies beyond the 80 bytes of code, which raises a different
    // exception from a header that starts inside and runs out.
    EXPECT_THROW(ShaderHeader(unaligned, 88), Ferrow::Common::ArgumentOutOfRangeException);
}

// The builder other tests use must say what the decoder reads back.
TEST(ShaderHeader, BuilderFieldsRoundTrip) {
    ProgramHeaderBuilder builder;
    builder.Stage = ShaderStage::Geometry;
    builder.GeometryPassthrough = true;
    // The three 24-bit sizes get different values, so swapping two of them between builder and
    // decoder would show up.
    builder.LocalMemoryLowSize = 0xabcdef;
    builder.LocalMemoryHighSize = 0x123456;
    builder.ReturnStackSize = 0x654321;
    builder.ThreadsPerInputPrimitive = 0xfe;
    builder.OutputTopology = OutputTopology::LineStrip;
    builder.MaxOutputVertexCount = 0xfff;
    builder.ImapTypes[0] =
        ImapPixelType(PixelImap::Perspective, PixelImap::None, PixelImap::Flat, PixelImap::NoPerspective);
    builder.ImapTypes[30] = ImapPixelType(PixelImap::None, PixelImap::None, PixelImap::None, PixelImap::Flat);
    builder.OmapTargets = 0x8000000f;
    builder.OmapSampleMask = true;
    builder.OmapDepth = true;

    const uint64_t code[] = {0x1234};
    TestAccessor accessor(builder.Prepend(code));
    ShaderHeader header(accessor, 0);
    EXPECT_EQ(header.Stage, ShaderStage::Geometry);
    EXPECT_TRUE(header.GeometryPassthrough);
    EXPECT_EQ(header.LocalMemoryLowSize, 0xabcdef);
    EXPECT_EQ(header.LocalMemoryHighSize, 0x123456);
    EXPECT_EQ(header.ReturnStackSize, 0x654321);
    EXPECT_EQ(header.ThreadsPerInputPrimitive, 0xfe);
    EXPECT_EQ(header.OutputTopology, OutputTopology::LineStrip);
    EXPECT_EQ(header.MaxOutputVertexCount, 0xfff);
    // Comparing the whole array also checks that the slots left unset stay empty on both sides.
    EXPECT_EQ(header.ImapTypes, builder.ImapTypes);
    EXPECT_EQ(static_cast<uint32_t>(header.OmapTargets), 0x8000000fu);
    EXPECT_TRUE(header.OmapSampleMask);
    EXPECT_TRUE(header.OmapDepth);
    // The header takes 80 bytes, so the first instruction must be found unchanged right behind it.
    EXPECT_EQ(accessor.GetCode(80, 8)[0], 0x1234u);
}

} // namespace
