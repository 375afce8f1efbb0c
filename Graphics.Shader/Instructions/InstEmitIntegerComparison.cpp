// Integer comparisons (ICMP, ISET, ISETP), IMNMX, the condition-flag tests CSET and CSETP, and
// the flags of integer sums.
#include <string>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/BoolOp.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/Instructions/InstEmit.h"
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/InstEmitIntegerFlags.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

using namespace Translation::EmitterContextInsts;
using namespace OperandForms;
using namespace Decoders;

namespace {

// Builds IR for integer compares, minimum and maximum, and condition tests, with booleans held as
// full words, 0 for false and -1 for true, so that bitwise operators also serve as logic. The
// emitters decode their View from the context, build a condition or value and copy it to a
// register or a predicate pair. Condition flags link separate instructions: SetIaddFlags writes
// them after a sum, and GetIntComparisonExtended and GetCondition read them back, so the sum has
// to be emitted before the test that depends on it.
constexpr int32_t ZeroFlag = 0;
constexpr int32_t NegativeFlag = 1;
constexpr int32_t CarryFlag = 2;
constexpr int32_t OverflowFlag = 3;
// The bits of 1.0f in IEEE 754 single precision, kept as an integer because registers are written
// as raw words.
constexpr int32_t FloatOne = 0x3F800000;

std::string UnexpectedCondition(IComp cond) { return "Unexpected condition \"" + Common::ToString(cond) + "\"."; }

// Rd = C compared with 0 ? A : B.
template <class View>
void EmitIcmp(EmitterContext& context) {
    View op = context.GetOp<View>();
    // C is the left operand and zero the right, so a signed Gt picks A for a positive C. Unsigned,
    // Lt can't hold against zero and B is taken.
    Operand* cmp = GetIntComparison(context, op.Comparison(), IntSrc<View::SourceC>(op), Const(0), op.Signed());
    Operand* res = ConditionalSelect(context, cmp, RegA(op), IntSrc<View::SourceB>(op));
    Copy(context, Gpr(op.Rd()), res);
}

// Extended, a and b are the upper words and the flags must still hold the outcome of the lower
// ones; otherwise the flags aren't read.
Operand* Compare(EmitterContext& context, IComp cond, Operand* srcA, Operand* srcB, bool isSigned, bool extended) {
    return extended ? GetIntComparisonExtended(context, cond, srcA, srcB, isSigned)
                    : GetIntComparison(context, cond, srcA, srcB, isSigned);
}

template <class View>
void EmitIset(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* res = Compare(context, op.Comparison(), RegA(op), IntSrc<View::SourceB>(op), op.Signed(), op.X());
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    // Joining two booleans gives a boolean again, so res can go to Rd as a 0 or -1 mask or steer
    // the select of the float form.
    res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), res, pred);

    if (!op.BVal()) {
        Copy(context, Gpr(op.Rd()), res);
        InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC(), op.X());
        return;
    }
    Operand* value = ConditionalSelect(context, res, Const(FloatOne), Const(0));
    Copy(context, Gpr(op.Rd()), value);
    if (op.WriteCC()) {
        using IntermediateRepresentation::Instruction;
        // The float form takes its flags from the number written: true gives 1.0 and clears Z,
        // false gives 0 and sets it. N ends up clear either way, as neither value is below zero.
        Operand* isZero = FPCompareEqual(context, value, Const(0), Instruction::FP32);
        Copy(context, Flag(ZeroFlag), isZero);
        Operand* isNegative = FPCompareLess(context, value, Const(0), Instruction::FP32);
        Copy(context, Flag(NegativeFlag), isNegative);
    }
}

// Writes the combination with the source predicate of a condition to Pd and of its inverse to Pdn.
template <class View>
void WritePredicatePair(EmitterContext& context, const View& op, Operand* res) {
    // The condition is inverted before the predicate is joined, so Pdn isn't simply the opposite
    // of Pd: with And and a false source predicate, both come out false.
    Operand* inverse = BitwiseNot(context, res);
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), res, pred);
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), inverse, pred);
    // Both results are finished before either write, so Pd may be the same predicate as the source
    // without changing what Pdn receives.
    Copy(context, Predicate(op.Pd()), first);
    Copy(context, Predicate(op.Pdn()), second);
}

