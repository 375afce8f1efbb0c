#pragma once
#include <cstdint>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/IntermediateRepresentation/StorageKind.h"
#include "Graphics.Shader/StructuredIr/IoDefinition.h"
#include "Graphics.Shader/Translation/IoUsage.h"

namespace Ferrow::Graphics::Shader::Translation {

// Bindings taken before the resource manager hands out any, and the vertex record layout used
// when vertex or geometry shaders run as compute shaders.
class ResourceReservations {
public:
    static constexpr int32_t TfeBuffersCount = 4;
    static constexpr int32_t MaxVertexBuffers = 32;

    ResourceReservations(bool isTransformFeedbackEmulated, bool vertexAsCompute);

    int32_t ReservedConstantBuffers = 0;
    int32_t ReservedStorageBuffers = 0;
    int32_t ReservedTextures = 0;
    int32_t ReservedImages = 0;

    int32_t TfeBufferBaseBinding = 0;

    int32_t VertexInfoConstantBufferBinding = 0;
    int32_t VertexOutputStorageBufferBinding = 0;
    int32_t GeometryVertexOutputStorageBufferBinding = 0;
    int32_t GeometryIndexOutputStorageBufferBinding = 0;
    int32_t IndexBufferTextureBinding = 0;
    int32_t TopologyRemapBufferTextureBinding = 0;
    int32_t VertexBufferTextureBaseBinding = 0;

    // Word offset of each per-vertex variable in a vertex record; the key's storage kind tells
    // inputs from outputs.
    Common::OrderedMap<StructuredIr::IoDefinition, int32_t> IoOffsets;
    int32_t InputSize = 0;
    int32_t OutputSize = 0;

    // Lays out the record of one storage kind (Input or Output) and returns its size in words.
    // Laying out the same kind twice is an ArgumentException.
    int32_t FillIoOffsetMap(IGpuAccessor& gpuAccessor, IntermediateRepresentation::StorageKind storageKind,
                            const IoUsage& ioUsage);

    // Whether an operation's index source is the component of the variable.
    static bool IsVectorOrArrayVariable(IntermediateRepresentation::IoVariable ioVariable);
};

} // namespace Ferrow::Graphics::Shader::Translation
