#pragma once
// The vote and ballot of a predicate over the console's 32-thread warp, rebuilt from the host's
// subgroup when that is wider. Both append IR; call each in a statement of its own.
#include "Graphics.Shader/Decoders/VoteMode.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"
#include "Graphics.Shader/Translation/EmitterContext.h"

namespace Ferrow::Graphics::Shader::Instructions::InstEmit {

// The boolean vote of the predicate; null for a mode without a meaning.
IntermediateRepresentation::Operand* EmitVote(Translation::EmitterContext& context, Decoders::VoteMode mode,
                                              IntermediateRepresentation::Operand* predicate);

// The 32-bit ballot of the predicate over the console warp of the current thread.
IntermediateRepresentation::Operand* EmitBallot(Translation::EmitterContext& context,
                                                IntermediateRepresentation::Operand* predicate);

} // namespace Ferrow::Graphics::Shader::Instructions::InstEmit
