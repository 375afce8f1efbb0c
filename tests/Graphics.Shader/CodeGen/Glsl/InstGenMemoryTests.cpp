/*
 * Checks the GLSL printed for operations on buffers, shared memory, stage inputs and outputs,
 * textures and images. The order of an operation's sources is the main contract: the printer reads
 * them by position, and flags or the declared type decide which positions exist. A test declares
 * its resources, then makes its locals, which fixes the names temp_0, temp_1 and so on, and then
 * compares one expression per case. Resources are found by binding number, and the values moved
 * are converted to the type of the declared field or image format.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "GlslPrinterFixture.h"
#include "Graphics.Shader/CodeGen/Glsl/Instructions/InstGen.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using CodeGen::Glsl::Instructions::InstGen::GetExpression;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::TextureFlags;
using StructuredIr::BufferDefinition;
using StructuredIr::StructureField;
using StructuredIr::StructureType;

class GlslInstGenMemory : public GlslPrinterFixture {
protected:
    // The first source of a memory operation selects one of these: 1 is cb1 and 2 is sb0 by their
    // bindings, and 0 is the shared memory, the first one added. Its 64 words give the clamp to 63
    // in the expected texts.
    GlslInstGenMemory() {
        const AggregateType v4f = AggregateType::Array | AggregateType::Vector4 | AggregateType::FP32;
        properties_.AddOrUpdateConstantBuffer(BufferDefinition{"cb1", StructureType({{v4f, "data", 4096}}), 0, 0, 1});
        properties_.AddOrUpdateStorageBuffer(
            BufferDefinition{"sb0", StructureType({{AggregateType::Array | AggregateType::U32, "data", 0}}), 1, 0, 2});
        properties_.AddSharedMemory({"shared_mem", AggregateType::Array | AggregateType::U32, 64});
    }

    IAstNode* Io(IoVariable variable) { return Const(static_cast<int32_t>(variable)); }

    // With an array length above 1 the sources of an operation begin with the array index, ahead
    // of the coordinates.
    void AddTexture(int32_t binding, SamplerType type, std::string name, int32_t arrayLength = 1) {
        properties_.AddOrUpdateTexture(TextureDefinition{std::move(name), 0, binding, arrayLength, type});
    }
    // The format decides the vector type of stored values and whether an atomic works on int or
    // uint.
    void AddImage(int32_t binding, SamplerType type, TextureFormat format, std::string name) {
        properties_.AddOrUpdateImage(TextureDefinition{std::move(name), 0, binding, 1, type, format});
    }
};

// For buffers the sources are the binding, the field, the array index and, for a vector, the
// component; shared memory has no field. The value to store or the operands of an atomic come
// last. They are converted to the unsigned element type, so a float is stored through
// floatBitsToUint.
TEST_F(GlslInstGenMemory, BufferAndSharedMemoryAccesses) {
    AstOperand* i = Local(AggregateType::S32);  // temp_0
    AstOperand* u = Local(AggregateType::U32);  // temp_1
    AstOperand* f = Local(AggregateType::FP32); // temp_2
    struct Case {
        IAstNode* node;
        const char* text;
    };
    // The clamp is unsigned: a constant index of -1 counts as 0xFFFFFFFF and becomes 63, just as
    // 64 does. A signed index is cast to uint first so that both arguments of min have one type. A
    // component that is not constant cannot be a swizzle letter and is printed in brackets.
    const Case cases[] = {
        // A constant last index of a vector field picks a component.
        {Mem(Instruction::Load, StorageKind::ConstantBuffer, {Const(1), Const(0), i, Const(2)}), "cb1.data[temp_0].z"},
        {Mem(Instruction::Load, StorageKind::ConstantBuffer, {Const(1), Const(0), Const(3), i}), "cb1.data[3][temp_0]"},
        {Mem(Instruction::Store, StorageKind::StorageBuffer, {Const(2), Const(0), i, f}),
         "sb0.data[temp_0] = floatBitsToUint(temp_2)"},
        {Mem(Instruction::Store, StorageKind::SharedMemory, {Const(0), u, i}),
         "shared_mem[min(temp_1, 63u)] = uint(temp_0)"},
        // Shared memory indexes are clamped to its last word; constants are clamped here.
        {Mem(Instruction::Load, StorageKind::SharedMemory, {Const(0), Const(63)}), "shared_mem[63]"},
        {Mem(Instruction::Load, StorageKind::SharedMemory, {Const(0), Const(64)}), "shared_mem[63]"},
        {Mem(Instruction::Load, StorageKind::SharedMemory, {Const(0), Const(-1)}), "shared_mem[63]"},
        {Mem(Instruction::AtomicAdd, StorageKind::StorageBuffer, {Const(2), Const(0), i, u}),
         "atomicAdd(sb0.data[temp_0], temp_1)"},
        {Mem(Instruction::AtomicCompareAndSwap, StorageKind::SharedMemory, {Const(0), i, u, Const(7)}),
         "atomicCompSwap(shared_mem[min(uint(temp_0), 63u)], temp_1, 7u)"},
        {Mem(Instruction::AtomicMaxU32, StorageKind::SharedMemory, {Const(0), i, u}),
         "atomicMax(shared_mem[min(uint(temp_0), 63u)], temp_1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetExpression(Context(), c.node), c.text);

    // GLSL takes the sign of an atomic maximum from the memory, which is unsigned here.
    EXPECT_THROW(GetExpression(Context(), Mem(Instruction::AtomicMaxS32, StorageKind::SharedMemory, {Const(0), i, i})),
                 Common::NotSupportedException);
    try {
        // The binding selects a declaration while printing, so it has to be known then and cannot
        // be a local.
        GetExpression(Context(), Mem(Instruction::Load, StorageKind::ConstantBuffer, {i, Const(0), i}));
        ADD_FAILURE();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "First input of Load with ConstantBuffer storage must be a constant operand.");
    }
    try {
        GetExpression(Context(), Mem(Instruction::Load, StorageKind::GlobalMemory, {i, i}));
        ADD_FAILURE();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Invalid storage kind GlobalMemory.");
    }
    // No constant buffer is declared at binding 9, and the lookup fails instead of printing a
    // made-up name.
    EXPECT_THROW(GetExpression(Context(), Mem(Instruction::Load, StorageKind::ConstantBuffer, {Const(9), Const(0), i})),
                 Common::KeyNotFoundException);
}

// The sources start with the variable. For a user-defined one the location follows, then the
// vertex index where the stage has one, then the component, and for a store the value.
TEST_F(GlslInstGenMemory, InputsAndOutputsByStage) {
    struct Case {
        ShaderStage stage;
        bool inputsIndexed;
        Instruction inst;
        StorageKind kind;
        std::vector<int32_t> constants; // sources that are constants; -1 marks the local vertex index
        const char* text;
    };
    // Usable as a marker because none of the real constants in the table is negative.
    const int32_t V = -1;
    const auto userDefined = static_cast<int32_t>(IoVariable::UserDefined);
    const auto position = static_cast<int32_t>(IoVariable::Position);
    const auto clip = static_cast<int32_t>(IoVariable::ClipDistance);
    const auto outer = static_cast<int32_t>(IoVariable::TessellationLevelOuter);
    // For {userDefined, 2, V, 3} the location 2 enters the name, V picks the vertex and 3 is the
    // component w. Clip distances and tessellation levels are arrays of floats, so their last
    // index is printed in brackets and not as a letter. A fragment input has no vertex index, so
    // with indexed inputs V is the attribute index there. The vertex index given for a
    // tessellation-control store is replaced by gl_InvocationID.
    const Case cases[] = {
        {ShaderStage::Vertex, false, Instruction::Load, StorageKind::Input, {userDefined, 3, 1}, "in_attr3.y"},
        {ShaderStage::Geometry,
         false,
         Instruction::Load,
         StorageKind::Input,
         {position, V, 1},
         "gl_in[temp_0].gl_Position.y"},
        {ShaderStage::Geometry,
         false,
         Instruction::Load,
         StorageKind::Input,
         {userDefined, 2, V, 3},
         "in_attr2[temp_0].w"},
        // A tessellation-control shader writes only its own vertex, built-ins included.
        {ShaderStage::TessellationControl,
         false,
         Instruction::Store,
         StorageKind::Output,
         {userDefined, 2, V, 1, 0},
         "out_attr2[gl_InvocationID].y = 0.0"},
        {ShaderStage::TessellationControl,
         false,
         Instruction::Store,
         StorageKind::Output,
         {position, V, 0, 0},
         "gl_out[gl_InvocationID].gl_Position.x = 0.0"},
        {ShaderStage::TessellationControl,
         false,
         Instruction::Store,
         StorageKind::Output,
         {clip, V, 5, 0},
         "gl_out[gl_InvocationID].gl_ClipDistance[5] = 0.0"},
        {ShaderStage::TessellationControl,
         false,
         Instruction::Load,
         StorageKind::Input,
         {position, V, 2},
         "gl_in[temp_0].gl_Position.z"},
        {ShaderStage::TessellationControl,
         false,
         Instruction::Store,
         StorageKind::OutputPerPatch,
         {outer, 2, 0},
         "gl_TessLevelOuter[2] = 0.0"},
        {ShaderStage::TessellationControl,
         false,
         Instruction::Load,
         StorageKind::OutputPerPatch,
         {userDefined, 1, 2},
         "patch_attr_1.z"},
        // Indexed attribute arrays keep their per-vertex index in front.
        {ShaderStage::TessellationEvaluation,
         true,
         Instruction::Load,
         StorageKind::Input,
         {userDefined, V, V, 0},
         "in_attr[temp_0][temp_0].x"},
        {ShaderStage::Fragment, true, Instruction::Load, StorageKind::Input, {userDefined, V, 3}, "in_attr[temp_0].w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Also drops the previous context, so the one local made for each case is named temp_0
        // again.
        SetStage(c.stage);
        // Has to come after SetStage, which makes new definitions, and before Local, which builds
        // the context.
        definitions_->InputsIndexed = c.inputsIndexed;
        AstOperand* vertex = Local(AggregateType::S32);
        std::vector<IAstNode*> sources;
        // The same local stands in wherever the marker appears, even twice in one case.
        for (int32_t value : c.constants) sources.push_back(value == V ? static_cast<IAstNode*>(vertex) : Const(value));
        EXPECT_EQ(GetExpression(Context(), Mem(c.inst, c.kind, sources)), c.text);
    }
}

TEST_F(GlslInstGenMemory, TextureSamplesAndQueries) {
    // The bias and the level query are a fragment's.
    SetStage(ShaderStage::Fragment);
    const SamplerType s2d = SamplerType::Texture2D;
    AddTexture(1, s2d, "tex");
    AddTexture(2, s2d | SamplerType::Array | SamplerType::Shadow, "shadow_array");
    AddTexture(3, SamplerType::TextureCube | SamplerType::Array | SamplerType::Shadow, "shadow_cube_array");
    AddTexture(4, SamplerType::Texture1D | SamplerType::Shadow, "shadow_1d");
    // Four textures under one binding, used to show the index that leads the sources.
    AddTexture(5, s2d, "many", 4);
    AddTexture(6, s2d, "samp");
    AddTexture(7, SamplerType::TextureBuffer, "texels");
    AstOperand* x = Local(AggregateType::FP32); // temp_0
    AstOperand* y = Local(AggregateType::FP32); // temp_1
    AstOperand* i = Local(AggregateType::S32);  // temp_2
    AstOperand* r = Local(AggregateType::FP32); // temp_3
    const Instruction sample = Instruction::TextureSample;
    const TextureFlags none = TextureFlags::None;
    struct Case {
        IAstNode* node;
        const char* text;
    };
    // For samples the index is a mask of components, bit 0 being x: 0b0101 prints ".xz". For
    // queries it is a plain number: 0 is ".r", and 3 on a size query asks for the level count. An
    // integer layer is cast to float because it shares a vector with the coordinates. A cube array
    // fills that vector with three coordinates and the layer, so its reference becomes a separate
    // argument. A 1D shadow lookup in GLSL takes a vec3 with an unused middle value, hence the
    // 0.0.
    const Case cases[] = {
        {Tex(sample, s2d, none, 1, 0b1111, {x, y}), "texture(tex, vec2(temp_0, temp_1)).xyzw"},
        {Tex(sample, s2d, TextureFlags::LodLevel, 1, 0b0101, {x, y, r}),
         "textureLod(tex, vec2(temp_0, temp_1), temp_3).xz"},
        {Tex(sample, s2d, TextureFlags::IntCoords | TextureFlags::LodLevel, 1, 0b0011, {i, i, i}),
         "texelFetch(tex, ivec2(temp_2, temp_2), temp_2).xy"},
        // The reference rides in the coordinates and the result is one value.
        {Tex(sample, s2d | SamplerType::Array | SamplerType::Shadow, none, 2, 1, {x, y, i, r}),
         "texture(shadow_array, vec4(temp_0, temp_1, float(temp_2), temp_3))"},
        {Tex(sample, SamplerType::TextureCube | SamplerType::Array | SamplerType::Shadow, none, 3, 1, {x, y, x, i, r}),
         "texture(shadow_cube_array, vec4(temp_0, temp_1, temp_0, float(temp_2)), temp_3)"},
        {Tex(sample, SamplerType::Texture1D | SamplerType::Shadow, none, 4, 1, {x, r}),
         "texture(shadow_1d, vec3(temp_0, 0.0, temp_3))"},
        {Tex(sample, s2d, TextureFlags::Gather | TextureFlags::Offsets, 1, 0b1111,
             {x, y, i, i, i, i, i, i, i, i, Const(2)}),
         "textureGatherOffsets(tex, vec2(temp_0, temp_1), ivec2[4](ivec2(temp_2, temp_2), ivec2(temp_2, temp_2), "
         "ivec2(temp_2, temp_2), ivec2(temp_2, temp_2)), 2).xyzw"},
        {Tex(sample, s2d, TextureFlags::Derivatives | TextureFlags::Offset, 1, 1, {x, y, x, y, y, x, i, i}),
         "textureGradOffset(tex, vec2(temp_0, temp_1), vec2(temp_0, temp_1), vec2(temp_1, temp_0), "
         "ivec2(temp_2, temp_2)).x"},
        {Tex(sample, s2d, TextureFlags::LodBias, 5, 1, {i, x, y, r}),
         "texture(many[temp_2], vec2(temp_0, temp_1), temp_3).x"},
        {Tex(sample, s2d, none, 1, 1, {x, y}, TextureFormat::Unknown, 6),
         "texture(sampler2D(tex, samp), vec2(temp_0, temp_1)).x"},
        {Tex(Instruction::Lod, s2d, none, 1, 1, {x, y}), "textureQueryLod(tex, vec2(temp_0, temp_1)).g"},
        {Tex(Instruction::TextureQuerySize, s2d, none, 1, 0, {i}), "textureSize(tex, temp_2).r"},
        {Tex(Instruction::TextureQuerySize, s2d, none, 1, 3, {i}), "textureQueryLevels(tex)"},
        {Tex(Instruction::TextureQuerySize, SamplerType::TextureBuffer, none, 7, 0, {i}), "textureSize(texels).r"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetExpression(Context(), c.node), c.text);
}

// What glslang takes in each stage and for each declaration: a bias only in fragments (elsewhere
// the biased level is the bias, printed in the level's place although its source follows the
// offsets), a cube's size without a third axis, the level query in the declared coordinates.
TEST_F(GlslInstGenMemory, SamplesFitTheStageAndTheDeclaration) {
    const SamplerType s2d = SamplerType::Texture2D;
    const SamplerType cube = SamplerType::TextureCube;
    const TextureFlags bias = TextureFlags::LodBias;
    struct Case {
        ShaderStage stage;
        Instruction inst;
        SamplerType type;
        TextureFlags flags;
        int32_t binding;
        int32_t index;
        // The names follow the positions, so a source printed in the wrong place shows up as a
        // wrong number in the text.
        int32_t sources; // temp_0 .. temp_(n-1), floats then ints as the form reads them
        const char* text;
    };
    // In the geometry case the sources are two coordinates, two offsets and the bias. The bias,
    // temp_4, is therefore printed before the offset made of temp_2 and temp_3. The third size of
    // a plain cube is the constant 1, while a cube array has a real third size, its layers. The
    // level query names a 2D type but binding 2 is declared as a cube, so a 0.0 is added to make a
    // vec3. A texture that is not multisampled reports 1 sample.
    const Case cases[] = {
        {ShaderStage::Vertex, Instruction::TextureSample, s2d, bias, 1, 1, 3,
         "textureLod(tex, vec2(temp_0, temp_1), temp_2).x"},
        {ShaderStage::Geometry, Instruction::TextureSample, s2d, bias | TextureFlags::Offset, 1, 1, 5,
         "textureLodOffset(tex, vec2(temp_0, temp_1), temp_4, ivec2(temp_2, temp_3)).x"},
        {ShaderStage::Compute, Instruction::TextureSample, s2d, TextureFlags::None, 1, 1, 2,
         "texture(tex, vec2(temp_0, temp_1)).x"},
        {ShaderStage::Fragment, Instruction::TextureSample, s2d, bias | TextureFlags::Offset, 1, 1, 5,
         "textureOffset(tex, vec2(temp_0, temp_1), ivec2(temp_2, temp_3), temp_4).x"},
        {ShaderStage::Vertex, Instruction::TextureQuerySize, cube, TextureFlags::None, 2, 1, 1,
         "textureSize(sky, temp_0).g"},
        {ShaderStage::Vertex, Instruction::TextureQuerySize, cube, TextureFlags::None, 2, 2, 1, "1"},
        {ShaderStage::Vertex, Instruction::TextureQuerySize, cube | SamplerType::Array, TextureFlags::None, 3, 2, 1,
         "textureSize(skies, temp_0).b"},
        {ShaderStage::Fragment, Instruction::Lod, s2d, TextureFlags::None, 2, 0, 2,
         "textureQueryLod(sky, vec3(temp_0, temp_1, 0.0)).r"},
        {ShaderStage::Fragment, Instruction::TextureQuerySamples, s2d, TextureFlags::None, 1, 0, 0, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Gives each case a new context, so its sources are numbered from temp_0. The textures are
        // declared again before the first local brings that context into being.
        SetStage(c.stage);
        AddTexture(1, s2d, "tex");
        AddTexture(2, cube, "sky");
        AddTexture(3, cube | SamplerType::Array, "skies");
        bool offset = Common::HasFlag(c.flags, TextureFlags::Offset);
        std::vector<IAstNode*> sources;
        for (int32_t n = 0; n < c.sources; n++) {
            // A size query takes an integer level. With an offset, sources 2 and 3 are its two
            // integers, after the two coordinates; the bias behind them stays a float.
            bool integer = c.inst == Instruction::TextureQuerySize || (offset && (n == 2 || n == 3));
            sources.push_back(Local(integer ? AggregateType::S32 : AggregateType::FP32));
        }
        EXPECT_EQ(GetExpression(Context(), Tex(c.inst, c.type, c.flags, c.binding, c.index, sources)), c.text);
    }

    // One combined sampler cannot be declared both with and without comparison.
    SetStage(ShaderStage::Fragment);
    AddTexture(1, s2d, "tex");
    // Two coordinates and the reference value that a shadow sample would read, so the source list
    // is complete and the clash with the declaration is what throws.
    std::vector<IAstNode*> sources{Local(AggregateType::FP32), Local(AggregateType::FP32), Local(AggregateType::FP32)};
    EXPECT_THROW(GetExpression(Context(), Tex(Instruction::TextureSample, s2d | SamplerType::Shadow, TextureFlags::None,
                                              1, 1, sources)),
                 Common::NotSupportedException);
}

// Without the shadow-LOD forms the level is not printed, but its source is stepped over, so the
// offset after it is still the offset.
TEST_F(GlslInstGenMemory, DroppedShadowLevelKeepsTheLaterSourcesInPlace) {
    // Must be cleared before the first Local() below, which builds the context from these
    // capabilities.
    host_.SupportsTextureShadowLod = false;
    const SamplerType type = SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;
    AddTexture(2, type, "shadow_array");
    AstOperand* x = Local(AggregateType::FP32);   // temp_0
    AstOperand* i = Local(AggregateType::S32);    // temp_1
    AstOperand* r = Local(AggregateType::FP32);   // temp_2
    AstOperand* lod = Local(AggregateType::FP32); // temp_3
    AstOperand* o = Local(AggregateType::S32);    // temp_4
    // By position: 0 and 1 are the coordinates, 2 the layer, 3 the reference, 4 the level, 5 and 6
    // the offset. If position 4 were not consumed, the offset would be read from temp_3 and
    // temp_4, mixing a float level into an integer vector.
    IAstNode* node = Tex(Instruction::TextureSample, type, TextureFlags::LodLevel | TextureFlags::Offset, 2, 1,
                         {x, x, i, r, lod, o, o});
    EXPECT_EQ(GetExpression(Context(), node),
              "textureOffset(shadow_array, vec4(temp_0, temp_0, float(temp_1), temp_2), ivec2(temp_4, temp_4))");
}

// Loads and stores take the coordinates first, including the layer of an array, and a store then
// takes its components. An atomic takes its operands after the coordinates; for compare-and-swap
// these are two.
TEST_F(GlslInstGenMemory, ImageLoadsStoresAndAtomics) {
    const SamplerType s2d = SamplerType::Texture2D;
    AddImage(1, s2d, TextureFormat::R32Uint, "img_u");
    AddImage(2, s2d | SamplerType::Array, TextureFormat::R8G8B8A8Unorm, "img_f");
    AddImage(3, s2d, TextureFormat::R32Sint, "img_s");
    AstOperand* i = Local(AggregateType::S32);  // temp_0
    AstOperand* f = Local(AggregateType::FP32); // temp_1
    AstOperand* u = Local(AggregateType::U32);  // temp_2
    struct Case {
        IAstNode* node;
        const char* text;
    };
    // A store writes a whole vector, so components without a source are filled with zero of the
    // right type: two floats become vec4(temp_1, temp_1, 0.0, 0.0). Increment and decrement have
    // no operand and are printed as adding 1u or -1. Atomics on the unsigned image return uint and
    // are cast to int, while those on the signed image need no cast for the result but convert a
    // U32 operand on the way in. The load mask 0b1011 leaves out z and prints ".xyw".
    const Case cases[] = {
        {Tex(Instruction::ImageLoad, s2d | SamplerType::Array, TextureFlags::None, 2, 0b1011, {i, i, i},
             TextureFormat::R8G8B8A8Unorm),
         "imageLoad(img_f, ivec3(temp_0, temp_0, temp_0)).xyw"},
        {Tex(Instruction::ImageStore, s2d | SamplerType::Array, TextureFlags::None, 2, 0, {i, i, i, f, f},
             TextureFormat::R8G8B8A8Unorm),
         "imageStore(img_f, ivec3(temp_0, temp_0, temp_0), vec4(temp_1, temp_1, 0.0, 0.0))"},
        {Tex(Instruction::ImageStore, s2d, TextureFlags::None, 1, 0, {i, i, f}, TextureFormat::R32Uint),
         "imageStore(img_u, ivec2(temp_0, temp_0), uvec4(floatBitsToUint(temp_1), 0u, 0u, 0u))"},
        {Tex(Instruction::ImageAtomic, s2d, TextureFlags::Increment, 1, 1, {i, i}, TextureFormat::R32Uint),
         "int(imageAtomicAdd(img_u, ivec2(temp_0, temp_0), 1u))"},
        {Tex(Instruction::ImageAtomic, s2d, TextureFlags::Decrement, 3, 1, {i, i}, TextureFormat::R32Sint),
         "imageAtomicAdd(img_s, ivec2(temp_0, temp_0), -1)"},
        {Tex(Instruction::ImageAtomic, s2d, TextureFlags::CAS, 1, 1, {i, i, u, u}, TextureFormat::R32Uint),
         "int(imageAtomicCompSwap(img_u, ivec2(temp_0, temp_0), temp_2, temp_2))"},
        {Tex(Instruction::ImageAtomic, s2d, TextureFlags::Maximum, 3, 1, {i, i, u}, TextureFormat::R32Sint),
         "imageAtomicMax(img_s, ivec2(temp_0, temp_0), int(temp_2))"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetExpression(Context(), c.node), c.text);
}

} // namespace
} // namespace Ferrow::Tests
