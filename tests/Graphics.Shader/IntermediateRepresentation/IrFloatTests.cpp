// The evaluator's float semantics against IEEE arithmetic in C++, and the cases it must report
// as undefined rather than answer.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "Support/IrEvaluator.h"
#include "Support/IrFloat.h"

namespace Ferrow::Tests {
namespace {

using Graphics::Shader::IntermediateRepresentation::Instruction;
using IrFloat::Word;

constexpr Instruction FP32 = Instruction::FP32;
constexpr Instruction FP64 = Instruction::FP64;

// A Word holds raw bits and a flag for 64-bit width. S and D wrap a float or a double without
// changing its bits, which keeps NaNs and the sign of zero intact.
Word S(float value) { return {std::bit_cast<uint32_t>(value), false}; }
Word D(double value) { return {std::bit_cast<uint64_t>(value), true}; }
// Takes the low 32 bits, so it is meant for narrow words; AsDouble reads all 64 for wide ones.
float AsFloat(const Word& w) { return std::bit_cast<float>(static_cast<uint32_t>(w.Bits)); }
double AsDouble(const Word& w) { return std::bit_cast<double>(w.Bits); }

// index picks one result of an operation that has several, such as the two halves of an unpack.
// Other operations leave it at 0.
Word Eval(Instruction inst, std::vector<Word> sources, int32_t index = 0) {
    return IrFloat::Evaluate(inst, index, sources);
}

bool Same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

TEST(IrFloatTests, BothWidthsComputeAsIeee) {
    struct Op {
        Instruction inst;
        int sources;
        std::function<double(double, double, double)> reference; // in the operation's own width
        bool single;                                             // the reference must round each step to FP32
    };
    // Both zeros and both infinities are included so that pairs such as 0 / 0, infinity minus
    // infinity and 0 times infinity also check where NaN must come out.
    const std::vector<double> values = {-1.0, -0.0, 0.0, 1.0, 2.5, -3.5, 1e10, 1e-5, INFINITY, -INFINITY, 0.1};
    // Builds the reference table for one width. The references compute in double, so the FP32 ones
    // have to round their result to float. std::nearbyint follows the current rounding mode, which
    // by default takes ties to even.
    auto cases = [](bool single) {
        // For a single add, subtract, multiply or divide of two floats, computing in double and
        // rounding once to float equals the float operation, because double has more than twice
        // the precision.
        auto r = [single](double v) { return single ? static_cast<double>(static_cast<float>(v)) : v; };
        return std::vector<std::pair<Instruction, std::function<double(double, double, double)>>>{
            {Instruction::Add, [r](double a, double b, double) { return r(a + b); }},
            {Instruction::Subtract, [r](double a, double b, double) { return r(a - b); }},
            {Instruction::Multiply, [r](double a, double b, double) { return r(a * b); }},
            {Instruction::Divide, [r](double a, double b, double) { return r(a / b); }},
            {Instruction::Negate, [](double a, double, double) { return -a; }},
            {Instruction::Absolute, [](double a, double, double) { return std::fabs(a); }},
            {Instruction::Floor, [](double a, double, double) { return std::floor(a); }},
            {Instruction::Ceiling, [](double a, double, double) { return std::ceil(a); }},
            {Instruction::Truncate, [](double a, double, double) { return std::trunc(a); }},
            {Instruction::Round, [](double a, double, double) { return std::nearbyint(a); }},
            {Instruction::FusedMultiplyAdd,
             [single](double a, double b, double c) {
                 // A fused operation rounds once. Going through the double version would round
                 // first to double and then to float, which can differ in the last bit, so FP32
                 // uses the float overload.
                 return single ? static_cast<double>(
                                     std::fma(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c)))
                               : std::fma(a, b, c);
             }},
        };
    };
    for (bool single : {true, false}) {
        for (const auto& [inst, reference] : cases(single)) {
            for (double a : values) {
                for (double b : values) {
                    // 0.1 and 1e-5 are not exact in float. The reference has to start from the
                    // same rounded inputs as the operation, or it would answer a different
                    // question.
                    double fa = single ? static_cast<float>(a) : a, fb = single ? static_cast<float>(b) : b;
                    double c = 0.5;
                    // Three sources are passed whatever the operation takes; Negate must ignore
                    // the last two and Add the last one.
                    Word r = single ? Eval(inst | FP32, {S(static_cast<float>(fa)), S(static_cast<float>(fb)), S(0.5f)})
                                    : Eval(inst | FP64, {D(fa), D(fb), D(c)});
                    double got = single ? AsFloat(r) : AsDouble(r);
                    EXPECT_EQ(r.Wide, !single);
                    EXPECT_TRUE(Same(got, reference(fa, fb, c)))
                        << Common::ToString(inst) << (single ? " FP32 " : " FP64 ") << a << " " << b << " gave " << got;
                }
            }
        }
    }
}

TEST(IrFloatTests, RoundingTiesGoToEvenAndComparisonsAreOrdered) {
    // Halfway values go to the even neighbour: 2.5 to 2, but -3.5 to -4. -0.25 is no tie; together
    // with -0.5 it checks that a negative input rounded to zero keeps its sign, which Same
    // compares.
    const std::vector<std::pair<double, double>> ties = {{0.5, 0},   {1.5, 2},      {2.5, 2},    {-2.5, -2},
                                                         {-3.5, -4}, {-0.25, -0.0}, {-0.5, -0.0}};
    for (auto [value, even] : ties) {
        EXPECT_TRUE(Same(AsFloat(Eval(Instruction::Round | FP32, {S(static_cast<float>(value))})), even)) << value;
        EXPECT_TRUE(Same(AsDouble(Eval(Instruction::Round | FP64, {D(value)})), even)) << value;
    }
    float nan = std::numeric_limits<float>::quiet_NaN();
    for (Instruction cmp :
         {Instruction::CompareEqual, Instruction::CompareNotEqual, Instruction::CompareLess,
          Instruction::CompareLessOrEqual, Instruction::CompareGreater, Instruction::CompareGreaterOrEqual}) {
        // NaN stands on the left here and on the right in the FP64 line, so both sides are tried.
        // CompareNotEqual must be false as well, unlike != in C++.
        EXPECT_EQ(Eval(cmp | FP32, {S(nan), S(1.0f)}).Bits, 0u) << Common::ToString(cmp);
        EXPECT_EQ(Eval(cmp | FP64, {D(1.0), D(nan)}).Bits, 0u) << Common::ToString(cmp);
    }
    // The answer is a 32-bit boolean even for a 64-bit source: the upper half of Bits stays zero.
    EXPECT_EQ(Eval(Instruction::IsNan | FP64, {D(nan)}).Bits, 0xFFFFFFFFu);
    EXPECT_EQ(Eval(Instruction::IsNan | FP32, {S(INFINITY)}).Bits, 0u);
    EXPECT_EQ(Eval(Instruction::CompareEqual | FP32, {S(-0.0f), S(0.0f)}).Bits, 0xFFFFFFFFu);
}

TEST(IrFloatTests, MinimumMaximumAndClampReportWhatTheHostLeavesOpen) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(AsFloat(Eval(Instruction::Minimum | FP32, {S(2.0f), S(-1.0f)})), -1.0f);
    EXPECT_EQ(AsDouble(Eval(Instruction::Maximum | FP64, {D(2.0), D(-1.0)})), 2.0);
    // With NaN on both sides NaN is the one possible answer. With NaN on one side a host may
    // return either operand, so the next two lines expect a report instead of a value.
    EXPECT_TRUE(std::isnan(AsFloat(Eval(Instruction::Minimum | FP32, {S(nan), S(nan)}))));
    EXPECT_THROW(Eval(Instruction::Minimum | FP32, {S(nan), S(1.0f)}), IrUndefinedBehavior);
    EXPECT_THROW(Eval(Instruction::Maximum | FP64, {D(1.0), D(nan)}), IrUndefinedBehavior);
    EXPECT_EQ(AsFloat(Eval(Instruction::Clamp | FP32, {S(1.5f), S(0.0f), S(1.0f)})), 1.0f);
    EXPECT_EQ(AsDouble(Eval(Instruction::Clamp | FP64, {D(-INFINITY), D(0.0), D(1.0)})), 0.0);
    EXPECT_THROW(Eval(Instruction::Clamp | FP32, {S(nan), S(0.0f), S(1.0f)}), IrUndefinedBehavior);
    // The lower bound 1 is above the upper bound 0, which leaves no valid result even for an
    // ordinary value.
    EXPECT_THROW(Eval(Instruction::Clamp | FP32, {S(0.5f), S(1.0f), S(0.0f)}), IrUndefinedBehavior);
}

