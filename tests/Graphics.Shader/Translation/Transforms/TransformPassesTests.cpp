// The transform pass driver and the small transforms, on hand-built IR.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/OptimizerFixture.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Graphics.Shader/Translation/Transforms/DrawParametersReplace.h"
#include "Graphics.Shader/Translation/Transforms/ForcePreciseEnable.h"
#include "Graphics.Shader/Translation/Transforms/SharedAtomicSignedCas.h"
#include "Graphics.Shader/Translation/Transforms/SharedStoreSmallIntCas.h"
#include "Graphics.Shader/Translation/Transforms/ShufflePass.h"
#include "Graphics.Shader/Translation/Transforms/TransformPasses.h"
#include "Graphics.Shader/Translation/Transforms/VectorComponentSelect.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Transforms;
using Optimizations::Utils::NodeIterator;

using InstList = std::vector<Instruction>;
constexpr Instruction F32 = Instruction::FP32;

// Within a test, repeated runs share the same function list, helper manager, resources and feature
// flags, so flags and helpers left by one run are still there in the next. Tests that loop over
// cases reset or empty what they need to.
class TransformPassesTests : public OptimizerFixture {
protected:
    // The context is rebuilt for each run, but it works on the fixture's members: a pass that sets
    // a feature changes features_ itself, which is how a test reads the flag back. The stage given
    // here reaches only the context, while manager_ and resources_ stay set up for compute. The
    // run covers every block of Blocks(), not just the newest one.
    template <class Pass>
    void Run(ShaderStage stage, TargetLanguage target = TargetLanguage::Spirv) {
        TransformContext context{&manager_, Blocks(), nullptr, &resources_, &accessor_, features_, 1, target, stage};
        TransformPasses::RunPass<Pass>(context);
    }

    // Counts nodes from the front of the block, including operations a pass has inserted. The
    // index must be below the number of nodes, because advancing past the end is undefined; tests
    // therefore compare the whole instruction list first.
    static Operation* OpAt(BasicBlock* block, size_t index) {
        auto it = block->Operations().begin();
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        return AsOperation(*it);
    }

    TestAccessor accessor_;
    FeatureFlags features_ = FeatureFlags::None;
    // Generated helpers are appended here, and a call names its target by index in this list. The
    // null entry takes index 0, the place of the main function, so the first helper gets index 1.
    // It must be declared before manager_, which is constructed from it.
    std::vector<Function*> functions_{nullptr};
    HelperFunctionManager manager_{functions_, ShaderStage::Compute};
    // Built from accessor_, so it has to stay below it in the declaration order.
    ResourceManager resources_{ShaderStage::Compute, accessor_, ResourceReservations(false, false)};
};

// Records the operations it visits; around a BitwiseNot it inserts one operation before and one
// after, and returns the BitwiseNot.
struct RecordingPass {
    // Passes are static functions without an instance, so the record has to be static too. It
    // outlives a test and must be cleared before a run.
    static inline std::vector<Instruction> Visited;

    static bool IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags) { return true; }
    // The returned iterator tells the driver where to go on from. Returning the BitwiseNot itself,
    // and not the last insertion, puts the operation inserted after it next in line.
    static NodeIterator RunPass(TransformContext&, BasicBlock* block, NodeIterator node) {
        Operation* operation = AsOperation(*node);
        Visited.push_back(operation->Inst());
        // Inserting only around this one instruction also ends the walk: the inserted
        // BitfieldReverse is visited in turn but adds nothing more.
        if (operation->Inst() != Instruction::BitwiseNot) return node;
        auto& arena = Common::Arena::Current();
        // Goes in front of the current node, which the walk has already reached, so it should
        // never show up in Visited. The code relies on node still pointing at the BitwiseNot after
        // this insertion.
        block->Operations().insert(
            node, arena.New<Operation>(Instruction::BitCount, OperandHelper::Local(), OperandList{operation->Dest()}));
        block->Operations().insert(
            std::next(node),
            arena.New<Operation>(Instruction::BitfieldReverse, OperandHelper::Local(), OperandList{operation->Dest()}));
        return node;
    }
};

