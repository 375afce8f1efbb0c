/*
 * Cleans up one function: worklist rounds fold, simplify, propagate and delete nodes, run once
 * before and once after the passes that rewrite global memory, bindless and double operations.
 * VisitNode handles a single operation or phi and VisitBranch the end of a block, and both report
 * to the shared Worklist, which picks what later rounds look at. The rewrites themselves take no
 * worklist. The wrappers here therefore record sources or readers before a rewrite, while the old
 * links still exist, and report them around it.
 */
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

// Hfm, GpuAccessor and ResourceManager are dereferenced, so the context must have all three set.
// The block loop runs after GlobalToStorage has finished with the whole function.
void Optimizer::RunPass(TransformContext& context) {
    for (BasicBlock* block : context.Blocks) {
        XmadOptimizer::RunPass(block);
    }

    // Screen-space derivatives exist in fragment shaders only; elsewhere the quad exchange stays one.
    bool derivatives = context.Stage == ShaderStage::Fragment;
    RunOptimizationPasses(context.Blocks, context.ResourceManager, derivatives);

    GlobalToStorage::RunPass(*context.Hfm, context.Blocks, *context.ResourceManager, *context.GpuAccessor,
                             context.TargetLanguage);

    bool hostSupportsFloat64 = context.GpuAccessor->QueryHostSupportsShaderFloat64();

    // A TargetApi of 0 selects the RunPassOgl variant, which needs no GPU accessor. Doubles are
    // lowered only when the host reports no float64 support.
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

    // The passes above changed operations after the first run had settled, so a second run folds
    // and removes what they left behind.
    RunOptimizationPasses(context.Blocks, context.ResourceManager, derivatives);
}