TEST(IrFloatTests, ConversionsTruncateAndReportNanAndOutOfRange) {
    struct Case {
        Instruction inst;
        Word source;
        std::optional<uint32_t> result; // nothing: undefined
    };
    // The range applies after cutting off the fraction: 2147483647.9 and 4294967295.5 still fit
    // and -0.75 becomes 0, while -1 is out of range for unsigned. 4294967040 is the largest float
    // below 2^32, and 2147483648 is one more than int32_t can hold.
    const std::vector<Case> cases = {
        {Instruction::ConvertFP32ToS32, S(-2.75f), static_cast<uint32_t>(-2)},
        {Instruction::ConvertFP32ToS32, S(-2147483648.0f), 0x80000000u},
        {Instruction::ConvertFP32ToS32, S(2147483648.0f), std::nullopt},
        {Instruction::ConvertFP32ToU32, S(4294967040.0f), 4294967040u},
        {Instruction::ConvertFP32ToU32, S(-0.75f), 0u},
        {Instruction::ConvertFP32ToU32, S(-1.0f), std::nullopt},
        {Instruction::ConvertFP32ToU32, S(NAN), std::nullopt},
        {Instruction::ConvertFP64ToS32, D(2147483647.9), 2147483647u},
        {Instruction::ConvertFP64ToS32, D(-2147483649.0), std::nullopt},
        {Instruction::ConvertFP64ToU32, D(4294967295.5), 4294967295u},
        {Instruction::ConvertFP64ToU32, D(INFINITY), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.result) {
            EXPECT_EQ(Eval(c.inst, {c.source}).Bits, *c.result) << Common::ToString(c.inst);
        } else {
            EXPECT_THROW(Eval(c.inst, {c.source}), IrUndefinedBehavior) << Common::ToString(c.inst);
        }
    }
    // A float has 24 significant bits, so 0xFFFFFFFF cannot be kept and rounds up to 2^32.
    EXPECT_EQ(AsFloat(Eval(Instruction::ConvertU32ToFP32, {{0xFFFFFFFFu, false}})), 4294967296.0f);
    // 0x01000003 is 16777219, halfway between the floats 16777218 and 16777220; the second has the
    // even last bit.
    EXPECT_EQ(AsFloat(Eval(Instruction::ConvertS32ToFP32, {{0x01000003u, false}})), 16777220.0f) << "ties to even";
    // The same bits are read as signed here and as unsigned in the next line; double holds both
    // values exactly.
    EXPECT_EQ(AsDouble(Eval(Instruction::ConvertS32ToFP64, {{0x80000000u, false}})), -2147483648.0);
    EXPECT_EQ(AsDouble(Eval(Instruction::ConvertU32ToFP64, {{0x80000000u, false}})), 2147483648.0);
    // 1e-12 is far below half a float step at 1, about 6e-8, so rounding drops it.
    EXPECT_EQ(AsFloat(Eval(Instruction::ConvertFP64ToFP32, {D(1.0 + 1e-12)})), 1.0f);
    // Widening is exact, so the expected value is the rounded float 0.1f and not the double 0.1.
    EXPECT_EQ(AsDouble(Eval(Instruction::ConvertFP32ToFP64, {S(0.1f)})), static_cast<double>(0.1f));

    // The reference conversions with each rounding.
    EXPECT_EQ(IrFloat::ToS32(-2.5, IrFloat::Rounding::NearestEven), -2);
    EXPECT_EQ(IrFloat::ToS32(-2.5, IrFloat::Rounding::Floor), -3);
    EXPECT_EQ(IrFloat::ToU32(2.1, IrFloat::Rounding::Ceiling), 3u);
    // The range is checked after rounding: -0.5 cut toward zero is 0 and fits, but rounded down it
    // is -1, which has no unsigned value, as the next line expects.
    EXPECT_EQ(IrFloat::ToU32(-0.5, IrFloat::Rounding::Truncate), 0u);
    EXPECT_EQ(IrFloat::ToU32(-0.5, IrFloat::Rounding::Floor), std::nullopt);
}

