#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::StructuredIr {

// Operations whose presence the back ends must declare something for.
#define FERROW_USED_HELPER_FLAGS_MEMBERS(X) \
    X(None, 0)                              \
    X(MultiplyHighS32, 1 << 2)              \
    X(MultiplyHighU32, 1 << 3)              \
    X(SwizzleAdd, 1 << 10)                  \
    X(FragmentShaderInterlock, 1 << 11)
FERROW_FLAGS(UsedHelperFlags, int32_t, FERROW_USED_HELPER_FLAGS_MEMBERS)

} // namespace Ferrow::Graphics::Shader::StructuredIr
