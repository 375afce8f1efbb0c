// Shadow-spread scaling of constant-buffer loads: which loads are scaled, and that a use of the
// value's bits as an integer never is. Every module passes spirv-val; the values are proven on
// the device by the fragment draw of the command-line tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/SamplerType.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/SupportBuffer.h"
#include "Graphics.Shader/TextureDefinition.h"
#include "StructuredProgramBuilder.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using I = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::StorageKind;
using Translation::AggregateType;
using Translation::ShaderDefinitions;

// The flags together gate the scaling. Rows below that drop Array or Shadow, or swap Texture2D for
// TextureCube, expect no scaling, while adding Multisample still does.
constexpr SamplerType ArrayShadow = SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;

// Compute takes the builder's own definitions. The other stages are built from a value-initialised
// graphics state, so between those rows only the stage differs.
ShaderDefinitions Definitions(ShaderStage stage) {
    if (stage == ShaderStage::Compute) return B::ComputeDefinitions(1);
    GpuGraphicsState state{};
    return ShaderDefinitions(stage, state, false, 1, OutputTopology::PointList, 0, {}, 0xff, false, false, true, 0,
                             std::nullopt);
}

// How the program reads the loaded value.
enum class Use { Float, SignedInt, UnsignedInt, FloatLocal, IntLocal, FloatAndInt, LocalCopied, CallArgument };

// The defaults describe a load that is scaled: component 0 of element 56 of fp_c3, read as a float
// in a fragment shader that declares an array shadow texture. A row names just what it changes, so
// changing a default silently changes the meaning of the rows that leave it out. Designated
// initialisers must follow the order of the fields here.
struct Case {
    const char* name;
    ShaderStage stage = ShaderStage::Fragment;
    std::optional<SamplerType> texture = ArrayShadow;
    const char* bufferName = "fp_c3";
    int32_t element = 56;
    int32_t component = 0;
    bool dynamicElement = false;
    Use use = Use::Float;
    // The loads scaled: accesses to the support buffer's shadow_spread.
    int scaled = 1;
    // Locals given a float view beside the bits they hold.
    int views = 0;
};

struct Generated {
    std::string Text;
    int FloatLocals = 0; // the program's own
};

// Counts plain substring matches, so a pattern also matches inside a longer token. Callers must
// end the pattern where a longer id could follow.
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) count++;
    return count;
}

// The fragment program of the case: a load of binding 1 read the way the case says, each use
// kept by an assignment to a local.
Generated Module(const Case& c) {
    Generated generated;
    B b(Definitions(c.stage));
    b.AddFunction();
    // The target of the call in the CallArgument case, which names it by index 1. It is added for
    // every case, after the main function, so that the index holds.
    b.AddFunction(AggregateType::Void, {AggregateType::S32});
    b.Properties.AddOrUpdateConstantBuffer(
        StructuredIr::BufferDefinition{"support_buffer", SupportBuffer::GetStructureType(), 0, 0, 0});
    b.AddConstantBuffer(1);
    StructuredIr::BufferDefinition game = *b.Properties.ConstantBuffers().Find(1);
    // The name is part of what is tested: the fp_c4 row differs from the defaults in nothing else.
    // The copy keeps the rest of the definition as the builder made it.
    game.Name = c.bufferName;
    b.Properties.AddOrUpdateConstantBuffer(game);
    // The texture is declared but no instruction samples it, so the declaration alone decides
    // whether the load is scaled.
    if (c.texture) {
        TextureDefinition texture;
        texture.Name = "shadow";
        texture.Binding = 2;
        texture.Type = *c.texture;
        b.Properties.AddOrUpdateTexture(texture);
    }

    B::IAstNode* element = b.Const(c.element);
    // The index has the same value but reaches the load through a local, so it is no longer a
    // constant node. The row with a dynamic index expects no scaling even though the local holds
    // 56.
    if (c.dynamicElement) {
        B::AstOperand* index = b.Local(AggregateType::S32);
        b.Append(b.Main(), b.Assign(index, b.Const(c.element)));
        element = index;
    }
    B::AstOperation* load =
        b.Mem(I::Load, StorageKind::ConstantBuffer, {b.Const(1), b.Const(0), element, b.Const(c.component)});
    // Assigns the value to a new local and returns that local so a case can read it again. The
    // bool adds one to FloatLocals for each FP32 local, which the test needs to tell the program's
    // float variables from added views.
    auto keep = [&](AggregateType type, B::IAstNode* value) {
        B::AstOperand* local = b.Local(type);
        generated.FloatLocals += type == AggregateType::FP32;
        b.Append(b.Main(), b.Assign(local, value));
        return local;
    };
    // Both trees share the one load node and are built for every case. A tree enters the program
    // only when a case below passes it to keep.
    B::AstOperation* floatUse = b.Op(I::Add | I::FP32, {load, b.ConstF(1.0f)});
    B::AstOperation* intUse = b.Op(I::Add, {load, b.Const(1)});
    switch (c.use) {
    case Use::Float: keep(AggregateType::FP32, floatUse); break;
    case Use::SignedInt: keep(AggregateType::S32, intUse); break;
    case Use::UnsignedInt: keep(AggregateType::U32, b.Op(I::ShiftRightU32, {load, b.Const(23)})); break;
    case Use::FloatLocal: keep(AggregateType::FP32, load); break;
    case Use::IntLocal: keep(AggregateType::S32, load); break;
    case Use::FloatAndInt:
        // One node read by both, as propagation leaves it: each reader generates it again.
        keep(AggregateType::FP32, floatUse);
        // The integer reader must get the unscaled bits, so the row expects one scaled load
        // although two readers use the node.
        keep(AggregateType::S32, intUse);
        break;
    // The load passes through a float local into an integer local, which is then read both ways.
    // Two of the four locals are FP32 and each of the two copies gets a view, so the test expects
    // 2 + 2 = 4 float variables, yet one scaled load.
    case Use::LocalCopied: {
        B::AstOperand* first = keep(AggregateType::FP32, load);
        B::AstOperand* second = keep(AggregateType::S32, first);
        keep(AggregateType::FP32, b.Op(I::Add | I::FP32, {second, b.ConstF(1.0f)}));
        keep(AggregateType::S32, b.Op(I::Add, {second, b.Const(1)}));
        break;
    }
    // An integer local handed to a call is read as bits, so the row expects neither a scaled load
    // nor a float view.
    case Use::CallArgument: {
        B::AstOperand* argument = keep(AggregateType::S32, load);
        b.Append(b.Main(), b.Op(I::Call, {b.Const(1), argument}));
        break;
    }
    }
    generated.Text = ValidModule(b);
    return generated;
}

