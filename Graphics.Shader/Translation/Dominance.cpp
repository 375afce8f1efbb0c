/*
 * Computes the dominator tree and the dominance frontiers of a control flow graph and stores both
 * in the blocks themselves. FindDominators repeats passes over the graph until no immediate
 * dominator changes, merging the predecessors of a block through Intersect. FindDominanceFrontiers
 * then climbs the finished tree, so it has to run second.
 */
#include "Graphics.Shader/Translation/Dominance.h"

namespace Ferrow::Graphics::Shader::Translation {

using IntermediateRepresentation::BasicBlock;

namespace {

// Finds the nearest common dominator by lifting whichever block has the lower post order index,
// since a dominator is numbered higher than the blocks under it. In a diamond with entry 3, sides
// 2 and 1 and join 0, the sides 2 and 1 both climb to 3.
BasicBlock* Intersect(const ControlFlowGraph& graph, BasicBlock* a, BasicBlock* b) {
    const std::vector<int32_t>& order = graph.PostOrderIndex();
    while (a != b) {
        while (order[static_cast<size_t>(a->Index())] < order[static_cast<size_t>(b->Index())]) {
            a = a->ImmediateDominator();
        }
        while (order[static_cast<size_t>(b->Index())] < order[static_cast<size_t>(a->Index())]) {
            b = b->ImmediateDominator();
        }
    }
    return a;
}

} // namespace

void Dominance::FindDominators(const ControlFlowGraph& graph) {
    if (graph.Blocks().empty()) return;
    BasicBlock* entry = graph.Blocks()[0];
    entry->SetImmediateDominator(entry);
    const std::vector<BasicBlock*>& postOrder = graph.PostOrder();
    bool changed = true;
    while (changed) {
        changed = false;
        // The entry is last in post order and is its own dominator, so the pass starts one before
        // it.
        for (int i = static_cast<int>(postOrder.size()) - 2; i >= 0; i--) {
            BasicBlock* block = postOrder[static_cast<size_t>(i)];
            BasicBlock* candidate = nullptr;
            for (BasicBlock* predecessor : block->Predecessors()) {
                // A predecessor not reached yet has no dominator chain for Intersect to climb; a
                // later pass takes it in.
                if (predecessor->ImmediateDominator() == nullptr) continue;
                candidate = candidate == nullptr ? predecessor : Intersect(graph, predecessor, candidate);
            }
            if (candidate != block->ImmediateDominator()) {
                block->SetImmediateDominator(candidate);
                changed = true;
            }
        }
    }
}

void Dominance::FindDominanceFrontiers(std::span<BasicBlock* const> blocks) {
    for (BasicBlock* block : blocks) {
        if (block->Predecessors().size() < 2) continue;
        BasicBlock* stop = block->ImmediateDominator();
        for (BasicBlock* predecessor : block->Predecessors()) {
            BasicBlock* current = predecessor;
            // A block without dominator (never the case once unreachable blocks are gone) ends the walk.
            while (current != nullptr && current != stop) {
                current->DominanceFrontiers().Add(block);
                BasicBlock* up = current->ImmediateDominator();
                // The entry dominates itself, so without this test the climb would never leave it.
                current = up == current ? nullptr : up;
            }
        }
    }
}

} // namespace Ferrow::Graphics::Shader::Translation
