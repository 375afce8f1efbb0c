#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Graphics.Shader/Translation/AggregateType.h"

namespace Ferrow::Graphics::Shader::CodeGen::Glsl::NumberFormatter {

// Literal text of a 32-bit constant read as the given scalar type; nothing for a NaN or infinite
// float (the caller then prints a bit cast). ArgumentException for a type without literals.
std::optional<std::string> TryFormat(int32_t value, Translation::AggregateType type);

// Shortest text of at most nine significant digits, which always reads back as the same float,
// formatted without regard to the locale; nothing for NaN and infinities.
std::optional<std::string> TryFormatFloat(float value);
std::string FormatFloat(float value);

// Small values in decimal, others in hexadecimal, so bit masks read as such.
std::string FormatInt(int32_t value);
std::string FormatInt(int32_t value, Translation::AggregateType type);
std::string FormatUint(uint32_t value);

} // namespace Ferrow::Graphics::Shader::CodeGen::Glsl::NumberFormatter