TEST(ShadowSpread, ScalesOnlyFloatUsesOfTheSpreadElement) {
    // Rows without .scaled expect one scaled load. Components 0 and 1 are scaled, 2 and 3 are not,
    // and views counts float variables beyond those the program declares.
    const Case cases[] = {
        {.name = "x read as a float"},
        {.name = "y read as a float", .component = 1},
        {.name = "z", .component = 2, .scaled = 0},
        {.name = "w", .component = 3, .scaled = 0},
        {.name = "another element", .element = 57, .scaled = 0},
        {.name = "element 56 of a multisampled array shadow texture's shader",
         .texture = ArrayShadow | SamplerType::Multisample},
        {.name = "assigned to a float local", .use = Use::FloatLocal, .views = 1},
        {.name = "vertex stage", .stage = ShaderStage::Vertex, .scaled = 0},
        {.name = "compute stage", .stage = ShaderStage::Compute, .scaled = 0},
        {.name = "no texture", .texture = std::nullopt, .scaled = 0},
        {.name = "plain 2D shadow texture", .texture = SamplerType::Texture2D | SamplerType::Shadow, .scaled = 0},
        {.name = "2D array texture without compare",
         .texture = SamplerType::Texture2D | SamplerType::Array,
         .scaled = 0},
        {.name = "cube array shadow texture",
         .texture = SamplerType::TextureCube | SamplerType::Array | SamplerType::Shadow,
         .scaled = 0},
        {.name = "the buffer fp_c4", .bufferName = "fp_c4", .scaled = 0},
        {.name = "dynamic element index", .dynamicElement = true, .scaled = 0},
        {.name = "signed integer use", .use = Use::SignedInt, .scaled = 0},
        {.name = "unsigned integer use", .use = Use::UnsignedInt, .scaled = 0},
        // The view holds the scaled value, the local the bits.
        {.name = "assigned to an integer local", .use = Use::IntLocal, .views = 1},
        {.name = "copied from local to local", .use = Use::LocalCopied, .views = 2},
        {.name = "local passed to a call", .use = Use::CallArgument, .scaled = 0},
        {.name = "integer local in a vertex shader", .stage = ShaderStage::Vertex, .use = Use::IntLocal, .scaled = 0},
        {.name = "float and integer uses of one load", .use = Use::FloatAndInt, .scaled = 1},
    };
    // The closing newline ends the match at the field index, so index 1 would not also match 12 or
    // a chain with a further index. The chain stops at the whole vector, which is why the factor
    // then needs an OpCompositeExtract.
    const std::string spreadAccess = "OpAccessChain %_ptr_Uniform_v4float %support_buffer %int_" +
                                     std::to_string(SupportBuffer::ShadowSpreadField) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Generated generated = Module(c);
        const std::string& text = generated.Text;
        EXPECT_EQ(Count(text, spreadAccess), static_cast<size_t>(c.scaled)) << text;
        // The factor is component x, and it multiplies.
        EXPECT_EQ(Count(text, "OpCompositeExtract %float"), static_cast<size_t>(c.scaled)) << text;
        // The programs themselves only add and shift, so a float multiplication can come only from
        // the scaling.
        EXPECT_EQ(Count(text, "OpFMul %float"), static_cast<size_t>(c.scaled)) << text;
        // For an integer local the sum is 0 + 1, for a plain float use 1 + 0. A missing view and a
        // needless one both fail.
        EXPECT_EQ(Count(text, "OpVariable %_ptr_Function_float Function"),
                  static_cast<size_t>(generated.FloatLocals + c.views))
            << text;
    }
}

} // namespace
} // namespace Ferrow::Tests
