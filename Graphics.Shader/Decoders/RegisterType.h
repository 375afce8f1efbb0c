#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Decoders {

// Flag: 0 zero, 1 negative, 2 carry, 3 overflow. Gpr 255 is the zero register;
// Predicate 7 is always true.
#define FERROW_REGISTER_TYPE_MEMBERS(X) \
    X(Flag, 0)                          \
    X(Gpr, 1)                           \
    X(Predicate, 2)
FERROW_ENUM(RegisterType, int32_t, FERROW_REGISTER_TYPE_MEMBERS)

} // namespace Ferrow::Graphics::Shader::Decoders
