/*
 * Checks goto elimination by building small trees by hand, running the pass over the recorded
 * gotos and comparing the printed result with the expected text. The fixture's helpers create
 * nodes in one arena and collect each goto with its label and direction in a list, which the pass
 * then receives. A label must exist before a goto to it is recorded, since the goto assigns the
 * label's own destination, but either of them may be placed in the tree first. Numbered store
 * statements mark positions, so a moved, guarded or lost statement shows up in the text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AstPrinter.h"
#include "Common/Arena.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/StructuredIr/AstAssignment.h"
#include "Graphics.Shader/StructuredIr/AstBlock.h"
#include "Graphics.Shader/StructuredIr/AstOperand.h"
#include "Graphics.Shader/StructuredIr/AstOperation.h"
#include "Graphics.Shader/StructuredIr/GotoElimination.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::StructuredIr;
using Graphics::Shader::IntermediateRepresentation::Instruction;
using Graphics::Shader::IntermediateRepresentation::OperandType;
using Graphics::Shader::IntermediateRepresentation::StorageKind;

// Trees written by hand the way the builder leaves them: "c = taken; goto" at the branch and
// "c = 0" at the label. The goto temp prints as v0 when it is the first local printed.
class GotoEliminationTests : public ::testing::Test {
protected:
    template <class T, class... Args>
    T* New(Args&&... args) {
        // The arena owns the nodes, so tests pass raw pointers around and delete nothing.
        return arena_.New<T>(std::forward<Args>(args)...);
    }
    AstOperand* Const(int value) { return New<AstOperand>(OperandType::Constant, value); }
    AstOperand* Local() { return New<AstOperand>(OperandType::LocalVariable); }
    AstBlock* Block(AstBlockType type, IAstNode* cond = nullptr) { return New<AstBlock>(type, cond); }

    // A marker statement.
    IAstNode* S(int n) {
        // Each call makes new constants, so no operand node is shared between markers. S(2) prints
        // as Store.LocalMemory(0, 2, 2).
        return New<AstOperation>(Instruction::Store, StorageKind::LocalMemory, false,
                                 std::vector<IAstNode*>{Const(0), Const(n), Const(n)}, 3);
    }

    // Appends "temp = taken; goto" to block and records the goto.
    void Goto(AstBlock* block, AstAssignment* label, IAstNode* taken, bool isLoop,
              Instruction inst = Instruction::BranchIfTrue) {
        // The assignment shares the label's destination operand, so the value set here is the one
        // the label later resets to 0. It must come directly before the jump, as the pass is given
        // the jump and the label but not this assignment.
        block->AddLast(New<AstAssignment>(label->Destination(), taken));
        AstOperation* jump = New<AstOperation>(inst, std::vector<IAstNode*>{});
        block->AddLast(jump);
        // The direction is stated by the caller and not worked out here: isLoop is true when the
        // label comes before the goto.
        gotos_.push_back(GotoStatement{jump, label, isLoop});
    }

    AstAssignment* Label(AstOperand* temp) { return New<AstAssignment>(temp, Const(0)); }

    std::string Eliminate(AstBlock* main) {
        // The pass rewrites the tree in place, so the main block built by the test is also the one
        // to print.
        GotoElimination::Eliminate(gotos_);
        return AstPrinter::Print(main);
    }

    Common::Arena arena_;
    // Declared after the arena because it is built from it; members are destroyed in reverse
    // order, so the scope ends while the arena still exists.
    Common::ArenaScope scope_{arena_};
    std::vector<GotoStatement> gotos_;
};

// The jump disappears and the statements up to the label move under the negated temp. With v1
// true, v0 is true and stores 2 and 3 are skipped. The label's reset stays outside the guard, so
// it runs on both paths.
TEST_F(GotoEliminationTests, ForwardGotoInTheLabelsBlockSkipsTheStatementsBetween) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstOperand* taken = Local();
    AstAssignment* label = Label(c);
    main->AddLast(S(1));
    Goto(main, label, taken, false);
    main->AddLast(S(2));
    main->AddLast(S(3));
    main->AddLast(label);
    main->AddLast(S(4));
    EXPECT_EQ(Eliminate(main),
              "Store.LocalMemory(0, 1, 1)\n"
              "v0 = v1\n"
              "if (!v0) {\n"
              "  Store.LocalMemory(0, 2, 2)\n"
              "  Store.LocalMemory(0, 3, 3)\n"
              "}\n"
              "v0 = 0\n"
              "Store.LocalMemory(0, 4, 4)\n");
}

// One goto turns into two tests of the same temp. Inside the loop it becomes a conditional break;
// after the loop the still set temp skips store 3. If the loop ends by its own condition instead,
// v0 is 0 and store 3 runs. The loop condition is v2 because it is printed after the body.
TEST_F(GotoEliminationTests, ForwardGotoOutOfALoopBreaks) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstOperand* taken = Local();
    AstOperand* again = Local();
    AstAssignment* label = Label(c);
    AstBlock* loop = Block(AstBlockType::DoWhile, again);
    main->AddLast(loop);
    loop->AddLast(S(1));
    Goto(loop, label, taken, false);
    loop->AddLast(S(2));
    main->AddLast(S(3));
    main->AddLast(label);
    EXPECT_EQ(Eliminate(main),
              "do {\n"
              "  Store.LocalMemory(0, 1, 1)\n"
              "  v0 = v1\n"
              "  if (v0) {\n"
              "    LoopBreak()\n"
              "  }\n"
              "  Store.LocalMemory(0, 2, 2)\n"
              "} while (v2)\n"
              "if (!v0) {\n"
              "  Store.LocalMemory(0, 3, 3)\n"
              "}\n"
              "v0 = 0\n");
}

// Entering the if means reaching the goto, so store 3 can only run when the if is not entered, and
// an else expresses that without testing the temp. The rest of the if is still guarded by !v1,
// although v1 was just set to -1. Here the temp prints as v1, since the condition of the if is
// printed first.
TEST_F(GotoEliminationTests, UnconditionalGotoOutOfAnIfMakesWhatFollowsItsElse) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstOperand* cond = Local();
    AstAssignment* label = Label(c);
    AstBlock* ifBlock = Block(AstBlockType::If, cond);
    main->AddLast(ifBlock);
    ifBlock->AddLast(S(1));
    Goto(ifBlock, label, Const(-1), false, Instruction::Branch);
    ifBlock->AddLast(S(2));
    main->AddLast(S(3));
    main->AddLast(label);
    main->AddLast(S(4));
    EXPECT_EQ(Eliminate(main),
              "if (v0) {\n"
              "  Store.LocalMemory(0, 1, 1)\n"
              "  v1 = -1\n"
              "  if (!v1) {\n"
              "    Store.LocalMemory(0, 2, 2)\n"
              "  }\n"
              "}\n"
              "else {\n"
              "  Store.LocalMemory(0, 3, 3)\n"
              "}\n"
              "v1 = 0\n"
              "Store.LocalMemory(0, 4, 4)\n");
}

// The if also holds the label of an earlier goto: entered that way it skips the unconditional
// goto, so what follows the if must stay outside any else.
TEST_F(GotoEliminationTests, IfHoldingALabelGetsNoElse) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c1 = Local();
    AstOperand* taken = Local();
    AstOperand* cond = Local();
    AstOperand* c2 = Local();
    AstAssignment* label1 = Label(c1);
    AstAssignment* label2 = Label(c2);
    // The first goto jumps from the main block into the if, past store 1 and the second goto.
    Goto(main, label1, taken, false);
    AstBlock* ifBlock = Block(AstBlockType::If, cond);
    main->AddLast(ifBlock);
    ifBlock->AddLast(S(1));
    Goto(ifBlock, label2, Const(-1), false, Instruction::Branch);
    // The label sits behind the unconditional goto, so only a jump can reach this part of the if.
    ifBlock->AddLast(label1);
    ifBlock->AddLast(S(2));
    main->AddLast(S(3));
    main->AddLast(label2);
    // Entered through its own condition with v0 at 0, the if stores 1 and sets v3 to -1, which
    // skips store 2 and then store 3. Entered by the first goto, v0 is nonzero: store 1 and the
    // assignment to v3 are passed over, and the v0 term in LogicalOr(!v3, v0) lets control reach
    // the label and store 2. Store 3 has to test v3, because entering the if no longer proves that
    // the second goto was taken.
    EXPECT_EQ(Eliminate(main),
              "v0 = v1\n"
              "if (LogicalOr(v2, v0)) {\n"
              "  if (!v0) {\n"
              "    Store.LocalMemory(0, 1, 1)\n"
              "    v3 = -1\n"
              "  }\n"
              "  if (LogicalOr(!v3, v0)) {\n"
              "    v0 = 0\n"
              "    Store.LocalMemory(0, 2, 2)\n"
              "  }\n"
              "}\n"
              "if (!v3) {\n"
              "  Store.LocalMemory(0, 3, 3)\n"
              "}\n"
              "v3 = 0\n");
}

// An else runs only when its if is not entered, so the goto reaches it by making the if fail: the
// condition v2 becomes LogicalAnd(v2, !v0). With v0 set, stores 1, 2 and 3 are all passed over and
// control arrives at the label. With v0 at 0 the condition is just v2 and both branches behave as
// before.
TEST_F(GotoEliminationTests, GotoIntoAnElseGuardsTheIf) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstOperand* taken = Local();
    AstOperand* cond = Local();
    AstAssignment* label = Label(c);
    Goto(main, label, taken, false);
    main->AddLast(S(1));
    AstBlock* ifBlock = Block(AstBlockType::If, cond);
    AstBlock* elseBlock = Block(AstBlockType::Else);
    main->AddLast(ifBlock);
    main->AddLast(elseBlock);
    ifBlock->AddLast(S(2));
    elseBlock->AddLast(S(3));
    elseBlock->AddLast(label);
    elseBlock->AddLast(S(4));
    EXPECT_EQ(Eliminate(main),
              "v0 = v1\n"
              "if (!v0) {\n"
              "  Store.LocalMemory(0, 1, 1)\n"
              "}\n"
              "if (LogicalAnd(v2, !v0)) {\n"
              "  Store.LocalMemory(0, 2, 2)\n"
              "}\n"
              "else {\n"
              "  if (!v0) {\n"
              "    Store.LocalMemory(0, 3, 3)\n"
              "  }\n"
              "  v0 = 0\n"
              "  Store.LocalMemory(0, 4, 4)\n"
              "}\n");
}

// The loop already tests the same operand that the goto sets, and the goto is its last statement,
// so removing the jump is enough. A second loop around the body would be redundant. The label
// resets v0 at the top of each pass, and the assignment at the bottom decides on the next one.
TEST_F(GotoEliminationTests, BackwardGotoAtTheEndOfALoopOnItsTempReusesTheLoop) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstOperand* taken = Local();
    AstAssignment* label = Label(c);
    AstBlock* loop = Block(AstBlockType::DoWhile, c);
    main->AddLast(loop);
    loop->AddLast(label);
    loop->AddLast(S(1));
    Goto(loop, label, taken, true);
    EXPECT_EQ(Eliminate(main),
              "do {\n"
              "  v0 = 0\n"
              "  Store.LocalMemory(0, 1, 1)\n"
              "  v0 = v1\n"
              "} while (v0)\n");
}

// The new loop starts at the if that holds the label and ends at the goto, which leaves store 1
// outside it. On a repeat v1 is nonzero, so the if is entered whatever v0 says, store 2 is
// skipped, and the label clears v1 before store 3. The assignment v1 = v2 then decides whether to
// go round again.
TEST_F(GotoEliminationTests, BackwardGotoIntoANestedIfLiftsALoop) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstOperand* cond = Local();
    AstOperand* taken = Local();
    AstAssignment* label = Label(c);
    AstBlock* ifBlock = Block(AstBlockType::If, cond);
    main->AddLast(S(1));
    main->AddLast(ifBlock);
    ifBlock->AddLast(S(2));
    ifBlock->AddLast(label);
    ifBlock->AddLast(S(3));
    main->AddLast(S(4));
    Goto(main, label, taken, true);
    EXPECT_EQ(Eliminate(main),
              "Store.LocalMemory(0, 1, 1)\n"
              "do {\n"
              "  if (LogicalOr(v0, v1)) {\n"
              "    if (!v1) {\n"
              "      Store.LocalMemory(0, 2, 2)\n"
              "    }\n"
              "    v1 = 0\n"
              "    Store.LocalMemory(0, 3, 3)\n"
              "  }\n"
              "  Store.LocalMemory(0, 4, 4)\n"
              "  v1 = v2\n"
              "} while (v1)\n");
}

// A loop made for a backward goto around an earlier "if (e) break;" (or continue) of the
// enclosing loop must not catch that jump: it leaves the new loop and is repeated after it.
TEST_F(GotoEliminationTests, NewLoopPassesEarlierLoopExitsOn) {
    struct Case {
        Instruction exit;
        // The jump expected inside the new loop. It is a break in both cases, since even a
        // continue of the outer loop must first leave the inner one.
        const char* inside;
    };
    for (Case c : {Case{Instruction::LoopBreak, "LoopBreak()"}, Case{Instruction::LoopContinue, "LoopBreak()"}}) {
        // Both cases run in one fixture object, so the goto of the first case would otherwise be
        // handed to the pass again with the second.
        gotos_.clear();
        AstBlock* main = Block(AstBlockType::Main);
        AstOperand* temp = Local();
        AstOperand* exitTemp = Local();
        AstOperand* taken = Local();
        AstAssignment* label = Label(temp);
        // An argument prints as a0 and takes no local number, so the outer condition leaves v0 to
        // v2 to the locals under test.
        AstBlock* outer = Block(AstBlockType::DoWhile, New<AstOperand>(OperandType::Argument, 0));
        main->AddLast(outer);
        outer->AddLast(S(0));
        outer->AddLast(label);
        outer->AddLast(S(1));
        AstBlock* guard = Block(AstBlockType::If, exitTemp);
        guard->AddLast(New<AstOperation>(c.exit, std::vector<IAstNode*>{}));
        outer->AddLast(guard);
        outer->AddLast(S(2));
        Goto(outer, label, taken, true);
        // With v1 set, the inner break skips store 2 and the test of v0, and the repeated if (v1)
        // then performs the original exit on the outer loop. Nothing in between assigns v1, so
        // both tests agree: when the inner loop ends through its own condition, v1 is 0 and the
        // outer body simply goes on.
        EXPECT_EQ(Eliminate(main),
                  "do {\n"
                  "  Store.LocalMemory(0, 0, 0)\n"
                  "  do {\n"
                  "    v0 = 0\n"
                  "    Store.LocalMemory(0, 1, 1)\n"
                  "    if (v1) {\n"
                  "      " +
                      std::string(c.inside) +
                      "\n"
                      "    }\n"
                      "    Store.LocalMemory(0, 2, 2)\n"
                      "    v0 = v2\n"
                      "  } while (v0)\n"
                      "  if (v1) {\n"
                      "    " +
                      Common::ToString(c.exit) +
                      "()\n"
                      "  }\n"
                      "} while (a0)\n");
    }
}

// A goto into an else has to change the condition of the if before it. Here the else follows a
// plain store, so there is no condition to change, and the pass must throw.
TEST_F(GotoEliminationTests, AnElseWithoutItsIfIsRefused) {
    AstBlock* main = Block(AstBlockType::Main);
    AstOperand* c = Local();
    AstAssignment* label = Label(c);
    AstBlock* elseBlock = Block(AstBlockType::Else);
    Goto(main, label, Local(), false);
    main->AddLast(S(1));
    main->AddLast(elseBlock);
    elseBlock->AddLast(label);
    try {
        // Called directly and not through the fixture's helper, because no tree is left to print.
        // An exception of another type passes the handler below and fails the test.
        GotoElimination::Eliminate(gotos_);
        FAIL() << "expected InvalidOperationException";
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Found an else without a matching if.");
    }
}

} // namespace
} // namespace Ferrow::Tests
