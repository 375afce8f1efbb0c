/*
 * Runs the constant-folding pass on single operations with constant sources and compares the
 * results with references written out separately. All values travel as 32-bit integers, floats as
 * their bit patterns. A folded operation is recognised by having become a Copy of one constant;
 * anything else counts as left alone. Sweeps over edge and random inputs check the rules,
 * hand-written cases pin down single results, and further tests make sure that unsupported
 * operations stay as they are. Arithmetic needs no resource manager, but turning a constant-buffer
 * load into an operand does, so the last test supplies one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"
#include "Graphics.Shader/Translation/Optimizations/ConstantFolding.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
namespace ConstantFolding = Graphics::Shader::Translation::Optimizations::ConstantFolding;

// Combined with an instruction to select its float form. Without it the same bits are treated as
// integers, so Add and Add | F on 1.5f and 2.25f give different results.
constexpr Instruction F = Instruction::FP32;

// Keeps the exact bits, so -0.0f becomes 0x80000000 and a NaN keeps its payload.
int32_t Bits(float value) { return std::bit_cast<int32_t>(value); }

// A true comparison in the IR is all ones, not 1.
int32_t Bool(bool value) { return value ? -1 : 0; }

class ConstantFoldingTests : public IrFixture {
protected:
    // Builds an operation with constant sources and runs the pass on it. The pass rewrites the
    // operation in place, so the returned pointer shows either the fold or the untouched original.
    // The index matters to operations that pick a part of their source, such as UnpackHalf2x16.
    Operation* Fold(Instruction inst, std::vector<int32_t> values, int32_t index = 0) {
        OperandList sources;
        for (int32_t value : values) sources.push_back(Const(value));
        Operation* op = New<Operation>(inst, index, OperandList{Local()}, sources);
        ConstantFolding::RunPass(nullptr, op);
        return op;
    }

    // The folded value, or nothing when the operation was left alone.
    std::optional<int32_t> Folded(Instruction inst, std::vector<int32_t> values, int32_t index = 0) {
        Operation* op = Fold(inst, std::move(values), index);
        // The instruction is the sign of a fold. Returning nothing here keeps an unfolded
        // operation distinct from one that folded to 0.
        if (op->Inst() != Instruction::Copy) return std::nullopt;
        EXPECT_EQ(op->SourcesCount(), 1);
        EXPECT_EQ(op->GetSource(0)->Type(), OperandType::Constant);
        return op->GetSource(0)->Value();
    }
};

// Inputs that sit on the edges of signed, unsigned and shift ranges, then random ones.
std::vector<uint32_t> IntInputs() {
    std::vector<uint32_t> inputs{0,          1,      2,          7,          16,         31,
                                 32,         33,     0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe,
                                 0xffffffff, 0xffff, 0x10000,    0xabcd1234};
    // The fixed seed makes the engine yield the same 24 values on each run, so a failing pair can
    // be reproduced. With the 16 edge values that makes 40 inputs, or 1600 pairs for each binary
    // rule.
    std::mt19937 random(1234);
    for (int i = 0; i < 24; i++) inputs.push_back(random());
    return inputs;
}

// Covers both zeros, the smallest subnormal of each sign (1e-45f rounds to it), the smallest
// normal, the largest finite values, both infinities and NaNs. The 16 random values that follow
// are of ordinary size. The engine is seeded, but how the distribution maps its output to floats
// is up to the standard library.
std::vector<float> FloatInputs() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> inputs{0.0f,           -0.0f,  1.0f,    -1.0f,           0.5f,
                              3.0f,           1e-45f, -1e-45f, 1.17549435e-38f, 3.4028235e38f,
                              -3.4028235e38f, inf,    -inf,    std::nanf(""),   -std::nanf("")};
    std::mt19937 random(99);
    std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
    for (int i = 0; i < 16; i++) inputs.push_back(uniform(random));
    return inputs;
}

// The reference takes unsigned operands because unsigned overflow wraps by definition, while
// signed overflow is undefined in C++. Rules that need a sign convert inside.
struct IntRule {
    Instruction Inst;
    std::function<int32_t(uint32_t, uint32_t)> Reference;
};

// Tries every ordered pair of inputs, so swapped operands in Subtract, Divide, a shift or a
// comparison would show. Shift references take the count modulo 32: a count of 33 shifts by 1.
TEST_F(ConstantFoldingTests, IntegerBinaryRulesMatchUint32Arithmetic) {
    // Reads the same 32 bits as signed, which is what tells the signed comparisons and extremes
    // from their U32 forms.
    auto s = [](uint32_t v) { return static_cast<int32_t>(v); };
    const std::vector<IntRule> rules{
        {Instruction::Add, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a + b); }},
        {Instruction::Subtract, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }},
        {Instruction::Multiply, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a * b); }},
        {Instruction::BitwiseAnd, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a & b); }},
        {Instruction::BitwiseOr, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a | b); }},
        {Instruction::BitwiseExclusiveOr, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a ^ b); }},
        {Instruction::ShiftLeft, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a << (b % 32)); }},
        {Instruction::ShiftRightU32, [](uint32_t a, uint32_t b) { return static_cast<int32_t>(a >> (b % 32)); }},
        {Instruction::ShiftRightS32,
         [&](uint32_t a, uint32_t b) {
             // Arithmetic shift spelled out: the vacated bits copy the sign.
             uint32_t n = b % 32;
             // For -8 shifted by 1, a >> n is 0x7ffffffc and the fill is 0x80000000, which
             // together make 0xfffffffc, or -4.
             uint32_t fill = (a & 0x80000000u) != 0 && n != 0 ? ~(0xffffffffu >> n) : 0;
             return s((a >> n) | fill);
         }},
        {Instruction::Maximum, [&](uint32_t a, uint32_t b) { return s(s(a) > s(b) ? a : b); }},
        {Instruction::Minimum, [&](uint32_t a, uint32_t b) { return s(s(a) < s(b) ? a : b); }},
        {Instruction::MaximumU32, [&](uint32_t a, uint32_t b) { return s(a > b ? a : b); }},
        {Instruction::MinimumU32, [&](uint32_t a, uint32_t b) { return s(a < b ? a : b); }},
        {Instruction::CompareEqual, [](uint32_t a, uint32_t b) { return Bool(a == b); }},
        {Instruction::CompareNotEqual, [](uint32_t a, uint32_t b) { return Bool(a != b); }},
        {Instruction::CompareLess, [&](uint32_t a, uint32_t b) { return Bool(s(a) < s(b)); }},
        {Instruction::CompareLessOrEqual, [&](uint32_t a, uint32_t b) { return Bool(s(a) <= s(b)); }},
        {Instruction::CompareGreater, [&](uint32_t a, uint32_t b) { return Bool(s(a) > s(b)); }},
        {Instruction::CompareGreaterOrEqual, [&](uint32_t a, uint32_t b) { return Bool(s(a) >= s(b)); }},
        {Instruction::CompareLessU32, [](uint32_t a, uint32_t b) { return Bool(a < b); }},
        {Instruction::CompareLessOrEqualU32, [](uint32_t a, uint32_t b) { return Bool(a <= b); }},
        {Instruction::CompareGreaterU32, [](uint32_t a, uint32_t b) { return Bool(a > b); }},
        {Instruction::CompareGreaterOrEqualU32, [](uint32_t a, uint32_t b) { return Bool(a >= b); }},
        {Instruction::Divide,
         [&](uint32_t a, uint32_t b) {
             // Division by zero is defined here to give 0. It has to be caught before the
             // division, which would be undefined in C++.
             if (b == 0) return 0;
             // Magnitudes in 64 bits, so INT_MIN / -1 wraps back to INT_MIN.
             int64_t q = static_cast<int64_t>(s(a)) / static_cast<int64_t>(s(b));
             // Keeps the low 32 bits. The quotient 2^31 of INT_MIN / -1 has the low word
             // 0x80000000, which is INT_MIN again.
             return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
         }},
    };

    const std::vector<uint32_t> inputs = IntInputs();
    for (const IntRule& rule : rules) {
        for (uint32_t a : inputs) {
            for (uint32_t b : inputs) {
                auto folded = Folded(rule.Inst, {static_cast<int32_t>(a), static_cast<int32_t>(b)});
                // A fatal check, since the next line dereferences the optional. It also ends the
                // sweep at the first miss instead of reporting thousands.
                ASSERT_TRUE(folded.has_value()) << Common::ToString(rule.Inst);
                ASSERT_EQ(*folded, rule.Reference(a, b)) << Common::ToString(rule.Inst) << " of " << a << ", " << b;
            }
        }
    }
}

TEST_F(ConstantFoldingTests, IntegerUnaryRulesMatchUint32Arithmetic) {
    for (uint32_t a : IntInputs()) {
        int32_t value = static_cast<int32_t>(a);
        EXPECT_EQ(Folded(Instruction::BitwiseNot, {value}), static_cast<int32_t>(~a));
        // Subtracting from unsigned zero avoids negating INT_MIN as a signed value; 0x80000000
        // maps to itself.
        EXPECT_EQ(Folded(Instruction::Negate, {value}), static_cast<int32_t>(0u - a));
        int count = 0;
        for (uint32_t bits = a; bits != 0; bits >>= 1) count += static_cast<int>(bits & 1);
        EXPECT_EQ(Folded(Instruction::BitCount, {value}), count);
        EXPECT_EQ(Folded(Instruction::Negate | F, {value}), static_cast<int32_t>(a ^ 0x80000000u))
            << "a float negation only flips the sign bit, NaN payloads included";
    }
}

// The reference returns raw bits, so one table can hold arithmetic, which yields a float, and
// comparisons, which yield the 0 or -1 of Bool.
struct FloatRule {
    Instruction Inst;
    std::function<int32_t(float, float)> Reference;
};

TEST_F(ConstantFoldingTests, FloatRulesMatchSinglePrecisionArithmetic) {
    const std::vector<FloatRule> rules{
        {Instruction::Add | F, [](float a, float b) { return Bits(a + b); }},
        {Instruction::Subtract | F, [](float a, float b) { return Bits(a - b); }},
        {Instruction::Multiply | F, [](float a, float b) { return Bits(a * b); }},
        {Instruction::Divide | F, [](float a, float b) { return Bits(a / b); }},
        {Instruction::CompareEqual | F, [](float a, float b) { return Bool(a == b); }},
        {Instruction::CompareLess | F, [](float a, float b) { return Bool(a < b); }},
        {Instruction::CompareLessOrEqual | F, [](float a, float b) { return Bool(a <= b); }},
        {Instruction::CompareGreater | F, [](float a, float b) { return Bool(a > b); }},
        {Instruction::CompareGreaterOrEqual | F, [](float a, float b) { return Bool(a >= b); }},
        // Ordered, as the generated code compares.
        {Instruction::CompareNotEqual | F,
         [](float a, float b) { return Bool(!std::isnan(a) && !std::isnan(b) && a != b); }},
    };

    const std::vector<float> inputs = FloatInputs();
    for (const FloatRule& rule : rules) {
        for (float a : inputs) {
            for (float b : inputs) {
                auto folded = Folded(rule.Inst, {Bits(a), Bits(b)});
                ASSERT_TRUE(folded.has_value());
                int32_t expected = rule.Reference(a, b);
                float expectedFloat = std::bit_cast<float>(expected);
                // NaN payloads are the hardware's choice; a NaN must stay a NaN.
                if (std::isnan(expectedFloat) && std::isnan(std::bit_cast<float>(*folded))) continue;
                // Compares bits rather than floats: 0.0f and -0.0f would be equal as floats, but
                // here a result with the wrong sign of zero fails.
                ASSERT_EQ(*folded, expected)
                    << Common::ToString(rule.Inst & Instruction::Mask) << " of " << a << ", " << b;
            }
        }
    }
}

// The instruction carries no float flag, yet its source is read as a float and its result is a
// Bool. The flagged form is among the operations that must not fold.
TEST_F(ConstantFoldingTests, IsNanReadsTheBitsAsFloat) {
    for (float a : FloatInputs()) {
        EXPECT_EQ(Folded(Instruction::IsNan, {Bits(a)}), Bool(std::isnan(a)));
    }
}

// Goes through all 65536 halves, with the compiler's own _Float16 conversion as the reference,
// then checks quieting of NaNs and the choice of word.
TEST_F(ConstantFoldingTests, UnpackHalfMatchesFloat16ForEveryHalf) {
    // For a NaN it is enough that the result is a NaN; any other value must match bit for bit. A
    // failed assertion leaves just this lambda, so the loops around it carry on with the next
    // half.
    auto check = [](uint32_t half, int32_t bits) {
        float expected = static_cast<float>(std::bit_cast<_Float16>(static_cast<uint16_t>(half)));
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(std::bit_cast<float>(bits))) << half;
        } else {
            ASSERT_EQ(bits, Bits(expected)) << half;
        }
    };
    for (uint32_t half = 0; half <= 0xffff; half++) {
        // An operation that did not fold counts as 0 here, which fails for each half except
        // 0x0000, whose expected bits are 0 anyway.
        check(half, Folded(Instruction::UnpackHalf2x16, {static_cast<int32_t>(half)}, 0).value_or(0));
    }
    // A signalling NaN folds to the quiet NaN the generated conversion yields, payload kept.
    for (auto [half, quiet] : {std::pair{0x7c01u, 0x7fc02000u}, std::pair{0xfc01u, 0xffc02000u},
                               std::pair{0x7dffu, 0x7fffe000u}, std::pair{0x7e00u, 0x7fc00000u}}) {
        // The ten mantissa bits move up by 13 and the quiet bit is set. For 0x7c01 that is
        // 0x7f800000 | 0x00400000 | 1 << 13 = 0x7fc02000. In 0x7e00 the quiet bit is the whole
        // payload, so nothing else is carried over.
        EXPECT_EQ(Folded(Instruction::UnpackHalf2x16, {static_cast<int32_t>(half)}), static_cast<int32_t>(quiet))
            << std::hex << half;
    }
    // Through the operation, the half sits in the low word for index 0 and in the high one for 1.
    for (uint32_t half : {0x0000u, 0x0001u, 0x03ffu, 0x0400u, 0x3c00u, 0x7bffu, 0x7c00u, 0x7e01u, 0x8000u, 0x8001u,
                          0xc000u, 0xfc00u, 0xffffu, 0x1234u, 0xabcdu}) {
        // The unused word is filled with 0xdead here and 0xbeef below, so reading the wrong half
        // or letting its bits leak in changes the result.
        auto low = Folded(Instruction::UnpackHalf2x16, {static_cast<int32_t>(0xdead0000u | half)}, 0);
        auto high = Folded(Instruction::UnpackHalf2x16, {static_cast<int32_t>(half << 16 | 0xbeefu)}, 1);
        ASSERT_TRUE(low.has_value() && high.has_value());
        check(half, *low);
        check(half, *high);
    }
}

// Bit by bit, with position and length bounded as the emitters bound them.
int32_t ReferenceExtract(uint32_t value, uint32_t position, uint32_t length, bool isSigned) {
    // The position is bounded first because the length's limit depends on it. Position 40 becomes
    // 32, which leaves length 0 and a result of 0.
    position = position > 32 ? 32 : position;
    // Cuts the field at bit 31: position 24 with length 16 leaves 8 bits. The largest shift in the
    // loop below is then position + length - 1, at most 31, so it stays defined.
    length = length > 32 - position ? 32 - position : length;
    uint32_t result = 0;
    for (uint32_t i = 0; i < length; i++) result |= ((value >> (position + i)) & 1u) << i;
    // The field's top bit is copied into the bits above it: 0x80 with length 8 becomes 0xffffff80,
    // or -128. An empty field has no top bit, and length - 1 would wrap, so it is excluded and
    // gives 0.
    if (isSigned && length != 0 && ((result >> (length - 1)) & 1u) != 0) {
        for (uint32_t i = length; i < 32; i++) result |= 1u << i;
    }
    return static_cast<int32_t>(result);
}

TEST_F(ConstantFoldingTests, BitfieldExtractBoundsPositionAndLengthLikeTheEmitters) {
    std::mt19937 random(7);
    // Includes positions and lengths at and beyond 32, and two values that are negative when read
    // as signed. Both have to be bounded as unsigned numbers, so 0xffffffff acts as 32 and not as
    // -1.
    const std::vector<uint32_t> fields{0, 1, 4, 8, 16, 24, 31, 32, 33, 40, 255, 0xffffffff, 0x80000000};
    for (uint32_t value : {0xabcd1234u, 0x80000000u, 0xffffffffu, 0x00000080u, static_cast<uint32_t>(random())}) {
        for (uint32_t position : fields) {
            for (uint32_t length : fields) {
                std::vector<int32_t> sources{static_cast<int32_t>(value), static_cast<int32_t>(position),
                                             static_cast<int32_t>(length)};
                EXPECT_EQ(Folded(Instruction::BitfieldExtractU32, sources),
                          ReferenceExtract(value, position, length, false))
                    << value << " " << position << " " << length;
                EXPECT_EQ(Folded(Instruction::BitfieldExtractS32, sources),
                          ReferenceExtract(value, position, length, true))
                    << value << " " << position << " " << length;
            }
        }
    }
}

// Expected values are written by hand here, so they also hold if a reference in the sweeps above
// shares a mistake with the pass.
TEST_F(ConstantFoldingTests, EdgeCases) {
    const float nan = std::nanf("");
    struct Case {
        Instruction Inst;
        std::vector<int32_t> Sources;
        int32_t Index;
        int32_t Expected;
    };
    // Some results traced: a shift count of 33 acts as 1, so 1 becomes 2. Bits 8 to 15 of
    // 0xabcd1234 are 0x12, and asking for 32 bits from bit 8 gives the remaining 24, 0x00abcd12.
    // -7 / 2 truncates toward zero to -3. ClampU32 reads -1 as 0xffffffff and so gives the upper
    // bound 10, while a float clamp passes NaN through. Add without the float flag sums the bit
    // patterns of 1.5f and 2.25f.
    const std::vector<Case> cases{
        {Instruction::ShiftLeft, {1, 33}, 0, 2},
        {Instruction::ShiftRightS32, {-8, 1}, 0, -4},
        {Instruction::ShiftRightU32, {-8, 1}, 0, 0x7ffffffc},
        {Instruction::BitfieldExtractU32, {static_cast<int32_t>(0xabcd1234u), 8, 8}, 0, 0x12},
        {Instruction::BitfieldExtractU32, {static_cast<int32_t>(0xabcd1234u), 8, 32}, 0, 0x00abcd12},
        // A zero-length field is empty, as the generated bit-field extraction gives.
        {Instruction::BitfieldExtractU32, {static_cast<int32_t>(0xabcd1234u), 8, 0}, 0, 0},
        {Instruction::BitfieldExtractS32, {0x80, 0, 8}, 0, -128},
        {Instruction::BitfieldExtractS32, {-1, 0, 0}, 0, 0},
        {Instruction::CompareLessU32, {-1, 1}, 0, 0},
        {Instruction::CompareLess, {-1, 1}, 0, -1},
        {Instruction::CompareNotEqual | F, {Bits(nan), Bits(1.0f)}, 0, 0},
        {Instruction::CompareEqual | F, {Bits(nan), Bits(nan)}, 0, 0},
        {Instruction::UnpackHalf2x16, {0x3c000000}, 1, Bits(1.0f)},
        {Instruction::UnpackHalf2x16, {0x3c000000}, 0, 0},
        {Instruction::Divide, {7, 0}, 0, 0},
        {Instruction::Divide, {-7, 2}, 0, -3},
        {Instruction::Divide, {std::numeric_limits<int32_t>::min(), -1}, 0, std::numeric_limits<int32_t>::min()},
        {Instruction::Clamp, {-5, -2, 3}, 0, -2},
        {Instruction::Clamp, {9, -2, 3}, 0, 3},
        {Instruction::Clamp, {2, 2, 2}, 0, 2},
        {Instruction::ClampU32, {-1, 0, 10}, 0, 10},
        {Instruction::Clamp | F, {Bits(-4.0f), Bits(0.0f), Bits(1.0f)}, 0, Bits(0.0f)},
        {Instruction::Clamp | F, {Bits(4.0f), Bits(0.0f), Bits(1.0f)}, 0, Bits(1.0f)},
        {Instruction::Clamp | F, {Bits(nan), Bits(0.0f), Bits(1.0f)}, 0, Bits(nan)},
        {Instruction::Add | F, {Bits(1.5f), Bits(2.25f)}, 0, Bits(3.75f)},
        {Instruction::Add, {Bits(1.5f), Bits(2.25f)}, 0, static_cast<int32_t>(0x3fc00000u + 0x40100000u)},
    };
    for (const Case& c : cases) {
        // An operation that was not folded yields an empty optional, which never equals the
        // expected value. The message prints the flags separately, since the mask removes them
        // from the name.
        EXPECT_EQ(Folded(c.Inst, c.Sources, c.Index), c.Expected)
            << Common::ToString(c.Inst & Instruction::Mask) << " flags "
            << Common::ToUnderlying(c.Inst & ~Instruction::Mask);
    }
}

// With the lower bound above the upper one there is no agreed result, and std::clamp is undefined
// for such bounds. The pass has to keep the operation with its three sources and must not throw.
TEST_F(ConstantFoldingTests, ClampWithInvertedBoundsIsLeftAlone) {
    for (Instruction inst : {Instruction::Clamp, Instruction::ClampU32, Instruction::Clamp | F}) {
        std::vector<int32_t> sources = inst == (Instruction::Clamp | F)
                                           ? std::vector<int32_t>{Bits(0.5f), Bits(2.0f), Bits(1.0f)}
                                           : std::vector<int32_t>{5, 3, 1};
        Operation* op = nullptr;
        EXPECT_NO_THROW(op = Fold(inst, sources));
        EXPECT_EQ(op->Inst(), inst);
        EXPECT_EQ(op->SourcesCount(), 3);
    }
    // Unsigned bounds compare unsigned: 0 .. 0xffffffff is in order.
    EXPECT_EQ(Folded(Instruction::ClampU32, {5, 0, -1}), 5);
    // The same bounds read as signed are 0 .. -1, which is inverted, so the signed form stays
    // unfolded.
    EXPECT_EQ(Folded(Instruction::Clamp, {5, 0, -1}), std::nullopt);
}

TEST_F(ConstantFoldingTests, OperationsOutsideTheTableOrWithVariablesStay) {
    // The flag is part of the match: Maximum, Add, IsNan and ShiftLeft do fold in the form tested
    // above, but not with the flags given here.
    const std::vector<Instruction> unfolded{
        Instruction::Maximum | F,
        Instruction::Minimum | F,
        Instruction::Absolute,
        Instruction::Absolute | F,
        Instruction::Add | Instruction::FP64,
        Instruction::ConvertS32ToFP32,
        Instruction::BitfieldInsert,
        Instruction::BitfieldReverse,
        Instruction::FindLSB,
        Instruction::FindMSBU32,
        Instruction::ConditionalSelect,
        Instruction::IsNan | F,
        Instruction::ShiftLeft | F,
    };
    for (Instruction inst : unfolded) {
        // The sources are all constants, so it is the instruction that keeps these from folding.
        Operation* op = Fold(inst, {1, 2, 3, 4});
        EXPECT_EQ(op->Inst(), inst) << Common::ToString(inst & Instruction::Mask);
    }

    // One variable source is enough to prevent a fold, even beside a constant.
    Operation* withLocal = New<Operation>(Instruction::Add, Local(), OperandList{Const(1), Local()});
    ConstantFolding::RunPass(nullptr, withLocal);
    EXPECT_EQ(withLocal->Inst(), Instruction::Add);

    // Without a resource manager nothing is known about constant-buffer bindings.
    Operation* load = New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, Local(),
                                     OperandList{Const(1), Const(0), Const(5), Const(2)});
    ConstantFolding::RunPass(nullptr, load);
    EXPECT_EQ(load->Inst(), Instruction::Load);
}

// A load whose sources are all constant names a fixed word, so it can become a Copy of a
// constant-buffer operand. The pass needs the manager to turn the binding back into a slot, and
// each later check breaks one condition of the rewrite.
TEST_F(ConstantFoldingTests, ConstantBufferLoadBecomesAConstantBufferOperand) {
    using namespace Graphics::Shader::Translation;
    TestAccessor accessor;
    ResourceManager manager(Graphics::Shader::ShaderStage::Fragment, accessor, ResourceReservations(false, false));
    // Asking for the binding registers slot 3 with the manager; the folding below depends on that
    // link.
    int32_t binding = manager.GetConstantBufferBinding(3);

    // The values are the binding, the field, the vector index and the component, in that order.
    // Unlike Fold above, this passes a real manager.
    auto load = [&](std::vector<int32_t> values) {
        OperandList sources;
        for (int32_t value : values) sources.push_back(Const(value));
        Operation* op = New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, Local(), sources);
        ConstantFolding::RunPass(&manager, op);
        return op;
    };

    Operation* folded = load({binding, 0, 5, 2});
    ASSERT_EQ(folded->Inst(), Instruction::Copy);
    EXPECT_EQ(folded->GetSource(0)->Type(), OperandType::ConstantBuffer);
    // The word is 5 * 4 + 2 = 22, and the slot sits above the 27 bits of the word index. Slot 3
    // therefore adds 3 * 134217728, for 402653206 in all.
    EXPECT_EQ(folded->GetSource(0)->Value(), 3 * (1 << 27) + 22);

    EXPECT_EQ(load({binding, 1, 5, 2})->Inst(), Instruction::Load) << "only field 0 is the plain word array";
    EXPECT_EQ(load({binding + 100, 0, 5, 2})->Inst(), Instruction::Load) << "no slot has that binding";
    EXPECT_EQ(load({binding, 0, 5})->Inst(), Instruction::Load) << "three sources are not a vector element";
    // Vector 1 << 25 is word 1 << 27, the first one that no longer fits below the slot. Folding it
    // would name a word of another slot.
    EXPECT_EQ(load({binding, 0, 1 << 25, 0})->Inst(), Instruction::Load) << "past the word index bits";
    // A negative vector index gives a negative word, here -4 + 2 = -2, which no operand can hold.
    EXPECT_EQ(load({binding, 0, -1, 2})->Inst(), Instruction::Load);

    // The sources are those that folded above, but the storage kind differs. The number is a
    // constant-buffer binding and must not be looked up for a storage buffer.
    Operation* storage = New<Operation>(Instruction::Load, StorageKind::StorageBuffer, Local(),
                                        OperandList{Const(binding), Const(0), Const(5), Const(2)});
    ConstantFolding::RunPass(&manager, storage);
    EXPECT_EQ(storage->Inst(), Instruction::Load);
}

} // namespace
} // namespace Ferrow::Tests
