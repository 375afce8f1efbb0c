// Declarations of buffers, textures, images, parameters, inputs and outputs, with the tables of
// the input/output map; every module built here passes spirv-val.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/CodeGenContext.h"
#include "Graphics.Shader/CodeGen/Spirv/Declarations.h"
#include "Graphics.Shader/CodeGen/Spirv/EnumConversion.h"
#include "Graphics.Shader/CodeGen/Spirv/IoMap.h"
#include "StructuredProgramBuilder.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using CodeGen::Spirv::CodeGenContext;
using B = StructuredProgramBuilder;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Spv::Generator::Op;
using Translation::AggregateType;
namespace Declarations = CodeGen::Spirv::Declarations;
namespace IoMap = CodeGen::Spirv::IoMap;

// Builds small shader programs, lets the generator turn them into SPIR-V, and counts
// regular-expression matches in the disassembly to see which types, decorations and capabilities
// came out and how often. Where the text can't show the bookkeeping, a test runs the declaration
// code on its own context and looks into the maps it fills. Lookup tables and error messages are
// checked by direct calls. Patterns are regexes and matches don't overlap, so a count of one also
// proves that nothing was declared twice.
int Count(const std::string& text, const std::string& pattern) {
    std::regex re(pattern);
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

// The set is fixed at 0, so a texture made here is found under the pair {0, binding} in the
// context's maps. An array length of 1 is a single descriptor, 4 a sized array and 0 an unbounded
// one.
TextureDefinition Texture(std::string name, int32_t binding, SamplerType type, int32_t arrayLength = 1,
                          TextureFormat format = TextureFormat::Unknown,
                          TextureUsageFlags flags = TextureUsageFlags::None, bool separate = false) {
    return TextureDefinition{std::move(name), 0, binding, arrayLength, type, format, flags, separate};
}

// Two buffers must share one struct, one array stride and one block decoration, because those
// belong to the type. What stays per buffer is the variable and its binding.
TEST(Declarations, ConstantBuffersShareOneDecoratedLayout) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.AddConstantBuffer(1);
    b.AddConstantBuffer(4);
    std::string text = ValidModule(b);
    EXPECT_EQ(Count(text, "OpTypeStruct"), 1);
    EXPECT_EQ(Count(text, "ArrayStride 16"), 1);
    // The leading space and the line end pin the whole word, so a decoration such as BufferBlock
    // would not be counted.
    EXPECT_EQ(Count(text, " Block\n"), 1);
    EXPECT_EQ(Count(text, "OpMemberDecorate %\\w+ 0 Offset 0"), 1);
    // This prefix also fits pointers into UniformConstant. The count of two holds because the
    // program declares no textures or images.
    EXPECT_EQ(Count(text, "OpVariable %_ptr_Uniform"), 2);
    EXPECT_EQ(Count(text, "OpDecorate %cb1 Binding 1"), 1);
    EXPECT_EQ(Count(text, "OpDecorate %cb4 Binding 4"), 1);
}

// The storage buffer asks for set 3. Target 1 must keep it, while target 0 must write set 0 in its
// place; the binding stays 5 in both runs.
TEST(Declarations, OnlyTheVulkanTargetKeepsDescriptorSets) {
    for (int32_t targetApi : {0, 1}) {
        B b(B::ComputeDefinitions(1));
        b.TargetApi = targetApi;
        b.AddFunction();
        StructuredIr::StructureType type(
            {StructuredIr::StructureField{AggregateType::Array | AggregateType::U32, "data", 0}});
        b.Properties.AddOrUpdateStorageBuffer(StructuredIr::BufferDefinition{"sb", type, 1, 3, 5});
        b.Properties.AddOrUpdateTexture(Texture("tex", 6, SamplerType::Texture2D));
        std::string text = ValidModule(b);
        int32_t set = targetApi == 1 ? 3 : 0;
        EXPECT_EQ(Count(text, "OpDecorate %sb DescriptorSet " + std::to_string(set) + "\n"), 1) << targetApi;
        // The texture was already defined in set 0, so the same line is expected for both targets.
        EXPECT_EQ(Count(text, "OpDecorate %tex DescriptorSet 0\n"), 1);

        CodeGenContext context(b.Info, b.Parameters(), nullptr, nullptr);
        Declarations::DeclareAll(context, b.Info);
        // Storage buffers are looked up by binding alone, unlike samplers, whose key is a pair of
        // set and binding.
        EXPECT_TRUE(context.StorageBuffers.Contains(5));
    }
}

