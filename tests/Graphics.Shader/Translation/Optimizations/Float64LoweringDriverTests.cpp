// The optimizer lowers doubles to floats only for hosts without float64, with the helper
// functions of the translation's manager.
#include <gtest/gtest.h>

#include <vector>

#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/TransformContext.h"
#include "OptimizerFixture.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Optimizations;
using Graphics::Shader::ShaderStage;

using InstList = std::vector<Instruction>;
constexpr Instruction F32 = Instruction::FP32;
constexpr Instruction F64 = Instruction::FP64;

using Float64LoweringDriverTests = OptimizerFixture;

TEST_F(Float64LoweringDriverTests, DoublesBecomeFloatsAndCallsOnlyWhenTheHostLacksFloat64) {
    // The same program goes through the optimizer twice, so the host flag is what separates the
    // two expected instruction lists.
    for (bool hostHasFloat64 : {true, false}) {
        BasicBlock* block = NewBlock();
        Operand* lo = LoadInput(block, 37, 0);
        Operand* hi = LoadInput(block, 37, 1);
        Operand* packed = Value(block, Instruction::PackDouble2x32, {lo, hi});
        Operand* sum = Value(block, Instruction::Add | F64, {packed, packed});
        Operand* low = Local();
        // Index 0 asks for the low word of the sum, which leaves the high word without a reader.
        block->Append(New<Operation>(Instruction::UnpackDouble2x32, 0, OperandList{low}, OperandList{sum}));
        StoreResult(block, low);

        TestAccessor accessor;
        accessor.Host.SupportsShaderFloat64 = hostHasFloat64;
        // Entry 0 is a placeholder, so functions that the manager adds start at index 1, and the
        // vector's size is one more than their number.
        std::vector<Function*> functions{nullptr};
        HelperFunctionManager manager(functions, ShaderStage::Compute);
        FeatureFlags features = FeatureFlags::None;
        ResourceManager resources(ShaderStage::Compute, accessor, ResourceReservations(false, false));
        // The span covers the local variable block itself as an array of one, so block has to
        // outlive the context.
        TransformContext context{&manager,
                                 std::span<BasicBlock* const>(&block, 1),
                                 nullptr,
                                 &resources,
                                 &accessor,
                                 features,
                                 1,
                                 TargetLanguage::Spirv,
                                 ShaderStage::Compute};
        Optimizer::RunPass(context);

        if (hostHasFloat64) {
            // With float64 on the host, the pack, the FP64 Add and the unpack all survive.
            EXPECT_EQ(Insts(block),
                      (InstList{Instruction::Load, Instruction::Load, Instruction::PackDouble2x32,
                                Instruction::Add | F64, Instruction::UnpackDouble2x32, Instruction::Store}));
            // Just the placeholder is left, so no conversion helper was created for this host.
            EXPECT_EQ(functions.size(), 1u);
        } else {
            EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::Call,
                                              Instruction::Add | F32, Instruction::Call, Instruction::Store}));
            // The placeholder plus one helper for the pack and one for the unpack make three
            // entries.
            ASSERT_EQ(functions.size(), 3u);
            // Positions count from the start of the block: loads at 0 and 1, the pack's call at 2,
            // the Add at 3 and the unpack's call at 4.
            auto call = [&](size_t index) { return AsOperation(*std::next(block->Operations().begin(), index)); };
            // Source 0 of a call is an index into functions, so looking up the name there proves
            // that the id leads to the right helper.
            EXPECT_EQ(functions.at(static_cast<size_t>(call(2)->GetSource(0)->Value()))->Name(),
                      "ConvertDoubleToFloat");
            EXPECT_EQ(functions.at(static_cast<size_t>(call(4)->GetSource(0)->Value()))->Name(),
                      "ConvertFloatToDouble");
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
