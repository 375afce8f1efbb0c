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

// Emits two- and three-operand bitwise logic, each result feeding up to three outputs: a
// predicate, Rd and the Z and N flags. EmitLop and EmitLop3 compute the value, then pass it to
// EmitLopPredWrite, which emits nothing for PT and otherwise writes a constant or a test of the
// value against zero. The small templates let both emitters serve views that lack some of these
// fields.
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

// A form without a predicate destination writes none, and one without X never extends.
template <class View>
PredicateOp PredicateOpOf(const View& op) {
    // Tests for LPd, not PredicateOp, so that this helper and PredicateDestOf agree on which views
    // have a destination. The branch not taken is never instantiated, so the view needn't have the
    // member.
    if constexpr (requires { op.LPd(); }) {
        return op.PredicateOp();
    } else {
        return PredicateOp::F;
    }
}

template <class View>
int32_t PredicateDestOf(const View& op) {
    if constexpr (requires { op.LPd(); }) {
        return op.LPd();
    } else {
        return PT;
    }
}

template <class View>
bool IsExtended(const View& op) {
    // Decided at compile time, so a view without X still compiles.
    if constexpr (requires { op.X(); }) {
        return op.X();
    } else {
        return false;
    }
}

template <class View>
void EmitLop(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* srcA = RegA(op);
    Operand* srcB = IntSrc<View::SourceB>(op);
    // Inversion comes before the operation, so And with NegB clears in A the bits set in B.
    if (op.NegA()) srcA = BitwiseNot(context, srcA);
    if (op.NegB()) srcB = BitwiseNot(context, srcB);

    // Any operation other than the three below passes B through, already inverted if NegB is set,
    // which makes it a move or a NOT.
    Operand* res = srcB;
    switch (op.LogicOp()) {
    case LogicOp::And: res = BitwiseAnd(context, srcA, srcB); break;
    case LogicOp::Or: res = BitwiseOr(context, srcA, srcB); break;
    case LogicOp::Xor: res = BitwiseExclusiveOr(context, srcA, srcB); break;
    default: break;
    }

    EmitLopPredWrite(context, res, PredicateOpOf(op), PredicateDestOf(op));
    Copy(context, Gpr(op.Rd()), res);
    InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC(), IsExtended(op));
}

template <class View>
void EmitLop3(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* srcA = RegA(op);
    Operand* srcB = IntSrc<View::SourceB>(op);
    Operand* srcC = RegC(op);
    // No separate inversion of the inputs is needed: a table over three bits can express it.
    Operand* res = Lop3Expression::GetFromTruthTable(context, srcA, srcB, srcC, op.Lut());
    EmitLopPredWrite(context, res, PredicateOpOf(op), PredicateDestOf(op));
    Copy(context, Gpr(op.Rd()), res);
    InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC(), IsExtended(op));
}

} // namespace

#include "Graphics.Shader/Instructions/Forms/EmitLop.inc"
#include "Graphics.Shader/Instructions/Forms/EmitLop3.inc"

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