TEST(Declarations, TexturesBySamplerTypeAndArrayLength) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    // Three textures use this same combination and differ just in array length, so differences
    // between their declarations come from the length.
    SamplerType shadowArray = SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;
    b.Properties.AddOrUpdateTexture(Texture("single", 1, shadowArray, 1));
    b.Properties.AddOrUpdateTexture(Texture("four", 2, shadowArray, 4));
    b.Properties.AddOrUpdateTexture(Texture("unbounded", 3, shadowArray, 0));
    // A separate entry without a sampler type stands for a bare sampler, to be combined with an
    // image elsewhere. The separate entry "image_only" below is its counterpart, with a real type.
    b.Properties.AddOrUpdateTexture(
        Texture("sampler", 4, SamplerType::None, 1, TextureFormat::Unknown, TextureUsageFlags::None, true));
    b.Properties.AddOrUpdateTexture(Texture("line", 5, SamplerType::Texture1D));
    b.Properties.AddOrUpdateTexture(Texture("cubes", 6, SamplerType::TextureCube | SamplerType::Array));
    b.Properties.AddOrUpdateTexture(
        Texture("image_only", 7, SamplerType::Texture3D, 1, TextureFormat::Unknown, TextureUsageFlags::None, true));

    std::string text = ValidModule(b);
    // The operands after 2D are depth 1, arrayed 1, multisampled 0 and sampled 1. SPIR-V allows no
    // duplicate of a non-aggregate type, so the three shadow arrays must end up on one image type.
    EXPECT_EQ(Count(text, "OpTypeImage %float 2D 1 1 0 1 Unknown"), 1) << text;
    // Length 4 gives a sized array of descriptors and length 0 a runtime array, while length 1
    // adds no array type around the image.
    EXPECT_EQ(Count(text, "OpTypeArray %\\w+ %uint_4"), 1);
    EXPECT_EQ(Count(text, "OpTypeRuntimeArray"), 1);
    EXPECT_EQ(Count(text, "OpTypeSampler"), 1);
    // One match each: "line" needs Sampled1D, "cubes" needs SampledCubeArray, and "unbounded"
    // needs RuntimeDescriptorArray together with the extension checked next.
    EXPECT_EQ(Count(text, "OpCapability (Sampled1D|SampledCubeArray|RuntimeDescriptorArray)"), 3);
    EXPECT_EQ(Count(text, "OpExtension \"SPV_EXT_descriptor_indexing\""), 1);

    // A second pass on a context owned by the test, because the disassembly doesn't show the maps
    // that later code generation reads.
    CodeGenContext context(b.Info, b.Parameters(), nullptr, nullptr);
    Declarations::DeclareAll(context, b.Info);
    const CodeGen::Spirv::SamplerDeclaration& single = context.Samplers.At(SetBindingPair{0, 1});
    EXPECT_FALSE(single.IsIndexed);
    EXPECT_EQ(single.SampledImageType->Opcode, Op::OpTypeSampledImage);
    // Both lengths other than 1 count as indexed, including 0, so an unbounded array is treated
    // like a sized one.
    EXPECT_TRUE(context.Samplers.At(SetBindingPair{0, 2}).IsIndexed);
    EXPECT_TRUE(context.Samplers.At(SetBindingPair{0, 3}).IsIndexed);
    const CodeGen::Spirv::SamplerDeclaration& sampler = context.Samplers.At(SetBindingPair{0, 4});
    EXPECT_EQ(sampler.ImageType->Opcode, Op::OpTypeSampler);
    // A bare sampler has no sampled image type of its own. Both fields carry the sampler type,
    // which is why the ids must be equal.
    EXPECT_EQ(sampler.SampledImageType->Id, sampler.ImageType->Id);
    EXPECT_EQ(context.SamplersTypes.At(SetBindingPair{0, 6}), SamplerType::TextureCube | SamplerType::Array);
}

