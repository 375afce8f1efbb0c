// Single and double precision comparisons and selections (FSET, FSETP, FCMP, FMNMX, DSET,
// DSETP, DMNMX) and the sixteen float conditions they share with the half-precision forms.
#include <string>

#include "Common/Arena.h"
#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitFloatHelper.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using Decoders::BoolOp;
using Decoders::FComp;
using IntermediateRepresentation::Instruction;

// The condition is a bit set: 1 is less, 2 is equal, 4 is greater and 8 adds the unordered case.
// So 3 is less or equal, 5 is not equal, and 9 is less or unordered. The results are booleans with
// 0 for false and -1 for true.
Operand* FloatForms::GetFPComparison(EmitterContext& context, FComp cond, Operand* a, Operand* b, Instruction type) {
    int32_t value = Common::ToUnderlying(cond);
    // The range check must precede the table lookup, since a masked value outside 0 to 15 would
    // otherwise pick some unrelated relation.
    if (value < 0 || value > 15) {
        throw Common::ArgumentException("Unexpected condition \"" + std::to_string(value) + "\".");
    }
    // These two conditions do not depend on the operands, so they return constants and append no
    // IR.
    if (cond == FComp::F) return Const(0);
    if (cond == FComp::T) return Const(-1);
    // Num and Nan ask just whether the operands are ordered. They are answered from the NaN tests,
    // and one is the complement of the other.
    if (cond == FComp::Num || cond == FComp::Nan) {
        Operand* aIsNan = IsNan(context, a, type);
        Operand* bIsNan = IsNan(context, b, type);
        Operand* either = BitwiseOr(context, aIsNan, bIsNan);
        return cond == FComp::Nan ? either : BitwiseNot(context, either);
    }

    // The IR has no builder for every float relation, so the comparison is made directly.
    static constexpr Instruction Relations[] = {
        Instruction::Comment,
        Instruction::CompareLess,
        Instruction::CompareEqual,
        Instruction::CompareLessOrEqual,
        Instruction::CompareGreater,
        Instruction::CompareNotEqual,
        Instruction::CompareGreaterOrEqual,
    };
    using IntermediateRepresentation::OperandListView;
    using IntermediateRepresentation::Operation;
    Operand* res = IntermediateRepresentation::OperandHelper::Local();
    // The relation is combined with the operand type, so the same table serves FP32 and FP64.
    Instruction relation = Relations[value & 7] | type;
    context.Append(Common::Arena::Current().New<Operation>(relation, res, OperandListView{a, b}));
    // Without bit 3 the plain relation is the answer. With it, a NaN in either operand must make
    // the condition true, so both NaN tests are joined to the relation below.
    if ((value & 8) == 0) return res;

    Operand* aIsNan = IsNan(context, a, type);
    res = BitwiseOr(context, res, aIsNan);
    Operand* bIsNan = IsNan(context, b, type);
    return BitwiseOr(context, res, bIsNan);
}

namespace InstEmit {

using namespace FloatForms;
using namespace Decoders;

namespace {

constexpr int32_t ZeroFlag = 0;
constexpr int32_t NegativeFlag = 1;

// The comparison is joined with a source predicate, and BVal then decides what Rd receives: the
// boolean mask or a float. Rd is a single register even when the operands are doubles.
template <class View>
void EmitFset(EmitterContext& context) {
    constexpr Instruction type = FpType<View>;
    View op = context.GetOp<View>();
    auto [srcA, srcB] = GetAbsNegSources(context, op, type);
    Operand* res = GetFPComparison(context, op.FComp(), srcA, srcB, type);
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    res = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), res, pred);

    // The mask is an integer, 0 or -1, so its flags come from the integer helper.
    if (!op.BVal()) {
        Copy(context, Gpr(op.Rd()), res);
        InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC());
        return;
    }
    // In this form true is written as 1.0 and false as 0.0.
    Operand* value = ConditionalSelect(context, res, Const(FloatOne), Const(0));
    Copy(context, Gpr(op.Rd()), value);
    if (op.WriteCC()) {
        // Rd holds a float here, so the flags come from float comparisons, in FP32 whatever the
        // width of the compared operands.
        Operand* isZero = FPCompareEqual(context, value, Const(0), Instruction::FP32);
        Copy(context, Flag(ZeroFlag), isZero);
        Operand* isNegative = FPCompareLess(context, value, Const(0), Instruction::FP32);
        Copy(context, Flag(NegativeFlag), isNegative);
    }
}

template <class View>
void EmitFsetp(EmitterContext& context) {
    constexpr Instruction type = FpType<View>;
    View op = context.GetOp<View>();
    auto [srcA, srcB] = GetAbsNegSources(context, op, type);
    Operand* res = GetFPComparison(context, op.FComp(), srcA, srcB, type);
    // The comparison is inverted before it meets the predicate, so Pdn is not simply the opposite
    // of Pd: with an AND and a false predicate both come out false.
    Operand* inverse = BitwiseNot(context, res);
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), res, pred);
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, op.Bop(), inverse, pred);
    // Both results are computed before either is stored, because Pd may be the very predicate that
    // was read as a source.
    Copy(context, Predicate(op.Pd()), first);
    Copy(context, Predicate(op.Pdn()), second);
}

// Rd = C compared with 0.0 ? A : B.
template <class View>
void EmitFcmp(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* srcA = Gpr(op.Ra());
    Operand* srcB = GetSrc<View::SourceB>(context, op, Instruction::FP32);
    Operand* srcC = GetSrc<View::SourceC>(context, op, Instruction::FP32);
    // The constant 0 has the bit pattern of 0.0. If C is NaN an ordered condition fails and B is
    // chosen, while an unordered one chooses A.
    Operand* cmp = GetFPComparison(context, op.FComp(), srcC, Const(0), Instruction::FP32);
    Operand* res = ConditionalSelect(context, cmp, srcA, srcB);
    Copy(context, Gpr(op.Rd()), res);
}

// The predicate selects the minimum when true, the maximum when false.
template <class View>
void EmitFmnmx(EmitterContext& context) {
    constexpr Instruction type = FpType<View>;
    View op = context.GetOp<View>();
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    auto [srcA, srcB] = GetAbsNegSources(context, op, type);
    // The predicate is known only when the shader runs, so both extremes are computed and the
    // select picks one. When one operand is NaN, both extremes equal the other operand.
    Operand* min = MinMax(context, srcA, srcB, Extremum::Minimum, type);
    Operand* max = MinMax(context, srcA, srcB, Extremum::Maximum, type);
    Operand* res = ConditionalSelect(context, pred, min, max);
    InstEmitHelper::SetDest(context, res, op.Rd(), type == Instruction::FP64);
    InstEmitAluHelper::SetFPZnFlags(context, res, op.WriteCC(), type);
}

} // namespace

#include "Graphics.Shader/Instructions/Forms/EmitFcmp.inc"
#include "Graphics.Shader/Instructions/Forms/EmitFmnmx.inc"
#include "Graphics.Shader/Instructions/Forms/EmitFset.inc"
#include "Graphics.Shader/Instructions/Forms/EmitFsetp.inc"

} // namespace InstEmit

} // namespace Ferrow::Graphics::Shader::Instructions
