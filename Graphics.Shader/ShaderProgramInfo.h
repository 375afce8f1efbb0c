#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "Graphics.Shader/BufferDescriptor.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/TextureDescriptor.h"

namespace Ferrow::Graphics::Shader {

// What the caller learns about a translated shader besides its code.
class ShaderProgramInfo {
public:
    ShaderProgramInfo(std::span<const BufferDescriptor> constantBuffers,
                      std::span<const BufferDescriptor> storageBuffers, std::span<const TextureDescriptor> textures,
                      std::span<const TextureDescriptor> images, ShaderStage stage,
                      int32_t geometryVerticesPerPrimitive, int32_t geometryMaxOutputVertices,
                      int32_t threadsPerInputPrimitive, bool usesFragCoord, bool usesInstanceId,
                      bool usesDrawParameters, bool usesRtLayer, uint8_t clipDistancesWritten, int32_t fragOutputMap)
        : constantBuffers_(constantBuffers.begin(), constantBuffers.end()),
          storageBuffers_(storageBuffers.begin(), storageBuffers.end()),
          textures_(textures.begin(), textures.end()),
          images_(images.begin(), images.end()),
          stage_(stage),
          geometryVerticesPerPrimitive_(geometryVerticesPerPrimitive),
          geometryMaxOutputVertices_(geometryMaxOutputVertices),
          threadsPerInputPrimitive_(threadsPerInputPrimitive),
          usesFragCoord_(usesFragCoord),
          usesInstanceId_(usesInstanceId),
          usesDrawParameters_(usesDrawParameters),
          usesRtLayer_(usesRtLayer),
          clipDistancesWritten_(clipDistancesWritten),
          fragOutputMap_(fragOutputMap) {}

    std::span<const BufferDescriptor> ConstantBuffers() const { return constantBuffers_; }
    std::span<const BufferDescriptor> StorageBuffers() const { return storageBuffers_; }
    std::span<const TextureDescriptor> Textures() const { return textures_; }
    std::span<const TextureDescriptor> Images() const { return images_; }
    ShaderStage Stage() const { return stage_; }
    int32_t GeometryVerticesPerPrimitive() const { return geometryVerticesPerPrimitive_; }
    int32_t GeometryMaxOutputVertices() const { return geometryMaxOutputVertices_; }
    int32_t ThreadsPerInputPrimitive() const { return threadsPerInputPrimitive_; }
    bool UsesFragCoord() const { return usesFragCoord_; }
    bool UsesInstanceId() const { return usesInstanceId_; }
    bool UsesDrawParameters() const { return usesDrawParameters_; }
    bool UsesRtLayer() const { return usesRtLayer_; }
    uint8_t ClipDistancesWritten() const { return clipDistancesWritten_; }
    int32_t FragOutputMap() const { return fragOutputMap_; }

private:
    std::vector<BufferDescriptor> constantBuffers_;
    std::vector<BufferDescriptor> storageBuffers_;
    std::vector<TextureDescriptor> textures_;
    std::vector<TextureDescriptor> images_;
    ShaderStage stage_;
    int32_t geometryVerticesPerPrimitive_;
    int32_t geometryMaxOutputVertices_;
    int32_t threadsPerInputPrimitive_;
    bool usesFragCoord_;
    bool usesInstanceId_;
    bool usesDrawParameters_;
    bool usesRtLayer_;
    uint8_t clipDistancesWritten_;
    int32_t fragOutputMap_;
};

} // namespace Ferrow::Graphics::Shader
