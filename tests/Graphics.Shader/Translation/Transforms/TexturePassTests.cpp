// The texture pass on hand-built IR: what it rewrites, shown as the IR dump.
#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.Shader/IntermediateRepresentation/IrDump.h"
#include "Graphics.Shader/IntermediateRepresentation/OperandHelper.h"
#include "Graphics.Shader/IntermediateRepresentation/TextureOperation.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/OptimizerFixture.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/ResourceReservations.h"
#include "Graphics.Shader/Translation/Transforms/TexturePass.h"
#include "Graphics.Shader/Translation/Transforms/TransformPasses.h"
#include "Support/TestAccessor.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::IntermediateRepresentation;
using namespace Graphics::Shader::Translation;
using namespace Graphics::Shader::Translation::Transforms;

// A test calls Start(), binds textures, appends loads and texture operations, calls Run() and
// compares the dump with the expected IR text. Start() must come first, as it creates the resource
// manager that Bind() and Run() dereference. Bindings, helper function numbers and scale indices
// appear as constants in the dump, so the order of Bind() calls is part of what a test expects.
class TexturePassTests : public OptimizerFixture {
protected:
    // A new function, with nothing bound yet.
    BasicBlock* Start(ShaderStage stage) {
        stage_ = stage;
        // The block is created once and emptied for later cases; a new one per case would add
        // further blocks to the dump.
        if (block_ == nullptr) block_ = NewBlock();
        block_->Operations().clear();
        // Index 0 is the function under test. Dropping earlier helpers makes the first one created
        // number 1 again, which the dumps show as "Call c1".
        functions_ = {nullptr};
        // The first texture bound after this gets binding 1, printed as 0:1, and the next gets 2.
        accessor_.NextBinding = 1;
        // A fresh manager also forgets the textures of the previous case, so scale indices restart
        // at 0.
        resources_.emplace(stage, accessor_, ResourceReservations(false, false));
        return block_;
    }

    // The helper manager lasts just for this call, but it works on functions_, so a test can still
    // inspect the helpers afterwards.
    void Run() {
        HelperFunctionManager manager(functions_, stage_);
        TransformContext context{
            &manager, Blocks(), nullptr, &*resources_, &accessor_, features_, 1, TargetLanguage::Spirv, stage_};
        TransformPasses::RunPass<TexturePass>(context);
    }

    // Call order matters: it determines both the binding returned and the index by which the scale
    // of the texture is looked up.
    int32_t Bind(SamplerType type, int32_t handle, Instruction inst = Instruction::TextureSample,
                 int32_t arrayLength = 1) {
        // Images are requested with a concrete format, sampled textures with Unknown.
        TextureFormat format = inst == Instruction::ImageLoad ? TextureFormat::R32Float : TextureFormat::Unknown;
        return resources_->GetTextureOrImageBinding(inst, type, format, TextureFlags::None, 2, handle, arrayLength)
            .Binding;
    }

    // For a sample the index is a mask of components, 15 for all four; for a size query it is the
    // number of the component asked for. The node is returned so that a test can look at its
    // sources after the pass.
    TextureOperation* Texture(BasicBlock* block, Instruction inst, SamplerType type, TextureFlags flags,
                              int32_t binding, int32_t index, OperandList dests, OperandList sources) {
        auto* texture =
            New<TextureOperation>(inst, type, TextureFormat::Unknown, flags, 0, binding, index, dests, sources);
        block->Append(texture);
        return texture;
    }

    // Shows in the dump as a load of c37 with the component behind it, a value that can't be
    // folded.
    Operand* In(BasicBlock* block, int32_t component) { return LoadInput(block, 37, component); }

    TestAccessor accessor_;
    FeatureFlags features_ = FeatureFlags::None;
    // Holds the null entry first; helpers that the pass creates follow it.
    std::vector<Function*> functions_{nullptr};
    std::optional<ResourceManager> resources_;
    ShaderStage stage_ = ShaderStage::Fragment;
    BasicBlock* block_ = nullptr;
};

