#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

// Arb has no generator; asking for it fails at translation time.
#define FERROW_TARGET_LANGUAGE_MEMBERS(X) \
    X(Glsl, 0)                            \
    X(Spirv, 1)                           \
    X(Arb, 2)
FERROW_ENUM(TargetLanguage, int32_t, FERROW_TARGET_LANGUAGE_MEMBERS)

} // namespace Ferrow::Graphics::Shader::Translation
