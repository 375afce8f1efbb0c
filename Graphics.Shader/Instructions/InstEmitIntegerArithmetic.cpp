// Integer addition and multiplication: IADD, IADD32I, IADD3, IMAD, IMUL, ISCADD, LEA and XMAD.
#include <string>
#include <utility>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Decoders/AvgMode.h"
#include "Graphics.Shader/Decoders/HalfSelect.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/Lrs.h"
#include "Graphics.Shader/Decoders/XmadCop.h"
#include "Graphics.Shader/Decoders/XmadCop2.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitIntegerFlags.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace Decoders;

namespace {

// Index of the condition flag that extended sums read as their carry-in.
constexpr int32_t CarryFlag = 2;

// Recognises only a literal zero known at translation time; a register that happens to hold zero
// at run time does not count. The type is tested first because Value is meaningful here only for a
// constant.
bool IsConstantZero(Operand* operand) {
    return operand->Type() == IntermediateRepresentation::OperandType::Constant && operand->Value() == 0;
}

// Forms without the field behave as if nothing were negated, which lets one emitter serve both
// kinds.
template <class View>
AvgMode AvgModeOf(const View& op) {
    if constexpr (requires { op.AvgMode(); }) {
        return op.AvgMode();
    } else {
        return AvgMode::NoNeg;
    }
}

// A negated term of a plain sum is its two's complement; of an extended (X) sum it is its
// complement, so that a + ~b + carry continues a multi-word subtraction.
template <class View>
void EmitIadd(EmitterContext& context) {
    View op = context.GetOp<View>();
    AvgMode avgMode = op.AvgMode();
    bool extended = op.X();
    bool writeFlags = op.WriteCC();
    bool negA = avgMode == AvgMode::NegA;
    bool negB = avgMode == AvgMode::NegB;
    Operand* first = RegA(op);
    Operand* second = IntSrc<View::SourceB>(op);
    if (negA) {
        // b - a is b + ~a + 1: the flags see b as the first addend.
        std::swap(first, second);
    }

    Operand* carryIn = nullptr;
    Operand* res = nullptr;
    if (extended) {
        // Only the complement is taken, because the missing +1 arrives as the carry of the lower
        // word. For 0x1_00000000 - 1, the low word is 0 + ~1 + 1 = 0xFFFFFFFF with no carry, and
        // the high word is then 1 + ~0 + 0 = 0.
        if (negA || negB) second = BitwiseNot(context, second);
        Operand* sum = IAdd(context, first, second);
        // A flag may read as all ones when set; added unmasked it would subtract 1 instead of
        // adding it.
        Operand* carry = BitwiseAnd(context, Flag(CarryFlag), Const(1));
        res = IAdd(context, sum, carry);
        carryIn = Flag(CarryFlag);
    } else if (negA || negB) {
        Operand* negated = INegate(context, second);
        res = IAdd(context, first, negated);
        // The result uses the negated term, but the flags need the sum written as first + ~second
        // + 1. The two differ in carry when second is 0: 5 + 0 does not carry, while 5 +
        // 0xFFFFFFFF + 1 does, as a subtraction without borrow should. The constant carry-in of -1
        // stands for a set flag.
        if (writeFlags) second = BitwiseNot(context, second);
        carryIn = Const(-1);
    } else {
        res = IAdd(context, first, second);
    }

    // Flags are derived before Rd is written, since Rd may be the same register as a source and
    // the flags still need the old operands.
    SetIaddFlags(context, {.Result = res, .A = first, .B = second, .CarryIn = carryIn, .Extended = extended},
                 writeFlags);
    Copy(context, Gpr(op.Rd()), res);
}

// Selected halves are zero-extended: H1 of 0x8000FFFF is 0x8000 and H0 is 0xFFFF. An unknown
// selection is logged and the whole word is used, so emission continues.
Operand* Iadd3Extend(EmitterContext& context, Operand* term, HalfSelect select) {
    switch (select) {
    case HalfSelect::B32: return term;
    case HalfSelect::H0: return BitwiseAnd(context, term, Const(0xFFFF));
    case HalfSelect::H1: return ShiftRightU32(context, term, Const(16));
    default:
        Log(context, "Iadd3 has invalid component selection " + std::to_string(Common::ToUnderlying(select)) + ".");
        return term;
    }
}

// Only the register form selects halves and shifts the partial sum; the others add whole words.
template <class View>
void EmitIadd3(EmitterContext& context) {
    View op = context.GetOp<View>();
    Lrs mode = Lrs::None;
    HalfSelect partA = HalfSelect::B32;
    HalfSelect partB = HalfSelect::B32;
    HalfSelect partC = HalfSelect::B32;
    // Checked at compile time; views without this accessor keep the defaults above, which append
    // no extra instruction.
    if constexpr (requires { op.Lrs(); }) {
        mode = op.Lrs();
        partA = op.PartA();
        partB = op.PartB();
        partC = op.PartC();
    }
    Operand* srcA = Iadd3Extend(context, RegA(op), partA);
    // Negation follows the half selection, so it applies to the 32-bit extended value: H0 of
    // 0xFFFF negates to -65535, not to 1.
    if (op.NegA()) srcA = INegate(context, srcA);
    Operand* srcB = Iadd3Extend(context, IntSrc<View::SourceB>(op), partB);
    if (op.NegB()) srcB = INegate(context, srcB);
    Operand* srcC = Iadd3Extend(context, RegC(op), partC);
    if (op.NegC()) srcC = INegate(context, srcC);

    Operand* res = IAdd(context, srcA, srcB);
    // The shift acts on A + B only, before C joins. With A = 1, B = 2 and a left shift, the
    // partial sum is 0x30000 and C is added to that unshifted.
    if (mode == Lrs::RightShift) {
        res = ShiftRightU32(context, res, Const(16));
    } else if (mode == Lrs::LeftShift) {
        res = ShiftLeft(context, res, Const(16));
    }
    res = IAdd(context, res, srcC);
    Copy(context, Gpr(op.Rd()), res);
}

// IMUL is IMAD without an addend (SourceC Zero) or negation; IMAD32I adds Rd, its destination.
template <class View>
void EmitImad(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* srcA = RegA(op);
    Operand* srcB = IntSrc<View::SourceB>(op);
    Operand* srcC = IntSrc<View::SourceC>(op);
    AvgMode avgMode = AvgModeOf(op);
    // The product is negated through its factor B. Mode NegB negates the addend C, not the operand
    // called B.
    if (avgMode == AvgMode::NegA) {
        srcB = INegate(context, srcB);
    } else if (avgMode == AvgMode::NegB) {
        srcC = INegate(context, srcC);
    }

    bool signedA = op.ASigned();
    bool signedB = op.BSigned();
    Operand* res = nullptr;
    // The low 32 bits of a product are the same for signed and unsigned operands, so the sign
    // flags matter only for the high word.
    if (!op.Hilo()) {
        res = IMultiply(context, srcA, srcB);
    } else if (signedA && signedB) {
        res = MultiplyHighS32(context, srcA, srcB);
    } else {
        res = MultiplyHighU32(context, srcA, srcB);
        if (signedA != signedB) {
            // The unsigned high word over-counts by u * 2^32 when the signed operand is negative.
            Operand* signedOp = signedA ? srcA : srcB;
            Operand* unsignedOp = signedA ? srcB : srcA;
            // The arithmetic shift gives -1 for a negative operand and 0 otherwise, so the
            // correction is -u or nothing. For -1 * 2 the unsigned high word is 1; adding -2 gives
            // -1, the high word of -2.
            Operand* sign = ShiftRightS32(context, signedOp, Const(31));
            Operand* correction = IMultiply(context, unsignedOp, sign);
            res = IAdd(context, res, correction);
        }
    }

    // Leaves out a pointless addition for forms whose addend is the constant zero.
    if (!IsConstantZero(srcC)) res = IAdd(context, res, srcC);
    Copy(context, Gpr(op.Rd()), res);
}

// ISCADD32I has no negation.
template <class View>
void EmitIscadd(EmitterContext& context) {
    View op = context.GetOp<View>();
    AvgMode avgMode = AvgModeOf(op);
    bool writeFlags = op.WriteCC();
    // The scale applies to A alone: A = 3, shift 2 and B = 5 give 17.
    Operand* shifted = ShiftLeft(context, RegA(op), Const(op.Shift()));
    Operand* first = shifted;
    Operand* second = IntSrc<View::SourceB>(op);
    // Subtracting the shifted term makes B the minuend, B - (A << shift). After the swap, second
    // is the term to negate in both modes.
    if (avgMode == AvgMode::NegA) std::swap(first, second);
    if (avgMode == AvgMode::NegA || avgMode == AvgMode::NegB) {
        Operand* negated = INegate(context, second);
        Operand* res = IAdd(context, first, negated);
        if (writeFlags) {
            // As in EmitIadd, the flags see the subtraction as first + ~second + 1. The complement
            // is appended only when the flags are wanted.
            Operand* complement = BitwiseNot(context, second);
            SetIaddFlags(context, {.Result = res, .A = first, .B = complement, .CarryIn = Const(-1)}, writeFlags);
        }
        Copy(context, Gpr(op.Rd()), res);
        return;
    }
    Operand* res = IAdd(context, first, second);
    SetIaddFlags(context, {.Result = res, .A = first, .B = second}, writeFlags);
    Copy(context, Gpr(op.Rd()), res);
}

// Computes (A << shift) + B, with the sign applied after the shift. A = 4, shift 3 and B = 100
// give 132, or 68 when A is negated.
template <class View>
void EmitLea(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* shifted = ShiftLeft(context, RegA(op), Const(op.Shift()));
    if (op.NegA()) shifted = INegate(context, shifted);
    Operand* res = IAdd(context, shifted, IntSrc<View::SourceB>(op));
    Copy(context, Gpr(op.Rd()), res);
}

// Computes the high word of an address: the 64-bit value with A as low word and C as high word is
// shifted left, its upper 32 bits are taken, and B is added.
template <class View>
void EmitLeaHi(EmitterContext& context) {
    View op = context.GetOp<View>();
    int32_t shift = op.Shift();
    Operand* srcA = RegA(op);
    Operand* low = ShiftLeft(context, srcA, Const(shift));
    // These are the bits of A that cross into the high word. With shift 4, A = 0xF0000001 and C =
    // 2, the spill is 0xF and the high word 0x2F. Shift 0 is handled apart because it would need a
    // right shift by 32, which a 32-bit shift does not define.
    Operand* spill = shift == 0 ? Const(0) : ShiftRightU32(context, srcA, Const(32 - shift));
    Operand* highPart = ShiftLeft(context, IntSrc<View::SourceC>(op), Const(shift));
    Operand* high = BitwiseOr(context, spill, highPart);
    // Both words are negated together, since the low one decides the borrow. For low 1 and high 0
    // the high word must become 0xFFFFFFFF; negating it alone would leave 0.
    if (op.NegA()) high = InstEmitAluHelper::NegateLong(context, low, high).second;
    Operand* res = IAdd(context, high, IntSrc<View::SourceB>(op));
    Copy(context, Gpr(op.Rd()), res);
}

// Picks a half and widens it. For 0x8001FFFF: high signed gives 0xFFFF8001, low signed 0xFFFFFFFF,
// high unsigned 0x8001 and low unsigned 0xFFFF. The right shifts extend by themselves, so the high
// half needs no mask.
Operand* Extend16To32(EmitterContext& context, Operand* value, bool high, bool isSigned) {
    if (high && isSigned) return ShiftRightS32(context, value, Const(16));
    if (isSigned) return BitfieldExtractS32(context, value, Const(0), Const(16));
    if (high) return ShiftRightU32(context, value, Const(16));
    return BitwiseAnd(context, value, Const(0xFFFF));
}

// The forms that lack a flag read it clear.
template <class View>
bool XmadHighB(const View& op) {
    if constexpr (requires { op.HiloB(); }) {
        return op.HiloB();
    } else {
        return false;
    }
}

template <class View>
bool XmadProductShiftLeft(const View& op) {
    if constexpr (requires { op.Psl(); }) {
        return op.Psl();
    } else {
        return false;
    }
}

template <class View>
bool XmadMerge(const View& op) {
    if constexpr (requires { op.Mrg(); }) {
        return op.Mrg();
    } else {
        return false;
    }
}

// The register and immediate forms have five modes, the constant-buffer forms four.
constexpr int32_t LastMode(XmadCop) { return 4; }
// The overload is chosen by the enum type; the argument's value is not used.
constexpr int32_t LastMode(XmadCop2) { return 3; }

// Multiplies two 16-bit halves, adjusts C by mode, adds them with an optional carry, and may merge
// part of B into the result. Wider multiplications are built from several such steps.
template <class View>
void EmitXmad(EmitterContext& context) {
    View op = context.GetOp<View>();
    int32_t modeValue = Common::ToUnderlying(op.Cop());
    // A mode out of range is logged and nothing is emitted, leaving Rd and the flags as they were.
    if (modeValue < 0 || modeValue > LastMode(op.Cop())) {
        Log(context, "Invalid XMAD mode \"" + Common::ToString(op.Cop()) + "\".");
        return;
    }
    // Both mode enums share the switch below, so values 0..3 must mean the same in each.
    XmadCop mode = static_cast<XmadCop>(modeValue);
    // The full word of B is kept beside extB, because Cbcc and the merge take its low half
    // whichever half was multiplied.
    Operand* srcB = IntSrc<View::SourceB>(op);
    Operand* srcC = IntSrc<View::SourceC>(op);
    bool writeFlags = op.WriteCC();
    Operand* extA = Extend16To32(context, RegA(op), op.HiloA(), op.ASigned());
    Operand* extB = Extend16To32(context, srcB, XmadHighB(op), op.BSigned());

    Operand* product = IMultiply(context, extA, extB);
    // Puts a cross product of low and high halves at its weight of 2^16; its upper 16 bits are
    // lost.
    if (XmadProductShiftLeft(op)) product = ShiftLeft(context, product, Const(16));

    switch (mode) {
    case XmadCop::Clo: srcC = BitwiseAnd(context, srcC, Const(0xFFFF)); break;
    case XmadCop::Chi: srcC = ShiftRightU32(context, srcC, Const(16)); break;
    // Each factor that is negative after extension takes 0x10000 off C, so two negative factors
    // take off 0x20000. An unsigned half is zero-extended, leaving bit 31 clear and contributing
    // nothing.
    case XmadCop::Csfu: {
        Operand* signA = ShiftRightU32(context, extA, Const(31));
        Operand* offA = ShiftLeft(context, signA, Const(16));
        Operand* signB = ShiftRightU32(context, extB, Const(31));
        Operand* offB = ShiftLeft(context, signB, Const(16));
        Operand* offset = IAdd(context, offA, offB);
        srcC = ISubtract(context, srcC, offset);
        break;
    }
    case XmadCop::Cbcc: {
        // The low half of B lands in bits 16..31 and is added to C; the high half is shifted out.
        Operand* shiftedB = ShiftLeft(context, srcB, Const(16));
        srcC = IAdd(context, srcC, shiftedB);
        break;
    }
    default: break;
    }

    Operand* res = nullptr;
    if (op.X()) {
        // The carry continues a wider product + C; C is added as the flags assume.
        Operand* sum = IAdd(context, product, srcC);
        // Read ahead of SetIaddFlags, which may replace the carry this sum depends on.
        Operand* carry = BitwiseAnd(context, Flag(CarryFlag), Const(1));
        res = IAdd(context, sum, carry);
        SetIaddFlags(context, {.Result = res, .A = product, .B = srcC, .CarryIn = Flag(CarryFlag), .Extended = true},
                     writeFlags);
    } else {
        res = IAdd(context, product, srcC);
        SetIaddFlags(context, {.Result = res, .A = product, .B = srcC}, writeFlags);
    }

    // Merging comes after the flags, so they describe the full sum. A sum of 0x12345678 with B =
    // 0xAAAABBBB is stored as 0xBBBB5678.
    if (XmadMerge(op)) {
        Operand* low = BitwiseAnd(context, res, Const(0xFFFF));
        Operand* highB = ShiftLeft(context, srcB, Const(16));
        res = BitwiseOr(context, low, highB);
    }
    Copy(context, Gpr(op.Rd()), res);
}

} // namespace

#include "Graphics.Shader/Instructions/Forms/EmitIadd.inc"
#include "Graphics.Shader/Instructions/Forms/EmitIadd3.inc"
#include "Graphics.Shader/Instructions/Forms/EmitImad.inc"
#include "Graphics.Shader/Instructions/Forms/EmitIscadd.inc"
#include "Graphics.Shader/Instructions/Forms/EmitLea.inc"
#include "Graphics.Shader/Instructions/Forms/EmitLeaHi.inc"
#include "Graphics.Shader/Instructions/Forms/EmitXmad.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