namespace {

// Folding and simplifying turn the operation into a copy, and the xor swap turns the definitions
// of its sources into copies too; the worklist hears of every node that changed.
void FoldAndSimplify(Worklist& worklist, ResourceManager* resourceManager, Operation* operation) {
    // Size of the fixed source snapshot. An operation with more sources is still folded, but takes
    // the MarkAll path below.
    constexpr size_t Kept = 4;
    Instruction inst = operation->Inst();
    std::span<Operand* const> sources = operation->Sources();
    std::array<Operand*, Kept> before{};
    // The sources must be saved now: a rewrite replaces them, and afterwards the operation no
    // longer tells which values it used to read.
    std::copy_n(sources.begin(), std::min(sources.size(), Kept), before.begin());
    bool allKept = sources.size() <= Kept;

    ConstantFolding::RunPass(resourceManager, operation);
    Simplification::RunPass(operation);
    // Both only ever turn the operation into another instruction.
    if (operation->Inst() == inst) return;

    // With five sources, say, the fifth is not in the snapshot, so a definition that lost its
    // reader could go unreported. Everything is revisited instead.
    if (!allKept) {
        worklist.MarkAll();
        return;
    }
    worklist.Changed(operation);
    for (Operand* source : before) {
        if (source == nullptr || source->Type() != OperandType::LocalVariable) continue;
        // The operation may have stopped reading this value. Its definition may now be dead, or
        // may be down to the two uses that the xor swap requires.
        worklist.UsesChanged(source);
        Operation* definition = Utils::DefiningOperation(source);
        if (definition != nullptr && definition->Inst() == Instruction::Copy) worklist.Changed(definition);
    }
}

// Runs a rewrite of the readers of dest, telling the worklist of each.
template <class Rewrite>
bool RewriteReaders(Worklist& worklist, const Operand* dest, Rewrite rewrite) {
    // The rewrite changes the use set of dest, so the readers are copied first. A null dest leaves
    // the copy empty and the rewrite still runs.
    Utils::UseSnapshot readers;
    if (dest != nullptr) Utils::TakeUses(dest, readers);
    // Every reader is announced before the rewrite, even if it then changes nothing; Changed
    // follows only on success.
    for (INode* reader : readers) worklist.Changing(reader);
    bool changed = rewrite();
    if (changed) {
        for (INode* reader : readers) worklist.Changed(reader);
    }
    return changed;
}

// Runs a propagation that makes every reader of dest read replacement instead.
template <class Propagate>
bool ReplaceReaders(Worklist& worklist, const Operand* dest, Operand* replacement, Propagate propagate) {
    if (dest != nullptr) {
        // This has to come before propagate(), which moves the readers away from dest and so takes
        // them out of this set.
        for (INode* reader : dest->Uses()) worklist.SourceReplacing(reader);
    }
    if (!propagate()) return false;
    if (replacement->Type() == OperandType::LocalVariable) worklist.UseAdded(replacement);
    return true;
}

struct DestFacts {
    bool IsLocalVar;
    // Meaningful only when IsLocalVar.
    bool HasNoUses;
};

// DestIsLocalVar and DestHasNoUses in one walk of the destinations: every visit asks both.
DestFacts ExamineDests(const INode* node) {
    // No destinations at all means not a local variable. Null destinations are skipped: {null,
    // unread local} gives {true, true}, and {null, local with one reader} gives {true, false}.
    DestFacts facts{node->DestsCount() != 0, true};
    auto examine = [&](const Operand* dest) {
        if (dest == nullptr) return true;
        if (dest->Type() != OperandType::LocalVariable) {
            facts.IsLocalVar = false;
            // The walk ends here, so HasNoUses may not cover the remaining destinations.
            return false;
        }
        if (!dest->Uses().empty()) facts.HasNoUses = false;
        return true;
    };
    if (node->IsOperation()) {
        for (const Operand* dest : static_cast<const Operation*>(node)->Dests()) {
            if (!examine(dest)) break;
        }
    } else {
        for (int i = 0; i < node->DestsCount(); i++) {
            if (!examine(node->GetDest(i))) break;
        }
    }
    return facts;
}

// One visit of a full sweep; true when it sets the sweep's changed flag.
bool VisitNode(Worklist& worklist, const Worklist::Item& item, ResourceManager* resourceManager, bool derivatives) {
    INode* node = item.Node;
    // IsUnused spelled out, keeping the destination test for below: folding and simplifying never
    // change an operation's destinations.
    DestFacts dests = ExamineDests(node);
    bool destIsLocalVar = dests.IsLocalVar;
    bool isUnused = destIsLocalVar && dests.HasNoUses && !Optimizer::HasSideEffects(node);
    Operation* operation = AsOperation(node);

    // Beyond this test, a node that is not an operation is taken to be a phi without a further
    // check.
    if (operation == nullptr || isUnused) {
        if (!isUnused) {
            PhiNode* phi = AsPhi(node);
            if (phi->SourcesCount() != 0) {
                // Source 0 is reported as the replacement, so PropagatePhi may return true only
                // when it has redirected the readers to that source.
                isUnused = ReplaceReaders(worklist, phi->Dest(), phi->GetSource(0),
                                          [&] { return Optimizer::PropagatePhi(phi); });
            }
        }
        if (!isUnused) return false;
        Optimizer::RemoveNode(item.Block, item.At, &worklist);
        return true;
    }

    FoldAndSimplify(worklist, resourceManager, operation);
    // Folding alone does not set the sweep's flag, although the worklist has already heard of it.
    // The flag is set by removals and by rewritten readers.
    if (!destIsLocalVar) return false;

    Operand* dest = operation->Dest();
    // If dest has several definitions, a reader may be seeing the value of another one, so the
    // copy's source cannot stand in for it.
    if (operation->Inst() == Instruction::Copy && operation->SourcesCount() >= 1 && !worklist.IsMultiplyDefined(dest)) {
        ReplaceReaders(worklist, dest, operation->GetSource(0), [&] {
            Optimizer::PropagateCopy(operation);
            return true;
        });
        Optimizer::RemoveNode(item.Block, item.At, &worklist);
        return true;
    }
    bool rewritten = false;
    if (operation->Inst() == Instruction::PackHalf2x16) {
        rewritten = RewriteReaders(worklist, dest, [&] { return Optimizer::PropagatePack(operation); });
    } else if (operation->Inst() == Instruction::ShuffleXor && derivatives) {
        rewritten = RewriteReaders(worklist, dest, [&] { return Optimizer::MatchDdxOrDdy(operation); });
    }
    if (!rewritten) return false;
    worklist.Changed(operation);
    // The rewrite may have redirected only some readers, so the operation goes only when none is
    // left.
    if (Optimizer::DestHasNoUses(operation)) Optimizer::RemoveNode(item.Block, item.At, &worklist);
    return true;
}

// Removes the last operation of the block, so BranchElimination may return true only while the
// branch it made needless is still in that place.
bool VisitBranch(Worklist& worklist, BasicBlock* block) {
    if (!BranchElimination::RunPass(block)) return false;
    Optimizer::RemoveNode(block, std::prev(block->Operations().end()), &worklist);
    return true;
}

} // namespace

void Optimizer::RunOptimizationPasses(std::span<BasicBlock* const> blocks, ResourceManager* resourceManager,
                                      bool derivatives) {
    // Rounds of full sweeps, each visiting only what the rewrites before it touched (Worklist).
    Worklist worklist(blocks);
    // Only a round without a change ends the loop: if round one removes a dead node, a second
    // round must still run and find nothing to do.
    for (;;) {
        bool modified = false;
        Worklist::Item item;
        // An item without a node stands for the end of its block.
        while (worklist.Next(item)) {
            bool changed = item.Node != nullptr ? VisitNode(worklist, item, resourceManager, derivatives)
                                                : VisitBranch(worklist, item.Block);
            modified |= changed;
        }
        if (!modified) break;
        worklist.NextRound();
    }
}

} // namespace Ferrow::Graphics::Shader::Translation::Optimizations
