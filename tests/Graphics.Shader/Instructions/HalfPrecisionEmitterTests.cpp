// HADD2, HMUL2, HFMA2, HSET2 and HSETP2 through the IR evaluator: lane swizzles, output formats
// and lane merges against lanes computed with _Float16.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "FloatEmitterFixture.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/FComp.h"
#include "Graphics.Shader/Decoders/HalfSwizzle.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::BoolOp;
using Graphics::Shader::Decoders::FComp;
using Graphics::Shader::Decoders::HalfSwizzle;

using HalfPrecisionEmitterTests = FloatEmitterFixture;

// Conversion to _Float16 rounds to the nearest half, so 1.0 gives 0x3C00 and -2.0 gives 0xC000.
uint16_t HalfBits(float value) { return std::bit_cast<uint16_t>(static_cast<_Float16>(value)); }
float HalfValue(uint32_t bits) { return static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(bits))); }
// The low lane comes first in the arguments but sits in bits 0..15: Pair(1.5f, -2.0f) is
// 0xC0003E00. Widening to uint32_t before the shift matters, as a uint16_t would promote to signed
// int and 0xC000 shifted by 16 would reach its sign bit.
uint32_t Pair(float low, float high) { return uint32_t{HalfBits(high)} << 16 | HalfBits(low); }

// The lane a swizzle feeds: 0 both halves in place, 1 the word as one FP32, 2 low twice, 3 high twice.
float Lane(uint32_t word, int swizzle, int lane) {
    // Case 1 ignores the lane number, since the whole word is one value that both lanes share.
    // Cases 2 and 3 ignore it too, repeating one half.
    switch (swizzle) {
    case 0: return HalfValue(lane == 0 ? word & 0xFFFF : word >> 16);
    case 1: return std::bit_cast<float>(word);
    case 2: return HalfValue(word & 0xFFFF);
    default: return HalfValue(word >> 16);
    }
}

// The register after an output format writes two lane results over its old value.
uint32_t Written(int format, float low, float high, uint32_t old) {
    // Format 1 stores the low result as an FP32 and drops the high one. Formats 2 and 3 replace
    // one half and keep the other from the old register, which is why the old value has to be
    // passed in.
    switch (format) {
    case 0: return Pair(low, high);
    case 1: return std::bit_cast<uint32_t>(low);
    case 2: return (old & 0xFFFF0000u) | HalfBits(low);
    default: return (old & 0x0000FFFFu) | uint32_t{HalfBits(high)} << 16;
    }
}

// Runs every mix of the three half swizzles on A and B with the four output formats, for both
// operations. Swizzle 1, the whole word as FP32, is left to the next test because these register
// values are half pairs.
TEST_F(HalfPrecisionEmitterTests, AddAndMultiplyFollowSwizzlesAndOutputFormats) {
    const uint32_t a = Pair(1.5f, -2.0f), b = Pair(0.25f, 3.0f), old = Pair(-7.0f, 9.5f);
    for (bool add : {true, false}) {
        for (int swizzleA : {0, 2, 3}) {
            for (int swizzleB : {0, 2, 3}) {
                for (int format = 0; format < 4; format++) {
                    Reset();
                    Emit(add ? InstForm::Hadd2R : InstForm::Hmul2R, {{"Rd", 3},
                                                                     {"Ra", 0},
                                                                     {"Rb", 1},
                                                                     {"ASwizzle", swizzleA},
                                                                     {"BSwizzle", swizzleB},
                                                                     {"OFmt", format},
                                                                     {"NegB", true}});
                    // The expected lanes are worked out in FP32 from small values that halves hold
                    // exactly, so narrowing them loses nothing. NegB applies after the swizzle.
                    // For add with swizzles 2 and 3, both lanes are 1.5 - 3.0 = -1.5; format 2
                    // then writes -1.5 low and keeps 9.5 high.
                    float r[2];
                    for (int i = 0; i < 2; i++) {
                        float x = Lane(a, swizzleA, i), y = -Lane(b, swizzleB, i);
                        r[i] = add ? x + y : x * y;
                    }
                    uint32_t expected = Written(format, r[0], r[1], old);
                    // R3 starts with the old pair so that the two merging formats have a half to
                    // preserve.
                    EXPECT_EQ(Run({{R(0), a}, {R(1), b}, {R(3), old}})[R(3)], expected)
                        << (add ? "add" : "mul") << " swizzles " << swizzleA << " " << swizzleB << " format " << format;
                }
            }
        }
    }
}

