/*
 * Tests that turn a flat list of operations into a control flow graph and check its blocks, edges,
 * post order, dominators and dominance frontiers. Small hand-written programs pin exact dumps and
 * edge orders; a random generator then compares 1500 graphs with answers worked out by brute
 * force. The steps build on each other: the graph is created, then dominators are found, then
 * frontiers. A generated block is recognised after the build by the comment operation it starts
 * with, which carries its number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "Common/Exceptions.h"
#include "FlatProgram.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/IrFixture.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/Dominance.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Translation::ControlFlowGraph;
namespace Dominance = Graphics::Shader::Translation::Dominance;
using Blocks = std::vector<BasicBlock*>;

class ControlFlowGraphTests : public IrFixture {
protected:
    using F = FlatProgram;

    // The frontier pass gets only the block list, so whatever it needs about dominators must
    // already be stored on the blocks. That is why FindDominators runs before it.
    static ControlFlowGraph Analyse(const FlatProgram& program) {
        ControlFlowGraph graph = ControlFlowGraph::Create(program.Ops);
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks());
        return graph;
    }

    // Copies the frontier into a set, so that comparisons ignore the order in which the pass found
    // the blocks.
    static std::set<BasicBlock*> Frontier(const BasicBlock* block) {
        return {block->DominanceFrontiers().begin(), block->DominanceFrontiers().end()};
    }
};

// An if/else diamond. Cuts fall after the two branches and before the two marks, which gives four
// blocks; the marks themselves do not show up in the dump.
TEST_F(ControlFlowGraphTests, CutsAfterBranchesAndBeforeLabelsAndDumpsTheBlocks) {
    FlatProgram p;
    Operand* lElse = F::NewLabel();
    Operand* lJoin = F::NewLabel();
    p.Op(Instruction::CompareLess, F::P(0), {F::R(1), F::R(2)});
    p.BranchIfFalse(lElse, F::P(0));
    p.Op(Instruction::Copy, F::R(3), {F::C(1)});
    p.Branch(lJoin);
    p.Mark(lElse);
    p.Op(Instruction::Copy, F::R(3), {F::C(2)});
    p.Mark(lJoin);
    p.Op(Instruction::Add, F::R(4), {F::R(3), F::C(0x3F800000)});
    // Return does not cut the block, so the Copy to r5 that follows is still the last operation of
    // B3.
    p.Return();
    p.Op(Instruction::Copy, F::R(5), {F::R(4)});

    ControlFlowGraph graph = Analyse(p);
    EXPECT_EQ(IrDump::Of(graph.Blocks()),
              "B0: next B1 branch B2\n"
              "  p0 = CompareLess r1, r2\n"
              "  BranchIfFalse L0, p0\n"
              "B1: branch B3\n"
              "  r3 = Copy c0x00000001\n"
              "  Branch L1\n"
              "B2: next B3\n"
              "  r3 = Copy c0x00000002\n"
              "B3:\n"
              "  r4 = Add r3, c0x3F800000\n"
              "  Return\n"
              "  r5 = Copy r4\n");
    const Blocks& b = graph.Blocks();
    // From B0 the walk takes B1 and then B3, which has no successors and finishes first. B1
    // follows, then B2, whose only successor is already visited, and B0 comes last.
    EXPECT_EQ(graph.PostOrder(), (Blocks{b[3], b[1], b[2], b[0]})) << "fall-through explored before the branch";
    EXPECT_EQ(b[3]->Predecessors(), (Blocks{b[1], b[2]}));
    for (BasicBlock* block : b) {
        // PostOrderIndex is addressed by block index and holds the position in PostOrder: for B0
        // to B3 it reads 3, 1, 2, 0.
        EXPECT_EQ(graph.PostOrderIndex()[static_cast<size_t>(block->Index())],
                  std::find(graph.PostOrder().begin(), graph.PostOrder().end(), block) - graph.PostOrder().begin());
    }
    // Both arms reach the join, so neither dominates it, and its immediate dominator is the block
    // that branched.
    EXPECT_EQ(b[3]->ImmediateDominator(), b[0]);
    EXPECT_EQ(Frontier(b[1]), (std::set<BasicBlock*>{b[3]}));
    EXPECT_EQ(Frontier(b[2]), (std::set<BasicBlock*>{b[3]}));
    EXPECT_TRUE(Frontier(b[0]).empty());
}

// Analyse runs both dominance passes here as well, so they too have to accept a graph without
// blocks.
TEST_F(ControlFlowGraphTests, EmptyListGivesNoBlocks) {
    FlatProgram p;
    ControlFlowGraph graph = Analyse(p);
    EXPECT_TRUE(graph.Blocks().empty());
    EXPECT_TRUE(graph.PostOrder().empty());
}

TEST_F(ControlFlowGraphTests, LeadingLabelNobodyBranchesToIsTheEntry) {
    FlatProgram p;
    Operand* l = F::NewLabel();
    p.Mark(l);
    p.Op(Instruction::Copy, F::R(0), {F::C(1)});
    p.Return();
    ControlFlowGraph graph = Analyse(p);
    // The mark opens the first block instead of cutting an empty one ahead of it. The entry names
    // itself as its immediate dominator rather than null.
    ASSERT_EQ(graph.Blocks().size(), 1u);
    EXPECT_EQ(graph.Blocks()[0]->Index(), 0);
    EXPECT_EQ(graph.Blocks()[0]->ImmediateDominator(), graph.Blocks()[0]);
}

// The entry must have no predecessors. The branch back to the first label would give it one, so an
// empty B0 is put in front and falls through into the loop head B1.
TEST_F(ControlFlowGraphTests, LoopAtTheStartGetsAnEmptyEntryAhead) {
    FlatProgram p;
    Operand* head = F::NewLabel();
    p.Mark(head);
    p.Op(Instruction::Add, F::R(0), {F::R(0), F::C(-1)});
    p.Op(Instruction::CompareNotEqual, F::P(0), {F::R(0), F::C(0)});
    p.BranchIfTrue(head, F::P(0));
    p.Return();

    ControlFlowGraph graph = Analyse(p);
    EXPECT_EQ(IrDump::Of(graph.Blocks()),
              "B0: next B1\n"
              "B1: next B2 branch B1\n"
              "  r0 = Add r0, c0xFFFFFFFF\n"
              "  p0 = CompareNotEqual r0, c0x00000000\n"
              "  BranchIfTrue L0, p0\n"
              "B2:\n"
              "  Return\n");
    const Blocks& b = graph.Blocks();
    EXPECT_TRUE(b[0]->Predecessors().empty());
    EXPECT_EQ(b[1]->Predecessors(), (Blocks{b[1], b[0]})) << "the back edge is cut first";
    EXPECT_EQ(b[1]->ImmediateDominator(), b[0]);
    EXPECT_EQ(Frontier(b[1]), (std::set<BasicBlock*>{b[1]})) << "a loop head is in its own frontier";
}

// The list is cut into six blocks, of which only the first and the one at exit can be reached. The
// blocks at deadA and deadB do have predecessors, so dropping blocks without any would not be
// enough; it takes reachability from the entry.
TEST_F(ControlFlowGraphTests, UnreachableBlocksAndCyclesAreUnlinkedAndDropped) {
    FlatProgram p;
    Operand* exit = F::NewLabel();
    Operand* deadA = F::NewLabel();
    Operand* deadB = F::NewLabel();
    Operand* deadOnlyFromDead = F::NewLabel();
    p.Op(Instruction::Copy, F::R(0), {F::C(1)});
    p.Branch(exit);
    // A cycle nothing reaches, that also jumps into live code.
    p.Mark(deadA);
    p.Op(Instruction::Copy, F::R(1), {F::C(2)});
    p.BranchIfTrue(exit, F::P(0));
    p.Mark(deadB);
    p.BranchIfTrue(deadOnlyFromDead, F::P(1));
    p.Branch(deadA);
    p.Mark(deadOnlyFromDead);
    p.Return();
    p.Mark(exit);
    p.Return();

    ControlFlowGraph graph = Analyse(p);
    const Blocks& b = graph.Blocks();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1]->Predecessors(), (Blocks{b[0]})) << "the dead cycle's edge into live code is gone";
    // Indexes match positions in the list that remains, so the exit block, cut sixth, has index 1.
    EXPECT_EQ(b[1]->Index(), 1);
    EXPECT_EQ(b[1]->ImmediateDominator(), b[0]);
    EXPECT_EQ(graph.PostOrder(), (Blocks{b[1], b[0]}));
}

// Fall-through depends on the last operation alone: each case has a Discard at the front of the
// block, yet the Copy case still has a next block.
TEST_F(ControlFlowGraphTests, ReturnAndDiscardEndNoBlockButSuppressFallThrough) {
    struct Case {
        Instruction last;
        bool fallsThrough;
    } cases[] = {{Instruction::Return, false}, {Instruction::Discard, false}, {Instruction::Copy, true}};
    for (const Case& c : cases) {
        FlatProgram p;
        Operand* l = F::NewLabel();
        Operand* skip = F::NewLabel();
        p.BranchIfTrue(skip, F::P(0));
        p.Op(Instruction::Discard, nullptr, {});
        p.Op(Instruction::Copy, F::R(0), {F::C(0)});
        p.Op(
            c.last, c.last == Instruction::Copy ? F::R(1) : nullptr,
            c.last == Instruction::Copy ? std::initializer_list<Operand*>{F::C(0)} : std::initializer_list<Operand*>{});
        p.Mark(skip);
        p.Mark(l);
        p.Return();
        ControlFlowGraph graph = Analyse(p);
        const Blocks& b = graph.Blocks();
        ASSERT_EQ(b[1]->Operations().size(), 3u) << "operations after Discard stay in the block";
        EXPECT_EQ(b[1]->Next() != nullptr, c.fallsThrough) << Common::ToString(c.last);
    }
}

// Create itself has to refuse these lists. A label marked twice would leave a branch to it with
// two possible targets.
TEST_F(ControlFlowGraphTests, LabelOperationsNeedTheirLabel) {
    {
        FlatProgram p;
        p.Op(Instruction::MarkLabel, nullptr, {});
        EXPECT_THROW(ControlFlowGraph::Create(p.Ops), Common::ArgumentException);
    }
    {
        FlatProgram p;
        p.Op(Instruction::Branch, nullptr, {});
        EXPECT_THROW(ControlFlowGraph::Create(p.Ops), Common::ArgumentException);
    }
    {
        FlatProgram p;
        p.Branch(F::NewLabel());
        EXPECT_THROW(ControlFlowGraph::Create(p.Ops), Common::ArgumentException) << "label never marked";
    }
    {
        FlatProgram p;
        Operand* l = F::NewLabel();
        p.Mark(l);
        p.Mark(l);
        EXPECT_THROW(ControlFlowGraph::Create(p.Ops), Common::ArgumentException) << "label marked twice";
    }
}

// Random graphs checked against a model built from the generator's own block list and against
// brute-force dominators (d dominates b when b cannot be reached with d removed) and frontiers.
struct RandomGraph {
    // The operations given to Create. Next and Branch describe the same graph and are filled in
    // step with it.
    FlatProgram Program;
    // Successors of generator block i; -1 for none.
    std::vector<int> Next, Branch;
    // Set when any block branches to block 0, even one that turns out to be unreachable: the extra
    // entry block is expected then too.
    bool EntryIsTarget = false;
};

// Builds one to ten blocks. Each block after the first begins with a mark, so the cuts in the list
// fall where the generator's numbers change.
RandomGraph MakeRandomGraph(std::mt19937& rng) {
    RandomGraph g;
    int count = std::uniform_int_distribution<int>(1, 10)(rng);
    // Programs without a mark on block 0 can have no branch to it, so both forms of entry get
    // tested.
    bool labelFirst = rng() % 2 == 0;
    std::vector<Operand*> labels;
    for (int i = 0; i < count; i++) labels.push_back(FlatProgram::NewLabel());
    g.Next.assign(static_cast<size_t>(count), -1);
    g.Branch.assign(static_cast<size_t>(count), -1);
    for (int i = 0; i < count; i++) {
        if (i > 0 || labelFirst) g.Program.Mark(labels[static_cast<size_t>(i)]);
        // nodeOf in CheckAgainstModel reads this number back. It also keeps every generated block
        // non-empty, so an empty block can only be the added entry.
        g.Program.Comment(std::to_string(i));
        int kind = static_cast<int>(rng() % 6);
        int target = static_cast<int>(rng() % static_cast<unsigned>(count));
        // Back edges to the entry need a label there.
        if (target == 0 && !labelFirst) target = count - 1;
        // Only a lone block without a mark still has target 0 here, since count - 1 is then 0 as
        // well. Kind 4 makes it a plain Copy, because a branch would name a label that is never
        // marked and Create would throw.
        if (target == 0 && i == count - 1 && !labelFirst) kind = 4;
        bool hasNext = i + 1 < count;
        switch (kind) {
        case 0:
        case 1:
            g.Program.BranchIfTrue(labels[static_cast<size_t>(target)], FlatProgram::P(0));
            g.Branch[static_cast<size_t>(i)] = target;
            // The last block has nothing to fall into, so its Next stays -1 and only the branch
            // edge remains.
            if (hasNext) g.Next[static_cast<size_t>(i)] = i + 1;
            break;
        case 2:
            g.Program.Branch(labels[static_cast<size_t>(target)]);
            g.Branch[static_cast<size_t>(i)] = target;
            break;
        case 3: g.Program.Return(); break;
        default:
            g.Program.Op(Graphics::Shader::IntermediateRepresentation::Instruction::Copy, FlatProgram::R(0),
                         {FlatProgram::C(i)});
            if (hasNext) g.Next[static_cast<size_t>(i)] = i + 1;
            break;
        }
        if (g.Branch[static_cast<size_t>(i)] == 0) g.EntryIsTarget = true;
    }
    return g;
}

// Tallies of how often the special cases turn up. EntryLoops and DroppedBlocks rise by at most one
// per graph, SelfLoops by one for each live block that branches to itself.
struct GraphCounts {
    int EntryLoops = 0, DroppedBlocks = 0, SelfLoops = 0;
};

// Nodes are generator numbers, and count stands for the added entry: with five blocks, 0 to 4 are
// generated and 5 is the entry ahead of them. A failed ASSERT leaves only this function, so the
// caller has to ask HasFailure.
void CheckAgainstModel(const RandomGraph& g, const ControlFlowGraph& graph, GraphCounts& counts) {
    // Model: node count is the virtual entry ahead of a targeted first block.
    int count = static_cast<int>(g.Next.size());
    int entryNode = g.EntryIsTarget ? count : 0;
    // Fall-through is listed before the branch, and the post order walk further down relies on
    // that.
    auto successors = [&](int node) {
        std::vector<int> result;
        if (node == count) return std::vector<int>{0};
        if (g.Next[static_cast<size_t>(node)] >= 0) result.push_back(g.Next[static_cast<size_t>(node)]);
        if (g.Branch[static_cast<size_t>(node)] >= 0) result.push_back(g.Branch[static_cast<size_t>(node)]);
        return result;
    };
    // Nodes reached from the entry when one node is taken out. Passing -1 removes nothing;
    // removing the entry gives an empty set, which makes the entry a dominator of every live node.
    auto reachable = [&](int removed) {
        std::set<int> seen;
        std::vector<int> stack;
        if (entryNode != removed) {
            seen.insert(entryNode);
            stack.push_back(entryNode);
        }
        while (!stack.empty()) {
            int node = stack.back();
            stack.pop_back();
            for (int s : successors(node)) {
                if (s != removed && seen.insert(s).second) stack.push_back(s);
            }
        }
        return seen;
    };
    std::set<int> live = reachable(-1);
    std::vector<int> expectedOrder;
    // The added entry comes first although its number is the highest. Live blocks keep their order
    // from the list.
    if (g.EntryIsTarget) expectedOrder.push_back(count);
    for (int i = 0; i < count; i++) {
        if (live.contains(i)) expectedOrder.push_back(i);
    }
    counts.EntryLoops += g.EntryIsTarget;
    counts.DroppedBlocks += static_cast<int>(live.size()) < count + (g.EntryIsTarget ? 1 : 0);
    for (int i = 0; i < count; i++) counts.SelfLoops += g.Branch[static_cast<size_t>(i)] == i && live.contains(i);

    const Blocks& blocks = graph.Blocks();
    ASSERT_EQ(blocks.size(), expectedOrder.size());
    // Null becomes -1, the value Next and Branch use for none, so edges can be compared directly.
    // The cast relies on every non-empty block starting with its comment operation.
    auto nodeOf = [&](const BasicBlock* block) -> int {
        if (block == nullptr) return -1;
        if (block->Operations().empty()) return count;
        return std::stoi(static_cast<const CommentNode*>(block->Operations().front())->Comment());
    };
    std::map<int, BasicBlock*> blockOf;
    for (size_t i = 0; i < blocks.size(); i++) {
        ASSERT_EQ(nodeOf(blocks[i]), expectedOrder[i]);
        ASSERT_EQ(blocks[i]->Index(), static_cast<int>(i));
        blockOf[expectedOrder[i]] = blocks[i];
    }
    ASSERT_TRUE(blocks[0]->Predecessors().empty()) << "the entry has no predecessors";

    // Edges and predecessors mirror the model.
    std::map<int, std::multiset<int>> predecessors;
    for (int node : live) {
        BasicBlock* block = blockOf[node];
        std::vector<int> s = successors(node);
        int next = node == count ? 0 : g.Next[static_cast<size_t>(node)];
        int branch = node == count ? -1 : g.Branch[static_cast<size_t>(node)];
        ASSERT_EQ(nodeOf(block->Next()), next);
        ASSERT_EQ(nodeOf(block->Branch()), branch);
        for (int t : s) predecessors[t].insert(node);
    }
    for (int node : live) {
        // A conditional branch to the following block makes two equal edges, hence a multiset:
        // block 2 with Next 3 and Branch 3 has to appear twice among the predecessors of node 3.
        std::multiset<int> actual;
        for (BasicBlock* p : blockOf[node]->Predecessors()) actual.insert(nodeOf(p));
        ASSERT_EQ(actual, predecessors[node]) << "node " << node;
    }

    // Post order: a depth-first walk, fall-through first.
    std::vector<int> expectedPostOrder;
    std::set<int> visited{entryNode};
    std::function<void(int)> walk = [&](int node) {
        for (int s : successors(node)) {
            if (visited.insert(s).second) walk(s);
        }
        expectedPostOrder.push_back(node);
    };
    walk(entryNode);
    std::vector<int> postOrder;
    for (BasicBlock* block : graph.PostOrder()) postOrder.push_back(nodeOf(block));
    ASSERT_EQ(postOrder, expectedPostOrder);

    // Dominators and frontiers.
    std::map<int, std::set<int>> dominators; // node -> its dominators
    for (int d : live) {
        std::set<int> without = reachable(d);
        for (int node : live) {
            if (node == d || !without.contains(node)) dominators[node].insert(d);
        }
    }
    for (int node : live) {
        int idom = node;
        if (node != entryNode) {
            // The strict dominator that every other strict dominator dominates.
            for (int d : dominators[node]) {
                // The dominators of a node form a chain, so the nearest strict one has exactly one
                // dominator fewer. With the sets {0}, {0, 2} and {0, 2, 5}, node 5 gets 2.
                if (d != node && dominators[d].size() == dominators[node].size() - 1) idom = d;
            }
        }
        ASSERT_EQ(nodeOf(blockOf[node]->ImmediateDominator()), idom) << "node " << node;
    }
    for (int x : live) {
        std::set<int> expected;
        for (int y : live) {
            for (int p : predecessors[y]) {
                // y is in the frontier of x when x dominates a predecessor of y without strictly
                // dominating y. The x == y part lets a loop head into its own frontier.
                if (dominators[p].contains(x) && (x == y || !dominators[y].contains(x))) expected.insert(y);
            }
        }
        std::set<int> actual;
        for (BasicBlock* f : blockOf[x]->DominanceFrontiers()) actual.insert(nodeOf(f));
        ASSERT_EQ(actual, expected) << "frontier of node " << x;
    }
}

TEST_F(ControlFlowGraphTests, RandomGraphsMatchBruteForceDominatorsAndFrontiers) {
    std::mt19937 rng(1234);
    GraphCounts counts;
    for (int iteration = 0; iteration < 1500; iteration++) {
        RandomGraph g = MakeRandomGraph(rng);
        ControlFlowGraph graph = ControlFlowGraph::Create(g.Program.Ops);
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks());
        CheckAgainstModel(g, graph, counts);
        // Stops at the first graph that fails and prints its operations, so the case can be
        // rebuilt by hand.
        if (HasFailure()) FAIL() << "iteration " << iteration << "\n" << IrDump::Of(g.Program.Ops);
    }
    // These floors keep the test meaningful: if the generator stopped producing such graphs, the
    // comparisons would still pass without covering them.
    EXPECT_GT(counts.EntryLoops, 100);
    EXPECT_GT(counts.DroppedBlocks, 100);
    EXPECT_GT(counts.SelfLoops, 100);
}

} // namespace
} // namespace Ferrow::Tests
