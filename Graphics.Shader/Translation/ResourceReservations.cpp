/*
 * Claims fixed bindings by bumping one counter per resource kind, so after the constructor each
 * counter holds the first number still free for other users. FillIoOffsetMap separately numbers
 * the words of a vertex record, and the order of its steps is the layout. The offsets depend on
 * the usage and on the host's answers, so both must match wherever a record is shared.
 */
#include "Graphics.Shader/Translation/ResourceReservations.h"

namespace Ferrow::Graphics::Shader::Translation {

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using StructuredIr::IoDefinition;

ResourceReservations::ResourceReservations(bool isTransformFeedbackEmulated, bool vertexAsCompute) {
    // Constant buffer binding 0 is the support buffer.
    ReservedConstantBuffers = 1;

    if (isTransformFeedbackEmulated) {
        TfeBufferBaseBinding = ReservedStorageBuffers;
        ReservedStorageBuffers += TfeBuffersCount;
    }

    // With emulated transform feedback the three storage bindings below are 4, 5 and 6, without it
    // 0, 1 and 2, so users must read the fields rather than assume numbers.
    if (vertexAsCompute) {
        VertexInfoConstantBufferBinding = ReservedConstantBuffers++;
        VertexOutputStorageBufferBinding = ReservedStorageBuffers++;
        GeometryVertexOutputStorageBufferBinding = ReservedStorageBuffers++;
        GeometryIndexOutputStorageBufferBinding = ReservedStorageBuffers++;

        // The index buffer, the topology remap buffer, then one buffer texture per vertex buffer.
        IndexBufferTextureBinding = ReservedTextures++;
        TopologyRemapBufferTextureBinding = ReservedTextures++;
        VertexBufferTextureBaseBinding = ReservedTextures;
        ReservedTextures += MaxVertexBuffers;
    }
}

// Position takes words 0 to 3 and point size word 4 whatever the usage says. With just clip
// distance 0 and user location 1 in use, the clip distance gets word 5, the location gets words 6
// to 9, and the result is 10.
int32_t ResourceReservations::FillIoOffsetMap(IGpuAccessor& gpuAccessor, StorageKind storageKind,
                                              const IoUsage& ioUsage) {
    int32_t offset = 0;
    auto add = [&](IoVariable ioVariable, int32_t location, int32_t component) {
        IoOffsets.Add(IoDefinition{storageKind, ioVariable, location, component}, offset++);
    };

    for (int32_t component = 0; component < 4; component++) add(IoVariable::Position, 0, component);
    add(IoVariable::PointSize, 0, 0);

    for (int32_t index = 0; index < 8; index++) {
        if ((ioUsage.ClipDistancesWritten >> index & 1) != 0) add(IoVariable::ClipDistance, 0, index);
    }

    if (ioUsage.UsesRtLayer()) add(IoVariable::Layer, 0, 0);
    // A variable the host does not support takes no word, so the ones after it move up by one.
    if (ioUsage.UsesViewportIndex() && gpuAccessor.QueryHostSupportsViewportIndexInVertexStages()) {
        add(IoVariable::ViewportIndex, 0, 0);
    }
    if (ioUsage.UsesViewportMask() && gpuAccessor.QueryHostSupportsViewportMask()) {
        add(IoVariable::ViewportMask, 0, 0);
    }

    for (int32_t location = 0; location < 32; location++) {
        if ((ioUsage.UserDefinedMap >> location & 1) == 0) continue;
        for (int32_t component = 0; component < 4; component++) add(IoVariable::UserDefined, location, component);
    }

    return offset;
}

bool ResourceReservations::IsVectorOrArrayVariable(IoVariable ioVariable) {
    return ioVariable == IoVariable::ClipDistance || ioVariable == IoVariable::Position;
}

} // namespace Ferrow::Graphics::Shader::Translation
