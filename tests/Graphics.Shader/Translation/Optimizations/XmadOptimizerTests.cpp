/*
 * Builds the mask, shift and multiply chains that stand for a wide integer product and checks that
 * they are fused into a plain multiply, with an add when there is an addend. Positive tests fuse
 * and then run the general passes, so the whole remaining instruction list can be compared.
 * Negative tests run the fusing pass alone and compare the operation count before and after, as
 * the general passes could change that count themselves. Results are followed backwards from the
 * store to the operations that define its operands.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/Optimizations/XmadOptimizer.h"
#include "OptimizerFixture.h"
#include "XmadSequences.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation::Optimizations;

using InstList = std::vector<Instruction>;

class XmadOptimizerTests : public OptimizerFixture {
protected:
    // The block after fusing and the clean-up loop: everything but the fused operations is gone.
    void FuseAndClean(BasicBlock* block) {
        // Fusing has to come first, while the chain still has the shape the helpers wrote. The
        // general passes then remove the partial products that no longer have a reader.
        XmadOptimizer::RunPass(block);
        Optimizer::RunOptimizationPasses(Blocks(), nullptr);
    }

    // Goes from a value to the operation that writes it, so a test can climb from the store to the
    // add and on to the multiply.
    Operation* Writer(Operand* value) { return AsOperation(value->DefiningNode()); }
};

// For a = 0x00020003 and b = 0x00040005 the low product is 15, the merge is c = 0x0005000C, and
// the shifted terms are 0xA0000 and 0xC0000. Their sum, 0x16000F, is the low 32 bits of a * b, so
// one multiply can replace the chain.
TEST_F(XmadOptimizerTests, ThreeXmadProductBecomesOneMultiply) {
    BasicBlock* block = NewBlock();
    Operand* a = LoadInput(block, 37, 0);
    Operand* b = LoadInput(block, 37, 1);
    Operand* product = XmadSequences::Product32x32(*this, block, a, b, nullptr);
    Operation* store = StoreResult(block, product);

    FuseAndClean(block);

    // Comparing the full list also catches a mask, shift or partial product left behind.
    EXPECT_EQ(Insts(block),
              (InstList{Instruction::Load, Instruction::Load, Instruction::Multiply, Instruction::Store}));
    Operation* multiply = Writer(store->GetSource(2));
    ASSERT_NE(multiply, nullptr);
    EXPECT_EQ(multiply->Inst(), Instruction::Multiply);
    EXPECT_EQ(multiply->GetSource(0), a);
    EXPECT_EQ(multiply->GetSource(1), b);
    EXPECT_EQ(store->GetSource(2), product) << "the product keeps its variable";
}

// The addend enters at the first partial sum but must come out as a separate add after the
// multiply. With the numbers of the previous test and c = 7 the result is 0x160016.
TEST_F(XmadOptimizerTests, ThreeXmadProductWithAddendBecomesMultiplyAndAdd) {
    BasicBlock* block = NewBlock();
    Operand* a = LoadInput(block, 37, 0);
    Operand* b = LoadInput(block, 37, 1);
    Operand* c = LoadInput(block, 37, 2);
    Operand* product = XmadSequences::Product32x32(*this, block, a, b, c);
    Operation* store = StoreResult(block, product);

    FuseAndClean(block);

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::Load, Instruction::Multiply,
                                      Instruction::Add, Instruction::Store}));
    Operation* add = Writer(store->GetSource(2));
    ASSERT_EQ(add->Inst(), Instruction::Add);
    EXPECT_EQ(add->GetSource(1), c);
    Operation* multiply = Writer(add->GetSource(0));
    ASSERT_EQ(multiply->Inst(), Instruction::Multiply);
    EXPECT_EQ(multiply->GetSource(0), a);
    EXPECT_EQ(multiply->GetSource(1), b);
}

// The constant is split off the high half of a only: for a = 0x00020003 the terms are 3 * 0x1234 =
// 0x369C and (2 * 0x1234) << 16, together 0x2468369C, which is a * 0x1234.
TEST_F(XmadOptimizerTests, TwoXmadProductWithSixteenBitConstant) {
    BasicBlock* block = NewBlock();
    Operand* a = LoadInput(block, 37, 0);
    Operand* product = XmadSequences::Product32x16(*this, block, a, 0x1234, nullptr);
    Operation* store = StoreResult(block, product);

    FuseAndClean(block);

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Multiply, Instruction::Store}));
    Operation* multiply = Writer(store->GetSource(2));
    // The multiply must read the full a, not one of its masked or shifted halves.
    EXPECT_EQ(multiply->GetSource(0), a);
    EXPECT_EQ(multiply->GetSource(1)->Type(), OperandType::Constant);
    EXPECT_EQ(multiply->GetSource(1)->Value(), 0x1234);
}

// The chain masks its constant, so 0x12345 takes part as 0x2345. A multiply by the full constant
// would give a different result.
TEST_F(XmadOptimizerTests, ConstantWiderThanSixteenBitsIsLeftAlone) {
    BasicBlock* block = NewBlock();
    Operand* a = LoadInput(block, 37, 0);
    Operand* product = XmadSequences::Product32x16(*this, block, a, 0x12345, nullptr);
    StoreResult(block, product);
    size_t before = block->Operations().size();

    XmadOptimizer::RunPass(block);

    EXPECT_EQ(block->Operations().size(), before);
    EXPECT_EQ(Writer(product)->Inst(), Instruction::Add);
}

TEST_F(XmadOptimizerTests, SumWhoseSecondTermIsNotAShiftedMergeIsLeftAlone) {
    BasicBlock* block = NewBlock();
    Operand* a = LoadInput(block, 37, 0);
    Operand* b = LoadInput(block, 37, 1);
    Operand* other = LoadInput(block, 37, 2);
    // LL + (other) instead of LL + (c << 16).
    Operand* la = Value(block, Instruction::BitwiseAnd, {a, Const(0xffff)});
    Operand* lb = Value(block, Instruction::BitwiseAnd, {b, Const(0xffff)});
    Operand* ll = Value(block, Instruction::Multiply, {la, lb});
    // In a real product this place holds the cross term shifted left by 16. An unrelated value
    // here means the sum is not a * b.
    Operand* x = Value(block, Instruction::Add, {ll, other});
    Operand* ha = Value(block, Instruction::ShiftRightU32, {a, Const(16)});
    Operand* hb = Value(block, Instruction::ShiftRightU32, {b, Const(16)});
    // The product of both high halves has weight 2^32 and does not belong in a 32-bit result,
    // another reason why this sum is no product.
    Operand* hh = Value(block, Instruction::Multiply, {ha, hb});
    Operand* shifted = Value(block, Instruction::ShiftLeft, {hh, Const(16)});
    Operand* sum = Value(block, Instruction::Add, {shifted, x});
    StoreResult(block, sum);
    size_t before = block->Operations().size();

    XmadOptimizer::RunPass(block);

    EXPECT_EQ(block->Operations().size(), before);
    EXPECT_EQ(Writer(sum)->Inst(), Instruction::Add);
}

} // namespace
} // namespace Ferrow::Tests
