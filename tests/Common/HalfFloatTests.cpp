#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "Common/HalfFloat.h"

namespace Ferrow::Tests {
namespace {

// Every binary16 pattern against the compiler's own half type; NaNs, whose quieting the host may
// or may not do, against the rule: sign and payload kept, quiet bit set.
TEST(HalfFloatTests, EveryHalfConvertsExactlyAndNaNsComeOutQuiet) {
    int nans = 0;
    for (uint32_t bits = 0; bits <= 0xFFFF; bits++) {
        auto half = static_cast<uint16_t>(bits);
        uint32_t actual = Common::HalfFloat::ToFloatBits(half);
        float reference = static_cast<float>(std::bit_cast<_Float16>(half));
        if (std::isnan(reference)) {
            nans++;
            uint32_t expected = (bits & 0x8000u) << 16 | 0x7FC00000u | (bits & 0x3FFu) << 13;
            ASSERT_EQ(actual, expected) << std::hex << bits;
        } else {
            ASSERT_EQ(actual, std::bit_cast<uint32_t>(reference)) << std::hex << bits;
        }
    }
    EXPECT_EQ(nans, 2 * 1023);
}

TEST(HalfFloatTests, EdgeValues) {
    struct Case {
        uint16_t half;
        uint32_t single;
    } cases[] = {
        {0x0000, 0x00000000}, {0x8000, 0x80000000}, {0x3C00, 0x3F800000}, {0xC000, 0xC0000000},
        {0x0001, 0x33800000}, {0x03FF, 0x387FC000}, {0x0400, 0x38800000}, {0x7BFF, 0x477FE000},
        {0x7C00, 0x7F800000}, {0xFC00, 0xFF800000}, {0x7C01, 0x7FC02000}, {0x7E00, 0x7FC00000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Common::HalfFloat::ToFloatBits(c.half), c.single) << std::hex << c.half;
    }
}

} // namespace
} // namespace Ferrow::Tests