// The four instructions form one program. They share R0 as a source and write separate
// destinations, so a single run can check them all.
TEST_F(HalfPrecisionEmitterTests, ImmediateConstantAndWholeWordSources) {
    // HADD2 with the 10-bit immediates 1.0 (0x0F0) and -1.0 (0x2F0).
    Emit(InstForm::Hadd2I, {{"Rd", 3}, {"Ra", 0}, {"BimmH0", 0x0F0}, {"BimmH1", 0x2F0}});
    // HMUL2 by the constant 2.0 read as one FP32 for both lanes, with |A|.
    Emit(InstForm::Hmul2C, {{"Rd", 4}, {"Ra", 0}, {"CbufSlot", 1}, {"CbufOffset", 0}, {"AbsA", true}});
    // HADD2.32I with the halves 0.5 and 4.0, A negated.
    Emit(InstForm::Hadd232i, {{"Rd", 5}, {"Ra", 0}, {"Imm32", Pair(0.5f, 4.0f)}, {"NegA", true}});
    // A register swizzled F32 is one FP32 value in both lanes.
    Emit(InstForm::Hmul2R, {{"Rd", 6}, {"Ra", 1}, {"Rb", 0}, {"ASwizzle", HalfSwizzle::F32}});
    // The bytes are little-endian, giving the word 0x40000000, which is 2.0 as FP32. Read as two
    // halves it would be 0.0 low and 2.0 high, and the low lane of R4 would come out as 0.0
    // instead of 3.0.
    Memory.ConstantBufferSlots[1] = {0, 0, 0, 0x40};
    Registers out = Run({{R(0), Pair(1.5f, -2.0f)}, {R(1), FBits(0.5f)}});
    // Lane by lane: 1.5 + 1.0 and -2.0 - 1.0.
    EXPECT_EQ(out[R(3)], Pair(2.5f, -3.0f));
    // The absolute value turns -2.0 into 2.0 before the multiply, so the high lane is 4.0 and not
    // -4.0.
    EXPECT_EQ(out[R(4)], Pair(3.0f, 4.0f));
    EXPECT_EQ(out[R(5)], Pair(-1.0f, 6.0f));
    // R1 holds the FP32 0.5 and scales both halves of R0: 0.5 * 1.5 and 0.5 * -2.0.
    EXPECT_EQ(out[R(6)], Pair(0.75f, -1.0f));
}

TEST_F(HalfPrecisionEmitterTests, FusedMultiplyAddPerLaneWithSaturation) {
    // With H1H1 both lanes subtract the high half of C, 8.0, giving -7.25 and -14.0.
    Emit(InstForm::Hfma2R,
         {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"CSwizzle", HalfSwizzle::H1H1}, {"NegC", true}});
    Emit(InstForm::Hfma2R, {{"Rd", 4}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Sat", true}});
    // B is the negated A here, so both products are negative and the sums fall below zero, which
    // tests the lower clamp.
    Emit(InstForm::Hfma2R, {{"Rd", 6}, {"Ra", 0}, {"Rb", 0}, {"Rc", 1}, {"NegB", true}, {"Sat", true}});
    // In this form the register named by Rc is the multiplier and the constant is the addend, so
    // BSwizzle acts on R1. H0H0 gives 0.5 in both lanes: -1.5 * 0.5 + 1.0 = 0.25 and 2.0 * 0.5 +
    // 1.0 = 2.0.
    Emit(InstForm::Hfma2Rc, {{"Rd", 5},
                             {"Ra", 0},
                             {"Rc", 1},
                             {"CbufSlot", 1},
                             {"CbufOffset", 0},
                             {"NegA", true},
                             {"BSwizzle", HalfSwizzle::H0H0}});
    Memory.ConstantBufferSlots[1] = {0, 0, 0x80, 0x3F}; // 1.0
    const uint32_t a = Pair(1.5f, -2.0f), b = Pair(0.5f, 3.0f), c = Pair(0.25f, 8.0f);
    Registers out = Run({{R(0), a}, {R(1), b}, {R(2), c}});
    EXPECT_EQ(out[R(3)], Pair(1.5f * 0.5f - 8.0f, -2.0f * 3.0f - 8.0f));
    EXPECT_EQ(out[R(4)], Pair(1.0f, 1.0f)) << "1.0 stays, 2.0 saturates to 1.0";
    EXPECT_EQ(out[R(5)], Pair(1.5f * -0.5f + 1.0f, -2.0f * -0.5f + 1.0f));
    EXPECT_EQ(out[R(6)], Pair(0.0f, 0.0f)) << "-2.25 + 0.5 and -4 + 3 saturate to 0.0";
}

// The A swizzle (bits 47..48) and NegC (bit 51) lie inside the immediate (bits 20..51): bits 11
// and 12 and bit 15 of its high half. So a high half of 1.0 (0x3C00) also swizzles A as H1H1,
// and a negative high half also negates C.
TEST_F(HalfPrecisionEmitterTests, Hfma232iHighImmediateHalfAlsoSetsTheSwizzleAndNegation) {
    Emit(InstForm::Hfma232i, {{"Rd", 3}, {"Ra", 0}, {"Imm32", Pair(1.0f, 1.0f)}});
    Emit(InstForm::Hfma232i, {{"Rd", 4}, {"Ra", 0}, {"Imm32", Pair(2.0f, -1.0f)}});
    const uint32_t a = Pair(2.0f, 3.0f), c = Pair(0.5f, 0.25f);
    // The addend C is the old value of Rd, so both destinations are loaded with c before the run
    // and then overwritten. The results are 3.5 and 3.25 in R3, and 5.5 and -3.25 in R4.
    Registers out = Run({{R(0), a}, {R(3), c}, {R(4), c}});
    EXPECT_EQ(out[R(3)], Pair(3.0f * 1.0f + 0.5f, 3.0f * 1.0f + 0.25f)) << "not (2.5, 3.25): A reads H1H1";
    EXPECT_EQ(out[R(4)], Pair(3.0f * 2.0f - 0.5f, 3.0f * -1.0f - 0.25f)) << "C negated as well";
}

TEST_F(HalfPrecisionEmitterTests, Hset2WritesHalfBooleansOrOnesPerLane) {
    const uint32_t a = Pair(1.0f, 5.0f), b = Pair(2.0f, 4.0f); // a < b in the low lane only
    // PT is the true predicate, so the And leaves the comparison unchanged. Bval makes a true lane
    // the half 1.0, 0x3C00; without it, as in the next instruction, a true lane is 0xFFFF.
    Emit(
        InstForm::Hset2R,
        {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"FComp", FComp::Lt}, {"Bop", BoolOp::And}, {"SrcPred", PT}, {"Bval", true}});
    Emit(InstForm::Hset2R,
         {{"Rd", 4}, {"Ra", 0}, {"Rb", 1}, {"FComp", FComp::Lt}, {"Bop", BoolOp::And}, {"SrcPred", PT}});
    // The source is predicate 0, which the run sets to true, so the Or fills the high lane
    // although 5.0 < 4.0 is false.
    Emit(InstForm::Hset2R,
         {{"Rd", 5}, {"Ra", 0}, {"Rb", 1}, {"FComp", FComp::Lt}, {"Bop", BoolOp::Or}, {"SrcPred", 0}});
    Emit(InstForm::Hset2C,
         {{"Rd", 6}, {"Ra", 0}, {"CbufSlot", 1}, {"CbufOffset", 0}, {"FComp", FComp::Gt}, {"Bop", 3}, {"SrcPred", PT}});
    Memory.ConstantBufferSlots[1] = {0, 0, 0x40, 0x40}; // 3.0 for both lanes
    Registers out = Run({{R(0), a}, {R(1), b}, {P(0), True}});
    EXPECT_EQ(out[R(3)], 0x00003C00u);
    EXPECT_EQ(out[R(4)], 0x0000FFFFu);
    EXPECT_EQ(out[R(5)], 0xFFFFFFFFu) << "OR with a true predicate";
    EXPECT_EQ(out[R(6)], 0xFFFF0000u) << "5.0 > 3.0 in the high lane only";
}

