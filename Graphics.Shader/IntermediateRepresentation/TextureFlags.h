#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

// Modifiers of a texture operation; bits 16..19 hold the operation of an image atomic
// (Add is 0, so it is also the value of an operation without one).
#define FERROW_TEXTURE_FLAGS_MEMBERS(X) \
    X(None, 0)                          \
    X(Bindless, 1 << 0)                 \
    X(Gather, 1 << 1)                   \
    X(Derivatives, 1 << 2)              \
    X(IntCoords, 1 << 3)                \
    X(LodBias, 1 << 4)                  \
    X(LodLevel, 1 << 5)                 \
    X(Offset, 1 << 6)                   \
    X(Offsets, 1 << 7)                  \
    X(Coherent, 1 << 8)                 \
    X(AtomicMask, 0xf << 16)            \
    X(Add, 0 << 16)                     \
    X(Minimum, 1 << 16)                 \
    X(Maximum, 2 << 16)                 \
    X(Increment, 3 << 16)               \
    X(Decrement, 4 << 16)               \
    X(BitwiseAnd, 5 << 16)              \
    X(BitwiseOr, 6 << 16)               \
    X(BitwiseXor, 7 << 16)              \
    X(Swap, 8 << 16)                    \
    X(CAS, 9 << 16)
FERROW_FLAGS(TextureFlags, int32_t, FERROW_TEXTURE_FLAGS_MEMBERS)

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
