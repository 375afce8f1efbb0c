/*
 * Checks that an operation's operand slots stay in step with the links held by the operands: a
 * local lists the nodes that read it, and a destination points to the node that defines it. Tests
 * build an operation, change its slots by setting, inserting, removing or rewriting, then inspect
 * both ends of the link. Uses form an ordered set of nodes, so two reads by one node count once
 * and setting a read again changes the order. Later tests cover index checks, narrowing doubles to
 * floats, and the comment node.
 */
#include <gtest/gtest.h>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/CommentNode.h"
#include "Graphics.Shader/IntermediateRepresentation/Operation.h"
#include "IrFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using Graphics::Shader::Decoders::Register;
using Graphics::Shader::Decoders::RegisterType;
using Nodes = std::vector<INode*>;

using OperationTests = IrFixture;

TEST_F(OperationTests, SourcesRegisterOneUsePerReadingNodeForLocalsOnly) {
    Operand* a = Local();
    Operand* reg = OperandHelper::Register(Register(1, RegisterType::Gpr));
    Operand* c = Const(4);
    Operation* first = New<Operation>(Instruction::Add, Local(), OperandList{a, a, reg, c});
    // This constructor takes sources alone, so the node has no destinations and Dest() returns
    // null instead of throwing.
    Operation* second = New<Operation>(OperandList{c, a});

    EXPECT_EQ(UsesOf(a), (Nodes{first, second})) << "two slots of one node count once";
    EXPECT_TRUE(reg->Uses().empty());
    EXPECT_TRUE(c->Uses().empty());
    EXPECT_EQ(second->DestsCount(), 0);
    EXPECT_EQ(second->Dest(), nullptr);
}

// Construction, appending and TurnInto refuse null, while SetSource and InsertSource accept it as
// an empty slot, as later tests show.
TEST_F(OperationTests, NullSourceIsRejected) {
    EXPECT_THROW(New<Operation>(Instruction::Add, Local(), OperandList{Const(1), nullptr}), Common::ArgumentException);
    Operation* op = New<Operation>(Instruction::Add, Local(), OperandList{Const(1)});
    // The valid operand comes first on purpose: an append that stored entries while checking them
    // would leave two sources here instead of one.
    Operand* sources[] = {Local(), nullptr};
    EXPECT_THROW(op->AppendSources(sources), Common::ArgumentException);
    EXPECT_EQ(op->SourcesCount(), 1) << "a rejected append leaves the sources alone";
    EXPECT_THROW(op->TurnInto(Instruction::Copy, nullptr), Common::ArgumentException);
}

TEST_F(OperationTests, DestinationArrayDefinesOnlyItsLocals) {
    Operand* local = Local();
    Operand* reg = OperandHelper::Register(Register(2, RegisterType::Gpr));
    // The null entry keeps its place, so the count is 3 and the register stays at index 2. In this
    // array form a register gets no defining node.
    Operation* op = New<Operation>(Instruction::TextureSample, 0b101, OperandList{local, nullptr, reg}, OperandList{});

    EXPECT_EQ(op->DestsCount(), 3);
    EXPECT_EQ(op->Index(), 0b101);
    EXPECT_EQ(local->DefiningNode(), op);
    EXPECT_EQ(reg->DefiningNode(), nullptr);
    EXPECT_EQ(op->GetDest(1), nullptr);
}

// The constructors taking one destination set the defining node on labels and registers too,
// unlike the array form. A null destination gives an empty list, not a list with one null slot.
TEST_F(OperationTests, SingleDestinationIsDefinedWhateverItsType) {
    Operand* label = OperandHelper::Label();
    Operand* reg = OperandHelper::Register(Register(2, RegisterType::Gpr));
    Operation* branch = New<Operation>(Instruction::Branch, label, OperandList{});
    Operation* copy = New<Operation>(Instruction::Copy, StorageKind::None, reg, OperandList{Const(1)});
    Operation* store = New<Operation>(Instruction::Store, StorageKind::SharedMemory, nullptr, OperandList{Const(1)});

    EXPECT_EQ(label->DefiningNode(), branch);
    EXPECT_EQ(reg->DefiningNode(), copy);
    EXPECT_EQ(store->DestsCount(), 0);
    EXPECT_EQ(store->StorageKind(), StorageKind::SharedMemory);
    EXPECT_EQ(branch->StorageKind(), StorageKind::None);
    EXPECT_FALSE(store->ForcePrecise());
}

