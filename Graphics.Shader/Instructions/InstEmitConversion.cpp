// Conversions between float widths, to and from integers, and between integer widths (F2F, F2I,
// I2F, I2I).
#include <bit>
#include <cstdint>
#include <string>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/DstFmt.h"
#include "Graphics.Shader/Decoders/IDstFmt.h"
#include "Graphics.Shader/Decoders/ISrcDstFmt.h"
#include "Graphics.Shader/Decoders/ISrcFmt.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/IntegerRound.h"
#include "Graphics.Shader/Decoders/RoundMode2.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitFloatHelper.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace FloatForms;
using namespace Decoders;

namespace {

// F16 counts as FP32 because half values are widened to FP32 when read and packed again in
// WriteFP, so F64 alone changes the IR type.
Instruction TypeOf(DstFmt format) { return format == DstFmt::F64 ? Instruction::FP64 : Instruction::FP32; }

// Raw values 1 to 3 pass and anything else, such as 0 or 4, throws. The check has to come before a
// format is used, because TypeOf and the format tests in the unpackers would quietly treat an
// unknown value as FP32.
void CheckFloatFormat(DstFmt format) {
    int32_t value = Common::ToUnderlying(format);
    if (value < 1 || value > 3) {
        throw Common::ArgumentException("Invalid floating point type \"" + std::to_string(value) + "\".");
    }
}

// The float source by format; a binary16 source is the lane the high-half flag picks.
Operand* UnpackHalfLane(EmitterContext& context, Operand* word, bool high) {
    // The pair holds the low half at index 0 and the high half at index 1, both already widened to
    // FP32.
    InstEmitHelper::HalfPair pair = InstEmitHelper::GetHalfUnpacked(context, word, HalfSwizzle::F16);
    return pair[high ? 1 : 0];
}

// The high flag matters for F16 alone. F32 hands back the register operand itself, so later code
// must treat the result as read-only.
Operand* UnpackReg(EmitterContext& context, DstFmt format, bool high, int32_t reg) {
    CheckFloatFormat(format);
    if (format == DstFmt::F16) return UnpackHalfLane(context, Gpr(reg), high);
    if (format == DstFmt::F64) return InstEmitHelper::DoubleRegister(context, reg);
    return Gpr(reg);
}

// For F64 the word serves only to carry its slot and offset, from which the double is read afresh,
// so it must be a constant-buffer operand and not a copy of one.
Operand* UnpackCbuf(EmitterContext& context, DstFmt format, bool high, Operand* word) {
    CheckFloatFormat(format);
    if (format == DstFmt::F16) return UnpackHalfLane(context, word, high);
    if (format == DstFmt::F64) {
        return InstEmitHelper::DoubleConstantBuffer(context, word->GetCbufSlot(), word->GetCbufOffset());
    }
    return word;
}

// value: the float immediate's 32 bits (Imm20 shifted left by 12).
Operand* UnpackImm(EmitterContext& context, DstFmt format, bool high, int32_t imm20) {
    CheckFloatFormat(format);
    // With Imm20 0x3C000 the word is 0x3C000000: its high half 0x3C00 is 1.0 in binary16 and its
    // low half is 0. The low half receives just the last four bits of the immediate. F64 ignores
    // this word and builds its operand from imm20 again.
    Operand* bits = InstEmitHelper::FloatImmediate(imm20);
    if (format == DstFmt::F16) return UnpackHalfLane(context, bits, high);
    if (format == DstFmt::F64) return InstEmitHelper::DoubleImmediate(context, imm20);
    return bits;
}

// The view fixes its operand source at compile time, so one branch is instantiated and a view
// needs accessors for its own source alone. F16 and F32 come back as FP32 and F64 as FP64, which
// is the width TypeOf reports for the same format.
template <class View>
Operand* FloatSource(EmitterContext& context, const View& op) {
    DstFmt format = op.SrcFmt();
    if constexpr (View::SourceB == Source::RegB) {
        return UnpackReg(context, format, op.Sh(), op.Rb());
    } else if constexpr (View::SourceB == Source::Cbuf) {
        Operand* word = IntermediateRepresentation::OperandHelper::ConstantBuffer(op.CbufSlot(), op.CbufOffset());
        return UnpackCbuf(context, format, op.Sh(), word);
    } else {
        static_assert(View::SourceB == Source::Imm, "a float source is a register, a constant or an immediate");
        return UnpackImm(context, format, op.Sh(), op.Imm20());
    }
}

// The value must already have the width TypeOf gives for format. A binary16 result goes in the low
// half and the zero second component clears the upper 16 bits of Rd, so nothing of the old
// register survives.
void WriteFP(EmitterContext& context, DstFmt format, Operand* value, int32_t rd) {
    if (format == DstFmt::F16) {
        Operand* packed = PackHalf2x16(context, value, Const(0));
        Copy(context, Gpr(rd), packed);
    } else {
        InstEmitHelper::SetDest(context, value, rd, format == DstFmt::F64);
    }
}

// Brings a value to the float width of the destination; binary16 values travel as FP32.
Operand* ConvertWidth(EmitterContext& context, Operand* value, DstFmt from, DstFmt to) {
    // F16 to F32 and back needs no instruction here: both are FP32 in the IR, and the loss of
    // precision for F16 happens when WriteFP packs the value.
    if (TypeOf(from) == TypeOf(to)) return value;
    return from == DstFmt::F64 ? FP64ConvertToFP32(context, value) : FP32ConvertToFP64(context, value);
}

// The order is fixed: modifiers in the source width, rounding, width change, saturation in the
// destination width, then the write. Moving a step across ConvertWidth would pair a value with the
// wrong type.
template <class View>
void EmitF2F(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* src = FloatSource(context, op);
    DstFmt srcType = op.SrcFmt();
    DstFmt dstType = op.DstFmt();
    CheckFloatFormat(dstType);
    Instruction type = TypeOf(dstType);
    // Negation comes before rounding because the directed modes depend on the sign: 1.5 negated
    // and then floored is -2, while flooring first would give -1.
    Operand* value = AbsNeg(context, src, op.AbsB(), op.NegB(), TypeOf(srcType));
    // Rounding to a whole number applies when both formats match; for a change of width the
    // rounding mode is not consulted. The destination's type is usable here because it equals the
    // source's.
    if (srcType == dstType) {
        switch (op.RoundMode()) {
        case IntegerRound::Round: value = FPRound(context, value, type); break;
        case IntegerRound::Floor: value = FPFloor(context, value, type); break;
        case IntegerRound::Ceil: value = FPCeiling(context, value, type); break;
        case IntegerRound::Trunc: value = FPTruncate(context, value, type); break;
        default: break;
        }
    }
    value = ConvertWidth(context, value, srcType, dstType);
    if (op.Sat()) value = Saturate(context, value, type);
    WriteFP(context, dstType, value, op.Rd());
}

// A float constant of the source's width.
Operand* FloatConstant(EmitterContext& context, double value, Instruction type) {
    // A double has to be assembled by an instruction, so this path appends IR, while a float is a
    // plain constant of its bits. The narrowing to float is exact just for values a float can
    // hold, which is why RangeOf picks its FP32 limits with care.
    if (type == Instruction::FP64) return PackDouble2x32(context, value);
    return Const(std::bit_cast<int32_t>(static_cast<float>(value)));
}

// Limits for one destination format. Min and Max are doubles so that the 32-bit limits are exact,
// and MaxBits is the integer written when a value lies above Max; -1 there stands for the pattern
// 0xFFFFFFFF.
struct IntRange {
    double Min;
    double Max; // the largest value of the source width not above the integer maximum
    int32_t MaxBits;
    bool Signed;
};

// A float has 24 significant bits, so just below 2^31 its neighbours are 128 apart and just below
// 2^32 they are 256 apart. That gives 2147483648 - 128 = 2147483520 and 4294967296 - 256 =
// 4294967040. Using 2147483647 for FP32 would round up to 2147483648, which the signed conversion
// cannot represent. The 64-bit formats share the 32-bit limits.
IntRange RangeOf(IDstFmt format, Instruction type) {
    bool fp32 = type == Instruction::FP32;
    switch (format) {
    case IDstFmt::U16: return {0, 65535, 65535, false};
    case IDstFmt::S16: return {-32768, 32767, 32767, true};
    case IDstFmt::S32:
    case IDstFmt::S64: return {-2147483648.0, fp32 ? 2147483520.0 : 2147483647.0, INT32_MAX, true};
    default: return {0, fp32 ? 4294967040.0 : 4294967295.0, -1, false};
    }
}

// Rounds, then saturates to the destination's range (NaN gives 0) before converting: the
// host's conversion is undefined out of range, the console's clamps.
template <class View>
void EmitF2I(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* src = FloatSource(context, op);
    DstFmt srcType = op.SrcFmt();
    IDstFmt dstType = op.IDstFmt();
    // The message does not stop the translation: Rd still gets a result, saturated to the 32-bit
    // range of the same signedness.
    if (dstType == IDstFmt::U64 || dstType == IDstFmt::S64) {
        Log(context, "F2I to the 64-bit integer format \"" + Common::ToString(dstType) +
                         "\" is translated as 32 bits: the high word is not written.");
    }
    Instruction type = TypeOf(srcType);
    Operand* value = AbsNeg(context, src, op.AbsB(), op.NegB(), type);
    switch (op.RoundMode()) {
    case RoundMode2::Round: value = FPRound(context, value, type); break;
    case RoundMode2::Floor: value = FPFloor(context, value, type); break;
    case RoundMode2::Ceil: value = FPCeiling(context, value, type); break;
    // Any mode other than the three named truncates. Since the value is whole after this switch,
    // the conversion below has no fraction left to round in its own way.
    default: value = FPTruncate(context, value, type); break;
    }

    IntRange range = RangeOf(dstType, type);
    // NaN is replaced before the clamp because the host's minimum and maximum give no defined
    // result for it.
    Operand* isNan = IsNan(context, value, type);
    Operand* zero = Zero(context, type);
    Operand* number = ConditionalSelect(context, isNan, zero, value);
    Operand* low = FloatConstant(context, range.Min, type);
    Operand* high = FloatConstant(context, range.Max, type);
    Operand* raised = FPMaximum(context, number, low, type);
    Operand* clamped = FPMinimum(context, raised, high, type);

    Operand* converted;
    if (type == Instruction::FP64) {
        converted = range.Signed ? FP64ConvertToS32(context, clamped) : FP64ConvertToU32(context, clamped);
    } else {
        converted = range.Signed ? FP32ConvertToS32(context, clamped) : FP32ConvertToU32(context, clamped);
    }
    // FP64 holds both 32-bit maxima exactly and FP32 holds 65535 and 32767, so those cases skip
    // the extra select. The cast through uint32_t makes MaxBits -1 compare as 4294967295.
    if (type == Instruction::FP32 && range.Max != static_cast<double>(static_cast<uint32_t>(range.MaxBits))) {
        // FP32 cannot hold the 32-bit maxima, so values above the largest float below them
        // saturate here.
        Operand* over = FPCompareLess(context, high, number, type);
        // The test reads the value from before the clamp, since the clamped one can no longer
        // exceed the limit. For U32, 4294967296.0 is clamped to 4294967040.0 but selected as
        // 0xFFFFFFFF, while exactly 4294967040.0 keeps its own conversion.
        converted = ConditionalSelect(context, over, Const(range.MaxBits), converted);
    }
    Copy(context, Gpr(op.Rd()), converted);
}

struct IntFormat {
    int32_t Size; // 8, 16, 32 or 64
    bool Signed;
};

// The low two bits choose the size and bit 2 the sign: 5 is 16 bits signed, 2 is 32 bits unsigned.
// The mask keeps the index inside the table for any input.
IntFormat FormatOf(int32_t value) {
    static constexpr int32_t Sizes[] = {8, 16, 32, 64};
    return {Sizes[value & 3], (value & 4) != 0};
}

// Sizes of 32 and 64 pass through and ignore the byte selection. For a signed byte with selection
// 2, eight bits are taken from bit 16, so 0x00FF0000 yields -1; unsigned it yields 255.
Operand* ExtractNarrow(EmitterContext& context, Operand* value, IntFormat format, int32_t byteSelection) {
    if (format.Size > 16) return value;
    Operand* offset = Const(byteSelection * 8);
    Operand* size = Const(format.Size);
    return format.Signed ? BitfieldExtractS32(context, value, offset, size)
                         : BitfieldExtractU32(context, value, offset, size);
}

// The integer forms pass register B, the integer immediate or the constant-buffer word on.
template <class View>
Operand* IntSource(EmitterContext& context, const View& op) {
    // The immediate is handled apart because GetSrc would read the same field as a float
    // immediate. In the other branch FP32 merely asks for a single 32-bit word.
    if constexpr (View::SourceB == Source::Imm) {
        return InstEmitHelper::IntImmediate(op.Imm20());
    } else {
        return GetSrc<View::SourceB>(context, op, Instruction::FP32);
    }
}

template <class View>
void EmitI2F(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* src = IntSource(context, op);
    ISrcFmt srcType = op.ISrcFmt();
    DstFmt dstType = op.DstFmt();
    CheckFloatFormat(dstType);
    IntFormat format = FormatOf(Common::ToUnderlying(srcType));
    // Translation goes on after the message, using the 32-bit conversion of the format's
    // signedness.
    if (format.Size == 64) {
        Log(context, "I2F from the 64-bit integer format \"" + Common::ToString(srcType) +
                         "\" is translated from the low word alone.");
    }
    Operand* value = src;
    if (op.AbsB()) value = IAbsolute(context, value);
    if (op.NegB()) value = INegate(context, value);
    value = ExtractNarrow(context, value, format, op.ByteSel());
    if (dstType == DstFmt::F64) {
        // Signedness decides the meaning of the top bit: 0xFFFFFFFF becomes -1.0 when signed and
        // 4294967295.0 when unsigned.
        value = format.Signed ? IConvertS32ToFP64(context, value) : IConvertU32ToFP64(context, value);
    } else {
        value = format.Signed ? IConvertS32ToFP32(context, value) : IConvertU32ToFP32(context, value);
    }
    WriteFP(context, dstType, value, op.Rd());
}

// Saturation reads the value with the source's signedness: an unsigned 0xFFFFFFFF is above
// every signed maximum, a negative signed value below every unsigned minimum.
Operand* SaturateInt(EmitterContext& context, Operand* value, bool srcSigned, ISrcDstFmt dstType) {
    int64_t min = InstEmitAluHelper::GetIntMin(dstType);
    int64_t max = InstEmitAluHelper::GetIntMax(dstType);
    bool dstSigned = min < 0;
    Operand* low = Const(static_cast<int32_t>(min));
    // The maximum may be 4294967295, so it goes through uint32_t to keep its bit pattern, which
    // the unsigned operations then read correctly.
    Operand* high = Const(static_cast<int32_t>(static_cast<uint32_t>(max)));
    if (srcSigned == dstSigned) {
        return dstSigned ? IClampS32(context, value, low, high) : IClampU32(context, value, low, high);
    }
    if (srcSigned) {
        // A signed source into an unsigned range: negatives become 0, the rest is capped.
        Operand* raised = IMaximumS32(context, value, Const(0));
        // After raising, the value is not negative, so an unsigned minimum is correct: for an
        // 8-bit unsigned range -5 gives 0 and 300 gives 255. With the full 32-bit range nothing
        // can exceed the limit and the cap is dropped.
        return max == 4294967295 ? raised : IMinimumU32(context, raised, high);
    }
    // An unsigned source has no values below zero, so an upper cap suffices. It must compare
    // unsigned: 0xFFFFFFFF into a signed byte gives 127, whereas a signed minimum would see -1 and
    // keep it.
    return IMinimumU32(context, value, high);
}

template <class View>
void EmitI2I(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* src = IntSource(context, op);
    ISrcDstFmt srcType = op.ISrcFmt();
    ISrcDstFmt dstType = op.IDstFmt();
    IntFormat srcFormat = FormatOf(Common::ToUnderlying(srcType));
    // A 64-bit format on either side leaves Rd and the flags unwritten.
    if (srcFormat.Size == 64 || FormatOf(Common::ToUnderlying(dstType)).Size == 64) {
        Log(context, "I2I with a 64-bit integer format is not translated.");
        return;
    }
    // Extraction comes first so that the sign belongs to the narrow value: the signed byte 0x80 is
    // widened to -128, its absolute value is 128, and saturation to a signed byte then gives 127.
    Operand* value = ExtractNarrow(context, src, srcFormat, op.ByteSel());
    if (op.AbsB()) value = IAbsolute(context, value);
    if (op.NegB()) value = INegate(context, value);
    if (op.Sat()) value = SaturateInt(context, value, srcFormat.Signed, dstType);
    Copy(context, Gpr(op.Rd()), value);
    // The flags describe the value after modifiers and saturation, the same one that was written
    // to Rd.
    InstEmitAluHelper::SetZnFlags(context, value, op.WriteCC());
}

} // namespace

#include "Graphics.Shader/Instructions/Forms/EmitF2F.inc"
#include "Graphics.Shader/Instructions/Forms/EmitF2I.inc"
#include "Graphics.Shader/Instructions/Forms/EmitI2F.inc"
#include "Graphics.Shader/Instructions/Forms/EmitI2I.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
