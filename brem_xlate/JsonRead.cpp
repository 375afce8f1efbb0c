/*
 * Reads JSON text and files strictly, turning the JSON library's exceptions into FormatException
 * and naming a value of the wrong type in the error. Parse builds a text whole. A file takes two
 * passes, CheckArray first and then ForEachElement from the same position, so a malformed file
 * fails before an element is visited. Parse and both passes share one depth limit. The Get
 * functions look a member up with Member, where missing and null are alike, and hand it to the
 * strict conversion for its type.
 */
#include "brem_xlate/JsonRead.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Common/Exceptions.h"

namespace QeltXlate::JsonRead {

using namespace Ferrow::Common;

namespace {

// Far deeper than any job; keeps hostile input from growing the recursive parts of the library.
constexpr int MaxDepth = 128;

std::string Quoted(std::string_view what) {
    std::string text = "\"";
    text += what;
    text += '"';
    return text;
}

[[noreturn]] void ThrowWrongType(const Json& value, std::string_view what, std::string_view expected) {
    throw InvalidOperationException("The JSON value of " + Quoted(what) + " is " +
                                    std::string(value.is_null() ? "null" : KindName(value)) + ", not " +
                                    std::string(expected) + ".");
}

// The outermost value has depth 0, so 129 nested arrays pass and 130 do not: the innermost then
// has 129 containers around it.
void CheckDepth(int depth) {
    if (depth > MaxDepth) throw FormatException("JSON nesting deeper than " + std::to_string(MaxDepth) + " levels.");
}

[[noreturn]] void ThrowFormat(const nlohmann::json::exception& e) {
    std::string_view message = e.what();
    if (dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
        // Drop the library's "[json.exception.parse_error.101] " tag; keep its position and reason.
        size_t start = message.find("parse error");
        throw FormatException("JSON " + std::string(start == std::string_view::npos ? message : message.substr(start)));
    }
    // A number beyond the range of a double, for one.
    size_t start = message.find("] ");
    // Cuts through the end of the tag: "[json.exception.out_of_range.406] number overflow" becomes
    // "JSON number overflow". A message without a tag is kept whole.
    throw FormatException("JSON " + std::string(start == std::string_view::npos ? message : message.substr(start + 2)));
}

// Reads a whole document without building it, failing as Parse would, and notes the kind of its
// root value. The depth of an event is the number of containers around it, as Parse counts it.
class DocumentCheck final : public nlohmann::json_sax<Json> {
public:
    Json::value_t Root = Json::value_t::discarded;

    bool null() override { return Scalar(Json::value_t::null); }
    bool boolean(bool) override { return Scalar(Json::value_t::boolean); }
    bool number_integer(number_integer_t) override { return Scalar(Json::value_t::number_integer); }
    bool number_unsigned(number_unsigned_t) override { return Scalar(Json::value_t::number_unsigned); }
    bool number_float(number_float_t, const string_t&) override { return Scalar(Json::value_t::number_float); }
    bool string(string_t&) override { return Scalar(Json::value_t::string); }
    bool binary(binary_t&) override { return Scalar(Json::value_t::binary); }
    bool start_object(std::size_t) override { return Open(Json::value_t::object); }
    // open_ already counts the object that owns the key, so an object at the deepest level allowed
    // may only be empty.
    bool key(string_t&) override {
        CheckDepth(open_);
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(Json::value_t::array); }
    bool end_array() override { return Close(); }
    // Throws instead of returning false, and the other handlers return true, so CheckArray need
    // not look at the result of sax_parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override { ThrowFormat(e); }

private:
    bool Scalar(Json::value_t kind) {
        CheckDepth(open_);
        if (open_ == 0) Root = kind;
        return true;
    }
    // A container counts at the depth of the place it stands in, so Scalar must run before open_
    // grows. The other way round, Root would stay unset for an array and the limit would strike
    // one level early.
    bool Open(Json::value_t kind) {
        Scalar(kind);
        open_++;
        return true;
    }
    bool Close() {
        open_--;
        return true;
    }