TEST(IrFloatTests, PackingsRoundTripAndHalvesMustBeExact) {
    // The first source becomes the low 32 bits and the second the high ones; unpacking uses index
    // 0 for low and 1 for high.
    Word packed = Eval(Instruction::PackDouble2x32, {{0x11223344u, false}, {0x55667788u, false}});
    EXPECT_TRUE(packed.Wide);
    EXPECT_EQ(packed.Bits, 0x5566778811223344ull);
    EXPECT_EQ(Eval(Instruction::UnpackDouble2x32, {packed}, 1).Bits, 0x55667788u);
    EXPECT_EQ(Eval(Instruction::UnpackDouble2x32, {packed}, 0).Bits, 0x11223344u);

    // Every binary16 value unpacks exactly and packs back to itself (NaNs to a quiet NaN).
    for (uint32_t half = 0; half < 0x10000; half++) {
        // The value sits in the upper 16 bits and index 1 selects that half, so unpacking the
        // wrong half would give zero.
        float value = AsFloat(Eval(Instruction::UnpackHalf2x16, {{half << 16, false}}, 1));
        float reference = static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(half)));
        ASSERT_TRUE(Same(value, reference)) << half;
        // NaN payloads need not survive the way back, so for NaNs the unpacking alone is compared.
        if (std::isnan(value)) continue;
        // The first source goes into the low half and 0.0 leaves the high half zero, so the packed
        // word equals the original number.
        ASSERT_EQ(Eval(Instruction::PackHalf2x16, {S(value), S(0.0f)}).Bits, half) << half;
    }
    // NaN becomes the quiet NaN 0x7E00 in the low half, and -1.0 is 0xBC00 in the high half.
    EXPECT_EQ(Eval(Instruction::PackHalf2x16, {S(NAN), S(-1.0f)}).Bits, 0xBC007E00u);
    // 0.1f lies between two binary16 values, so packing it would need a rounding that the IR
    // leaves open.
    EXPECT_THROW(Eval(Instruction::PackHalf2x16, {S(0.1f), S(0.0f)}), IrUndefinedBehavior);
    // 65520 is above the largest finite binary16 value, 65504, so it has no exact form either.
    EXPECT_THROW(Eval(Instruction::PackHalf2x16, {S(65520.0f), S(0.0f)}), IrUndefinedBehavior);
}

