/*
 * Checks the table that turns attribute byte offsets into IO variables, together with the queries
 * built on it. Lookups take an offset and a per-patch flag, since the two spaces reuse the same
 * offsets for different variables, and yield an entry or null. The tests first fix which offsets
 * exist, then the stage masks and types of the entries, and then the queries for the written
 * variable and its location, host support, vertex indexing and element count. Expected values are
 * written out as literals, so a changed table row shows up here.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Graphics.Shader/Instructions/AttributeMap.h"
#include "Graphics.Shader/Translation/ShaderDefinitions.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Instructions;
using Ferrow::Graphics::Shader::IntermediateRepresentation::IoVariable;
using Ferrow::Graphics::Shader::Translation::AggregateType;
using Ferrow::Graphics::Shader::Translation::ShaderDefinitions;
using Ferrow::Tests::TestAccessor;

using Entry = AttributeMap::AttributeEntry;

// baseOffset is where the whole attribute starts, not the word looked up: 0x07C is the fourth word
// of the position and must report 0x070. Rows without an entry put 0 there, which is not compared.
struct LookupCase {
    int32_t offset;
    bool perPatch;
    IoVariable variable; // Invalid: no entry
    int32_t baseOffset;
};

// The rows sit on the edges of the ranges, with the last word inside and the first word outside,
// such as 0x30C and 0x310. Offsets that are not multiples of four, 0x061 and 0x1FE, must find
// nothing even though they fall inside a mapped word. 0x060 appears twice to show that the flag
// selects the space: it is the primitive id per vertex, but user data per patch.
TEST(AttributeMap, EntriesCoverExactlyTheTableRanges) {
    const LookupCase cases[] = {
        {0x000, false, IoVariable::Invalid, 0},
        {0x05C, false, IoVariable::Invalid, 0},
        {0x060, false, IoVariable::PrimitiveId, 0x060},
        {0x061, false, IoVariable::Invalid, 0},
        {0x06C, false, IoVariable::PointSize, 0x06C},
        {0x07C, false, IoVariable::Position, 0x070},
        {0x080, false, IoVariable::UserDefined, 0x080},
        {0x27C, false, IoVariable::UserDefined, 0x080},
        {0x280, false, IoVariable::FrontColorDiffuse, 0x280},
        {0x2BC, false, IoVariable::BackColorSpecular, 0x2B0},
        {0x2C0, false, IoVariable::ClipDistance, 0x2C0},
        {0x2DC, false, IoVariable::ClipDistance, 0x2C0},
        {0x2E4, false, IoVariable::PointCoord, 0x2E0},
        {0x2E8, false, IoVariable::FogCoord, 0x2E8},
        {0x2EC, false, IoVariable::Invalid, 0},
        {0x2F4, false, IoVariable::TessellationCoord, 0x2F0},
        {0x2F8, false, IoVariable::InstanceId, 0x2F8},
        {0x2FC, false, IoVariable::VertexId, 0x2FC},
        {0x30C, false, IoVariable::TextureCoord, 0x300},
        {0x310, false, IoVariable::Invalid, 0},
        {0x39C, false, IoVariable::Invalid, 0},
        {0x3A0, false, IoVariable::ViewportMask, 0x3A0},
        {0x3A4, false, IoVariable::Invalid, 0},
        {0x3F8, false, IoVariable::Invalid, 0},
        {0x3FC, false, IoVariable::FrontFacing, 0x3FC},
        {0x400, false, IoVariable::Invalid, 0},
        {-4, false, IoVariable::Invalid, 0},
        {0x000, true, IoVariable::TessellationLevelOuter, 0x000},
        {0x00C, true, IoVariable::TessellationLevelOuter, 0x000},
        {0x014, true, IoVariable::TessellationLevelInner, 0x010},
        {0x018, true, IoVariable::UserDefined, 0x018},
        {0x1FC, true, IoVariable::UserDefined, 0x018},
        {0x200, true, IoVariable::Invalid, 0},
        {0x060, true, IoVariable::UserDefined, 0x018},
        {0x1FE, true, IoVariable::Invalid, 0},
    };
    for (const LookupCase& c : cases) {
        const Entry* entry = AttributeMap::FindEntry(c.offset, c.perPatch);
        // Rows without an entry end here, since there is no object whose members could be
        // compared.
        if (c.variable == IoVariable::Invalid) {
            EXPECT_EQ(entry, nullptr) << std::hex << c.offset << " per patch " << c.perPatch;
            continue;
        }
        // Unlike the expectations, this one leaves the test when it fails, because the next lines
        // dereference the pointer.
        ASSERT_NE(entry, nullptr) << std::hex << c.offset << " per patch " << c.perPatch;
        EXPECT_EQ(entry->IoVariable, c.variable) << std::hex << c.offset;
        EXPECT_EQ(entry->BaseOffset, c.baseOffset) << std::hex << c.offset;
    }
}

// Counts keys, so a range that is one word too long or too short is caught even where the lookup
// rows have no sample.
TEST(AttributeMap, MapsHoldOneKeyPerWord) {
    AttributeMap::EntryMap perVertex = AttributeMap::CreateMap();
    // 1 + 1 + 1 + 1 + 4 + 128 + 4 * 4 + 8 + 2 + 1 + 2 + 1 + 1 + 4 + 1 + 1
    EXPECT_EQ(perVertex.size(), 173u);
    AttributeMap::EntryMap perPatch = AttributeMap::CreatePerPatchMap();
    // Four outer levels, two inner levels and the user words from 0x18 up to 0x200, (0x200 - 0x18)
    // / 4 = 122. The total of 128 equals 0x200 / 4, one key for each word of the per-patch space.
    EXPECT_EQ(perPatch.size(), 4u + 2u + 122u);
    int userWords = 0;
    for (const auto& [offset, entry] : perPatch) {
        // Keys are byte offsets of whole words. Together with the upper bound below, this keeps
        // the count from being met by misaligned keys or keys past the end.
        EXPECT_EQ(offset % 4, 0);
        EXPECT_LT(offset, 0x200);
        if (entry.IoVariable == IoVariable::UserDefined) userWords++;
    }
    EXPECT_EQ(userWords, 122);
}

// An input mask lists the stages that may read the variable, an output mask those that may write
// it. They are compared for equality, so an extra stage fails just as a missing one does. None
// marks a direction that no stage has: the point size at 0x06C cannot be read, and the
// front-facing flag at 0x3FC cannot be written.
TEST(AttributeMap, StageMasksFollowTheTable) {
    using enum StagesMask;
    struct Case {
        int32_t offset;
        bool perPatch;
        StagesMask inputs;
        StagesMask outputs;
        // The type belongs to the whole attribute, even when the offset points into its middle:
        // 0x2C4 is the second clip distance, yet the entry reports the array. Shape and element
        // type are separate flags joined by an or.
        AggregateType type;
    } cases[] = {
        {0x060, false, TessellationControl | TessellationEvaluation | Geometry | Fragment, Geometry,
         AggregateType::S32},
        {0x064, false, Fragment, Vertex | TessellationControl | TessellationEvaluation | Geometry, AggregateType::S32},
        {0x06C, false, None, Vertex | TessellationControl | TessellationEvaluation | Geometry, AggregateType::FP32},
        {0x100, false, Vertex | TessellationControl | TessellationEvaluation | Geometry | Fragment,
         Vertex | TessellationControl | TessellationEvaluation | Geometry,
         AggregateType::Vector4 | AggregateType::FP32},
        {0x2C4, false, TessellationControl | TessellationEvaluation | Geometry | Fragment,
         Vertex | TessellationControl | TessellationEvaluation | Geometry, AggregateType::Array | AggregateType::FP32},
        {0x2F0, false, TessellationEvaluation, None, AggregateType::Vector2 | AggregateType::FP32},
        {0x2FC, false, Vertex, None, AggregateType::S32},
        {0x3A0, false, Fragment, Vertex | TessellationControl | TessellationEvaluation | Geometry,
         AggregateType::Array | AggregateType::S32},
        {0x3FC, false, Fragment, None, AggregateType::Bool},
        {0x010, true, TessellationEvaluation, TessellationControl, AggregateType::Vector2 | AggregateType::FP32},
        {0x1F8, true, TessellationEvaluation, TessellationControl, AggregateType::Vector4 | AggregateType::FP32},
    };
    for (const Case& c : cases) {
        const Entry* entry = AttributeMap::FindEntry(c.offset, c.perPatch);
        ASSERT_NE(entry, nullptr) << std::hex << c.offset;
        EXPECT_EQ(entry->InputMask, c.inputs) << std::hex << c.offset;
        EXPECT_EQ(entry->OutputMask, c.outputs) << std::hex << c.offset;
        EXPECT_EQ(entry->Type, c.type) << std::hex << c.offset;
    }
}

TEST(AttributeMap, PerPatchUserAttributesEndHalfwayThroughLocationThirty) {
    const Entry* last = AttributeMap::FindEntry(0x1FC, true);
    ASSERT_NE(last, nullptr);
    // 0x1FC - 0x18 is 484 bytes, or 121 words. Dividing by four gives location 30 with remainder
    // 1, so the last location has only components 0 and 1. The user range starts at 0x18 rather
    // than on a 16-byte boundary, so the distance must be taken from the base offset.
    int32_t words = (0x1FC - last->BaseOffset) / 4;
    EXPECT_EQ(words / 4, 30);
    EXPECT_EQ(words % 4, 1);
}

// Only the stage varies between callers; the other arguments are fixed. A test that needs indexed
// outputs sets that flag on the returned object.
ShaderDefinitions Definitions(ShaderStage stage) {
    TestAccessor accessor;
    return ShaderDefinitions(stage, accessor.GraphicsState, false, 1, OutputTopology::TriangleStrip, 3, {}, 0, false,
                             false, true, 0, std::nullopt);
}

// The query sees outputs only: a variable the stage can merely read, such as the vertex id in a
// vertex shader, comes back as Invalid. The location is the distance from 0x080 divided by 16, so
// 0x094 gives 1 and 0x27C gives 31. With indexed outputs the location stays 0 even for 0x094.
TEST(AttributeMap, GetIoVariableNamesWhatTheStageWrites) {
    struct Case {
        ShaderStage stage;
        bool outputsIndexed;
        int32_t offset;
        IoVariable variable;
        int32_t location;
    } cases[] = {
        {ShaderStage::Vertex, false, 0x094, IoVariable::UserDefined, 1},
        {ShaderStage::Vertex, false, 0x27C, IoVariable::UserDefined, 31},
        {ShaderStage::Vertex, true, 0x094, IoVariable::UserDefined, 0},
        {ShaderStage::Vertex, false, 0x2FC, IoVariable::Invalid, 0},
        {ShaderStage::Vertex, false, 0x060, IoVariable::Invalid, 0},
        {ShaderStage::Geometry, false, 0x060, IoVariable::PrimitiveId, 0},
        {ShaderStage::Vertex, false, 0x078, IoVariable::Position, 0},
        {ShaderStage::Vertex, false, 0x2D8, IoVariable::ClipDistance, 0},
        {ShaderStage::Fragment, false, 0x070, IoVariable::Invalid, 0},
        {ShaderStage::Compute, false, 0x080, IoVariable::Invalid, 0},
        {ShaderStage::Vertex, false, 0x310, IoVariable::Invalid, 0},
        {ShaderStage::Vertex, false, 0x400, IoVariable::Invalid, 0},
    };
    for (const Case& c : cases) {
        ShaderDefinitions definitions = Definitions(c.stage);
        definitions.OutputsIndexed = c.outputsIndexed;
        // Starts at a value no row expects, which proves that the call writes the location on
        // every path, including those that return Invalid.
        int32_t location = -1;
        EXPECT_EQ(AttributeMap::GetIoVariable(definitions, c.offset, location), c.variable) << std::hex << c.offset;
        EXPECT_EQ(location, c.location) << std::hex << c.offset;
    }
}

// First with the accessor's default capabilities, where all the sampled variables are supported,
// then with two of them switched off.
TEST(AttributeMap, HostSupportAsksOnlyForViewportVariables) {
    TestAccessor accessor;
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry, ShaderStage::Fragment}) {
        for (IoVariable variable :
             {IoVariable::ViewportIndex, IoVariable::ViewportMask, IoVariable::Layer, IoVariable::UserDefined}) {
            EXPECT_TRUE(AttributeMap::IsSupportedByHost(accessor, stage, variable));
        }
    }

    // Both capabilities are off for the remaining checks. The first affects ViewportIndex in the
    // vertex and tessellation evaluation stages but not in geometry or fragment; the second
    // removes ViewportMask even in geometry. Layer depends on neither and stays supported.
    accessor.Host.SupportsViewportIndexInVertexStages = false;
    accessor.Host.SupportsViewportMask = false;
    EXPECT_FALSE(AttributeMap::IsSupportedByHost(accessor, ShaderStage::Vertex, IoVariable::ViewportIndex));
    EXPECT_FALSE(
        AttributeMap::IsSupportedByHost(accessor, ShaderStage::TessellationEvaluation, IoVariable::ViewportIndex));
    EXPECT_TRUE(AttributeMap::IsSupportedByHost(accessor, ShaderStage::Geometry, IoVariable::ViewportIndex));
    EXPECT_TRUE(AttributeMap::IsSupportedByHost(accessor, ShaderStage::Fragment, IoVariable::ViewportIndex));
    EXPECT_FALSE(AttributeMap::IsSupportedByHost(accessor, ShaderStage::Geometry, IoVariable::ViewportMask));
    EXPECT_TRUE(AttributeMap::IsSupportedByHost(accessor, ShaderStage::Vertex, IoVariable::Layer));
}

// The flag is true for outputs: geometry inputs are arrays over the primitive's vertices, but a
// geometry output is written for the current vertex and takes no index. Vertex and fragment inputs
// have none either.
TEST(AttributeMap, PrimitiveVertexAndElementCount) {
    EXPECT_FALSE(AttributeMap::HasPrimitiveVertex(ShaderStage::Vertex, false));
    EXPECT_TRUE(AttributeMap::HasPrimitiveVertex(ShaderStage::TessellationControl, false));
    EXPECT_TRUE(AttributeMap::HasPrimitiveVertex(ShaderStage::TessellationEvaluation, false));
    EXPECT_TRUE(AttributeMap::HasPrimitiveVertex(ShaderStage::Geometry, false));
    EXPECT_FALSE(AttributeMap::HasPrimitiveVertex(ShaderStage::Geometry, true));
    EXPECT_FALSE(AttributeMap::HasPrimitiveVertex(ShaderStage::Fragment, false));

    // Only the vector flag decides the count, and a type without one counts as 1. The array flag
    // is ignored, so an array of Vector4 gives 4 and an array of scalars gives 1, the size of one
    // element and not of the array.
    EXPECT_EQ(AttributeMap::GetElementCount(AggregateType::FP32), 1);
    EXPECT_EQ(AttributeMap::GetElementCount(AggregateType::Vector2 | AggregateType::S32), 2);
    EXPECT_EQ(AttributeMap::GetElementCount(AggregateType::Vector3 | AggregateType::FP32), 3);
    EXPECT_EQ(AttributeMap::GetElementCount(AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32), 4);
    EXPECT_EQ(AttributeMap::GetElementCount(AggregateType::Array | AggregateType::FP32), 1);
}

} // namespace
