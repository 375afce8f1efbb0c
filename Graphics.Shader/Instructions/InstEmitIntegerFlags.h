#pragma once
// Condition flags of integer sums and the conditions read back from them, shared by the
// integer, comparison and flow-control emitters. Each appends IR; call it in a statement of
// its own.
#include <cstdint>

#include "Graphics.Shader/Decoders/Ccc.h"
#include "Graphics.Shader/Decoders/IComp.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

// Carry, overflow, zero and negative flags of res = a + b + carry-in. carryIn is null for a
// plain sum, else a boolean operand (a constant -1 for a subtraction written as a + ~b + 1). With
// extended the zero flag stays set only when it was already set.
void SetIaddFlags(Translation::EmitterContext& context, IntermediateRepresentation::Operand* res,
                  IntermediateRepresentation::Operand* a, IntermediateRepresentation::Operand* b,
                  IntermediateRepresentation::Operand* carryIn, bool setCC, bool extended);

// a compared with b: a boolean operand. InvalidOperationException for a relation without a member.
IntermediateRepresentation::Operand* GetIntComparison(Translation::EmitterContext& context, Decoders::IComp cond,
                                                      IntermediateRepresentation::Operand* a,
                                                      IntermediateRepresentation::Operand* b, bool isSigned);

// The comparison continued from the lower words through the zero and carry flags. ArgumentException
// for a relation without a member.
IntermediateRepresentation::Operand* GetIntComparisonExtended(Translation::EmitterContext& context,
                                                              Decoders::IComp cond,
                                                              IntermediateRepresentation::Operand* a,
                                                              IntermediateRepresentation::Operand* b, bool isSigned);

// A test of the condition flags; the tests without a meaning here give defaultValue.
IntermediateRepresentation::Operand* GetCondition(Translation::EmitterContext& context, Decoders::Ccc cond,
                                                  int32_t defaultValue);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
