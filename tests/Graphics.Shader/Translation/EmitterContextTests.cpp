/*
 * Compares the operations an emitter context puts before and after a shader function, printed as
 * text, with exact expected dumps. A test first changes the shared definitions, then calls Make
 * for a fresh translator, resource manager and context of one stage, and then runs the prologue
 * through EmitStart or the epilogue through Exit. The definitions outlive each Make, so a field
 * set early in a test stays in force until the test changes it. Dumps number locals and labels in
 * the order they are printed, so one added or moved operation also renumbers the lines after it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Graphics.Shader/Decoders/DecodedProgram.h"
#include "Graphics.Shader/Decoders/InstViews.h"
#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/Translation/EmitterContext.h"
#include "Graphics.Shader/Translation/EmitterContextInsts.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/TranslatorContext.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::Translation;
using Graphics::Shader::IntermediateRepresentation::IrDump;
using Graphics::Shader::IntermediateRepresentation::Operand;
namespace OperandHelper = Graphics::Shader::IntermediateRepresentation::OperandHelper;

// IoVariable operands as the dump prints them.
const std::string PointSize = "c0x00000016";
const std::string GlobalId = "c0x0000000F";
const std::string Position = "c0x00000017";
const std::string FragmentCoord = "c0x00000009";
const std::string FragmentOutputColor = "c0x0000000A";
const std::string FragmentOutputDepth = "c0x0000000B";

// A shader of one stage, its translation context and resource manager, and a context for its
// entry function.
class EmitterContextTests : public ::testing::Test {
protected:
    EmitterContextTests() : definitions(ShaderStage::Fragment, 1, 1, 1) {}

    // Replaces all three objects on each call, so a reference returned by an earlier Make must not
    // be used after the next one. The definitions are handed to the translator here, which is why
    // tests set their fields before calling. Only the stage is overwritten.
    EmitterContext& Make(ShaderStage stage, bool asCompute = false, TranslationFlags flags = TranslationFlags::None) {
        definitions.Stage = stage;
        // The program is built from a null pointer and an empty list, so no decoded instruction
        // adds operations to the dumps.
        Decoders::DecodedProgram program(nullptr, {}, AttributeUsage(accessor), FeatureFlags::None, 0, 0);
        translator = std::make_unique<TranslatorContext>(std::make_unique<Common::Arena>(), definitions, accessor, 0, 0,
                                                         0, std::move(program),
                                                         TranslationOptions(TargetLanguage::Spirv, 1, flags));
        // Tests that look up a binding build their own reservations with the same two arguments.
        // Change them together, or the expected bindings no longer describe this resource manager.
        ResourceReservations reservations(false, true);
        reservations.OutputSize = outputSize;
        resources = std::make_unique<ResourceManager>(stage, accessor, reservations);
        // The topology is read at this point, so a geometry test has to choose it before Make.
        if (asCompute) resources->SetVertexAsComputeLocalMemories(stage, definitions.GraphicsState.Topology);

        context = std::make_unique<EmitterContext>();
        // The context keeps plain pointers, and the fixture owns what they point to.
        context->TranslatorContext = translator.get();
        context->ResourceManager = resources.get();
        context->AsCompute = asCompute;
        return *context;
    }

    // Prints the whole list so far and does not clear it, so a second dump of the same context
    // starts with the operations of the first.
    std::string Dump() const { return IrDump::Of(context->Operations()); }

    // The epilogue as the EXIT emitter appends it.
    std::string Exit() {
        // Return runs the epilogue itself and then adds the Return operation, unless the epilogue
        // has ended in an unconditional discard. A test that wants the epilogue alone calls
        // PrepareForReturn instead.
        EmitterContextInsts::Return(*context);
        return Dump();
    }

    // The order of these members matters. The scope takes the arena, and the objects below are
    // built while the scope is active. Members are destroyed in reverse, so the context, the
    // resources and the translator go before the scope and the arena.
    Common::Arena arena;
    Common::ArenaScope scope{arena};
    TestAccessor accessor;
    ShaderDefinitions definitions;
    // Number of output words a compute-style epilogue copies out for each vertex; set it before
    // Make, which passes it on to the reservations.
    int32_t outputSize = 0;
    std::unique_ptr<TranslatorContext> translator;
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<EmitterContext> context;
};

TEST_F(EmitterContextTests, BlockLabelsAreMadeOncePerAddress) {
    EmitterContext& ctx = Make(ShaderStage::Fragment);
    EmitterContext::BlockLabel& first = ctx.EnsureBlockLabel(0x10);
    // A second address is added between the two lookups of 0x10, so the comparison of addresses
    // below also checks that an entry stays in place when another one is added.
    ctx.EnsureBlockLabel(0x20);
    EmitterContext::BlockLabel& again = ctx.EnsureBlockLabel(0x10);
    EXPECT_EQ(&first, &again);
    EXPECT_NE(first.Label, nullptr);
    EXPECT_EQ(first.Label, again.Label);
    EXPECT_NE(first.Label, ctx.EnsureBlockLabel(0x20).Label);
    EXPECT_EQ(first.IndirectTarget, nullptr);
    // Asking for a label emits nothing. The label gets its place in the list when EnterBlock marks
    // it.
    EXPECT_TRUE(ctx.Operations().empty());
}

TEST_F(EmitterContextTests, EnterBlockMarksAndTestsIndirectCandidates) {
    EmitterContext& ctx = Make(ShaderStage::Fragment);
    // This block has no IndirectTarget, so entering it gives its mark and no test.
    ctx.EnterBlock(0x20);
    EXPECT_EQ(Dump(), "L0:\n");

    Operand* target = OperandHelper::Local();
    EmitterContext::BlockLabel& candidate = ctx.EnsureBlockLabel(0x30);
    // These three fields make the block one link in a chain of candidates. On entry the target
    // operand is compared with 0x30. If they differ, control goes on to the block at 0x40, whose
    // label L2 has not been marked yet.
    candidate.IndirectTarget = target;
    candidate.NextCandidate = 0x40;
    candidate.IndirectTargetValue = 0x30;
    ctx.EnterBlock(0x30);
    EXPECT_EQ(Dump(),
              "L0:\n"
              "L1:\n"
              "  %0 = CompareEqual %1, c0x00000030\n"
              "  BranchIfFalse L2, %0\n");
    // The text shows just numbers, so the operands are also compared by pointer. Operation 0 is
    // the mark of the first block, 1 the mark of this one, 2 the comparison and 3 the branch.
    EXPECT_EQ(ctx.Operations()[1]->Dest(), candidate.Label);
    EXPECT_EQ(ctx.Operations()[2]->GetSource(0), target);
    EXPECT_EQ(ctx.Operations()[3]->Dest(), ctx.EnsureBlockLabel(0x40).Label);
}

TEST_F(EmitterContextTests, PrologueOfGraphicsStages) {
    // The vertex stage gives the point size a value up front, loaded from constant buffer 0, so
    // the output is defined even when the shader does not write it.
    Make(ShaderStage::Vertex).EmitStart();
    EXPECT_EQ(Dump(),
              "  %0 = Load<ConstantBuffer> c0x00000000, c0x00000008\n"
              "  Store<Output> " +
                  PointSize + ", %0\n");

    // With the VertexA flag the same stage starts with nothing, so the point size store is left
    // out.
    Make(ShaderStage::Vertex, false, TranslationFlags::VertexA).EmitStart();
    EXPECT_EQ(Dump(), "");

    for (ShaderStage stage : {ShaderStage::Fragment, ShaderStage::Geometry, ShaderStage::TessellationControl}) {
        Make(stage).EmitStart();
        EXPECT_EQ(Dump(), "") << Common::ToString(stage);
    }
}

TEST_F(EmitterContextTests, PrologueOfVertexStageAsCompute) {
    ResourceReservations reservations(false, true);
    // The dump below has these numbers written into its text, 1 as the constant buffer and 0 in
    // the texture's 2:0. The assertions stop the test early if the reservations move.
    ASSERT_EQ(reservations.VertexInfoConstantBufferBinding, 1);
    ASSERT_EQ(reservations.IndexBufferTextureBinding, 0);

    // Component 0 of the global id is the vertex and component 1 the instance; an invocation at or
    // past either count returns at once, with no epilogue before that Return. Vertex 5 with a
    // first index of 10 in %8 fetches element 15 of the index buffer. The fetched index plus %6
    // goes to local memory 1, and the instance plus %7 to local memory 2.
    Make(ShaderStage::Vertex, true).EmitStart();
    EXPECT_EQ(Dump(),
              "  %0 = Load<ConstantBuffer> c0x00000000, c0x00000008\n"
              "  Store<Output> " +
                  PointSize +
                  ", %0\n"
                  "  %1 = Load<Input> " +
                  GlobalId +
                  ", c0x00000000\n"
                  "  %2 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000000\n"
                  "  %3 = CompareGreaterOrEqualU32 %1, %2\n"
                  "  BranchIfFalse L0, %3\n"
                  "  Return\n"
                  "L0:\n"
                  "  %4 = Load<Input> " +
                  GlobalId +
                  ", c0x00000001\n"
                  "  %5 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000001\n"
                  "  %6 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000002\n"
                  "  %7 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000003\n"
                  "  %8 = Load<ConstantBuffer> c0x00000001, c0x00000001, c0x00000003\n"
                  "  %9 = CompareGreaterOrEqualU32 %4, %5\n"
                  "  BranchIfFalse L1, %9\n"
                  "  Return\n"
                  "L1:\n"
                  "  %10 = Add %8, %1\n"
                  "  %11 = TextureSample#1 tex(TextureBuffer; Unknown; IntCoords; 2:0) %10\n"
                  "  %12 = Add %6, %11\n"
                  "  Store<LocalMemory> c0x00000001, %12\n"
                  "  %13 = Add %7, %4\n"
                  "  Store<LocalMemory> c0x00000002, %13\n");
}

TEST_F(EmitterContextTests, PrologueOfGeometryStageAsCompute) {
    // Triangles have three vertices, which gives the factor 3 and the three fetches below.
    // Primitive 4 reads elements 12, 13 and 14 and puts them in slots 0 to 2 of local memory 1.
    // The last two stores set local memories 2 and 3 to zero; the geometry epilogue later reads
    // memory 3 as the number of indices written.
    definitions.GraphicsState.Topology = InputTopology::Triangles;
    Make(ShaderStage::Geometry, true).EmitStart();
    EXPECT_EQ(Dump(), "  %0 = Load<Input> " + GlobalId +
                          ", c0x00000000\n"
                          "  %1 = Load<ConstantBuffer> c0x00000001, c0x00000001, c0x00000000\n"
                          "  %2 = CompareGreaterOrEqualU32 %0, %1\n"
                          "  BranchIfFalse L0, %2\n"
                          "  Return\n"
                          "L0:\n"
                          "  %3 = Load<Input> " +
                          GlobalId +
                          ", c0x00000001\n"
                          "  %4 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000001\n"
                          "  %5 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000002\n"
                          "  %6 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000003\n"
                          "  %7 = Load<ConstantBuffer> c0x00000001, c0x00000001, c0x00000003\n"
                          "  %8 = CompareGreaterOrEqualU32 %3, %4\n"
                          "  BranchIfFalse L1, %8\n"
                          "  Return\n"
                          "L1:\n"
                          "  %9 = Multiply %0, c0x00000003\n"
                          "  %10 = Add %9, c0x00000000\n"
                          "  %11 = TextureSample#1 tex(TextureBuffer; Unknown; IntCoords; 2:1) %10\n"
                          "  Store<LocalMemory> c0x00000001, c0x00000000, %11\n"
                          "  %12 = Add %9, c0x00000001\n"
                          "  %13 = TextureSample#1 tex(TextureBuffer; Unknown; IntCoords; 2:1) %12\n"
                          "  Store<LocalMemory> c0x00000001, c0x00000001, %13\n"
                          "  %14 = Add %9, c0x00000002\n"
                          "  %15 = TextureSample#1 tex(TextureBuffer; Unknown; IntCoords; 2:1) %14\n"
                          "  Store<LocalMemory> c0x00000001, c0x00000002, %15\n"
                          "  Store<LocalMemory> c0x00000002, c0x00000000\n"
                          "  Store<LocalMemory> c0x00000003, c0x00000000\n");
}

TEST_F(EmitterContextTests, SubroutinesReturnWithoutEpilogue) {
    // In an entry function these settings would lead to a discard, and compute mode would bring in
    // its own epilogue. None of it may appear in a subroutine, because its Return goes back to a
    // caller and the shader has not ended.
    definitions.OmapTargets = 0xF;
    definitions.GraphicsState.AlphaTestCompare = AlphaTestOp::Never;
    EmitterContext& ctx = Make(ShaderStage::Fragment, true);
    ctx.IsSubroutine = true;
    EXPECT_TRUE(ctx.PrepareForReturn());
    EXPECT_EQ(Exit(), "  Return\n");
}

TEST_F(EmitterContextTests, CurrentInstructionThroughAView) {
    EmitterContext bare;
    // The immediate is split in the encoding: 19 bits start at bit 20 and the top bit is bit 56.
    // Here 0x12345 from the low part and 0x80000 from bit 56 give 0x92345. Bit 48 selects the
    // signed comparison.
    bare.CurrentOp.OpCode = uint64_t{1} << 56 | uint64_t{0x12345} << 20 | uint64_t{1} << 48;
    Decoders::InstIsetpI view = bare.GetOp<Decoders::InstIsetpI>();
    EXPECT_EQ(view.RawOpCode, bare.CurrentOp.OpCode);
    EXPECT_EQ(view.Imm20(), 0x92345);
    EXPECT_TRUE(view.Signed());
}

TEST_F(EmitterContextTests, BareContextsHaveNoPrologueOrEpilogue) {
    // No translator context or resource manager is set here, so the prologue and the epilogue have
    // to notice that and emit nothing before they look at any definitions. Return still adds its
    // own operation.
    EmitterContext bare;
    bare.EmitStart();
    EXPECT_TRUE(bare.PrepareForReturn());
    EmitterContextInsts::Return(bare);
    EXPECT_EQ(IrDump::Of(bare.Operations()), "  Return\n");
}

TEST_F(EmitterContextTests, ColourOutputsTakeFourRegistersPerTarget) {
    // Each target has four bits, one per component, with target 0 lowest. 0x0F0F therefore enables
    // targets 0 and 2. Target 1 is off and takes no registers, so target 2 carries on at r4.
    definitions.OmapTargets = 0x0F0F;
    Make(ShaderStage::Fragment);
    EXPECT_EQ(Exit(), "  Store<Output> " + FragmentOutputColor +
                          ", c0x00000000, c0x00000000, r0\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000000, c0x00000001, r1\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000000, c0x00000002, r2\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000000, c0x00000003, r3\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000002, c0x00000000, r4\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000002, c0x00000001, r5\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000002, c0x00000002, r6\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000002, c0x00000003, r7\n"
                          "  Return\n");

    // A component that is off gets no store: 0x7 leaves out the alpha of target 0, and r3 is not
    // read.
    definitions.OmapTargets = 0x0007;
    Make(ShaderStage::Fragment);
    EXPECT_EQ(Exit(), "  Store<Output> " + FragmentOutputColor +
                          ", c0x00000000, c0x00000000, r0\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000000, c0x00000001, r1\n"
                          "  Store<Output> " +
                          FragmentOutputColor +
                          ", c0x00000000, c0x00000002, r2\n"
                          "  Return\n");

    // Target 1 with only its alpha: registers 4..7 are reserved, only r7 is written.
    definitions.OmapTargets = 0x80;
    Make(ShaderStage::Fragment);
    // Bit 7 is component 3 of target 1. Target 0 is off and uses up no registers, so the block of
    // target 1 begins at r0. Its first three components are off but still hold their places, which
    // puts alpha in r3.
    EXPECT_EQ(Exit(), "  Store<Output> " + FragmentOutputColor + ", c0x00000001, c0x00000003, r3\n  Return\n")
        << "the first enabled target starts at r0";
}

TEST_F(EmitterContextTests, DepthIsWrittenFromTheRegisterAfterTheColours) {
    // The two colour targets take r0 to r7. Depth is read from r9, so r8 is skipped even though
    // nothing here uses it.
    definitions.OmapTargets = 0x0F0F;
    definitions.OmapDepth = true;
    Make(ShaderStage::Fragment);
    EXPECT_TRUE(context->PrepareForReturn());
    ASSERT_FALSE(context->Operations().empty());
    // The depth store is the first operation, ahead of the colours. Node prints a single operation
    // without the indent and line end of a full dump.
    EXPECT_EQ(IrDump().Node(context->Operations()[0]), "Store<Output> " + FragmentOutputDepth + ", r9");
}

TEST_F(EmitterContextTests, AlphaTest) {
    const std::string colours = "  Store<Output> " + FragmentOutputColor +
                                ", c0x00000000, c0x00000000, r0\n"
                                "  Store<Output> " +
                                FragmentOutputColor +
                                ", c0x00000000, c0x00000001, r1\n"
                                "  Store<Output> " +
                                FragmentOutputColor +
                                ", c0x00000000, c0x00000002, r2\n"
                                "  Store<Output> " +
                                FragmentOutputColor + ", c0x00000000, c0x00000003, r3\n";
    definitions.OmapTargets = 0xF;
    // Appears as 0x3F000000 in the dumps, the bit pattern of 0.5.
    definitions.GraphicsState.AlphaTestReference = 0.5f;

    definitions.GraphicsState.AlphaTestCompare = AlphaTestOp::Always;
    Make(ShaderStage::Fragment);
    EXPECT_EQ(Exit(), colours + "  Return\n");

    definitions.GraphicsState.AlphaTestCompare = AlphaTestOp::Never;
    Make(ShaderStage::Fragment);
    // With Never the result is known beforehand, so a lone Discard replaces the comparison. The
    // false result tells Return to leave out its own operation, as nothing can run after the
    // discard.
    EXPECT_FALSE(context->PrepareForReturn());
    EXPECT_EQ(Dump(), "  Discard\n");
    Make(ShaderStage::Fragment);
    EXPECT_EQ(Exit(), "  Discard\n") << "no colours and no return after a discard";

    const std::vector<std::pair<AlphaTestOp, std::string>> comparisons = {
        {AlphaTestOp::Less, "CompareLess"},
        {AlphaTestOp::Equal, "CompareEqual"},
        {AlphaTestOp::LessOrEqual, "CompareLessOrEqual"},
        {AlphaTestOp::Greater, "CompareGreater"},
        {AlphaTestOp::NotEqual, "CompareNotEqual"},
        {AlphaTestOp::GreaterOrEqual, "CompareGreaterOrEqual"},
    };
    // The comparison says when the fragment is kept, so the branch on true jumps over the discard.
    // With Less and the reference 0.5, an alpha of 0.25 in r3 reaches the colour stores and 0.75
    // is discarded.
    for (const auto& [op, name] : comparisons) {
        definitions.GraphicsState.AlphaTestCompare = op;
        // The end of the previous round left 0x7 here, which has no alpha to test, so the full
        // mask has to be restored.
        definitions.OmapTargets = 0xF;
        Make(ShaderStage::Fragment);
        EXPECT_EQ(Exit(), "  %0 = " + name +
                              ".FP32 r3, c0x3F000000\n"
                              "  BranchIfTrue L0, %0\n"
                              "  Discard\n"
                              "L0:\n" +
                              colours + "  Return\n");

        // Target 0 without alpha: nothing to test.
        definitions.OmapTargets = 0x7;
        Make(ShaderStage::Fragment);
        EXPECT_EQ(context->PrepareForReturn(), true);
        // The three operations are the colour stores of r0 to r2. A comparison would have added to
        // the count.
        EXPECT_EQ(context->Operations().size(), 3u) << name;
    }
}

TEST_F(EmitterContextTests, AlphaToCoverageDither) {
    definitions.OmapTargets = 0xF;
    definitions.GraphicsState.AlphaToCoverageEnable = true;
    definitions.GraphicsState.AlphaToCoverageDitherEnable = true;
    // The low bits of x and y give a position from 0 to 3 in a 2 by 2 block, and alpha gives a
    // level from 0 to 7. Level times 4 plus position picks a bit of the mask, and a zero bit
    // discards. Alpha 0.5 is level 4, so the pixel with odd x and even y tests bit 17, which is
    // zero, and is discarded. Alpha 1.0 would be level 8 and shift by 32 or more, so the minimum
    // holds it at 7.
    Make(ShaderStage::Fragment).GenerateAlphaToCoverageDitherDiscard();
    EXPECT_EQ(Dump(), "  %0 = Load<Input> " + FragmentCoord +
                          ", c0x00000000\n"
                          "  %1 = Load<Input> " +
                          FragmentCoord +
                          ", c0x00000001\n"
                          "  %2 = ConvertFP32ToU32 %0\n"
                          "  %3 = BitwiseAnd %2, c0x00000001\n"
                          "  %4 = ConvertFP32ToU32 %1\n"
                          "  %5 = BitwiseAnd %4, c0x00000001\n"
                          "  %6 = ShiftLeft %5, c0x00000001\n"
                          "  %7 = BitwiseOr %3, %6\n"
                          "  %8 = Clamp.FP32 r3, c0x00000000, c0x3F800000\n"
                          "  %9 = Multiply.FP32 %8, c0x41000000\n"
                          "  %10 = ConvertFP32ToU32 %9\n"
                          "  %11 = MinimumU32 %10, c0x00000007\n"
                          "  %12 = ShiftLeft %11, c0x00000002\n"
                          "  %13 = BitwiseOr %12, %7\n"
                          "  %14 = ShiftRightU32 c0xFBB99110, %13\n"
                          "  %15 = BitwiseAnd %14, c0x00000001\n"
                          "  BranchIfTrue L0, %15\n"
                          "  Discard\n"
                          "L0:\n");

    // The whole epilogue runs the dither first.
    Make(ShaderStage::Fragment);
    context->PrepareForReturn();
    // The 19 operations of the dither, its label included, are followed by four colour stores.
    // PrepareForReturn adds no Return of its own.
    EXPECT_EQ(context->Operations().size(), 19u + 4u);

    // Each round lacks one condition: coverage is off in round 0, dithering is off in round 1, and
    // target 0 has no alpha in round 2. All three are needed before anything is emitted.
    for (int variant = 0; variant < 3; variant++) {
        definitions.GraphicsState.AlphaToCoverageEnable = variant != 0;
        definitions.GraphicsState.AlphaToCoverageDitherEnable = variant != 1;
        definitions.OmapTargets = variant == 2 ? 0x7 : 0xF;
        Make(ShaderStage::Fragment).GenerateAlphaToCoverageDitherDiscard();
        EXPECT_EQ(Dump(), "") << variant;
    }
}

TEST_F(EmitterContextTests, VertexEpilogueTurnsWindowPositionsIntoClipSpace) {
    definitions.EndsVertexPipeline = true;
    definitions.GraphicsState.ViewportTransformDisable = true;
    // Position x and y are each multiplied by a scale from constant buffer 0 and then lowered by
    // 1; 0xBF800000 is -1.0. With a scale of 0.25, x = 0 becomes -1 and x = 8 becomes 1.
    const std::string transform = "  %0 = Load<Output> " + Position +
                                  ", c0x00000000\n"
                                  "  %1 = Load<Output> " +
                                  Position +
                                  ", c0x00000001\n"
                                  "  %2 = Load<ConstantBuffer> c0x00000000, c0x00000002, c0x00000000\n"
                                  "  %3 = Load<ConstantBuffer> c0x00000000, c0x00000002, c0x00000001\n"
                                  "  %4 = FusedMultiplyAdd.FP32 %0, %2, c0xBF800000\n"
                                  "  Store<Output> " +
                                  Position +
                                  ", c0x00000000, %4\n"
                                  "  %5 = FusedMultiplyAdd.FP32 %1, %3, c0xBF800000\n"
                                  "  Store<Output> " +
                                  Position + ", c0x00000001, %5\n";
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::TessellationEvaluation}) {
        Make(stage);
        EXPECT_EQ(Exit(), transform + "  Return\n") << Common::ToString(stage);
        // Operations 4 and 6 are the two multiply-adds, for x and y, and source 2 is what they
        // add.
        EXPECT_EQ(context->Operations()[4]->GetSource(2), context->Operations()[6]->GetSource(2))
            << "one -1.0 operand serves both";
    }

    // A VertexA shader leaves the position alone. So does a geometry shader at its exit, since its
    // positions are transformed in PrepareForVertexReturn.
    Make(ShaderStage::Vertex, false, TranslationFlags::VertexA);
    EXPECT_EQ(Exit(), "  Return\n");
    Make(ShaderStage::Geometry);
    EXPECT_EQ(Exit(), "  Return\n");

    // A vertex shader that does not end the vertex pipeline keeps window positions; otherwise a
    // later stage would receive values that are already transformed.
    definitions.EndsVertexPipeline = false;
    Make(ShaderStage::Vertex);
    EXPECT_EQ(Exit(), "  Return\n");

    definitions.EndsVertexPipeline = true;
    definitions.GraphicsState.ViewportTransformDisable = false;
    // DepthTransform by itself adds nothing to the exit in this setup.
    definitions.GraphicsState.DepthTransform = true;
    Make(ShaderStage::Vertex);
    EXPECT_EQ(Exit(), "  Return\n");
}

TEST_F(EmitterContextTests, VertexReturnWithPositionCopies) {
    Operand* x = OperandHelper::Local();
    // The pointers start out non-null to show that the call clears them when there is nothing to
    // save.
    Operand* y = x;
    Operand* z = x;
    Make(ShaderStage::Geometry).PrepareForVertexReturn(x, y, z);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
    EXPECT_EQ(z, nullptr);
    EXPECT_EQ(Dump(), "");

    definitions.GraphicsState.ViewportTransformDisable = true;
    // x and y are copied before the transform overwrites the output, so the caller still has the
    // untransformed values in %1 and %3. The transform loads the position again and does not use
    // the copies. z stays null because depth is not changed.
    Make(ShaderStage::Geometry).PrepareForVertexReturn(x, y, z);
    EXPECT_EQ(Dump(), "  %0 = Load<Output> " + Position +
                          ", c0x00000000\n"
                          "  %1 = Copy %0\n"
                          "  %2 = Load<Output> " +
                          Position +
                          ", c0x00000001\n"
                          "  %3 = Copy %2\n"
                          "  %4 = Load<Output> " +
                          Position +
                          ", c0x00000000\n"
                          "  %5 = Load<Output> " +
                          Position +
                          ", c0x00000001\n"
                          "  %6 = Load<ConstantBuffer> c0x00000000, c0x00000002, c0x00000000\n"
                          "  %7 = Load<ConstantBuffer> c0x00000000, c0x00000002, c0x00000001\n"
                          "  %8 = FusedMultiplyAdd.FP32 %4, %6, c0xBF800000\n"
                          "  Store<Output> " +
                          Position +
                          ", c0x00000000, %8\n"
                          "  %9 = FusedMultiplyAdd.FP32 %5, %7, c0xBF800000\n"
                          "  Store<Output> " +
                          Position + ", c0x00000001, %9\n");
    EXPECT_EQ(x, context->Operations()[1]->Dest());
    EXPECT_EQ(y, context->Operations()[3]->Dest());
    EXPECT_EQ(z, nullptr);
}

TEST_F(EmitterContextTests, VertexAsComputeStoresItsOutputs) {
    ResourceReservations reservations(false, true);
    // Two words per vertex give the two load and store pairs below. The first word is at (instance
    // * vertex count + vertex) * 2: with a count of 10, vertex 3 of instance 1 writes words 26 and
    // 27.
    outputSize = 2;
    Make(ShaderStage::Vertex, true);
    // The binding is added as one decimal digit to a hexadecimal constant, which matches the dump
    // for bindings 0 to 9.
    std::string output = "c0x0000000" + std::to_string(reservations.VertexOutputStorageBufferBinding);
    EXPECT_EQ(Exit(),
              "  %0 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000000\n"
              "  %1 = Load<Input> " +
                  GlobalId +
                  ", c0x00000000\n"
                  "  %2 = Load<Input> " +
                  GlobalId +
                  ", c0x00000001\n"
                  "  %3 = Multiply %2, %0\n"
                  "  %4 = Add %3, %1\n"
                  "  %5 = Multiply %4, c0x00000002\n"
                  "  %6 = Add %5, c0x00000000\n"
                  "  %7 = Load<LocalMemory> c0x00000000, c0x00000000\n"
                  "  Store<StorageBuffer> " +
                  output +
                  ", c0x00000000, %6, %7\n"
                  "  %8 = Add %5, c0x00000001\n"
                  "  %9 = Load<LocalMemory> c0x00000000, c0x00000001\n"
                  "  Store<StorageBuffer> " +
                  output +
                  ", c0x00000000, %8, %9\n"
                  "  Return\n");
}

TEST_F(EmitterContextTests, GeometryAsComputeFillsItsIndexRegion) {
    ResourceReservations reservations(false, true);
    // These values give 5 index slots per thread and, with 2 threads, 10 per input primitive; both
    // numbers appear as factors below.
    definitions.OutputTopology = OutputTopology::TriangleStrip;
    definitions.MaxOutputVertices = 4;
    definitions.ThreadsPerInputPrimitive = 2;
    ASSERT_EQ(definitions.GetGeometryOutputIndexBufferStridePerInstance(), 5);
    Make(ShaderStage::Geometry, true);
    std::string indexBuffer = "c0x0000000" + std::to_string(reservations.GeometryIndexOutputStorageBufferBinding);
    // The loop starts at the count in local memory 3 and writes 0xFFFFFFFF until the count reaches
    // 5. With a primitive count of 10 in %5, primitive 3 of instance 0 on thread 1 with count 2
    // has its region at 3 * 10 + 5 = 35, so slots 37, 38 and 39 are filled. A count that is
    // already 5 writes nothing.
    EXPECT_EQ(Exit(),
              "L0:\n"
              "  %0 = Load<LocalMemory> c0x00000003\n"
              "  %1 = CompareGreaterOrEqualU32 %0, c0x00000005\n"
              "  BranchIfTrue L1, %1\n"
              "  %2 = Load<Input> " +
                  GlobalId +
                  ", c0x00000000\n"
                  "  %3 = Load<Input> " +
                  GlobalId +
                  ", c0x00000001\n"
                  "  %4 = Load<Input> " +
                  GlobalId +
                  ", c0x00000002\n"
                  "  %5 = Load<ConstantBuffer> c0x00000001, c0x00000000, c0x00000000\n"
                  "  %6 = Multiply %3, %5\n"
                  "  %7 = Add %6, %2\n"
                  "  %8 = Multiply %7, c0x0000000A\n"
                  "  %9 = Multiply %4, c0x00000005\n"
                  "  %10 = Add %8, %9\n"
                  "  %11 = Add %10, %0\n"
                  "  Store<StorageBuffer> " +
                  indexBuffer +
                  ", c0x00000000, %11, c0xFFFFFFFF\n"
                  "  %12 = Add %0, c0x00000001\n"
                  "  Store<LocalMemory> c0x00000003, %12\n"
                  "  Branch L0\n"
                  "L1:\n"
                  "  Return\n");
}

} // namespace
} // namespace Ferrow::Tests
