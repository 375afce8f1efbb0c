/*
 * Defines the tessellation patch types from a single macro list, with explicit numbers, and
 * declares the lookup that turns one into GLSL text.
 */
#pragma once
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

#define FERROW_TESS_PATCH_TYPE_MEMBERS(X) \
    X(Isolines, 0)                        \
    X(Triangles, 1)                       \
    X(Quads, 2)
FERROW_ENUM(TessPatchType, int32_t, FERROW_TESS_PATCH_TYPE_MEMBERS)

namespace TessPatchTypeExtensions {

std::string Glsl(TessPatchType type);

} // namespace TessPatchTypeExtensions

} // namespace Ferrow::Graphics::Shader