TEST_F(TransformPassesTests, TheWalkSkipsPhisAndWhatWasInsertedBeforeButVisitsWhatFollows) {
    BasicBlock* first = NewBlock();
    BasicBlock* second = NewBlock();
    Operand* x = LoadInput(first, 37, 0);
    Operand* y = Value(first, Instruction::BitwiseNot, {x});
    StoreResult(first, y);
    // The phi opens the second block and takes its value from the first. If the driver handed it
    // to the pass, AsOperation would be given a node that is not an operation.
    PhiNode* phi = New<PhiNode>(Local());
    phi->AddSource(first, y);
    second->Operations().push_back(phi);
    Value(second, Instruction::Negate, {phi->Dest()});

    RecordingPass::Visited.clear();
    Run<RecordingPass>(ShaderStage::Compute);
    // BitCount and the phi are missing here, while BitfieldReverse comes right after the
    // BitwiseNot that created it. Negate shows that the walk goes on into the second block.
    EXPECT_EQ(RecordingPass::Visited,
              (InstList{Instruction::Load, Instruction::BitwiseNot, Instruction::BitfieldReverse, Instruction::Store,
                        Instruction::Negate}));
    // The block itself holds both insertions, so BitCount was left out of the record because it
    // was not visited, not because it was not inserted.
    EXPECT_EQ(Insts(first), (InstList{Instruction::Load, Instruction::BitCount, Instruction::BitwiseNot,
                                      Instruction::BitfieldReverse, Instruction::Store}));
}

TEST_F(TransformPassesTests, DrawParametersAreReadFromWords400To402OfSlot0InVertexShaders) {
    struct Case {
        ShaderStage stage;
        int32_t slot, word;
        bool expected;
    };
    // The rows take both ends of the range and the words just outside it, 399 and 403, then keep a
    // matching word and change only the slot or only the stage.
    const std::vector<Case> cases{
        {ShaderStage::Vertex, 0, 400, true},    {ShaderStage::Vertex, 0, 401, true},
        {ShaderStage::Vertex, 0, 402, true},    {ShaderStage::Vertex, 0, 403, false},
        {ShaderStage::Vertex, 0, 399, false},   {ShaderStage::Vertex, 1, 401, false},
        {ShaderStage::Fragment, 0, 401, false},
    };
    for (const Case& c : cases) {
        BasicBlock* block = NewBlock();
        Operand* word = OperandHelper::ConstantBuffer(c.slot, c.word);
        // The word is the second source, so the pass has to look beyond the first operand to find
        // it.
        Operation* add = Emit(block, Instruction::Add, Local(), {Const(1), word});
        // Drops the DrawParameters flag a previous row may have set. Shuffle is set beforehand to
        // prove that the pass adds its flag to the others and does not overwrite them.
        features_ = FeatureFlags::Shuffle;
        Run<DrawParametersReplace>(c.stage);
        EXPECT_EQ(Common::HasFlag(features_, FeatureFlags::DrawParameters), c.expected)
            << Common::ToString(c.stage) << " cb" << c.slot << "[" << c.word << "]";
        EXPECT_TRUE(Common::HasFlag(features_, FeatureFlags::Shuffle));
        // The pass only records that the word is used; the operand stays the same constant buffer
        // read.
        EXPECT_EQ(add->GetSource(1), word);
        // A run walks the blocks of earlier rows as well. Without this, the read of word 400 in
        // the first row would still raise the flag in the row for word 403.
        block->Operations().clear();
    }
}

TEST_F(TransformPassesTests, OnlyTheReciprocalOfASumWithAConstantMakesTheSumPrecise) {
    struct Case {
        const char* text;
        Instruction type;
        float dividend;
        bool constantAddend;
        ShaderStage stage;
        bool reduced;
        bool expected;
    };
    // The first row meets every condition, and each later row breaks a single one: the dividend,
    // the constant addend, the type, the host's precision or the stage. The NaN row guards against
    // a comparison with 1.0 that would accept an unordered value.
    const std::vector<Case> cases{
        {"1.0 / (x + 2.0)", F32, 1.0f, true, ShaderStage::Fragment, true, true},
        {"2.0 / (x + 2.0)", F32, 2.0f, true, ShaderStage::Fragment, true, false},
        {"NaN / (x + 2.0)", F32, std::bit_cast<float>(0x7FC00000u), true, ShaderStage::Fragment, true, false},
        {"1.0 / (x + y)", F32, 1.0f, false, ShaderStage::Fragment, true, false},
        {"double 1.0 / (x + 2.0)", Instruction::FP64, 1.0f, true, ShaderStage::Fragment, true, false},
        {"full-precision host", F32, 1.0f, true, ShaderStage::Fragment, false, false},
        {"vertex shader", F32, 1.0f, true, ShaderStage::Vertex, true, false},
    };
    for (const Case& c : cases) {
        BasicBlock* block = NewBlock();
        Operand* x = LoadInput(block, 37, 0);
        Operand* addend = c.constantAddend ? ConstF(2.0f) : LoadInput(block, 37, 1);
        Operand* sum = Local();
        // The sum is the divisor of the division below, so the pass has to go from the Divide
        // through its second source back to this Add. The type is combined into both instructions,
        // which is how the double row differs.
        Operation* add = Emit(block, Instruction::Add | c.type, sum, {x, addend});
        Emit(block, Instruction::Divide | c.type, Local(), {ConstF(c.dividend), sum});
        accessor_.Host.ReducedPrecision = c.reduced;
        Run<ForcePreciseEnable>(c.stage);
        // The mark is expected on the Add, not on the Divide that triggers it.
        EXPECT_EQ(add->ForcePrecise(), c.expected) << c.text;
        block->Operations().clear();
    }
}