TEST_F(HalfPrecisionEmitterTests, Hsetp2WritesLanesOrTheirAnd) {
    const uint32_t a = Pair(1.0f, 5.0f), b = Pair(2.0f, 4.0f);
    // Without HAnd the two predicates take one lane each: Pd the low lane, 1.0 < 2.0, and Pdn the
    // high lane, 5.0 < 4.0.
    Emit(InstForm::Hsetp2R,
         {{"Ra", 0}, {"Rb", 1}, {"FComp", FComp::Lt}, {"Bop", BoolOp::And}, {"SrcPred", PT}, {"Pd", 0}, {"Pdn", 1}});
    // With HAnd the lanes are joined first: Pd takes true and false, which is false, and Pdn takes
    // the opposite.
    Emit(InstForm::Hsetp2R, {{"Ra", 0},
                             {"Rb", 1},
                             {"FComp", FComp::Lt},
                             {"Bop", BoolOp::And},
                             {"SrcPred", PT},
                             {"Pd", 2},
                             {"Pdn", 3},
                             {"HAnd", true}});
    // NaN in a lane: the unordered condition holds there.
    Emit(InstForm::Hsetp2I, {{"Ra", 2},
                             {"BimmH0", 0x0F0},
                             {"BimmH1", 0x0F0},
                             {"FComp", FComp::Ltu},
                             {"Bop", 3},
                             {"SrcPred", PT},
                             {"Pd", 4},
                             {"Pdn", 5}});
    // R2 holds 2.0 (0x4000) in the low half and a quiet NaN (0x7E00) in the high half.
    Registers out = Run({{R(0), a}, {R(1), b}, {R(2), 0x7E004000u}});
    EXPECT_EQ(out[P(0)], True);
    EXPECT_EQ(out[P(1)], 0u);
    EXPECT_EQ(out[P(2)], 0u);
    EXPECT_EQ(out[P(3)], True);
    EXPECT_EQ(out[P(4)], 0u) << "2.0 < 1.0 is false";
    EXPECT_EQ(out[P(5)], True) << "NaN < 1.0 unordered is true";
}

} // namespace
} // namespace Ferrow::Tests
