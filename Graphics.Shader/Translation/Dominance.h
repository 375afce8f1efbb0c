#pragma once
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"

namespace Ferrow::Graphics::Shader::Translation::Dominance {

// Immediate dominators of the reachable blocks, iterated over reverse post order.
void FindDominators(const ControlFlowGraph& graph);

// Needs the immediate dominators.
void FindDominanceFrontiers(std::span<IntermediateRepresentation::BasicBlock* const> blocks);

} // namespace Ferrow::Graphics::Shader::Translation::Dominance