template <class View>
void EmitIsetp(EmitterContext& context) {
    View op = context.GetOp<View>();
    // The outcome goes to the two predicates only; no general register or condition flag is
    // written here.
    Operand* res = Compare(context, op.Comparison(), RegA(op), IntSrc<View::SourceB>(op), op.Signed(), op.X());
    WritePredicatePair(context, op, res);
}

template <class View>
void EmitImnmx(EmitterContext& context) {
    View op = context.GetOp<View>();
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* srcA = RegA(op);
    Operand* srcB = IntSrc<View::SourceB>(op);
    // Signedness decides the order of the operands: for 0xFFFFFFFF and 1 the signed minimum is
    // 0xFFFFFFFF (-1), the unsigned one is 1.
    Operand* min = op.Signed() ? IMinimumS32(context, srcA, srcB) : IMinimumU32(context, srcA, srcB);
    Operand* max = op.Signed() ? IMaximumS32(context, srcA, srcB) : IMaximumU32(context, srcA, srcB);
    // A true predicate keeps the minimum, a false one the maximum. Both are built beforehand
    // because the predicate can depend on values known only when the shader runs.
    Operand* res = ConditionalSelect(context, pred, min, max);
    Copy(context, Gpr(op.Rd()), res);
    InstEmitAluHelper::SetZnFlags(context, res, op.WriteCC());
}

} // namespace

// Derives the flags from the finished sum and its inputs, since a 32-bit add leaves no carry
// behind. Result must be the wrapped sum of exactly these A, B and CarryIn.
void SetIaddFlags(EmitterContext& context, const IaddSum& sum, bool setCC) {
    if (!setCC) return;
    Operand* res = sum.Result;
    Operand* a = sum.A;
    Operand* b = sum.B;
    Operand* carryIn = sum.CarryIn;

    using IntermediateRepresentation::OperandType;
    if (carryIn == nullptr) {
        // An unsigned sum that wrapped is smaller than either input: 0xFFFFFFFF + 2 gives 1, which
        // is below a, so C is set.
        Operand* carry = ICompareLessUnsigned(context, res, a);
        Copy(context, Flag(CarryFlag), carry);
    } else if (carryIn->Type() == OperandType::Constant && carryIn->Value() != 0) {
        // With a fixed carry in of one, coming back to a also means a wrap. For 5 - 0, b is
        // 0xFFFFFFFF and the sum is 5 again, so C is set, meaning no borrow; 0 - 1 gives
        // 0xFFFFFFFF and clears it.
        Operand* carry = ICompareLessOrEqualUnsigned(context, res, a);
        Copy(context, Flag(CarryFlag), carry);
    } else {
        // With a carry in the sum also carries out when it comes back to exactly a.
        Operand* eq = ICompareEqual(context, res, a);
        Operand* lt = ICompareLessUnsigned(context, res, a);
        // The mask works only if carryIn is 0 or -1. When res equals a, b was 0 without a carry
        // in, which doesn't wrap, or 0xFFFFFFFF with one, which does.
        Operand* wrapped = BitwiseAnd(context, eq, carryIn);
        Operand* carry = BitwiseOr(context, wrapped, lt);
        Copy(context, Flag(CarryFlag), carry);
    }

    // Signed overflow needs inputs of equal sign and a result of the other sign, which leaves the
    // top bit set in signChange. For 0x7FFFFFFF + 1, resXorA is 0xFFFFFFFF and sameSign
    // 0x80000001, so the masked word is negative and V is set.
    Operand* resXorA = BitwiseExclusiveOr(context, res, a);
    Operand* aXorB = BitwiseExclusiveOr(context, a, b);
    Operand* sameSign = BitwiseNot(context, aXorB);
    Operand* signChange = BitwiseAnd(context, resXorA, sameSign);
    Operand* overflow = ICompareLess(context, signChange, Const(0));
    Copy(context, Flag(OverflowFlag), overflow);

    InstEmitAluHelper::SetZnFlags(context, res, setCC, sum.Extended);
}

