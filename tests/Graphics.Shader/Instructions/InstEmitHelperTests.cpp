/*
 * Checks the small helpers that instruction emitters share: half-float conversion and packing,
 * absolute and negate, predicates, destination writes, zero extension, and immediate and double
 * operands. The tests call the helpers directly on an empty context, with no decoded program, and
 * then compare constants, the dump of the added operations, or the registers after an evaluator
 * run. Several of them also check that the operation list stays empty where a helper should return
 * an existing operand or a constant. Within a test the operations accumulate, so one dump can
 * cover several calls.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Common/HalfFloat.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandType.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Support/IrEvaluator.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Instructions::InstEmitHelper;
using Graphics::Shader::Decoders::HalfSwizzle;
using Graphics::Shader::Decoders::OFmt;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;
using Graphics::Shader::IntermediateRepresentation::IrDump;
using Graphics::Shader::IntermediateRepresentation::OperandType;
namespace OperandHelper = Graphics::Shader::IntermediateRepresentation::OperandHelper;

// Converts through the compiler's own _Float16 type, giving a result independent of the code under
// test. The bits are copied with memcpy, because a plain assignment would convert the integer
// value instead.
uint32_t Reference(uint16_t half) {
    _Float16 value;
    std::memcpy(&value, &half, sizeof(half));
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

class InstEmitHelperTests : public ::testing::Test {
protected:
    std::string Dump() const { return IrDump::Of(context.Operations()); }
    Operand* Gpr(int32_t index) { return OperandHelper::Register(index, RegisterType::Gpr); }

    // Narrows the stored value to 32 bits, so that -1 compares as 0xFFFFFFFF. The type check is an
    // EXPECT, so a wrong operand kind is reported and the test goes on.
    static uint32_t ConstantBits(const Operand* operand) {
        EXPECT_EQ(operand->Type(), OperandType::Constant);
        return static_cast<uint32_t>(operand->Value());
    }

    // The order of these members matters: the scope refers to the arena, so the arena must be
    // constructed first. Destruction runs in reverse, which means that the context goes first and
    // the arena last.
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    Translation::EmitterContext context;
};

TEST_F(InstEmitHelperTests, HalfToFloatIsExactForEveryPattern) {
    // The counter is wider than 16 bits on purpose; a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t bits = 0; bits <= 0xFFFF; bits++) {
        uint16_t half = static_cast<uint16_t>(bits);
        uint32_t expected = Reference(half);
        uint32_t actual = Common::HalfFloat::ToFloatBits(half);
        // Exponent bits all set with a nonzero fraction means NaN; infinities have a zero fraction
        // and take the exact comparison. The signalling pattern 0x7C01, for instance, must give
        // 0x7FC02000: fraction 1 shifted up by 13, plus the quiet bit.
        if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0) {
            // NaNs: the payload is kept and the result is quiet, whatever the host does with
            // signalling ones.
            EXPECT_EQ(actual, (expected | 0x00400000u)) << std::hex << bits;
        } else {
            ASSERT_EQ(actual, expected) << std::hex << bits;
        }
    }
}

TEST_F(InstEmitHelperTests, HalfImmediates) {
    // The immediates are shifted left by 6: 0x0F0 becomes 0x3C00, which is 1.0, and 0x2F0 becomes
    // 0xBC00, which is -1.0. The packed form below holds the same two values, with the first
    // element in the low half.
    HalfPair ones = GetHalfSrc(context, 0x0F0, 0x2F0);
    EXPECT_EQ(ConstantBits(ones[0]), 0x3F800000u);
    EXPECT_EQ(ConstantBits(ones[1]), 0xBF800000u);

    HalfPair packed = GetHalfSrc(context, static_cast<int32_t>(0xBC003C00));
    EXPECT_EQ(ConstantBits(packed[0]), 0x3F800000u);
    EXPECT_EQ(ConstantBits(packed[1]), 0xBF800000u);

    // Every 10-bit immediate is the top of a binary16 value with six zero fraction bits.
    for (int32_t imm = 0; imm < 0x400; imm += 7) {
        // The second immediate runs down from 0x3FF while the first runs up, so a mix-up of the
        // two elements would show.
        HalfPair pair = GetHalfSrc(context, imm, 0x3FF - imm);
        EXPECT_EQ(ConstantBits(pair[0]), Common::HalfFloat::ToFloatBits(static_cast<uint16_t>(imm << 6))) << imm;
        // After the shift, the bits 0x1F0 fill the whole exponent. Those patterns are infinities
        // and NaNs and are left out, because the reference may treat a signalling NaN differently
        // from one host to another.
        if ((imm & 0x1F0) != 0x1F0) {
            EXPECT_EQ(ConstantBits(pair[0]), Reference(static_cast<uint16_t>(imm << 6))) << imm;
        }
        EXPECT_EQ(ConstantBits(pair[1]), Common::HalfFloat::ToFloatBits(static_cast<uint16_t>((0x3FF - imm) << 6)))
            << imm;
    }
    // Immediates are folded to constants while translating, so none of the calls may add an
    // operation.
    EXPECT_TRUE(context.Operations().empty());
}

// With both flags set the result is -|x|; in the opposite order the absolute value would remove
// the sign again. The pair is changed in place and returned by reference, so its elements now
// refer to the last operation of each chain.
TEST_F(InstEmitHelperTests, NegateComesAfterAbsolute) {
    HalfPair pair{Gpr(1), Gpr(2)};
    HalfPair& same = FPAbsNeg(context, pair, true, true);
    EXPECT_EQ(&same, &pair);
    EXPECT_EQ(Dump(),
              "  %0 = Absolute.FP32 r1\n"
              "  %1 = Negate.FP32 %0\n"
              "  %2 = Absolute.FP32 r2\n"
              "  %3 = Negate.FP32 %2\n");
    EXPECT_EQ(pair[1], context.Operations()[3]->Dest());

    HalfPair untouched{Gpr(1), Gpr(2)};
    Operand* first = untouched[0];
    FPAbsNeg(context, untouched, false, false);
    EXPECT_EQ(untouched[0], first);
    // Still the four operations from the first call: with both flags off the pair is left as it
    // was.
    EXPECT_EQ(context.Operations().size(), 4u);
}

TEST_F(InstEmitHelperTests, UnpackingBySwizzle) {
    Operand* source = Gpr(6);
    HalfPair whole = GetHalfUnpacked(context, source, HalfSwizzle::F32);
    EXPECT_EQ(whole[0], source);
    EXPECT_EQ(whole[1], source);
    EXPECT_TRUE(context.Operations().empty());

    // F16 takes the low and then the high half, H0H0 the low half twice and H1H1 the high half
    // twice. The suffix #1 in the dump marks the high half. Even when both elements read the same
    // half, each gets its own unpack and its own local.
    GetHalfUnpacked(context, source, HalfSwizzle::F16);
    GetHalfUnpacked(context, source, HalfSwizzle::H0H0);
    HalfPair high = GetHalfUnpacked(context, source, HalfSwizzle::H1H1);
    EXPECT_NE(high[0], high[1]) << "one unpack per element";
    EXPECT_EQ(Dump(),
              "  %0 = UnpackHalf2x16 r6\n"
              "  %1 = UnpackHalf2x16#1 r6\n"
              "  %2 = UnpackHalf2x16 r6\n"
              "  %3 = UnpackHalf2x16 r6\n"
              "  %4 = UnpackHalf2x16#1 r6\n"
              "  %5 = UnpackHalf2x16#1 r6\n");

    try {
        GetHalfUnpacked(context, source, static_cast<HalfSwizzle>(4));
        FAIL() << "no exception";
    } catch (const Common::ArgumentException& e) {
        EXPECT_EQ(e.Message(), "Invalid swizzle \"4\".");
    }
}

TEST_F(InstEmitHelperTests, PackingByOutputFormat) {
    HalfPair results{OperandHelper::Local(), OperandHelper::Local()};
    // In the F32 format the first result is returned as it is, and neither the second result nor
    // the register number matters.
    EXPECT_EQ(GetHalfPacked(context, OFmt::F32, results, 3), results[0]);
    EXPECT_TRUE(context.Operations().empty());

    // F16 packs both results. The merge formats replace one half and keep the other from the old
    // destination register: MrgH0 with register 3 keeps the high half of r3. Register 255 reads as
    // zero, so the MrgH1 call unpacks a constant 0 for the half it keeps.
    GetHalfPacked(context, OFmt::F16, results, 3);
    GetHalfPacked(context, OFmt::MrgH0, results, 3);
    Operand* merged = GetHalfPacked(context, OFmt::MrgH1, results, 255);
    EXPECT_EQ(Dump(),
              "  %0 = PackHalf2x16 %1, %2\n"
              "  %3 = UnpackHalf2x16#1 r3\n"
              "  %4 = PackHalf2x16 %1, %3\n"
              "  %5 = UnpackHalf2x16 c0x00000000\n"
              "  %6 = PackHalf2x16 %5, %2\n");
    EXPECT_EQ(merged, context.Operations()[4]->Dest());

    EXPECT_THROW(GetHalfPacked(context, static_cast<OFmt>(-1), results, 3), Common::ArgumentException);
}

TEST_F(InstEmitHelperTests, Predicates) {
    // Predicate 7 is constant true, held as -1 so that all bits are set and bitwise operations
    // work on it.
    Operand* alwaysTrue = GetPredicate(context, 7, false);
    EXPECT_EQ(alwaysTrue->Type(), OperandType::Constant);
    EXPECT_EQ(alwaysTrue->Value(), -1);
    EXPECT_TRUE(context.Operations().empty());

    // The inverted constant is not folded; it goes through BitwiseNot like a real predicate.
    Operand* never = GetPredicate(context, 7, true);
    Operand* notP2 = GetPredicate(context, 2, true);
    EXPECT_EQ(Dump(),
              "  %0 = BitwiseNot c0xFFFFFFFF\n"
              "  %1 = BitwiseNot p2\n");

    // The copies put the results in registers where the evaluator can show them. Both must come
    // out as 0: one is the inverse of constant true, the other the inverse of p2, which is set to
    // all ones.
    Translation::EmitterContextInsts::Copy(context, Gpr(0), never);
    Translation::EmitterContextInsts::Copy(context, Gpr(1), notP2);
    IrEvaluator evaluator;
    evaluator.AddFunction(context.Operations());
    evaluator.Registers[Register(2, RegisterType::Predicate)] = 0xFFFFFFFF;
    evaluator.Run();
    EXPECT_EQ(evaluator.Registers[Register(0, RegisterType::Gpr)], 0u);
    EXPECT_EQ(evaluator.Registers[Register(1, RegisterType::Gpr)], 0u);
}

TEST_F(InstEmitHelperTests, DestinationWrites) {
    Operand* value = OperandHelper::Local();
    // The high half of a double goes to the register number with its lowest bit set: 4 pairs with
    // 5, while 5 pairs with itself, so the high half overwrites the low one. For 254 the partner
    // is 255, the zero register, so the high half is unpacked but not copied. The single write to
    // 255 adds nothing.
    SetDest(context, value, 4, true);
    SetDest(context, value, 5, true);
    SetDest(context, value, 254, true);
    SetDest(context, value, 9, false);
    SetDest(context, value, 255, false);
    EXPECT_EQ(Dump(),
              "  %0 = UnpackDouble2x32 %1\n"
              "  r4 = Copy %0\n"
              "  %2 = UnpackDouble2x32#1 %1\n"
              "  r5 = Copy %2\n"
              "  %3 = UnpackDouble2x32 %1\n"
              "  r5 = Copy %3\n"
              "  %4 = UnpackDouble2x32#1 %1\n"
              "  r5 = Copy %4\n"
              "  %5 = UnpackDouble2x32 %1\n"
              "  r254 = Copy %5\n"
              "  %6 = UnpackDouble2x32#1 %1\n"
              "  r9 = Copy %1\n");
}

TEST_F(InstEmitHelperTests, ZeroExtension) {
    // The mask has as many low bits set as the size says. Size 0 is a special case that gives the
    // same full mask as 32.
    const std::vector<std::pair<int32_t, uint32_t>> cases = {
        {8, 0xFF}, {16, 0xFFFF}, {1, 1}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {0, 0xFFFFFFFF},
    };
    for (const auto& [size, mask] : cases) {
        Translation::EmitterContext local;
        ZeroExtendTo32(local, Gpr(1), size);
        ASSERT_EQ(local.Operations().size(), 1u);
        EXPECT_EQ(local.Operations()[0]->Inst(), IntermediateRepresentation::Instruction::BitwiseAnd);
        EXPECT_EQ(ConstantBits(local.Operations()[0]->GetSource(1)), mask) << size;
    }
}

TEST_F(InstEmitHelperTests, ImmediateForms) {
    // The float form shifts the 20 bits left by 12, so 0x3F800 becomes 0x3F800000. The integer
    // form extends the sign from bit 19: 0xBF800 minus 0x100000 is -0x40800.
    const std::vector<std::tuple<int32_t, uint32_t, int32_t>> cases = {
        // imm20, float bits, integer value
        {0x00000, 0x00000000, 0},        {0x3F800, 0x3F800000, 0x3F800},  {0x7FFFF, 0x7FFFF000, 0x7FFFF},
        {0x80000, 0x80000000, -0x80000}, {0xBF800, 0xBF800000, -0x40800}, {0xFFFFF, 0xFFFFF000, -1},
    };
    for (const auto& [imm, floatBits, integer] : cases) {
        EXPECT_EQ(ConstantBits(FloatImmediate(imm)), floatBits) << imm;
        EXPECT_EQ(static_cast<int32_t>(ConstantBits(IntImmediate(imm))), integer) << imm;
    }
}

TEST_F(InstEmitHelperTests, DoubleOperandForms) {
    // Pairs follow the same rule as destination writes: 6 reads r6 and r7, 7 reads r7 twice, and
    // 254 takes zero as its high word because 255 is the zero register. The immediate supplies the
    // top 20 bits of the high word, so 0xBFF00 stands for -1.0. The constant buffer form reads
    // word 10 as the low half and word 11 as the high half.
    DoubleRegister(context, 6);
    DoubleRegister(context, 7);
    DoubleRegister(context, 254);
    DoubleRegister(context, 255);
    DoubleImmediate(context, 0xBFF00);
    DoubleConstantBuffer(context, 3, 10);
    EXPECT_EQ(Dump(),
              "  %0 = PackDouble2x32 r6, r7\n"
              "  %1 = PackDouble2x32 r7, r7\n"
              "  %2 = PackDouble2x32 r254, c0x00000000\n"
              "  %3 = PackDouble2x32 c0x00000000, c0x00000000\n"
              "  %4 = PackDouble2x32 c0x00000000, c0xBFF00000\n"
              "  %5 = PackDouble2x32 cb3[10], cb3[11]\n");
}

} // namespace
} // namespace Ferrow::Tests
