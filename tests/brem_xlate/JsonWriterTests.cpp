/*
 * Compares JsonWriter's output byte for byte. String escaping is checked through the static
 * AppendQuoted; layout through a writer that takes Begin, Name, value and End calls in document
 * order. Calls that break this order must throw instead of producing malformed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Exceptions.h"
#include "brem_xlate/JsonWriter.h"

namespace {

using QeltXlate::JsonWriter;

std::string Quoted(const std::string& text) {
    std::string out;
    JsonWriter::AppendQuoted(out, text);
    return out;
}

struct EscapeCase {
    const char* name;
    // A std::string rather than a C string, because one input starts with a NUL byte and needs its
    // length given.
    std::string input;
    std::string expected;
};

TEST(JsonWriterTest, EscapesKeepTheFilePureAscii) {
    const EscapeCase cases[] = {
        {"printable ASCII as is", "az AZ 09 !#$%()*,-./:;=?@[]^_{|}~", "\"az AZ 09 !#$%()*,-./:;=?@[]^_{|}~\""},
        {"the seven markup characters as \\u", "\"&'+<>`", "\"\\u0022\\u0026\\u0027\\u002B\\u003C\\u003E\\u0060\""},
        {"backslash doubled", "a\\b", "\"a\\\\b\""},
        {"five short escapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {"other controls and DEL", std::string("\0\x01\x0b\x1f\x7f", 5), "\"\\u0000\\u0001\\u000B\\u001F\\u007F\""},
        {"non-ASCII in upper-case hex", "\xC3\xA9\xE8\xAF\xBB\xEF\xBC\x88", "\"\\u00E9\\u8BFB\\uFF08\""},
        {"C1 control", "\xC2\x85", "\"\\u0085\""},
        {"supplementary as a surrogate pair", "\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\"\\uDBFF\\uDFFF\""},
        {"lone continuation byte", "a\x80z", "\"a\\uFFFDz\""},
        {"truncated sequence", "a\xE8\xAF", "\"a\\uFFFD\\uFFFD\""},
        {"overlong NUL", "\xC0\x80", "\"\\uFFFD\\uFFFD\""},
        {"encoded surrogate", "\xED\xA0\x80", "\"\\uFFFD\\uFFFD\\uFFFD\""},
        {"beyond U+10FFFF", "\xF5\x80\x80\x80", "\"\\uFFFD\\uFFFD\\uFFFD\\uFFFD\""},
        {"empty", "", "\"\""},
    };
    for (const EscapeCase& c : cases) {
        std::string quoted = Quoted(c.input);
        EXPECT_EQ(quoted, c.expected) << c.name;
        for (char ch : quoted) {
            // Holds whatever the expected text says: DEL (0x7F) and bytes of raw UTF-8 fall
            // outside this range.
            ASSERT_TRUE(ch >= 0x20 && ch <= 0x7E) << c.name;
        }
    }
}

TEST(JsonWriterTest, LaysOutNestedLevelsWithTwoBlanksAndLf) {
    JsonWriter writer;
    writer.BeginObject();
    writer.Name("a");
    writer.BeginArray();
    writer.Number(-2147483648LL);
    writer.BeginObject();
    writer.EndObject();
    writer.BeginArray();
    writer.EndArray();
    writer.EndArray();
    writer.Name("b");
    writer.Bool(false);
    writer.Name("c");
    writer.Null();
    writer.EndObject();
    // Empty containers stay on one line as {} and [], and no line feed follows the last brace.
    EXPECT_EQ(writer.Text(),
              "{\n  \"a\": [\n    -2147483648,\n    {},\n    []\n  ],\n  \"b\": false,\n  \"c\": null\n}");
}

TEST(JsonWriterTest, RefusesMalformedDocuments) {
    using Ferrow::Common::InvalidOperationException;
    {
        JsonWriter writer;
        writer.BeginObject();
        EXPECT_THROW(writer.Number(1), InvalidOperationException) << "object member without a name";
    }
    {
        JsonWriter writer;
        writer.BeginArray();
        EXPECT_THROW(writer.Name("x"), InvalidOperationException) << "name inside an array";
        // The refused name leaves the array open, so it is still the innermost container here.
        EXPECT_THROW(writer.EndObject(), InvalidOperationException) << "closing the wrong container";
    }
    {
        JsonWriter writer;
        // A bare number is already a complete document, so nothing may follow it.
        writer.Number(1);
        EXPECT_THROW(writer.Number(2), InvalidOperationException) << "second root";
    }
}

} // namespace
