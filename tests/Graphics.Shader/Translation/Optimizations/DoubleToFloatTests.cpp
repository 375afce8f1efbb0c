/*
 * Checks how DoubleToFloat::RunPass rewrites the double operations of a basic block in place. The
 * tests build a block through the OptimizerFixture helpers, run the pass over it, then read back
 * the instruction list and the links between operands and operations. Arithmetic, comparisons and
 * conversions must turn into float forms or copies, while packing and unpacking a double must turn
 * into calls. The function ids in those calls come from ConversionFunctions, whose counters show
 * how often the pass asked for one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Graphics.Shader/Translation/Optimizations/DoubleToFloat.h"
#include "OptimizerFixture.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation::Optimizations;

using InstList = std::vector<Instruction>;
constexpr Instruction F32 = Instruction::FP32;
constexpr Instruction F64 = Instruction::FP64;

// Hands out fixed ids and counts the requests, as the helper function manager would answer.
class ConversionFunctions final : public Graphics::Shader::Translation::IDoubleConversionFunctions {
public:
    // The two getters return different ids, so source 0 of a call shows which conversion the pass
    // asked for.
    int32_t GetConvertDoubleToFloatId() override {
        toFloatRequests++;
        return 5;
    }
    int32_t GetConvertFloatToDoubleId() override {
        toDoubleRequests++;
        return 6;
    }

    int toFloatRequests = 0;
    int toDoubleRequests = 0;
};

using DoubleToFloatTests = OptimizerFixture;

TEST_F(DoubleToFloatTests, DoubleOperationsTakeTheirFloatForms) {
    BasicBlock* block = NewBlock();
    Operand* x = LoadInput(block, 37, 0);
    // The last two rows are controls: an Add that is already FP32 and an Add without a float flag
    // must come out unchanged.
    const std::vector<std::pair<Instruction, Instruction>> rewrites{
        {Instruction::Add | F64, Instruction::Add | F32},
        {Instruction::FusedMultiplyAdd | F64, Instruction::FusedMultiplyAdd | F32},
        {Instruction::CompareLess | F64, Instruction::CompareLess | F32},
        {Instruction::ConvertFP32ToFP64, Instruction::Copy},
        {Instruction::ConvertFP64ToFP32, Instruction::Copy},
        {Instruction::ConvertFP64ToS32, Instruction::ConvertFP32ToS32},
        {Instruction::ConvertFP64ToU32, Instruction::ConvertFP32ToU32},
        {Instruction::ConvertS32ToFP64, Instruction::ConvertS32ToFP32},
        {Instruction::ConvertU32ToFP64, Instruction::ConvertU32ToFP32},
        {Instruction::Add | F32, Instruction::Add | F32},
        {Instruction::Add, Instruction::Add},
    };
    // LoadInput has already put a Load at the head of the block, so the expected list starts with
    // it.
    InstList expected{Instruction::Load};
    for (const auto& [from, to] : rewrites) {
        // x is passed twice whatever the instruction takes, because this test compares instruction
        // codes and not sources.
        Emit(block, from, Local(), {x, x});
        expected.push_back(to);
    }
    ConversionFunctions functions;

    DoubleToFloat::RunPass(functions, block);

    EXPECT_EQ(Insts(block), expected);
    EXPECT_EQ(functions.toFloatRequests + functions.toDoubleRequests, 0);
}

TEST_F(DoubleToFloatTests, PackBecomesACallOfTheDoubleToFloatConversion) {
    BasicBlock* block = NewBlock();
    Operand* lo = LoadInput(block, 37, 0);
    Operand* hi = LoadInput(block, 37, 1);
    Operand* packed = Value(block, Instruction::PackDouble2x32, {lo, hi});
    // Fetched before the pass runs, because packed->DefiningNode() leads to the new call
    // afterwards.
    Operation* pack = AsOperation(packed->DefiningNode());
    Operand* sum = Value(block, Instruction::Add | F64, {packed, packed});
    StoreResult(block, sum);
    ConversionFunctions functions;

    DoubleToFloat::RunPass(functions, block);

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::Call, Instruction::Add | F32,
                                      Instruction::Store}));
    Operation* call = AsOperation(*std::next(block->Operations().begin(), 2));
    // The call writes the very operand that the pack wrote, so the Add that reads packed needs no
    // new sources.
    EXPECT_EQ(call->Dest(), packed);
    EXPECT_EQ(packed->DefiningNode(), call);
    EXPECT_EQ(call->Index(), 0);
    // Source 0 holds the function id as a constant, and the low and high words follow as
    // arguments.
    ASSERT_EQ(call->SourcesCount(), 3);
    EXPECT_EQ(call->GetSource(0)->Type(), OperandType::Constant);
    EXPECT_EQ(call->GetSource(0)->Value(), 5);
    EXPECT_EQ(call->GetSource(1), lo);
    EXPECT_EQ(call->GetSource(2), hi);
    EXPECT_FALSE(lo->Uses().Contains(pack)) << "the deleted pack no longer reads its words";
    EXPECT_EQ(pack->DestsCount(), 0);
    EXPECT_EQ(functions.toFloatRequests, 1);
}

TEST_F(DoubleToFloatTests, UnpackCallsTheFloatToDoubleConversionWithAFreshVariableForTheOtherWord) {
    // Index 0 unpacks the low word and index 1 the high word, and either one alone must still
    // produce a call that fills both.
    for (int32_t index : {0, 1}) {
        BasicBlock* block = NewBlock();
        Operand* value = LoadInput(block, 37, 0);
        Operand* word = Local();
        Operation* unpack = New<Operation>(Instruction::UnpackDouble2x32, index, OperandList{word}, OperandList{value});
        block->Append(unpack);
        StoreResult(block, word);
        ConversionFunctions functions;

        DoubleToFloat::RunPass(functions, block);

        EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Call, Instruction::Store}));
        Operation* call = AsOperation(*std::next(block->Operations().begin()));
        EXPECT_EQ(call->DestsCount(), 0) << "both words come back through out-arguments";
        ASSERT_EQ(call->SourcesCount(), 4);
        EXPECT_EQ(call->GetSource(0)->Value(), 6);
        EXPECT_EQ(call->GetSource(1), value);
        // The out-arguments keep the order low, high. With index 1, word is therefore source 3 and
        // the fresh variable is source 2.
        Operand* low = call->GetSource(2);
        Operand* high = call->GetSource(3);
        EXPECT_EQ(index == 0 ? low : high, word);
        Operand* fresh = index == 0 ? high : low;
        EXPECT_NE(fresh, word);
        EXPECT_EQ(fresh->Type(), OperandType::LocalVariable);
        EXPECT_FALSE(value->Uses().Contains(unpack));
        EXPECT_EQ(functions.toDoubleRequests, 1);
    }
}

} // namespace
} // namespace Ferrow::Tests
