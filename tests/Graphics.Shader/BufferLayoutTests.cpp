/*
 * Verifies that the byte offsets published for the support buffer and the vertex info buffer agree
 * with the std140 layout a real GLSL compiler produces. A structure type is turned into a small
 * compute shader, compiled, and the member names, offsets and array strides are read back from the
 * SPIR-V disassembly. The tests compare these with the published constants and with literal
 * numbers, so a change made on one side alone shows up. The layout tests are skipped when the
 * external tools are not installed, while the field type test needs none.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "GlslCompiler.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Graphics.Shader/VertexInfoBuffer.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using StructuredIr::StructureField;
using StructuredIr::StructureType;
using Translation::AggregateType;

// The Array flag is masked off because GLSL writes the length after the member's name. A type
// outside the table yields a word that is no GLSL type, so the shader fails to compile and
// CompileLayout reports it with the source.
std::string GlslTypeName(AggregateType type) {
    static const std::map<AggregateType, std::string> names = {
        {AggregateType::FP32, "float"},
        {AggregateType::S32, "int"},
        {AggregateType::U32, "uint"},
        {AggregateType::Vector4 | AggregateType::FP32, "vec4"},
        {AggregateType::Vector4 | AggregateType::S32, "ivec4"},
        {AggregateType::Vector4 | AggregateType::U32, "uvec4"},
    };
    auto it = names.find(type & ~AggregateType::Array);
    return it == names.end() ? "unsupported" : it->second;
}

// The block as a std140 uniform block of a compute shader that reads it. Every field of these
// buffers owns a 16-byte slot, while std140 would pack two scalars in a row; a lone scalar is
// therefore declared as the 4-vector of its kind, which std140 gives exactly one slot.
std::string UniformBlockShader(const std::string& name, const StructureType& type) {
    std::string source = "#version 450\nlayout(local_size_x = 1) in;\n";
    source += "layout(std140, set = 0, binding = 0) uniform " + name + "_block {\n";
    for (const StructureField& field : type.Fields()) {
        AggregateType slotType = field.Type;
        // Arrays keep their element type, since std140 already rounds the stride of a scalar array
        // up to 16 bytes. A U32 alpha_test becomes "uvec4 alpha_test", while is_bgra stays "uint
        // is_bgra[8]". Fields that are already 4-vectors are unchanged by the OR.
        if (!Common::HasFlag(field.Type, AggregateType::Array)) slotType = slotType | AggregateType::Vector4;
        source += "    " + GlslTypeName(slotType) + " " + field.Name;
        if (Common::HasFlag(field.Type, AggregateType::Array)) source += "[" + std::to_string(field.ArrayLength) + "]";
        source += ";\n";
    }
    source += "} " + name + ";\n";
    // The sink holds no array, so it adds no ArrayStride line to those ReadLayout collects.
    source += "layout(std430, set = 0, binding = 1) buffer sink_block { uint sink; };\n";
    // Needs a structure with at least one field; reading one member is enough to make main use the
    // whole block.
    const StructureField& first = type.Fields()[0];
    std::string read = name + "." + first.Name;
    if (Common::HasFlag(first.Type, AggregateType::Array)) read += "[0]";
    // A non-array member was declared as a 4-vector above, so one component has to be picked even
    // if its field is a scalar. An element of a scalar array is already a single value and gets no
    // suffix.
    if (!Common::HasFlag(first.Type, AggregateType::Array) ||
        (first.Type & AggregateType::ElementCountMask) != AggregateType::Scalar) {
        read += ".x";
    }
    source += "void main() { sink = uint(" + read + "); }\n";
    return source;
}

// Names and offsets are indexed by member number. Strides are not tied to a member: they stand in
// the order the disassembly lists the decorated array types.
struct BlockLayout {
    std::vector<std::string> names;
    std::vector<int> offsets;
    std::vector<int> arrayStrides;
};

// Member names, offsets and the array strides as spirv-dis prints them.
BlockLayout ReadLayout(const std::string& disassembly, const std::string& blockType) {
    BlockLayout layout;
    std::regex memberName("OpMemberName %" + blockType + " (\\d+) \"(\\w+)\"");
    std::regex offset("OpMemberDecorate %" + blockType + " (\\d+) Offset (\\d+)");
    // Matches array types of the whole module, not just those of blockType.
    std::regex stride("OpDecorate %\\S+ ArrayStride (\\d+)");
    std::smatch match;
    std::istringstream lines(disassembly);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, match, memberName)) {
            size_t index = std::stoul(match[1]);
            if (layout.names.size() <= index) layout.names.resize(index + 1);
            layout.names[index] = match[2];
        } else if (std::regex_search(line, match, offset)) {
            size_t index = std::stoul(match[1]);
            // The vector grows to the highest member number seen, and a member without an Offset
            // line stays at -1, which no real offset equals.
            if (layout.offsets.size() <= index) layout.offsets.resize(index + 1, -1);
            layout.offsets[index] = std::stoi(match[2]);
        } else if (std::regex_search(line, match, stride)) {
            layout.arrayStrides.push_back(std::stoi(match[1]));
        }
    }
    return layout;
}

std::vector<std::string> FieldNames(const StructureType& type) {
    std::vector<std::string> names;
    for (const StructureField& field : type.Fields()) names.push_back(field.Name);
    return names;
}

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. After a
// failed compile the caller still gets a layout, probably empty, and has to check its size before
// relying on it.
BlockLayout CompileLayout(const std::string& name, const StructureType& type) {
    GlslCompileResult result = CompileGlsl(UniformBlockShader(name, type), "comp");
    EXPECT_TRUE(result.Ok) << result.Log << UniformBlockShader(name, type);
    return ReadLayout(result.Disassembly, name + "_block");
}

TEST(BufferLayoutTests, SupportBufferMatchesStd140AsCompiledByGlslang) {
    if (!GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is not installed";
    StructureType type = SupportBuffer::GetStructureType();
    ASSERT_EQ(type.Fields().size(), 11u);
    BlockLayout layout = CompileLayout("support_buffer", type);

    EXPECT_EQ(layout.names, (std::vector<std::string>{"alpha_test", "is_bgra", "viewport_inverse", "viewport_size",
                                                      "frag_scale_count", "render_scale", "tfe_offset",
                                                      "tfe_vertex_count", "point_size", "pcss", "shadow_spread"}));
    EXPECT_EQ(layout.names, FieldNames(type));
    std::vector<int> published = {SupportBuffer::AlphaTestOffset,       SupportBuffer::IsBgraOffset,
                                  SupportBuffer::ViewportInverseOffset, SupportBuffer::ViewportSizeOffset,
                                  SupportBuffer::FragScaleCountOffset,  SupportBuffer::RenderScaleOffset,
                                  SupportBuffer::TfeOffsetOffset,       SupportBuffer::TfeVertexCountOffset};
    // Each field starts where the previous one ends: is_bgra spans 8 * 16 bytes from 16 to 144,
    // and render_scale spans 73 * 16 = 1168 bytes from 192 to 1360.
    EXPECT_EQ(published, (std::vector<int>{0, 16, 144, 160, 176, 192, 1360, 1376}));
    // Must be fatal, since the iterator arithmetic and the indexing below would run past a shorter
    // vector.
    ASSERT_EQ(layout.offsets.size(), 11u);
    EXPECT_EQ(std::vector<int>(layout.offsets.begin(), layout.offsets.begin() + 8), published);
    EXPECT_EQ(std::vector<int>(layout.offsets.begin() + 8, layout.offsets.end()), (std::vector<int>{1392, 1408, 1424}));

    // Both arrays take 16 bytes per element, and the last field (a vec4) ends the buffer.
    EXPECT_EQ(layout.arrayStrides, (std::vector<int>{SupportBuffer::FieldSize, SupportBuffer::FieldSize}));
    // Field 5 is render_scale and its array is the second one declared, so element 1 lies at 192 +
    // 16 = 208.
    EXPECT_EQ(SupportBuffer::RenderScaleElement1Offset, layout.offsets[5] + layout.arrayStrides[1]);
    EXPECT_EQ(SupportBuffer::RenderScaleElement1Offset, 208);
    EXPECT_EQ(layout.offsets[SupportBuffer::ShadowSpreadField], SupportBuffer::ShadowSpreadOffset);
    EXPECT_EQ(layout.names[SupportBuffer::ShadowSpreadField], "shadow_spread");
    EXPECT_EQ(layout.offsets[10] + 16, SupportBuffer::RequiredSize);
    EXPECT_EQ(SupportBuffer::RequiredSize, 1440);
}

// Catches what offsets cannot: int, uint and float members occupy the same slots, so a wrong
// scalar kind would leave the layout unchanged. Fields that are not arrays carry the length 1.
TEST(BufferLayoutTests, SupportBufferFieldTypes) {
    StructureType type = SupportBuffer::GetStructureType();
    constexpr AggregateType vec4 = AggregateType::Vector4 | AggregateType::FP32;
    std::vector<StructureField> expected = {
        {AggregateType::U32, "alpha_test", 1},
        {AggregateType::Array | AggregateType::U32, "is_bgra", 8},
        {vec4, "viewport_inverse", 1},
        {vec4, "viewport_size", 1},
        {AggregateType::S32, "frag_scale_count", 1},
        {AggregateType::Array | AggregateType::FP32, "render_scale", 73},
        {AggregateType::Vector4 | AggregateType::S32, "tfe_offset", 1},
        {AggregateType::S32, "tfe_vertex_count", 1},
        {AggregateType::FP32, "point_size", 1},
        {vec4, "pcss", 1},
        {vec4, "shadow_spread", 1},
    };
    EXPECT_EQ(type.Fields(), expected);
}

TEST(BufferLayoutTests, VertexInfoBufferMatchesStd140AsCompiledByGlslang) {
    if (!GlslToolsAvailable()) GTEST_SKIP() << "glslangValidator or spirv-dis is not installed";
    StructureType type = VertexInfoBuffer::GetStructureType();
    constexpr AggregateType uvec4 = AggregateType::Vector4 | AggregateType::U32;
    EXPECT_EQ(type.Fields(), (std::vector<StructureField>{{uvec4, "vertex_counts", 1},
                                                          {uvec4, "geometry_counts", 1},
                                                          {AggregateType::Array | uvec4, "vertex_strides", 32},
                                                          {AggregateType::Array | uvec4, "vertex_offsets", 32}}));
    BlockLayout layout = CompileLayout("vb_info", type);

    EXPECT_EQ(layout.names, FieldNames(type));
    std::vector<int> published = {VertexInfoBuffer::VertexCountsOffset, VertexInfoBuffer::GeometryCountsOffset,
                                  VertexInfoBuffer::VertexStridesOffset, VertexInfoBuffer::VertexOffsetsOffset};
    EXPECT_EQ(layout.offsets, published);
    // Each array takes 32 * 16 = 512 bytes, which puts vertex_offsets at 32 + 512 = 544 and the
    // end of the buffer at 544 + 512 = 1056.
    EXPECT_EQ(published, (std::vector<int>{0, 16, 32, 544}));
    // Both arrays are uvec4[32] and may share one decorated type, so the number of strides is left
    // open. Without this check the loop would pass on an empty list.
    ASSERT_FALSE(layout.arrayStrides.empty());
    for (int stride : layout.arrayStrides) EXPECT_EQ(stride, 16);
    EXPECT_EQ(layout.offsets[3] + 32 * 16, VertexInfoBuffer::RequiredSize);
    EXPECT_EQ(VertexInfoBuffer::RequiredSize, 1056);
}

} // namespace
} // namespace Ferrow::Tests
