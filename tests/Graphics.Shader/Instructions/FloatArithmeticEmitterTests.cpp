// Single and double precision arithmetic, comparisons and min/max, run through the IR evaluator
// against IEEE arithmetic in C++.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "FloatEmitterFixture.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/MultiplyScale.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::BoolOp;
using Graphics::Shader::Decoders::MultiplyScale;

using FloatArithmeticEmitterTests = FloatEmitterFixture;

// What a condition of the sixteen says of (a, b), from the IEEE relations.
bool Holds(int cond, double a, double b) {
    // The low three bits of a condition are a set of accepted relations: 1 is less, 2 equal and 4
    // greater. Bit 3 also accepts unordered operands. Condition 9 is thus "less or unordered",
    // true for (NaN, 1) where condition 1 is false.
    bool unordered = std::isnan(a) || std::isnan(b);
    if (cond == 0) return false;
    if (cond == 15) return true;
    // 7 and 15 have to return early, because their low bits would index past the seven entries of
    // the table below.
    if (cond == 7) return !unordered;
    if (cond == 8) return unordered;
    bool lt = a<b, eq = a == b, gt = a> b;
    bool relation[] = {false, lt, eq, lt || eq, gt, lt || gt, gt || eq};
    return relation[cond & 7] || ((cond & 8) != 0 && unordered);
}

TEST_F(FloatArithmeticEmitterTests, FsetpAndFsetMatchEverySixteenConditionsOverTheCorners) {
    for (int cond = 0; cond < 16; cond++) {
        Reset();
        // The four comparisons form one program and write P0 to P2, R2 and R3, none of which is an
        // input. PT as the source predicate keeps the combining step from changing the outcome.
        Emit(InstForm::FsetpR,
             {{"Ra", 0}, {"Rb", 1}, {"FComp", cond}, {"Bop", BoolOp::And}, {"SrcPred", PT}, {"Pd", 0}, {"Pdn", 1}});
        // BVal makes a true result 1.0f; without it, as in the DSET below, true is all ones.
        Emit(InstForm::FsetR,
             {{"Rd", 2}, {"Ra", 0}, {"Rb", 1}, {"FComp", cond}, {"Bop", BoolOp::And}, {"SrcPred", PT}, {"BVal", true}});
        Emit(InstForm::DsetpR,
             {{"Ra", 4}, {"Rb", 6}, {"FComp", cond}, {"Bop", BoolOp::And}, {"SrcPred", PT}, {"Pd", 2}, {"Pdn", PT}});
        Emit(InstForm::DsetR, {{"Rd", 3}, {"Ra", 4}, {"Rb", 6}, {"FComp", cond}, {"Bop", 3}, {"SrcPred", PT}});
        for (float a : Corners()) {
            for (float b : Corners()) {
                // Widening a float to double is exact and keeps NaN a NaN, so one expected value
                // serves both precisions.
                double da = a, db = b;
                Registers out = Run({{R(0), FBits(a)},
                                     {R(1), FBits(b)},
                                     {R(4), Low(da)},
                                     {R(5), High(da)},
                                     {R(6), Low(db)},
                                     {R(7), High(db)}});
                bool expected = Holds(cond, a, b);
                SCOPED_TRACE("cond " + std::to_string(cond) + " a " + std::to_string(a) + " b " + std::to_string(b));
                EXPECT_EQ(out[P(0)], expected ? True : 0u);
                // The second predicate is the complement of the final result, so with a NaN
                // operand it is true whenever the condition rejects unordered operands.
                EXPECT_EQ(out[P(1)], expected ? 0u : True);
                EXPECT_EQ(out[R(2)], expected ? FBits(1.0f) : 0u);
                EXPECT_EQ(out[P(2)], expected ? True : 0u);
                EXPECT_EQ(out[R(3)], expected ? True : 0u);
            }
        }
    }
}

