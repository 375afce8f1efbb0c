// MUFU's operations and RRO through the IR evaluator against the C++ functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "EmitterFixture.h"
#include "FloatEmitterFixture.h"
#include "Graphics.Shader/Decoders/MufuOp.h"
#include "Support/IrFloat.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::Decoders::MufuOp;

using MultiFunctionEmitterTests = FloatEmitterFixture;

// The evaluator rounds once from long double, so its results are within one ULP of these.
constexpr uint32_t EvaluatorUlps = 1;

TEST_F(MultiFunctionEmitterTests, EachOperationComputesItsFunction) {
    // One row: the raw MUFU code, a name for failure messages, the reference function and its
    // inputs. The lambdas capture nothing, so they convert to plain function pointers.
    struct Op {
        int code;
        const char* name;
        double (*function)(double);
        std::vector<float> inputs;
    };
    // Inputs stay inside each function's domain: lg2 and rsq get positive values and rcp no zero,
    // so no NaN or infinity reaches the ULP comparison.
    const std::vector<Op> ops = {
        {0, "cos", [](double x) { return std::cos(x); }, {0.0f, 0.5f, -1.0f, 3.0f, 100.0f}},
        {1, "sin", [](double x) { return std::sin(x); }, {0.0f, 0.5f, -1.0f, 3.0f, 100.0f}},
        {2, "ex2", [](double x) { return std::exp2(x); }, {0.0f, 0.5f, -1.0f, 10.25f, -20.0f}},
        {3, "lg2", [](double x) { return std::log2(x); }, {1.0f, 0.5f, 3.0f, 1e-20f, 1e30f}},
        {4, "rcp", [](double x) { return 1.0 / x; }, {1.0f, -3.0f, 0.1f, 7e20f}},
        {5, "rsq", [](double x) { return 1.0 / std::sqrt(x); }, {1.0f, 4.0f, 2.0f, 1e-10f}},
        {8, "sqrt", [](double x) { return std::sqrt(x); }, {0.0f, 1.0f, 2.0f, 1e30f}},
    };
    for (const Op& op : ops) {
        Reset();
        // Emitted once per operation, outside the input loop: Run does not change the context, so
        // the same IR serves each input.
        Emit(InstForm::Mufu, {{"Rd", 1}, {"Ra", 0}, {"MufuOp", op.code}});
        for (float x : op.inputs) {
            float got = AsFloat(Run({{R(0), FBits(x)}})[R(1)]);
            // The reference is computed in double and rounded once to float, which keeps it close
            // enough for the one-ULP bound.
            float expected = static_cast<float>(op.function(x));
            EXPECT_LE(IrFloat::UlpDistance(got, expected), EvaluatorUlps) << op.name << "(" << x << ") gave " << got;
        }
    }
}

TEST_F(MultiFunctionEmitterTests, AbsoluteNegateAndSaturateSurroundTheFunction) {
    // ex2(-|x|) saturated stays in 0..1; ex2(|x|) saturated is 1.
    Emit(InstForm::Mufu, {{"Rd", 1}, {"Ra", 0}, {"MufuOp", MufuOp::Ex2}, {"AbsA", true}, {"NegA", true}});
    // For 3.0 the first instruction gives 2^-3 = 0.125, which saturation would not alter; this one
    // gives 2^3 = 8, clamped to 1. They write different registers, so one run checks both.
    Emit(InstForm::Mufu, {{"Rd", 2}, {"Ra", 0}, {"MufuOp", MufuOp::Ex2}, {"AbsA", true}, {"Sat", true}});
    Registers out = Run({{R(0), FBits(3.0f)}});
    EXPECT_EQ(AsFloat(out[R(1)]), 0.125f);
    EXPECT_EQ(AsFloat(out[R(2)]), 1.0f);
}

// The high word of 1/d and 1/sqrt(d), d the double whose high word is A and low word zero.
TEST_F(MultiFunctionEmitterTests, Rcp64hAndRsq64hGiveTheHighWordOfTheDoubleResult) {
    Emit(InstForm::Mufu, {{"Rd", 1}, {"Ra", 0}, {"MufuOp", MufuOp::Rcp64h}});
    Emit(InstForm::Mufu, {{"Rd", 2}, {"Ra", 0}, {"MufuOp", MufuOp::Rsq64h}});
    for (double d : {4.0, 3.0, 0.1, 1e-300, 12345.678}) {
        uint32_t high = High(d);
        // The instruction sees the high word alone, so the reference must start from the truncated
        // value too. 4.0 has a zero low word and is unchanged, but 0.1 loses its low bits.
        double exact = AsDouble(0, high);
        Registers out = Run({{R(0), high}});
        EXPECT_EQ(out[R(1)], High(1.0 / exact)) << d;
        EXPECT_EQ(out[R(2)], High(static_cast<double>(1.0L / std::sqrt(static_cast<long double>(exact))))) << d;
    }
}

TEST_F(MultiFunctionEmitterTests, RroPassesItsOperandThroughSoMufuSeesTheValue) {
    // R1 becomes -0.75 and feeds the MUFU below, so this tests the pair as a chain.
    Emit(InstForm::RroR, {{"Rd", 1}, {"Rb", 0}, {"NegB", true}});
    Emit(InstForm::Mufu, {{"Rd", 2}, {"Ra", 1}, {"MufuOp", MufuOp::Sin}});
    // The 20-bit immediate holds the top bits of a float: 0x3F800 shifted left by 12 is
    // 0x3F800000, or 1.0.
    Emit(InstForm::RroI, {{"Rd", 3}, {"Imm20", 0x3F800}, {"AbsB", true}});
    // The absolute value is taken before the negation, giving -|10| = -10; the other order would
    // give +10.
    Emit(InstForm::RroC, {{"Rd", 4}, {"CbufSlot", 1}, {"CbufOffset", 0}, {"AbsB", true}, {"NegB", true}});
    // Little-endian bytes of 0x41200000. Setting them after emission is fine because Run is what
    // reads Memory.
    Memory.ConstantBufferSlots[1] = {0, 0, 0x20, 0x41}; // 10.0
    Registers out = Run({{R(0), FBits(0.75f)}});
    EXPECT_EQ(AsFloat(out[R(1)]), -0.75f);
    EXPECT_LE(IrFloat::UlpDistance(AsFloat(out[R(2)]), static_cast<float>(std::sin(-0.75))), EvaluatorUlps);
    EXPECT_EQ(AsFloat(out[R(3)]), 1.0f);
    EXPECT_EQ(AsFloat(out[R(4)]), -10.0f);
}

// Uses the other fixture because these checks need the accessor's log and the IR dump, not
// evaluated values.
class MultiFunctionDiagnosticsTests : public EmitterFixture {};

TEST_F(MultiFunctionDiagnosticsTests, OperationsWithoutAMemberCopyTheOperandAndLog) {
    Make();
    std::string ir = Emit(Word(InstForm::Mufu, {{"Rd", 1}, {"Ra", 0}, {"MufuOp", 12}}));
    EXPECT_TRUE(accessor.Logged("Invalid MUFU operation \"12\".")) << ir;
    // An unknown operation still writes the destination, with the operand unchanged.
    EXPECT_EQ(ir, "  r1 = Copy r0\n");
    Emit(Word(InstForm::FmulR, {{"Rd", 1}, {"Ra", 0}, {"Rb", 2}, {"Scale", 7}}));
    EXPECT_TRUE(accessor.Logged("Invalid FP multiply scale \"7\"."));
}

} // namespace
} // namespace Ferrow::Tests
