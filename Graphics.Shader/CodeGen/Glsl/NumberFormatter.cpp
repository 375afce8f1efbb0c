/*
 * Prints 32-bit constants as GLSL literals whose spelling alone fixes their type: floats carry a
 * point or exponent, unsigned values a u suffix. TryFormat picks the formatter from the scalar
 * type.
 */
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <system_error>

#include "Common/Exceptions.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::NumberFormatter {

using Translation::AggregateType;

namespace {

// Being noreturn lets the default branches of the switches end without a return value.
[[noreturn]] void ThrowInvalidType(AggregateType type) {
    throw Common::ArgumentException("Invalid variable type \"" + Common::ToString(type) + "\".");
}

// The digits are not padded, and to_chars writes no terminating null, so end marks where they
// stop.
std::string Hex(uint32_t value) {
    char buffer[16];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, 16);
    std::string text = "0x";
    for (const char* p = buffer; p != end; ++p) {
        text += (*p >= 'a' && *p <= 'f') ? static_cast<char>(*p - 'a' + 'A') : *p;
    }
    return text;
}

// The 64-bit parameter holds the full int32_t and uint32_t ranges without a sign change.
std::string Decimal(int64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, end);
}

} // namespace

// The value is raw bits, so 0x3F800000 as FP32 gives "1.0". Vector and array types match no case
// and throw.
std::optional<std::string> TryFormat(int32_t value, AggregateType type) {
    switch (type) {
    case AggregateType::FP32: return TryFormatFloat(std::bit_cast<float>(value));
    case AggregateType::S32: return FormatInt(value);
    case AggregateType::U32: return FormatUint(static_cast<uint32_t>(value));
    case AggregateType::Bool: return std::string(value != 0 ? "true" : "false");
    default: ThrowInvalidType(type);
    }
}

std::optional<std::string> TryFormatFloat(float value) {
    // to_chars would print "inf" or "nan", which are not GLSL literals.
    if (!std::isfinite(value)) return std::nullopt;
    // to_chars never consults the locale; "general" with precision 9 picks the plain form for
    // decimal exponents -5 < e < 9 and drops trailing zeros.
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 9);
    if (error != std::errc()) return std::nullopt;
    std::string text(buffer, end);
    bool hasPointOrExponent = false;
    for (char& c : text) {
        if (c == 'e') c = 'E';
        if (c == '.' || c == 'E') hasPointOrExponent = true;
    }
    // Without this, 1.0f would print as "1", an int literal.
    if (!hasPointOrExponent) text += ".0";
    return text;
}

std::string FormatFloat(float value) {
    std::optional<std::string> text = TryFormatFloat(value);
    if (!text) throw Common::ArgumentException("Failed to convert float value to string.");
    return *text;
}

std::string FormatInt(int32_t value) {
    // Both bounds are inclusive: 256 stays decimal, 257 becomes 0x101 and -257 becomes 0xFFFFFEFF,
    // its two's complement bits.
    if (value >= -256 && value <= 256) return Decimal(value);
    return Hex(static_cast<uint32_t>(value));
}

// Unlike TryFormat, this rejects FP32 and Bool; -1 as U32 gives 0xFFFFFFFFu.
std::string FormatInt(int32_t value, AggregateType type) {
    switch (type) {
    case AggregateType::S32: return FormatInt(value);
    case AggregateType::U32: return FormatUint(static_cast<uint32_t>(value));
    default: ThrowInvalidType(type);
    }
}

std::string FormatUint(uint32_t value) {
    if (value <= 256) return Decimal(value) + "u";
    return Hex(value) + "u";
}

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::NumberFormatter
