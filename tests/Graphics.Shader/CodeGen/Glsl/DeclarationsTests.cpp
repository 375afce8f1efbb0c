/*
 * Checks the GLSL text printed ahead of a shader's functions: version and extension lines,
 * buffers, memories, textures, images, inputs, outputs, stage layouts and helper functions. A
 * table of cases drives the main test. For each one the fixture's state is put back to a common
 * default, the case's setup changes what it needs, and the generated text is searched for pieces
 * that must or must not occur. Expected pieces include their line breaks, so they also pin blank
 * lines and the order of neighbouring declarations. A second test covers the type names used in
 * such declarations.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "GlslPrinterFixture.h"
#include "Graphics.Shader/CodeGen/Glsl/Declarations.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using IntermediateRepresentation::IoVariable;
using StructuredIr::BufferDefinition;
using StructuredIr::IoDefinition;
using StructuredIr::StructureType;

class GlslDeclarations : public GlslPrinterFixture {
public:
    // Context() has to hand out the same object in both calls, as the text is read back from the
    // context that the declarations were written to.
    std::string Declare() {
        CodeGen::Glsl::Declarations::Declare(Context(), info_);
        return Context().Text();
    }
    // Setups may add definitions in any order; several add the higher location first to show that
    // the output is sorted.
    void Add(StorageKind kind, IoVariable variable, int32_t location) {
        info_.IoDefinitions.Add(IoDefinition{kind, variable, location, 0});
    }
};

TEST_F(GlslDeclarations, HeaderLinesByStageTargetAndHost) {
    const AggregateType v4f = AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32;
    // The setup receives the fixture as a parameter because the table is built before the loop has
    // reset anything.
    struct Case {
        const char* what;
        std::function<void(GlslDeclarations&)> setup;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"compute sizes past 256 print in hexadecimal",
         [](GlslDeclarations& t) {
             // 512 is printed as 0x200 while the sizes of 1 stay decimal.
             t.definitions_->ComputeLocalSizeX = 512;
             t.definitions_->ComputeLocalSizeY = 1;
             t.definitions_->ComputeLocalSizeZ = 1;
         },
         {"#extension GL_ARB_compute_shader : enable\n",
          "\nlayout (local_size_x = 0x200, local_size_y = 1, local_size_z = 1) in;\n\n"},
         {"in_attr", "out_attr"}},
        {"a Vulkan-style fragment shader",
         [](GlslDeclarations& t) { t.SetStage(ShaderStage::Fragment); },
         {"#version 460 core\n", "#extension GL_ARB_fragment_shader_interlock : enable\n"},
         {"GL_ARB_shader_draw_parameters", "GL_ARB_compute_shader"}},
        {"an OpenGL-style vertex shader without ballot",
         [](GlslDeclarations& t) {
             t.SetStage(ShaderStage::Vertex);
             // Target 0 selects the OpenGL style, with version 450 instead of 460; together with
             // the missing ballot support it brings in the KHR subgroup extensions in place of the
             // ARB one.
             t.targetApi_ = 0;
             t.host_.SupportsShaderBallot = false;
         },
         {"#version 450 core\n", "#extension GL_KHR_shader_subgroup_ballot : enable\n",
          "#extension GL_KHR_shader_subgroup_shuffle : enable\n",
          "#extension GL_ARB_shader_draw_parameters : enable\n#extension GL_ARB_shader_viewport_layer_array : "
          "enable\n"},
         {"GL_ARB_shader_ballot"}},
        {"buffers, memories, samplers and images",
         [v4f](GlslDeclarations& t) {
             // The length 4096 of a block member prints in decimal, unlike the texture count of
             // 512 below, which prints as 0x200.
             t.properties_.AddOrUpdateConstantBuffer(
                 BufferDefinition{"cb1", StructureType({{v4f, "data", 4096}}), 0, 0, 1});
             // A length of 0 gives an unsized array, "data[]"; the local memory below follows the
             // same rule.
             t.properties_.AddOrUpdateStorageBuffer(BufferDefinition{
                 "sb0", StructureType({{AggregateType::Array | AggregateType::U32, "data", 0}}), 1, 0, 2});
             // Shared memory is added first, yet the expected text has the local memory ahead of
             // it.
             t.properties_.AddSharedMemory({"shared_mem", AggregateType::Array | AggregateType::U32, 64});
             t.properties_.AddLocalMemory({"local_mem", AggregateType::Array | AggregateType::U32, 0});
             t.properties_.AddOrUpdateTexture(TextureDefinition{"tex", 0, 3, 512, SamplerType::Texture2D});
             // The final true marks a texture without a combined sampler, so it prints as
             // texture2D instead of sampler2D. Its count of 1 gives no array brackets.
             t.properties_.AddOrUpdateTexture(TextureDefinition{"sep", 0, 4, 1, SamplerType::Texture2D,
                                                                TextureFormat::Unknown, TextureUsageFlags::None, true});
             t.properties_.AddOrUpdateImage(TextureDefinition{
                 "img", 0, 5, 1, SamplerType::Texture2D, TextureFormat::R32Uint, TextureUsageFlags::ImageCoherent});
         },
         {"\nlayout (set = 0, binding = 1, std140) uniform _cb1\n{\n    precise vec4 data[4096];\n} cb1;\n\n",
          "\nlayout (set = 0, binding = 2, std430) buffer _sb0\n{\n    uint data[];\n} sb0;\n\n",
          "\nuint local_mem[];\nshared uint shared_mem[64];\n",
          "\nlayout (binding = 3, set = 0) uniform sampler2D tex[0x200];\n",
          "\nlayout (binding = 4, set = 0) uniform texture2D sep;\n",
          "\nlayout (binding = 5, set = 0, r32ui) uniform coherent uimage2D img;\n"},
         {}},
        {"an OpenGL-style image puts its format after the binding",
         [](GlslDeclarations& t) {
             // For this target the set number is left out as well, so only the binding and the
             // format remain in the layout.
             t.targetApi_ = 0;
             t.properties_.AddOrUpdateImage(
                 TextureDefinition{"name", 0, 3, 1, SamplerType::Texture2D, TextureFormat::R32Uint});
         },
         {"\nlayout (binding = 3, r32ui) uniform uimage2D name;\n"},
         {}},
        {"reduced precision drops precise and keeps vertex output 0 invariant",
         [v4f](GlslDeclarations& t) {
             t.SetStage(ShaderStage::Vertex);
             t.host_.ReducedPrecision = true;
             t.properties_.AddOrUpdateConstantBuffer(
                 BufferDefinition{"cb1", StructureType({{v4f, "data", 4096}}), 0, 0, 1});
             // Two outputs are needed to show that invariant goes to location 0 alone. The absent
             // word "precise" is searched for in the whole text, so it covers the constant buffer
             // too.
             t.Add(StorageKind::Output, IoVariable::UserDefined, 0);
             t.Add(StorageKind::Output, IoVariable::UserDefined, 2);
         },
         {"\n    vec4 data[4096];\n", "\nlayout (location = 0) invariant out vec4 out_attr0;\n",
          "\nlayout (location = 2) out vec4 out_attr2;\n"},
         {"precise"}},
        {"geometry inputs are per-vertex arrays and the stage layout comes first",
         [](GlslDeclarations& t) {
             t.SetStage(ShaderStage::Geometry);
             // The empty brackets in in_attr2[] are the per-vertex dimension. Invocation count,
             // primitive types and vertex limit are not set here and come from the fixture.
             t.Add(StorageKind::Input, IoVariable::UserDefined, 2);
         },
         {"\nlayout (invocations = 4, points) in;\nlayout (triangle_strip, max_vertices = 3) out;\n\n"
          "layout (location = 2) in vec4 in_attr2[];\n\n"},
         {}},
        {"dual-source blending declares the pair with indices and no empty line",
         [](GlslDeclarations& t) {
             t.SetStage(ShaderStage::Fragment);
             t.definitions_->GraphicsState.DualSourceBlendEnable = true;
             // Added in reverse to show that output 0 still comes first. Both share location 0 and
             // differ only by index, which is why "location = 1" must not occur.
             t.Add(StorageKind::Output, IoVariable::FragmentOutputColor, 1);
             t.Add(StorageKind::Output, IoVariable::FragmentOutputColor, 0);
         },
         {"\nlayout (location = 0, index = 0) out vec4 out_attr0;\nlayout (location = 0, index = 1) out vec4 "
          "out_attr1;\n"},
         {"location = 1", "out_attr1;\n\n"}},
        {"indexed attribute arrays of the tessellation stages keep their per-vertex index",
         [](GlslDeclarations& t) {
             t.SetStage(ShaderStage::TessellationControl);
             // With indexing on, a single array of 16 stands for all user attributes, behind the
             // unsized per-vertex dimension. The per-patch output is still declared by itself: its
             // name keeps the number 3 while its location becomes 28.
             t.definitions_->InputsIndexed = true;
             t.definitions_->OutputsIndexed = true;
             t.Add(StorageKind::Input, IoVariable::UserDefined, 0);
             t.Add(StorageKind::OutputPerPatch, IoVariable::UserDefined, 3);
         },
         {"\nlayout (vertices = 4) out;\n\n", "\nlayout (location = 0) in vec4 in_attr[][16];\n\n",
          "\nlayout (location = 0) out vec4 out_attr[][16];\n\n",
          "\nlayout (location = 28) patch out vec4 patch_attr_3;\n\n"},
         {}},
        {"fragment inputs carry their interpolation",
         [](GlslDeclarations& t) {
             t.SetStage(ShaderStage::Fragment);
             // Flat stands in the second component only, with None in the first, so the qualifier
             // must be found by looking past unused components.
             t.definitions_->ImapTypes[1] =
                 Translation::ImapPixelType(Translation::PixelImap::None, Translation::PixelImap::Flat,
                                            Translation::PixelImap::None, Translation::PixelImap::None);
             t.definitions_->ImapTypes[2] =
                 Translation::ImapPixelType(Translation::PixelImap::NoPerspective, Translation::PixelImap::None,
                                            Translation::PixelImap::None, Translation::PixelImap::None);
             t.Add(StorageKind::Input, IoVariable::UserDefined, 2);
             t.Add(StorageKind::Input, IoVariable::UserDefined, 1);
             // The early test layout is expected after the inputs, separated by one empty line.
             t.definitions_->GraphicsState.EarlyFragmentTests = true;
         },
         {"\nlayout (location = 1) flat in vec4 in_attr1;\nlayout (location = 2) noperspective in vec4 in_attr2;\n\n"
          "layout (early_fragment_tests) in;\n\n"},
         {}},
        {"tessellation evaluation winding is flipped for Vulkan",
         [](GlslDeclarations& t) {
             t.SetStage(ShaderStage::TessellationEvaluation);
             t.definitions_->GraphicsState.TessellationPatchType = TessPatchType::Triangles;
             t.definitions_->GraphicsState.TessellationSpacing = TessSpacing::FractionalEven;
             // The clockwise flag must print as ccw here because the default target of the loop is
             // the Vulkan one.
             t.definitions_->GraphicsState.TessellationClockwise = true;
         },
         {"\nlayout (triangles, fractional_even_spacing, ccw) in;\n\n"},
         {}},
        {"helper functions take the subgroup names of the host",
         [](GlslDeclarations& t) {
             // Without ballot support the helper text must use gl_SubgroupInvocationID, and no
             // $SUBGROUP placeholder may survive the substitution.
             t.host_.SupportsShaderBallot = false;
             t.info_.UsedHelpers =
                 StructuredIr::UsedHelperFlags::SwizzleAdd | StructuredIr::UsedHelperFlags::MultiplyHighS32;
         },
         {"\nint Helper_MultiplyHighS32(int x, int y)\n{\n", "(int(gl_SubgroupInvocationID & 3u) * 2)",
          "    return x * xLut[lutIdx] + y * yLut[lutIdx];\n}\n\n"},
         {"$SUBGROUP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // State left by the previous case would leak into this one's text, so everything is
        // cleared and then set to a compute shader for target 1 with ballot and interlock support.
        // A setup states only its differences from that.
        info_ = {};
        properties_ = {};
        host_ = {};
        host_.SupportsShaderBallot = true;
        host_.SupportsFragmentShaderInterlock = true;
        targetApi_ = 1;
        SetStage(ShaderStage::Compute);
        c.setup(*this);
        // Dropped after the setup so that Declare begins with a context that holds no text from
        // the previous case.
        context_.reset();
        std::string text = Declare();
        // These checks are non-fatal: one run lists every missing or unwanted piece, together with
        // the full text.
        for (const std::string& piece : c.present)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        for (const std::string& piece : c.absent)
            EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
}

// Only 32-bit floats take the precise qualifier: bvec3, dvec2 and the integer types ignore the
// request, and vec4 shows the float case without it.
TEST_F(GlslDeclarations, TypeNames) {
    struct Case {
        AggregateType type;
        bool precise;
        const char* name;
    };
    const Case cases[] = {
        {AggregateType::Bool | AggregateType::Vector3, true, "bvec3"},
        {AggregateType::FP32, true, "precise float"},
        {AggregateType::FP32 | AggregateType::Vector4, false, "vec4"},
        {AggregateType::FP64 | AggregateType::Vector2, true, "dvec2"},
        {AggregateType::S32, true, "int"},
        {AggregateType::U32 | AggregateType::Vector4, true, "uvec4"},
        {AggregateType::Void, true, "void"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeGen::Glsl::Declarations::GetVarTypeName(Context(), c.type, c.precise), c.name);
    }
    // Array types are rejected because a type name has no place for the length, which declarations
    // print after the variable's name. Void has no vector form.
    for (AggregateType bad : {AggregateType::Invalid, AggregateType::Void | AggregateType::Vector2,
                              AggregateType::U32 | AggregateType::Array}) {
        EXPECT_THROW(CodeGen::Glsl::Declarations::GetVarTypeName(Context(), bad), Common::ArgumentException);
    }
}

} // namespace
} // namespace Ferrow::Tests
