#pragma once
// Operand forms and value rules the floating-point emitters share: sources of either width,
// absolute value and negation, saturation, the NaN-aware minimum and maximum and the sixteen
// float comparisons. Each helper that appends IR does so in the order written here; call it in
// a statement of its own.
#include <cstdint>
#include <string>

#include "Common/Exceptions.h"
#include "Graphics.Shader/Decoders/FComp.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/Instructions/OperandForms.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"

namespace Ferrow::Graphics::Shader::Instructions::FloatForms {

using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// Where a form takes an operand from.
enum class Source { RegB, RegC, Imm, Cbuf, Imm32 };

inline constexpr int32_t FloatOne = 0x3F800000;

// The operand of the form's source in the width of type: an FP64 source is a register pair, the
// immediate as the top bits of a double, or two consecutive constant-buffer words.
template <class View>
Operand* GetSrc(EmitterContext& context, const View& op, Source source, Instruction type) {
    using OperandForms::Gpr;
    bool fp64 = type == Instruction::FP64;
    if (source == Source::RegB) {
        if constexpr (requires { op.Rb(); }) {
            return fp64 ? InstEmitHelper::DoubleRegister(context, op.Rb()) : Gpr(op.Rb());
        }
    } else if (source == Source::RegC) {
        if constexpr (requires { op.Rc(); }) {
            return fp64 ? InstEmitHelper::DoubleRegister(context, op.Rc()) : Gpr(op.Rc());
        }
    } else if (source == Source::Imm) {
        if constexpr (requires { op.Imm20(); }) {
            return fp64 ? InstEmitHelper::DoubleImmediate(context, op.Imm20())
                        : InstEmitHelper::FloatImmediate(op.Imm20());
        }
    } else if (source == Source::Cbuf) {
        if constexpr (requires { op.CbufSlot(); }) {
            if (fp64) return InstEmitHelper::DoubleConstantBuffer(context, op.CbufSlot(), op.CbufOffset());
            return IntermediateRepresentation::OperandHelper::ConstantBuffer(op.CbufSlot(), op.CbufOffset());
        }
    } else if (source == Source::Imm32) {
        if constexpr (requires { op.Imm32(); }) return OperandForms::Const(op.Imm32());
    }
    throw Common::InvalidOperationException("The form has no such operand.");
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
SourcePair GetAbsNegSources(EmitterContext& context, const View& op, Source sourceB, Instruction type) {
    Operand* srcA = GetSrcA(context, op, type);
    Operand* srcB = GetSrc(context, op, sourceB, type);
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
inline Operand* MinMax(EmitterContext& context, Operand* a, Operand* b, bool maximum, Instruction type) {
    using namespace Translation::EmitterContextInsts;
    Operand* aIsNan = IsNan(context, a, type);
    Operand* numberA = ConditionalSelect(context, aIsNan, b, a);
    Operand* bIsNan = IsNan(context, b, type);
    Operand* numberB = ConditionalSelect(context, bIsNan, numberA, b);
    return maximum ? FPMaximum(context, numberA, numberB, type) : FPMinimum(context, numberA, numberB, type);
}

// The condition applied to (a, b) as a boolean operand; the unordered conditions also hold
// when either operand is NaN. ArgumentException for a value outside 0..15.
Operand* GetFPComparison(EmitterContext& context, Decoders::FComp cond, Operand* a, Operand* b, Instruction type);

} // namespace Ferrow::Graphics::Shader::Instructions::FloatForms
