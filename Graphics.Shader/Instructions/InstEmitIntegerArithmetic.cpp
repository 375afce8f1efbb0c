// Integer addition and multiplication: IADD, IADD32I, IADD3, IMAD, IMUL, ISCADD, LEA and XMAD.
#include <string>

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

constexpr int32_t CarryFlag = 2;

bool IsConstantZero(Operand* operand) {
    return operand->Type() == IntermediateRepresentation::OperandType::Constant && operand->Value() == 0;
}

// A negated term of a plain sum is its two's complement; of an extended (X) sum it is its
// complement, so that a + ~b + carry continues a multi-word subtraction.
void EmitIadd(EmitterContext& context, Operand* srcA, Operand* srcB, int32_t rd, AvgMode avgMode, bool extended,
              bool writeFlags) {
    bool negA = avgMode == AvgMode::NegA;
    bool negB = avgMode == AvgMode::NegB;
    Operand* first = srcA;
    Operand* second = srcB;
    if (negA) {
        // b - a is b + ~a + 1: the flags see b as the first addend.
        first = srcB;
        second = srcA;
    }

    Operand* carryIn = nullptr;
    Operand* res = nullptr;
    if (extended) {
        if (negA || negB) second = BitwiseNot(context, second);
        Operand* sum = IAdd(context, first, second);
        Operand* carry = BitwiseAnd(context, Flag(CarryFlag), Const(1));
        res = IAdd(context, sum, carry);
        carryIn = Flag(CarryFlag);
    } else if (negA || negB) {
        Operand* negated = INegate(context, second);
        res = IAdd(context, first, negated);
        if (writeFlags) second = BitwiseNot(context, second);
        carryIn = Const(-1);
    } else {
        res = IAdd(context, first, second);
    }

    SetIaddFlags(context, res, first, second, carryIn, writeFlags, extended);
    Copy(context, Gpr(rd), res);
}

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
void EmitIadd3(EmitterContext& context, const View& op, Operand* srcB) {
    Lrs mode = Lrs::None;
    HalfSelect partA = HalfSelect::B32;
    HalfSelect partB = HalfSelect::B32;
    HalfSelect partC = HalfSelect::B32;
    if constexpr (requires { op.Lrs(); }) {
        mode = op.Lrs();
        partA = op.PartA();
        partB = op.PartB();
        partC = op.PartC();
    }
    Operand* srcA = Iadd3Extend(context, RegA(op), partA);
    if (op.NegA()) srcA = INegate(context, srcA);
    srcB = Iadd3Extend(context, srcB, partB);
    if (op.NegB()) srcB = INegate(context, srcB);
    Operand* srcC = Iadd3Extend(context, RegC(op), partC);
    if (op.NegC()) srcC = INegate(context, srcC);

    Operand* res = IAdd(context, srcA, srcB);
    if (mode == Lrs::RightShift) {
        res = ShiftRightU32(context, res, Const(16));
    } else if (mode == Lrs::LeftShift) {
        res = ShiftLeft(context, res, Const(16));
    }
    res = IAdd(context, res, srcC);
    Copy(context, Gpr(op.Rd()), res);
}

void EmitImad(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int32_t rd, AvgMode avgMode,
              bool signedA, bool signedB, bool high) {
    if (avgMode == AvgMode::NegA) {
        srcB = INegate(context, srcB);
    } else if (avgMode == AvgMode::NegB) {
        srcC = INegate(context, srcC);
    }

    Operand* res = nullptr;
    if (!high) {
        res = IMultiply(context, srcA, srcB);
    } else if (signedA && signedB) {
        res = MultiplyHighS32(context, srcA, srcB);
    } else {
        res = MultiplyHighU32(context, srcA, srcB);
        if (signedA != signedB) {
            // The unsigned high word over-counts by u * 2^32 when the signed operand is negative.
            Operand* signedOp = signedA ? srcA : srcB;
            Operand* unsignedOp = signedA ? srcB : srcA;
            Operand* sign = ShiftRightS32(context, signedOp, Const(31));
            Operand* correction = IMultiply(context, unsignedOp, sign);
            res = IAdd(context, res, correction);
        }
    }

    if (!IsConstantZero(srcC)) res = IAdd(context, res, srcC);
    Copy(context, Gpr(rd), res);
}