Operand* GetIntComparison(EmitterContext& context, IComp cond, Operand* a, Operand* b, bool isSigned) {
    switch (cond) {
    // F and T ignore both operands and append no IR.
    case IComp::F: return Const(0);
    case IComp::T: return Const(-1);
    case IComp::Lt: return isSigned ? ICompareLess(context, a, b) : ICompareLessUnsigned(context, a, b);
    // Equality looks at the bits alone, so isSigned plays no part here or in Ne.
    case IComp::Eq: return ICompareEqual(context, a, b);
    case IComp::Le: return isSigned ? ICompareLessOrEqual(context, a, b) : ICompareLessOrEqualUnsigned(context, a, b);
    case IComp::Gt: return isSigned ? ICompareGreater(context, a, b) : ICompareGreaterUnsigned(context, a, b);
    case IComp::Ne: return ICompareNotEqual(context, a, b);
    case IComp::Ge:
        return isSigned ? ICompareGreaterOrEqual(context, a, b) : ICompareGreaterOrEqualUnsigned(context, a, b);
    }
    throw Common::InvalidOperationException(UnexpectedCondition(cond));
}

// Decides on the upper words and falls back on the flags when these are equal. Z then means the
// lower words were equal, and C that their subtraction had no borrow, so a's lower word was at
// least b's.
Operand* GetIntComparisonExtended(EmitterContext& context, IComp cond, Operand* a, Operand* b, bool isSigned) {
    Operand* z = Flag(ZeroFlag);
    Operand* c = Flag(CarryFlag);
    // Held as lambdas so that a compare is appended only in the cases that call it.
    auto less = [&] { return isSigned ? ICompareLess(context, a, b) : ICompareLessUnsigned(context, a, b); };
    auto greater = [&] { return isSigned ? ICompareGreater(context, a, b) : ICompareGreaterUnsigned(context, a, b); };

    switch (cond) {
    case IComp::F: return Const(0);
    case IComp::T: return Const(-1);
    case IComp::Lt: {
        // C clear means the lower words borrowed. For 0x1_00000000 against 0x1_00000001 the upper
        // words are equal and 0 - 1 clears C, so Lt holds.
        Operand* notC = BitwiseNot(context, c);
        Operand* eq = ICompareEqual(context, a, b);
        Operand* below = BitwiseAnd(context, eq, notC);
        Operand* lt = less();
        return BitwiseOr(context, lt, below);
    }
    case IComp::Eq: {
        Operand* eq = ICompareEqual(context, a, b);
        return BitwiseAnd(context, eq, z);
    }
    case IComp::Le: {
        Operand* notC = BitwiseNot(context, c);
        // Equal lower words leave C set, so Z has to be added for Le to accept them.
        Operand* belowOrEqual = BitwiseOr(context, z, notC);
        Operand* eq = ICompareEqual(context, a, b);
        Operand* lower = BitwiseAnd(context, eq, belowOrEqual);
        Operand* lt = less();
        return BitwiseOr(context, lt, lower);
    }
    case IComp::Gt: {
        Operand* notZ = BitwiseNot(context, z);
        // C alone would also accept equal lower words; requiring Z clear leaves strictly greater.
        Operand* above = BitwiseAnd(context, notZ, c);
        Operand* eq = ICompareEqual(context, a, b);
        Operand* lower = BitwiseAnd(context, eq, above);
        Operand* gt = greater();
        return BitwiseOr(context, gt, lower);
    }
    case IComp::Ne: {
        Operand* ne = ICompareNotEqual(context, a, b);
        Operand* notZ = BitwiseNot(context, z);
        return BitwiseOr(context, ne, notZ);
    }
    case IComp::Ge: {
        Operand* eq = ICompareEqual(context, a, b);
        Operand* lower = BitwiseAnd(context, eq, c);
        Operand* gt = greater();
        return BitwiseOr(context, gt, lower);
    }
    }
    throw Common::ArgumentException(UnexpectedCondition(cond));
}

