/*
 * Checks the names, parsing and operators that the FERROW_FLAGS and FERROW_ENUM macros provide for
 * two sample enums. Flags print as a joined list of members, plain enums as a single name, and
 * both fall back to decimal.
 */
#include <gtest/gtest.h>

#include "Common/EnumNames.h"

namespace {

// The low eight bits belong to no member, which lets the tests build values that the names cannot
// cover.
#define SAMPLE_FLAGS(X) X(None, 0) X(Array, 256) X(Multisample, 512) X(Shadow, 1024)
FERROW_FLAGS(SampleFlags, int32_t, SAMPLE_FLAGS)

#define SAMPLE_KIND(X) X(Compute, 0) X(Vertex, 1) X(Fragment, 6)
FERROW_ENUM(SampleKind, uint8_t, SAMPLE_KIND)

using Ferrow::Common::ToString;

TEST(EnumNames, PrintsFlagsAsCSharpDoes) {
    struct Case {
        int32_t value;
        const char* text;
    } cases[] = {
        {0, "None"},
        {256, "Array"},
        {256 | 1024, "Array, Shadow"},
        {256 | 512 | 1024, "Array, Multisample, Shadow"},
        {256 | 3, "259"}, // uncovered bits print the whole value in decimal
        {-1, "-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToString(static_cast<SampleFlags>(c.value)), c.text) << c.value;
    }
}

TEST(EnumNames, PrintsPlainEnumsByNameOrDecimal) {
    EXPECT_EQ(ToString(SampleKind::Fragment), "Fragment");
    // 1 | 6 is 7, which is no member; a plain enum must not print it as a combination of Vertex
    // and Fragment.
    EXPECT_EQ(ToString(static_cast<SampleKind>(1 | 6)), "7");
    EXPECT_EQ(ToString(static_cast<SampleKind>(3)), "3");
}

TEST(EnumNames, ParsesMemberNames) {
    EXPECT_EQ(Ferrow::Common::TryParseEnum<SampleKind>("Vertex"), SampleKind::Vertex);
    EXPECT_FALSE(Ferrow::Common::TryParseEnum<SampleKind>("vertex").has_value());
    // The second argument makes matching ignore case; an empty name still matches nothing.
    EXPECT_EQ(Ferrow::Common::TryParseEnum<SampleKind>("vERTEX", true), SampleKind::Vertex);
    EXPECT_FALSE(Ferrow::Common::TryParseEnum<SampleKind>("", true).has_value());
}

TEST(EnumNames, FlagOperators) {
    SampleFlags f = SampleFlags::Array | SampleFlags::Shadow;
    EXPECT_TRUE(Ferrow::Common::HasFlag(f, SampleFlags::Shadow));
    EXPECT_FALSE(Ferrow::Common::HasFlag(f, SampleFlags::Multisample));
    // 1280 without 256 leaves 1024.
    f &= ~SampleFlags::Array;
    EXPECT_EQ(f, SampleFlags::Shadow);
}

} // namespace