TEST_F(OperationTests, DestSetterReplacesAllAndKeepsOldDefiningNodes) {
    Operand* old0 = Local();
    Operand* old1 = Local();
    Operation* op = New<Operation>(Instruction::Add, 0, OperandList{old0, old1}, OperandList{});

    Operand* reg = OperandHelper::Register(Register(3, RegisterType::Gpr));
    // Setting without an index replaces the whole list, so two destinations shrink to one. The
    // displaced locals keep pointing at this node, so DefiningNode alone does not prove that the
    // node still writes them.
    op->SetDest(reg);
    EXPECT_EQ(op->DestsCount(), 1);
    EXPECT_EQ(op->Dest(), reg);
    EXPECT_EQ(reg->DefiningNode(), nullptr) << "only locals are defined by the setter";
    EXPECT_EQ(old0->DefiningNode(), op);
    EXPECT_EQ(old1->DefiningNode(), op);

    Operand* local = Local();
    op->SetDest(local);
    EXPECT_EQ(local->DefiningNode(), op);

    op->SetDest(nullptr);
    EXPECT_EQ(op->DestsCount(), 0);
}

// Setting by index clears the link of the displaced local, in contrast to the setter that replaces
// the whole list.
TEST_F(OperationTests, IndexedDestSetterMovesDefinition) {
    Operand* old = Local();
    Operand* other = Local();
    Operation* op = New<Operation>(Instruction::Add, 0, OperandList{old, other}, OperandList{});

    Operand* replacement = Local();
    op->SetDest(0, replacement);
    EXPECT_EQ(old->DefiningNode(), nullptr);
    EXPECT_EQ(replacement->DefiningNode(), op);
    EXPECT_EQ(op->GetDest(0), replacement);

    // Null empties the slot but keeps it, so the list still has two entries and the later append
    // of two brings it to four.
    op->SetDest(1, nullptr);
    EXPECT_EQ(other->DefiningNode(), nullptr);
    EXPECT_EQ(op->GetDest(1), nullptr);
    op->SetDest(1, other);
    EXPECT_EQ(other->DefiningNode(), op);

    Operand* appended[] = {Local(), OperandHelper::Label()};
    op->AppendDests(appended);
    EXPECT_EQ(op->DestsCount(), 4);
    EXPECT_EQ(appended[0]->DefiningNode(), op);
    EXPECT_EQ(appended[1]->DefiningNode(), nullptr);
}

// Replacing a source takes the node out of the old local's uses and adds it to those of the new
// one. A null source only leaves the slot empty, and it can be filled again later.
TEST_F(OperationTests, SetSourceMovesUses) {
    Operand* a = Local();
    Operand* b = Local();
    Operation* op = New<Operation>(Instruction::Add, Local(), OperandList{a, Const(1)});

    op->SetSource(0, b);
    EXPECT_TRUE(a->Uses().empty());
    EXPECT_EQ(UsesOf(b), (Nodes{op}));

    op->SetSource(1, nullptr);
    EXPECT_EQ(op->GetSource(1), nullptr);
    op->SetSource(1, a);
    EXPECT_EQ(UsesOf(a), (Nodes{op}));
}

