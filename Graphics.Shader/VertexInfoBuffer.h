#pragma once
#include <cstdint>

#include "Graphics.Shader/StructuredIr/StructureType.h"

// The layout of "vb_info", the uniform buffer that vertex and geometry shaders run as compute
// read for their vertex counts, strides and offsets.
namespace Ferrow::Graphics::Shader::VertexInfoBuffer {

inline constexpr int32_t RequiredSize = 1056;

inline constexpr int32_t VertexCountsOffset = 0;
inline constexpr int32_t GeometryCountsOffset = 16;
inline constexpr int32_t VertexStridesOffset = 32;
inline constexpr int32_t VertexOffsetsOffset = 544;

inline constexpr int32_t VertexAttributesCount = 32;

StructuredIr::StructureType GetStructureType();

} // namespace Ferrow::Graphics::Shader::VertexInfoBuffer
