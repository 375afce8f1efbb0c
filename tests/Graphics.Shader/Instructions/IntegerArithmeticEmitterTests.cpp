/*
 * Checks integer instructions by emitting short programs and running them on chosen register
 * values, with wider or plain host arithmetic as the reference. A test emits one or more
 * instructions, which execute in order as one program, then calls Run repeatedly with different
 * seeds; Reset comes before the next program is built. Carry, zero, sign and overflow pass between
 * instructions through flag registers, so the multi-word tests depend on the order of emission. In
 * the flag checks, F(0) is zero, F(1) sign, F(2) carry and F(3) overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/Decoders/HalfSelect.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/Decoders/Lrs.h"
#include "Graphics.Shader/Decoders/XmadCop.h"
#include "IntegerEmitterFixture.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::AvgMode;
using Graphics::Shader::Decoders::HalfSelect;
using Graphics::Shader::Decoders::IComp;
using Graphics::Shader::Decoders::Lrs;
using Graphics::Shader::Decoders::XmadCop;

using Graphics::Shader::Decoders::RZ;

// Flags, predicates and integer comparison results use all ones for true, so expectations compare
// against this and not against 1.
constexpr uint32_t True = 0xFFFFFFFFu;

// Ten values around the sign, carry and 16-bit boundaries plus six random ones. The fixed seed
// makes each call return the same sixteen words, so nested loops that call it twice still cover
// the full set of 256 pairs and failures repeat.
std::vector<uint32_t> EdgeWords() {
    std::vector<uint32_t> words{0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFF, 0x10000};
    std::mt19937 rng(7);
    for (int i = 0; i < 6; i++) words.push_back(rng());
    return words;
}

using IntegerArithmeticEmitterTests = IntegerEmitterFixture;

TEST_F(IntegerArithmeticEmitterTests, ImadHighWordMatchesWideProductForEverySignedness) {
    std::vector<uint32_t> words = EdgeWords();
    for (int signs = 0; signs < 4; signs++) {
        bool signedA = (signs & 1) != 0, signedB = (signs & 2) != 0;
        Reset();
        Emit(InstForm::ImadR,
             {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Hilo", true}, {"ASigned", signedA}, {"BSigned", signedB}});
        for (uint32_t a : words) {
            for (uint32_t b : words) {
                // Each operand is widened by its own signedness. The product of two large unsigned
                // words does not fit a signed 64-bit integer, so 128 bits are used to hold all
                // four combinations exactly.
                __int128 wa = signedA ? static_cast<__int128>(static_cast<int32_t>(a)) : static_cast<__int128>(a);
                __int128 wb = signedB ? static_cast<__int128>(static_cast<int32_t>(b)) : static_cast<__int128>(b);
                // Bits 32 to 63 of the two's complement product are kept. For two words of
                // 0xFFFFFFFF the result is 0xFFFFFFFE if both are unsigned, 0 if both are signed,
                // and 0xFFFFFFFF if only one is signed.
                uint32_t high = static_cast<uint32_t>(static_cast<unsigned __int128>(wa * wb) >> 32);
                Registers out = Run({{R(0), a}, {R(1), b}, {R(2), 5}});
                // The addend 5 joins after the high word is taken and the sum wraps at 32 bits.
                // Added to the full product instead, it would nearly always vanish below bit 32.
                ASSERT_EQ(out[R(3)], high + 5) << signs << " " << a << " " << b;
            }
        }
    }
}

TEST_F(IntegerArithmeticEmitterTests, ImadNegationModesAndImul) {
    struct Case {
        int avg;
        uint32_t expected; // a = 7, b = 3, c = 100
    };
    // The product is 21. Mode 1 subtracts the addend, wrapping to 0xFFFFFFB1, mode 2 subtracts the
    // product from the addend, and mode 3 gives the same 121 as mode 0.
    for (Case c : std::vector<Case>{{0, 121}, {1, 21u - 100u}, {2, 100 - 21}, {3, 121}}) {
        Reset();
        Emit(InstForm::ImadR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"AvgMode", c.avg}});
        EXPECT_EQ(Run({{R(0), 7}, {R(1), 3}, {R(2), 100}})[R(3)], c.expected) << c.avg;
    }
    Reset();
    Emit(InstForm::Imad32i, {{"Rd", 2}, {"Ra", 0}, {"Imm32", 10}});
    // This form names no Rc; the old value of Rd is the addend, so 7 * 10 + 1 is 71.
    EXPECT_EQ(Run({{R(0), 7}, {R(2), 1}})[R(2)], 71u);
    Reset();
    Emit(InstForm::ImulR, {{"Rd", 2}, {"Ra", 0}, {"Rb", 1}, {"Hilo", true}, {"ASigned", true}, {"BSigned", true}});
    // As signed values this is -1 * 3 = -3, whose high word is all ones. An unsigned product would
    // leave 2 there.
    EXPECT_EQ(Run({{R(0), 0xFFFFFFFF}, {R(1), 3}})[R(2)], 0xFFFFFFFFu);
}

TEST_F(IntegerArithmeticEmitterTests, LeaHiIsTheHighWordOfTheShiftedPairPlusB) {
    std::mt19937_64 rng(11);
    for (int negate = 0; negate < 2; negate++) {
        for (int shift = 0; shift < 32; shift++) {
            Reset();
            Emit(InstForm::LeaHiR,
                 {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Shift", shift}, {"NegA", negate == 1}});
            for (int i = 0; i < 8; i++) {
                // Ra is the low word and Rc the high word of the value. Zero checks that negation
                // carries through both words and stays zero, and 0x80000000 checks that the top
                // bit of the low word crosses over once the shift is at least 1.
                uint64_t value = i == 0 ? 0 : (i == 1 ? 0x80000000ull : rng());
                uint32_t b = static_cast<uint32_t>(rng());
                uint64_t shifted = value << shift;
                // Negation applies to the whole shifted 64-bit value before the high word is
                // taken. For 0x80000000 shifted by 1 the pair is 0x100000000, so the high word is
                // 1, or 0xFFFFFFFF when negated; b is added afterwards.
                if (negate) shifted = 0 - shifted;
                uint32_t expected = static_cast<uint32_t>(shifted >> 32) + b;
                Registers out =
                    Run({{R(0), static_cast<uint32_t>(value)}, {R(1), b}, {R(2), static_cast<uint32_t>(value >> 32)}});
                ASSERT_EQ(out[R(3)], expected) << shift << " " << negate << " " << value;
            }
        }
    }
}

TEST_F(IntegerArithmeticEmitterTests, ThreeXmadIdiomMultiplies) {
    // A 32-bit product needs lo(a)*lo(b) plus lo(a)*hi(b) and hi(a)*lo(b), each shifted up by 16;
    // hi(a)*hi(b) falls outside the word. The third instruction reads the results of the first two
    // from R2 and R3, so it must come last. For a = 0x00020003 and b = 0x00040005 the parts are
    // 15, 12 and 10, which gives 0x0016000F.
    Emit(InstForm::XmadR, {{"Rd", 2}, {"Ra", 0}, {"Rb", 1}, {"Rc", RZ}});
    Emit(InstForm::XmadR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", RZ}, {"HiloB", true}, {"Mrg", true}});
    Emit(InstForm::XmadR, {{"Rd", 4},
                           {"Ra", 0},
                           {"Rb", 3},
                           {"Rc", 2},
                           {"HiloA", true},
                           {"HiloB", true},
                           {"Psl", true},
                           {"Cop", XmadCop::Cbcc}});
    std::mt19937 rng(3);
    for (int i = 0; i < 10000; i++) {
        uint32_t a = rng(), b = rng();
        Registers out = Run({{R(0), a}, {R(1), b}});
        ASSERT_EQ(out[R(4)], a * b) << a << " " << b;
    }
}

// Lower words through IADD.CC, upper words through IADD.X, both adding and subtracting.
TEST_F(IntegerArithmeticEmitterTests, IaddCarryChainsAddAndSubtract64Bit) {
    std::vector<uint32_t> words = EdgeWords();
    // Mode 0 adds, mode 1 computes a - b and mode 2 computes b - a.
    for (int avg : {0, 1, 2}) {
        Reset();
        Emit(InstForm::IaddR, {{"Rd", 4}, {"Ra", 0}, {"Rb", 2}, {"AvgMode", avg}, {"WriteCC", true}});
        // The upper half consumes the carry left by the lower half, so nothing that writes flags
        // may come between them. It writes flags itself so that they describe the complete 64-bit
        // result.
        Emit(InstForm::IaddR, {{"Rd", 5}, {"Ra", 1}, {"Rb", 3}, {"AvgMode", avg}, {"X", true}, {"WriteCC", true}});
        for (uint32_t alo : words) {
            for (uint32_t blo : words) {
                for (uint32_t hi : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
                    uint64_t a = uint64_t{hi} << 32 | alo;
                    // The complemented upper word makes the upper halves add up to all ones, so a
                    // carry from below runs through the entire word. With alo = 1, blo =
                    // 0xFFFFFFFF and hi = 0 the sum wraps to 0, with both carry and zero set.
                    uint64_t b = uint64_t{~hi} << 32 | blo;
                    uint64_t expected = avg == 0 ? a + b : (avg == 1 ? a - b : b - a);
                    Registers out = Run({{R(0), alo}, {R(1), hi}, {R(2), blo}, {R(3), ~hi}, {F(0), True}});
                    uint64_t got = uint64_t{out[R(5)]} << 32 | out[R(4)];
                    ASSERT_EQ(got, expected) << avg << " " << a << " " << b;
                    // Zero must cover both words. With hi = 0, alo = 0 and blo = 1, a - b is
                    // 0x00000000FFFFFFFF: its upper word is 0, yet the flag has to be clear.
                    ASSERT_EQ(out[F(0)], got == 0 ? True : 0u);
                    // For an addition carry means the sum wrapped; for a subtraction it means that
                    // no borrow occurred, so equal operands set it.
                    bool carry = avg == 0 ? (a + b < a) : (avg == 1 ? a >= b : b >= a);
                    ASSERT_EQ(out[F(2)], carry ? True : 0u) << avg << " " << a << " " << b;
                }
            }
        }
    }
}

TEST_F(IntegerArithmeticEmitterTests, SubtractionFlagsFollowTheComplementSum) {
    // a - b as a + ~b + 1: C when a >= b unsigned, V from the signs of a, b and the result.
    for (int32_t form = 0; form < 2; form++) {
        Reset();
        if (form == 0) {
            // With RZ as destination the difference is dropped and only its flags remain. The
            // other form swaps the registers and negates A with a shift of 0, so it also computes
            // R0 - R1 and must yield the same flags.
            Emit(InstForm::IaddR, {{"Rd", RZ}, {"Ra", 0}, {"Rb", 1}, {"AvgMode", AvgMode::NegB}, {"WriteCC", true}});
        } else {
            Emit(InstForm::IscaddR,
                 {{"Rd", RZ}, {"Ra", 1}, {"Rb", 0}, {"Shift", 0}, {"AvgMode", AvgMode::NegA}, {"WriteCC", true}});
        }
        for (uint32_t a : EdgeWords()) {
            for (uint32_t b : EdgeWords()) {
                uint32_t r = a - b;
                // Signed overflow needs operands of different sign and a result whose sign differs
                // from that of a. For 0x80000000 - 1 the result 0x7FFFFFFF meets both conditions.
                bool overflow = static_cast<int32_t>((a ^ b) & (a ^ r)) < 0;
                Registers out = Run({{R(0), a}, {R(1), b}});
                // Subtracting 0 is the edge case: the complement sum carries out, so the flag is
                // set for any a, whereas adding a plainly negated 0 would produce no carry.
                ASSERT_EQ(out[F(2)], a >= b ? True : 0u) << form << " " << a << " " << b;
                ASSERT_EQ(out[F(3)], overflow ? True : 0u) << form << " " << a << " " << b;
                ASSERT_EQ(out[F(1)], static_cast<int32_t>(r) < 0 ? True : 0u);
            }
        }
    }
}

// IADD RZ.CC, lo(a), -lo(b) then ISETP.X on the high words compares 64-bit values.
TEST_F(IntegerArithmeticEmitterTests, ExtendedIsetpCompares64Bit) {
    std::vector<uint64_t> values{0,
                                 1,
                                 0x80000000ull,
                                 0xFFFFFFFFull,
                                 0x100000000ull,
                                 0x7FFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull,
                                 0xFFFFFFFFFFFFFFFFull,
                                 0x180000000ull,
                                 0xFFFFFFFF00000000ull};
    for (int isSigned = 0; isSigned < 2; isSigned++) {
        for (int cond = 1; cond <= 6; cond++) {
            Reset();
            // The low words must be compared first, since the extended comparison needs their
            // borrow and zero state. For 0x100000000 against 0x180000000 the high words are equal
            // and only the low words decide that the first is smaller.
            Emit(InstForm::IaddR, {{"Rd", RZ}, {"Ra", 0}, {"Rb", 2}, {"AvgMode", AvgMode::NegB}, {"WriteCC", true}});
            Emit(InstForm::IsetpR, {{"Ra", 1},
                                    {"Rb", 3},
                                    {"Comparison", cond},
                                    {"Signed", isSigned == 1},
                                    {"X", true},
                                    {"SrcPred", 7},
                                    {"Pd", 0},
                                    {"Pdn", 1}});
            for (uint64_t a : values) {
                for (uint64_t b : values) {
                    bool lt = isSigned ? static_cast<int64_t>(a) < static_cast<int64_t>(b) : a < b;
                    bool eq = a == b;
                    // The index is a bit set: 1 for less, 2 for equal and 4 for greater, so 5 is
                    // not equal and 6 is greater or equal. Entry 0 only fills the slot, as the
                    // loop starts at 1.
                    bool expected[] = {false, lt, eq, lt || eq, !lt && !eq, !eq, !lt};
                    Registers out = Run({{R(0), static_cast<uint32_t>(a)},
                                         {R(1), static_cast<uint32_t>(a >> 32)},
                                         {R(2), static_cast<uint32_t>(b)},
                                         {R(3), static_cast<uint32_t>(b >> 32)},
                                         {F(0), True}});
                    ASSERT_EQ(out[P(0)], expected[cond] ? True : 0u) << cond << " " << isSigned << " " << a << " " << b;
                    ASSERT_EQ(out[P(1)], expected[cond] ? 0u : True);
                }
            }
        }
    }
}

// Flags of a - b, then every condition test against the relation it names.
TEST_F(IntegerArithmeticEmitterTests, EveryConditionTestMatchesTheComparison) {
    Emit(InstForm::IaddR, {{"Rd", RZ}, {"Ra", 0}, {"Rb", 1}, {"AvgMode", AvgMode::NegB}, {"WriteCC", true}});
    // Each test writes its own register from R10 up, clear of the operands in R0 and R1. None of
    // them requests flag writes, so all 32 see the flags of the one subtraction and a single Run
    // checks them together.
    for (int ccc = 0; ccc < 32; ccc++) Emit(InstForm::Cset, {{"Rd", 10 + ccc}, {"Ccc", ccc}, {"SrcPred", 7}});
    for (uint32_t a : EdgeWords()) {
        for (uint32_t b : EdgeWords()) {
            int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
            uint32_t r = a - b;
            bool v = static_cast<int32_t>((a ^ b) & (a ^ r)) < 0;
            // Entries 1 to 6 are signed relations and 9 to 14 repeat them; 17, 19, 20 and 22 are
            // unsigned. Entries 18, 21, 30 and 31 look at the wrapped result alone, so they differ
            // from the signed relations on overflow: for 0x80000000 and 1, entry 1 is true but
            // entry 21 is false.
            bool expected[32] = {false,
                                 sa<sb, a == b, sa <= sb, sa>
                                     sb,
                                 a != b,
                                 sa >= sb,
                                 true,
                                 false,
                                 sa<sb, a == b, sa <= sb, sa>
                                     sb,
                                 a != b,
                                 sa >= sb,
                                 true,
                                 !v,
                                 a<b, static_cast<int32_t>(r) >= 0, a <= b, a>
                                     b,
                                 static_cast<int32_t>(r) < 0,
                                 a >= b,
                                 v,
                                 true,
                                 true,
                                 true,
                                 true,
                                 true,
                                 true,
                                 static_cast<int32_t>(r) <= 0,
                                 static_cast<int32_t>(r) > 0};
            Registers out = Run({{R(0), a}, {R(1), b}});
            for (int ccc = 0; ccc < 32; ccc++) {
                ASSERT_EQ(out[R(10 + ccc)], expected[ccc] ? True : 0u) << "ccc " << ccc << " a " << a << " b " << b;
            }
        }
    }
}

TEST_F(IntegerArithmeticEmitterTests, ComparisonsSelectAndCombine) {
    // ICMP.LT selects A when C < 0.
    for (int isSigned = 0; isSigned < 2; isSigned++) {
        Reset();
        Emit(InstForm::IcmpR,
             {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Comparison", IComp::Lt}, {"Signed", isSigned == 1}});
        // C is all ones, which is -1 when signed and selects A. As an unsigned value it cannot be
        // below 0, so B is taken.
        EXPECT_EQ(Run({{R(0), 10}, {R(1), 20}, {R(2), 0xFFFFFFFF}})[R(3)], isSigned ? 10u : 20u);
    }
    // ISET.GT with BVal writes 1.0 and sets the zero flag only for 0.0.
    Reset();
    Emit(InstForm::IsetR, {{"Rd", 3},
                           {"Ra", 0},
                           {"Rb", 1},
                           {"Comparison", IComp::Gt},
                           {"Signed", true},
                           {"BVal", true},
                           {"WriteCC", true},
                           {"SrcPred", 7}});
    Registers out = Run({{R(0), 5}, {R(1), 2}});
    EXPECT_EQ(out[R(3)], 0x3F800000u);
    EXPECT_EQ(out[F(0)], 0u);
    EXPECT_EQ(out[F(1)], 0u);
    // The same program runs again with the relation false, which gives 0.0 and sets the zero flag.
    out = Run({{R(0), 1}, {R(1), 2}});
    EXPECT_EQ(out[R(3)], 0u);
    EXPECT_EQ(out[F(0)], True);
    // IMNMX: predicate 7 picks the minimum, inverted the maximum.
    for (int inv = 0; inv < 2; inv++) {
        Reset();
        Emit(InstForm::ImnmxR,
             {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Signed", true}, {"SrcPred", 7}, {"SrcPredInv", inv == 1}});
        // The signed minimum of -1 and 4 is -1; an unsigned comparison would swap the two results.
        EXPECT_EQ(Run({{R(0), 0xFFFFFFFF}, {R(1), 4}})[R(3)], inv ? 4u : 0xFFFFFFFFu);
    }
}

TEST_F(IntegerArithmeticEmitterTests, Iadd3SelectsHalvesAndShifts) {
    Emit(InstForm::Iadd3R, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Lrs", Lrs::RightShift}});
    // The shift applies to the sum of the first two operands before C is added: 0x20000 >> 16 is
    // 2, plus 5 is 7. Shifting the complete sum would give 2.
    EXPECT_EQ(Run({{R(0), 0x10000}, {R(1), 0x10000}, {R(2), 5}})[R(3)], 7u);
    Reset();
    Emit(InstForm::Iadd3R, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"PartA", HalfSelect::H1}, {"NegC", true}});
    // Only the upper half of A takes part, so the sum is 5 + 10 - 1 = 14; using the full word
    // would give 0x00050009.
    EXPECT_EQ(Run({{R(0), 0x00050000}, {R(1), 10}, {R(2), 1}})[R(3)], 14u);
}

} // namespace
} // namespace Ferrow::Tests