// The six images vary format, dimension and flags, so that a capability or type in the output can
// be traced back to the image that caused it.
TEST(Declarations, StorageImagesByFormatWithTheCapabilitiesTheyNeed) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.Properties.AddOrUpdateImage(
        Texture("store_a", 1, SamplerType::Texture2D, 1, TextureFormat::Unknown, TextureUsageFlags::ImageStore));
    b.Properties.AddOrUpdateImage(Texture("store_b", 2, SamplerType::Texture2D, 1, TextureFormat::Unknown,
                                          TextureUsageFlags::ImageStore | TextureUsageFlags::ImageCoherent));
    b.Properties.AddOrUpdateImage(Texture("atomic", 3, SamplerType::Texture2D, 1, TextureFormat::R32Sint));
    b.Properties.AddOrUpdateImage(Texture("colour", 4, SamplerType::Texture2D, 1, TextureFormat::R8G8B8A8Unorm));
    b.Properties.AddOrUpdateImage(Texture("line", 5, SamplerType::Texture1D, 1, TextureFormat::R32Uint));
    b.Properties.AddOrUpdateImage(
        Texture("samples", 6, SamplerType::Texture2D | SamplerType::Multisample, 1, TextureFormat::R32Uint));

    std::string text = ValidModule(b);
    // Two images without a format ask for this capability, yet it may appear just once.
    EXPECT_EQ(Count(text, "OpCapability StorageImageWriteWithoutFormat"), 1);
    // The unformatted images are also expected to bring the read capability, although their flags
    // name stores.
    EXPECT_EQ(Count(text, "OpCapability StorageImageReadWithoutFormat"), 1);
    EXPECT_EQ(Count(text, "OpCapability Image1D"), 1);
    EXPECT_EQ(Count(text, "OpCapability StorageImageMultisample"), 1);
    // The sampled type follows the format: R32Sint gives int, R8G8B8A8Unorm gives float and
    // R32Uint gives uint. The final operand 2 marks an image used without a sampler.
    EXPECT_EQ(Count(text, "OpTypeImage %int 2D 0 0 0 2 R32i"), 1) << text;
    EXPECT_EQ(Count(text, "OpTypeImage %float 2D 0 0 0 2 Rgba8"), 1);
    EXPECT_EQ(Count(text, "OpTypeImage %uint 1D 0 0 0 2 R32ui"), 1);
    EXPECT_EQ(Count(text, "OpDecorate %store_b Coherent"), 1);
    // Together with the line above this proves that store_b is the sole coherent image: one match
    // in the whole text, and it is that one.
    EXPECT_EQ(Count(text, "Coherent"), 1);
}

// Same store flag as store_a in the test above, but with a known format. The capability must
// depend on the missing format and not on the store alone.
TEST(Declarations, NoFormatlessWriteCapabilityForFormattedImages) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.Properties.AddOrUpdateImage(
        Texture("img", 1, SamplerType::Texture2D, 1, TextureFormat::R32Uint, TextureUsageFlags::ImageStore));
    std::string text = ValidModule(b);
    EXPECT_EQ(Count(text, "WithoutFormat"), 0);
}

// Two inputs and one output must get the indices 0, 1 and 2, so out arguments continue the
// numbering instead of starting again at 0.
TEST(Declarations, ParametersAreNumberedAcrossInAndOutArguments) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    B::StructuredFunction* function =
        b.AddFunction(AggregateType::Void, {AggregateType::S32, AggregateType::FP32}, {AggregateType::U32});
    CodeGenContext context(b.Info, b.Parameters(), nullptr, nullptr);
    // Parameters are instructions of a function, so the context is put into one before they are
    // declared.
    context.StartFunction(false);
    Declarations::DeclareParameters(context, *function);
    // Fatal on purpose, since the loop below reads three entries by position.
    ASSERT_EQ(context.Arguments.size(), 3u);
    const AggregateType expected[] = {AggregateType::S32, AggregateType::FP32, AggregateType::U32};
    for (int32_t i = 0; i < 3; i++) {
        // EntryAt reads by position, so comparing the key with i pins the insertion order as well
        // as the numbering.
        const auto& [index, parameter] = context.Arguments.EntryAt(static_cast<size_t>(i));
        EXPECT_EQ(index, i);
        EXPECT_EQ(parameter->Opcode, Op::OpFunctionParameter);
        // In and out arguments alike are passed as pointers to Function storage. Asking the same
        // context for the type again must give the type already declared, so comparing ids is
        // enough.
        Spv::Generator::Instruction* pointer =
            context.TypePointer(Spv::Generator::StorageClass::Function, context.GetType(expected[i]));
        EXPECT_EQ(parameter->ResultType->Id, pointer->Id);
    }
}

