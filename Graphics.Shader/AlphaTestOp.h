/*
 * Names the eight alpha-test comparisons and their values in one list, from which FERROW_ENUM
 * makes an int32_t enum; numbering starts at 1, so 0 is no member.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader {

#define FERROW_ALPHA_TEST_OP_MEMBERS(X) \
    X(Never, 1)                         \
    X(Less, 2)                          \
    X(Equal, 3)                         \
    X(LessOrEqual, 4)                   \
    X(Greater, 5)                       \
    X(NotEqual, 6)                      \
    X(GreaterOrEqual, 7)                \
    X(Always, 8)
FERROW_ENUM(AlphaTestOp, int32_t, FERROW_ALPHA_TEST_OP_MEMBERS)

} // namespace Ferrow::Graphics::Shader
