// Paired half-precision arithmetic and comparisons (HADD2, HMUL2, HFMA2, HSET2, HSETP2): each
// lane is computed as an FP32 value and packed back to binary16 as the output format says.
#include "Graphics.Shader/Decoders/InstViews.h"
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
using InstEmitHelper::HalfPair;

namespace {

constexpr Instruction FP32 = Instruction::FP32;

HalfPair Unpacked(EmitterContext& context, Operand* source, HalfSwizzle swizzle, bool absolute, bool negate) {
    HalfPair pair = InstEmitHelper::GetHalfUnpacked(context, source, swizzle);
    return InstEmitHelper::FPAbsNeg(context, pair, absolute, negate);
}

// A constant-buffer word is one FP32 value for both lanes.
template <class View>
HalfPair CbufPair(EmitterContext& context, const View& op, bool absolute, bool negate) {
    Operand* word = GetSrc(context, op, Source::Cbuf, FP32);
    return Unpacked(context, word, HalfSwizzle::F32, absolute, negate);
}

void WriteHalf(EmitterContext& context, OFmt format, const HalfPair& res, int32_t rd) {
    Operand* value = InstEmitHelper::GetHalfPacked(context, format, res, rd);
    Copy(context, Gpr(rd), value);
}

enum class HalfOp { Add, Multiply };

void EmitHadd2Hmul2(EmitterContext& context, int32_t rd, OFmt format, const HalfPair& srcA, const HalfPair& srcB,
                    HalfOp halfOp, bool saturate) {
    bool isAdd = halfOp == HalfOp::Add;
    HalfPair res{};
    for (size_t i = 0; i < res.size(); i++) {
        res[i] = isAdd ? FPAdd(context, srcA[i], srcB[i], FP32) : FPMultiply(context, srcA[i], srcB[i], FP32);
        if (saturate) res[i] = Saturate(context, res[i], FP32);
    }
    WriteHalf(context, format, res, rd);
}

// HFMA2_32I has neither an output format nor saturation: it writes F16 pairs as they come.
template <class View>
void EmitHfma2(EmitterContext& context, const View& op, const HalfPair& srcA, const HalfPair& srcB,
               const HalfPair& srcC) {
    OFmt format = OFmt::F16;
    bool saturate = false;
    if constexpr (requires { op.Sat(); }) {
        format = op.OFmt();
        saturate = op.Sat();
    }
    int32_t rd = op.Rd();
    HalfPair res{};
    for (size_t i = 0; i < res.size(); i++) {
        res[i] = FPFusedMultiplyAdd(context, srcA[i], srcB[i], srcC[i], FP32);
        if (saturate) res[i] = Saturate(context, res[i], FP32);
    }
    WriteHalf(context, format, res, rd);
}

void EmitHset2(EmitterContext& context, int32_t rd, int32_t srcPred, FComp cond, BoolOp combine, const HalfPair& srcA,
               const HalfPair& srcB, bool srcPredInv, bool boolFloat) {
    Operand* low = GetFPComparison(context, cond, srcA[0], srcB[0], FP32);
    Operand* high = GetFPComparison(context, cond, srcA[1], srcB[1], FP32);
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    low = InstEmitAluHelper::GetPredLogicalOp(context, combine, low, pred);
    high = InstEmitAluHelper::GetPredLogicalOp(context, combine, high, pred);

    Operand* value;
    if (boolFloat) {
        Operand* lowValue = ConditionalSelect(context, low, Const(FloatOne), Const(0));
        Operand* highValue = ConditionalSelect(context, high, Const(FloatOne), Const(0));
        value = PackHalf2x16(context, lowValue, highValue);
    } else {
        Operand* lowHalf = BitwiseAnd(context, low, Const(0xFFFF));
        Operand* highHalf = ShiftLeft(context, high, Const(16));
        value = BitwiseOr(context, lowHalf, highHalf);
    }
    Copy(context, Gpr(rd), value);
}

void EmitHsetp2(EmitterContext& context, int32_t pd, int32_t pdn, int32_t srcPred, FComp cond, BoolOp combine,
                const HalfPair& srcA, const HalfPair& srcB, bool srcPredInv, bool laneAnd) {
    Operand* low = GetFPComparison(context, cond, srcA[0], srcB[0], FP32);
    Operand* high = GetFPComparison(context, cond, srcA[1], srcB[1], FP32);
    if (laneAnd) {
        low = BitwiseAnd(context, low, high);
        high = BitwiseNot(context, low);
    }
    Operand* pred = InstEmitHelper::GetPredicate(context, srcPred, srcPredInv);
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, combine, low, pred);
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, combine, high, pred);
    Copy(context, Predicate(pd), first);
    Copy(context, Predicate(pdn), second);
}

} // namespace

