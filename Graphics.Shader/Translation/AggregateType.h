#pragma once
#include <cstdint>

#include "Common/EnumNames.h"

namespace Ferrow::Graphics::Shader::Translation {

// Element type in bits 0..7, element count in bits 8..9, plus the Array flag.
#define FERROW_AGGREGATE_TYPE_MEMBERS(X) \
    X(Invalid, 0)                        \
    X(Void, 1)                           \
    X(Bool, 2)                           \
    X(FP32, 3)                           \
    X(FP64, 4)                           \
    X(S32, 5)                            \
    X(U32, 6)                            \
    X(ElementTypeMask, 0xff)             \
    X(ElementCountShift, 8)              \
    X(ElementCountMask, 3 << 8)          \
    X(Scalar, 0 << 8)                    \
    X(Vector2, 1 << 8)                   \
    X(Vector3, 2 << 8)                   \
    X(Vector4, 3 << 8)                   \
    X(Array, 1 << 10)
FERROW_ENUM(AggregateType, int32_t, FERROW_AGGREGATE_TYPE_MEMBERS)
FERROW_ENUM_BIT_OPERATORS(AggregateType)

namespace AggregateTypeExtensions {

// Size of one element (the Array flag is ignored): 4 or 8 bytes times the vector length.
int GetSizeInBytes(AggregateType type);

} // namespace AggregateTypeExtensions

} // namespace Ferrow::Graphics::Shader::Translation