TEST_F(OperationTests, SettingTheSameSourceAgainMovesTheUseLast) {
    // As removing the read and adding it back would: renaming passes rely on the order.
    Operand* a = Local();
    Operand* c = Const(3);
    Operation* first = New<Operation>(Instruction::Add, Local(), OperandList{a, c});
    Operation* second = New<Operation>(Instruction::Add, Local(), OperandList{a, a});
    Operation* third = New<Operation>(Instruction::Add, Local(), OperandList{a, c});

    // The uses of a start as first, second, third. Setting the same operand removes first and adds
    // it again, so it moves behind third although the slot looks unchanged.
    first->SetSource(0, a);
    EXPECT_EQ(UsesOf(a), (Nodes{second, third, first}));
    second->SetSource(1, a);
    EXPECT_EQ(UsesOf(a), (Nodes{third, first, second}));
    // Here first sits in the middle of third, first, second. Taking it out must keep the order of
    // the other two before it is added at the end.
    first->SetSource(0, a);
    EXPECT_EQ(UsesOf(a), (Nodes{third, second, first}));
    first->SetSource(1, c);
    EXPECT_TRUE(c->Uses().empty());
    EXPECT_EQ(first->GetSource(1), c);

    // A node that had dropped its use (one of two reads replaced) gets it back at the end.
    second->SetSource(0, c);
    EXPECT_EQ(UsesOf(a), (Nodes{third, first}));
    second->SetSource(1, a);
    EXPECT_EQ(UsesOf(a), (Nodes{third, first, second}));
}

TEST_F(OperationTests, ReplacingOneOfTwoReadsOfALocalDropsItsUse) {
    // Uses are a set of nodes, not of slots.
    Operand* a = Local();
    Operation* op = New<Operation>(Instruction::Add, Local(), OperandList{a, a});
    // Removing the use does not look at the node's other slots. The list is therefore empty while
    // slot 1 still reads a, and a pass that walks uses will not find this node until a is set as a
    // source again.
    op->SetSource(0, Const(0));
    EXPECT_TRUE(a->Uses().empty());
    EXPECT_EQ(op->GetSource(1), a);
}

TEST_F(OperationTests, InsertAndRemoveSourceKeepOrderAndUses) {
    Operand* a = Local();
    Operand* b = Local();
    Operand* c = Const(7);
    Operation* op = New<Operation>(Instruction::Add, Local(), OperandList{c});

    op->InsertSource(0, a);
    // An index equal to the count appends: the list goes from c to a, c and then to a, c, b.
    op->InsertSource(2, b);
    ASSERT_EQ(op->SourcesCount(), 3);
    EXPECT_EQ(op->GetSource(0), a);
    EXPECT_EQ(op->GetSource(1), c);
    EXPECT_EQ(op->GetSource(2), b);
    EXPECT_EQ(UsesOf(b), (Nodes{op}));
    op->InsertSource(1, nullptr);
    EXPECT_EQ(op->SourcesCount(), 4);
    EXPECT_THROW(op->InsertSource(6, a), Common::IndexOutOfRangeException);

    // Removal shifts later sources down, so order matters. From a, null, c, b, index 1 drops the
    // null and index 0 then drops a with its use, leaving c, b.
    op->RemoveSource(1);
    op->RemoveSource(0);
    ASSERT_EQ(op->SourcesCount(), 2);
    EXPECT_EQ(op->GetSource(0), c);
    EXPECT_EQ(op->GetSource(1), b);
    EXPECT_TRUE(a->Uses().empty());
    EXPECT_THROW(op->RemoveSource(2), Common::IndexOutOfRangeException);

    Operand* more[] = {a, c};
    op->AppendSources(more);
    EXPECT_EQ(op->SourcesCount(), 4);
    EXPECT_EQ(op->GetSource(3), c);
    EXPECT_EQ(UsesOf(a), (Nodes{op}));
}

// TurnInto rewrites the node in place, so the destination and its defining link survive while the
// old sources give up their uses. Two sources become one, whatever the count was before.
TEST_F(OperationTests, TurnIntoDropsOldUsesAndKeepsDestinations) {
    Operand* a = Local();
    Operand* b = Local();
    Operand* dest = Local();
    Operation* op = New<Operation>(Instruction::Add | Instruction::FP32, dest, OperandList{a, b});

    Operand* replacement = Local();
    op->TurnInto(Instruction::Copy, replacement);
    EXPECT_EQ(op->Inst(), Instruction::Copy);
    ASSERT_EQ(op->SourcesCount(), 1);
    EXPECT_EQ(op->GetSource(0), replacement);
    EXPECT_TRUE(a->Uses().empty());
    EXPECT_TRUE(b->Uses().empty());
    EXPECT_EQ(UsesOf(replacement), (Nodes{op}));
    EXPECT_EQ(op->Dest(), dest);
    EXPECT_EQ(dest->DefiningNode(), op);

    // Turning into a read of a local it already reads keeps that use.
    op->TurnInto(Instruction::Negate, replacement);
    EXPECT_EQ(UsesOf(replacement), (Nodes{op}));
}

