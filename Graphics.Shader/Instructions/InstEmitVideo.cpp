// Video instructions: VMAD, VMNMX and VSETP work on a byte, half word or word selected from each
// of their registers.
#include <tuple>
#include <utility>

#include "Common/EnumNames.h"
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

constexpr int32_t SignedSelectBit = 8;

bool IsSigned(VectorSelect select) { return (Common::ToUnderlying(select) & SignedSelectBit) != 0; }

// The selections that take the whole register (the unnamed 7 and 15 do as well).
bool IsWholeWord(VectorSelect select) { return (Common::ToUnderlying(select) & 7) >= 6; }

struct VideoOperand {
    Operand* Value;
    bool Signed;
    // A 32-bit selection: its range cannot be compared with one of the other signedness.
    bool WholeWord;
    // The signed whole word, which makes VMAD's intermediate signed.
    bool SignedWord;
};

template <class View>
VideoOperand OperandA(EmitterContext& context, const View& op) {
    Operand* value = InstEmitAluHelper::Extend(context, Gpr(op.Ra()), op.ASelect());
    bool whole = IsWholeWord(op.ASelect());
    return {value, IsSigned(op.ASelect()), whole, whole && IsSigned(op.ASelect())};
}

// The immediate shares its bits with the low bits of BSelect: only the select's signedness bit,
// which lies outside the immediate, says how it is read.
template <class View>
VideoOperand OperandB(EmitterContext& context, const View& op) {
    bool isSigned = IsSigned(op.BSelect());
    if (!op.BVideo()) {
        int32_t imm = op.Imm16();
        int32_t value = isSigned ? static_cast<int16_t>(imm) : imm;
        return {Const(value), isSigned, false, false};
    }
    Operand* value = InstEmitAluHelper::Extend(context, Gpr(op.Rb()), op.BSelect());
    bool whole = IsWholeWord(op.BSelect());
    return {value, isSigned, whole, whole && isSigned};
}

// The shift field: 1 and 2 shift the intermediate right by 7 and 15 bits.
int32_t ShiftAmount(int32_t field) {
    switch (field) {
    case 1: return 7;
    case 2: return 15;
    default: return 0;
    }
}

constexpr int32_t ProductNegateC = 1;
constexpr int32_t ProductNegate = 2;
constexpr int32_t ProductPlusOne = 3;

// The high word of the 64-bit product of the two 32-bit operands, each read with its signedness.
Operand* ProductHigh(EmitterContext& context, const VideoOperand& a, const VideoOperand& b) {
    if (a.Signed != b.Signed) {
        Operand* unsignedOne = a.Signed ? b.Value : a.Value;
        Operand* signedOne = a.Signed ? a.Value : b.Value;
        Operand* signMask = ShiftRightS32(context, signedOne, Const(31));
        Operand* correction = IMultiply(context, unsignedOne, signMask);
        Operand* high = MultiplyHighU32(context, a.Value, b.Value);
        return IAdd(context, correction, high);
    }
    return b.Signed ? MultiplyHighS32(context, a.Value, b.Value) : MultiplyHighU32(context, a.Value, b.Value);
}

// high:low += addHigh:addLow.
void AddLong(EmitterContext& context, Operand*& low, Operand*& high, Operand* addLow, Operand* addHigh) {
    Operand* carry = nullptr;
    low = InstEmitAluHelper::AddWithCarry(context, low, addLow, carry);
    if (addHigh != nullptr) high = IAdd(context, high, addHigh);
    high = IAdd(context, high, carry);
}

} // namespace

