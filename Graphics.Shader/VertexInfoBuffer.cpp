/*
 * Builds the structure type whose field order and array lengths must agree with the offsets and
 * size declared beside it.
 */
#include "Graphics.Shader/VertexInfoBuffer.h"

namespace Ferrow::Graphics::Shader {

using StructuredIr::StructureField;
using StructuredIr::StructureType;
using Translation::AggregateType;

StructureType VertexInfoBuffer::GetStructureType() {
    constexpr AggregateType uvec4 = AggregateType::Vector4 | AggregateType::U32;
    // At 16 bytes per uvec4 the fields start at 0, 16, 32 and 32 + 32 * 16 = 544, and end at 1056.
    return StructureType({
        StructureField{uvec4, "vertex_counts"},
        StructureField{uvec4, "geometry_counts"},
        StructureField{AggregateType::Array | uvec4, "vertex_strides", VertexAttributesCount},
        StructureField{AggregateType::Array | uvec4, "vertex_offsets", VertexAttributesCount},
    });
}

} // namespace Ferrow::Graphics::Shader
