#pragma once
#include <cstdint>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader {

// The kind sits in the low 6 bits; the two packed-format flags above it.
#define FERROW_ATTRIBUTE_TYPE_MEMBERS(X) \
    X(Float, 0)                          \
    X(Sint, 1)                           \
    X(Uint, 2)                           \
    X(Sscaled, 3)                        \
    X(Uscaled, 4)                        \
    X(Packed, 1 << 6)                    \
    X(PackedRgb10A2Signed, 1 << 7)       \
    X(AnyPacked, (1 << 6) | (1 << 7))
FERROW_ENUM(AttributeType, uint8_t, FERROW_ATTRIBUTE_TYPE_MEMBERS)
FERROW_ENUM_BIT_OPERATORS(AttributeType)

namespace AttributeTypeExtensions {

// FP32, S32 or U32 for Float, Sint and Uint; ArgumentException for the scaled kinds.
Translation::AggregateType Aggregate(AttributeType type);

// Like Aggregate, but scaled kinds read as FP32 when the host supports scaled formats.
Translation::AggregateType AsAggregate(AttributeType type, bool supportsScaledFormats);

} // namespace AttributeTypeExtensions

} // namespace Ferrow::Graphics::Shader