void Hadd2R(EmitterContext& context) {
    InstHadd2R op = context.GetOp<InstHadd2R>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = Unpacked(context, Gpr(op.Rb()), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHadd2Hmul2(context, op.Rd(), op.OFmt(), srcA, srcB, HalfOp::Add, op.Sat());
}
void Hadd2I(EmitterContext& context) {
    InstHadd2I op = context.GetOp<InstHadd2I>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHadd2Hmul2(context, op.Rd(), op.OFmt(), srcA, srcB, HalfOp::Add, op.Sat());
}
void Hadd2C(EmitterContext& context) {
    InstHadd2C op = context.GetOp<InstHadd2C>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = CbufPair(context, op, op.AbsB(), op.NegB());
    EmitHadd2Hmul2(context, op.Rd(), op.OFmt(), srcA, srcB, HalfOp::Add, op.Sat());
}
void Hadd232i(EmitterContext& context) {
    InstHadd232i op = context.GetOp<InstHadd232i>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, op.NegA());
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.Imm32());
    EmitHadd2Hmul2(context, op.Rd(), OFmt::F16, srcA, srcB, HalfOp::Add, op.Sat());
}

void Hmul2R(EmitterContext& context) {
    InstHmul2R op = context.GetOp<InstHmul2R>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), false);
    HalfPair srcB = Unpacked(context, Gpr(op.Rb()), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHadd2Hmul2(context, op.Rd(), op.OFmt(), srcA, srcB, HalfOp::Multiply, op.Sat());
}
void Hmul2I(EmitterContext& context) {
    InstHmul2I op = context.GetOp<InstHmul2I>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHadd2Hmul2(context, op.Rd(), op.OFmt(), srcA, srcB, HalfOp::Multiply, op.Sat());
}
// NegA (bit 43) negates the constant, not A.
void Hmul2C(EmitterContext& context) {
    InstHmul2C op = context.GetOp<InstHmul2C>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), false);
    HalfPair srcB = CbufPair(context, op, op.AbsB(), op.NegA());
    EmitHadd2Hmul2(context, op.Rd(), op.OFmt(), srcA, srcB, HalfOp::Multiply, op.Sat());
}
void Hmul232i(EmitterContext& context) {
    InstHmul232i op = context.GetOp<InstHmul232i>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, false);
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.Imm32());
    EmitHadd2Hmul2(context, op.Rd(), OFmt::F16, srcA, srcB, HalfOp::Multiply, op.Sat());
}

