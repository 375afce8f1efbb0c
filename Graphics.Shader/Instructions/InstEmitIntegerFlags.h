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

// Result = A + B + CarryIn. CarryIn is null for a plain sum, else a boolean operand (a constant
// -1 for a subtraction written as a + ~b + 1). Extended, the zero flag stays set only when it was
// already set.
struct IaddSum {
    IntermediateRepresentation::Operand* Result;
    IntermediateRepresentation::Operand* A;
    IntermediateRepresentation::Operand* B;
    IntermediateRepresentation::Operand* CarryIn = nullptr;
    bool Extended = false;
};

// Carry, overflow, zero and negative flags of the sum, when setCC.
void SetIaddFlags(Translation::EmitterContext& context, const IaddSum& sum, bool setCC);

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

// What GetCondition gives for a test without a meaning here: passed or failed.
inline constexpr int32_t UnknownTestPasses = -1;
inline constexpr int32_t UnknownTestFails = 0;

// A test of the condition flags; the tests without a meaning here give defaultValue.
IntermediateRepresentation::Operand* GetCondition(Translation::EmitterContext& context, Decoders::Ccc cond,
                                                  int32_t defaultValue);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
