/*
 * Checks the syntax tree's building blocks: how nodes are linked into blocks, how operands record
 * the nodes that use and define them, and how a visitor walks the result. The tests build small
 * trees from arena nodes through the fixture's helpers, change them through the public setters,
 * then look at both ends of each relation. The walk tests turn the visit into a string, which
 * makes order and nesting easy to compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstBlockVisitor.h"
#include "Graphics.Shader/StructuredIr/AstComment.h"
#include "Graphics.Shader/StructuredIr/AstHelper.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "Graphics.Shader/StructuredIr/StructuredFunction.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::IntermediateRepresentation::StorageKind;
using Graphics::Shader::Translation::AggregateType;

// Supplies the arena and short factory methods for the tests. The nodes are plain pointers that no
// test deletes, as their storage belongs to the arena and lasts as long as the fixture.
class AstNodeTests : public ::testing::Test {
protected:
    template <class T, class... Args>
    T* New(Args&&... args) {
        return arena_.New<T>(std::forward<Args>(args)...);
    }
    AstOperand* Local() { return New<AstOperand>(OperandType::LocalVariable); }
    AstOperand* Const(int value) { return New<AstOperand>(OperandType::Constant, value); }
    AstOperation* Op(Instruction inst, std::vector<IAstNode*> sources) {
        return New<AstOperation>(inst, std::move(sources));
    }
    AstBlock* Block(AstBlockType type, IAstNode* cond = nullptr) { return New<AstBlock>(type, cond); }

    // Copies the child pointers into a vector, so that order can be compared in one expression.
    static std::vector<IAstNode*> Children(const AstBlock* block) {
        return std::vector<IAstNode*>(block->begin(), block->end());
    }

    Common::Arena arena_;
    Common::ArenaScope scope_{arena_};
};

// A node has to be removed from its block before another can take it. The refused AddLast must
// leave the node where it was, which is why removing it from the first block still works
// afterwards and leaves that block empty.
TEST_F(AstNodeTests, ANodeBelongsToOneBlockAtATime) {
    AstBlock* a = Block(AstBlockType::Main);
    AstBlock* b = Block(AstBlockType::If, Const(0));
    AstComment* node = New<AstComment>("x");
    a->AddLast(node);
    EXPECT_EQ(node->Parent(), a);
    try {
        b->AddLast(node);
        FAIL() << "expected ArgumentException";
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Node already belongs to a block.");
    }
    a->Remove(node);
    EXPECT_EQ(node->Parent(), nullptr);
    EXPECT_TRUE(a->Empty());
    b->AddLast(node);
    EXPECT_EQ(node->Parent(), b);
}

// A comment keeps its own copy of the text: the string it was made from may be gone.
TEST_F(AstNodeTests, CommentOutlivesTheTextItWasMadeFrom) {
    AstComment* comment;
    {
        std::string text(40, 'c');
        text += " text";
        comment = New<AstComment>(text);
        // Overwrites the characters before the string is destroyed, so a comment that merely
        // pointed at them would show x's instead of the expected text.
        text.assign(text.size(), 'x');
    }
    // Empty text is a case of its own: it must read back as an empty string.
    AstComment* empty = New<AstComment>(std::string());
    EXPECT_EQ(comment->Comment(), std::string(40, 'c') + " text");
    EXPECT_EQ(empty->Comment(), "");
}

TEST_F(AstNodeTests, InsertionsKeepOrderAndSiblingSteps) {
    AstBlock* block = Block(AstBlockType::Main);
    IAstNode* n1 = New<AstComment>("1");
    IAstNode* n2 = New<AstComment>("2");
    IAstNode* n3 = New<AstComment>("3");
    IAstNode* n4 = New<AstComment>("4");
    // The four insertions run out of order on purpose: the list grows as 2, then 1 2, then 1 2 4,
    // then 1 2 3 4, using each way of inserting once.
    block->AddLast(n2);
    block->AddFirst(n1);
    block->AddAfter(n2, n4);
    block->AddBefore(n4, n3);
    EXPECT_EQ(Children(block), (std::vector<IAstNode*>{n1, n2, n3, n4}));
    EXPECT_EQ(AstHelper::Next(n2), n3);
    EXPECT_EQ(AstHelper::Previous(n2), n1);
    EXPECT_EQ(AstHelper::Previous(n1), nullptr);
    EXPECT_EQ(AstHelper::Next(n4), nullptr);
    block->Remove(n3);
    EXPECT_EQ(AstHelper::Next(n2), n4);
    // A removed node must lose its own links too, or a step from it would lead back into a list it
    // has left.
    EXPECT_EQ(AstHelper::Next(n3), nullptr);
}

// Walks one operand through operations, assignments, block conditions and calls. Each setter has
// two duties: take the user out of the old operand's set and enter it in the new one's. Code that
// relies on these sets to find or replace uses would otherwise miss a node or change the wrong
// one.
TEST_F(AstNodeTests, UseAndDefinitionSetsFollowEverySetter) {
    AstOperand* v = Local();
    AstOperand* w = Local();
    AstOperand* k = Const(7);

    AstOperation* add = Op(Instruction::Add, {v, k});
    EXPECT_TRUE(v->Uses().Contains(add));
    EXPECT_TRUE(k->Uses().empty()) << "constants keep no sets";

    add->SetSource(0, w);
    EXPECT_FALSE(v->Uses().Contains(add));
    EXPECT_TRUE(w->Uses().Contains(add));

    AstAssignment* assignment = New<AstAssignment>(v, w);
    // The destination of an assignment is a definition and its source is a use, so the same
    // assignment appears in the Defs of v and the Uses of w.
    EXPECT_TRUE(v->Defs().Contains(assignment));
    EXPECT_TRUE(w->Uses().Contains(assignment));
    assignment->SetSource(k);
    EXPECT_FALSE(w->Uses().Contains(assignment));

    AstBlock* block = Block(AstBlockType::If, v);
    EXPECT_TRUE(v->Uses().Contains(block));
    // The old condition v and the new operand w become the sources of a LogicalAnd, which takes
    // the block's place as the user of v. The block now uses v only through that operation.
    block->AndCondition(w);
    EXPECT_FALSE(v->Uses().Contains(block));
    AstOperation* andCond = AsOperation(block->Condition());
    ASSERT_NE(andCond, nullptr);
    EXPECT_EQ(andCond->Inst(), Instruction::LogicalAnd);
    EXPECT_EQ(andCond->GetSource(0), v);
    EXPECT_EQ(andCond->GetSource(1), w);
    EXPECT_TRUE(v->Uses().Contains(andCond));
    EXPECT_TRUE(andCond == block->Condition());

    // Entries past the sources count are destinations of the operation.
    AstOperand* out = Local();
    // The last argument counts the sources: with 2, the constant and v are read, while the third
    // entry, out, is written and therefore gets a definition instead of a use.
    AstOperation* call =
        New<AstOperation>(Instruction::Call, StorageKind::None, false, std::vector<IAstNode*>{Const(1), v, out}, 2);
    EXPECT_TRUE(v->Uses().Contains(call));
    EXPECT_TRUE(out->Defs().Contains(call));
    EXPECT_FALSE(out->Uses().Contains(call));
}

// A few sources are kept in the node and longer lists elsewhere; both must read, replace and
// bound-check alike, and the uses must follow each replacement.
TEST_F(AstNodeTests, SourcesBehaveAlikeInlineAndSpilled) {
    for (int count : {0, 1, 4, 5, 9}) {
        SCOPED_TRACE(count);
        std::vector<IAstNode*> sources;
        // Locals sit at the even positions and constants at the odd ones. Source 0 is therefore a
        // local, which records its uses, for each count above zero, and the check on the other
        // sources relies on that.
        for (int i = 0; i < count; i++) sources.push_back(i % 2 == 0 ? static_cast<IAstNode*>(Local()) : Const(i));
        AstOperation* op = Op(Instruction::Call, sources);
        ASSERT_EQ(op->SourcesCount(), count);
        EXPECT_EQ(std::vector<IAstNode*>(op->Sources().begin(), op->Sources().end()), sources);
        sources.clear(); // the node keeps its own copy
        // The count itself is the first index out of range, so an operation without sources must
        // refuse index 0.
        EXPECT_THROW(op->GetSource(count), Common::IndexOutOfRangeException);
        EXPECT_THROW(op->SetSource(-1, Const(0)), Common::IndexOutOfRangeException);
        // With no sources there is no last one to replace, and count - 1 would be -1.
        if (count == 0) continue;

        AstOperand* last = AsOperand(op->GetSource(count - 1));
        AstOperand* replacement = Local();
        op->SetSource(count - 1, replacement);
        EXPECT_EQ(op->GetSource(count - 1), replacement);
        EXPECT_EQ(op->Sources()[static_cast<size_t>(count - 1)], replacement);
        EXPECT_TRUE(replacement->Uses().Contains(op));
        // For a count of 4 the last source is a constant, which keeps no uses, so this check tells
        // something only for 1, 5 and 9.
        EXPECT_FALSE(last->Uses().Contains(op));
        if (count > 1) {
            EXPECT_TRUE(AsOperand(op->GetSource(0))->Uses().Contains(op)) << "the other sources keep their use";
        }
    }
}

// The number of set bits chooses the vector size, not their position: 0b1011 has three bits and
// gives Vector3. No bits, one bit or more than four all leave the scalar type unchanged.
TEST_F(AstNodeTests, VectorTypeFollowsTheComponentMask) {
    struct Case {
        int mask;
        AggregateType expected;
    };
    const Case cases[] = {
        {0b0000, AggregateType::FP32},
        {0b0100, AggregateType::FP32},
        {0b0011, AggregateType::FP32 | AggregateType::Vector2},
        {0b1011, AggregateType::FP32 | AggregateType::Vector3},
        {0b1111, AggregateType::FP32 | AggregateType::Vector4},
        {0b11111, AggregateType::FP32},
    };
    for (const Case& c : cases) {
        AstOperation* op = Op(Instruction::TextureSample, {});
        op->SetIndex(c.mask);
        EXPECT_EQ(op->GetVectorType(AggregateType::FP32), c.expected) << c.mask;
    }
}

// A texture operation has no destinations among its nodes, so the coordinate is only used, never
// defined. Passing it twice still leaves one user to record. The component mask 0b1011 is stored
// as the operation's index.
TEST_F(AstNodeTests, TextureOperationCountsEveryNodeAsSource) {
    AstOperand* coord = Local();
    auto* tex = New<AstTextureOperation>(Instruction::TextureSample, Graphics::Shader::SamplerType::Texture2D,
                                         Graphics::Shader::TextureFormat::Unknown,
                                         Graphics::Shader::IntermediateRepresentation::TextureFlags::None, 0, 3, -1, -1,
                                         0b1011, std::vector<IAstNode*>{coord, coord});
    EXPECT_TRUE(coord->Uses().Contains(tex));
    EXPECT_TRUE(coord->Defs().empty());
    EXPECT_EQ(tex->StorageKind(), StorageKind::None);
    EXPECT_FALSE(tex->ForcePrecise());
    EXPECT_EQ(tex->Index(), 0b1011);
    EXPECT_EQ(tex->GetTextureSetAndBinding().Binding, 3);
    EXPECT_EQ(tex->GetSamplerSetAndBinding().Binding, -1);
    EXPECT_EQ(AsOperation(tex), tex);
}

// Indices count the two input arguments first and continue into the outputs: 0 and 1 are inputs, 2
// is the only output, and 3 is already out of range.
TEST_F(AstNodeTests, ArgumentTypesRunThroughInThenOut) {
    StructuredFunction function(Block(AstBlockType::Main), "fun1", AggregateType::Void,
                                {AggregateType::S32, AggregateType::FP32}, {AggregateType::U32});
    EXPECT_EQ(function.GetArgumentType(1), AggregateType::FP32);
    EXPECT_EQ(function.GetArgumentType(2), AggregateType::U32);
    EXPECT_THROW(function.GetArgumentType(3), Common::IndexOutOfRangeException);
    EXPECT_THROW(function.GetArgumentType(-1), Common::IndexOutOfRangeException);
}

// Records the walk as text: node names, "{" on entering a block and "}" on leaving it.
std::string Walk(AstBlock* main, bool removeEachNode = false) {
    std::string trace;
    AstBlockVisitor visitor(main);
    visitor.BlockEntered.push_back([&](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        trace += "{" + Common::ToString(args.Block->Type());
    });
    visitor.BlockLeft.push_back(
        [&](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs&) { trace += "}"; });
    for (IAstNode* node : visitor.Visit()) {
        trace += AsComment(node)->Comment();
        // Removal clears the node's links, so the visitor must be able to go on without them.
        if (removeEachNode) node->Parent()->Remove(node);
    }
    return trace;
}

TEST_F(AstNodeTests, VisitorWalksDepthFirstWithBlockEvents) {
    AstBlock* main = Block(AstBlockType::Main);
    AstBlock* loop = Block(AstBlockType::DoWhile, Const(-1));
    AstBlock* inner = Block(AstBlockType::If, Const(0));
    AstBlock* empty = Block(AstBlockType::Else);
    main->AddLast(New<AstComment>("a"));
    main->AddLast(loop);
    loop->AddLast(inner);
    inner->AddLast(New<AstComment>("b"));
    loop->AddLast(empty);
    loop->AddLast(New<AstComment>("c"));
    main->AddLast(New<AstComment>("d"));

    // Reads as comment a, a loop holding an if with b, an empty else and c, and then comment d.
    // The empty else still raises both events.
    EXPECT_EQ(Walk(main), "a{DoWhile{Ifb}{Else}c}d");
    // The consumer may remove each node it is given.
    EXPECT_EQ(Walk(main, true), "a{DoWhile{Ifb}{Else}c}d");
    // The second walk took out the comments but left the blocks, even those that became empty.
    EXPECT_EQ(Walk(main), "{DoWhile{If}{Else}}");
}

// Covers a walk that has no node to hand out: the empty if still raises its events, and an empty
// main block gives no trace at all.
TEST_F(AstNodeTests, VisitingOnlyAnEmptyIfYieldsNothing) {
    AstBlock* main = Block(AstBlockType::Main);
    main->AddLast(Block(AstBlockType::If, Const(0)));
    EXPECT_EQ(Walk(main), "{If}");
    EXPECT_EQ(Walk(Block(AstBlockType::Main)), "");
}

} // namespace
} // namespace Ferrow::Tests