TEST_F(TransformPassesTests, SmallSharedStoresBecomeCallsOfOneFunctionPerMemoryAndSize) {
    BasicBlock* block = NewBlock();
    Operand* offset = LoadInput(block, 37, 0);
    Operand* value = LoadInput(block, 37, 1);
    // A store has no destination, and its sources are the memory id, the offset and the value, in
    // that order.
    auto store = [&](StorageKind kind, int32_t memory) {
        block->Append(New<Operation>(Instruction::Store, kind, nullptr, OperandList{Const(memory), offset, value}));
    };
    // Two equal 16-bit stores must share one helper, the 8-bit store to another memory needs its
    // own, and the full-word store at the end must stay a plain Store.
    store(StorageKind::SharedMemory16, 0);
    store(StorageKind::SharedMemory16, 0);
    store(StorageKind::SharedMemory8, 1);
    store(StorageKind::SharedMemory, 0);

    features_ = FeatureFlags::SharedMemory;
    Run<SharedStoreSmallIntCas>(ShaderStage::Compute);

    EXPECT_EQ(Insts(block), (InstList{Instruction::Load, Instruction::Load, Instruction::Call, Instruction::Call,
                                      Instruction::Call, Instruction::Store}));
    std::vector<int32_t> ids;
    // Positions 2 to 4 hold the calls, behind the two loads that LoadInput emitted.
    for (size_t i = 2; i < 5; i++) {
        Operation* call = OpAt(block, i);
        // The sources are the function index, the offset and the value. The memory id is not
        // passed on, since each helper is made for one memory, as the suffix of its name shows.
        ASSERT_EQ(call->SourcesCount(), 3);
        EXPECT_EQ(call->DestsCount(), 0);
        EXPECT_EQ(call->GetSource(1), offset);
        EXPECT_EQ(call->GetSource(2), value);
        ids.push_back(call->GetSource(0)->Value());
    }
    // Both 16-bit stores call function 1 and the 8-bit store calls function 2; index 0 remains the
    // null entry.
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 1, 2}));
    EXPECT_EQ(functions_[1]->Name(), "SharedStore16_0");
    EXPECT_EQ(functions_[2]->Name(), "SharedStore8_1");
    // The stores no longer read the operands: three calls and the plain store do.
    EXPECT_EQ(UsesOf(offset).size(), 4u);
}

TEST_F(TransformPassesTests, SmallSharedStoresStayOutsideComputeShadersWithSharedMemory) {
    // Each pair breaks one of the two conditions: the wrong stage with the right feature, then the
    // right stage with a feature for another kind of memory.
    for (auto [stage, features] : {std::pair{ShaderStage::Fragment, FeatureFlags::SharedMemory},
                                   std::pair{ShaderStage::Compute, FeatureFlags::LocalMemory}}) {
        BasicBlock* block = NewBlock();
        block->Append(New<Operation>(Instruction::Store, StorageKind::SharedMemory8, nullptr,
                                     OperandList{Const(0), Const(1), Const(2)}));
        features_ = features;
        Run<SharedStoreSmallIntCas>(stage);
        EXPECT_EQ(Insts(block), InstList{Instruction::Store});
        block->Operations().clear();
    }
    // Only the null entry is left, so no helper was generated for a store that was not replaced.
    EXPECT_EQ(functions_.size(), 1u);
}

// The store has a memory id and an offset but no value, so reading its third source must throw.
// Stage and feature are both right here, otherwise the pass would not run and nothing would be
// thrown.
TEST_F(TransformPassesTests, AMatchedOperationMissingSourcesIsAnIndexError) {
    BasicBlock* block = NewBlock();
    block->Append(
        New<Operation>(Instruction::Store, StorageKind::SharedMemory16, nullptr, OperandList{Const(0), Const(1)}));
    features_ = FeatureFlags::SharedMemory;
    EXPECT_THROW(Run<SharedStoreSmallIntCas>(ShaderStage::Compute), Common::IndexOutOfRangeException);
}

