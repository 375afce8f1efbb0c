#pragma once
#include <cstdint>

#include "Graphics.Shader/StructuredIr/StructureType.h"

// The layout of "support_buffer", the uniform buffer at binding 0 that the renderer fills.
// Every field starts on a 16-byte boundary and every array element takes 16 bytes; the IR
// addresses the fields by their position in GetStructureType.
namespace Ferrow::Graphics::Shader::SupportBuffer {

inline constexpr int32_t FieldSize = 16;
inline constexpr int32_t RequiredSize = 1440;

inline constexpr int32_t AlphaTestOffset = 0;
inline constexpr int32_t IsBgraOffset = 16;
inline constexpr int32_t ViewportInverseOffset = 144;
inline constexpr int32_t ViewportSizeOffset = 160;
inline constexpr int32_t FragScaleCountOffset = 176;
inline constexpr int32_t RenderScaleOffset = 192;
inline constexpr int32_t TfeOffsetOffset = 1360;
inline constexpr int32_t TfeVertexCountOffset = 1376;
inline constexpr int32_t ShadowSpreadOffset = 1424;
// Position of "shadow_spread" in GetStructureType, for the back end's access chains.
inline constexpr int32_t ShadowSpreadField = 10;
// Element 1 of "render_scale"; element 0 is the fragment stage's own scale.
inline constexpr int32_t RenderScaleElement1Offset = RenderScaleOffset + FieldSize;

inline constexpr int32_t IsBgraLength = 8;
inline constexpr int32_t RenderScaleLength = 73;

StructuredIr::StructureType GetStructureType();

} // namespace Ferrow::Graphics::Shader::SupportBuffer