void Vmad(EmitterContext& context) {
    InstVmad op = context.GetOp<InstVmad>();
    VideoOperand a = OperandA(context, op);
    VideoOperand b = OperandB(context, op);
    Operand* c = Gpr(op.Rc());
    int32_t productMode = op.ProductMode();

    Operand* low = IMultiply(context, a.Value, b.Value);
    Operand* high = ProductHigh(context, a, b);

    if (productMode == ProductNegate) {
        std::tie(low, high) = InstEmitAluHelper::NegateLong(context, low, high);
    }

    // C is a 32-bit unsigned addend; negated, it is negated as a 64-bit value so that the
    // borrow reaches the high word.
    if (productMode == ProductNegateC) {
        auto [negLow, negHigh] = InstEmitAluHelper::NegateLong(context, c, Const(0));
        AddLong(context, low, high, negLow, negHigh);
    } else {
        AddLong(context, low, high, c, nullptr);
    }

    if (productMode == ProductPlusOne) AddLong(context, low, high, Const(1), nullptr);

    bool isSigned = a.SignedWord || b.SignedWord || productMode == ProductNegateC || productMode == ProductNegate;

    int32_t shift = ShiftAmount(op.Shift());
    if (shift != 0) {
        Operand* lowPart = ShiftRightU32(context, low, Const(shift));
        Operand* highPart = ShiftLeft(context, high, Const(32 - shift));
        low = BitwiseOr(context, lowPart, highPart);
        high = isSigned ? ShiftRightS32(context, high, Const(shift)) : ShiftRightU32(context, high, Const(shift));
    }

    if (op.Sat()) {
        Operand* sign = ShiftRightS32(context, high, Const(31));
        Operand* overflow;
        Operand* limit;
        if (isSigned) {
            Operand* lowSign = ShiftRightS32(context, low, Const(31));
            overflow = ICompareNotEqual(context, high, lowSign);
            limit = BitwiseExclusiveOr(context, sign, Const(0x7FFFFFFF));
        } else {
            overflow = ICompareNotEqual(context, high, Const(0));
            limit = BitwiseNot(context, sign);
        }
        low = ConditionalSelect(context, overflow, limit, low);
    }

    Copy(context, Gpr(op.Rd()), low);
}

void Vmnmx(EmitterContext& context) {
    InstVmnmx op = context.GetOp<InstVmnmx>();
    VideoOperand a = OperandA(context, op);
    VideoOperand b = OperandB(context, op);
    Operand* c = Gpr(op.Rc());
    bool isMax = op.Mn();

    Operand* result;
    bool isSigned;
    if (a.Signed == b.Signed) {
        isSigned = a.Signed;
        if (isMax) {
            result = isSigned ? IMaximumS32(context, a.Value, b.Value) : IMaximumU32(context, a.Value, b.Value);
        } else {
            result = isSigned ? IMinimumS32(context, a.Value, b.Value) : IMinimumU32(context, a.Value, b.Value);
        }
    } else {
        // An unsigned operand with bit 31 set lies above every signed value; otherwise both fit
        // the signed range and compare as signed.
        isSigned = !isMax;
        Operand* unsignedOne = a.Signed ? b.Value : a.Value;
        Operand* signedOne = a.Signed ? a.Value : b.Value;
        Operand* inRange = isMax ? IMaximumS32(context, a.Value, b.Value) : IMinimumS32(context, a.Value, b.Value);
        Operand* aboveSigned = ICompareLess(context, unsignedOne, Const(0));
        result = ConditionalSelect(context, aboveSigned, isMax ? unsignedOne : signedOne, inRange);
    }

    if (op.Sat()) {
        if (op.DFormat() && !isSigned) {
            result = IMinimumU32(context, result, Const(0x7FFFFFFF));
        } else if (!op.DFormat() && isSigned) {
            result = IMaximumS32(context, result, Const(0));
        }
    }

    switch (op.MergeOp()) {
    case 0: result = BitfieldInsert(context, c, result, Const(16), Const(16)); break;
    case 1: result = BitfieldInsert(context, c, result, Const(0), Const(16)); break;
    case 2: result = BitfieldInsert(context, c, result, Const(0), Const(8)); break;
    case 3: result = BitfieldInsert(context, c, result, Const(16), Const(8)); break;
    case 4: result = IAdd(context, result, c); break;
    case 5: result = op.DFormat() ? IMinimumS32(context, result, c) : IMinimumU32(context, result, c); break;
    case 6: result = op.DFormat() ? IMaximumS32(context, result, c) : IMaximumU32(context, result, c); break;
    default: break;
    }

    Copy(context, Gpr(op.Rd()), result);
}

void Vsetp(EmitterContext& context) {
    InstVsetp op = context.GetOp<InstVsetp>();
    VideoOperand a = OperandA(context, op);
    VideoOperand b = OperandB(context, op);

    Operand* comparison;
    if (a.Signed != b.Signed && (a.WholeWord || b.WholeWord)) {
        comparison = Const(0);
    } else {
        comparison = GetIntComparison(context, op.VComp(), a.Value, b.Value, a.Signed || b.Signed);
    }

    Operand* predicate = InstEmitHelper::GetPredicate(context, op.SrcPred(), op.SrcPredInv());
    Operand* first = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), comparison, predicate);
    Copy(context, Predicate(op.Pd()), first);
    Operand* inverse = BitwiseNot(context, comparison);
    Operand* second = InstEmitAluHelper::GetPredLogicalOp(context, op.BoolOp(), inverse, predicate);
    Copy(context, Predicate(op.Pdn()), second);
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
