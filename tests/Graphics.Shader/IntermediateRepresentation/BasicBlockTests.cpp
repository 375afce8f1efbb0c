/*
 * Pins down how a basic block keeps its graph edges and its operation list in order. The edge test
 * sets, redirects and clears the two outgoing edges of a block and watches the predecessor lists
 * of the targets follow. The Append tests lay out a block by hand and compare the resulting order,
 * since a new operation has to land before the branch, return or discard that ends the block. The
 * last test walks the instruction enumeration, so a newly added block-ending operation has to be
 * listed here too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/EnumNames.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Blocks = std::vector<BasicBlock*>;
using Nodes = std::vector<INode*>;

using BasicBlockTests = IrFixture;

TEST_F(BasicBlockTests, PredecessorsMirrorSuccessors) {
    BasicBlock* a = New<BasicBlock>(0);
    BasicBlock* b = New<BasicBlock>(1);
    BasicBlock* c = New<BasicBlock>(2);

    a->SetNext(c);
    a->SetBranch(c);
    b->SetNext(c);
    EXPECT_EQ(c->Predecessors(), (Blocks{a, a, b})) << "a block reached both ways is listed twice";

    // One of a's two entries in c goes and the other stays, because the next edge still leads
    // there; removing by block rather than by edge would lose both.
    a->SetBranch(b);
    EXPECT_EQ(c->Predecessors(), (Blocks{a, b}));
    EXPECT_EQ(b->Predecessors(), (Blocks{a}));

    a->SetNext(nullptr);
    EXPECT_EQ(c->Predecessors(), (Blocks{b}));
    EXPECT_EQ(a->Next(), nullptr);
    EXPECT_EQ(a->Branch(), b);
    EXPECT_TRUE(a->DominanceFrontiers().empty());
    EXPECT_EQ(a->ImmediateDominator(), nullptr);
}

TEST_F(BasicBlockTests, AppendGoesBeforeATrailingControlFlowOperation) {
    struct Case {
        // Branch with the FP32 flag is not the same value as Branch, so the new operation goes
        // behind it.
        Instruction last;
        bool before;
    } cases[] = {
        {Instruction::Return, true},       {Instruction::Branch, true},
        {Instruction::BranchIfTrue, true}, {Instruction::BranchIfFalse, true},
        {Instruction::Discard, true},      {Instruction::Branch | Instruction::FP32, false},
        {Instruction::Add, false},         {Instruction::EmitVertex, false},
    };
    for (const Case& c : cases) {
        BasicBlock* block = New<BasicBlock>();
        Operation* first = New<Operation>(Instruction::Copy, Local(), OperandList{Const(1)});
        Operation* last = New<Operation>(c.last, nullptr, OperandList{});
        // Pushed straight into the list, so that Append places just the operation under test.
        block->Operations().push_back(first);
        block->Operations().push_back(last);
        Operation* added = New<Operation>(Instruction::Copy, Local(), OperandList{Const(2)});

        block->Append(added);
        Nodes expected = c.before ? Nodes{first, added, last} : Nodes{first, last, added};
        EXPECT_EQ(Nodes(block->Operations().begin(), block->Operations().end()), expected)
            << Common::ToUnderlying(c.last);
    }
}

TEST_F(BasicBlockTests, AppendAfterPhiOrIntoEmptyBlockAddsAtTheEnd) {
    BasicBlock* block = New<BasicBlock>();
    EXPECT_EQ(block->GetLastOp(), nullptr);
    PhiNode* phi = New<PhiNode>(Local());
    block->Append(phi);
    EXPECT_EQ(block->GetLastOp(), phi);
    Operation* op = New<Operation>(Instruction::Return, nullptr, OperandList{});
    block->Append(op);
    EXPECT_EQ(Nodes(block->Operations().begin(), block->Operations().end()), (Nodes{phi, op}));
}

TEST(BasicBlockControlFlowTests, ExactlyTheFiveBlockEndingInstructions) {
    const Instruction controlFlow[] = {Instruction::Branch, Instruction::BranchIfFalse, Instruction::BranchIfTrue,
                                       Instruction::Discard, Instruction::Return};
    int found = 0;
    // Starts at 1, so value 0 is left out, and stops before Count.
    for (int32_t value = 1; value < Common::ToUnderlying(Instruction::Count); value++) {
        auto inst = static_cast<Instruction>(value);
        bool expected = std::find(std::begin(controlFlow), std::end(controlFlow), inst) != std::end(controlFlow);
        EXPECT_EQ(BasicBlock::IsControlFlowInst(inst), expected) << Common::ToString(inst);
        EXPECT_FALSE(BasicBlock::IsControlFlowInst(inst | Instruction::FP32)) << Common::ToString(inst);
        found += expected;
    }
    // Shows that the five listed values lie inside the range that was walked; one outside it would
    // never be compared.
    EXPECT_EQ(found, 5);
}

} // namespace
} // namespace Ferrow::Tests
