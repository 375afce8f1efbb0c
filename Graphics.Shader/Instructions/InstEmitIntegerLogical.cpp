// Bitwise logic: LOP, LOP32I and the three-operand truth tables of LOP3.
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Decoders/LogicOp.h"
#include "Graphics.Shader/Decoders/PredicateOp.h"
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

constexpr int32_t NoPredicate = 7;

void EmitLopPredWrite(EmitterContext& context, Operand* res, PredicateOp predOp, int32_t pred) {
    if (pred == NoPredicate) return;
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
void EmitLopForm(EmitterContext& context, Operand* srcB) {
    View op = context.GetOp<View>();
    EmitLop(context, static_cast<LogicOp>(Bits(context, 41, 2)), static_cast<PredicateOp>(Bits(context, 44, 2)),
            RegA(context), srcB, Rd(context), Bits(context, 48, 3), op.NegA(), op.NegB(), op.X(), op.WriteCC());
}

void EmitLop3(EmitterContext& context, Operand* srcB, int32_t table, PredicateOp predOp, int32_t predDest,
              bool extended, bool writeFlags) {
    Operand* srcA = RegA(context);
    Operand* srcC = RegC(context);
    Operand* res = Lop3Expression::GetFromTruthTable(context, srcA, srcB, srcC, table);
    EmitLopPredWrite(context, res, predOp, predDest);
    Copy(context, Gpr(Rd(context)), res);
    InstEmitAluHelper::SetZnFlags(context, res, writeFlags, extended);
}

} // namespace

void LopR(EmitterContext& context) { EmitLopForm<InstLopR>(context, RegB(context)); }
void LopI(EmitterContext& context) { EmitLopForm<InstLopI>(context, IntImm(context)); }
void LopC(EmitterContext& context) { EmitLopForm<InstLopC>(context, Cbuf(context)); }

void Lop32i(EmitterContext& context) {
    InstLop32i op = context.GetOp<InstLop32i>();
    EmitLop(context, static_cast<LogicOp>(Bits(context, 53, 2)), PredicateOp::F, RegA(context), Imm32(context),
            Rd(context), NoPredicate, op.NegA(), op.NegB(), op.X(), op.WriteCC());
}

void Lop3R(EmitterContext& context) {
    InstLop3R op = context.GetOp<InstLop3R>();
    EmitLop3(context, RegB(context), Bits(context, 28, 8), static_cast<PredicateOp>(Bits(context, 36, 2)),
             Bits(context, 48, 3), op.X(), op.WriteCC());
}
void Lop3I(EmitterContext& context) {
    EmitLop3(context, IntImm(context), Bits(context, 48, 8), PredicateOp::F, NoPredicate, false,
             context.GetOp<InstLop3I>().WriteCC());
}
void Lop3C(EmitterContext& context) {
    EmitLop3(context, Cbuf(context), Bits(context, 48, 8), PredicateOp::F, NoPredicate, false,
             context.GetOp<InstLop3C>().WriteCC());
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