// Turns flags into one boolean. N and Z set together stand for an unordered result (Nan below),
// which the plain relations reject and those ending in u accept.
Operand* GetCondition(EmitterContext& context, Ccc cond, int32_t defaultValue) {
    Operand* z = Flag(ZeroFlag);
    Operand* n = Flag(NegativeFlag);
    Operand* c = Flag(CarryFlag);
    Operand* v = Flag(OverflowFlag);
    auto nXorV = [&] { return BitwiseExclusiveOr(context, n, v); };

    switch (cond) {
    case Ccc::F: return Const(0);
    case Ccc::Lt: {
        // Masking N with not Z drops the unordered case. V then corrects the sign after an
        // overflow: 0x80000000 - 1 gives 0x7FFFFFFF with N clear and V set, and Lt still holds.
        Operand* notZ = BitwiseNot(context, z);
        Operand* negative = BitwiseAnd(context, n, notZ);
        return BitwiseExclusiveOr(context, negative, v);
    }
    case Ccc::Eq: {
        Operand* notN = BitwiseNot(context, n);
        return BitwiseAnd(context, notN, z);
    }
    case Ccc::Le: {
        Operand* zOrV = BitwiseOr(context, z, v);
        // Z cancels N in the unordered case, so 1 xor 1 gives false, while Z alone or N alone
        // gives true.
        return BitwiseExclusiveOr(context, n, zOrV);
    }
    case Ccc::Gt: {
        Operand* lt = nXorV();
        Operand* le = BitwiseOr(context, lt, z);
        return BitwiseNot(context, le);
    }
    case Ccc::Ne: return BitwiseNot(context, z);
    case Ccc::Ge: {
        Operand* lt = nXorV();
        return BitwiseNot(context, lt);
    }
    case Ccc::Num: {
        Operand* nan = BitwiseAnd(context, n, z);
        return BitwiseNot(context, nan);
    }
    case Ccc::Nan: return BitwiseAnd(context, n, z);
    case Ccc::Ltu: return nXorV();
    case Ccc::Equ: return z;
    case Ccc::Leu: {
        Operand* lt = nXorV();
        return BitwiseOr(context, lt, z);
    }
    case Ccc::Gtu: {
        // Unordered gives 0 xor 1, true; an equal result gives 1 xor 1, false.
        Operand* notN = BitwiseNot(context, n);
        Operand* vOrZ = BitwiseOr(context, v, z);
        return BitwiseExclusiveOr(context, notN, vOrZ);
    }
    case Ccc::Neu: {
        Operand* notZ = BitwiseNot(context, z);
        return BitwiseOr(context, n, notZ);
    }
    case Ccc::Geu: {
        Operand* notN = BitwiseNot(context, n);
        Operand* notNOrZ = BitwiseOr(context, notN, z);
        return BitwiseExclusiveOr(context, notNOrZ, v);
    }
    case Ccc::T: return Const(-1);
    case Ccc::Off: return BitwiseNot(context, v);
    case Ccc::Lo: return BitwiseNot(context, c);
    case Ccc::Sff: return BitwiseNot(context, n);
    case Ccc::Ls: {
        // Lo, Ls, Hi and Hs are the unsigned relations after a subtraction, where a clear C means
        // a borrow.
        Operand* notC = BitwiseNot(context, c);
        return BitwiseOr(context, z, notC);
    }
    case Ccc::Hi: {
        Operand* notZ = BitwiseNot(context, z);
        return BitwiseAnd(context, c, notZ);
    }
    case Ccc::Sft: return n;
    case Ccc::Hs: return c;
    case Ccc::Oft: return v;
    // Rle and Rgt test N and Z without correcting for V, unlike Le and Gt.
    case Ccc::Rle: return BitwiseOr(context, n, z);
    case Ccc::Rgt: {
        Operand* le = BitwiseOr(context, n, z);
        return BitwiseNot(context, le);
    }
    // No exception here, unlike the comparison builders: the caller chooses whether such a test
    // passes or fails.
    default: return Const(defaultValue);
    }
}

#include "Graphics.Shader/Instructions/Forms/EmitIcmp.inc"
#include "Graphics.Shader/Instructions/Forms/EmitImnmx.inc"
#include "Graphics.Shader/Instructions/Forms/EmitIset.inc"
#include "Graphics.Shader/Instructions/Forms/EmitIsetp.inc"

void Cset(EmitterContext& context) {
    InstCset op = context.GetOp<InstCset>();
    // A test GetCondition doesn't handle counts as true, so under And the source predicate alone
    // decides.
    Operand* cond = GetCondition(context, op.Ccc(), UnknownTestPasses);
    Operand* pred = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* res = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), cond, pred);
    // Without BVal the 0 or -1 mask itself goes to Rd.
    if (op.BVal()) res = ConditionalSelect(context, res, Const(FloatOne), Const(0));
    Copy(context, Gpr(op.Rd()), res);
}

void Csetp(EmitterContext& context) {
    InstCsetp op = context.GetOp<InstCsetp>();
    Operand* cond = GetCondition(context, op.Ccc(), UnknownTestPasses);
    // Shares the pair logic of ISETP, so Pdn receives the inverted flag test joined with the same
    // predicate.
    WritePredicatePair(context, op, cond);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
