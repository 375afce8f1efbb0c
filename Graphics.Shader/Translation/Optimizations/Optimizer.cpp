#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/BindlessElimination.h"
#include "Graphics.Shader/Translation/Optimizations/BindlessToArray.h"
#include "Graphics.Shader/Translation/Optimizations/BranchElimination.h"
#include "Graphics.Shader/Translation/Optimizations/ConstantFolding.h"
#include "Graphics.Shader/Translation/Optimizations/DoubleToFloat.h"
#include "Graphics.Shader/Translation/Optimizations/GlobalToStorage.h"
#include "Graphics.Shader/Translation/Optimizations/Simplification.h"
#include "Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"
#include "Graphics.Shader/Translation/TransformContext.h"

namespace Ferrow::Graphics::Shader::Translation::Optimizations {

using namespace IntermediateRepresentation;

namespace {

template <class Visit>
void ForEachLocalDest(std::span<BasicBlock* const> blocks, Visit visit) {
    for (BasicBlock* block : blocks) {
        for (const INode* node : block->Operations()) {
            for (int i = 0; i < node->DestsCount(); i++) {
                const Operand* dest = node->GetDest(i);
                if (dest != nullptr && dest->Type() == OperandType::LocalVariable) visit(node, dest);
            }
        }
    }
}

// Locals that several nodes write (the reconvergence selectors of the flow-control emitters) are
// not in SSA form: propagating one of their copies would silently drop the others. Sorted by
// address: the list is only searched, never walked.
std::vector<const Operand*> MultiplyDefinedLocals(std::span<BasicBlock* const> blocks) {
    // Of the nodes writing a local, at most one is its defining node, so only locals seen from
    // another writer can have several; those few are counted.
    std::vector<const Operand*> candidates;
    ForEachLocalDest(blocks, [&](const INode* node, const Operand* dest) {
        if (dest->DefiningNode() != node) candidates.push_back(dest);
    });
    if (candidates.empty()) return candidates;
    std::sort(candidates.begin(), candidates.end(), std::less<>());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<int> writers(candidates.size(), 0);
    ForEachLocalDest(blocks, [&](const INode*, const Operand* dest) {
        auto it = std::lower_bound(candidates.begin(), candidates.end(), dest, std::less<>());
        if (it != candidates.end() && *it == dest) writers[static_cast<size_t>(it - candidates.begin())]++;
    });
    std::vector<const Operand*> multiple;
    for (size_t i = 0; i < candidates.size(); i++) {
        if (writers[i] > 1) multiple.push_back(candidates[i]);
    }
    return multiple;
}

bool IsMultiplyDefined(std::span<const Operand* const> multiplyDefined, const Operand* local) {
    return std::binary_search(multiplyDefined.begin(), multiplyDefined.end(), local, std::less<>());
}

} // namespace

void Optimizer::RunPass(TransformContext& context) {
    for (BasicBlock* block : context.Blocks) {
        XmadOptimizer::RunPass(block);
    }

    RunOptimizationPasses(context.Blocks, context.ResourceManager);

    GlobalToStorage::RunPass(*context.Hfm, context.Blocks, *context.ResourceManager, *context.GpuAccessor,
                             context.TargetLanguage);

    bool hostSupportsFloat64 = context.GpuAccessor->QueryHostSupportsShaderFloat64();

    for (BasicBlock* block : context.Blocks) {
        if (context.TargetApi != 0) {
            BindlessToArray::RunPass(block, *context.ResourceManager, *context.GpuAccessor);
        } else {
            BindlessToArray::RunPassOgl(block, *context.ResourceManager);
        }
        BindlessElimination::RunPass(block, *context.ResourceManager, *context.GpuAccessor);
        if (context.Stage == ShaderStage::Fragment) EliminateMultiplyByFragmentCoordW(block);
        if (!hostSupportsFloat64) DoubleToFloat::RunPass(*context.Hfm, block);
    }

    RunOptimizationPasses(context.Blocks, context.ResourceManager);
}

void Optimizer::RunOptimizationPasses(std::span<BasicBlock* const> blocks, ResourceManager* resourceManager) {
    const std::vector<const Operand*> multiplyDefined = MultiplyDefinedLocals(blocks);
    bool modified;
    do {
        modified = false;
        for (BasicBlock* block : blocks) {
            auto& operations = block->Operations();
            for (auto node = operations.begin(); node != operations.end();) {
                auto next = std::next(node);
                // IsUnused spelled out, keeping the destination test for below: folding and
                // simplifying never change an operation's destinations.
                bool destIsLocalVar = DestIsLocalVar(*node);
                bool isUnused = destIsLocalVar && !HasSideEffects(*node) && DestHasNoUses(*node);
                Operation* operation = AsOperation(*node);

                if (operation == nullptr || isUnused) {
                    if (!isUnused) isUnused = PropagatePhi(AsPhi(*node));
                    if (isUnused) {
                        RemoveNode(block, node);
                        modified = true;
                    }
                    node = next;
                    continue;
                }

                ConstantFolding::RunPass(resourceManager, operation);
                Simplification::RunPass(operation);

                if (destIsLocalVar) {
                    if (operation->Inst() == Instruction::Copy && operation->SourcesCount() >= 1 &&
                        !IsMultiplyDefined(multiplyDefined, operation->Dest())) {
                        PropagateCopy(operation);
                        RemoveNode(block, node);
                        modified = true;
                    } else if ((operation->Inst() == Instruction::PackHalf2x16 && PropagatePack(operation)) ||
                               (operation->Inst() == Instruction::ShuffleXor && MatchDdxOrDdy(operation))) {
                        if (DestHasNoUses(operation)) RemoveNode(block, node);
                        modified = true;
                    }
                }
                node = next;
            }

            if (BranchElimination::RunPass(block)) {
                RemoveNode(block, std::prev(operations.end()));
                modified = true;
            }
        }
    } while (modified);
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
