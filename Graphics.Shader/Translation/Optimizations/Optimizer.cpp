#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"

#include <algorithm>
#include <array>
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
#include "Graphics.Shader/Translation/Optimizations/Worklist.h"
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

namespace {

// Folding and simplifying turn the operation into a copy, and the xor swap turns the definitions
// of its sources into copies too; the worklist hears of every node that changed.
void FoldAndSimplify(Worklist& worklist, ResourceManager* resourceManager, Operation* operation) {
    constexpr size_t Kept = 4;
    Instruction inst = operation->Inst();
    std::span<Operand* const> sources = operation->Sources();
    std::array<Operand*, Kept> before{};
    std::copy_n(sources.begin(), std::min(sources.size(), Kept), before.begin());
    bool allKept = sources.size() <= Kept;

    ConstantFolding::RunPass(resourceManager, operation);
    Simplification::RunPass(operation);
    // Both only ever turn the operation into another instruction.
    if (operation->Inst() == inst) return;

    if (!allKept) {
        worklist.MarkAll();
        return;
    }
    worklist.Changed(operation);
    for (Operand* source : before) {
        if (source == nullptr || source->Type() != OperandType::LocalVariable) continue;
        worklist.UsesChanged(source);
        Operation* definition = Utils::DefiningOperation(source);
        if (definition != nullptr && definition->Inst() == Instruction::Copy) worklist.Changed(definition);
    }
}

// Runs a rewrite of the readers of dest, telling the worklist of each.
template <class Rewrite>
bool RewriteReaders(Worklist& worklist, const Operand* dest, bool readersKeepTheirOtherSources, Rewrite rewrite) {
    Utils::UseSnapshot readers;
    if (dest != nullptr) Utils::TakeUses(dest, readers);
    if (!readersKeepTheirOtherSources) {
        for (INode* reader : readers) worklist.Changing(reader);
    }
    bool changed = rewrite();
    if (changed) {
        for (INode* reader : readers) worklist.Changed(reader);
    }
    return changed;
}

// One visit of a full sweep; true when it sets the sweep's changed flag.
bool VisitNode(Worklist& worklist, const Worklist::Item& item, std::span<const Operand* const> multiplyDefined,
               ResourceManager* resourceManager) {
    INode* node = item.Node;
    // IsUnused spelled out, keeping the destination test for below: folding and simplifying never
    // change an operation's destinations.
    bool destIsLocalVar = Optimizer::DestIsLocalVar(node);
    bool isUnused = destIsLocalVar && !Optimizer::HasSideEffects(node) && Optimizer::DestHasNoUses(node);
    Operation* operation = AsOperation(node);

    if (operation == nullptr || isUnused) {
        if (!isUnused) {
            PhiNode* phi = AsPhi(node);
            // Only the phi's destination leaves its readers.
            isUnused = RewriteReaders(worklist, phi->Dest(), true, [&] { return Optimizer::PropagatePhi(phi); });
        }
        if (!isUnused) return false;
        Optimizer::RemoveNode(item.Block, item.At, &worklist);
        return true;
    }

    FoldAndSimplify(worklist, resourceManager, operation);
    if (!destIsLocalVar) return false;

    Operand* dest = operation->Dest();
    if (operation->Inst() == Instruction::Copy && operation->SourcesCount() >= 1 &&
        !IsMultiplyDefined(multiplyDefined, dest)) {
        RewriteReaders(worklist, dest, true, [&] {
            Optimizer::PropagateCopy(operation);
            return true;
        });
        Optimizer::RemoveNode(item.Block, item.At, &worklist);
        return true;
    }
    bool rewritten = false;
    if (operation->Inst() == Instruction::PackHalf2x16) {
        rewritten = RewriteReaders(worklist, dest, false, [&] { return Optimizer::PropagatePack(operation); });
    } else if (operation->Inst() == Instruction::ShuffleXor) {
        rewritten = RewriteReaders(worklist, dest, false, [&] { return Optimizer::MatchDdxOrDdy(operation); });
    }
    if (!rewritten) return false;
    worklist.Changed(operation);
    if (Optimizer::DestHasNoUses(operation)) Optimizer::RemoveNode(item.Block, item.At, &worklist);
    return true;
}

bool VisitBranch(Worklist& worklist, BasicBlock* block) {
    if (!BranchElimination::RunPass(block)) return false;
    Optimizer::RemoveNode(block, std::prev(block->Operations().end()), &worklist);
    return true;
}

} // namespace

void Optimizer::RunOptimizationPasses(std::span<BasicBlock* const> blocks, ResourceManager* resourceManager) {
    const std::vector<const Operand*> multiplyDefined = MultiplyDefinedLocals(blocks);
    // Rounds of full sweeps, each visiting only what the rewrites before it touched (Worklist).
    Worklist worklist(blocks);
    bool modified;
    do {
        modified = false;
        Worklist::Item item;
        while (worklist.Next(item)) {
            bool changed = item.Node != nullptr ? VisitNode(worklist, item, multiplyDefined, resourceManager)
                                                : VisitBranch(worklist, item.Block);
            modified |= changed;
        }
    } while (modified && worklist.NextRound());
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