// A NaN result sets both flags, so every float condition of CSET reads the flags of a result
// as the same comparison of that result with zero.
TEST_F(FloatArithmeticEmitterTests, ConditionFlagsOfAFloatResultCompareItWithZero) {
    for (int cond = 1; cond < 15; cond++) {
        Reset();
        // The immediate supplies the top 20 bits of the float, so 0x3F800 is 1.0 and the product,
        // whose flags are set, is the input itself.
        Emit(InstForm::FmulI, {{"Rd", 1}, {"Ra", 0}, {"Imm20", 0x3F800}, {"WriteCC", true}});
        Emit(InstForm::Cset, {{"Rd", 2}, {"Ccc", cond}, {"BoolOp", 3}, {"SrcPred", PT}});
        for (float r : Corners()) {
            // F(2) and F(3) are given as inputs, while F(0) and F(1) have to come from the
            // multiplication's WriteCC.
            Registers out = Run({{R(0), FBits(r)}, {F(2), 0}, {F(3), 0}});
            EXPECT_EQ(out[R(2)], Holds(cond, r, 0.0) ? True : 0u) << "cond " << cond << " result " << r;
        }
    }
}

TEST_F(FloatArithmeticEmitterTests, AddMultiplyAndFusedMultiplyAddRoundOnceAsIeee) {
    // Pairs the instructions under test with the same formula in C++. An emit function must leave
    // its result in R3 and may read a, b and c from R0, R1 and R2.
    struct Form {
        const char* name;
        std::function<void()> emit;
        std::function<float(float, float, float)> reference;
    };
    const std::vector<Form> forms = {
        {"FADD -|a| + b",
         [this] {
             Emit(InstForm::FaddR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"AbsA", true}, {"NegA", true}});
         },
         [](float a, float b, float) { return -std::fabs(a) + b; }},
        {"FADD a - |b|",
         [this] {
             Emit(InstForm::FaddR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"AbsB", true}, {"NegB", true}});
         },
         [](float a, float b, float) { return a - std::fabs(b); }},
        {"FADD32I a + 1.5",
         [this] {
             Emit(InstForm::Fadd32i, {{"Rd", 3}, {"Ra", 0}, {"Imm32", FBits(1.5f)}});
         },
         [](float a, float, float) { return a + 1.5f; }},
        {"FADD a + cb",
         [this] {
             Emit(InstForm::FaddC, {{"Rd", 3}, {"Ra", 0}, {"CbufSlot", 2}, {"CbufOffset", 1}});
         },
         [](float a, float, float) { return a + 0.25f; }},
        {"FMUL a * b",
         [this] {
             Emit(InstForm::FmulR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}});
         },
         [](float a, float b, float) { return a * b; }},
        {"FMUL.D4 -(a * b)",
         [this] {
             // The scale applies to the first operand before the multiplication, and the reference
             // keeps that order because it decides where overflow happens. Negating b in place of
             // a gives the product the same sign.
             Emit(InstForm::FmulR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Scale", MultiplyScale::D4}, {"NegA", true}});
         },
         [](float a, float b, float) { return (a * 0.25f) * -b; }},
        {"FMUL.M8 a * -2",
         [this] {
             // 0xC0000 is the top of 0xC0000000, which is -2.0.
             Emit(InstForm::FmulI, {{"Rd", 3}, {"Ra", 0}, {"Imm20", 0xC0000}, {"Scale", MultiplyScale::M8}});
         },
         [](float a, float, float) { return (a * 8.0f) * -2.0f; }},
        {"FFMA a * b + c",
         [this] {
             Emit(InstForm::FfmaR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}});
         },
         [](float a, float b, float c) { return std::fma(a, b, c); }},
        {"FFMA -(a * b) - c",
         [this] {
             Emit(InstForm::FfmaR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"NegA", true}, {"NegC", true}});
         },
         [](float a, float b, float c) { return std::fma(a, -b, -c); }},
        {"FFMA a * c + cb",
         [this] {
             Emit(InstForm::FfmaRc, {{"Rd", 3}, {"Ra", 0}, {"Rc", 2}, {"CbufSlot", 2}, {"CbufOffset", 1}});
         },
         [](float a, float, float c) { return std::fma(a, c, 0.25f); }},
        {"FFMA32I a * 3 + rd",
         [this] {
             // This form takes its addend from the destination register, so Rd must be R2, where c
             // is. The addition of 0 then moves the result to R3, and the reference adds 0.0f as
             // well because that step turns -0 into +0.
             Emit(InstForm::Ffma32i, {{"Rd", 2}, {"Ra", 0}, {"Imm32", FBits(3.0f)}});
             Emit(InstForm::Fadd32i, {{"Rd", 3}, {"Ra", 2}, {"Imm32", 0}});
         },
         [](float a, float, float c) { return std::fma(a, 3.0f, c) + 0.0f; }},
    };
    // The offset counts 4-byte words, so 1 selects bytes 4 to 7, which read in little-endian order
    // are 0x3E800000. The slot is filled once before the loop and has to survive each Reset.
    Memory.ConstantBufferSlots[2] = {0, 0, 0, 0, 0, 0, 0x80, 0x3E}; // word 1 = 0.25
    std::vector<float> values = Values();
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> spread(-100.0f, 100.0f);
    for (int i = 0; i < 8; i++) values.push_back(spread(rng));
    for (const Form& form : forms) {
        Reset();
        form.emit();
        for (float a : values) {
            for (float b : values) {
                // Deriving c from b keeps the loop to pairs and still varies the addend: b = 2
                // gives 0, and a NaN or infinite b carries over to c.
                float c = b * 0.5f - 1.0f;
                Registers out = Run({{R(0), FBits(a)}, {R(1), FBits(b)}, {R(2), FBits(c)}});
                float expected = form.reference(a, b, c);
                ASSERT_TRUE(Same(AsFloat(out[R(3)]), expected))
                    << form.name << ": a " << a << " b " << b << " c " << c << " gave " << AsFloat(out[R(3)]);
            }
        }
    }
}

