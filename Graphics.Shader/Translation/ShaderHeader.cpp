/*
 * Unpacks the program header into plain fields. The constructor fetches the bytes as 64-bit units,
 * splits them into twenty 32-bit words and then cuts each field out by word, lowest bit and width.
 * The length check comes before the split, and the stage is the one field whose value can make
 * decoding fail.
 */
#include "Graphics.Shader/Translation/ShaderHeader.h"

#include <string>

#include "Common/BitUtils.h"
#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::Translation {

namespace {

using Common::BitUtils::Extract;

int32_t Field(uint32_t word, int lsb, int count) { return static_cast<int32_t>(Extract(word, lsb, count)); }

bool Bit(uint32_t word, int bit) { return Extract(word, bit, 1) != 0; }

// The field is four bits wide, so values up to 15 can arrive; the range check keeps those without
// a stage from becoming an enum value.
ShaderStage DecodeStage(int32_t value) {
    // Headers written without a stage describe vertex shaders.
    if (value == 0) return ShaderStage::Vertex;
    if (value >= static_cast<int32_t>(ShaderStage::Count)) {
        throw Common::ArgumentException("Invalid shader stage " + std::to_string(value) + " in the program header.",
                                        "stage");
    }
    return static_cast<ShaderStage>(value);
}

// Two bits per component, lowest bits first: byte 0xE4 yields 0, 1, 2 and 3.
ImapPixelType DecodeImap(uint32_t byte) {
    return ImapPixelType(static_cast<PixelImap>(byte & 3), static_cast<PixelImap>((byte >> 2) & 3),
                         static_cast<PixelImap>((byte >> 4) & 3), static_cast<PixelImap>((byte >> 6) & 3));
}

} // namespace

ShaderHeader::ShaderHeader(IGpuAccessor& accessor, uint64_t address) {
    std::span<const uint64_t> code = accessor.GetCode(address, SizeInBytes);
    // The accessor may return less than was asked for, and the loop below reads ten units.
    if (code.size() < SizeInWords / 2) {
        throw Common::IndexOutOfRangeException();
    }
    uint32_t words[SizeInWords];
    for (int i = 0; i < SizeInWords; i++) {
        // Even words come from the low half of a unit and odd ones from the high half; word 5 is
        // the high half of unit 2.
        words[i] = static_cast<uint32_t>(code[i / 2] >> (32 * (i & 1)));
    }

    uint32_t w0 = words[0];
    HeaderType = Field(w0, 0, 5);
    HeaderVersion = Field(w0, 5, 5);
    Stage = DecodeStage(Field(w0, 10, 4));
    MultipleRenderTargets = Bit(w0, 14);
    KillsPixels = Bit(w0, 15);
    WritesGlobalMemory = Bit(w0, 16);
    IsaVersion = Field(w0, 17, 4);
    GeometryPassthrough = Bit(w0, 24);
    DoesLoadOrStore = Bit(w0, 26);
    DoesFp64 = Bit(w0, 27);
    StreamOutMask = Field(w0, 28, 4);

    LocalMemoryLowSize = Field(words[1], 0, 24);
    PerPatchAttributeCount = Field(words[1], 24, 8);
    LocalMemoryHighSize = Field(words[2], 0, 24);
    ThreadsPerInputPrimitive = Field(words[2], 24, 8);
    ReturnStackSize = Field(words[3], 0, 24);
    OutputTopology = static_cast<Shader::OutputTopology>(Field(words[3], 24, 4));
    MaxOutputVertexCount = Field(words[4], 0, 12);
    StoreRequestStart = Field(words[4], 12, 8);
    StoreRequestEnd = Field(words[4], 24, 8);

    for (int location = 0; location < static_cast<int>(ImapTypes.size()); location++) {
        // Four locations share a word, one byte each: location 5 is bits 8 to 15 of word 7.
        uint32_t word = words[6 + (location >> 2)];
        ImapTypes[location] = DecodeImap((word >> (8 * (location & 3))) & 0xff);
    }

    OmapTargets = static_cast<int32_t>(words[18]);
    OmapSampleMask = Bit(words[19], 0);
    OmapDepth = Bit(words[19], 1);
}

} // namespace Ferrow::Graphics::Shader::Translation
