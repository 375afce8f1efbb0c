// Bitwise logic: LOP, LOP32I and the three-operand truth tables of LOP3.
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/PredicateOp.h"
#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/Lop3Expression.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace Decoders;

namespace {

void EmitLopPredWrite(EmitterContext& context, Operand* res, PredicateOp predOp, int32_t pred) {
    if (pred == PT) return;
    Operand* value = nullptr;
    switch (predOp) {
    case PredicateOp::F: value = Const(0); break;
    case PredicateOp::T: value = Const(-1); break;
    case PredicateOp::Z: value = ICompareEqual(context, res, Const(0)); break;
    default: value = ICompareNotEqual(context, res, Const(0)); break;
    }
    Copy(context, Predicate(pred), value);
}

void EmitLop(EmitterContext& context, LogicOp logicOp, PredicateOp predOp, Operand* srcA, Operand* srcB, int32_t rd,
             int32_t predDest, bool invertA, bool invertB, bool extended, bool writeFlags) {
    if (invertA) srcA = BitwiseNot(context, srcA);
    if (invertB) srcB = BitwiseNot(context, srcB);

    Operand* res = srcB;
    switch (logicOp) {
    case LogicOp::And: res = BitwiseAnd(context, srcA, srcB); break;
    case LogicOp::Or: res = BitwiseOr(context, srcA, srcB); break;
    case LogicOp::Xor: res = BitwiseExclusiveOr(context, srcA, srcB); break;
    default: break;
    }

    EmitLopPredWrite(context, res, predOp, predDest);
    Copy(context, Gpr(rd), res);
    InstEmitAluHelper::SetZnFlags(context, res, writeFlags, extended);
}

template <class View>
void EmitLopForm(EmitterContext& context, const View& op, Operand* srcB) {
    EmitLop(context, op.LogicOp(), op.PredicateOp(), RegA(op), srcB, op.Rd(), op.LPd(), op.NegA(), op.NegB(), op.X(),
            op.WriteCC());
}

template <class View>
void EmitLop3(EmitterContext& context, const View& op, Operand* srcB, PredicateOp predOp, int32_t predDest,
              bool extended) {
    Operand* srcA = RegA(op);
    Operand* srcC = RegC(op);
    Operand* res = Lop3Expression::GetFromTruthTable(context, srcA, srcB, srcC, op.Lut());
    EmitLopPredWrite(context, res, predOp, predDest);
    Copy(context, Gpr(op.Rd()), res);
    InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC(), extended);
}

} // namespace

void LopR(EmitterContext& context) {
    InstLopR op = context.GetOp<InstLopR>();
    EmitLopForm(context, op, RegB(op));
}
void LopI(EmitterContext& context) {
    InstLopI op = context.GetOp<InstLopI>();
    EmitLopForm(context, op, IntImm(op));
}
void LopC(EmitterContext& context) {
    InstLopC op = context.GetOp<InstLopC>();
    EmitLopForm(context, op, Cbuf(op));
}

void Lop32i(EmitterContext& context) {
    InstLop32i op = context.GetOp<InstLop32i>();
    EmitLop(context, op.LogicOp(), PredicateOp::F, RegA(op), Imm32(op), op.Rd(), PT, op.NegA(), op.NegB(), op.X(),
            op.WriteCC());
}

void Lop3R(EmitterContext& context) {
    InstLop3R op = context.GetOp<InstLop3R>();
    EmitLop3(context, op, RegB(op), op.PredicateOp(), op.LPd(), op.X());
}
void Lop3I(EmitterContext& context) {
    InstLop3I op = context.GetOp<InstLop3I>();
    EmitLop3(context, op, IntImm(op), PredicateOp::F, PT, false);
}
void Lop3C(EmitterContext& context) {
    InstLop3C op = context.GetOp<InstLop3C>();
    EmitLop3(context, op, Cbuf(op), PredicateOp::F, PT, false);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
