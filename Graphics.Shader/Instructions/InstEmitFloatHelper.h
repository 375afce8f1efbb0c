#pragma once
// Operand forms and value rules the floating-point emitters share: sources of either width,
// absolute value and negation, saturation, the NaN-aware minimum and maximum and the sixteen
// float comparisons. Each helper that appends IR does so in the order written here; call it in
// a statement of its own.
#include <cstdint>
#include <string>

#include "Graphics.Shader/Decoders/FComp.h"
#include "Graphics.Shader/Decoders/OperandSource.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::FloatForms {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// Where a form takes an operand from, as its line in the instruction table says.
using Source = Decoders::OperandSource;

// The width of a form's operands: FP64 for the double-precision forms.
template <class View>
inline constexpr Instruction FpType = View::Fp64 ? Instruction::FP64 : Instruction::FP32;

inline constexpr int32_t FloatOne = 0x3F800000;

// The operand of the form's source in the width of type: an FP64 source is a register pair, the
// immediate as the top bits of a double, or two consecutive constant-buffer words. A form that
// lacks the source's field does not compile.
template <Source source, class View>
Operand* GetSrc(EmitterContext& context, const View& op, Instruction type) {
    using OperandForms::Gpr;
    bool fp64 = type == Instruction::FP64;
    if constexpr (source == Source::RegB) {
        return fp64 ? InstEmitHelper::DoubleRegister(context, op.Rb()) : Gpr(op.Rb());
    } else if constexpr (source == Source::RegC) {
        return fp64 ? InstEmitHelper::DoubleRegister(context, op.Rc()) : Gpr(op.Rc());
    } else if constexpr (source == Source::Imm) {
        return fp64 ? InstEmitHelper::DoubleImmediate(context, op.Imm20()) : InstEmitHelper::FloatImmediate(op.Imm20());
    } else if constexpr (source == Source::Cbuf) {
        if (fp64) return InstEmitHelper::DoubleConstantBuffer(context, op.CbufSlot(), op.CbufOffset());
        return IntermediateRepresentation::OperandHelper::ConstantBuffer(op.CbufSlot(), op.CbufOffset());
    } else if constexpr (source == Source::Rd) {
        return fp64 ? InstEmitHelper::DoubleRegister(context, op.Rd()) : Gpr(op.Rd());
    } else {
        static_assert(source == Source::Imm32, "an operand source without a reading");
        return OperandForms::Const(op.Imm32());
    }
}

// A form without a saturation flag never saturates.
template <class View>
bool SatOf(const View& op) {
    if constexpr (requires { op.Sat(); }) {
        return op.Sat();
    } else {
        return false;
    }
}

// Register A in the width of type.
template <class View>
Operand* GetSrcA(EmitterContext& context, const View& op, Instruction type) {
    if (type == Instruction::FP64) return InstEmitHelper::DoubleRegister(context, op.Ra());
    return OperandForms::Gpr(op.Ra());
}

// Absolute value first, then negation, so both flags give the negated absolute value.
inline Operand* AbsNeg(EmitterContext& context, Operand* value, bool absolute, bool negate, Instruction type) {
    if (absolute) value = Translation::EmitterContextInsts::FPAbsolute(context, value, type);
    if (negate) value = Translation::EmitterContextInsts::FPNegate(context, value, type);
    return value;
}

struct SourcePair {
    Operand* A;
    Operand* B;
};

// Register A and the form's B, both fetched before either gets its absolute value and negation
// from the view's AbsA, NegA, AbsB and NegB.
template <class View>
SourcePair GetAbsNegSources(EmitterContext& context, const View& op, Instruction type) {
    Operand* srcA = GetSrcA(context, op, type);
    Operand* srcB = GetSrc<View::SourceB>(context, op, type);
    srcA = AbsNeg(context, srcA, op.AbsA(), op.NegA(), type);
    srcB = AbsNeg(context, srcB, op.AbsB(), op.NegB(), type);
    return {srcA, srcB};
}

// 0.0 of the width of type.
inline Operand* Zero(EmitterContext& context, Instruction type) {
    if (type == Instruction::FP64) return Translation::EmitterContextInsts::PackDouble2x32(context, 0.0);
    return OperandForms::Const(0);
}

// Clamp to 0..1 with NaN giving 0.0, as the console saturates; the host's clamp leaves NaN
// undefined, so NaN is replaced first.
inline Operand* Saturate(EmitterContext& context, Operand* value, Instruction type) {
    using namespace Translation::EmitterContextInsts;
    Operand* isNan = IsNan(context, value, type);
    Operand* zero = Zero(context, type);
    Operand* number = ConditionalSelect(context, isNan, zero, value);
    return FPSaturate(context, number, type);
}

// Minimum or maximum that returns the other operand when one is NaN (NaN only when both are);
// the host's leaves a single NaN undefined.
enum class Extremum { Minimum, Maximum };

inline Operand* MinMax(EmitterContext& context, Operand* a, Operand* b, Extremum extremum, Instruction type) {
    using namespace Translation::EmitterContextInsts;
    Operand* aIsNan = IsNan(context, a, type);
    Operand* numberA = ConditionalSelect(context, aIsNan, b, a);
    Operand* bIsNan = IsNan(context, b, type);
    Operand* numberB = ConditionalSelect(context, bIsNan, numberA, b);
    if (extremum == Extremum::Maximum) return FPMaximum(context, numberA, numberB, type);
    return FPMinimum(context, numberA, numberB, type);
}

// The condition applied to (a, b) as a boolean operand; the unordered conditions also hold
// when either operand is NaN. ArgumentException for a value outside 0..15.
Operand* GetFPComparison(EmitterContext& context, Decoders::FComp cond, Operand* a, Operand* b, Instruction type);

} // namespace Ferrow::Graphics::Shader::Instructions::FloatForms
