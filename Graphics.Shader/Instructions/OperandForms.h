#pragma once
// The register, immediate and constant-buffer operands of the integer emitters, made from the
// fields of an instruction's view. Making them appends nothing.
#include <cstdint>
#include <string_view>

#include "Graphics.Shader/Decoders/OperandSource.h"
#include "Graphics.Shader/Decoders/RegisterType.h"
#include "Graphics.Shader/Instructions/InstEmitHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::OperandForms {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

inline Operand* Gpr(int32_t index) {
    return IntermediateRepresentation::OperandHelper::Register(index, Decoders::RegisterType::Gpr);
}
inline Operand* Predicate(int32_t index) {
    return IntermediateRepresentation::OperandHelper::Register(index, Decoders::RegisterType::Predicate);
}
inline Operand* Flag(int32_t index) {
    return IntermediateRepresentation::OperandHelper::Register(index, Decoders::RegisterType::Flag);
}
inline Operand* Const(int32_t value) { return IntermediateRepresentation::OperandHelper::Constant(value); }

// Operands of a view's shared fields.
template <class View>
Operand* RegA(const View& op) {
    return Gpr(op.Ra());
}
template <class View>
Operand* RegB(const View& op) {
    return Gpr(op.Rb());
}
template <class View>
Operand* RegC(const View& op) {
    return Gpr(op.Rc());
}

// The integer forms read Imm20 as a signed 20-bit number.
template <class View>
Operand* IntImm(const View& op) {
    return InstEmitHelper::IntImmediate(op.Imm20());
}

template <class View>
Operand* Imm32(const View& op) {
    return Const(op.Imm32());
}

template <class View>
Operand* Cbuf(const View& op) {
    return IntermediateRepresentation::OperandHelper::ConstantBuffer(op.CbufSlot(), op.CbufOffset());
}

// The operand a form's table line names as its source, read as an integer; a form that lacks
// the source's field does not compile.
template <Decoders::OperandSource source, class View>
Operand* IntSrc(const View& op) {
    using Source = Decoders::OperandSource;
    if constexpr (source == Source::RegB) {
        return RegB(op);
    } else if constexpr (source == Source::RegC) {
        return RegC(op);
    } else if constexpr (source == Source::Imm) {
        return IntImm(op);
    } else if constexpr (source == Source::Cbuf) {
        return Cbuf(op);
    } else if constexpr (source == Source::Rd) {
        return Gpr(op.Rd());
    } else if constexpr (source == Source::Zero) {
        return Const(0);
    } else if constexpr (source == Source::Imm16) {
        return Const(op.Imm16());
    } else if constexpr (source == Source::UImm) {
        return Const(op.Imm20());
    } else if constexpr (source == Source::Shift) {
        return Const(op.Shift());
    } else {
        static_assert(source == Source::Imm32, "an operand source without a reading");
        return Imm32(op);
    }
}

// Diagnostics go to the accessor's log; a bare context has none.
inline void Log(EmitterContext& context, std::string_view message) {
    if (context.TranslatorContext != nullptr && context.TranslatorContext->GpuAccessor != nullptr) {
        context.TranslatorContext->GpuAccessor->Log(message);
    }
}

} // namespace Ferrow::Graphics::Shader::Instructions::OperandForms
