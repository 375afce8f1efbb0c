#pragma once
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Instruction.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

// Recognises the 32-bit integer products that compiled code spells as two or three 16 x 16-bit
// multiply-adds and turns each back into one Multiply (plus an Add for the addend).
namespace Ferrow::Graphics::Shader::Translation::Optimizations::XmadOptimizer {

using IntermediateRepresentation::Operand;
using IntermediateRepresentation::Operation;

void RunPass(IntermediateRepresentation::BasicBlock* block);

// On a match a and b are the factors and addend the value added to the product, or null.
bool TryMatchXmad32x32Pattern(Operation* operation, Operand*& a, Operand*& b, Operand*& addend);
bool TryMatchXmad32x16Pattern(Operation* operation, Operand*& a, Operand*& b, Operand*& addend);

bool TryMatchLowTimesLow(Operation* operation, Operand*& a, Operand*& b, Operand*& addend);
bool TryMatchLowTimesHigh(Operation* operation, const Operand* a, const Operand* b);
bool TryMatchHighTimesLow(Operation* operation, const Operand* a, const Operand* b);
bool TryMatchHighTimesHigh(Operation* operation, const Operand* a, const Operand* c);

Operand* GetMasked16Source(const Operand* value);
Operand* GetShifted16Source(const Operand* value, IntermediateRepresentation::Instruction inst);
Operand* GetCopySource(Operand* value);
bool IsCopy(const Operation* operation);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::XmadOptimizer