void Hfma2R(EmitterContext& context) {
    InstHfma2R op = context.GetOp<InstHfma2R>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, false);
    HalfPair srcB = Unpacked(context, Gpr(op.Rb()), op.BSwizzle(), false, op.NegB());
    HalfPair srcC = Unpacked(context, Gpr(op.Rc()), op.CSwizzle(), false, op.NegC());
    EmitHfma2(context, op, srcA, srcB, srcC);
}
void Hfma2I(EmitterContext& context) {
    InstHfma2I op = context.GetOp<InstHfma2I>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, false);
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    HalfPair srcC = Unpacked(context, Gpr(op.Rc()), op.CSwizzle(), false, op.NegC());
    EmitHfma2(context, op, srcA, srcB, srcC);
}
// NegA (bit 56) negates B.
void Hfma2C(EmitterContext& context) {
    InstHfma2C op = context.GetOp<InstHfma2C>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, false);
    HalfPair srcB = CbufPair(context, op, false, op.NegA());
    HalfPair srcC = Unpacked(context, Gpr(op.Rc()), op.CSwizzle(), false, op.NegC());
    EmitHfma2(context, op, srcA, srcB, srcC);
}
void Hfma2Rc(EmitterContext& context) {
    InstHfma2Rc op = context.GetOp<InstHfma2Rc>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, false);
    HalfPair srcB = Unpacked(context, Gpr(op.Rc()), op.BSwizzle(), false, op.NegA());
    HalfPair srcC = CbufPair(context, op, false, op.NegC());
    EmitHfma2(context, op, srcA, srcB, srcC);
}
// Rd is the addend and the destination. The A swizzle and NegC lie inside the immediate's bits,
// so an immediate whose high half has those bits set also swizzles A and negates C.
void Hfma232i(EmitterContext& context) {
    InstHfma232i op = context.GetOp<InstHfma232i>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), false, false);
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.Imm32());
    HalfPair srcC = Unpacked(context, Gpr(op.Rd()), HalfSwizzle::F16, false, op.NegC());
    EmitHfma2(context, op, srcA, srcB, srcC);
}

void Hset2R(EmitterContext& context) {
    InstHset2R op = context.GetOp<InstHset2R>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = Unpacked(context, Gpr(op.Rb()), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHset2(context, op.Rd(), op.SrcPred(), op.FComp(), op.Bop(), srcA, srcB, op.SrcPredInv(), op.Bval());
}
void Hset2I(EmitterContext& context) {
    InstHset2I op = context.GetOp<InstHset2I>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHset2(context, op.Rd(), op.SrcPred(), op.FComp(), op.Bop(), srcA, srcB, op.SrcPredInv(), op.Bval());
}
void Hset2C(EmitterContext& context) {
    InstHset2C op = context.GetOp<InstHset2C>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = CbufPair(context, op, false, op.NegB());
    EmitHset2(context, op.Rd(), op.SrcPred(), op.FComp(), op.Bop(), srcA, srcB, op.SrcPredInv(), op.Bval());
}

void Hsetp2R(EmitterContext& context) {
    InstHsetp2R op = context.GetOp<InstHsetp2R>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = Unpacked(context, Gpr(op.Rb()), op.BSwizzle(), op.AbsB(), op.NegB());
    EmitHsetp2(context, op.Pd(), op.Pdn(), op.SrcPred(), op.FComp(), op.Bop(), srcA, srcB, op.SrcPredInv(), op.HAnd());
}
void Hsetp2I(EmitterContext& context) {
    InstHsetp2I op = context.GetOp<InstHsetp2I>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = InstEmitHelper::GetHalfSrc(context, op.BimmH0(), op.BimmH1());
    EmitHsetp2(context, op.Pd(), op.Pdn(), op.SrcPred(), op.FComp(), op.Bop(), srcA, srcB, op.SrcPredInv(), op.HAnd());
}
void Hsetp2C(EmitterContext& context) {
    InstHsetp2C op = context.GetOp<InstHsetp2C>();
    HalfPair srcA = Unpacked(context, Gpr(op.Ra()), op.ASwizzle(), op.AbsA(), op.NegA());
    HalfPair srcB = CbufPair(context, op, op.AbsB(), op.NegB());
    EmitHsetp2(context, op.Pd(), op.Pdn(), op.SrcPred(), op.FComp(), op.Bop(), srcA, srcB, op.SrcPredInv(), op.HAnd());
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
