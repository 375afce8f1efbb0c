#pragma once
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/Operation.h"

// Rewrites integer operations with an identity or absorbing constant operand into a Copy.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::Simplification {

void RunPass(IntermediateRepresentation::Operation* operation);

void TryEliminateBitwiseAnd(IntermediateRepresentation::Operation* operation);
// The three-XOR exchange of two values; true when it was rewritten.
bool TryEliminateXorSwap(IntermediateRepresentation::Operation* xorOp);
void TryEliminateBitwiseOr(IntermediateRepresentation::Operation* operation);
void TryEliminateBinaryOpCommutative(IntermediateRepresentation::Operation* operation, int32_t comparand);
void TryEliminateCompareNotEqual(IntermediateRepresentation::Operation* operation);
void TryEliminateConditionalSelect(IntermediateRepresentation::Operation* operation);

bool IsConstEqual(const IntermediateRepresentation::Operand* operand, int32_t comparand);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::Simplification