TEST_F(FloatArithmeticEmitterTests, FusedMultiplyAddRoundsOnlyOnce) {
    // a * a = 1 + 2^-11 + 2^-24 exactly; rounded first it loses the 2^-24.
    float a = 1.0f + std::ldexp(1.0f, -12);
    // Both factors are R0, so this squares a. The lost 2^-24 is half the FP32 spacing just above
    // 1, a tie that goes to even, and separate rounding would leave exactly 2^-11.
    Emit(InstForm::FfmaR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 0}, {"Rc", 1}});
    Registers out = Run({{R(0), FBits(a)}, {R(1), FBits(-1.0f)}});
    EXPECT_EQ(AsFloat(out[R(3)]), std::ldexp(1.0f, -11) + std::ldexp(1.0f, -24));
}

// Saturation clamps to 0..1 and turns NaN into 0, as the console does.
TEST_F(FloatArithmeticEmitterTests, SaturationOfNanInfinitiesAndOrdinaryValues) {
    struct Case {
        float value;
        float saturated;
    };
    const std::vector<Case> cases = {{1.5f, 1.0f},      {0.25f, 0.25f}, {-0.5f, 0.0f}, {INFINITY, 1.0f},
                                     {-INFINITY, 0.0f}, {NAN, 0.0f},    {-NAN, 0.0f},  {1.0f, 1.0f}};
    for (InstForm form : {InstForm::FaddR, InstForm::FmulR, InstForm::FfmaR}) {
        Reset();
        // b = 0 for the sum, 1 for the products; c = 0.
        if (form == InstForm::FfmaR) {
            Emit(form, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"Sat", true}, {"WriteCC", true}});
        } else {
            Emit(form, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Sat", true}, {"WriteCC", true}});
        }
        float b = form == InstForm::FaddR ? 0.0f : 1.0f;
        for (const Case& c : cases) {
            Registers out = Run({{R(0), FBits(c.value)}, {R(1), FBits(b)}, {R(2), FBits(0.0f)}});
            EXPECT_EQ(AsFloat(out[R(3)]), c.saturated) << Common::ToString(form) << " " << c.value;
            // -0.5 shows the order: it is not zero itself but clamps to 0, so the zero flag must
            // be set. The unclamped value would leave it clear.
            EXPECT_EQ(out[F(0)], c.saturated == 0.0f ? True : 0u) << "the flags describe the saturated value";
        }
    }
}

