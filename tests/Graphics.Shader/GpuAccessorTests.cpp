/*
 * Pins the answers IGpuAccessor gives when an implementation overrides nothing, and checks that
 * TestAccessor starts from the same ones. Two tables pair each query with its expected default,
 * and one loop per table asks both accessors. The remaining tests cover what TestAccessor adds for
 * other tests: code and constant buffer contents, binding numbers, texture answers per handle, and
 * the records it keeps of queries, reservations and log messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IGpuAccessor.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using Ferrow::Tests::TestAccessor;

// Implements only what the interface cannot answer itself.
class MinimalAccessor : public IGpuAccessor {
public:
    // The tests here do not look at what these five overrides return; they are there so that the
    // class can be instantiated.
    std::span<const uint64_t> GetCode(uint64_t, int32_t) override { return {}; }
    int32_t ReserveConstantBufferBinding() override { return 1; }
    int32_t ReserveStorageBufferBinding() override { return 1; }
    int32_t ReserveTextureBinding(int32_t) override { return 1; }
    int32_t ReserveImageBinding(int32_t) override { return 1; }
};

struct HostDefault {
    const char* name;
    // A pointer to a member function still dispatches virtually, so the same row reaches the
    // default in MinimalAccessor and any override in TestAccessor.
    bool (IGpuAccessor::*query)();
    bool expected;
};

const HostDefault HostDefaults[] = {
    {"TransformFeedbackEnabled", &IGpuAccessor::QueryTransformFeedbackEnabled, false},
    {"SupportsShaderFloat64", &IGpuAccessor::QueryHostSupportsShaderFloat64, true},
    {"ReducedPrecision", &IGpuAccessor::QueryHostReducedPrecision, false},
    {"HasUnalignedStorageBuffer", &IGpuAccessor::QueryHasUnalignedStorageBuffer, false},
    {"SupportsScaledVertexFormats", &IGpuAccessor::QueryHostSupportsScaledVertexFormats, true},
    {"SupportsDepthTransform", &IGpuAccessor::QueryHostSupportsDepthTransform, true},
    {"SupportsGeometryShaderPassthrough", &IGpuAccessor::QueryHostSupportsGeometryShaderPassthrough, true},
    {"SupportsBgraOutputs", &IGpuAccessor::QueryHostSupportsBgraOutputs, true},
    {"InvertsFrontFacing", &IGpuAccessor::QueryHostInvertsFrontFacing, false},
    {"SupportsLayerInVertexStages", &IGpuAccessor::QueryHostSupportsLayerInVertexStages, true},
    {"SupportsViewportIndexInVertexStages", &IGpuAccessor::QueryHostSupportsViewportIndexInVertexStages, true},
    {"SupportsViewportMask", &IGpuAccessor::QueryHostSupportsViewportMask, true},
    {"SupportsImageLoadFormatted", &IGpuAccessor::QueryHostSupportsImageLoadFormatted, true},
    {"SupportsSeparateSamplers", &IGpuAccessor::QueryHostSupportsSeparateSamplers, true},
    {"NeedsVectorComponentSelect", &IGpuAccessor::QueryHostNeedsVectorComponentSelect, false},
    {"SupportsFragmentShaderInterlock", &IGpuAccessor::QueryHostSupportsFragmentShaderInterlock, true},
    {"SupportsFragmentShaderOrderingIntel", &IGpuAccessor::QueryHostSupportsFragmentShaderOrderingIntel, false},
    {"SupportsShaderBallot", &IGpuAccessor::QueryHostSupportsShaderBallot, true},
    {"SupportsBarrierInDivergentFlow", &IGpuAccessor::QueryHostSupportsBarrierInDivergentFlow, true},
    {"SupportsNonUniformIndexing", &IGpuAccessor::QueryHostSupportsNonUniformIndexing, false},
    {"SupportsTextureShadowLod", &IGpuAccessor::QueryHostSupportsTextureShadowLod, true},
};

// A second table type is needed because the return type is part of the member pointer's type, so
// int32_t queries cannot share rows with bool ones.
struct IntDefault {
    const char* name;
    int32_t (IGpuAccessor::*query)();
    int32_t expected;
};

const IntDefault IntDefaults[] = {
    {"WorkgroupSizeX", &IGpuAccessor::QueryWorkgroupSizeX, 1},
    {"WorkgroupSizeY", &IGpuAccessor::QueryWorkgroupSizeY, 1},
    {"WorkgroupSizeZ", &IGpuAccessor::QueryWorkgroupSizeZ, 1},
    {"ComputeSharedMemorySize", &IGpuAccessor::QueryComputeSharedMemorySize, 0},
    {"ComputeLocalMemorySize", &IGpuAccessor::QueryComputeLocalMemorySize, 4096},
    {"GatherBiasPrecision", &IGpuAccessor::QueryHostGatherBiasPrecision, 0},
    {"StorageBufferOffsetAlignment", &IGpuAccessor::QueryHostStorageBufferOffsetAlignment, 16},
    {"SubgroupSize", &IGpuAccessor::QueryHostSubgroupSize, 32},
};

// The test accessor must start from the same answers, or tests would check another system.
TEST(GpuAccessor, DefaultsOfTheInterfaceAndOfTheTestAccessorAgree) {
    MinimalAccessor minimal;
    TestAccessor test;
    for (const HostDefault& d : HostDefaults) {
        // The name is printed on failure, since the loop gives every row the same source line.
        EXPECT_EQ((minimal.*d.query)(), d.expected) << d.name;
        EXPECT_EQ((test.*d.query)(), d.expected) << d.name;
    }
    for (const IntDefault& d : IntDefaults) {
        EXPECT_EQ((minimal.*d.query)(), d.expected) << d.name;
        EXPECT_EQ((test.*d.query)(), d.expected) << d.name;
    }
    EXPECT_EQ(minimal.QuerySamplerType(4, -1), SamplerType::Texture2D);
    EXPECT_EQ(test.QuerySamplerType(4, -1), SamplerType::Texture2D);
    EXPECT_EQ(minimal.QueryTextureFormat(4, -1), TextureFormat::R8G8B8A8Unorm);
    EXPECT_EQ(test.QueryTextureFormat(4, -1), TextureFormat::R8G8B8A8Unorm);
    EXPECT_EQ(minimal.ConstantBuffer1Read(0), 0u);
    // There is no result to compare; the test passes if the default Log accepts a message without
    // throwing.
    minimal.Log("dropped");
}

TEST(GpuAccessor, DefaultGraphicsStateIsTheCommandLinesPlainState) {
    MinimalAccessor minimal;
    // The braced list holds its own copies of both states for the whole loop, so it does not
    // matter that the temporary TestAccessor is gone by then.
    for (const GpuGraphicsState& state : {minimal.QueryGraphicsState(), TestAccessor().QueryGraphicsState()}) {
        EXPECT_FALSE(state.EarlyFragmentTests);
        EXPECT_EQ(state.Topology, InputTopology::Triangles);
        EXPECT_FALSE(state.TessellationClockwise);
        EXPECT_EQ(state.TessellationPatchType, TessPatchType::Triangles);
        EXPECT_EQ(state.TessellationSpacing, TessSpacing::Equal);
        EXPECT_EQ(state.PointSize, 1.0f);
        EXPECT_EQ(state.AlphaTestCompare, AlphaTestOp::Always);
        EXPECT_EQ(state.AlphaTestReference, 0.0f);
        EXPECT_TRUE(state.OriginUpperLeft);
        EXPECT_FALSE(state.DualSourceBlendEnable);
        EXPECT_FALSE(state.ViewportFlipY);
        EXPECT_FALSE(state.PrimitiveIdHalved);
        EXPECT_FALSE(state.DepthTransform);
        for (AttributeType type : state.AttributeTypes) EXPECT_EQ(type, AttributeType::Float);
        for (AttributeType type : state.FragmentOutputTypes) EXPECT_EQ(type, AttributeType::Float);
    }
}

TEST(TestAccessor, CodeIsTheRestOfTheFileInWholeWords) {
    TestAccessor accessor(std::vector<uint64_t>{0x1122334455667788ull, 0x99aabbccddeeff00ull});
    // The second argument does not limit the result: asking for 8 bytes still returns both words
    // up to the end of the code.
    std::span<const uint64_t> all = accessor.GetCode(0, 8);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1], 0x99aabbccddeeff00ull);

    std::span<const uint64_t> second = accessor.GetCode(8, 8);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], 0x99aabbccddeeff00ull);

    // From byte 4 there are 12 bytes left, which is one whole word, and the last 4 are dropped. In
    // little-endian order its low half is the upper half of the first word, 0x11223344, and its
    // high half is the lower half of the second, 0xddeeff00.
    std::span<const uint64_t> unaligned = accessor.GetCode(4, 8);
    ASSERT_EQ(unaligned.size(), 1u);
    EXPECT_EQ(unaligned[0], 0xddeeff0011223344ull);

    // Address 16 is exactly the end of the code, which is allowed and gives nothing. From 9 only 7
    // bytes remain, too few for a word, and 17 lies past the end and throws.
    EXPECT_TRUE(accessor.GetCode(16, 8).empty());
    EXPECT_TRUE(accessor.GetCode(9, 8).empty());
    EXPECT_THROW(accessor.GetCode(17, 8), Ferrow::Common::ArgumentOutOfRangeException);
    // Earlier spans stay valid after later calls.
    EXPECT_EQ(all[0], 0x1122334455667788ull);
}

TEST(TestAccessor, ConstantBufferOneReadsLittleEndianAndMissesGiveZero) {
    TestAccessor accessor;
    accessor.SetConstantBuffer1({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    EXPECT_EQ(accessor.ConstantBuffer1Read(0), 0x04030201u);
    // Offset 2 is the last one at which four of the six bytes are left. At 3 one byte is missing,
    // so the read gives 0 and is recorded as a miss, and so is the negative offset.
    EXPECT_EQ(accessor.ConstantBuffer1Read(2), 0x06050403u);
    EXPECT_EQ(accessor.ConstantBuffer1Read(3), 0u);
    EXPECT_EQ(accessor.ConstantBuffer1Read(-4), 0u);
    EXPECT_EQ(accessor.ConstantBuffer1MissedOffsets, (std::vector<int32_t>{3, -4}));

    const uint32_t words[] = {7, 0xfffffff0u};
    // Replaces the six bytes with two words. Offsets still count bytes, so 4 is the second word.
    accessor.SetConstantBuffer1Words(words);
    EXPECT_EQ(accessor.ConstantBuffer1Read(4), 0xfffffff0u);
}

TEST(TestAccessor, OneBindingCounterServesAllResourceKinds) {
    TestAccessor accessor;
    // Each call returns the first number of its block and moves the counter on by the count: 1,
    // then 2 to 4 for the three textures, 5, 6 to 7 for two images, and 8, which leaves 9 as the
    // next.
    EXPECT_EQ(accessor.ReserveConstantBufferBinding(), 1);
    EXPECT_EQ(accessor.ReserveTextureBinding(3), 2);
    EXPECT_EQ(accessor.ReserveStorageBufferBinding(), 5);
    EXPECT_EQ(accessor.ReserveImageBinding(2), 6);
    EXPECT_EQ(accessor.ReserveImageBinding(1), 8);
    EXPECT_EQ(accessor.NextBinding, 9);
    // A reservation is one record however many bindings it takes, so nine as the next number goes
    // with five records.
    ASSERT_EQ(accessor.Reservations.size(), 5u);
    EXPECT_EQ(accessor.Reservations[1].Kind, TestAccessor::BindingKind::Texture);
    EXPECT_EQ(accessor.Reservations[1].Count, 3);
}

TEST(TestAccessor, TextureAnswersAreSetPerHandleAndQueriesRecorded) {
    TestAccessor accessor;
    accessor.SetSamplerType(0x10, SamplerType::TextureBuffer);
    accessor.SetTextureFormat(0x12, TextureFormat::R32Uint);
    EXPECT_EQ(accessor.QuerySamplerType(0x10, -1), SamplerType::TextureBuffer);
    // The answer depends on the handle here and not on the slot: -1 and 2 give the same type.
    // Handle 0x11 was never set and gets the default of the interface.
    EXPECT_EQ(accessor.QuerySamplerType(0x10, 2), SamplerType::TextureBuffer);
    EXPECT_EQ(accessor.QuerySamplerType(0x11, -1), SamplerType::Texture2D);
    EXPECT_EQ(accessor.QueryTextureFormat(0x12, -1), TextureFormat::R32Uint);
    // Queries are recorded in call order whether or not an answer was set for the handle, and
    // samplers and formats have separate lists. Setting an answer does not count as a query.
    EXPECT_EQ(accessor.SamplerTypeQueries.size(), 3u);
    EXPECT_EQ(accessor.SamplerTypeQueries[1].CbufSlot, 2);
    EXPECT_EQ(accessor.TextureFormatQueries.size(), 1u);

    accessor.Log("Unsupported format for texture 18: R8Unorm.");
    // Logged looks for a part of a message, so a test can check for the texture number without
    // repeating the full text.
    EXPECT_TRUE(accessor.Logged("texture 18"));
    EXPECT_FALSE(accessor.Logged("texture 19"));
}

} // namespace
