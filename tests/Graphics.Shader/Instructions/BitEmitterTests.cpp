/*
 * Checks the emitters for logic, bit-field, bit-count and shift instructions by running what they
 * emit and comparing the registers with references computed in plain C++. A test appends
 * instructions with Emit and then calls Run with the input registers, as often as it has inputs,
 * to read the results back. Instructions emitted one after another form a single program, so Reset
 * comes before a different one is built. The references widen to 64 bits where a 32-bit shift by
 * 32 or more would be undefined in C++. One test skips the emitters and queries Lop3Expression
 * directly.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "Graphics.Shader/Instructions/Lop3Expression.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "IntegerEmitterFixture.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::RZ;
using Graphics::Shader::Instructions::Lop3Expression;

// A true predicate reads back as all ones, and the leading-one search gives the same value when it
// finds no bit.
constexpr uint32_t True = 0xFFFFFFFFu;

using BitEmitterTests = IntegerEmitterFixture;

// Evaluates a three-input table bit by bit: the bits of a, b and c form an index 0..7 with a as
// its highest bit, and that bit of the table is the result. With a = 1, b = 0, c = 1 the index is
// 5, so table 0x20 gives 1 there.
uint32_t TruthTable(uint32_t table, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t result = 0;
    for (int bit = 0; bit < 32; bit++) {
        uint32_t index = ((a >> bit) & 1) << 2 | ((b >> bit) & 1) << 1 | ((c >> bit) & 1);
        result |= ((table >> index) & 1) << bit;
    }
    return result;
}

TEST_F(BitEmitterTests, Lop3ComputesEveryTruthTable) {
    std::mt19937 rng(5);
    for (int table = 0; table < 256; table++) {
        Reset();
        Emit(InstForm::Lop3R, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Lut", table}, {"LPd", 7}});
        for (int i = 0; i < 4; i++) {
            // The first round uses patterns whose low eight bit positions step through indexes 0
            // to 7, so the result is the table repeated in all four bytes, such as 0x80808080 for
            // 0x80. The random rounds follow a fixed seed and repeat on each run.
            uint32_t a = i == 0 ? 0xF0F0F0F0 : rng(), b = i == 0 ? 0xCCCCCCCC : rng(), c = i == 0 ? 0xAAAAAAAA : rng();
            ASSERT_EQ(Run({{R(0), a}, {R(1), b}, {R(2), c}})[R(3)], TruthTable(table, a, b, c)) << table;
        }
    }
}

TEST_F(BitEmitterTests, Lop3AttemptStatistics) {
    int atFirst = 0, last = 0;
    for (int table = 0; table < 256; table++) {
        int attempt = Lop3Expression::MatchAttempt(table);
        ASSERT_GE(attempt, 0) << table;
        atFirst += attempt == 0 ? 1 : 0;
        last = std::max(last, attempt);
    }
    // These totals pin the search order: reordering the attempts changes them even if the
    // expressions found stay correct.
    EXPECT_EQ(atFirst, 38);
    EXPECT_EQ(last, 56);
    EXPECT_EQ(Lop3Expression::MatchAttempt(0x68), 56);
    EXPECT_EQ(Lop3Expression::MatchAttempt(0x97), 56);
    EXPECT_EQ(Lop3Expression::MatchAttempt(0x40), 10);
    // The list holds 7 twice and 0 nowhere, so it is not a one-to-one reordering; the single set
    // bit 0 must still land in bit 7.
    EXPECT_EQ(Lop3Expression::PermuteTable(0x01, {7, 6, 5, 4, 3, 2, 1, 7}), 0x80);
}

TEST_F(BitEmitterTests, LopOperationsAndPredicateOutput) {
    struct Case {
        int op, predOp;
        bool negA, negB;
        uint32_t expected, pred; // a = 0xF0, b = 0x3C
    };
    // In the last row NegA complements a before the AND: ~0xF0 & 0x3C is 0x0C. PredicateOp 2
    // expects false and 3 expects true for nonzero results, while the rows with 0 and 1 expect
    // false and true.
    for (Case c : std::vector<Case>{{0, 2, false, false, 0x30, 0},
                                    {1, 3, false, false, 0xFC, True},
                                    {2, 0, false, false, 0xCC, 0},
                                    {3, 1, true, true, ~0x3Cu, True},
                                    {0, 2, true, false, 0x0C, 0}}) {
        Reset();
        Emit(InstForm::LopR, {{"Rd", 3},
                              {"Ra", 0},
                              {"Rb", 1},
                              {"LogicOp", c.op},
                              {"PredicateOp", c.predOp},
                              {"LPd", 0},
                              {"NegA", c.negA},
                              {"NegB", c.negB}});
        Registers out = Run({{R(0), 0xF0}, {R(1), 0x3C}});
        EXPECT_EQ(out[R(3)], c.expected) << c.op;
        EXPECT_EQ(out[P(0)], c.pred) << c.op;
    }
}

// Byte 0 of the descriptor is the position and byte 1 the length, clamped so that the field ends
// at bit 31. Descriptor 0x1018 asks for 16 bits from bit 24 and gets 8: 0x8F00F0F1 yields 0x8F, or
// 0xFFFFFF8F when signed.
uint32_t BfeReference(uint32_t value, uint32_t descriptor, bool isSigned) {
    uint32_t position = std::min(descriptor & 0xFF, 32u);
    uint32_t length = std::min((descriptor >> 8) & 0xFF, 32 - position);
    // An empty field must return here, because length - 1 would wrap and make the sign-bit shift
    // below undefined.
    if (length == 0) return 0;
    uint64_t field = (uint64_t{value} >> position) & ((uint64_t{1} << length) - 1);
    if (isSigned && ((field >> (length - 1)) & 1)) field |= ~((uint64_t{1} << length) - 1);
    return static_cast<uint32_t>(field);
}

// A length of 0 makes the mask 0 and returns base unchanged. Descriptor 0x0804 gives the mask
// 0xFF0, so inserting 0x5A5A5A5A into 0x0F0F0F0F yields 0x0F0F05AF.
uint32_t BfiReference(uint32_t insert, uint32_t descriptor, uint32_t base) {
    uint32_t position = std::min(descriptor & 0xFF, 32u);
    uint32_t length = std::min((descriptor >> 8) & 0xFF, 32 - position);
    uint64_t mask = ((uint64_t{1} << length) - 1) << position;
    return static_cast<uint32_t>((base & ~mask) | ((uint64_t{insert} << position) & mask));
}

TEST_F(BitEmitterTests, BitFieldsClampPositionAndLength) {
    // The fixed entries cover the full width (0x2000), positions at or past 32 (0x0020, 0x08FF), a
    // length cut from 32 to 31 (0x2001) and high bits that must be ignored (0xABCD0804).
    std::vector<uint32_t> descriptors{0x0804, 0x0800, 0x2000, 0x0020, 0x1018, 0xFFFF, 0x08FF, 0x2001, 0xABCD0804, 0};
    std::mt19937 rng(9);
    for (int i = 0; i < 30; i++) descriptors.push_back(rng() & 0xFFFF);
    for (int isSigned = 0; isSigned < 2; isSigned++) {
        Reset();
        Emit(InstForm::BfeR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Signed", isSigned == 1}});
        for (uint32_t d : descriptors) {
            for (uint32_t v : {0x8F00F0F1u, 0x12345678u, 0xFFFFFFFFu}) {
                ASSERT_EQ(Run({{R(0), v}, {R(1), d}})[R(3)], BfeReference(v, d, isSigned == 1)) << d;
            }
        }
    }
    Reset();
    Emit(InstForm::BfeR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Brev", true}});
    // The reversal comes before the extraction: bit 31 moves to bit 0, inside the 8-bit field,
    // which would otherwise read 0.
    EXPECT_EQ(Run({{R(0), 0x80000000}, {R(1), 0x0800}})[R(3)], 1u);
    Reset();
    Emit(InstForm::BfiR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}});
    for (uint32_t d : descriptors) {
        ASSERT_EQ(Run({{R(0), 0x5A5A5A5A}, {R(1), d}, {R(2), 0x0F0F0F0F}})[R(3)],
                  BfiReference(0x5A5A5A5A, d, 0x0F0F0F0F))
            << d;
    }
}

TEST_F(BitEmitterTests, CountsAndLeadingOne) {
    std::vector<uint32_t> values{0, 1, 0x10000, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFF0000, 0x12345678};
    Emit(InstForm::PopcR, {{"Rd", 2}, {"Rb", 0}});
    Emit(InstForm::PopcR, {{"Rd", 3}, {"Rb", 0}, {"NegB", true}});
    Emit(InstForm::FloR, {{"Rd", 4}, {"Rb", 0}});
    Emit(InstForm::FloR, {{"Rd", 5}, {"Rb", 0}, {"Sh", true}});
    Emit(InstForm::FloR, {{"Rd", 6}, {"Rb", 0}, {"Signed", true}});
    Emit(InstForm::ShrR, {{"Rd", 7}, {"Ra", 0}, {"Rb", RZ}, {"Brev", true}});
    for (uint32_t v : values) {
        Registers out = Run({{R(0), v}});
        int32_t s = static_cast<int32_t>(v);
        // The signed search looks for the highest bit that differs from the sign, so negative
        // values are complemented first: 0xFFFF0000 becomes 0x0000FFFF and gives 15.
        uint32_t signedMsb = v == 0 || v == True ? True : 31u - std::countl_zero(s < 0 ? ~v : v);
        EXPECT_EQ(out[R(2)], static_cast<uint32_t>(std::popcount(v))) << v;
        // NegB complements here and does not negate: 0x10000 must give 31, while its arithmetic
        // negation has 16 bits set.
        EXPECT_EQ(out[R(3)], static_cast<uint32_t>(std::popcount(~v))) << v;
        EXPECT_EQ(out[R(4)], v == 0 ? True : 31u - std::countl_zero(v)) << v;
        EXPECT_EQ(out[R(5)], v == 0 ? True : static_cast<uint32_t>(std::countl_zero(v))) << v;
        EXPECT_EQ(out[R(6)], signedMsb) << v;
        uint32_t reversed = 0;
        for (int i = 0; i < 32; i++) reversed |= ((v >> i) & 1) << (31 - i);
        EXPECT_EQ(out[R(7)], reversed) << v;
    }
}

TEST_F(BitEmitterTests, ShlAndShrOverEveryAmount) {
    for (int mode = 0; mode < 8; mode++) {
        bool m = (mode & 1) != 0, right = (mode & 2) != 0, isSigned = (mode & 4) != 0;
        // A left shift has no Signed field here, so modes 4 and 5 would repeat 0 and 1.
        if (!right && isSigned) continue;
        Reset();
        if (right) {
            Emit(InstForm::ShrR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"M", m}, {"Signed", isSigned}});
        } else {
            Emit(InstForm::ShlR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"M", m}});
        }
        for (uint32_t n = 0; n < 64; n++) {
            for (uint32_t v : {0x80000001u, 0x7FFFFFFEu}) {
                // With M the amount wraps, so 33 shifts by 1; without it 33 shifts every bit out.
                uint32_t k = m ? n & 31 : n;
                uint64_t expected;
                if (!right) {
                    expected = k >= 32 ? 0 : static_cast<uint32_t>(uint64_t{v} << k);
                } else if (isSigned) {
                    // Widening keeps amounts of 32 and more defined and leaves pure sign bits:
                    // 0x80000001 gives 0xFFFFFFFF.
                    expected = static_cast<uint32_t>(static_cast<int64_t>(static_cast<int32_t>(v)) >> std::min(k, 63u));
                } else {
                    expected = k >= 32 ? 0 : v >> k;
                }
                ASSERT_EQ(Run({{R(0), v}, {R(1), n}})[R(3)], static_cast<uint32_t>(expected)) << mode << " " << n;
            }
        }
    }
}

TEST_F(BitEmitterTests, ShfIsAFunnelShiftForEveryAmountAndWidth) {
    const uint64_t pairs[] = {0x8765432112345678ull, 0x00000001FFFFFFFFull, 0xFFFFFFFF00000000ull};
    for (int maxShift = 0; maxShift < 4; maxShift++) {
        for (int flags = 0; flags < 4; flags++) {
            bool m = (flags & 1) != 0, left = (flags & 2) != 0;
            bool wide = maxShift >= 2;
            uint32_t limit = wide ? 64 : 32;
            Reset();
            Emit(left ? InstForm::ShfLR : InstForm::ShfRR,
                 {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"MaxShift", maxShift}, {"M", m}});
            for (uint32_t n = 0; n < 64; n++) {
                for (uint64_t pair : pairs) {
                    uint32_t k = m ? n & (limit - 1) : n;
                    uint32_t expected = 0;
                    // Amounts past the limit give 0, which arises for the 32-bit widths without M,
                    // as n stays below 64.
                    if (k < limit) {
                        if (left) {
                            expected = static_cast<uint32_t>((pair << k) >> 32);
                        } else if (maxShift == 3) {
                            // The signed type shows beyond a shift of 32, when bits from above the
                            // pair enter the low word: 0x8765432112345678 by 36 gives 0xF8765432
                            // and not 0x08765432.
                            expected = static_cast<uint32_t>(static_cast<int64_t>(pair) >> k);
                        } else {
                            expected = static_cast<uint32_t>(pair >> k);
                        }
                    }
                    Registers out = Run(
                        {{R(0), static_cast<uint32_t>(pair)}, {R(1), n}, {R(2), static_cast<uint32_t>(pair >> 32)}});
                    ASSERT_EQ(out[R(3)], expected) << maxShift << " " << flags << " n " << n << " " << pair;
                }
            }
        }
    }
}

TEST_F(BitEmitterTests, ShfByZeroKeepsTheWordItShiftsFrom) {
    // Left by 0 gives C, right by 0 gives A; an immediate amount takes bits 20..25 only.
    Emit(InstForm::ShfLI, {{"Rd", 3}, {"Ra", 0}, {"Shift", 0}, {"Rc", 2}});
    Emit(InstForm::ShfRI, {{"Rd", 4}, {"Ra", 0}, {"Shift", 0}, {"Rc", 2}, {"M", true}});
    // M wraps 32 to 0, so C comes back; a real shift by 32 would give A.
    Emit(InstForm::ShfLI, {{"Rd", 5}, {"Ra", 0}, {"Shift", 32}, {"Rc", 2}, {"M", true}});
    Registers out = Run({{R(0), 0x11111111}, {R(2), 0x22222222}});
    EXPECT_EQ(out[R(3)], 0x22222222u);
    EXPECT_EQ(out[R(4)], 0x11111111u);
    EXPECT_EQ(out[R(5)], 0x22222222u);
}

} // namespace
} // namespace Ferrow::Tests
