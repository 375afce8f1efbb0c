/*
 * Checks the algebraic clean-ups on single integer operations: neutral and absorbing operands, a
 * redundant comparison with zero, and the three-step exclusive-or swap. The first test is table
 * driven: each row is built into a fresh operation, handed to the pass, and compared with the
 * expected copy or non-change. The other tests build short chains inside a block, because those
 * rewrites depend on which operation defined a source. The checks cover both the rewritten
 * instruction and the operands it reads, and the table test also looks at the use lists that the
 * rewrite must keep in step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/EnumNames.h"
#include "Graphics.Shader/Translation/Optimizations/Simplification.h"
#include "OptimizerFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
namespace Simplification = Graphics::Shader::Translation::Optimizations::Simplification;

using SimplificationTests = OptimizerFixture;

// The loop compares table values with this marker, so a row cannot use the same number as a real
// constant. Each occurrence calls Local() separately.
constexpr int32_t X = 0x7eadbeef; // Stands for a local variable in the case table.
constexpr Instruction F = Instruction::FP32;

// What the operation must become: a copy of source 0 or 1, a copy of a constant, or unchanged.
enum class Expect { Source0, Source1, Constant, Unchanged };

// One row of the table. Constant is read only when Result is Expect::Constant, so the other rows
// leave it at 0.
struct Case {
    Instruction Inst;
    std::vector<int32_t> Sources;
    Expect Result;
    int32_t Constant = 0;
};

TEST_F(SimplificationTests, IdentityAndAbsorbingOperands) {
    const std::vector<Case> cases{
        {Instruction::BitwiseAnd, {-1, X}, Expect::Source1},
        {Instruction::BitwiseAnd, {X, -1}, Expect::Source0},
        {Instruction::BitwiseAnd, {X, 0}, Expect::Constant, 0},
        {Instruction::BitwiseAnd, {0, X}, Expect::Constant, 0},
        {Instruction::BitwiseAnd, {X, 0xffff}, Expect::Unchanged},
        {Instruction::BitwiseOr, {0, X}, Expect::Source1},
        {Instruction::BitwiseOr, {X, 0}, Expect::Source0},
        {Instruction::BitwiseOr, {X, -1}, Expect::Constant, -1},
        {Instruction::BitwiseOr, {-1, X}, Expect::Constant, -1},
        {Instruction::BitwiseExclusiveOr, {X, 0}, Expect::Source0},
        {Instruction::BitwiseExclusiveOr, {0, X}, Expect::Source1},
        {Instruction::BitwiseExclusiveOr, {X, -1}, Expect::Unchanged},
        {Instruction::Add, {0, X}, Expect::Source1},
        {Instruction::Add, {X, 0}, Expect::Source0},
        {Instruction::Multiply, {1, X}, Expect::Source1},
        {Instruction::Multiply, {X, 1}, Expect::Source0},
        {Instruction::Multiply, {X, 0}, Expect::Unchanged},
        {Instruction::Divide, {X, 1}, Expect::Source0},
        {Instruction::Divide, {1, X}, Expect::Unchanged},
        {Instruction::Subtract, {X, 0}, Expect::Source0},
        {Instruction::Subtract, {0, X}, Expect::Unchanged},
        {Instruction::ShiftLeft, {X, 0}, Expect::Source0},
        {Instruction::ShiftRightS32, {X, 0}, Expect::Source0},
        {Instruction::ShiftRightU32, {X, 0}, Expect::Source0},
        {Instruction::ShiftLeft, {0, X}, Expect::Unchanged},
        {Instruction::ConditionalSelect, {0, X, X}, Expect::Source1},  // Source1 here: the third operand.
        {Instruction::ConditionalSelect, {-1, X, X}, Expect::Source0}, // Source0 here: the second operand.
        {Instruction::ConditionalSelect, {X, X, X}, Expect::Unchanged},
        // The float forms are never simplified: x * 1.0 and x + 0 keep their rounding and NaN rules.
        {Instruction::Add | F, {X, 0}, Expect::Unchanged},
        {Instruction::Multiply | F, {X, 1}, Expect::Unchanged},
        {Instruction::Subtract | F, {X, 0}, Expect::Unchanged},
        {Instruction::Divide | F, {X, 1}, Expect::Unchanged},
    };

    for (const Case& c : cases) {
        // Keeps the original operands in their own list, since the pass may replace the
        // operation's sources and the checks below still need the old ones.
        OperandList sources;
        for (int32_t value : c.Sources) sources.push_back(value == X ? Local() : Const(value));
        Operation* op = New<Operation>(c.Inst, Local(), sources);
        Simplification::RunPass(op);

        // The mask removes the type bits, so a float row is reported under its base instruction.
        // The row number is a pointer difference, which works because c is a reference into the
        // vector; with a copy it would be meaningless. The row {X, 0xffff} is reported as case 4.
        std::string what =
            std::string(Common::ToString(c.Inst & Instruction::Mask)) + " case " + std::to_string(&c - cases.data());
        if (c.Result == Expect::Unchanged) {
            // Compares the whole instruction, type bits included, so a float row that lost its
            // FP32 bit would fail as well.
            EXPECT_EQ(op->Inst(), c.Inst) << what;
            EXPECT_EQ(op->SourcesCount(), static_cast<int>(c.Sources.size())) << what;
            continue;
        }
        // Stops the test here on a mismatch, because the checks below read source 0 as the source
        // of a copy.
        ASSERT_EQ(op->Inst(), Instruction::Copy) << what;
        ASSERT_EQ(op->SourcesCount(), 1) << what;
        // A select's copies come from its second and third operands.
        int offset = c.Inst == Instruction::ConditionalSelect ? 1 : 0;
        // For the select {0, X, X} the offset is 1, so Source1 means sources[2]; for {-1, X, X}
        // Source0 means sources[1]. For a two-operand instruction the offset is 0.
        switch (c.Result) {
        case Expect::Source0: EXPECT_EQ(op->GetSource(0), sources[offset]) << what; break;
        case Expect::Source1: EXPECT_EQ(op->GetSource(0), sources[1 + offset]) << what; break;
        default:
            // Compares type and value instead of the pointer, so the pass is free to use either
            // the row's own constant operand or another one.
            EXPECT_EQ(op->GetSource(0)->Type(), OperandType::Constant) << what;
            EXPECT_EQ(op->GetSource(0)->Value(), c.Constant) << what;
            break;
        }
        // An operand the copy no longer reads must not list the operation among its uses, or later
        // passes would count a reader that is gone. For {X, 0} under BitwiseAnd, the local must
        // have dropped the operation.
        for (Operand* source : sources) {
            if (source != op->GetSource(0)) {
                EXPECT_FALSE(source->Uses().Contains(op)) << what << ": stale use";
            }
        }
    }
}

// A comparison already gives a truth value, so testing it for non-zero gives the same value back
// and can become a copy. An ordinary sum such as 5 is not a truth value, so sum != 0 has to stay.
TEST_F(SimplificationTests, NotEqualToZeroOfAComparisonIsTheComparison) {
    BasicBlock* block = NewBlock();
    Operand* a = Local();
    Operand* b = Local();
    // The pass can recognise the comparison only through the operation that defines this operand,
    // so it is emitted in a block and not made with Local().
    Operand* less = Value(block, Instruction::CompareLess | F, {a, b});
    Operand* sum = Value(block, Instruction::Add, {a, b});

    Operation* kept = Emit(block, Instruction::CompareNotEqual, Local(), {less, Const(0)});
    Operation* swapped = Emit(block, Instruction::CompareNotEqual, Local(), {Const(0), less});
    Operation* notComparison = Emit(block, Instruction::CompareNotEqual, Local(), {sum, Const(0)});
    // Comparing with 1 is a different question from comparing with 0, so a comparison as the other
    // operand is not enough.
    Operation* notZero = Emit(block, Instruction::CompareNotEqual, Local(), {less, Const(1)});
    for (Operation* op : {kept, swapped, notComparison, notZero}) Simplification::RunPass(op);

    EXPECT_EQ(kept->Inst(), Instruction::Copy);
    EXPECT_EQ(kept->GetSource(0), less);
    EXPECT_EQ(swapped->Inst(), Instruction::Copy);
    EXPECT_EQ(swapped->GetSource(0), less);
    EXPECT_EQ(notComparison->Inst(), Instruction::CompareNotEqual);
    EXPECT_EQ(notZero->Inst(), Instruction::CompareNotEqual);
}

// With p = 5 and q = 3 the chain gives x = 6, then 6 ^ 3 = 5, then 6 ^ 5 = 3: the second result is
// p and the third is q. The match starts from the last operation and works back through the
// definitions of its sources.
TEST_F(SimplificationTests, XorSwapBecomesCopies) {
    BasicBlock* block = NewBlock();
    Operand* p = Local();
    Operand* q = Local();
    Operand* x = Value(block, Instruction::BitwiseExclusiveOr, {p, q});
    Operation* second = Emit(block, Instruction::BitwiseExclusiveOr, Local(), {x, q});
    Operation* third = Emit(block, Instruction::BitwiseExclusiveOr, Local(), {x, second->Dest()});
    Operation* first = static_cast<Operation*>(x->DefiningNode());

    EXPECT_TRUE(Simplification::TryEliminateXorSwap(third));
    EXPECT_EQ(first->Inst(), Instruction::Copy);
    // x now holds q (3) instead of p ^ q (6). That is why the rewrite is valid only when nothing
    // outside the swap reads x.
    EXPECT_EQ(first->GetSource(0), q);
    EXPECT_EQ(second->Inst(), Instruction::Copy);
    EXPECT_EQ(second->GetSource(0), p);
    EXPECT_EQ(third->Inst(), Instruction::Copy);
    // The third copy reads x, not q directly; the value is the same because x has become a copy of
    // q.
    EXPECT_EQ(third->GetSource(0), x);
}

TEST_F(SimplificationTests, XorSwapNeedsExactlyTheTwoUsesAndTheSameSecondOperand) {
    BasicBlock* block = NewBlock();
    Operand* p = Local();
    Operand* q = Local();

    // x has a third reader, which still needs p ^ q.
    Operand* x = Value(block, Instruction::BitwiseExclusiveOr, {p, q});
    Operand* y = Value(block, Instruction::BitwiseExclusiveOr, {x, q});
    // With p = 5 and q = 3 this reader expects 6 + 1 = 7. If x became a copy of q it would compute
    // 3 + 1 = 4.
    Value(block, Instruction::Add, {x, Const(1)});
    Operation* third = Emit(block, Instruction::BitwiseExclusiveOr, Local(), {x, y});
    EXPECT_FALSE(Simplification::TryEliminateXorSwap(third));
    EXPECT_EQ(third->Inst(), Instruction::BitwiseExclusiveOr);

    // y mixes in another value than q.
    Operand* x2 = Value(block, Instruction::BitwiseExclusiveOr, {p, q});
    // Here x2 ^ p gives q, not p. With 5 and 3 it is 6 ^ 5 = 3, so the copies used for the swap
    // would put 5 in y2.
    Operand* y2 = Value(block, Instruction::BitwiseExclusiveOr, {x2, p});
    Operation* third2 = Emit(block, Instruction::BitwiseExclusiveOr, Local(), {x2, y2});
    EXPECT_FALSE(Simplification::TryEliminateXorSwap(third2));
    // The first operation must be untouched too: a refusal may not leave the chain half rewritten.
    EXPECT_EQ(static_cast<Operation*>(x2->DefiningNode())->Inst(), Instruction::BitwiseExclusiveOr);
}

} // namespace
} // namespace Ferrow::Tests
