#pragma once
// The shared pieces of the flow-control emitters: the branch of the current instruction, the
// push and pop of the reconvergence stack, and the selector locals a pop with several possible
// pushes tests.
#include <cstdint>

#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Decoders {
class DecodedFunction;
}

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

// The value a selector local holds before any push on the path wrote it: no PushOpId equals
// it, so such a pop matches no target and runs on.
constexpr int32_t NoPushSelected = -1;

// Branch of the current instruction to a code address under its guard predicate and
// condition-code test; nothing when the target is the next instruction.
void EmitBranch(Translation::EmitterContext& context, uint64_t target);

// Sets every selector local of the function's pop blocks, so that no pop reads one unwritten.
// The emission loop calls it once at the function's entry, before the first block.
void InitializeSyncSelectors(Translation::EmitterContext& context, const Decoders::DecodedFunction& function);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
