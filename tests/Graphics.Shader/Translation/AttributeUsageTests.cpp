/*
 * Checks how attribute usage records the locations and components a shader reads or writes, and
 * how it picks free locations from them. Each test builds its own usage object over a test
 * accessor, so masks do not carry over between tests.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Translation/AttributeUsage.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader::Translation;
using Ferrow::Tests::TestAccessor;

// The index counts clear bits from bit 0: mask 0b1011 has bits 2, 4 and 5 free, so index 1 gives
// 4. For outputs the mask is ignored and index 1 gives 1. If the index is beyond the free bits, or
// negative, the last free bit is the answer; with none free it is -1.
TEST(AttributeUsage, FreeUserAttributeCountsClearBitsFromZero) {
    struct Case {
        uint32_t directInputs;
        bool isOutput;
        int32_t index;
        int32_t expected;
    } cases[] = {
        {0b1011, false, 0, 2},       {0b1011, false, 1, 4},
        {0b1011, false, 2, 5},       {0b1011, true, 1, 1}, // outputs never look at the inputs
        {0b1011, true, 3, 3},        {0xffffffffu, false, 0, -1},
        {0xffffffffu, true, 0, 0},   {0xfffffffeu, false, 0, 0},
        {0x7fffffffu, false, 0, 31}, {0x7fffffffu, false, 5, 31}, // runs out: the last free bit found
        {0, true, 31, 31},           {0, true, 40, 31},
        {0, false, -1, 31},
    };
    for (const Case& c : cases) {
        TestAccessor accessor;
        AttributeUsage usage(accessor);
        usage.DirectInputLocations = c.directInputs;
        EXPECT_EQ(usage.GetFreeUserAttribute(c.isOutput, c.index), c.expected)
            << std::hex << c.directInputs << std::dec << " output " << c.isOutput << " n " << c.index;
        // Asking for a free location does not reserve it, so the same question would get the same
        // answer.
        EXPECT_EQ(usage.DirectInputLocations, c.directInputs);
    }
}

TEST(AttributeUsage, SettingInputsMarksLocationsAndComponents) {
    TestAccessor accessor;
    AttributeUsage usage(accessor);
    EXPECT_EQ(usage.GpuAccessor, &accessor);

    usage.SetInputUserAttribute(3, 2);
    usage.SetInputUserAttribute(31, 3);
    EXPECT_EQ(usage.InputLocations, 1u << 3 | 1u << 31);
    EXPECT_EQ(usage.DirectInputLocations, 1u << 3 | 1u << 31);
    EXPECT_EQ(usage.InputComponents.count(), 2u);
    // Component bits sit at location * 4 + component: 3 * 4 + 2 = 14, and 31 * 4 + 3 = 127.
    EXPECT_TRUE(usage.InputComponents.test(14));
    EXPECT_TRUE(usage.InputComponents.test(127));

    // Marks locations 0 to 15 with all four components, on top of what is already set. That is 64
    // component bits, bit 14 among them, plus the earlier bit 127, so 65. The direct mask stays as
    // it was.
    usage.SetAllInputUserAttributes();
    EXPECT_EQ(usage.InputLocations, 0xffffu | 1u << 31);
    EXPECT_EQ(usage.DirectInputLocations, 1u << 3 | 1u << 31);
    EXPECT_EQ(usage.InputComponents.count(), 65u);
    EXPECT_FALSE(usage.InputComponents.test(64));
    EXPECT_EQ(usage.OutputLocations, 0u);

    usage.SetAllOutputUserAttributes();
    EXPECT_EQ(usage.OutputLocations, 0xffffu);

    // Locations run from 0 to 31 and components from 0 to 3; the first value past either range
    // throws.
    EXPECT_THROW(usage.SetInputUserAttribute(32, 0), Ferrow::Common::ArgumentOutOfRangeException);
    EXPECT_THROW(usage.SetInputUserAttribute(0, 4), Ferrow::Common::ArgumentOutOfRangeException);
}

TEST(AttributeUsage, StartsEmptyWithoutPassthroughAttributes) {
    TestAccessor accessor;
    AttributeUsage usage(accessor);
    EXPECT_EQ(usage.PassthroughAttributeMask, 0u);
    EXPECT_TRUE(usage.PerPatchInputs.empty());
    EXPECT_TRUE(usage.PerPatchOutputs.empty());
    // Per-patch locations are handed out downwards from 31, so patch attribute 30 gets location 1.
    EXPECT_EQ(usage.GetPerPatchAttributeLocation(0), 31);
    EXPECT_EQ(usage.GetPerPatchAttributeLocation(30), 1);
    // This offset counts as used even though no output has been marked.
    EXPECT_TRUE(usage.IsUsedOutputAttribute(0x280));
}

} // namespace
