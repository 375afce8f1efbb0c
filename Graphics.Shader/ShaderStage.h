/*
 * Lists the shader stages with consecutive values from 0, so that Count, at 6, equals the number
 * of real stages before it.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

#define FERROW_SHADER_STAGE_MEMBERS(X) \
    X(Compute, 0)                      \
    X(Vertex, 1)                       \
    X(TessellationControl, 2)          \
    X(TessellationEvaluation, 3)       \
    X(Geometry, 4)                     \
    X(Fragment, 5)                     \
    X(Count, 6)
FERROW_ENUM(ShaderStage, uint8_t, FERROW_SHADER_STAGE_MEMBERS)

} // namespace Ferrow::Graphics::Shader