TEST_F(TransformPassesTests, SignedSharedAtomicsBecomeCallsOnlyOutsideSpirv) {
    // SPIR-V has to come first: helpers from the GLSL round stay in functions_, and the check for
    // a size of 1 would fail after it. The first block is not emptied, so the GLSL run walks it
    // too, but the checks look only at the block of the current round.
    for (TargetLanguage target : {TargetLanguage::Spirv, TargetLanguage::Glsl}) {
        BasicBlock* block = NewBlock();
        Operand* value = LoadInput(block, 37, 0);
        Operand* maxOld = Local();
        // The maximum uses memory 0 and offset 3, the minimum memory 2 and offset 5, so a mix-up
        // of either shows in the helper's name or in the call's sources.
        block->Append(New<Operation>(Instruction::AtomicMaxS32, StorageKind::SharedMemory, maxOld,
                                     OperandList{Const(0), Const(3), value}));
        Operand* minOld = Local();
        block->Append(New<Operation>(Instruction::AtomicMinS32, StorageKind::SharedMemory, minOld,
                                     OperandList{Const(2), Const(5), value}));
        // These two each miss one condition, the first being unsigned and the second working on a
        // storage buffer, so they must survive for both targets.
        block->Append(New<Operation>(Instruction::AtomicMaxU32, StorageKind::SharedMemory, Local(),
                                     OperandList{Const(0), Const(3), value}));
        block->Append(New<Operation>(Instruction::AtomicMaxS32, StorageKind::StorageBuffer, Local(),
                                     OperandList{Const(0), Const(3), value}));
        StoreResult(block, maxOld);

        features_ = FeatureFlags::SharedMemory;
        Run<SharedAtomicSignedCas>(ShaderStage::Compute, target);
        if (target == TargetLanguage::Spirv) {
            EXPECT_EQ(Insts(block),
                      (InstList{Instruction::Load, Instruction::AtomicMaxS32, Instruction::AtomicMinS32,
                                Instruction::AtomicMaxU32, Instruction::AtomicMaxS32, Instruction::Store}));
            EXPECT_EQ(functions_.size(), 1u);
        } else {
            EXPECT_EQ(Insts(block),
                      (InstList{Instruction::Load, Instruction::Call, Instruction::Call, Instruction::AtomicMaxU32,
                                Instruction::AtomicMaxS32, Instruction::Store}));
            Operation* maxCall = OpAt(block, 1);
            // The call takes over the atomic's own destination operand. The Store that reads
            // maxOld then needs no change, and the operand's defining node must now be the call.
            EXPECT_EQ(maxCall->Dest(), maxOld);
            EXPECT_EQ(maxOld->DefiningNode(), maxCall);
            EXPECT_EQ(functions_.at(static_cast<size_t>(maxCall->GetSource(0)->Value()))->Name(), "SharedAtomicMax_0");
            Operation* minCall = OpAt(block, 2);
            EXPECT_EQ(minCall->Dest(), minOld);
            EXPECT_EQ(functions_.at(static_cast<size_t>(minCall->GetSource(0)->Value()))->Name(), "SharedAtomicMin_2");
            // The offset is passed as source 1 and the value as source 2; the memory id 2 appears
            // only in the helper's name.
            EXPECT_EQ(minCall->GetSource(1)->Value(), 5);
            EXPECT_EQ(minCall->GetSource(2), value);
        }
    }
}

TEST_F(TransformPassesTests, ShufflesWithTwoResultsCallTheHelperAndPassTheFlagAsOutArgument) {
    BasicBlock* block = NewBlock();
    Operand* value = LoadInput(block, 37, 0);
    Operand* result = Local();
    Operand* inRange = Local();
    block->Append(New<Operation>(Instruction::ShuffleXor, 0, OperandList{result, inRange},
                                 OperandList{value, Const(1), Const(0x1C03)}));
    // One destination: not the console's shape, left alone.
    block->Append(
        New<Operation>(Instruction::ShuffleXor, 0, OperandList{Local()}, OperandList{value, Const(2), Const(0x1C03)}));
    // Reads both results, so each still has a user after the shuffle is replaced.
    Value(block, Instruction::Add, {result, inRange});

    accessor_.Host.SubgroupSize = 64;
    features_ = FeatureFlags::Shuffle;
    Run<ShufflePass>(ShaderStage::Fragment);

    EXPECT_EQ(Insts(block),
              (InstList{Instruction::Load, Instruction::Call, Instruction::ShuffleXor, Instruction::Add}));
    Operation* call = OpAt(block, 1);
    // Five sources: the function index, the three operands of the shuffle and the flag.
    ASSERT_EQ(call->SourcesCount(), 5);
    EXPECT_EQ(call->DestsCount(), 1);
    EXPECT_EQ(call->Dest(), result);
    EXPECT_EQ(result->DefiningNode(), call);
    EXPECT_EQ(call->GetSource(1), value);
    EXPECT_EQ(call->GetSource(2)->Value(), 1);
    EXPECT_EQ(call->GetSource(3)->Value(), 0x1C03);
    // A call has a single return destination, which carries the shuffled value. The flag therefore
    // moves to the end of the sources, and the helper writes to it there.
    EXPECT_EQ(call->GetSource(4), inRange);
    const Function* helper = functions_.at(static_cast<size_t>(call->GetSource(0)->Value()));
    EXPECT_EQ(helper->Name(), "ShuffleXor");
    // Built for the accessor's subgroup size: the lane id is masked into the warp.
    EXPECT_NE(IrDump::Of(std::span<BasicBlock* const>(helper->Blocks())).find("BitwiseAnd"), std::string::npos);
}