// A scaled fetch passes each coordinate through a call whose arguments are the coordinate and the
// texture's scale index; a fragment shader also passes the coordinate's number, 0 or 1. The
// expected c1 after the coordinate is thus the scale index, not the binding, which is 2. The 3D
// and geometry cases keep their coordinates.
TEST_F(TexturePassTests, TexelFetchesOf2DTexturesReadScaledCoordinates) {
    struct Case {
        const char* name;
        ShaderStage stage;
        SamplerType type;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"fragment 2D", ShaderStage::Fragment, SamplerType::Texture2D,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Call c1, %0, c1, c0\n"
         "  %3 = Call c1, %1, c1, c1\n  %4 = TextureSample#15 tex(Texture2D; Unknown; IntCoords; 0:2) %2, %3, c0\n"},
        {"vertex 2D array", ShaderStage::Vertex, SamplerType::Texture2D | SamplerType::Array,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Call c1, %0, c1\n"
         "  %3 = Call c1, %1, c1\n  %4 = TextureSample#15 tex(Texture2D, Array; Unknown; IntCoords; 0:2) %2, %3, c0\n"},
        {"fragment 3D", ShaderStage::Fragment, SamplerType::Texture3D,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n"
         "  %2 = TextureSample#15 tex(Texture3D; Unknown; IntCoords; 0:2) %0, %1, c0\n"},
        {"geometry 2D", ShaderStage::Geometry, SamplerType::Texture2D,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n"
         "  %2 = TextureSample#15 tex(Texture2D; Unknown; IntCoords; 0:2) %0, %1, c0\n"},
    };
    for (const Case& c : cases) {
        BasicBlock* block = Start(c.stage);
        // Bound just to take index 0, so that the expected scale index is nonzero and differs from
        // a default.
        Bind(SamplerType::Texture2D, 4);   // index 0
        int32_t binding = Bind(c.type, 8); // index 1: the scale constant below
        Operand* x = In(block, 0);
        Operand* y = In(block, 1);
        Texture(block, Instruction::TextureSample, c.type, TextureFlags::IntCoords, binding, 15, {Local()},
                {x, y, Const(0)});
        Run();
        EXPECT_EQ(Dump(), c.expected) << c.name;
        // Restates the rule the table covers, so the helper checks below apply to the right cases.
        bool scaled = c.stage != ShaderStage::Geometry && c.type != SamplerType::Texture3D;
        // Two calls share one helper, so a scaled case adds a single function to the null entry.
        ASSERT_EQ(functions_.size(), scaled ? 2u : 1u) << c.name;
        if (scaled) {
            EXPECT_EQ(functions_[1]->Name(), "TexelFetchScale");
        }
        if (scaled) {
            // The fragment helper has a third parameter, for the coordinate's number.
            EXPECT_EQ(functions_[1]->InArgumentsCount(), c.stage == ShaderStage::Fragment ? 3 : 2);
        }
    }
}

// Scale indices are shared between textures and images: single textures come first, images follow.
// Three single textures take 0 to 2, the array of four takes none, so the first image has index 3.
TEST_F(TexturePassTests, ImagesTakeScaleIndicesAfterAllSingleTextures) {
    BasicBlock* block = Start(ShaderStage::Compute);
    Bind(SamplerType::Texture2D, 4);
    Bind(SamplerType::Texture2D, 5);
    Bind(SamplerType::Texture2D, 6);
    Bind(SamplerType::Texture2D, 7, Instruction::TextureSample, 4); // an array: not a single texture
    int32_t image = Bind(SamplerType::Texture2D, 8, Instruction::ImageLoad);
    // A second image, bound later, must not shift the index of the first.
    Bind(SamplerType::Texture2D, 9, Instruction::ImageLoad);
    Operand* x = In(block, 0);
    Operand* y = In(block, 1);
    Texture(block, Instruction::ImageLoad, SamplerType::Texture2D, TextureFlags::None, image, 1, {Local()}, {x, y});
    Run();
    // The image's binding comes from Bind(), since the point here is the scale index and not the
    // binding. A compute shader calls the helper without the coordinate's number.
    EXPECT_EQ(Dump(),
              "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Call c1, %0, c3\n"
              "  %3 = Call c1, %1, c3\n  %4 = ImageLoad#1 tex(Texture2D; Unknown; None; 0:" +
                  std::to_string(image) + ") %2, %3\n");
}

