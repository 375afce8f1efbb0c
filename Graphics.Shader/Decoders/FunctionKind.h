#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Decoders {

// What the known-function matcher made of a decoded function.
#define FERROW_FUNCTION_KIND_MEMBERS(X) \
    X(Regular, 0)                       \
    X(Skipped, 1)                       \
    X(FsiBegin, 2)                      \
    X(FsiEnd, 3)
FERROW_ENUM(FunctionKind, uint8_t, FERROW_FUNCTION_KIND_MEMBERS)
#undef FERROW_FUNCTION_KIND_MEMBERS

} // namespace Ferrow::Graphics::Shader::Decoders