TEST_F(TransformPassesTests, ShufflesStayWithoutTheShuffleFeature) {
    BasicBlock* block = NewBlock();
    block->Append(New<Operation>(Instruction::Shuffle, 0, OperandList{Local(), Local()},
                                 OperandList{Const(1), Const(2), Const(3)}));
    // The shuffle has the two destinations the pass looks for, and features_ is still None, so
    // only the absent feature keeps it from being replaced.
    Run<ShufflePass>(ShaderStage::Compute);
    EXPECT_EQ(Insts(block), InstList{Instruction::Shuffle});
}

TEST_F(TransformPassesTests, AComputedComponentOfAVectorFieldIsSelectedFromLoadsOfEveryComponent) {
    BasicBlock* block = NewBlock();
    Operand* index = LoadInput(block, 37, 0);
    Operand* loaded = Local();
    // Support buffer field 3, viewport_size, a vec4; field 4 is a scalar.
    block->Append(
        New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, loaded, OperandList{Const(0), Const(3), index}));
    block->Append(New<Operation>(Instruction::Load, StorageKind::ConstantBuffer, Local(),
                                 OperandList{Const(0), Const(4), index}));

    Run<VectorComponentSelect>(ShaderStage::Fragment);
    // Three operations, the input load and the two constant buffer loads, show that the first run
    // changed nothing.
    EXPECT_EQ(Insts(block).size(), 3u) << "the host did not ask for it";

    accessor_.Host.NeedsVectorComponentSelect = true;
    Run<VectorComponentSelect>(ShaderStage::Fragment);
    // After the input load come the load of component 0 and then a load, compare and select for
    // each of components 1 to 3. A Copy ends the expansion, and the last Load is the scalar field,
    // left as it was.
    const InstList expected{Instruction::Load,
                            Instruction::Load,
                            Instruction::Load,
                            Instruction::CompareEqual,
                            Instruction::ConditionalSelect,
                            Instruction::Load,
                            Instruction::CompareEqual,
                            Instruction::ConditionalSelect,
                            Instruction::Load,
                            Instruction::CompareEqual,
                            Instruction::ConditionalSelect,
                            Instruction::Copy,
                            Instruction::Load};
    ASSERT_EQ(Insts(block), expected);
    for (int32_t component = 0; component < 4; component++) {
        // Component 0 is loaded at position 1. The later ones sit three apart, at 3 * component -
        // 1, which gives 2, 5 and 8.
        Operation* load = OpAt(block, component == 0 ? 1 : 3 * static_cast<size_t>(component) - 1);
        EXPECT_EQ(load->GetSource(2)->Value(), component);
        EXPECT_EQ(load->GetSource(1)->Value(), 3);
    }
    // The chain ends with the select for component 3: its condition compares the run-time index
    // with 3, and its true value is the load at position 8.
    Operation* lastSelect = OpAt(block, 10);
    EXPECT_EQ(lastSelect->GetSource(1), OpAt(block, 8)->Dest());
    EXPECT_EQ(OpAt(block, 9)->GetSource(0), index);
    EXPECT_EQ(OpAt(block, 9)->GetSource(1)->Value(), 3);
    Operation* copy = OpAt(block, 11);
    // The Copy writes the original destination, so readers of the loaded value keep their operand.
    EXPECT_EQ(copy->Dest(), loaded);
    EXPECT_EQ(copy->GetSource(0), lastSelect->Dest());
}

} // namespace
} // namespace Ferrow::Tests