// Width is passed through the unscale helper and its readers are moved to the result, while the
// layer count is left as queried. The Add shows both at once: it reads the call's result %1 and
// the raw query %2.
TEST_F(TexturePassTests, SizeQueriesOfTheFirstTwoComponentsAreUnscaledForEveryReader) {
    BasicBlock* block = Start(ShaderStage::Fragment);
    BasicBlock* next = NewBlock();
    next->Operations().clear();
    int32_t binding = Bind(SamplerType::Texture2D | SamplerType::Array, 4);
    Operand* width = Local();
    Operand* layers = Local();
    Texture(block, Instruction::TextureQuerySize, SamplerType::Texture2D | SamplerType::Array, TextureFlags::None,
            binding, 0, {width}, {Const(0)});
    // Component 2 of an array's size is its layer count, which doesn't depend on a resolution
    // scale.
    Texture(block, Instruction::TextureQuerySize, SamplerType::Texture2D | SamplerType::Array, TextureFlags::None,
            binding, 2, {layers}, {Const(0)});
    Value(block, Instruction::Add, {width, layers});
    PhiNode* phi = New<PhiNode>(Local());
    // Puts a reader in another block and in a phi, so the replacement has to follow the uses of
    // the operand and not just the rest of the current block.
    phi->AddSource(block, width);
    next->Operations().push_back(phi);

    Run();
    EXPECT_EQ(Dump(),
              "B0:\n  %0 = TextureQuerySize tex(Texture2D, Array; Unknown; None; 0:1) c0\n"
              "  %1 = Call c1, %0, c0\n"
              "  %2 = TextureQuerySize#2 tex(Texture2D, Array; Unknown; None; 0:1) c0\n"
              "  %3 = Add %1, %2\n"
              "B1:\n  %4 = Phi [B0 %1]\n");
    // One helper beyond the null entry: the layer query must not have created another.
    ASSERT_EQ(functions_.size(), 2u);
    EXPECT_EQ(functions_[1]->Name(), "TextureSizeUnscale");
    next->Operations().clear();
}

// Each moved coordinate becomes c + 1 / (size × 2^(precision + 1)). With precision 2 and a width
// of 256, x grows by 1 / 2048, an eighth of a texel. Precision 0 adds nothing, not even the size
// queries.
TEST_F(TexturePassTests, GathersMoveEachCoordinateByTheHostsBias) {
    struct Case {
        const char* name;
        int32_t precision;
        SamplerType type;
        const char* expected;
    };
    // 2^(2 + 1) = 8.0 is 0x41000000, 1.0 is 0x3F800000.
    const std::vector<Case> cases{
        {"full precision", 0, SamplerType::Texture2D,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n"
         "  %2 = TextureSample#15 tex(Texture2D; Unknown; Gather; 0:1) %0, %1, c1\n"},
        {"2D", 2, SamplerType::Texture2D,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n"
         "  %2 = TextureQuerySize tex(Texture2D; Unknown; Gather; 0:1) c0\n"
         "  %3 = ConvertS32ToFP32 %2\n  %4 = Multiply.FP32 %3, c0x41000000\n"
         "  %5 = Divide.FP32 c0x3F800000, %4\n  %6 = Add.FP32 %0, %5\n"
         "  %7 = TextureQuerySize#1 tex(Texture2D; Unknown; Gather; 0:1) c0\n"
         "  %8 = ConvertS32ToFP32 %7\n  %9 = Multiply.FP32 %8, c0x41000000\n"
         "  %10 = Divide.FP32 c0x3F800000, %9\n  %11 = Add.FP32 %1, %10\n"
         "  %12 = TextureSample#15 tex(Texture2D; Unknown; Gather; 0:1) %6, %11, c1\n"},
    };
    for (const Case& c : cases) {
        BasicBlock* block = Start(ShaderStage::Fragment);
        int32_t binding = Bind(c.type, 4);
        Operand* x = In(block, 0);
        Operand* y = In(block, 1);
        Texture(block, Instruction::TextureSample, c.type, TextureFlags::Gather, binding, 15, {Local()},
                {x, y, Const(1)});
        // The pass reads this from the accessor during Run(), and Start() doesn't reset it, so
        // every case sets its own value.
        accessor_.Host.GatherBiasPrecision = c.precision;
        Run();
        EXPECT_EQ(Dump(), c.expected) << c.name;
    }
}

