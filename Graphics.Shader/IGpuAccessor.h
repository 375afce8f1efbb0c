#pragma once
#include <cstdint>
#include <span>

#include "Graphics.Shader/CodeGen/ILogger.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/TextureFormat.h"

namespace Ferrow::Graphics::Shader {

// The translator's questions to its caller. One accessor serves one translation and must outlive
// it. Members the caller has no information for keep the answers given here; the code words and
// the binding numbers have no sensible stand-in, so every caller must provide them.
class IGpuAccessor : public CodeGen::ILogger {
public:
    // The code from a byte address on, as little-endian 64-bit words; the span may be longer than
    // minimumSize and must stay valid as long as the accessor lives.
    virtual std::span<const uint64_t> GetCode(uint64_t address, int32_t minimumSize) = 0;

    // The little-endian word at a byte offset of constant buffer 1; 0 where there is no data.
    virtual uint32_t ConstantBuffer1Read(int32_t offset) {
        (void)offset;
        return 0;
    }

    virtual int32_t QueryWorkgroupSizeX() { return 1; }
    virtual int32_t QueryWorkgroupSizeY() { return 1; }
    virtual int32_t QueryWorkgroupSizeZ() { return 1; }
    virtual int32_t QueryComputeSharedMemorySize() { return 0; }
    virtual int32_t QueryComputeLocalMemorySize() { return 4096; }

    // The pipeline state of a caller that knows nothing about it: triangles, equal spacing, point
    // size 1, alpha test always passing, upper-left origin, float attributes and outputs.
    virtual GpuGraphicsState QueryGraphicsState();

    virtual SamplerType QuerySamplerType(int32_t handle, int32_t cbufSlot) {
        (void)handle;
        (void)cbufSlot;
        return SamplerType::Texture2D;
    }

    virtual TextureFormat QueryTextureFormat(int32_t handle, int32_t cbufSlot) {
        (void)handle;
        (void)cbufSlot;
        return TextureFormat::R8G8B8A8Unorm;
    }

    virtual bool QueryTransformFeedbackEnabled() { return false; }

    virtual bool QueryHostSupportsShaderFloat64() { return true; }
    virtual int32_t QueryHostGatherBiasPrecision() { return 0; }
    virtual bool QueryHostReducedPrecision() { return false; }
    virtual bool QueryHasUnalignedStorageBuffer() { return false; }
    virtual int32_t QueryHostStorageBufferOffsetAlignment() { return 16; }
    virtual int32_t QueryHostSubgroupSize() { return 32; }

    virtual bool QueryHostSupportsScaledVertexFormats() { return true; }
    virtual bool QueryHostSupportsDepthTransform() { return true; }
    virtual bool QueryHostSupportsGeometryShaderPassthrough() { return true; }
    virtual bool QueryHostSupportsBgraOutputs() { return true; }
    virtual bool QueryHostInvertsFrontFacing() { return false; }
    virtual bool QueryHostSupportsLayerInVertexStages() { return true; }
    virtual bool QueryHostSupportsViewportIndexInVertexStages() { return true; }
    virtual bool QueryHostSupportsViewportMask() { return true; }
    virtual bool QueryHostSupportsImageLoadFormatted() { return true; }
    virtual bool QueryHostSupportsSeparateSamplers() { return true; }
    virtual bool QueryHostNeedsVectorComponentSelect() { return false; }
    virtual bool QueryHostSupportsFragmentShaderInterlock() { return true; }
    virtual bool QueryHostSupportsFragmentShaderOrderingIntel() { return false; }
    virtual bool QueryHostSupportsShaderBallot() { return true; }
    virtual bool QueryHostSupportsBarrierInDivergentFlow() { return true; }
    virtual bool QueryHostSupportsNonUniformIndexing() { return false; }
    virtual bool QueryHostSupportsTextureShadowLod() { return true; }

    // Each call hands out bindings not given before; textures and images take count consecutive ones.
    virtual int32_t ReserveConstantBufferBinding() = 0;
    virtual int32_t ReserveStorageBufferBinding() = 0;
    virtual int32_t ReserveTextureBinding(int32_t count) = 0;
    virtual int32_t ReserveImageBinding(int32_t count) = 0;
};

} // namespace Ferrow::Graphics::Shader