template <class View>
void EmitImadForm(EmitterContext& context, const View& op, Operand* srcB, Operand* srcC) {
    EmitImad(context, RegA(op), srcB, srcC, op.Rd(), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

template <class View>
void EmitImulForm(EmitterContext& context, const View& op, Operand* srcB) {
    EmitImad(context, RegA(op), srcB, Const(0), op.Rd(), AvgMode::NoNeg, op.ASigned(), op.BSigned(), op.Hilo());
}

void EmitIscadd(EmitterContext& context, Operand* srcA, Operand* srcB, int32_t rd, int32_t shift, AvgMode avgMode,
                bool writeFlags) {
    Operand* shifted = ShiftLeft(context, srcA, Const(shift));
    Operand* first = shifted;
    Operand* second = srcB;
    if (avgMode == AvgMode::NegA) {
        first = srcB;
        second = shifted;
    }
    if (avgMode == AvgMode::NegA || avgMode == AvgMode::NegB) {
        Operand* negated = INegate(context, second);
        Operand* res = IAdd(context, first, negated);
        if (writeFlags) {
            Operand* complement = BitwiseNot(context, second);
            SetIaddFlags(context, res, first, complement, Const(-1), true, false);
        }
        Copy(context, Gpr(rd), res);
        return;
    }
    Operand* res = IAdd(context, first, second);
    SetIaddFlags(context, res, first, second, nullptr, writeFlags, false);
    Copy(context, Gpr(rd), res);
}

void EmitLea(EmitterContext& context, Operand* srcA, Operand* srcB, int32_t rd, bool negA, int32_t shift) {
    Operand* shifted = ShiftLeft(context, srcA, Const(shift));
    if (negA) shifted = INegate(context, shifted);
    Operand* res = IAdd(context, shifted, srcB);
    Copy(context, Gpr(rd), res);
}

void EmitLeaHi(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int32_t rd, bool negA,
               int32_t shift) {
    Operand* low = ShiftLeft(context, srcA, Const(shift));
    Operand* spill = shift == 0 ? Const(0) : ShiftRightU32(context, srcA, Const(32 - shift));
    Operand* highPart = ShiftLeft(context, srcC, Const(shift));
    Operand* high = BitwiseOr(context, spill, highPart);
    if (negA) high = InstEmitAluHelper::NegateLong(context, low, high).second;
    Operand* res = IAdd(context, high, srcB);
    Copy(context, Gpr(rd), res);
}

Operand* Extend16To32(EmitterContext& context, Operand* value, bool high, bool isSigned) {
    if (high && isSigned) return ShiftRightS32(context, value, Const(16));
    if (isSigned) return BitfieldExtractS32(context, value, Const(0), Const(16));
    if (high) return ShiftRightU32(context, value, Const(16));
    return BitwiseAnd(context, value, Const(0xFFFF));
}

struct XmadOptions {
    bool SignedA;
    bool SignedB;
    bool HighA;
    bool HighB;
    bool ProductShiftLeft;
    bool Merge;
    bool Extended;
    bool WriteFlags;
};

void EmitXmad(EmitterContext& context, XmadCop mode, Operand* srcA, Operand* srcB, Operand* srcC, int32_t rd,
              const XmadOptions& o) {
    if (Common::ToUnderlying(mode) < 0 || Common::ToUnderlying(mode) > 4) {
        Log(context, "Invalid XMAD mode \"" + Common::ToString(mode) + "\".");
        return;
    }
    Operand* extA = Extend16To32(context, srcA, o.HighA, o.SignedA);
    Operand* extB = Extend16To32(context, srcB, o.HighB, o.SignedB);

    Operand* product = IMultiply(context, extA, extB);
    if (o.ProductShiftLeft) product = ShiftLeft(context, product, Const(16));

    switch (mode) {
    case XmadCop::Clo: srcC = BitwiseAnd(context, srcC, Const(0xFFFF)); break;
    case XmadCop::Chi: srcC = ShiftRightU32(context, srcC, Const(16)); break;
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
        Operand* shiftedB = ShiftLeft(context, srcB, Const(16));
        srcC = IAdd(context, srcC, shiftedB);
        break;
    }
    default: break;
    }

    Operand* res = nullptr;
    if (o.Extended) {
        // The carry continues a wider product + C; C is added as the flags assume.
        Operand* sum = IAdd(context, product, srcC);
        Operand* carry = BitwiseAnd(context, Flag(CarryFlag), Const(1));
        res = IAdd(context, sum, carry);
        SetIaddFlags(context, res, product, srcC, Flag(CarryFlag), o.WriteFlags, true);
    } else {
        res = IAdd(context, product, srcC);
        SetIaddFlags(context, res, product, srcC, nullptr, o.WriteFlags, false);
    }

    if (o.Merge) {
        Operand* low = BitwiseAnd(context, res, Const(0xFFFF));
        Operand* highB = ShiftLeft(context, srcB, Const(16));
        res = BitwiseOr(context, low, highB);
    }
    Copy(context, Gpr(rd), res);
}

void EmitXmad(EmitterContext& context, XmadCop2 mode, Operand* srcA, Operand* srcB, Operand* srcC, int32_t rd,
              const XmadOptions& o) {
    int32_t value = Common::ToUnderlying(mode);
    if (value < 0 || value > 3) {
        Log(context, "Invalid XMAD mode \"" + Common::ToString(mode) + "\".");
        return;
    }
    EmitXmad(context, static_cast<XmadCop>(value), srcA, srcB, srcC, rd, o);
}

} // namespace