TEST_F(FloatArithmeticEmitterTests, MinMaxReturnTheNumberBesideANanAndOrderSignedValues) {
    Emit(InstForm::FmnmxR, {{"Rd", 2}, {"Ra", 0}, {"Rb", 1}, {"SrcPred", PT}});
    // A true source predicate selects the minimum, and inverting it selects the maximum.
    Emit(InstForm::FmnmxR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"SrcPred", PT}, {"SrcPredInv", true}});
    Emit(InstForm::FmnmxR, {{"Rd", 4}, {"Ra", 0}, {"Rb", 1}, {"SrcPred", PT}, {"NegA", true}, {"AbsB", true}});
    for (float a : Values()) {
        for (float b : Values()) {
            Registers out = Run({{R(0), FBits(a)}, {R(1), FBits(b)}});
            // IEEE minNum and maxNum: NaN only when both are NaN; zeros may come with either sign.
            float min = std::fmin(a, b), max = std::fmax(a, b), mixed = std::fmin(-a, std::fabs(b));
            // Comparing with == accepts either zero, as -0 equals +0; other values go to the
            // fixture's own comparison.
            auto same = [](float got, float want) {
                return want == 0.0f ? got == 0.0f : FloatEmitterFixture::Same(got, want);
            };
            EXPECT_TRUE(same(AsFloat(out[R(2)]), min)) << a << " " << b << " min " << AsFloat(out[R(2)]);
            EXPECT_TRUE(same(AsFloat(out[R(3)]), max)) << a << " " << b << " max " << AsFloat(out[R(3)]);
            EXPECT_TRUE(same(AsFloat(out[R(4)]), mixed)) << a << " " << b << " min(-a, |b|)";
        }
    }
}

TEST_F(FloatArithmeticEmitterTests, FcmpSelectsByComparingCWithZero) {
    // The conditions mix ordered and unordered ones: for c = NaN, 1 picks Rb and 9 picks Ra.
    for (int cond : {1, 3, 6, 7, 9, 13}) {
        Reset();
        Emit(InstForm::FcmpR, {{"Rd", 3}, {"Ra", 0}, {"Rb", 1}, {"Rc", 2}, {"FComp", cond}});
        for (float c : Corners()) {
            // 111 and 222 are plain bit patterns that must arrive unchanged, since the selected
            // register is copied and not treated as a number.
            Registers out = Run({{R(0), 111}, {R(1), 222}, {R(2), FBits(c)}});
            EXPECT_EQ(out[R(3)], Holds(cond, c, 0.0) ? 111u : 222u) << cond << " " << c;
        }
    }
}