// Checked on the operation instead of the dump: the first two sources must be new operands and the
// third must be the very operand passed in.
TEST_F(TexturePassTests, CubeGathersBiasTwoOfTheirThreeCoordinates) {
    BasicBlock* block = Start(ShaderStage::Fragment);
    int32_t binding = Bind(SamplerType::TextureCube, 4);
    Operand* x = In(block, 0);
    Operand* y = In(block, 1);
    Operand* z = In(block, 2);
    TextureOperation* gather = Texture(block, Instruction::TextureSample, SamplerType::TextureCube,
                                       TextureFlags::Gather, binding, 15, {Local()}, {x, y, z, Const(0)});
    accessor_.Host.GatherBiasPrecision = 1;
    Run();
    EXPECT_NE(gather->GetSource(0), x);
    EXPECT_NE(gather->GetSource(1), y);
    EXPECT_EQ(gather->GetSource(2), z);
    int queries = 0;
    for (INode* node : block->Operations()) {
        Operation* operation = AsOperation(node);
        if (operation->Inst() == Instruction::TextureQuerySize) {
            // The increment makes the check ordered: the first query must ask for component 0 and
            // the second for component 1.
            EXPECT_EQ(operation->Index(), queries++);
        }
        // 2^(1 + 1)
        if (operation->Inst() == (Instruction::Multiply | Instruction::FP32)) {
            EXPECT_EQ(operation->GetSource(1)->Value(), std::bit_cast<int32_t>(4.0f));
        }
    }
    // A third query would mean that the z coordinate had been treated as well.
    EXPECT_EQ(queries, 2);
}

// Constant offsets can stay on the instruction. As the dump prints flags and sources, equal text
// shows that the Offset flag remained and no size query was added.
TEST_F(TexturePassTests, SamplesWithOnlyConstantOffsetsKeepThem) {
    BasicBlock* block = Start(ShaderStage::Fragment);
    int32_t binding = Bind(SamplerType::Texture2D, 4);
    Operand* x = In(block, 0);
    Operand* y = In(block, 1);
    Texture(block, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::Offset, binding, 15, {Local()},
            {x, y, Const(1), Const(-2)});
    // Taken before the run, so the expected text needs no copy of the IR here.
    std::string before = Dump();
    Run();
    EXPECT_EQ(Dump(), before);
}

// The sources are two coordinates, the offset pairs (0, 1), (2, 3), (o, 5), (6, 7) and component
// 3. Mask 0b0101 requests texels 0 and 2, so two gathers result, moved by pairs 0 and 2. Both use
// mask 8, the fourth texel of their own footprint, and have lost the Offsets flag. The size is
// queried once, ahead of both.
TEST_F(TexturePassTests, AGatherWithFourVariableOffsetsBecomesOneGatherPerRequestedTexel) {
    BasicBlock* block = Start(ShaderStage::Fragment);
    int32_t binding = Bind(SamplerType::Texture2D, 4);
    Operand* x = In(block, 0);
    Operand* y = In(block, 1);
    Operand* o = In(block, 2);
    OperandList sources{x, y};
    // Index 4 is the x offset of pair 2, which the mask requests, so the variable value must turn
    // up in the result.
    for (int32_t i = 0; i < 8; i++) sources.push_back(i == 4 ? o : Const(i));
    sources.push_back(Const(3));
    // Destinations follow the set bits of the mask from the lowest: the first belongs to texel 0,
    // the second to texel 2.
    Operand* first = Local();
    Operand* second = Local();
    Texture(block, Instruction::TextureSample, SamplerType::Texture2D, TextureFlags::Gather | TextureFlags::Offsets,
            binding, 0b0101, {first, second}, sources);
    Run();
    EXPECT_EQ(Dump(),
              "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Load<Input> c37, c2\n"
              "  %3 = TextureQuerySize tex(Texture2D; Unknown; Gather, Offsets; 0:1) c0\n"
              "  %4 = TextureQuerySize#1 tex(Texture2D; Unknown; Gather, Offsets; 0:1) c0\n"
              // Texel 0: offset set 0, (0, 1).
              "  %5 = ConvertS32ToFP32 c0\n  %6 = ConvertS32ToFP32 %3\n  %7 = Divide.FP32 %5, %6\n"
              "  %8 = Add.FP32 %0, %7\n"
              "  %9 = ConvertS32ToFP32 c1\n  %10 = ConvertS32ToFP32 %4\n  %11 = Divide.FP32 %9, %10\n"
              "  %12 = Add.FP32 %1, %11\n"
              "  %13 = TextureSample#8 tex(Texture2D; Unknown; Gather; 0:1) %8, %12, c3\n"
              // Texel 2: offset set 2, (o, 5).
              "  %14 = ConvertS32ToFP32 %2\n  %15 = ConvertS32ToFP32 %3\n  %16 = Divide.FP32 %14, %15\n"
              "  %17 = Add.FP32 %0, %16\n"
              "  %18 = ConvertS32ToFP32 c5\n  %19 = ConvertS32ToFP32 %4\n  %20 = Divide.FP32 %18, %19\n"
              "  %21 = Add.FP32 %1, %20\n"
              "  %22 = TextureSample#8 tex(Texture2D; Unknown; Gather; 0:1) %17, %21, c3\n");
    // Operations in the dump are numbered from 0 and have one result each, so position 13 is %13,
    // the first gather.
    EXPECT_EQ(first->DefiningNode(), AsOperation(*std::next(block->Operations().begin(), 13)));
    EXPECT_EQ(second->DefiningNode(), block->GetLastOp());
    // The remaining reader is the conversion for texel 2, so the original gather no longer holds a
    // use of the offset.
    EXPECT_TRUE(UsesOf(o).size() == 1);
}