// FAIL() after a call is reached when nothing was thrown, and it ends the test there.
TEST(Declarations, FailuresNameTheValue) {
    try {
        Declarations::GetDim(SamplerType::None);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid sampler type \"None\".");
    }
    try {
        // No enumerator has the value 99, so the message falls back to the number.
        Declarations::GetImageFormat(static_cast<TextureFormat>(99));
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid texture format \"99\".");
    }
    try {
        IoMap::GetPerVertexStructFieldIndex(IoVariable::Layer);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid built-in variable Layer.");
    }
    try {
        CodeGen::Spirv::EnumConversion::Convert(ShaderStage::Count);
        FAIL();
    } catch (const Common::ArgumentException& e) {
        EXPECT_STREQ(e.what(), "Invalid shader stage \"Count\".");
    }

    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    // The variable is accepted when the program is built. The error comes from generation, and as
    // an invalid operation rather than a bad argument.
    b.AddIo(StorageKind::Input, IoVariable::FogCoord);
    try {
        b.Generate();
        FAIL();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Unknown variable FogCoord.");
    }
}

TEST(Declarations, InputOutputMapTables) {
    EXPECT_EQ(IoMap::GetSpirvBuiltIn(IoVariable::VertexId).BuiltIn, spv::BuiltIn::VertexId);
    EXPECT_EQ(IoMap::GetSpirvBuiltIn(IoVariable::SubgroupLaneId).BuiltIn, spv::BuiltIn::SubgroupLocalInvocationId);
    EXPECT_EQ(IoMap::GetSpirvBuiltIn(IoVariable::ThreadKill).BuiltIn, spv::BuiltIn::HelperInvocation);
    // A user-defined variable has no built-in. The type Invalid is how the table says so.
    EXPECT_EQ(IoMap::GetSpirvBuiltIn(IoVariable::UserDefined).Type, AggregateType::Invalid);
    EXPECT_EQ(IoMap::GetSpirvBuiltInArrayLength(IoVariable::ClipDistance), 8);
    EXPECT_EQ(IoMap::GetSpirvBuiltInArrayLength(IoVariable::UserDefined), 16);
    EXPECT_TRUE(IoMap::IsPerVertex(IoVariable::UserDefined, ShaderStage::Geometry, false));
    // The same variable and stage as the line above, so the last argument alone turns the answer
    // from true to false.
    EXPECT_FALSE(IoMap::IsPerVertex(IoVariable::UserDefined, ShaderStage::Geometry, true));
    EXPECT_FALSE(IoMap::IsPerVertex(IoVariable::PrimitiveId, ShaderStage::TessellationControl, false));
    // In tessellation control the outputs are arrays over the vertices. In a geometry shader that
    // holds for the inputs but not for the outputs, as the next two lines check.
    EXPECT_TRUE(IoMap::IsPerVertexArrayBuiltIn(StorageKind::Output, ShaderStage::TessellationControl));
    EXPECT_FALSE(IoMap::IsPerVertexArrayBuiltIn(StorageKind::Output, ShaderStage::Geometry));
    EXPECT_TRUE(IoMap::IsPerVertexArrayBuiltIn(StorageKind::Input, ShaderStage::Geometry));
}

// Tests vary just the stage, the state and the capture tables. The captured outputs are taken by
// value and moved on, and without them no transform feedback is set up.
Translation::ShaderDefinitions GraphicsDefinitions(
    ShaderStage stage, const GpuGraphicsState& state,
    std::optional<std::vector<Translation::TransformFeedbackOutput>> xfb = std::nullopt, uint64_t xfbVectors = 0) {
    return Translation::ShaderDefinitions(stage, state, false, 1, OutputTopology::TriangleStrip, 3, {}, 0xff, false,
                                          false, true, xfbVectors, std::move(xfb));
}

TEST(Declarations, ViewportIndexCapabilitiesByStage) {
    struct Case {
        ShaderStage stage;
        StorageKind kind;
        const char* expected;
    };
    for (const Case& c : {Case{ShaderStage::Geometry, StorageKind::Output, "MultiViewport"},
                          Case{ShaderStage::Fragment, StorageKind::Input, "MultiViewport"},
                          Case{ShaderStage::Vertex, StorageKind::Output, "ShaderViewportIndexLayerEXT"}}) {
        GpuGraphicsState state;
        state.Topology = InputTopology::Points;
        B b(GraphicsDefinitions(c.stage, state));
        b.AddFunction();
        b.AddIo(c.kind, IoVariable::ViewportIndex);
        // Vertices can be emitted in the geometry stage alone, so the other two cases keep an
        // empty body.
        if (c.stage == ShaderStage::Geometry)
            b.Append(b.Main(), b.Op(IntermediateRepresentation::Instruction::EmitVertex, {}));
        std::string text = ValidModule(b);
        EXPECT_EQ(Count(text, std::string("OpCapability ") + c.expected + "\n"), 1) << c.expected;
    }
}

