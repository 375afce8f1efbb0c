#pragma once
// Builds the 80-byte program header of a graphics shader, so that a test or an example names the
// fields it cares about instead of hand-packing bits:
//
//   ProgramHeaderBuilder header;
//   header.Stage = ShaderStage::Geometry;
//   header.OutputTopology = OutputTopology::TriangleStrip;
//   TestAccessor accessor(header.Prepend(code));
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "Common/Memory/Array32.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/ImapPixelType.h"

namespace Maxwell::Assembler {

struct ProgramHeaderBuilder {
    Ferrow::Graphics::Shader::ShaderStage Stage = Ferrow::Graphics::Shader::ShaderStage::Vertex;
    bool GeometryPassthrough = false;
    uint32_t LocalMemoryLowSize = 0;
    uint32_t LocalMemoryHighSize = 0;
    uint32_t ReturnStackSize = 0;
    uint32_t ThreadsPerInputPrimitive = 1;
    Ferrow::Graphics::Shader::OutputTopology OutputTopology = Ferrow::Graphics::Shader::OutputTopology::PointList;
    uint32_t MaxOutputVertexCount = 0;
    Ferrow::Common::Memory::Array32<Ferrow::Graphics::Shader::Translation::ImapPixelType> ImapTypes{};
    uint32_t OmapTargets = 0;
    bool OmapSampleMask = false;
    bool OmapDepth = false;

    // The twenty header words in order.
    std::array<uint32_t, 20> Words() const;
    // The header as the ten code words in front of the shader's code.
    std::array<uint64_t, 10> CodeWords() const;
    // The header followed by the given code words.
    std::vector<uint64_t> Prepend(std::span<const uint64_t> code) const;
};

} // namespace Maxwell::Assembler
