#pragma once
// Reading jobs and requests. Types are checked strictly: a member of another JSON type, or an
// integer member holding a fraction or a number beyond 32 bits, fails instead of being converted.
#include <cstdint>
#include <cstdio>
#include <functional>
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

// Reads a whole file from its current position without building it, failing as Parse would
// or with InvalidCastException naming `what` when it does not hold an array; then returns to
// that position.
void CheckArray(std::FILE* file, std::string_view what);

// Reads a file holding one JSON array and hands each element to `visit` in order as soon as it
// is read, keeping only that element in memory.
void ForEachElement(std::FILE* file, const std::function<void(const Json&)>& visit);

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