TEST(Declarations, TransformFeedbackOutputsAreDecoratedAndSplitByComponents) {
    // Position words 28-31 and one lone word of user location 0 are captured.
    std::vector<Translation::TransformFeedbackOutput> outputs(128);
    // The table is indexed by output word. Words 28 to 31 go to byte offsets 0, 4, 8 and 12 of
    // buffer 0; word 32 follows at 16, which fills the stride of 20 bytes.
    for (int32_t i = 0; i < 4; i++) outputs[static_cast<size_t>(28 + i)] = {0, 4 * i, 20};
    outputs[32] = {0, 16, 20};
    GpuGraphicsState state;
    // The mask has one bit per vector of four words: word 28 lies in vector 7 and word 32 in
    // vector 8.
    B b(GraphicsDefinitions(ShaderStage::Vertex, state, outputs, (1ull << 7) | (1ull << 8)));
    b.AddFunction();
    b.AddIo(StorageKind::Output, IoVariable::Position);
    b.AddIo(StorageKind::Output, IoVariable::UserDefined, 0);
    b.Append(b.Main(),
             b.Mem(IntermediateRepresentation::Instruction::Store, StorageKind::Output,
                   {b.Const(static_cast<int32_t>(IoVariable::UserDefined)), b.Const(0), b.Const(0), b.ConstF(1.0f)}));

    std::string text = ValidModule(b);
    EXPECT_EQ(Count(text, "OpCapability TransformFeedback"), 1);
    EXPECT_EQ(Count(text, "OpExecutionMode %\\w+ Xfb"), 1);
    // The lone component becomes a scalar with a component decoration.
    EXPECT_EQ(Count(text, "OpVariable %_ptr_Output_float Output"), 1) << text;
    EXPECT_EQ(Count(text, "Component 0"), 1);
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ Offset 16"), 1);
    // Position is member 0 of the per-vertex block, so its capture decorations sit on the member,
    // whereas the user output carries them on its variable.
    EXPECT_EQ(Count(text, "OpMemberDecorate %gl_PerVertex 0 XfbBuffer 0"), 1);
    EXPECT_EQ(Count(text, "OpMemberDecorate %gl_PerVertex 0 Offset 0"), 1);
}

TEST(Declarations, IntegerBuiltInsAreFlatInFragmentShaders) {
    GpuGraphicsState state;
    state.OriginUpperLeft = true;
    B b(GraphicsDefinitions(ShaderStage::Fragment, state));
    b.AddFunction();
    // Four of the six are integers, single or vector, and need Flat, since integers can't be
    // interpolated. The coordinate is floating point and the facing flag is boolean, so those two
    // stay undecorated.
    for (IoVariable variable : {IoVariable::PrimitiveId, IoVariable::SubgroupLaneId, IoVariable::SubgroupEqMask,
                                IoVariable::SubgroupLtMask, IoVariable::FragmentCoord, IoVariable::FrontFacing}) {
        b.AddIo(StorageKind::Input, variable);
    }
    std::string text = ValidModule(b);
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ Flat"), 4);
}

TEST(Declarations, FragmentOriginIsUpperLeftForVulkan) {
    for (int32_t targetApi : {0, 1}) {
        GpuGraphicsState state;
        // The state asks for a lower-left origin. Target 0 follows it, while target 1 must
        // override it, because Vulkan accepts just the upper-left origin.
        state.OriginUpperLeft = false;
        B b(GraphicsDefinitions(ShaderStage::Fragment, state));
        b.TargetApi = targetApi;
        b.AddFunction();
        // Generated directly instead of through ValidModule, so that validation can be limited to
        // the Vulkan target.
        std::vector<uint32_t> words = b.Generate();
        std::string text = SpirvTools::Disassemble(words);
        if (targetApi == 1) {
            EXPECT_TRUE(SpirvTools::Validate(words).valid);
            EXPECT_EQ(Count(text, "OriginUpperLeft"), 1);
        } else {
            EXPECT_EQ(Count(text, "OriginLowerLeft"), 1);
        }
    }
}

} // namespace
} // namespace Ferrow::Tests
