/*
 * Carries the resource descriptors, stage and usage facts of a translated shader as a read-only
 * record. A producer fills Fields, and the constructor copies the descriptors into vectors that
 * the object owns. The accessors then return plain values or spans over those vectors; there are
 * no setters, so the contents change only when a whole object is assigned or moved.
 */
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
    // Named so that a swapped flag or count cannot compile unnoticed.
    struct Fields {
        // These four spans borrow their elements: the arrays behind them must live until the
        // constructor returns and are not needed afterwards.
        std::span<const BufferDescriptor> ConstantBuffers;
        std::span<const BufferDescriptor> StorageBuffers;
        std::span<const TextureDescriptor> Textures;
        std::span<const TextureDescriptor> Images;
        // A field the producer leaves out reads as Compute, zero or false in the finished object,
        // and a reader cannot tell that from a value set on purpose.
        ShaderStage Stage = ShaderStage::Compute;
        int32_t GeometryVerticesPerPrimitive = 0;
        int32_t GeometryMaxOutputVertices = 0;
        int32_t ThreadsPerInputPrimitive = 0;
        bool UsesFragCoord = false;
        bool UsesInstanceId = false;
        bool UsesDrawParameters = false;
        bool UsesRtLayer = false;
        uint8_t ClipDistancesWritten = 0;
        int32_t FragOutputMap = 0;
    };

    // An empty span gives an empty vector, so a shader without resources of some kind needs no
    // special case.
    explicit ShaderProgramInfo(const Fields& fields)
        : constantBuffers_(fields.ConstantBuffers.begin(), fields.ConstantBuffers.end()),
          storageBuffers_(fields.StorageBuffers.begin(), fields.StorageBuffers.end()),
          textures_(fields.Textures.begin(), fields.Textures.end()),
          images_(fields.Images.begin(), fields.Images.end()),
          stage_(fields.Stage),
          geometryVerticesPerPrimitive_(fields.GeometryVerticesPerPrimitive),
          geometryMaxOutputVertices_(fields.GeometryMaxOutputVertices),
          threadsPerInputPrimitive_(fields.ThreadsPerInputPrimitive),
          usesFragCoord_(fields.UsesFragCoord),
          usesInstanceId_(fields.UsesInstanceId),
          usesDrawParameters_(fields.UsesDrawParameters),
          usesRtLayer_(fields.UsesRtLayer),
          clipDistancesWritten_(fields.ClipDistancesWritten),
          fragOutputMap_(fields.FragOutputMap) {}

    // The spans point into this object's vectors, so they must not outlive it or be kept across an
    // assignment to it.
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
    // The members from here on have no default, so a new one needs an entry in Fields and in the
    // constructor's initializer list as well.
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
