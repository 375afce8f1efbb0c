/*
 * Builds the operands that instruction emitters read and stores the results they produce.
 * Immediates are decoded into constants during translation and append no IR, while register pairs,
 * half unpacking, sign modifiers and packing append instructions to the context passed in. A
 * half-precision value passes through GetHalfUnpacked or GetHalfSrc, then FPAbsNeg, the caller's
 * FP32 arithmetic and finally GetHalfPacked. No state is kept between calls, so the result depends
 * on the arguments and on the order in which instructions are appended.
 */
#include "Graphics.Shader/Instructions/InstEmitHelper.h"

#include <bit>
#include <string>

#include "Common/BitUtils.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Common/HalfFloat.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmitHelper {

using namespace Translation::EmitterContextInsts;
using Decoders::HalfSwizzle;
using Decoders::OFmt;
using Decoders::RegisterType;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

Operand* Gpr(int32_t index) { return OperandHelper::Register(index, RegisterType::Gpr); }

// Widens at translation time: 0x3C00, binary16 1.0, becomes the FP32 bits 0x3F800000. The cast
// keeps the low 16 bits.
Operand* HalfConstant(uint32_t bits) {
    return OperandHelper::Constant(static_cast<int32_t>(Common::HalfFloat::ToFloatBits(static_cast<uint16_t>(bits))));
}

[[noreturn]] void ThrowInvalidSwizzle(int32_t value) {
    throw Common::ArgumentException("Invalid swizzle \"" + std::to_string(value) + "\".");
}

} // namespace

Operand* FloatImmediate(int32_t imm20) {
    // The low 12 mantissa bits are zero: 0x3F800 becomes 0x3F800000, which is 1.0. Shifting as
    // unsigned avoids trouble with the sign bit.
    return OperandHelper::Constant(static_cast<int32_t>(static_cast<uint32_t>(imm20) << 12));
}

Operand* IntImmediate(int32_t imm20) {
    // 0xFFFFF becomes -1 and 0x7FFFF stays 524287.
    return OperandHelper::Constant(
        static_cast<int32_t>(Common::BitUtils::SignExtend(static_cast<uint32_t>(imm20), 20)));
}

Operand* DoubleRegister(EmitterContext& context, int32_t reg) {
    // Register 4 pairs with 5. An odd index is its own partner, so it supplies both words.
    return PackDouble2x32(context, Gpr(reg), Gpr(reg | 1));
}

Operand* DoubleImmediate(EmitterContext& context, int32_t imm20) {
    // 0x3FF00 gives the high word 0x3FF00000, the double 1.0.
    return PackDouble2x32(context, OperandHelper::Constant(0), FloatImmediate(imm20));
}

Operand* DoubleConstantBuffer(EmitterContext& context, int32_t slot, int32_t wordOffset) {
    return PackDouble2x32(context, OperandHelper::ConstantBuffer(slot, wordOffset),
                          OperandHelper::ConstantBuffer(slot, wordOffset + 1));
}

HalfPair GetHalfSrc(EmitterContext& context, int32_t h0, int32_t h1) {
    (void)context;
    // Ten bits land in bits 6..15: 0x0F0 becomes 0x3C00, or 1.0.
    uint32_t low = static_cast<uint32_t>(h0) << 6;
    uint32_t high = static_cast<uint32_t>(h1) << 6;
    return HalfPair{HalfConstant(low & 0xFFFF), HalfConstant(high & 0xFFFF)};
}

HalfPair GetHalfSrc(EmitterContext& context, int32_t value) {
    (void)context;
    uint32_t bits = static_cast<uint32_t>(value);
    return HalfPair{HalfConstant(bits & 0xFFFF), HalfConstant(bits >> 16)};
}

HalfPair& FPAbsNeg(EmitterContext& context, HalfPair& pair, bool absolute, bool negate) {
    // The loop variable is a reference to the pointer, so assigning it updates the caller's pair.
    for (Operand*& element : pair) {
        if (absolute) element = FPAbsolute(context, element, IntermediateRepresentation::Instruction::FP32);
        if (negate) element = FPNegate(context, element, IntermediateRepresentation::Instruction::FP32);
    }
    return pair;
}

HalfPair GetHalfUnpacked(EmitterContext& context, Operand* source, HalfSwizzle swizzle) {
    HalfPair pair{};
    switch (swizzle) {
    case HalfSwizzle::F16:
        pair[0] = UnpackHalf2x16(context, source, 0);
        pair[1] = UnpackHalf2x16(context, source, 1);
        break;
    case HalfSwizzle::F32: pair = {source, source}; break;
    case HalfSwizzle::H0H0:
        pair[0] = UnpackHalf2x16(context, source, 0);
        pair[1] = UnpackHalf2x16(context, source, 0);
        break;
    case HalfSwizzle::H1H1:
        pair[0] = UnpackHalf2x16(context, source, 1);
        pair[1] = UnpackHalf2x16(context, source, 1);
        break;
    // The throw does not return, so a pair of null operands cannot reach the caller.
    default: ThrowInvalidSwizzle(Common::ToUnderlying(swizzle));
    }
    return pair;
}

Operand* GetHalfPacked(EmitterContext& context, OFmt format, const HalfPair& results, int32_t rd) {
    switch (format) {
    case OFmt::F16: return PackHalf2x16(context, results[0], results[1]);
    case OFmt::F32: return results[0];
    case OFmt::MrgH0: {
        // The kept half is widened to FP32 because PackHalf2x16 takes FP32 inputs for both lanes.
        Operand* high = UnpackHalf2x16(context, Gpr(rd), 1);
        return PackHalf2x16(context, results[0], high);
    }
    case OFmt::MrgH1: {
        Operand* low = UnpackHalf2x16(context, Gpr(rd), 0);
        return PackHalf2x16(context, low, results[1]);
    }
    default: ThrowInvalidSwizzle(Common::ToUnderlying(format));
    }
}

Operand* GetPredicate(EmitterContext& context, int32_t index, bool invert) {
    Operand* predicate = OperandHelper::Register(index, RegisterType::Predicate);
    return invert ? BitwiseNot(context, predicate) : predicate;
}

void SetDest(EmitterContext& context, Operand* value, int32_t rd, bool isFP64) {
    if (!isFP64) {
        Copy(context, Gpr(rd), value);
        return;
    }
    Operand* low = UnpackDouble2x32(context, value, 0);
    // With an odd rd both copies target the same register, and the high word, written last,
    // remains.
    Copy(context, Gpr(rd), low);
    Operand* high = UnpackDouble2x32(context, value, 1);
    Copy(context, Gpr(rd | 1), high);
}

Operand* ZeroExtendTo32(EmitterContext& context, Operand* value, int32_t size) {
    // Size 8 shifts by 24 and leaves 0xFF. Masking the count with 31 turns size 0 into a shift by
    // 0 instead of an undefined shift by 32.
    uint32_t mask = 0xFFFFFFFFu >> ((32 - size) & 31);
    return BitwiseAnd(context, value, OperandHelper::Constant(static_cast<int32_t>(mask)));
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmitHelper
