/*
 * Allocates a new operand from the current arena on each call, so equal arguments still give
 * distinct objects, and an arena must be current before any factory is used.
 */
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"

#include <bit>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/Register.h"

namespace Ferrow::Graphics::Shader::IntermediateRepresentation {

using Decoders::RegisterType;

namespace {

Operand* Make(OperandType type, int32_t value = 0) { return Common::Arena::Current().New<Operand>(type, value); }

} // namespace

Operand* OperandHelper::Register(Decoders::Register reg) {
    if (reg.Type == RegisterType::Gpr && reg.Index == Decoders::RZ) return Constant(0);
    if (reg.Type == RegisterType::Predicate && reg.Index == Decoders::PT) return Constant(-1);
    return Common::Arena::Current().New<Operand>(reg);
}

// Goes through the overload above, so the zero register and the true predicate are mapped here
// too.
Operand* OperandHelper::Register(int32_t index, RegisterType type) { return Register(Decoders::Register(index, type)); }

Operand* OperandHelper::Constant(int32_t value) { return Make(OperandType::Constant, value); }

// 1.0f is stored as 0x3F800000, not as the integer 1.
Operand* OperandHelper::Constant(float value) { return Make(OperandType::Constant, std::bit_cast<int32_t>(value)); }

Operand* OperandHelper::ConstantBuffer(int32_t slot, int32_t wordOffset) {
    // Slot 3 with word offset 5 packs to 0x18000005. The offset must fit in 27 bits, since higher
    // bits would be mixed into the slot.
    uint32_t packed = static_cast<uint32_t>(slot) << 27 | static_cast<uint32_t>(wordOffset);
    return Make(OperandType::ConstantBuffer, static_cast<int32_t>(packed));
}

Operand* OperandHelper::Argument(int32_t index) { return Make(OperandType::Argument, index); }

Operand* OperandHelper::Label() { return Make(OperandType::Label); }

Operand* OperandHelper::Local() { return Make(OperandType::LocalVariable); }

Operand* OperandHelper::Undefined() { return Make(OperandType::Undefined); }

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation
