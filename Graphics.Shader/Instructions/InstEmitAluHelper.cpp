/*
 * Holds the integer format ranges and appends short IR sequences for flags, predicates, part
 * selection and 64-bit negation. The range and selection tables work on plain numbers at
 * translation time, while the helpers given an EmitterContext append operations whose values exist
 * only when the shader runs. Comparisons in this IR yield 0 or all ones, so flags are stored
 * straight from them but a carry has to be negated first. Dependent operations are built in
 * separate statements because C++ leaves the evaluation order of call arguments open, and with it
 * the order of the appended IR.
 */
#include "Graphics.Shader/Instructions/InstEmitAluHelper.h"

#include <string>

#include "Common/EnumNames.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmitAluHelper {

using namespace Translation::EmitterContextInsts;
using Decoders::BoolOp;
using Decoders::IDstFmt;
using Decoders::ISrcDstFmt;
using Decoders::RegisterType;
using Decoders::VectorSelect;
namespace OperandHelper = IntermediateRepresentation::OperandHelper;

namespace {

constexpr int32_t ZeroFlag = 0;
constexpr int32_t NegativeFlag = 1;

Operand* Const(int32_t value) { return OperandHelper::Constant(value); }

Operand* Flag(int32_t index) { return OperandHelper::Register(index, RegisterType::Flag); }

// Being noreturn, it lets both RangeOf overloads end in their default case without returning a
// value.
template <class E>
[[noreturn]] void ThrowUnsupported(E type) {
    throw Common::ArgumentException("The type \"" + Common::ToString(type) + "\" is not a supported integer type.");
}

// Both bounds are signed 64-bit so that the U32 maximum and the S32 minimum fit the same type.
struct Range {
    int64_t Min;
    int64_t Max;
};

Range RangeOf(IDstFmt type) {
    switch (type) {
    case IDstFmt::U16: return {0, 65535};
    case IDstFmt::U32: return {0, 4294967295};
    case IDstFmt::S16: return {-32768, 32767};
    case IDstFmt::S32: return {-2147483648LL, 2147483647};
    default: ThrowUnsupported(type);
    }
}

Range RangeOf(ISrcDstFmt type) {
    switch (type) {
    case ISrcDstFmt::U8: return {0, 255};
    case ISrcDstFmt::U16: return {0, 65535};
    case ISrcDstFmt::U32: return {0, 4294967295};
    case ISrcDstFmt::S8: return {-128, 127};
    case ISrcDstFmt::S16: return {-32768, 32767};
    case ISrcDstFmt::S32: return {-2147483648LL, 2147483647};
    default: ThrowUnsupported(type);
    }
}

// Where a VectorSelect value takes its part from: shift, width (0 for the whole value) and
// whether it is sign-extended.
struct Selection {
    int32_t Shift;
    int32_t Width;
    bool Signed;
};

// Bit 3 of the enum value asks for sign extension and the low three bits pick the part: 0 to 3 a
// byte, 4 and 5 a half word. Value 11 is 8 + 3, so it gives shift 24, width 8, signed.
Selection SelectionOf(VectorSelect type) {
    int32_t value = Common::ToUnderlying(type);
    // Values outside 0 to 15, and those whose low bits are 6 or 7, mean the whole source; width 0
    // makes Extend return early.
    if (value < 0 || value > 15 || (value & 7) >= 6) return {0, 0, false};
    bool isSigned = value >= 8;
    switch (value & 7) {
    case 0: return {0, 8, isSigned};
    case 1: return {8, 8, isSigned};
    case 2: return {16, 8, isSigned};
    case 3: return {24, 8, isSigned};
    case 4: return {0, 16, isSigned};
    default: return {16, 16, isSigned};
    }
}

} // namespace

int64_t GetIntMin(IDstFmt type) { return RangeOf(type).Min; }
int64_t GetIntMax(IDstFmt type) { return RangeOf(type).Max; }
int64_t GetIntMin(ISrcDstFmt type) { return RangeOf(type).Min; }
int64_t GetIntMax(ISrcDstFmt type) { return RangeOf(type).Max; }