    int open_ = 0;
};

} // namespace

Json Parse(std::string_view text) {
    // The FormatException thrown in here is not a library exception, so it passes the catch below
    // unchanged. Returning true keeps the value.
    Json::parser_callback_t limitDepth = [](int depth, nlohmann::json::parse_event_t, Json&) {
        CheckDepth(depth);
        return true;
    };
    try {
        // The last two arguments ask for exceptions on errors and for comments to be rejected.
        return Json::parse(text.begin(), text.end(), limitDepth, true, false);
    } catch (const nlohmann::json::exception& e) {
        ThrowFormat(e);
    }
}

void CheckArray(std::FILE* file, std::string_view what) {
    // Taken before the parser moves the file. Input that has no position, such as a pipe, is
    // refused only at the end, so syntax and type errors are reported first.
    long start = std::ftell(file);
    DocumentCheck check;
    try {
        Json::sax_parse(file, &check, nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception& e) {
        ThrowFormat(e);
    }
    if (check.Root != Json::value_t::array) {
        // AsArray wants a value, not a kind: an empty value of the root's kind makes it throw with
        // its usual wording.
        Json root(check.Root);
        AsArray(root, what);
    }
    if (start < 0 || std::fseek(file, start, SEEK_SET) != 0) throw IOException("The JSON file cannot be read again.");
}

// The root must be an array, as CheckArray ensures: the members of a root object would arrive at
// depth 1 too and be visited. An exception from `visit` ends the reading and reaches the caller, a
// library one as FormatException.
void ForEachElement(std::FILE* file, const std::function<void(const Json&)>& visit) {
    // Each element is handed out as soon as it is complete, then dropped from the array.
    Json::parser_callback_t element = [&](int depth, nlohmann::json::parse_event_t event, Json& value) {
        using Event = nlohmann::json::parse_event_t;
        CheckDepth(depth);
        // An element is complete at its end event, or at its value event when it is a scalar. In
        // [5,{"a":[6]}] the 5 and the object are visited, while the 6 comes at depth 3 and stays
        // inside the object. Start events must return true, since false would skip the element's
        // content.
        if (depth != 1 || (event != Event::object_end && event != Event::array_end && event != Event::value)) {
            return true;
        }
        visit(value);
        return false;
    };
    try {
        // Every element was dropped: what is left is the empty array.
        [[maybe_unused]] Json empty = Json::parse(file, element, true, false);
    } catch (const nlohmann::json::exception& e) {
        ThrowFormat(e);
    }
}

// The phrases carry their article, so they fit behind "is" in the error texts.
std::string_view KindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "null";
    }
}

// Returns its argument, so the reference is good only as long as `value` is.
const Json& AsObject(const Json& value, std::string_view what) {
    if (!value.is_object()) {
        throw InvalidCastException("The JSON value of " + Quoted(what) + " is " + std::string(KindName(value)) +
                                   ", not an object.");
    }
    return value;
}

const Json& AsArray(const Json& value, std::string_view what) {
    if (!value.is_array()) {
        throw InvalidCastException("The JSON value of " + Quoted(what) + " is " + std::string(KindName(value)) +
                                   ", not an array.");
    }
    return value;
}

// The pointer leads into `object` and holds only while that lives unchanged.
const Json* Member(const Json& object, std::string_view name) {
    auto it = object.find(std::string(name));
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::string ToString(const Json& value, std::string_view what) {
    if (!value.is_string()) ThrowWrongType(value, what, "a string");
    return value.get_ref<const std::string&>();
}

int32_t ToInt32(const Json& value, std::string_view what) {
    if (value.is_number_float()) {
        // Integers beyond 64 bits reach us as floating-point numbers: call them what they are.
        double number = value.get<double>();
        // 1e20 is whole and out of range, so it overflows. 2.5 goes on to the FormatException
        // below, and so do 1.0 and 1e2: a number in range must be written as a plain integer.
        if (std::isfinite(number) && std::nearbyint(number) == number &&
            (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())) {
            throw OverflowException("The JSON value of " + Quoted(what) +
                                    " is too large or too small for a 32-bit integer.");
        }
        throw FormatException("The JSON value of " + Quoted(what) +
                              " is not an integer: it has a fraction or an exponent.");
    }
    // is_number_integer is true for unsigned values as well, so they must be handled first:
    // 18446744073709551615 read as int64_t would become -1 and pass the range check.
    if (value.is_number_unsigned()) {
        auto n = value.get<uint64_t>();
        if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            throw OverflowException("The JSON value of " + Quoted(what) + " is too large for a 32-bit integer.");
        }
        return static_cast<int32_t>(n);
    }
    // In parsed text these are the integers with a minus sign: -2147483648 passes, -2147483649
    // overflows.
    if (value.is_number_integer()) {
        auto n = value.get<int64_t>();
        if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
            throw OverflowException("The JSON value of " + Quoted(what) +
                                    " is too large or too small for a 32-bit integer.");
        }
        return static_cast<int32_t>(n);
    }
    ThrowWrongType(value, what, "a number");
}

bool ToBool(const Json& value, std::string_view what) {
    if (!value.is_boolean()) ThrowWrongType(value, what, "a boolean");
    return value.get<bool>();
}

// The member's name serves as `what`, so a failed conversion names the member.
std::optional<std::string> GetString(const Json& object, std::string_view name) {
    const Json* value = Member(object, name);
    if (!value) return std::nullopt;
    return ToString(*value, name);
}

std::optional<int32_t> GetInt32(const Json& object, std::string_view name) {
    const Json* value = Member(object, name);
    if (!value) return std::nullopt;
    return ToInt32(*value, name);
}

std::optional<bool> GetBool(const Json& object, std::string_view name) {
    const Json* value = Member(object, name);
    if (!value) return std::nullopt;
    return ToBool(*value, name);
}

} // namespace QeltXlate::JsonRead
