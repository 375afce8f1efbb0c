/*
 * Maps an attribute type to the scalar aggregate type that shader code reads it as. Both mappings
 * look only at the kind and throw for one they do not list.
 */
#include "Graphics.Shader/AttributeType.h"

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader {

using Translation::AggregateType;

namespace {

constexpr uint8_t KindMask = 0x3f;

// Drops the two packed-format flags, so Sint with Packed (0x41) still comes out as Sint (1).
AttributeType Kind(AttributeType type) { return static_cast<AttributeType>(Common::ToUnderlying(type) & KindMask); }

[[noreturn]] void ThrowInvalid(AttributeType type) {
    // The message shows the type with its flags, not the masked kind.
    throw Common::ArgumentException("Invalid attribute type \"" + Common::ToString(type) + "\".");
}

} // namespace

AggregateType AttributeTypeExtensions::Aggregate(AttributeType type) {
    switch (Kind(type)) {
    case AttributeType::Float: return AggregateType::FP32;
    case AttributeType::Sint: return AggregateType::S32;
    case AttributeType::Uint: return AggregateType::U32;
    default: ThrowInvalid(type);
    }
}

AggregateType AttributeTypeExtensions::AsAggregate(AttributeType type, bool supportsScaledFormats) {
    switch (Kind(type)) {
    case AttributeType::Float: return AggregateType::FP32;
    case AttributeType::Sint: return AggregateType::S32;
    case AttributeType::Uint: return AggregateType::U32;
    // Without host support a scaled kind falls back to the integer type of the same signedness.
    case AttributeType::Sscaled: return supportsScaledFormats ? AggregateType::FP32 : AggregateType::S32;
    case AttributeType::Uscaled: return supportsScaledFormats ? AggregateType::FP32 : AggregateType::U32;
    default: ThrowInvalid(type);
    }
}

} // namespace Ferrow::Graphics::Shader
