/*
 * Checks the phi node, which joins values arriving from different blocks by pairing each source
 * with a block. Tests attach a destination, add or replace sources, then confirm that defining
 * links and use lists follow. A block contributes at most one source, and there is at most one
 * destination.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;
using Nodes = std::vector<INode*>;

using PhiNodeTests = IrFixture;

TEST_F(PhiNodeTests, DefinesItsDestinationWhateverItsType) {
    Operand* reg = OperandHelper::Register(Register(4, RegisterType::Gpr));
    PhiNode* phi = New<PhiNode>(reg);
    EXPECT_EQ(reg->DefiningNode(), phi);
    EXPECT_EQ(phi->DestsCount(), 1);
    EXPECT_EQ(phi->GetDest(0), reg);

    Operand* local = Local();
    // AssignDest returns its argument, so the call can be used inside a larger expression.
    EXPECT_EQ(phi->AssignDest(local), local);
    EXPECT_EQ(local->DefiningNode(), phi);
    EXPECT_EQ(phi->Dest(), local);

    EXPECT_EQ(New<PhiNode>(nullptr)->DestsCount(), 0);
    EXPECT_EQ(AsPhi(phi), phi);
    // A phi is not an operation, so code handling both kinds has to test for each.
    EXPECT_EQ(AsOperation(phi), nullptr);
}

TEST_F(PhiNodeTests, OnlyDestinationZeroExists) {
    PhiNode* phi = New<PhiNode>(Local());
    for (int index : {-1, 1}) {
        // A try block is used because the parameter name is checked too. Without ADD_FAILURE, a
        // call that did not throw would pass unnoticed.
        try {
            phi->GetDest(index);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const Common::ArgumentOutOfRangeException& e) {
            EXPECT_EQ(e.ParamName(), "index");
        }
    }
}

TEST_F(PhiNodeTests, KeepsTheFirstSourceOfEachBlock) {
    BasicBlock* b0 = New<BasicBlock>(0);
    BasicBlock* b1 = New<BasicBlock>(1);
    Operand* first = Local();
    Operand* second = Local();
    Operand* constant = Const(3);
    PhiNode* phi = New<PhiNode>(Local());

    phi->AddSource(b0, first);
    // The second source for b0 is ignored entirely: it takes no slot and registers no use, so b1
    // lands at index 1.
    phi->AddSource(b0, second);
    phi->AddSource(b1, constant);

    ASSERT_EQ(phi->SourcesCount(), 2);
    EXPECT_EQ(phi->GetBlock(0), b0);
    EXPECT_EQ(phi->GetSource(0), first);
    EXPECT_EQ(phi->GetBlock(1), b1);
    EXPECT_EQ(phi->GetSource(1), constant);
    EXPECT_EQ(UsesOf(first), (Nodes{phi}));
    EXPECT_TRUE(second->Uses().empty());
    EXPECT_EQ(phi->Blocks().size(), 2u);
    EXPECT_THROW(phi->GetSource(2), Common::IndexOutOfRangeException);
    EXPECT_THROW(phi->GetBlock(-1), Common::IndexOutOfRangeException);
}

TEST_F(PhiNodeTests, SetSourceMovesTheUse) {
    BasicBlock* block = New<BasicBlock>(0);
    Operand* old = Local();
    Operand* replacement = Local();
    PhiNode* phi = New<PhiNode>(Local());
    phi->AddSource(block, old);

    phi->SetSource(0, replacement);
    EXPECT_TRUE(old->Uses().empty());
    EXPECT_EQ(UsesOf(replacement), (Nodes{phi}));
    EXPECT_EQ(phi->GetBlock(0), block);
    // Unlike an operation, a phi refuses to have a source set to null.
    EXPECT_THROW(phi->SetSource(0, nullptr), Common::ArgumentException);
    EXPECT_THROW(phi->SetSource(1, Local()), Common::IndexOutOfRangeException);
}

} // namespace
} // namespace Ferrow::Tests
