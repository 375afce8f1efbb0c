/*
 * Checks the plain records that describe bindings, graphics state and a translated program. Values
 * go in by position or by name and are read back one by one, so a field that moved shows up as a
 * mismatch. The program info is also tested for owning its descriptor lists, and it is then handed
 * to a program object together with the binary.
 */
#include <gtest/gtest.h>

#include "Common/OrderedMap.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/SetBindingPair.h"
#include "Graphics.Shader/ShaderProgram.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;

TEST(SetBindingPairTests, PrintsAsARecordAndKeysByBothFields) {
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ((SetBindingPair{0, 3}).ToString(), "SetBindingPair { SetIndex = 0, Binding = 3 }");
    EXPECT_EQ((SetBindingPair{-1, 12}).ToString(), "SetBindingPair { SetIndex = -1, Binding = 12 }");

    Common::OrderedMap<SetBindingPair, int> map;
    map.Set({0, 1}, 1);
    map.Set({1, 0}, 2);
    // Setting an existing key overwrites its value, so three calls leave two entries. The swapped
    // pair {1, 0} remains a separate key.
    map.Set({0, 1}, 3);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.At({0, 1}), 3);
    EXPECT_EQ(map.At({1, 0}), 2);
}

// Many of these fields are bools, so exchanging two of them would still compile. Within each run
// of neighbouring bools the values alternate, which makes a swap of adjacent fields fail a check.
TEST(GpuGraphicsStateTests, PositionalConstructionFollowsTheCallersFieldOrder) {
    Common::Memory::Array32<AttributeType> attributes{};
    // The last element is marked, here 31 and below 7, to show that the arrays arrive complete to
    // their end.
    attributes[31] = AttributeType::Uint;
    Common::Memory::Array8<AttributeType> outputs{};
    outputs[7] = AttributeType::Sint;
    GpuGraphicsState state{true,
                           InputTopology::TrianglesAdjacency,
                           true,
                           TessPatchType::Quads,
                           TessSpacing::FractionalOdd,
                           true,
                           false,
                           true,
                           false,
                           true,
                           2.5f,
                           AlphaTestOp::GreaterOrEqual,
                           0.25f,
                           attributes,
                           false,
                           outputs,
                           true,
                           false,
                           true,
                           false};
    EXPECT_TRUE(state.EarlyFragmentTests);
    EXPECT_EQ(state.Topology, InputTopology::TrianglesAdjacency);
    EXPECT_TRUE(state.TessellationClockwise);
    EXPECT_EQ(state.TessellationPatchType, TessPatchType::Quads);
    EXPECT_EQ(state.TessellationSpacing, TessSpacing::FractionalOdd);
    EXPECT_TRUE(state.AlphaToCoverageEnable);
    EXPECT_FALSE(state.AlphaToCoverageDitherEnable);
    EXPECT_TRUE(state.ViewportTransformDisable);
    EXPECT_FALSE(state.DepthTransform);
    EXPECT_TRUE(state.ReservedFlag1);
    EXPECT_EQ(state.PointSize, 2.5f);
    EXPECT_EQ(state.AlphaTestCompare, AlphaTestOp::GreaterOrEqual);
    EXPECT_EQ(state.AlphaTestReference, 0.25f);
    EXPECT_EQ(state.AttributeTypes[31], AttributeType::Uint);
    EXPECT_FALSE(state.ReservedFlag2);
    EXPECT_EQ(state.FragmentOutputTypes[7], AttributeType::Sint);
    EXPECT_TRUE(state.DualSourceBlendEnable);
    EXPECT_FALSE(state.ViewportFlipY);
    EXPECT_TRUE(state.OriginUpperLeft);
    EXPECT_FALSE(state.PrimitiveIdHalved);
}

TEST(ShaderProgramInfoTests, KeepsItsOwnCopiesOfTheDescriptorLists) {
    std::vector<BufferDescriptor> cbs = {{0, 1, 1, 0, 0, 0}};
    std::vector<BufferDescriptor> sbs = {{0, 2, 0, 0, 0x44, 1}, {0, 3, 1, 0, 0x48, 0}};
    std::vector<TextureDescriptor> textures = {
        {0, 4, SamplerType::Texture2D, TextureFormat::Unknown, 2, 8, 1, false, TextureUsageFlags::None}};
    // Designated initialisers must follow the order in which the members are declared, so these
    // lines cannot be rearranged freely.
    ShaderProgramInfo info({.ConstantBuffers = cbs,
                            .StorageBuffers = sbs,
                            .Textures = textures,
                            .Images = {},
                            .Stage = ShaderStage::Geometry,
                            .GeometryVerticesPerPrimitive = 3,
                            .GeometryMaxOutputVertices = 4,
                            .ThreadsPerInputPrimitive = 5,
                            .UsesFragCoord = true,
                            .UsesInstanceId = false,
                            .UsesDrawParameters = true,
                            .UsesRtLayer = false,
                            .ClipDistancesWritten = 0x81,
                            .FragOutputMap = -7});
    // The caller's lists are changed after construction. If the info merely referred to them, it
    // would now see no constant buffers and a first storage binding of 99 instead of 2.
    cbs.clear();
    sbs[0].Binding = 99;

    ASSERT_EQ(info.ConstantBuffers().size(), 1u);
    ASSERT_EQ(info.StorageBuffers().size(), 2u);
    EXPECT_EQ(info.StorageBuffers()[0].Binding, 2);
    EXPECT_EQ(info.StorageBuffers()[0].CbOffset, 0x44);
    // The handle is the sixth positional value of the descriptor, 8, and not the 2 before it.
    EXPECT_EQ(info.Textures()[0].Handle, 8);
    EXPECT_TRUE(info.Images().empty());
    EXPECT_EQ(info.Stage(), ShaderStage::Geometry);
    EXPECT_EQ(info.GeometryVerticesPerPrimitive(), 3);
    EXPECT_EQ(info.GeometryMaxOutputVertices(), 4);
    EXPECT_EQ(info.ThreadsPerInputPrimitive(), 5);
    EXPECT_TRUE(info.UsesFragCoord());
    EXPECT_FALSE(info.UsesInstanceId());
    EXPECT_TRUE(info.UsesDrawParameters());
    EXPECT_FALSE(info.UsesRtLayer());
    // 0x81 sets bits 0 and 7. It must read back as 129, which a signed byte would turn negative,
    // while the output map below has to keep its sign.
    EXPECT_EQ(info.ClipDistancesWritten(), 0x81);
    EXPECT_EQ(info.FragOutputMap(), -7);

    // Built from bytes, the program exposes them through SpirvBinary and leaves the GLSL text
    // empty, so a reader has to pick the accessor that fits the target language.
    ShaderProgram program(info, Graphics::Shader::Translation::TargetLanguage::Spirv,
                          std::vector<uint8_t>{3, 2, 35, 7});
    EXPECT_EQ(program.SpirvBinary().size(), 4u);
    EXPECT_TRUE(program.GlslCode().empty());
    EXPECT_EQ(program.Info().Stage(), ShaderStage::Geometry);
}

} // namespace
} // namespace Ferrow::Tests
