#pragma once
#include <cstdint>

#include "Graphics.Shader/Decoders/Register.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"

// Factories of new operands, made in the current translation's arena (Common::Arena::Current).
namespace Ferrow::Graphics::Shader::IntermediateRepresentation::OperandHelper {

// The zero register reads as Constant 0 and the true predicate as Constant -1; every other
// register becomes a Register operand.
Operand* Register(Decoders::Register reg);
Operand* Register(int32_t index, Decoders::RegisterType type);

Operand* Constant(int32_t value);
// The bit pattern of the float.
Operand* Constant(float value);

Operand* ConstantBuffer(int32_t slot, int32_t wordOffset);
Operand* Argument(int32_t index);
Operand* Label();
Operand* Local();
Operand* Undefined();

} // namespace Ferrow::Graphics::Shader::IntermediateRepresentation::OperandHelper