void IaddR(EmitterContext& context) {
    InstIaddR op = context.GetOp<InstIaddR>();
    EmitIadd(context, RegA(op), RegB(op), op.Rd(), op.AvgMode(), op.X(), op.WriteCC());
}
void IaddI(EmitterContext& context) {
    InstIaddI op = context.GetOp<InstIaddI>();
    EmitIadd(context, RegA(op), IntImm(op), op.Rd(), op.AvgMode(), op.X(), op.WriteCC());
}
void IaddC(EmitterContext& context) {
    InstIaddC op = context.GetOp<InstIaddC>();
    EmitIadd(context, RegA(op), Cbuf(op), op.Rd(), op.AvgMode(), op.X(), op.WriteCC());
}
void Iadd32i(EmitterContext& context) {
    InstIadd32i op = context.GetOp<InstIadd32i>();
    EmitIadd(context, RegA(op), Imm32(op), op.Rd(), op.AvgMode(), op.X(), op.WriteCC());
}

void Iadd3R(EmitterContext& context) {
    InstIadd3R op = context.GetOp<InstIadd3R>();
    EmitIadd3(context, op, RegB(op));
}
void Iadd3I(EmitterContext& context) {
    InstIadd3I op = context.GetOp<InstIadd3I>();
    EmitIadd3(context, op, IntImm(op));
}
void Iadd3C(EmitterContext& context) {
    InstIadd3C op = context.GetOp<InstIadd3C>();
    EmitIadd3(context, op, Cbuf(op));
}

void ImadR(EmitterContext& context) {
    InstImadR op = context.GetOp<InstImadR>();
    EmitImadForm(context, op, RegB(op), RegC(op));
}
void ImadI(EmitterContext& context) {
    InstImadI op = context.GetOp<InstImadI>();
    EmitImadForm(context, op, IntImm(op), RegC(op));
}
void ImadC(EmitterContext& context) {
    InstImadC op = context.GetOp<InstImadC>();
    EmitImadForm(context, op, Cbuf(op), RegC(op));
}
void ImadRc(EmitterContext& context) {
    InstImadRc op = context.GetOp<InstImadRc>();
    EmitImadForm(context, op, RegC(op), Cbuf(op));
}
void Imad32i(EmitterContext& context) {
    InstImad32i op = context.GetOp<InstImad32i>();
    EmitImad(context, RegA(op), Imm32(op), Gpr(op.Rd()), op.Rd(), op.AvgMode(), op.ASigned(), op.BSigned(), op.Hilo());
}

void ImulR(EmitterContext& context) {
    InstImulR op = context.GetOp<InstImulR>();
    EmitImulForm(context, op, RegB(op));
}
void ImulI(EmitterContext& context) {
    InstImulI op = context.GetOp<InstImulI>();
    EmitImulForm(context, op, IntImm(op));
}
void ImulC(EmitterContext& context) {
    InstImulC op = context.GetOp<InstImulC>();
    EmitImulForm(context, op, Cbuf(op));
}
void Imul32i(EmitterContext& context) {
    InstImul32i op = context.GetOp<InstImul32i>();
    EmitImulForm(context, op, Imm32(op));
}

void IscaddR(EmitterContext& context) {
    InstIscaddR op = context.GetOp<InstIscaddR>();
    EmitIscadd(context, RegA(op), RegB(op), op.Rd(), op.Shift(), op.AvgMode(), op.WriteCC());
}
void IscaddI(EmitterContext& context) {
    InstIscaddI op = context.GetOp<InstIscaddI>();
    EmitIscadd(context, RegA(op), IntImm(op), op.Rd(), op.Shift(), op.AvgMode(), op.WriteCC());
}
void IscaddC(EmitterContext& context) {
    InstIscaddC op = context.GetOp<InstIscaddC>();
    EmitIscadd(context, RegA(op), Cbuf(op), op.Rd(), op.Shift(), op.AvgMode(), op.WriteCC());
}
void Iscadd32i(EmitterContext& context) {
    InstIscadd32i op = context.GetOp<InstIscadd32i>();
    EmitIscadd(context, RegA(op), Imm32(op), op.Rd(), op.Shift(), AvgMode::NoNeg, op.WriteCC());
}

void LeaR(EmitterContext& context) {
    InstLeaR op = context.GetOp<InstLeaR>();
    EmitLea(context, RegA(op), RegB(op), op.Rd(), op.NegA(), op.Shift());
}
void LeaI(EmitterContext& context) {
    InstLeaI op = context.GetOp<InstLeaI>();
    EmitLea(context, RegA(op), IntImm(op), op.Rd(), op.NegA(), op.Shift());
}
void LeaC(EmitterContext& context) {
    InstLeaC op = context.GetOp<InstLeaC>();
    EmitLea(context, RegA(op), Cbuf(op), op.Rd(), op.NegA(), op.Shift());
}
void LeaHiR(EmitterContext& context) {
    InstLeaHiR op = context.GetOp<InstLeaHiR>();
    EmitLeaHi(context, RegA(op), RegB(op), RegC(op), op.Rd(), op.NegA(), op.Shift());
}
void LeaHiC(EmitterContext& context) {
    InstLeaHiC op = context.GetOp<InstLeaHiC>();
    EmitLeaHi(context, RegA(op), Cbuf(op), RegC(op), op.Rd(), op.NegA(), op.Shift());
}

void XmadR(EmitterContext& context) {
    InstXmadR op = context.GetOp<InstXmadR>();
    XmadOptions o{op.ASigned(), op.BSigned(), op.HiloA(), op.HiloB(), op.Psl(), op.Mrg(), op.X(), op.WriteCC()};
    EmitXmad(context, op.Cop(), RegA(op), RegB(op), RegC(op), op.Rd(), o);
}
void XmadI(EmitterContext& context) {
    InstXmadI op = context.GetOp<InstXmadI>();
    XmadOptions o{op.ASigned(), op.BSigned(), op.HiloA(), false, op.Psl(), op.Mrg(), op.X(), op.WriteCC()};
    EmitXmad(context, op.Cop(), RegA(op), Const(op.Imm16()), RegC(op), op.Rd(), o);
}
void XmadC(EmitterContext& context) {
    InstXmadC op = context.GetOp<InstXmadC>();
    XmadOptions o{op.ASigned(), op.BSigned(), op.HiloA(), op.HiloB(), op.Psl(), op.Mrg(), op.X(), op.WriteCC()};
    EmitXmad(context, op.Cop(), RegA(op), Cbuf(op), RegC(op), op.Rd(), o);
}
void XmadRc(EmitterContext& context) {
    InstXmadRc op = context.GetOp<InstXmadRc>();
    XmadOptions o{op.ASigned(), op.BSigned(), op.HiloA(), op.HiloB(), false, false, op.X(), op.WriteCC()};
    EmitXmad(context, op.Cop(), RegA(op), RegC(op), Cbuf(op), op.Rd(), o);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
