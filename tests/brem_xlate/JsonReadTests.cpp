/*
 * Pins down what the JSON reader accepts and how it refuses the rest. Text goes through
 * JsonRead::Parse, and the parsed value through the typed readers, where the exception's type
 * tells the kind of mistake: a number with a fraction or exponent, an integer beyond 32 bits, a
 * value of another JSON type, or the wrong container. The tests share no state and build their
 * values from literal text.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/Exceptions.h"
#include "brem_xlate/JsonRead.h"

namespace {

using namespace Ferrow::Common;
using namespace QeltXlate;

TEST(JsonReadTest, ParseTakesExactlyOneStandardValue) {
    // Two of these have content after a complete value, and \xFF is a byte that cannot occur in
    // UTF-8.
    const char* rejected[] = {
        "",      "{\"a\": 1,}", "[1, 2,]",  "{\"a\": 1} // note", "/* c */ {}",
        "{} {}", "{\"a\": 1}x", "{'a': 1}", "\"\xFF\"",           "{\"a\": NaN}",
    };
    for (const char* text : rejected) {
        EXPECT_THROW(JsonRead::Parse(text), FormatException) << text;
    }
    Json value = JsonRead::Parse(" \t{\"b\": 1, \"a\": [true, null]}\n ");
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.begin().key(), "b") << "members keep document order";

    Json twice = JsonRead::Parse(R"({"key": "first", "code": "x", "key": "last"})");
    EXPECT_EQ(JsonRead::GetString(twice, "key"), "last") << "a repeated member: the last value counts";
    // The repeat replaces the earlier value instead of adding an entry, so three written members
    // leave two.
    EXPECT_EQ(twice.size(), 2u);
}

TEST(JsonReadTest, ParseRefusesHostileNesting) {
    // These brackets are never closed, so the text is malformed at any depth limit; what matters
    // is that the refusal comes as an exception and not as an exhausted stack.
    std::string deep(100000, '[');
    EXPECT_THROW(JsonRead::Parse(deep), FormatException);
    std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(JsonRead::Parse(fine));
}

struct IntCase {
    const char* json;
    int32_t expected;
};

TEST(JsonReadTest, IntegersWithin32BitsRead) {
    const IntCase cases[] = {{"0", 0}, {"-0", 0}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"64", 64}};
    for (const IntCase& c : cases) {
        EXPECT_EQ(JsonRead::ToInt32(JsonRead::Parse(c.json), "n"), c.expected) << c.json;
    }
}

TEST(JsonReadTest, IntegersAreNeverTruncated) {
    // The first two lie one past each end of the range. Keeping only the low 32 bits would turn
    // 4294967296 into 0 and 18446744073709551615 into -1.
    const char* overflow[] = {"2147483648", "-2147483649", "4294967296", "18446744073709551615",
                              "-9223372036854775808"};
    for (const char* text : overflow) {
        EXPECT_THROW(JsonRead::ToInt32(JsonRead::Parse(text), "n"), OverflowException) << text;
    }
    // The spelling decides, not the value: 8.0 and 1e2 are whole numbers but still refused, and
    // -0.0 fails although -0 reads as 0.
    const char* fractions[] = {"8.5", "8.0", "1e2", "-0.0", "1e400"};
    for (const char* text : fractions) {
        EXPECT_THROW(JsonRead::ToInt32(JsonRead::Parse(text), "n"), FormatException) << text;
    }
    const char* otherTypes[] = {"\"8\"", "true", "[8]", "{}"};
    for (const char* text : otherTypes) {
        EXPECT_THROW(JsonRead::ToInt32(JsonRead::Parse(text), "n"), InvalidOperationException) << text;
    }
}

TEST(JsonReadTest, MembersTreatNullAsAbsentAndCheckTypes) {
    Json job = JsonRead::Parse(R"({"s": "x", "n": null, "i": 3, "b": false, "wrong": 1})");
    EXPECT_EQ(JsonRead::GetString(job, "s"), "x");
    EXPECT_EQ(JsonRead::GetString(job, "n"), std::nullopt);
    EXPECT_EQ(JsonRead::GetString(job, "missing"), std::nullopt);
    EXPECT_EQ(JsonRead::GetString(job, "S"), std::nullopt) << "names match exactly";
    EXPECT_EQ(JsonRead::GetInt32(job, "i"), 3);
    EXPECT_EQ(JsonRead::GetBool(job, "b"), false);
    EXPECT_THROW(JsonRead::GetString(job, "wrong"), InvalidOperationException);
    EXPECT_THROW(JsonRead::GetBool(job, "i"), InvalidOperationException);
    // EXPECT_THROW checks only the exception's type, so the call is repeated to look at its
    // message.
    try {
        JsonRead::GetString(job, "wrong");
    } catch (const InvalidOperationException& e) {
        EXPECT_NE(std::string(e.what()).find("\"wrong\""), std::string::npos) << "the message names the member";
    }
    EXPECT_THROW(JsonRead::AsObject(JsonRead::Parse("[]"), "job"), InvalidCastException);
    EXPECT_THROW(JsonRead::AsArray(JsonRead::Parse("{}"), "jobs"), InvalidCastException);
}

} // namespace
