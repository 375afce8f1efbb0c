/*
 * Checks which values the optimizer folds into the expressions that use them, which assignments
 * and blocks it drops, and what it must leave alone. Each test builds a small function in the
 * context's main block, runs the optimizer on the context and compares the printed statements or
 * the nodes themselves. Most cases guard the meaning of the program: a read must not pass a store,
 * and a value that depends on the running lanes must not enter a conditional block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AstPrinter.h"
#include "Graphics.Shader/StructuredIr/AstOptimizer.h"
#include "Graphics.Shader/StructuredIr/AstTextureOperation.h"
#include "StructuredFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::IntermediateRepresentation::StorageKind;
using Graphics::Shader::IntermediateRepresentation::TextureFlags;
using Graphics::Shader::Translation::AggregateType;

// Holds one context and the helpers that fill its current function. A function has to be entered
// before Main or Temp is used, which SetUp does before each test.
class AstOptimizerTests : public StructuredFixture {
protected:
    StructuredProgramContext context{usage, definitions, resources, false};

    // May be called again within a test to start a new function with an empty main block, as the
    // test with several texture cases does.
    void SetUp() override { context.EnterFunction(1, "fun0", AggregateType::Void, {}, {}); }

    AstBlock* Main() { return context.CurrentFunction->MainBlock(); }
    AstOperand* Const(int value) { return arena.New<AstOperand>(OperandType::Constant, value); }
    AstOperand* Arg(int index) { return arena.New<AstOperand>(OperandType::Argument, index); }
    AstOperand* Temp() { return context.NewTemp(AggregateType::S32); }
    AstOperation* Op(Instruction inst, std::vector<IAstNode*> sources) {
        return arena.New<AstOperation>(inst, std::move(sources));
    }
    AstOperation* MemoryOp(Instruction inst, StorageKind kind, std::vector<IAstNode*> sources) {
        // Counted before the vector is moved from, as its size cannot be relied on afterwards. The
        // count covers the whole list, so none of the entries is taken for a destination.
        int32_t count = static_cast<int32_t>(sources.size());
        return arena.New<AstOperation>(inst, kind, false, std::move(sources), count);
    }
    AstOperation* LoadShared(int word) {
        return MemoryOp(Instruction::Load, StorageKind::SharedMemory, {Const(0), Const(word)});
    }
    // The stored value is source 2, after the two constants that form the address; tests fetch it
    // back by that index.
    AstOperation* StoreShared(int word, IAstNode* value) {
        return MemoryOp(Instruction::Store, StorageKind::SharedMemory, {Const(0), Const(word), value});
    }
    // Adds the statement at the end of the block, so the order of calls in a test is the order of
    // execution.
    AstAssignment* Assign(AstBlock* block, AstOperand* dest, IAstNode* source) {
        AstAssignment* assignment = arena.New<AstAssignment>(dest, source);
        block->AddLast(assignment);
        return assignment;
    }
    AstBlock* AddBlock(AstBlock* parent, AstBlockType type, IAstNode* cond = nullptr) {
        AstBlock* block = arena.New<AstBlock>(type, cond);
        parent->AddLast(block);
        return block;
    }

    // Changes the function in place, so a test can look at the nodes after comparing the text.
    std::string Optimize(bool debugMode = false) {
        context.DebugMode = debugMode;
        AstOptimizer::Optimize(context);
        return AstPrinter::Print(Main());
    }
};

// The negation is folded although t is read twice, and both sources of the addition then point to
// the same node. The sum has one use and moves into the store. With both assignments gone, t and y
// must also leave the function's locals, or they would remain declared for nothing.
TEST_F(AstOptimizerTests, UnaryExpressionIsSharedByItsUsesAndItsAssignmentGoes) {
    AstOperand* t = Temp();
    AstOperand* y = Temp();
    Assign(Main(), t, Op(Instruction::Negate, {Arg(0)}));
    Assign(Main(), y, Op(Instruction::Add, {t, t}));
    Main()->AddLast(StoreShared(0, y));
    EXPECT_EQ(Optimize(), "Store.SharedMemory(0, 0, Add(Negate(a0), Negate(a0)))\n");
    auto* add = AsOperation(AsOperation(Main()->First())->GetSource(2));
    EXPECT_EQ(add->GetSource(0), add->GetSource(1)) << "one node, used twice";
    EXPECT_FALSE(context.CurrentFunction->Locals().Contains(t));
    EXPECT_FALSE(context.CurrentFunction->Locals().Contains(y));
}

// In debug mode the values keep their own statements, even t, whose only remaining reader is the
// addition once the empty if is gone.
TEST_F(AstOptimizerTests, DebugModeOnlyDropsEmptyBlocks) {
    AstOperand* t = Temp();
    Assign(Main(), t, Op(Instruction::Negate, {Arg(0)}));
    AstBlock* empty = AddBlock(Main(), AstBlockType::If, t);
    (void)empty;
    Assign(Main(), Temp(), Op(Instruction::Add, {t, Const(1)}));
    EXPECT_EQ(Optimize(true),
              "v0 = Negate(a0)\n"
              "v1 = Add(v0, 1)\n");
}

// Neither result is read. The atomic stays because it changes memory, while the plain addition can
// go.
TEST_F(AstOptimizerTests, AssignmentsWithSideEffectsStay) {
    Assign(Main(), Temp(), MemoryOp(Instruction::AtomicAdd, StorageKind::SharedMemory, {Const(0), Const(1), Const(2)}));
    Assign(Main(), Temp(), Op(Instruction::Add, {Arg(0), Const(1)}));
    EXPECT_EQ(Optimize(), "v0 = AtomicAdd.SharedMemory(0, 1, 2)\n");
}

// An else cannot stand without its if, so dropping the empty if alone would break the pair. The
// else body runs when the condition is false, hence it becomes an if on the negated condition.
TEST_F(AstOptimizerTests, EmptyIfBeforeAnElseBecomesTheInvertedIf) {
    AstOperand* c = Temp();
    Assign(Main(), c, Op(Instruction::CompareEqual, {Arg(0), Const(1)}));
    AddBlock(Main(), AstBlockType::If, c);
    AstBlock* elseBlock = AddBlock(Main(), AstBlockType::Else);
    elseBlock->AddLast(StoreShared(0, Const(5)));
    // The first if's inner empty else goes too; a loop stays even when empty.
    AstBlock* loop = AddBlock(Main(), AstBlockType::DoWhile, Const(0));
    (void)loop;
    EXPECT_EQ(Optimize(true),
              "v0 = CompareEqual(a0, 1)\n"
              "if (!v0) {\n"
              "  Store.SharedMemory(0, 0, 5)\n"
              "}\n"
              "do {\n"
              "} while (0)\n");
}

// Only the inner if is empty to begin with. The outer one becomes empty through its removal and is
// not dropped in turn, so the expected text keeps it.
TEST_F(AstOptimizerTests, BlockEmptiedByItsChildrensRemovalStays) {
    AstBlock* outer = AddBlock(Main(), AstBlockType::If, Arg(0));
    AddBlock(outer, AstBlockType::If, Arg(1));
    EXPECT_EQ(Optimize(), "if (a0) {\n}\n");
}

// Folding the load into the last store would read word 3 after 9 was written there, and word 4
// would get 9 in place of the old value.
TEST_F(AstOptimizerTests, MemoryReadIsNotMovedPastAStore) {
    AstOperand* before = Temp();
    Assign(Main(), before, LoadShared(3));
    Main()->AddLast(StoreShared(3, Const(9)));
    Main()->AddLast(StoreShared(4, before));
    EXPECT_EQ(Optimize(),
              "v0 = Load.SharedMemory(0, 3)\n"
              "Store.SharedMemory(0, 3, 9)\n"
              "Store.SharedMemory(0, 4, v0)\n");
}

// Here the load becomes an operand of the very next statement. It is evaluated before that store
// writes, so the value stays the same.
TEST_F(AstOptimizerTests, MemoryReadMovesToALaterStatementWithoutStoresBetween) {
    AstOperand* value = Temp();
    Assign(Main(), value, LoadShared(3));
    Main()->AddLast(StoreShared(4, value));
    EXPECT_EQ(Optimize(), "Store.SharedMemory(0, 4, Load.SharedMemory(0, 3))\n");
}

// Each link of a chain of single-use values is folded into the next; a memory read in the middle
// must still keep the whole chain from passing a later store.
TEST_F(AstOptimizerTests, ChainOfSingleUseValuesFoldsUntilAStore) {
    constexpr int Links = 300;
    IAstNode* previous = Arg(0);
    AstOperand* last = nullptr;
    for (int i = 0; i < Links; i++) {
        last = Temp();
        // Link 150 of the 300 takes a shared memory load as its second source; the other links add
        // the constant 1.
        IAstNode* other = i == Links / 2 ? static_cast<IAstNode*>(LoadShared(3)) : Const(1);
        Assign(Main(), last, Op(Instruction::Add, {previous, other}));
        previous = last;
    }
    Main()->AddLast(StoreShared(3, Const(9)));
    Main()->AddLast(StoreShared(4, last));
    Optimize();

    std::vector<IAstNode*> statements(Main()->begin(), Main()->end());
    // What remains is the whole chain in one assignment, the store of 9 and the store of the
    // result.
    ASSERT_EQ(statements.size(), 3u);
    AstAssignment* kept = AsAssignment(statements[0]);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Destination(), last) << "the chain reads memory, so it stays before the store";
    int depth = 0;
    // Follows source 0 from the outermost addition inwards and ends at the argument, which is not
    // an operation. The load sits in source 1, so it does not add to the depth.
    for (AstOperation* link = AsOperation(kept->Source()); link != nullptr; link = AsOperation(link->GetSource(0))) {
        depth++;
    }
    EXPECT_EQ(depth, Links) << "every earlier link is folded in";
    EXPECT_EQ(AsOperation(statements[2])->GetSource(2), last);
}

// A value read before the statement that defines it (possible once branches are structured) can
// be folded into an expression that was itself already folded; a memory read arriving that way
// must still keep that expression from passing a store.
TEST_F(AstOptimizerTests, ReadFoldedIntoAnEarlierFoldedExpressionStillStopsAtAStore) {
    AstOperand* a = Temp();
    AstOperand* b = Temp();
    AstOperand* c = Temp();
    // Folding a first gives c = Add(Add(b, 1), 2), an expression without memory reads. Folding b
    // then puts the load inside it. A note made for c at the first step would be out of date, and
    // c could slip past the store of 9.
    Assign(Main(), a, Op(Instruction::Add, {b, Const(1)}));
    Assign(Main(), b, LoadShared(3));
    Assign(Main(), c, Op(Instruction::Add, {a, Const(2)}));
    Main()->AddLast(StoreShared(3, Const(9)));
    Main()->AddLast(StoreShared(4, c));
    // The third temp prints as v0, so the printed numbers do not follow the order in which temps
    // were made.
    EXPECT_EQ(Optimize(),
              "v0 = Add(Add(Load.SharedMemory(0, 3), 1), 2)\n"
              "Store.SharedMemory(0, 3, 9)\n"
              "Store.SharedMemory(0, 4, v0)\n");
}

// No store lies between the load and its use, yet the load stays: leaving its block is enough to
// stop a memory read.
TEST_F(AstOptimizerTests, MemoryReadIsNotMovedIntoAnotherBlock) {
    AstOperand* value = Temp();
    Assign(Main(), value, LoadShared(3));
    AstBlock* ifBlock = AddBlock(Main(), AstBlockType::If, Arg(0));
    ifBlock->AddLast(StoreShared(4, value));
    EXPECT_EQ(Optimize(),
              "v0 = Load.SharedMemory(0, 3)\n"
              "if (a0) {\n"
              "  Store.SharedMemory(0, 4, v0)\n"
              "}\n");
}

// A sample without an explicit level, with or without a bias, takes its level from differences
// between neighbouring pixels. Inside a branch some of those neighbours may not run, so such a
// sample has to stay outside. LodLevel and IntCoords need no derivatives and may move. Ddx is such
// a difference itself and stays as well.
TEST_F(AstOptimizerTests, ImplicitDerivativesStayOutOfConditionalBlocks) {
    struct Case {
        TextureFlags flags;
        bool moves;
    };
    for (Case c : {Case{TextureFlags::None, false}, Case{TextureFlags::LodBias, false},
                   Case{TextureFlags::LodLevel, true}, Case{TextureFlags::IntCoords, true}}) {
        SetUp();
        AstOperand* texel = Temp();
        auto* sample = arena.New<AstTextureOperation>(
            Instruction::TextureSample, Graphics::Shader::SamplerType::Texture2D,
            Graphics::Shader::TextureFormat::Unknown, c.flags, 0, 1, -1, -1, 1, std::vector<IAstNode*>{Arg(0)});
        Assign(Main(), texel, sample);
        AstBlock* ifBlock = AddBlock(Main(), AstBlockType::If, Arg(1));
        ifBlock->AddLast(StoreShared(0, texel));
        std::string text = Optimize();
        // The sample has moved when its own assignment is missing from the text.
        EXPECT_EQ(text.find("v0 = TextureSample") == std::string::npos, c.moves) << Common::ToString(c.flags) << "\n"
                                                                                 << text;
    }
    SetUp();
    AstOperand* slope = Temp();
    Assign(Main(), slope, Op(Instruction::Ddx, {Arg(0)}));
    AddBlock(Main(), AstBlockType::If, Arg(1))->AddLast(StoreShared(0, slope));
    EXPECT_EQ(Optimize(),
              "v0 = Ddx(a0)\n"
              "if (a1) {\n"
              "  Store.SharedMemory(0, 0, v0)\n"
              "}\n");
}

// After phi removal a swap loop reads each phi's temp back before the other temp is written:
//   a = ta; b = tb; ...; ta = b; tb = a
// Moving "ta" into the later copy of a would read the temp after it was overwritten.
TEST_F(AstOptimizerTests, LocalsWrittenTwiceAreNotPropagated) {
    // In the first pass a is 1 and b is 2, and the swap should leave ta = 2 and tb = 1. If a were
    // replaced by ta, the last copy would read ta after it became 2, and both temps would end up
    // as 2.
    AstOperand* ta = Temp();
    AstOperand* tb = Temp();
    AstOperand* a = Temp();
    AstOperand* b = Temp();
    Assign(Main(), ta, Const(1));
    Assign(Main(), tb, Const(2));
    AstBlock* loop = AddBlock(Main(), AstBlockType::DoWhile, Arg(0));
    Assign(loop, a, ta);
    Assign(loop, b, tb);
    loop->AddLast(StoreShared(0, a));
    Assign(loop, ta, b);
    Assign(loop, tb, a);
    EXPECT_EQ(Optimize(),
              "v0 = 1\n"
              "v1 = 2\n"
              "do {\n"
              "  v2 = v0\n"
              "  v3 = v1\n"
              "  Store.SharedMemory(0, 0, v2)\n"
              "  v0 = v3\n"
              "  v1 = v2\n"
              "} while (a0)\n");
}

// A ballot collects a bit from each active lane, so computing it inside the branch would leave out
// the lanes that skip it. The negation has a single use, yet it keeps its assignment because that
// use is a call, which is given the local itself.
TEST_F(AstOptimizerTests, LaneDependentValuesAndCallArgumentsStay) {
    AstOperand* ballot = Temp();
    Assign(Main(), ballot, Op(Instruction::Ballot, {Arg(0)}));
    AstBlock* ifBlock = AddBlock(Main(), AstBlockType::If, Arg(1));
    ifBlock->AddLast(StoreShared(0, ballot));
    AstOperand* argument = Temp();
    Assign(Main(), argument, Op(Instruction::Negate, {Arg(2)}));
    Main()->AddLast(Op(Instruction::Call, {Const(1), argument}));
    EXPECT_EQ(Optimize(),
              "v0 = Ballot(a0)\n"
              "if (a1) {\n"
              "  Store.SharedMemory(0, 0, v0)\n"
              "}\n"
              "v1 = Negate(a2)\n"
              "Call(1, v1)\n");
}

} // namespace
} // namespace Ferrow::Tests
