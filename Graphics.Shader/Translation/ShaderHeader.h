#pragma once
#include <cstdint>

#include "Common/Memory/Array32.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/OutputTopology.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/ImapPixelType.h"

namespace Ferrow::Graphics::Shader::Translation {

// The 80-byte program header in front of a graphics shader's code.
class ShaderHeader {
public:
    static constexpr int32_t SizeInBytes = 80;
    static constexpr int32_t SizeInWords = SizeInBytes / 4;

    // Reads the header at the shader's start address. A header cut short by the end of the
    // caller's data is an IndexOutOfRangeException, a stage value above 5 an ArgumentException.
    ShaderHeader(IGpuAccessor& accessor, uint64_t address);

    int32_t HeaderType = 0;
    int32_t HeaderVersion = 0;
    ShaderStage Stage = ShaderStage::Vertex;
    bool MultipleRenderTargets = false;
    bool KillsPixels = false;
    bool WritesGlobalMemory = false;
    int32_t IsaVersion = 0;
    bool GeometryPassthrough = false;
    bool DoesLoadOrStore = false;
    bool DoesFp64 = false;
    int32_t StreamOutMask = 0;

    int32_t LocalMemoryLowSize = 0;
    int32_t PerPatchAttributeCount = 0;
    int32_t LocalMemoryHighSize = 0;
    int32_t ThreadsPerInputPrimitive = 0;
    int32_t ReturnStackSize = 0;
    Shader::OutputTopology OutputTopology{};
    int32_t MaxOutputVertexCount = 0;
    int32_t StoreRequestStart = 0;
    int32_t StoreRequestEnd = 0;

    Common::Memory::Array32<ImapPixelType> ImapTypes{};

    int32_t OmapTargets = 0;
    bool OmapSampleMask = false;
    bool OmapDepth = false;
};

} // namespace Ferrow::Graphics::Shader::Translation