TEST(IrFloatTests, FunctionsStayWithinTheirStatedBoundAndReportTheirDomains) {
    for (float x : {0.1f, 1.0f, 2.0f, 7.5f, 1e-20f, 3e30f}) {
        // The square root must match exactly, as IEEE arithmetic requires it to be correctly
        // rounded. The other functions may be one float step away from the double result rounded
        // to float.
        EXPECT_LE(IrFloat::UlpDistance(AsFloat(Eval(Instruction::SquareRoot | FP32, {S(x)})), std::sqrt(x)), 0u);
        EXPECT_LE(IrFloat::UlpDistance(AsFloat(Eval(Instruction::ReciprocalSquareRoot | FP32, {S(x)})),
                                       static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)))),
                  1u);
        EXPECT_LE(IrFloat::UlpDistance(AsFloat(Eval(Instruction::LogarithmB2 | FP32, {S(x)})),
                                       static_cast<float>(std::log2(static_cast<double>(x)))),
                  1u);
    }
    for (float x : {0.0f, 0.5f, -1.25f, 3.0f, 20.0f}) {
        EXPECT_LE(IrFloat::UlpDistance(AsFloat(Eval(Instruction::Sine | FP32, {S(x)})),
                                       static_cast<float>(std::sin(static_cast<double>(x)))),
                  1u);
        EXPECT_LE(IrFloat::UlpDistance(AsFloat(Eval(Instruction::Cosine | FP32, {S(x)})),
                                       static_cast<float>(std::cos(static_cast<double>(x)))),
                  1u);
        EXPECT_LE(IrFloat::UlpDistance(AsFloat(Eval(Instruction::ExponentB2 | FP32, {S(x)})),
                                       static_cast<float>(std::exp2(static_cast<double>(x)))),
                  1u);
    }
    EXPECT_THROW(Eval(Instruction::SquareRoot | FP32, {S(-1.0f)}), IrUndefinedBehavior);
    // Minus zero does not count as negative, so it must return zero and not throw. The comparison
    // treats both zeros as equal.
    EXPECT_EQ(AsFloat(Eval(Instruction::SquareRoot | FP32, {S(-0.0f)})), -0.0f);
    // The mathematical result at zero would be infinite, for the logarithm in the next line as
    // well; both are reported instead of answered.
    EXPECT_THROW(Eval(Instruction::ReciprocalSquareRoot | FP64, {D(0.0)}), IrUndefinedBehavior);
    EXPECT_THROW(Eval(Instruction::LogarithmB2 | FP32, {S(0.0f)}), IrUndefinedBehavior);
}

TEST(IrFloatTests, WidthsMustMatchTheOperation) {
    // A wrong width is a mistake in how the operation was built and not an undefined value, hence
    // IrEvaluationError. It is checked in both directions, and also for operations whose width
    // follows from their name instead of a flag.
    EXPECT_THROW(Eval(Instruction::Add | FP64, {S(1.0f), S(2.0f)}), IrEvaluationError);
    EXPECT_THROW(Eval(Instruction::Add | FP32, {D(1.0), D(2.0)}), IrEvaluationError);
    EXPECT_THROW(Eval(Instruction::UnpackDouble2x32, {S(1.0f)}, 0), IrEvaluationError);
    EXPECT_THROW(Eval(Instruction::ConvertFP64ToFP32, {S(1.0f)}), IrEvaluationError);
    // Without a width flag Add is the integer operation and not this evaluator's business.
    // PackHalf2x16 carries no flag and belongs here all the same.
    EXPECT_FALSE(IrFloat::Handles(Instruction::Add));
    EXPECT_TRUE(IrFloat::Handles(Instruction::PackHalf2x16));
}

} // namespace
} // namespace Ferrow::Tests