// Integer fetches add the offset to the coordinate. Samples with normalized coordinates add offset
// / size, so an offset of 1 on a height of 64 moves y by 1 / 64. The size must belong to the level
// being sampled: a fragment shader asks for it with Lod, a named level is clamped to the texture's
// levels, and a vertex sample without one uses level 0. For 5 levels, a named level of 7.0 becomes
// min(max(7, 0), 4) = 4. The Offset flag is gone from each rewritten operation.
TEST_F(TexturePassTests, VariableOffsetsMoveTheCoordinates) {
    struct Case {
        const char* name;
        ShaderStage stage;
        SamplerType type;
        TextureFlags flags;
        int32_t extraSources; // sample index or level, between the coordinates and the offsets
        // In these dumps the last operation is the rewritten access, with the offsets removed from
        // its sources.
        const char* expected;
    };
    const TextureFlags offset = TextureFlags::Offset;
    const std::vector<Case> cases{
        {"texel fetch", ShaderStage::Compute, SamplerType::Texture3D,
         TextureFlags::IntCoords | TextureFlags::LodLevel | offset, 1,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Load<Input> c37, c2\n"
         "  %3 = Add %0, %2\n  %4 = Add %1, c1\n  %5 = Add %0, c2\n"
         "  %6 = TextureSample#15 tex(Texture3D; Unknown; IntCoords, LodLevel; 0:1) %3, %4, %5, c9\n"},
        // Scaled first, then offset; no size is asked for: a level query of a multisample
        // texture is not a valid module.
        {"multisample fetch", ShaderStage::Fragment, SamplerType::Texture2D | SamplerType::Multisample,
         TextureFlags::IntCoords | offset, 1,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Load<Input> c37, c2\n"
         "  %3 = Call c1, %0, c0, c0\n  %4 = Call c1, %1, c0, c1\n  %5 = Add %3, %2\n  %6 = Add %4, c1\n"
         "  %7 = TextureSample#15 tex(Texture2D, Multisample; Unknown; IntCoords; 0:1) %5, %6, c9\n"},
        {"fragment sample", ShaderStage::Fragment, SamplerType::Texture2D, offset, 0,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Load<Input> c37, c2\n"
         "  %3 = Lod tex(Texture2D; Unknown; Offset; 0:1) %0, %1\n  %4 = ConvertFP32ToS32 %3\n"
         "  %5 = TextureQuerySize tex(Texture2D; Unknown; Offset; 0:1) %4\n"
         "  %6 = TextureQuerySize#1 tex(Texture2D; Unknown; Offset; 0:1) %4\n"
         "  %7 = ConvertS32ToFP32 %2\n  %8 = ConvertS32ToFP32 %5\n  %9 = Divide.FP32 %7, %8\n"
         "  %10 = Add.FP32 %0, %9\n"
         "  %11 = ConvertS32ToFP32 c1\n  %12 = ConvertS32ToFP32 %6\n  %13 = Divide.FP32 %11, %12\n"
         "  %14 = Add.FP32 %1, %13\n"
         "  %15 = TextureSample#15 tex(Texture2D; Unknown; None; 0:1) %10, %14\n"},
        // The level the sample names, kept among the texture's levels (query component 3).
        {"vertex sample at a level", ShaderStage::Vertex, SamplerType::Texture2D, TextureFlags::LodLevel | offset, 1,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Load<Input> c37, c2\n"
         "  %3 = TextureQuerySize#3 tex(Texture2D; Unknown; LodLevel, Offset; 0:1) c0\n"
         "  %4 = Add %3, c0xFFFFFFFF\n  %5 = ConvertFP32ToS32 c9\n  %6 = Maximum %5, c0\n  %7 = Minimum %6, %4\n"
         "  %8 = TextureQuerySize tex(Texture2D; Unknown; LodLevel, Offset; 0:1) %7\n"
         "  %9 = TextureQuerySize#1 tex(Texture2D; Unknown; LodLevel, Offset; 0:1) %7\n"
         "  %10 = ConvertS32ToFP32 %2\n  %11 = ConvertS32ToFP32 %8\n  %12 = Divide.FP32 %10, %11\n"
         "  %13 = Add.FP32 %0, %12\n"
         "  %14 = ConvertS32ToFP32 c1\n  %15 = ConvertS32ToFP32 %9\n  %16 = Divide.FP32 %14, %15\n"
         "  %17 = Add.FP32 %1, %16\n"
         "  %18 = TextureSample#15 tex(Texture2D; Unknown; LodLevel; 0:1) %13, %17, c9\n"},
        {"vertex sample", ShaderStage::Vertex, SamplerType::Texture2D, offset, 0,
         "B0:\n  %0 = Load<Input> c37, c0\n  %1 = Load<Input> c37, c1\n  %2 = Load<Input> c37, c2\n"
         "  %3 = TextureQuerySize tex(Texture2D; Unknown; Offset; 0:1) c0\n"
         "  %4 = TextureQuerySize#1 tex(Texture2D; Unknown; Offset; 0:1) c0\n"
         "  %5 = ConvertS32ToFP32 %2\n  %6 = ConvertS32ToFP32 %3\n  %7 = Divide.FP32 %5, %6\n"
         "  %8 = Add.FP32 %0, %7\n"
         "  %9 = ConvertS32ToFP32 c1\n  %10 = ConvertS32ToFP32 %4\n  %11 = Divide.FP32 %9, %10\n"
         "  %12 = Add.FP32 %1, %11\n"
         "  %13 = TextureSample#15 tex(Texture2D; Unknown; None; 0:1) %8, %12\n"},
    };
    for (const Case& c : cases) {
        BasicBlock* block = Start(c.stage);
        int32_t binding = Bind(c.type, 4);
        // Decides how many offsets are needed: two for the 2D cases, three for the 3D one.
        int32_t dimensions = SamplerTypeExtensions::Dimensions(c.type);
        OperandList coordinates;
        for (int32_t i = 0; i < 2; i++) coordinates.push_back(In(block, i));
        // The third coordinate repeats the first instead of loading another input, so a 3D dump
        // adds the third offset to %0 as well.
        if (dimensions == 3) coordinates.push_back(coordinates[0]);
        OperandList sources = coordinates;
        // A recognizable constant that must reach the rewritten operation unchanged, printed as c9
        // at the end of its sources.
        if (c.extraSources == 1) sources.push_back(Const(9));
        // The first offset is a run-time value and the rest are the constants 1 and 2, so the
        // dumps show both kinds moved into the coordinates.
        sources.push_back(In(block, 2));
        for (int32_t i = 1; i < dimensions; i++) sources.push_back(Const(i));
        Operand* result = Local();
        Texture(block, Instruction::TextureSample, c.type, c.flags, binding, 15, {result}, sources);
        Run();
        EXPECT_EQ(Dump(), c.expected) << c.name;
        // The original destination must be defined by the replacement, so readers of the result
        // need no change.
        EXPECT_EQ(result->DefiningNode(), block->GetLastOp()) << c.name;
    }
}

} // namespace
} // namespace Ferrow::Tests