TEST_F(FloatArithmeticEmitterTests, DoubleArithmeticReadsAndWritesRegisterPairs) {
    // Operands sit in even-numbered pairs with the low word first: a in R2:R3, b in R4:R5, c in
    // R6:R7 and the result in R8:R9.
    struct Form {
        const char* name;
        std::function<void()> emit;
        std::function<double(double, double, double)> reference;
    };
    const std::vector<Form> forms = {
        {"DADD -a + |b|",
         [this] {
             Emit(InstForm::DaddR, {{"Rd", 8}, {"Ra", 2}, {"Rb", 4}, {"NegA", true}, {"AbsB", true}});
         },
         [](double a, double b, double) { return -a + std::fabs(b); }},
        {"DADD a + 1.0",
         [this] {
             // The 20 bits are the top of the double, so 0x3FF00 stands for 0x3FF0000000000000,
             // which is 1.0.
             Emit(InstForm::DaddI, {{"Rd", 8}, {"Ra", 2}, {"Imm20", 0x3FF00}});
         },
         [](double a, double, double) { return a + 1.0; }},
        {"DMUL -(a * b)",
         [this] {
             Emit(InstForm::DmulR, {{"Rd", 8}, {"Ra", 2}, {"Rb", 4}, {"NegA", true}});
         },
         [](double a, double b, double) { return a * -b; }},
        {"DFMA a * b + c",
         [this] {
             Emit(InstForm::DfmaR, {{"Rd", 8}, {"Ra", 2}, {"Rb", 4}, {"Rc", 6}});
         },
         [](double a, double b, double c) { return std::fma(a, b, c); }},
        {"DFMA a * cb - c",
         [this] {
             Emit(InstForm::DfmaC,
                  {{"Rd", 8}, {"Ra", 2}, {"Rc", 6}, {"NegC", true}, {"CbufSlot", 3}, {"CbufOffset", 2}});
         },
         [](double a, double, double c) { return std::fma(a, 0.1, -c); }},
        {"DMNMX min",
         [this] {
             Emit(InstForm::DmnmxR, {{"Rd", 8}, {"Ra", 2}, {"Rb", 4}, {"SrcPred", PT}});
         },
         [](double a, double b, double) { return std::fmin(a, b); }},
        {"DMNMX max",
         [this] {
             Emit(InstForm::DmnmxR, {{"Rd", 8}, {"Ra", 2}, {"Rb", 4}, {"SrcPred", PT}, {"SrcPredInv", true}});
         },
         [](double a, double b, double) { return std::fmax(a, b); }},
    };
    std::vector<uint8_t> cb(16, 0);
    // Stores 0.1 in little-endian order at byte 8, which is word offset 2 as the DFMA form above
    // addresses it. A double-precision operand reads two words from there.
    for (int i = 0; i < 8; i++) cb[8 + i] = static_cast<uint8_t>(std::bit_cast<uint64_t>(0.1) >> (8 * i));
    Memory.ConstantBufferSlots[3] = cb;
    std::vector<double> values = {-1.0, 0.0, 1.0, 1e300, -1e-300, 0.1, 3.0, -7.25, INFINITY, NAN, 1.0 / 3.0};
    for (const Form& form : forms) {
        Reset();
        form.emit();
        for (double a : values) {
            for (double b : values) {
                double c = b * 0.5 + 1.0;
                Registers out = Run({{R(2), Low(a)},
                                     {R(3), High(a)},
                                     {R(4), Low(b)},
                                     {R(5), High(b)},
                                     {R(6), Low(c)},
                                     {R(7), High(c)},
                                     {R(9), 0xDEAD}});
                double expected = form.reference(a, b, c);
                ASSERT_TRUE(Same(AsDouble(out[R(8)], out[R(9)]), expected))
                    << form.name << ": a " << a << " b " << b << " c " << c;
            }
        }
    }
}

TEST_F(FloatArithmeticEmitterTests, DoubleFlagsCompareAgainstAWidenedZero) {
    // Adding the zero register leaves a as the result, so the flags describe the input.
    Emit(InstForm::DaddR, {{"Rd", 8}, {"Ra", 2}, {"Rb", RZ}, {"WriteCC", true}});
    for (double a : {-2.0, 0.0, 5.0, static_cast<double>(NAN)}) {
        Registers out = Run({{R(2), Low(a)}, {R(3), High(a)}});
        // NaN sets the zero and negative flags together, a pair that no number can produce, which
        // lets a later condition recognise it. For -2.0 the negative flag is set alone, and for
        // 5.0 both are clear.
        EXPECT_EQ(out[F(0)], a == 0.0 || std::isnan(a) ? True : 0u) << a;
        EXPECT_EQ(out[F(1)], a < 0.0 || std::isnan(a) ? True : 0u) << a;
    }
}

} // namespace
} // namespace Ferrow::Tests