// The bitwise operations act as logic as long as a and b are each 0 or all ones, the form
// comparisons produce.
Operand* GetPredLogicalOp(EmitterContext& context, BoolOp logicOp, Operand* a, Operand* b) {
    switch (logicOp) {
    case BoolOp::And: return BitwiseAnd(context, a, b);
    case BoolOp::Or: return BitwiseOr(context, a, b);
    case BoolOp::Xor: return BitwiseExclusiveOr(context, a, b);
    default: return a;
    }
}

Operand* Extend(EmitterContext& context, Operand* src, VectorSelect type) {
    Selection selection = SelectionOf(type);
    if (selection.Width == 0) return src;

    // The part moves down to bit 0 first, so both extensions start there. Signed byte 2 of
    // 0x12F43456 becomes 0x12F4 after the shift by 16, then 0xFFFFFFF4.
    Operand* shifted = ShiftRightU32(context, src, Const(selection.Shift));
    if (!selection.Signed) return InstEmitHelper::ZeroExtendTo32(context, shifted, selection.Width);
    return BitfieldExtractS32(context, shifted, Const(0), Const(selection.Width));
}

void SetZnFlags(EmitterContext& context, Operand* dest, bool setCC, bool extended) {
    if (!setCC) return;

    Operand* isZero = ICompareEqual(context, dest, Const(0));
    if (extended) {
        // The old flag must be read before the copy below replaces it. With a low word of 0 and
        // then an extended high word of 5, Z goes from set to clear.
        Operand* stillZero = BitwiseAnd(context, isZero, Flag(ZeroFlag));
        Copy(context, Flag(ZeroFlag), stillZero);
    } else {
        Copy(context, Flag(ZeroFlag), isZero);
    }

    // N depends on this word alone, so for a result in several words the call for the highest word
    // has to come last.
    Operand* isNegative = ICompareLess(context, dest, Const(0));
    Copy(context, Flag(NegativeFlag), isNegative);
}

void SetFPZnFlags(EmitterContext& context, Operand* dest, bool setCC, IntermediateRepresentation::Instruction fpType) {
    if (!setCC) return;

    Operand* zero = Const(0);
    // Integer 0 has the same bits as 0.0f and serves FP32 as it is; an FP64 comparison needs a
    // 64-bit operand.
    if (fpType == IntermediateRepresentation::Instruction::FP64) zero = FP32ConvertToFP64(context, zero);

    // A NaN sets both flags: the condition tests read N and Z together as "unordered".
    Operand* isNan = IsNan(context, dest, fpType);
    // Negative zero compares equal to zero and not less, so it sets Z and leaves N clear.
    Operand* isZero = FPCompareEqual(context, dest, zero, fpType);
    Operand* zeroOrNan = BitwiseOr(context, isZero, isNan);
    Copy(context, Flag(ZeroFlag), zeroOrNan);
    Operand* isNegative = FPCompareLess(context, dest, zero, fpType);
    Operand* negativeOrNan = BitwiseOr(context, isNegative, isNan);
    Copy(context, Flag(NegativeFlag), negativeOrNan);
}

// Inverts both words and adds 1 to the pair. The carry reaches the high word only when low is 0:
// for high:low = 1:0 the inverted low 0xFFFFFFFF wraps to 0, and the high word becomes 0xFFFFFFFE
// + 1 = 0xFFFFFFFF.
std::pair<Operand*, Operand*> NegateLong(EmitterContext& context, Operand* low, Operand* high) {
    Operand* notLow = BitwiseNot(context, low);
    Operand* notHigh = BitwiseNot(context, high);
    Operand* carry = nullptr;
    Operand* newLow = AddWithCarry(context, notLow, Const(1), carry);
    Operand* newHigh = IAdd(context, notHigh, carry);
    return {newLow, newHigh};
}

Operand* AddWithCarry(EmitterContext& context, Operand* a, Operand* b, Operand*& carry) {
    Operand* sum = IAdd(context, a, b);
    // An unsigned sum is below its first operand exactly when it wrapped: 0xFFFFFFFF + 2 gives 1.
    // The comparison result of all ones is then negated into a carry of 1.
    Operand* wrapped = ICompareLessUnsigned(context, sum, a);
    carry = INegate(context, wrapped);
    return sum;
}

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmitAluHelper
