/*
 * Pins down what a ShaderDefinitions object reports once built from pipeline state. Graphics tests
 * fill a GraphicsArgs, change the few members they care about and pass it to Make, which calls the
 * long constructor; the compute test calls the short constructor directly. Some answers are fixed
 * at construction, such as the output vertex count and the transform feedback map. Others are
 * worked out per query and depend on InputsIndexed and OutputsIndexed, which tests set on the
 * finished object before asking. The error cases check which exception type is raised, not merely
 * that one is.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Translation;
using Ferrow::Graphics::Shader::IntermediateRepresentation::IoVariable;
using Ferrow::Tests::TestAccessor;

// The defaults describe a plain vertex stage without transform feedback, so a test that overrides
// nothing still gets a usable object.
struct GraphicsArgs {
    ShaderStage stage = ShaderStage::Vertex;
    GpuGraphicsState state = TestAccessor().GraphicsState;
    bool passthrough = false;
    OutputTopology topology = OutputTopology::TriangleStrip;
    int32_t maxOutputVertices = 0;
    bool supportsScaled = true;
    uint64_t vecMap = 0;
    // Left empty, this turns transform feedback off altogether, which differs from a vector of
    // default outputs.
    std::optional<std::vector<TransformFeedbackOutput>> outputs;
};

// The literal arguments are the same for every graphics test here, so a differing result can only
// come from a member of GraphicsArgs.
ShaderDefinitions Make(const GraphicsArgs& a) {
    return ShaderDefinitions(a.stage, a.state, a.passthrough, 1, a.topology, a.maxOutputVertices, {}, 0xf, false, false,
                             a.supportsScaled, a.vecMap, a.outputs);
}

TEST(ShaderDefinitions, PassthroughGeometryTakesItsVertexCountFromTheInputTopology) {
    // Adjacency vertices do not count towards the output: a line with adjacency has four input
    // vertices but still yields 2, and a triangle with adjacency has six but yields 3.
    const std::pair<InputTopology, int32_t> cases[] = {
        {InputTopology::Points, 1},
        {InputTopology::Lines, 2},
        {InputTopology::LinesAdjacency, 2},
        {InputTopology::Triangles, 3},
        {InputTopology::TrianglesAdjacency, 3},
    };
    for (auto [topology, vertices] : cases) {
        GraphicsArgs args;
        args.stage = ShaderStage::Geometry;
        args.state.Topology = topology;
        args.passthrough = true;
        // 200 matches none of the expected counts, so a passthrough shader that wrongly kept the
        // declared maximum would fail for each topology.
        args.maxOutputVertices = 200;
        ShaderDefinitions definitions = Make(args);
        EXPECT_EQ(definitions.MaxOutputVertices, vertices) << Ferrow::Common::ToString(topology);
        EXPECT_EQ(definitions.InputTopology(), topology);

        // The same arguments with only the flag cleared must give the declared 200 back, whatever
        // the input topology is.
        args.passthrough = false;
        EXPECT_EQ(Make(args).MaxOutputVertices, 200);
    }
}

TEST(ShaderDefinitions, VertexPipelineEndsBeforeTheFragmentStage) {
    // With otherwise default state, each stage that can run before rasterization counts as the
    // last of the vertex pipeline.
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::TessellationControl,
                              ShaderStage::TessellationEvaluation, ShaderStage::Geometry}) {
        GraphicsArgs args;
        args.stage = stage;
        EXPECT_TRUE(Make(args).EndsVertexPipeline);
    }
    GraphicsArgs fragment;
    fragment.stage = ShaderStage::Fragment;
    EXPECT_FALSE(Make(fragment).EndsVertexPipeline);
}

TEST(ShaderDefinitions, ComputeDefinitionsHoldOnlyTheWorkgroup) {
    // This constructor receives no graphics state, so the graphics members checked below must come
    // out at neutral values rather than uninitialised.
    ShaderDefinitions definitions(ShaderStage::Compute, 32, 32, 1);
    EXPECT_EQ(definitions.Stage, ShaderStage::Compute);
    EXPECT_EQ(definitions.ComputeLocalSizeX, 32);
    EXPECT_EQ(definitions.ComputeLocalSizeY, 32);
    EXPECT_EQ(definitions.ComputeLocalSizeZ, 1);
    EXPECT_FALSE(definitions.EndsVertexPipeline);
    EXPECT_FALSE(definitions.TransformFeedbackEnabled);
    EXPECT_FALSE(definitions.TransformFeedbackOutputs.has_value());
    EXPECT_EQ(definitions.MaxOutputVertices, 0);
    EXPECT_EQ(definitions.GraphicsState.PointSize, 0.0f);
    EXPECT_FALSE(definitions.HasTransformFeedbackOutputs());
}

TEST(ShaderDefinitions, GeometryIndexStrideAddsOneRestartPerPrimitive) {
    // The expected strides fit vertices plus vertices divided by primitive size, rounded down. For
    // 5 vertices, lines give 5 + 5/2 = 7, triangles 5 + 5/3 = 6 and points 5 + 5/1 = 10. The value
    // 0 names no topology listed here and must be handled like points.
    const std::pair<OutputTopology, int32_t> cases[] = {
        {OutputTopology::LineStrip, 7},
        {OutputTopology::TriangleStrip, 6},
        {OutputTopology::PointList, 10},
        {static_cast<OutputTopology>(0), 10},
    };
    for (auto [topology, stride] : cases) {
        GraphicsArgs args;
        args.stage = ShaderStage::Geometry;
        args.topology = topology;
        args.maxOutputVertices = 5;
        EXPECT_EQ(Make(args).GetGeometryOutputIndexBufferStridePerInstance(), stride)
            << Ferrow::Common::ToString(topology);
    }
}

// The rows run in order of precedence. Indexing on the queried side wins and gives an array of
// float vectors, even over an integer attribute. Without indexing, the attribute type matters for
// vertex inputs only; vertex outputs and fragment inputs stay float. Scaled types are float when
// the host supports them and otherwise fall back to the integer type of the same signedness.
TEST(ShaderDefinitions, UserDefinedTypeFollowsIndexingStageAndAttributeType) {
    const AggregateType vec4 = AggregateType::Vector4;
    struct Case {
        ShaderStage stage;
        AttributeType attribute;
        bool supportsScaled;
        bool indexed;
        bool isOutput;
        AggregateType expected;
    } cases[] = {
        {ShaderStage::Vertex, AttributeType::Sint, true, true, false,
         AggregateType::Array | vec4 | AggregateType::FP32},
        {ShaderStage::Fragment, AttributeType::Sint, true, true, true,
         AggregateType::Array | vec4 | AggregateType::FP32},
        {ShaderStage::Vertex, AttributeType::Sint, true, false, true, vec4 | AggregateType::FP32},
        {ShaderStage::Fragment, AttributeType::Sint, true, false, false, vec4 | AggregateType::FP32},
        {ShaderStage::Vertex, AttributeType::Sint, true, false, false, vec4 | AggregateType::S32},
        {ShaderStage::Vertex, AttributeType::Uint | AttributeType::Packed, true, false, false,
         vec4 | AggregateType::U32},
        {ShaderStage::Vertex, AttributeType::Sscaled, true, false, false, vec4 | AggregateType::FP32},
        {ShaderStage::Vertex, AttributeType::Sscaled, false, false, false, vec4 | AggregateType::S32},
        {ShaderStage::Vertex, AttributeType::Uscaled, false, false, false, vec4 | AggregateType::U32},
    };
    for (const Case& c : cases) {
        GraphicsArgs args;
        args.stage = c.stage;
        args.supportsScaled = c.supportsScaled;
        // The attribute type is stored in the same slot 7 that is queried below, so a row fails if
        // the lookup uses a different location.
        args.state.AttributeTypes[7] = c.attribute;
        ShaderDefinitions definitions = Make(args);
        // Only the flag for the queried direction is raised. A lookup that consulted the wrong
        // flag would miss the array type in the indexed rows.
        definitions.InputsIndexed = c.indexed && !c.isOutput;
        definitions.OutputsIndexed = c.indexed && c.isOutput;
        EXPECT_EQ(definitions.GetUserDefinedType(7, c.isOutput), c.expected)
            << Ferrow::Common::ToString(c.stage) << " " << int(c.attribute) << " output " << c.isOutput;
    }
}

TEST(ShaderDefinitions, AttributeQueriesReadKindAndFlagsApart) {
    GraphicsArgs args;
    // One value carries both a kind and flags, so the kind test has to mask the flags off: Sint
    // with Packed is still Sint, and Packed must not be mistaken for the RGB10A2 flag.
    args.state.AttributeTypes[0] = AttributeType::Sint | AttributeType::Packed;
    args.state.AttributeTypes[1] = AttributeType::Float | AttributeType::PackedRgb10A2Signed;
    // Slot 31 is the last valid one; asking for 32 below must raise an error instead of reading
    // beyond the array.
    args.state.AttributeTypes[31] = AttributeType::Sint;
    ShaderDefinitions definitions = Make(args);
    EXPECT_TRUE(definitions.IsAttributeSint(0));
    EXPECT_TRUE(definitions.IsAttributePacked(0));
    EXPECT_FALSE(definitions.IsAttributePackedRgb10A2Signed(0));
    EXPECT_FALSE(definitions.IsAttributeSint(1));
    EXPECT_FALSE(definitions.IsAttributePacked(1));
    EXPECT_TRUE(definitions.IsAttributePackedRgb10A2Signed(1));
    EXPECT_TRUE(definitions.IsAttributeSint(31));
    EXPECT_THROW(definitions.IsAttributeSint(32), Ferrow::Common::IndexOutOfRangeException);
    EXPECT_THROW(definitions.GetUserDefinedType(-1, false), Ferrow::Common::IndexOutOfRangeException);
}

TEST(ShaderDefinitions, FragmentOutputColorIsAVectorOfTheOutputType) {
    GraphicsArgs args;
    args.stage = ShaderStage::Fragment;
    args.state.FragmentOutputTypes[0] = AttributeType::Float;
    args.state.FragmentOutputTypes[3] = AttributeType::Uint;
    args.state.FragmentOutputTypes[7] = AttributeType::Sint;
    // Slot 6 is in range but holds a scaled type, which has no output vector type here. It
    // therefore raises ArgumentException, while slot 8 lies outside the array and raises the index
    // error.
    args.state.FragmentOutputTypes[6] = AttributeType::Sscaled;
    ShaderDefinitions definitions = Make(args);
    EXPECT_EQ(definitions.GetFragmentOutputColorType(0), AggregateType::Vector4 | AggregateType::FP32);
    EXPECT_EQ(definitions.GetFragmentOutputColorType(3), AggregateType::Vector4 | AggregateType::U32);
    EXPECT_EQ(definitions.GetFragmentOutputColorType(7), AggregateType::Vector4 | AggregateType::S32);
    EXPECT_THROW(definitions.GetFragmentOutputColorType(6), Ferrow::Common::ArgumentException);
    EXPECT_THROW(definitions.GetFragmentOutputColorType(8), Ferrow::Common::IndexOutOfRangeException);
}

TEST(ShaderDefinitions, PerLocationVariablesAreUnindexedUserAttributesAndColourOutputs) {
    GraphicsArgs args;
    ShaderDefinitions definitions = Make(args);
    EXPECT_TRUE(definitions.HasPerLocationInputOrOutput(IoVariable::UserDefined, false));
    EXPECT_TRUE(definitions.HasPerLocationInputOrOutput(IoVariable::UserDefined, true));
    // The colour output counts as per location even when asked about as an input, so the direction
    // flag plays no part for it.
    EXPECT_TRUE(definitions.HasPerLocationInputOrOutput(IoVariable::FragmentOutputColor, false));
    EXPECT_FALSE(definitions.HasPerLocationInputOrOutput(IoVariable::Position, true));
    EXPECT_FALSE(definitions.HasPerLocationInputOrOutput(IoVariable::ClipDistance, true));

    // The two flags act independently: indexing the inputs leaves user outputs per location until
    // OutputsIndexed is set as well. The colour output keeps its answer with both flags raised.
    definitions.InputsIndexed = true;
    EXPECT_FALSE(definitions.HasPerLocationInputOrOutput(IoVariable::UserDefined, false));
    EXPECT_TRUE(definitions.HasPerLocationInputOrOutput(IoVariable::UserDefined, true));
    definitions.OutputsIndexed = true;
    EXPECT_FALSE(definitions.HasPerLocationInputOrOutput(IoVariable::UserDefined, true));
    EXPECT_TRUE(definitions.HasPerLocationInputOrOutput(IoVariable::FragmentOutputColor, true));
}

// One output per attribute word: vector 7 is the position, vector 8 + L user location L.
std::vector<TransformFeedbackOutput> FeedbackOutputs() {
    // 128 entries are 32 vectors of four components. Component c of vector v sits at 4 * v + c, so
    // the position starts at 28 and location 1, vector 9, starts at 36.
    std::vector<TransformFeedbackOutput> outputs(128);
    for (int i = 0; i < 4; i++) outputs[28 + i] = TransformFeedbackOutput(0, 4 * i, 64);
    // Location 1: components 0 and 1 run together, component 2 stands apart, 3 is not captured.
    outputs[36] = TransformFeedbackOutput(1, 0, 16);
    outputs[37] = TransformFeedbackOutput(1, 4, 16);
    // The second argument goes up by 4 between neighbouring components of a run. After 0 and 4 the
    // next would be 8, so 100 starts a new run.
    outputs[38] = TransformFeedbackOutput(1, 100, 16);
    return outputs;
}

TEST(ShaderDefinitions, TransformFeedbackRunsAreKeyedByTheirFirstComponent) {
    GraphicsArgs args;
    args.outputs = FeedbackOutputs();
    // Each set bit selects one vector to examine: bit 7 for the position and bit 9 for location 1.
    args.vecMap = uint64_t{1} << 7 | uint64_t{1} << 9;
    ShaderDefinitions definitions = Make(args);

    ASSERT_TRUE(definitions.TransformFeedbackEnabled);
    EXPECT_TRUE(definitions.HasTransformFeedbackOutputs());
    EXPECT_TRUE(definitions.HasTransformFeedbackOutputs(true));
    EXPECT_FALSE(definitions.HasTransformFeedbackOutputs(false));
    EXPECT_EQ(definitions.GetTransformFeedbackOutputComponents(1, 0), 2);
    // A component inside a run reports the length of the whole run, not what is left of it, so
    // component 1 also answers 2.
    EXPECT_EQ(definitions.GetTransformFeedbackOutputComponents(1, 1), 2);
    EXPECT_EQ(definitions.GetTransformFeedbackOutputComponents(1, 2), 1);

    using Variable = ShaderDefinitions::TransformFeedbackVariable;
    const auto& map = definitions.TransformFeedbackDefinitions;
    // Seven captured components collapse to three entries: four of the position, then components 0
    // and 1 of location 1, then component 2. Entries keep the order of vectors and components,
    // which EntryAt relies on.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.EntryAt(0).first.ToString(), "Position.0.0");
    EXPECT_EQ(map.EntryAt(0).second, TransformFeedbackOutput(0, 0, 64));
    EXPECT_EQ(map.EntryAt(1).first, (Variable{IoVariable::UserDefined, 1, 0}));
    EXPECT_EQ(map.EntryAt(1).second, TransformFeedbackOutput(1, 0, 16));
    EXPECT_EQ(map.EntryAt(2).first.ToString(), "UserDefined.1.2");
    EXPECT_EQ(map.EntryAt(2).second, TransformFeedbackOutput(1, 100, 16));

    // Location 23 is vector 31, the last one; it was not captured, yet counts as a run of one.
    // Location 24 would be vector 32, starting at entry 128.
    EXPECT_EQ(definitions.GetTransformFeedbackOutputComponents(23, 0), 1);
    EXPECT_THROW(definitions.GetTransformFeedbackOutputComponents(24, 0), Ferrow::Common::IndexOutOfRangeException);
    // Adding the offset of 8 to INT32_MAX does not fit in 32 signed bits, so the range check must
    // hold for this value too.
    EXPECT_THROW(definitions.GetTransformFeedbackOutputComponents(INT32_MAX, 0),
                 Ferrow::Common::IndexOutOfRangeException);
    // Locations -8 to -1 would still land on vectors 0 to 7, so -9 is the first that falls below
    // the array.
    EXPECT_THROW(definitions.GetTransformFeedbackOutputComponents(-9, 0), Ferrow::Common::IndexOutOfRangeException);
}

TEST(ShaderDefinitions, TransformFeedbackHashAndMissingOutputs) {
    ShaderDefinitions::TransformFeedbackVariable variable{IoVariable::UserDefined, 3, 2};
    // The second and third members are shifted to bits 8 and 16 and combined without overlap: 37 +
    // 768 + 131072 = 131877.
    EXPECT_EQ(variable.GetHashCode(), 37 | 3 << 8 | 2 << 16);

    // Without outputs transform feedback is off and nothing is named.
    GraphicsArgs off;
    EXPECT_FALSE(Make(off).TransformFeedbackEnabled);
    EXPECT_TRUE(Make(off).TransformFeedbackDefinitions.empty());

    // A vector map reaching past the outputs is an index error, not a read past the array.
    GraphicsArgs shortOutputs;
    // 40 entries cover vectors 0 to 9, so bit 10 asks for entry 40, the first one missing. The
    // throw comes from construction itself, because the map is walked there.
    shortOutputs.outputs = std::vector<TransformFeedbackOutput>(40);
    shortOutputs.vecMap = uint64_t{1} << 10;
    EXPECT_THROW(Make(shortOutputs), Ferrow::Common::IndexOutOfRangeException);
}

} // namespace
