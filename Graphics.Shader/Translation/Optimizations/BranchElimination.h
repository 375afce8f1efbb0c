#pragma once
#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operand.h"

// Drops a conditional branch whose target the fall-through path reaches by an unconditional
// branch anyway, when the target's phis cannot tell the two paths apart.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::BranchElimination {

// True when the block's final branch is redundant; the block is unlinked from its branch target
// and the caller removes the branch operation.
bool RunPass(IntermediateRepresentation::BasicBlock* block);

bool IsRedundantBranch(IntermediateRepresentation::BasicBlock* block, IntermediateRepresentation::BasicBlock* next);
bool PhisAgree(IntermediateRepresentation::BasicBlock* target, IntermediateRepresentation::BasicBlock* block,
               IntermediateRepresentation::BasicBlock* next);
bool SameValue(const IntermediateRepresentation::Operand* a, const IntermediateRepresentation::Operand* b);
// The first non-empty block from the block's fall-through successor on, or null.
IntermediateRepresentation::BasicBlock* Next(IntermediateRepresentation::BasicBlock* block);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::BranchElimination
