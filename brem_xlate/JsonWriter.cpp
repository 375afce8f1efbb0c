/*
 * Builds an indented JSON document in text_, call by call. Values go through BeforeValue, which
 * adds the comma and line break they need or refuses them where they cannot stand. levels_ has one
 * entry per open container, and afterName_ says that a name still waits for its value. A call out
 * of order throws before it adds text. BeginObject, Name("a"), Number(1) and EndObject give three
 * lines: {, then "a": 1 after two blanks, then }.
 */
#include "brem_xlate/JsonWriter.h"

#include <charconv>

#include "Common/Exceptions.h"

namespace QeltXlate {

using Ferrow::Common::InvalidOperationException;

namespace {

// The next code point of a UTF-8 string, U+FFFD for a malformed or overlong sequence.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        i++;
        return lead;
    }
    // C0 and C1 could only start overlong forms and leads above F4 would pass U+10FFFF, so they
    // get length 0, as do stray continuation bytes.
    size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) {
        i++;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits. For C3 A9 it is 1F and leaves 3, and the loop makes
    // (3 << 6) | 29 = E9, all in hexadecimal.
    char32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            // Only the lead is consumed, so the byte that broke the sequence is decoded afresh: E2
            // 82 41 gives U+FFFD twice and then "A".
            i++;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        i++;
        return 0xFFFD;
    }
    i += length;
    return code;
}

void AppendUnitEscape(std::string& out, uint32_t unit) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += Hex[(unit >> shift) & 0xF];
    }
}

void AppendCodePoint(std::string& out, char32_t c) {
    switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case '\\': out += "\\\\"; return;
    case '"':
    case '&':
    case '\'':
    case '+':
    case '<':
    case '>':
    case '`': AppendUnitEscape(out, c); return;
    default: break;
    }
    if (c >= 0x20 && c <= 0x7E) {
        out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
        // Escapes count UTF-16 units, so a supplementary character is a surrogate pair.
        char32_t v = c - 0x10000;
        // For U+1F600, v is F600: the upper bits 3D give D83D and the lower ten, 200, give DE00.
        AppendUnitEscape(out, 0xD800 + (v >> 10));
        AppendUnitEscape(out, 0xDC00 + (v & 0x3FF));
    } else {
        AppendUnitEscape(out, c);
    }
}

} // namespace

void JsonWriter::AppendQuoted(std::string& out, std::string_view utf8) {
    out += '"';
    for (size_t i = 0; i < utf8.size();) {
        AppendCodePoint(out, DecodeUtf8(utf8, i));
    }
    out += '"';
}

void JsonWriter::NewLine(size_t depth) {
    text_ += '\n';
    text_.append(depth * 2, ' ');
}

void JsonWriter::BeforeValue() {
    // Name has already written the comma and the line break, so the value follows on the same
    // line.
    if (afterName_) {
        afterName_ = false;
        return;
    }
    if (levels_.empty()) {
        if (!text_.empty()) throw InvalidOperationException("A JSON document has one root value.");
        return;
    }
    Level& level = levels_.back();
    if (level.isObject) throw InvalidOperationException("An object member needs its name first.");
    if (level.hasItems) text_ += ',';
    level.hasItems = true;
    NewLine(levels_.size());
}

void JsonWriter::Name(std::string_view name) {
    if (levels_.empty() || !levels_.back().isObject || afterName_) {
        throw InvalidOperationException("A member name belongs directly inside an object.");
    }
    Level& level = levels_.back();
    if (level.hasItems) text_ += ',';
    level.hasItems = true;
    NewLine(levels_.size());
    AppendQuoted(text_, name);
    text_ += ": ";
    afterName_ = true;
}

void JsonWriter::Begin(char bracket, bool isObject) {
    // Must come before the push: the comma and indent belong to the parent, which is still the
    // last level here.
    BeforeValue();
    text_ += bracket;
    levels_.push_back({isObject, false});
}

void JsonWriter::End(char bracket) {
    bool isObject = bracket == '}';
    if (levels_.empty() || levels_.back().isObject != isObject || afterName_) {
        throw InvalidOperationException("Unbalanced JSON container.");
    }
    // Read before the pop discards it. An empty container closes on its own line as [] or {}, and
    // a filled one closes at its parent's indent.
    bool hasItems = levels_.back().hasItems;
    levels_.pop_back();
    if (hasItems) NewLine(levels_.size());
    text_ += bracket;
}

void JsonWriter::BeginObject() { Begin('{', true); }
void JsonWriter::EndObject() { End('}'); }
void JsonWriter::BeginArray() { Begin('[', false); }
void JsonWriter::EndArray() { End(']'); }

void JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    AppendQuoted(text_, utf8);
}

void JsonWriter::Null() {
    BeforeValue();
    text_ += "null";
}

void JsonWriter::Number(int64_t value) {
    BeforeValue();
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text_.append(buffer, result.ptr);
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
}

} // namespace QeltXlate
