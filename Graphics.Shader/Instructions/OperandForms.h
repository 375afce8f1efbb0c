#pragma once
// The register, immediate and constant-buffer operands the integer emitters read from the
// current instruction word. Reading them appends nothing.
#include <cstdint>
#include <string_view>

#include "Graphics.Shader/Decoders/RegisterType.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"

namespace Ferrow::Graphics::Shader::Instructions::OperandForms {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// Bits lo..lo+width-1 of the current word.
inline int32_t Bits(const EmitterContext& context, int lo, int width) {
    uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    return static_cast<int32_t>((context.CurrentOp.OpCode >> lo) & mask);
}

inline bool Bit(const EmitterContext& context, int bit) { return Bits(context, bit, 1) != 0; }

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

inline int32_t Rd(const EmitterContext& context) { return Bits(context, 0, 8); }
inline Operand* RegA(const EmitterContext& context) { return Gpr(Bits(context, 8, 8)); }
inline Operand* RegB(const EmitterContext& context) { return Gpr(Bits(context, 20, 8)); }
inline Operand* RegC(const EmitterContext& context) { return Gpr(Bits(context, 39, 8)); }

// Imm20: bits 20..38 with bit 56 as the sign.
inline Operand* IntImm(const EmitterContext& context) {
    uint32_t raw = static_cast<uint32_t>(Bits(context, 20, 19)) | static_cast<uint32_t>(Bits(context, 56, 1)) << 19;
    return Const(static_cast<int32_t>(raw << 12) >> 12);
}

inline Operand* Imm32(const EmitterContext& context) { return Const(Bits(context, 20, 32)); }

inline Operand* Cbuf(const EmitterContext& context) {
    return IntermediateRepresentation::OperandHelper::ConstantBuffer(Bits(context, 34, 5), Bits(context, 20, 14));
}

// Source predicate bits 39..41 with its inversion at bit 42.
inline int32_t SrcPred(const EmitterContext& context) { return Bits(context, 39, 3); }
inline bool SrcPredInv(const EmitterContext& context) { return Bit(context, 42); }

// Diagnostics go to the accessor's log; a bare context has none.
inline void Log(EmitterContext& context, std::string_view message) {
    if (context.TranslatorContext != nullptr && context.TranslatorContext->GpuAccessor != nullptr) {
        context.TranslatorContext->GpuAccessor->Log(message);
    }
}

} // namespace Ferrow::Graphics::Shader::Instructions::OperandForms
