#pragma once
// Reading jobs and requests. Types are checked strictly: a member of another JSON type, or an
// integer member holding a fraction or a number beyond 32 bits, fails instead of being converted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace QeltXlate {

// Members keep document order, which the result file and the notes rely on.
using Json = nlohmann::ordered_json;

namespace JsonRead {

// Exactly one JSON value with nothing but white space around it; no comments, no trailing
// commas. Syntax errors and nesting deeper than the jobs ever need fail with FormatException.
Json Parse(std::string_view text);

// "object", "array", "string", "number", "boolean" or "null".
std::string_view KindName(const Json& value);

// InvalidCastException naming `what` when the value has another type.
const Json& AsObject(const Json& value, std::string_view what);
const Json& AsArray(const Json& value, std::string_view what);

// The member's value, or null when the member is missing or JSON null. `object` must be an object.
const Json* Member(const Json& object, std::string_view name);

// Conversions of one value; InvalidOperationException for another JSON type, FormatException for
// a number with a fraction or exponent, OverflowException for a whole number beyond 32 bits.
std::string ToString(const Json& value, std::string_view what);
int32_t ToInt32(const Json& value, std::string_view what);
bool ToBool(const Json& value, std::string_view what);

// Member reads: nothing when the member is missing or null, else the conversion above.
std::optional<std::string> GetString(const Json& object, std::string_view name);
std::optional<int32_t> GetInt32(const Json& object, std::string_view name);
std::optional<bool> GetBool(const Json& object, std::string_view name);

} // namespace JsonRead

} // namespace QeltXlate
