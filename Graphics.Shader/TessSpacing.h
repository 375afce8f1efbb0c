/*
 * Defines the tessellation spacings from a single macro list, with explicit numbers, and declares
 * the lookup that turns one into GLSL text.
 */
#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

#define FERROW_TESS_SPACING_MEMBERS(X) \
    X(Equal, 0)                        \
    X(FractionalEven, 1)               \
    X(FractionalOdd, 2)
FERROW_ENUM(TessSpacing, int32_t, FERROW_TESS_SPACING_MEMBERS)

namespace TessSpacingExtensions {

std::string Glsl(TessSpacing spacing);

} // namespace TessSpacingExtensions

} // namespace Ferrow::Graphics::Shader
