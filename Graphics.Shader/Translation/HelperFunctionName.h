/*
 * Gives each generated helper function a fixed int32_t number and a name through one member list,
 * which FERROW_ENUM takes to declare HelperFunctionName.
 */
#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

// The IR functions the translator generates itself.
#define FERROW_HELPER_FUNCTION_NAME_MEMBERS(X) \
    X(Invalid, 0)                              \
    X(ConvertDoubleToFloat, 1)                 \
    X(ConvertFloatToDouble, 2)                 \
    X(SharedAtomicMaxS32, 3)                   \
    X(SharedAtomicMinS32, 4)                   \
    X(SharedStore8, 5)                         \
    X(SharedStore16, 6)                        \
    X(Shuffle, 7)                              \
    X(ShuffleDown, 8)                          \
    X(ShuffleUp, 9)                            \
    X(ShuffleXor, 10)                          \
    X(TexelFetchScale, 11)                     \
    X(TextureSizeUnscale, 12)
// To add a name, extend the list above with a number no other entry uses; 0 is taken by Invalid.
FERROW_ENUM(HelperFunctionName, int32_t, FERROW_HELPER_FUNCTION_NAME_MEMBERS)

} // namespace Ferrow::Graphics::Shader::Translation