TEST_F(OperationTests, OperandAccessIsBoundsChecked) {
    Operation* op = New<Operation>(Instruction::Add, Local(), OperandList{Const(1), Const(2)});
    for (int index : {-1, 2, 1000}) {
        EXPECT_THROW(op->GetSource(index), Common::IndexOutOfRangeException) << index;
        EXPECT_THROW(op->SetSource(index, Const(0)), Common::IndexOutOfRangeException) << index;
    }
    // There is one destination, so index 1 is already out of range, while the two sources make 2
    // the first bad index above.
    for (int index : {-1, 1}) {
        EXPECT_THROW(op->GetDest(index), Common::IndexOutOfRangeException) << index;
        EXPECT_THROW(op->SetDest(index, Local()), Common::IndexOutOfRangeException) << index;
    }
    EXPECT_THROW(op->InsertSource(-1, Const(0)), Common::IndexOutOfRangeException);
}

// An FP64 type flag becomes FP32 and the operation stays the same. Conversions between the two
// float widths turn into a copy, because both sides then have the same width. Conversions between
// FP64 and integers switch to their FP32 counterparts, and the remaining rows are unchanged.
// Source and destination stay attached in each case.
TEST_F(OperationTests, TurnDoubleIntoFloat) {
    struct Case {
        Instruction before;
        Instruction after;
    } cases[] = {
        {Instruction::Add | Instruction::FP64, Instruction::Add | Instruction::FP32},
        {Instruction::CompareLess | Instruction::FP64, Instruction::CompareLess | Instruction::FP32},
        {Instruction::Add | Instruction::FP32, Instruction::Add | Instruction::FP32},
        {Instruction::Add, Instruction::Add},
        // Only exactly FP64 is narrowed.
        {Instruction::Multiply | Instruction::FP64 | Instruction::FP32,
         Instruction::Multiply | Instruction::FP64 | Instruction::FP32},
        {Instruction::ConvertFP32ToFP64, Instruction::Copy},
        {Instruction::ConvertFP64ToFP32, Instruction::Copy},
        {Instruction::ConvertFP64ToS32, Instruction::ConvertFP32ToS32},
        {Instruction::ConvertFP64ToU32, Instruction::ConvertFP32ToU32},
        {Instruction::ConvertS32ToFP64, Instruction::ConvertS32ToFP32},
        {Instruction::ConvertU32ToFP64, Instruction::ConvertU32ToFP32},
        {Instruction::ConvertFP32ToS32, Instruction::ConvertFP32ToS32},
        {Instruction::PackDouble2x32, Instruction::PackDouble2x32},
    };
    for (const Case& c : cases) {
        Operand* source = Local();
        Operand* dest = Local();
        Operation* op = New<Operation>(c.before, dest, OperandList{source});
        op->TurnDoubleIntoFloat();
        // The raw number of the starting instruction is printed to show which row failed.
        EXPECT_EQ(op->Inst(), c.after) << Common::ToUnderlying(c.before);
        EXPECT_EQ(op->GetSource(0), source);
        EXPECT_EQ(op->Dest(), dest);
    }
}

// A comment node has its own kind but still passes AsOperation, so code that walks operations will
// meet it, with no sources and no destinations.
TEST_F(OperationTests, CommentNodeIsAnOperandlessComment) {
    CommentNode* comment = New<CommentNode>("ld r0");
    EXPECT_EQ(comment->Inst(), Instruction::Comment);
    EXPECT_EQ(comment->Comment(), "ld r0");
    EXPECT_EQ(comment->DestsCount(), 0);
    EXPECT_EQ(comment->SourcesCount(), 0);
    EXPECT_EQ(comment->Kind(), INode::NodeKind::Comment);
    EXPECT_EQ(AsOperation(comment), comment);
}

} // namespace
} // namespace Ferrow::Tests
