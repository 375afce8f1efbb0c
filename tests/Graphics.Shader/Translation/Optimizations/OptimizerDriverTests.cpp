/*
 * Runs one small hand-built block through Optimizer::RunPass and compares the opcodes left in it
 * with an exact list, once for a fragment stage and once for a vertex stage. The block is the same
 * both times, so any difference between the two lists comes from the stage alone. BuildShader has
 * to come before Run, because Run hands the fixture's Blocks() to the pass, which rewrites them in
 * place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/TransformContext.h"
#include "OptimizerFixture.h"
#include "Support/TestAccessor.h"
#include "XmadSequences.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Optimizations;
using Graphics::Shader::ShaderStage;

using InstList = std::vector<Instruction>;
// Or-ed onto an opcode to select its 32-bit float form, as in Multiply | F.
constexpr Instruction F = Instruction::FP32;

class OptimizerDriverTests : public OptimizerFixture {
protected:
    // One block: an XMAD product, a foldable constant and an input divided by W after multiplying.
    BasicBlock* BuildShader() {
        const int32_t fragCoord = static_cast<int32_t>(IoVariable::FragmentCoord);
        BasicBlock* block = NewBlock();
        Operand* a = LoadInput(block, 37, 0);
        Operand* b = LoadInput(block, 37, 1);
        Operand* product = XmadSequences::Product32x32(*this, block, a, b, nullptr);
        // Both sources are constants, so this folds to 3 << 2 = 12, the value the fragment test
        // reads back from the add.
        Operand* offset = Value(block, Instruction::ShiftLeft, {Const(3), Const(2)});
        Operand* sum = Value(block, Instruction::Add, {product, offset});
        StoreResult(block, sum);

        Operand* input = LoadInput(block, 37, 2);
        Operand* w = LoadInput(block, fragCoord, 3);
        Operand* timesW = Value(block, Instruction::Multiply | F, {input, w});
        // The divisor is the same operand that timesW was multiplied by, so input * w * (1 / w)
        // can be reduced to input.
        Operand* reciprocal = Value(block, Instruction::Divide | F, {ConstF(1.0f), w});
        Operand* result = Value(block, Instruction::Multiply | F, {timesW, reciprocal});
        StoreResult(block, result);
        return block;
    }

    void Run(ShaderStage stage) {
        FeatureFlags features = FeatureFlags::None;
        std::vector<Function*> functions{nullptr};
        HelperFunctionManager hfm(functions, stage);
        ResourceManager resources(stage, accessor_, ResourceReservations(false, false));
        // The context holds pointers to these locals, so they have to live until RunPass returns.
        TransformContext context{&hfm, Blocks(), nullptr, &resources, &accessor_, features, 1, TargetLanguage::Spirv,
                                 stage};
        Optimizer::RunPass(context);
    }

    TestAccessor accessor_;
};

TEST_F(OptimizerDriverTests, FragmentShaderIsFusedFoldedAndLosesTheMultiplyByW) {
    BasicBlock* block = BuildShader();
    Run(ShaderStage::Fragment);

    // With the W arithmetic gone nothing reads the load of w either, so only one load stands
    // between the two stores.
    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::Multiply, Instruction::Add,
                                      Instruction::Store, Instruction::Load, Instruction::Store}));
    Operation* add = AsOperation(*std::next(block->Operations().begin(), 3));
    EXPECT_EQ(add->GetSource(1)->Type(), OperandType::Constant);
    EXPECT_EQ(add->GetSource(1)->Value(), 12);
}

TEST_F(OptimizerDriverTests, OtherStagesKeepTheMultiplyByW) {
    BasicBlock* block = BuildShader();
    Run(ShaderStage::Vertex);

    // The XMAD product and the shift are still reduced here; only the second half of the block
    // keeps its full form.
    EXPECT_EQ(Insts(block),
              (InstList{Instruction::Load, Instruction::Load, Instruction::Multiply, Instruction::Add,
                        Instruction::Store, Instruction::Load, Instruction::Load, Instruction::Multiply | F,
                        Instruction::Divide | F, Instruction::Multiply | F, Instruction::Store}));
}

} // namespace
} // namespace Ferrow::Tests
