/*
 * Pins the text of GLSL literals for integers, floats and bools, and which values or types cannot
 * be written as one. TryFormat takes a constant as a raw 32-bit integer plus the type to read it
 * as, so the tables run the same values through it and through the typed functions and expect
 * equal text. An empty result means a float with no literal, while an unsupported type throws. The
 * final test feeds random bit patterns through the float path and parses the text back to show
 * that nothing is lost.
 */
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Glsl/NumberFormatter.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::CodeGen::Glsl;
using Graphics::Shader::Translation::AggregateType;

TEST(GlslNumberFormatter, IntegersSwitchToHexPastTheSmallRange) {
    struct Case {
        int32_t value;
        const char* asInt;
        const char* asUint;
    };
    // Values from -256 to 256 print in decimal as signed integers, and anything beyond prints as
    // its 32-bit pattern in hex. The unsigned form looks at the same bits without a sign, so -5 is
    // already a large number and becomes 0xFFFFFFFBu. The minimum is listed because its magnitude
    // does not fit in int32_t.
    const Case cases[] = {
        {0, "0", "0u"},
        {-5, "-5", "0xFFFFFFFBu"},
        {256, "256", "256u"},
        {257, "0x101", "0x101u"},
        {-256, "-256", "0xFFFFFF00u"},
        {-257, "0xFFFFFEFF", "0xFFFFFEFFu"},
        {std::numeric_limits<int32_t>::min(), "0x80000000", "0x80000000u"},
        {std::numeric_limits<int32_t>::max(), "0x7FFFFFFF", "0x7FFFFFFFu"},
        {-1, "-1", "0xFFFFFFFFu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // With no type given, FormatInt behaves as it does for S32.
        EXPECT_EQ(NumberFormatter::FormatInt(c.value), c.asInt);
        EXPECT_EQ(NumberFormatter::FormatInt(c.value, AggregateType::S32), c.asInt);
        EXPECT_EQ(NumberFormatter::FormatInt(c.value, AggregateType::U32), c.asUint);
        EXPECT_EQ(NumberFormatter::FormatUint(static_cast<uint32_t>(c.value)), c.asUint);
        // Comparing the optional with a string fails if it is empty, so this also checks that a
        // value was returned.
        EXPECT_EQ(NumberFormatter::TryFormat(c.value, AggregateType::S32), c.asInt);
        EXPECT_EQ(NumberFormatter::TryFormat(c.value, AggregateType::U32), c.asUint);
    }
}

TEST(GlslNumberFormatter, FloatsUseNineDigitsAndAlwaysLookLikeFloats) {
    struct Case {
        float value;
        const char* text;
    };
    // Nine significant digits are enough to tell any two floats apart, hence 0.100000001. Whole
    // numbers get .0 so that GLSL does not read them as ints, but 1E+09 needs none because the
    // exponent already makes it a float. Fixed notation ends between 123456792.0 and 1E+09 at the
    // top, and between 2^-11 and 2^-14 at the bottom, where the decimal exponent reaches -5.
    const Case cases[] = {
        {1.0f, "1.0"},
        {-2.0f, "-2.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {3.0f, "3.0"},
        {0.5f, "0.5"},
        {0.1f, "0.100000001"},
        {1e20f, "1.00000002E+20"},
        {1e9f, "1E+09"},
        {1e-10f, "1.00000001E-10"},
        {0x1p70f, "1.18059162E+21"},
        {4e9f, "4E+09"},
        {0x1p-11f, "0.00048828125"},
        {0x1p-17f, "7.62939453E-06"},
        {0x1p-14f, "6.10351562E-05"},
        {123456792.0f, "123456792.0"},
        {-1.5e-38f, "-1.50000004E-38"},
        {std::numeric_limits<float>::denorm_min(), "1.40129846E-45"},
        {std::numeric_limits<float>::max(), "3.40282347E+38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberFormatter::FormatFloat(c.value), c.text);
        // The float is passed as its bits; a plain cast to int would turn 0.5 into 0.
        EXPECT_EQ(NumberFormatter::TryFormat(std::bit_cast<int32_t>(c.value), AggregateType::FP32), c.text);
    }
}

TEST(GlslNumberFormatter, NonFiniteFloatsHaveNoLiteral) {
    // The last value is a NaN with a different payload from quiet_NaN, so the check cannot depend
    // on one particular NaN pattern.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::bit_cast<float>(0x7F800001u)};
    for (float value : values) {
        // The Try functions return empty here so that a caller can fall back to another form, such
        // as intBitsToFloat on the raw bits. FormatFloat has no way to report that and throws.
        EXPECT_FALSE(NumberFormatter::TryFormatFloat(value).has_value());
        EXPECT_FALSE(NumberFormatter::TryFormat(std::bit_cast<int32_t>(value), AggregateType::FP32).has_value());
        try {
            NumberFormatter::FormatFloat(value);
            ADD_FAILURE() << "no exception";
        } catch (const Common::ArgumentException& e) {
            EXPECT_STREQ(e.what(), "Failed to convert float value to string.");
        }
    }
}

TEST(GlslNumberFormatter, BoolsAndInvalidTypes) {
    EXPECT_EQ(NumberFormatter::TryFormat(0, AggregateType::Bool), "false");
    EXPECT_EQ(NumberFormatter::TryFormat(1, AggregateType::Bool), "true");
    // Any nonzero value counts as true, not just 1.
    EXPECT_EQ(NumberFormatter::TryFormat(-7, AggregateType::Bool), "true");
    // FP32 combined with a vector flag is a different type from plain FP32, so only scalars are
    // accepted. These throw even from TryFormat, which keeps an empty result for non-finite
    // floats.
    const AggregateType invalid[] = {AggregateType::FP64, AggregateType::Void,
                                     AggregateType::FP32 | AggregateType::Vector2};
    for (AggregateType type : invalid) {
        try {
            NumberFormatter::TryFormat(1, type);
            ADD_FAILURE() << "no exception";
        } catch (const Common::ArgumentException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid variable type \"" + Common::ToString(type) + "\".");
        }
    }
    EXPECT_THROW(NumberFormatter::FormatInt(1, AggregateType::FP32), Common::ArgumentException);
}

// Every finite bit pattern must read back as the same float, also under a locale whose decimal
// separator is a comma when the machine has one.
TEST(GlslNumberFormatter, RandomFloatsRoundTrip) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because later setlocale calls may overwrite the string that the pointer
    // refers to.
    std::string saved = previous != nullptr ? previous : "C";
    // Returns null and leaves the locale as it was when it is not installed; the round trip is
    // then still checked, just without the comma separator.
    bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // The fixed seed gives the same bit patterns on every run, so a failure can be reproduced.
    std::mt19937 random(1234);
    int checked = 0;
    for (int i = 0; i < 1000000; ++i) {
        uint32_t bits = random();
        float value = std::bit_cast<float>(bits);
        std::optional<std::string> text = NumberFormatter::TryFormatFloat(value);
        if (!std::isfinite(value)) {
            EXPECT_FALSE(text.has_value());
            continue;
        }
        ASSERT_TRUE(text.has_value());
        ASSERT_EQ(text->find(','), std::string::npos) << *text;
        // strtof reads with the C locale's point only once the locale is restored.
        std::setlocale(LC_NUMERIC, "C");
        float back = std::strtof(text->c_str(), nullptr);
        // Switches back before the next iteration, so that formatting always runs under the comma
        // locale when there is one.
        if (commaLocale) std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        // Compares bits rather than values, since 0.0 == -0.0 would hide a lost sign.
        ASSERT_EQ(std::bit_cast<uint32_t>(back), bits) << *text;
        ++checked;
    }
    std::setlocale(LC_NUMERIC, saved.c_str());
    // An exponent of all ones marks NaN or infinity and occurs in 1 of 256 patterns, so about
    // 3,900 of the million are skipped and some 996,000 are checked. The bound catches a loop that
    // skips far too many.
    EXPECT_GT(checked, 990000);
}

} // namespace
} // namespace Ferrow::Tests
