#pragma once
#include <span>

#include "Graphics.Shader/IntermediateRepresentation/BasicBlock.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "Graphics.Shader/IntermediateRepresentation/PhiNode.h"
#include "Graphics.Shader/Translation/Optimizations/Utils.h"

namespace Ferrow::Graphics::Shader::Translation {
class ResourceManager;
struct TransformContext;
} // namespace Ferrow::Graphics::Shader::Translation

namespace Ferrow::Graphics::Shader::Translation::Optimizations {
class Worklist;
} // namespace Ferrow::Graphics::Shader::Translation::Optimizations

// The per-function optimisation stage: a local fixed-point loop around the whole-function passes.
namespace Ferrow::Graphics::Shader::Translation::Optimizations::Optimizer {

void RunPass(TransformContext& context);

// Folds, simplifies, propagates and removes dead code until a full sweep changes nothing.
// Without derivatives (any stage but fragment) the quad exchange is not turned into Ddx or Ddy.
void RunOptimizationPasses(std::span<IntermediateRepresentation::BasicBlock* const> blocks,
                           ResourceManager* resourceManager, bool derivatives = true);

void PropagateCopy(IntermediateRepresentation::Operation* copyOp);
bool PropagatePhi(IntermediateRepresentation::PhiNode* phi);
bool PropagatePack(IntermediateRepresentation::Operation* packOp);
bool MatchDdxOrDdy(IntermediateRepresentation::Operation* operation);

void EliminateMultiplyByFragmentCoordW(IntermediateRepresentation::BasicBlock* block);
void EliminateMultiplyByFragmentCoordW(IntermediateRepresentation::Operation* operation);

// Unlinks the node and cuts the use links of every definition that only it kept alive; those
// definitions stay in their blocks for a later sweep to remove. A worklist hears of the removal
// and of every use link cut.
void RemoveNode(IntermediateRepresentation::BasicBlock* block, Utils::NodeIterator node, Worklist* worklist = nullptr);

bool HasSideEffects(const IntermediateRepresentation::INode* node);
// At least one destination, and every destination that is set is a local variable.
bool DestIsLocalVar(const IntermediateRepresentation::INode* node);
bool DestHasNoUses(const IntermediateRepresentation::INode* node);
bool IsUnused(const IntermediateRepresentation::INode* node);

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations::Optimizer
