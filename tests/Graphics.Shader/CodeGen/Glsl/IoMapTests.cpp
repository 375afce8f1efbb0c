/*
 * Checks how shader inputs and outputs are mapped to GLSL names and types, and which built-ins are
 * indexed per vertex. Most tests are tables: a row gives the stage, variable and direction, the
 * loop builds what GetGlslVariable needs, and the result is compared with the row. Names depend on
 * more than the variable itself: the stage, the host's ballot support, the input or output
 * direction and the captured transform feedback components can all change them. Definitions and
 * Host keep that setup in one place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Graphics.Shader/CodeGen/Glsl/Instructions/IoMap.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/OutputTopology.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using namespace Graphics::Shader::CodeGen::Glsl::Instructions;
using IntermediateRepresentation::IoVariable;
using Translation::AggregateType;
using Translation::HostCapabilities;

// Leaving xfb out means no transform feedback at all, which differs from passing a list whose
// entries are all default. The remaining constructor arguments are fixed, so a test varies only
// the stage and the captures.
Translation::ShaderDefinitions Definitions(
    ShaderStage stage, std::optional<std::vector<Translation::TransformFeedbackOutput>> xfb = std::nullopt) {
    GpuGraphicsState state;
    return Translation::ShaderDefinitions(stage, state, false, 1, OutputTopology::TriangleStrip, 3, {}, 0xff, false,
                                          false, true, 0, std::move(xfb));
}

// Only the ballot flag is set; other capabilities keep their defaults, so a row's result can
// differ by this flag alone.
HostCapabilities Host(bool ballot) {
    HostCapabilities host;
    host.SupportsShaderBallot = ballot;
    return host;
}

TEST(GlslIoMap, BuiltInsByStageAndHost) {
    const AggregateType v4f = AggregateType::FP32 | AggregateType::Vector4;
    struct Case {
        ShaderStage stage;
        bool ballot;
        IoVariable variable;
        bool isOutput;
        const char* name;
        AggregateType type;
    };
    // The rows come in contrasting groups. PrimitiveId is gl_PrimitiveIDIn only as a geometry
    // shader input and gl_PrimitiveID in the other rows. SubgroupLtMask changes type as well as
    // name: the ARB built-in is a 64-bit value unpacked into two uints, while the KHR one is a
    // four-component vector, so callers must use the returned type when picking components. The
    // cast from 200 shows that an unknown value gives the same empty name and Invalid type as
    // Invalid, without throwing.
    const Case cases[] = {
        {ShaderStage::Vertex, false, IoVariable::Position, true, "gl_Position", v4f},
        {ShaderStage::Vertex, false, IoVariable::BaseVertex, false, "gl_BaseVertexARB", AggregateType::S32},
        {ShaderStage::Vertex, false, IoVariable::DrawIndex, false, "gl_DrawIDARB", AggregateType::S32},
        {ShaderStage::Compute, false, IoVariable::CtaId, false, "gl_WorkGroupID",
         AggregateType::U32 | AggregateType::Vector3},
        {ShaderStage::Geometry, false, IoVariable::PrimitiveId, false, "gl_PrimitiveIDIn", AggregateType::S32},
        {ShaderStage::Geometry, false, IoVariable::PrimitiveId, true, "gl_PrimitiveID", AggregateType::S32},
        {ShaderStage::Fragment, false, IoVariable::PrimitiveId, false, "gl_PrimitiveID", AggregateType::S32},
        {ShaderStage::Fragment, false, IoVariable::FrontFacing, false, "gl_FrontFacing", AggregateType::Bool},
        {ShaderStage::Vertex, false, IoVariable::ClipDistance, true, "gl_ClipDistance",
         AggregateType::FP32 | AggregateType::Array},
        {ShaderStage::Vertex, false, IoVariable::TextureCoord, true, "gl_TexCoord", v4f | AggregateType::Array},
        {ShaderStage::Compute, true, IoVariable::SubgroupLtMask, false, "unpackUint2x32(gl_SubGroupLtMaskARB)",
         AggregateType::U32 | AggregateType::Vector2},
        {ShaderStage::Compute, false, IoVariable::SubgroupLtMask, false, "gl_SubgroupLtMask",
         AggregateType::U32 | AggregateType::Vector4},
        {ShaderStage::Compute, false, IoVariable::SubgroupEqMask, false, "gl_SubgroupEqMask",
         AggregateType::U32 | AggregateType::Vector4},
        {ShaderStage::Compute, true, IoVariable::SubgroupLaneId, false, "gl_SubGroupInvocationARB", AggregateType::U32},
        {ShaderStage::Compute, false, IoVariable::SubgroupLaneId, false, "gl_SubgroupInvocationID", AggregateType::U32},
        {ShaderStage::Fragment, false, IoVariable::ThreadKill, false, "gl_HelperInvocation", AggregateType::Bool},
        {ShaderStage::Vertex, false, IoVariable::Invalid, false, "", AggregateType::Invalid},
        {ShaderStage::Vertex, false, static_cast<IoVariable>(200), false, "", AggregateType::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compute definitions use a separate, shorter constructor, since output topology and
        // transform feedback do not apply to that stage.
        Translation::ShaderDefinitions definitions =
            c.stage == ShaderStage::Compute ? Translation::ShaderDefinitions(c.stage, 8, 1, 1) : Definitions(c.stage);
        // Location and component are both 0 because these variables are not looked up by location.
        IoMap::GlslVariable variable =
            IoMap::GetGlslVariable(definitions, Host(c.ballot), c.variable, 0, 0, c.isOutput, false);
        // EXPECT rather than ASSERT, so a wrong name does not hide a wrong type in the same row.
        EXPECT_EQ(variable.Name, c.name);
        EXPECT_EQ(variable.Type, c.type);
    }
}

TEST(GlslIoMap, UserAttributesAndFragmentOutputs) {
    const AggregateType v4f = AggregateType::FP32 | AggregateType::Vector4;
    Translation::ShaderDefinitions fragment = Definitions(ShaderStage::Fragment);
    HostCapabilities host;
    struct Case {
        int32_t location;
        bool isOutput;
        bool isPerPatch;
        const char* name;
    };
    // The location is appended to the prefix, so 3 as an input gives in_attr3. A location of -1
    // leaves the number off and names the whole array of attributes. The per-patch row has its own
    // prefix with an underscore before the number, in place of the in or out prefix.
    const Case cases[] = {
        {3, false, false, "in_attr3"}, {2, true, false, "out_attr2"}, {1, true, true, "patch_attr_1"},
        {-1, false, false, "in_attr"}, {-1, true, false, "out_attr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IoMap::GlslVariable variable =
            IoMap::GetGlslVariable(fragment, host, IoVariable::UserDefined, c.location, 0, c.isOutput, c.isPerPatch);
        EXPECT_EQ(variable.Name, c.name);
        EXPECT_EQ(variable.Type, v4f);
    }
    // Fragment colors share the out_attr prefix with user-defined outputs, so color 5 becomes
    // out_attr5.
    IoMap::GlslVariable color =
        IoMap::GetGlslVariable(fragment, host, IoVariable::FragmentOutputColor, 5, 0, true, false);
    EXPECT_EQ(color.Name, "out_attr5");
    // The expected type is read from the same definitions object, so this checks that the two
    // agree instead of pinning one type.
    EXPECT_EQ(color.Type, fragment.GetFragmentOutputColorType(5));
    // Only the name is compared here; as with user attributes, -1 drops the number.
    EXPECT_EQ(IoMap::GetGlslVariable(fragment, host, IoVariable::FragmentOutputColor, -1, 0, true, false).Name,
              "out_attr");
}

TEST(GlslIoMap, LoneTransformFeedbackComponentsAreOwnVariables) {
    // Location 2: component 1 captured alone; location 3: x and y captured as one vector.
    std::vector<Translation::TransformFeedbackOutput> outputs(128);
    // User attributes start at entry 32 with four components each, so location 2 component 1 is
    // entry 32 + 8 + 1 = 41, and location 3 fills entries 44 and 45. Entry 41 has unset neighbours
    // at 40 and 42, while 44 and 45 carry the values 32 and 36, one 4-byte float apart, and
    // therefore form a vector.
    outputs[32 + 2 * 4 + 1] = Translation::TransformFeedbackOutput(0, 16, 64);
    outputs[32 + 3 * 4 + 0] = Translation::TransformFeedbackOutput(0, 32, 64);
    outputs[32 + 3 * 4 + 1] = Translation::TransformFeedbackOutput(0, 36, 64);
    Translation::ShaderDefinitions vertex = Definitions(ShaderStage::Vertex, outputs);
    HostCapabilities host;
    // Component 1 supplies the _y suffix. A lone component needs its own variable because it is
    // declared separately from the rest of the location.
    EXPECT_EQ(IoMap::GetGlslVariable(vertex, host, IoVariable::UserDefined, 2, 1, true, false).Name, "out_attr2_y");
    // As part of a captured vector, component 0 shares one variable, so there is no suffix.
    EXPECT_EQ(IoMap::GetGlslVariable(vertex, host, IoVariable::UserDefined, 3, 0, true, false).Name, "out_attr3");
    // Captures concern outputs only: the same location and component read as an input keeps the
    // plain name.
    EXPECT_EQ(IoMap::GetGlslVariable(vertex, host, IoVariable::UserDefined, 2, 1, false, false).Name, "in_attr2");
    // Without a transform feedback list, component 1 is simply part of the whole attribute, even
    // though the query equals the first one.
    EXPECT_EQ(
        IoMap::GetGlslVariable(Definitions(ShaderStage::Vertex), host, IoVariable::UserDefined, 2, 1, true, false).Name,
        "out_attr2");
}

TEST(GlslIoMap, PerVertexBuiltIns) {
    struct Case {
        ShaderStage stage;
        IoVariable variable;
        bool isOutput;
        bool perVertex;
    };
    // Position shows that direction matters as much as stage: a geometry shader reads it for
    // several vertices but writes it for one, whereas tessellation control uses it per vertex both
    // ways. PrimitiveId has one value per primitive, so it is false even as a geometry input.
    // UserDefined is false because the question covers built-ins only, not because such attributes
    // are never arrays.
    const Case cases[] = {
        {ShaderStage::TessellationEvaluation, IoVariable::Position, false, true},
        {ShaderStage::Vertex, IoVariable::Position, true, false},
        {ShaderStage::TessellationControl, IoVariable::Position, true, true},
        {ShaderStage::TessellationControl, IoVariable::PointSize, false, true},
        {ShaderStage::Geometry, IoVariable::ClipDistance, false, true},
        {ShaderStage::Geometry, IoVariable::Position, true, false},
        {ShaderStage::TessellationEvaluation, IoVariable::Layer, true, false},
        {ShaderStage::Fragment, IoVariable::PointCoord, false, false},
        {ShaderStage::Geometry, IoVariable::PrimitiveId, false, false},
        {ShaderStage::TessellationControl, IoVariable::UserDefined, true, false},
    };
    for (const Case& c : cases) {
        // The rows have no text of their own, so the trace is put together from stage and
        // variable. It omits the direction, which matters when a Position row fails.
        SCOPED_TRACE(Common::ToString(c.stage) + " " + Common::ToString(c.variable));
        EXPECT_EQ(IoMap::IsPerVertexBuiltIn(c.stage, c.variable, c.isOutput), c.perVertex);
    }
}

} // namespace
} // namespace Ferrow::Tests
