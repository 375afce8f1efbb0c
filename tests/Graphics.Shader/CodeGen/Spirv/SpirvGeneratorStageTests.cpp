// One hand-built structured program per shader stage and per kind of structured control flow:
// every module must pass spirv-val for Vulkan 1.1 and carry the stage's capabilities.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/ShaderStage.h"
#include "Graphics.Shader/Translation/ImapPixelType.h"
#include "StructuredProgramBuilder.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using Translation::AggregateType;
using Translation::ShaderDefinitions;

// Capabilities every module gets before the stage's own.
const std::vector<std::string> CommonCapabilities = {"Shader",
                                                     "GroupNonUniformBallot",
                                                     "GroupNonUniformShuffle",
                                                     "GroupNonUniformVote",
                                                     "ImageBuffer",
                                                     "ImageGatherExtended",
                                                     "ImageQuery",
                                                     "SampledBuffer",
                                                     "Float64"};

// Returns capture group 1 of each match in text order. Repeats are kept, so a capability declared
// twice would appear twice and fail a list comparison.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
}

// Keeps the module's order, so comparing with an expected list also checks the order of
// declaration.
std::vector<std::string> Capabilities(const std::string& text) { return Matches(text, R"(OpCapability (\w+))"); }
// The group stops before the closing quote, which leaves the bare extension name.
std::vector<std::string> Extensions(const std::string& text) { return Matches(text, R"(OpExtension \"([^\"]+)\")"); }

// Takes the list by value, so appending the stage's own entries leaves CommonCapabilities
// unchanged for the other tests.
std::vector<std::string> With(std::vector<std::string> list, std::initializer_list<std::string> more) {
    list.insert(list.end(), more);
    return list;
}

// Adds the group that Matches needs, so callers pass plain patterns. It searches for substrings:
// "Location 3" would also count a line with "Location 31".
int Count(const std::string& text, const std::string& pattern) {
    return static_cast<int>(Matches(text, "(" + pattern + ")").size());
}

// The mode must appear exactly once. The newline at the end anchors the operands, so
// "OutputVertices 3" does not match "OutputVertices 32".
bool HasMode(const std::string& text, const std::string& mode) {
    return Count(text, "OpExecutionMode %\\w+ " + mode + "\n") == 1;
}

// Generates, validates and disassembles the builder's program.
ShaderDefinitions Graphics(ShaderStage stage, const GpuGraphicsState& state, int32_t threadsPerInputPrimitive = 1,
                           OutputTopology outputTopology = OutputTopology::PointList, int32_t maxOutputVertices = 0,
                           Common::Memory::Array32<Translation::ImapPixelType> imap = {}) {
    // Passthrough is always off here. The stage tests vary the invocation count, output topology,
    // vertex limit and imap, and leave the remaining arguments fixed.
    return ShaderDefinitions(stage, state, false, threadsPerInputPrimitive, outputTopology, maxOutputVertices, imap,
                             0xff, false, false, true, 0, std::nullopt);
}

// The first source of an input or output access is the variable as a constant. A user attribute's
// location comes next, then the vertex index if the variable is arrayed, then the component, and
// for a store the value last.
B::AstOperand* C(B& b, IntermediateRepresentation::IoVariable variable) {
    return b.Const(static_cast<int32_t>(variable));
}

using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Inst = IntermediateRepresentation::Instruction;

// One value travels through all four kinds of memory: constant buffer to shared, shared to local,
// local to storage buffer. Each step reads what the step before it wrote.
TEST(SpirvGeneratorStages, ComputeWithConstantStorageSharedAndLocalMemory) {
    B b(B::ComputeDefinitions(8));
    b.AddFunction();
    b.AddConstantBuffer(1);
    b.AddStorageBuffer(2);
    // The returned number is the first source of each later access to that memory, just as the
    // binding is for buffers.
    int32_t shared = b.AddSharedMemory(64);
    int32_t local = b.AddLocalMemory(16);

    // Holds the invocation id in a local, so the index expressions below reuse one operand.
    B::AstOperand* id = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(id, b.GlobalIdX()));
    // shared[id] = bits of cb1[0].y
    B::AstOperation* cbLoad =
        b.Mem(Inst::Load, StorageKind::ConstantBuffer, {b.Const(1), b.Const(0), b.Const(0), b.Const(1)});
    b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::SharedMemory, {b.Const(shared), id, cbLoad}));
    // local[id & 15] = shared[id]
    B::AstOperation* masked = b.Op(Inst::BitwiseAnd, {id, b.Const(15)});
    // The mask keeps the index within 0 to 15, in line with the 16 given to AddLocalMemory; an id
    // of 18 would become 2. The unmasked id is used for shared memory.
    B::AstOperation* sharedLoad = b.Mem(Inst::Load, StorageKind::SharedMemory, {b.Const(shared), id});
    b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::LocalMemory, {b.Const(local), masked, sharedLoad}));
    // sb2[id] = local[id & 15]
    B::AstOperation* localLoad = b.Mem(Inst::Load, StorageKind::LocalMemory, {b.Const(local), masked});
    // Reads back through the same masked index that the store used, so the value that leaves the
    // shader is the one put into local memory just before.
    b.Append(b.Main(), b.StoreStorage(2, id, localLoad));

    std::string text = ValidModule(b);
    // A compute shader adds nothing to the common list, so the two must be equal.
    EXPECT_EQ(Capabilities(text), CommonCapabilities);
    EXPECT_TRUE(Extensions(text).empty());
    EXPECT_NE(text.find("OpEntryPoint GLCompute"), std::string::npos);
    // The 8 is the width given to ComputeDefinitions; the other two dimensions are 1.
    EXPECT_TRUE(HasMode(text, "LocalSize 8 1 1")) << text;
    // Shared memory becomes the one Workgroup variable and local memory the one Private variable.
    EXPECT_EQ(Count(text, "OpVariable %_ptr_Workgroup"), 1);
    EXPECT_EQ(Count(text, "OpVariable %_ptr_Private"), 1);
    // BufferBlock marks the storage buffer and Block the constant buffer. The space in front of
    // Block in the next pattern keeps BufferBlock from being counted there as well.
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ BufferBlock"), 1);
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ Block"), 1);
}

TEST(SpirvGeneratorStages, VertexWritesPositionThroughThePerVertexBlock) {
    GpuGraphicsState state;
    B b(Graphics(ShaderStage::Vertex, state));
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.AddIo(StorageKind::Input, IoVariable::VertexIndex);
    b.AddIo(StorageKind::Output, IoVariable::Position);
    b.AddIo(StorageKind::Output, IoVariable::UserDefined, 1);

    // An access addresses one scalar, so copying a vec4 takes four loads and four stores.
    for (int32_t component = 0; component < 4; component++) {
        B::AstOperation* in =
            b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::UserDefined), b.Const(0), b.Const(component)});
        b.Append(b.Main(),
                 b.Mem(Inst::Store, StorageKind::Output, {C(b, IoVariable::Position), b.Const(component), in}));
    }
    B::AstOperation* vertex = b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::VertexIndex)});
    // VertexIndex loads as a signed integer, while the user output holds floats, so the value is
    // converted before it is stored.
    B::AstOperation* asFloat = b.Op(Inst::ConvertS32ToFP32, {vertex});
    b.Append(b.Main(),
             b.Mem(Inst::Store, StorageKind::Output, {C(b, IoVariable::UserDefined), b.Const(1), b.Const(0), asFloat}));

    std::string text = ValidModule(b);
    EXPECT_EQ(Capabilities(text), With(CommonCapabilities, {"DrawParameters"}));
    EXPECT_TRUE(Extensions(text).empty());
    // Position lives only in the unnamed output block.
    EXPECT_EQ(Count(text, "OpName %\\w+ \"gl_PerVertex\""), 1);
    // A separate Position variable next to the block member would raise this to two.
    EXPECT_EQ(Count(text, "BuiltIn Position"), 1);
    // A vertex shader has no per-vertex input block, so gl_in must not be declared.
    EXPECT_EQ(Count(text, "OpName %\\w+ \"gl_in\""), 0);
}

TEST(SpirvGeneratorStages, TessellationControlOutputsPerVertexAndPerPatch) {
    GpuGraphicsState state;
    // The 4 is the invocation count, which in this stage is also the number of output vertices;
    // the checks below look for it in the execution mode and in the array length.
    B b(Graphics(ShaderStage::TessellationControl, state, 4));
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::InvocationId);
    b.AddIo(StorageKind::Input, IoVariable::Position);
    b.AddIo(StorageKind::Output, IoVariable::Position);
    b.AddIo(StorageKind::OutputPerPatch, IoVariable::TessellationLevelOuter);
    b.AddIo(StorageKind::OutputPerPatch, IoVariable::UserDefined, 0);
    b.AddIo(StorageKind::Output, IoVariable::UserDefined, 0);

    // The same id picks the input vertex and the output vertex. A tessellation control invocation
    // may write per-vertex outputs only at its own index.
    B::AstOperand* invocation = b.Local(AggregateType::S32);
    b.Append(b.Main(), b.Assign(invocation, b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::InvocationId)})));
    B::AstOperation* x = b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::Position), invocation, b.Const(0)});
    b.Append(b.Main(),
             b.Mem(Inst::Store, StorageKind::Output, {C(b, IoVariable::Position), invocation, b.Const(0), x}));
    // The sources after the variable are location 0, the vertex index, component 2 and the value.
    b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::Output,
                             {C(b, IoVariable::UserDefined), b.Const(0), invocation, b.Const(2), x}));
    // The outer level is an array of four scalars, so the index picks an element and no component
    // follows.
    for (int32_t i = 0; i < 4; i++) {
        b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::OutputPerPatch,
                                 {C(b, IoVariable::TessellationLevelOuter), b.Const(i), b.ConstF(2.0f)}));
    }
    // A per-patch output has no vertex index: location 0 is followed directly by component 3.
    b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::OutputPerPatch,
                             {C(b, IoVariable::UserDefined), b.Const(0), b.Const(3), b.ConstF(1.0f)}));

    std::string text = ValidModule(b);
    EXPECT_EQ(Capabilities(text), With(CommonCapabilities, {"Tessellation"}));
    EXPECT_TRUE(HasMode(text, "OutputVertices 4"));
    // Per-vertex and per-patch attribute 0 share the interface's locations: the per-patch one
    // counts down from the top.
    EXPECT_EQ(Count(text, "Location 0"), 1) << text;
    // Per-patch attribute n takes location 31 - n, so attribute 0 lands on 31 and leaves location
    // 0 to the per-vertex output.
    EXPECT_EQ(Count(text, "Location 31"), 1);
    // The two are the outer tessellation level and the per-patch user attribute; the per-vertex
    // outputs must not carry the decoration.
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ Patch"), 2);
    // User outputs are arrays of the output vertex count.
    EXPECT_NE(text.find("OpTypeArray %v4float %uint_4"), std::string::npos);
}

// A per-vertex attribute on the location a per-patch one must take cannot be moved without the
// other stage knowing; the program is refused instead of linking wrongly.
TEST(SpirvGeneratorStages, PerPatchLocationTakenByAPerVertexAttributeIsRefused) {
    GpuGraphicsState state;
    B b(Graphics(ShaderStage::TessellationEvaluation, state));
    b.AddFunction();
    // Per-patch attribute 2 maps to location 31 - 2 = 29, exactly where the per-vertex attribute
    // on the next line sits.
    b.AddIo(StorageKind::InputPerPatch, IoVariable::UserDefined, 2);
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 29);
    b.Append(b.Main(),
             b.Mem(Inst::Load, StorageKind::InputPerPatch, {C(b, IoVariable::UserDefined), b.Const(2), b.Const(0)}));
    try {
        b.Generate();
        // Unlike FAIL, this records the failure without returning, which is enough because nothing
        // follows the try block.
        ADD_FAILURE() << "no exception";
    } catch (const Ferrow::Common::NotSupportedException& e) {
        // The whole message is compared, so both the attribute number and the computed location
        // must be right.
        EXPECT_STREQ(e.what(), "Per-patch attribute 2 needs location 29, which a per-vertex attribute takes.");
    }
}

TEST(SpirvGeneratorStages, TessellationEvaluationReadsPatchArraysAndFlipsWinding) {
    GpuGraphicsState state;
    state.TessellationPatchType = TessPatchType::Triangles;
    state.TessellationSpacing = TessSpacing::FractionalOdd;
    // The winding is reversed on output: clockwise in the state must come out as VertexOrderCcw
    // below.
    state.TessellationClockwise = true;
    B b(Graphics(ShaderStage::TessellationEvaluation, state));
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::TessellationCoord);
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.AddIo(StorageKind::Output, IoVariable::Position);

    B::AstOperation* u = b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::TessellationCoord), b.Const(0)});
    // Reads attribute 0 of patch vertex 2, component 1.
    B::AstOperation* in =
        b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::UserDefined), b.Const(0), b.Const(2), b.Const(1)});
    // The FP32 flag makes this a floating-point multiply. Without it, Multiply works on integers,
    // and both sources here are floats.
    B::AstOperation* product = b.Op(Inst::Multiply | Inst::FP32, {u, in});
    b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::Output, {C(b, IoVariable::Position), b.Const(0), product}));

    std::string text = ValidModule(b);
    EXPECT_EQ(Capabilities(text), With(CommonCapabilities, {"Tessellation"}));
    // Each mode comes from one field of the state set above: patch type, spacing and winding.
    for (const char* mode : {"Triangles", "SpacingFractionalOdd", "VertexOrderCcw"}) {
        EXPECT_TRUE(HasMode(text, mode)) << mode;
    }
    // The input array has 32 elements, although the program reads no vertex beyond index 2.
    EXPECT_NE(text.find("OpTypeArray %v4float %uint_32"), std::string::npos);
}

TEST(SpirvGeneratorStages, GeometryWithTriangleInput) {
    GpuGraphicsState state;
    state.Topology = InputTopology::Triangles;
    // Two invocations, a triangle strip and at most 3 vertices; all three values return as
    // execution modes in the checks.
    B b(Graphics(ShaderStage::Geometry, state, 2, OutputTopology::TriangleStrip, 3));
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::Position);
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.AddIo(StorageKind::Output, IoVariable::Position);
    b.AddIo(StorageKind::Output, IoVariable::UserDefined, 0);
    b.AddIo(StorageKind::Output, IoVariable::Layer);

    for (int32_t vertex = 0; vertex < 3; vertex++) {
        for (int32_t component = 0; component < 4; component++) {
            // Position has no location, so the vertex index comes right after the variable. For
            // the user attribute below, location 0 comes first and then the vertex.
            B::AstOperation* position = b.Mem(Inst::Load, StorageKind::Input,
                                              {C(b, IoVariable::Position), b.Const(vertex), b.Const(component)});
            b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::Output,
                                     {C(b, IoVariable::Position), b.Const(component), position}));
        }
        B::AstOperation* in = b.Mem(Inst::Load, StorageKind::Input,
                                    {C(b, IoVariable::UserDefined), b.Const(0), b.Const(vertex), b.Const(0)});
        b.Append(b.Main(),
                 b.Mem(Inst::Store, StorageKind::Output, {C(b, IoVariable::UserDefined), b.Const(0), b.Const(0), in}));
        // Layer is written again for each vertex, because output values are undefined after
        // EmitVertex.
        b.Append(b.Main(), b.Mem(Inst::Store, StorageKind::Output, {C(b, IoVariable::Layer), b.Const(1)}));
        // Has to come after all stores for this vertex, since it emits the current output values.
        b.Append(b.Main(), b.Op(Inst::EmitVertex, {}));
    }
    // Three emitted vertices make one triangle of the strip and use up the limit of 3.
    b.Append(b.Main(), b.Op(Inst::EndPrimitive, {}));

    std::string text = ValidModule(b);
    EXPECT_EQ(Capabilities(text), With(CommonCapabilities, {"Geometry"}));
    // Layer from a geometry shader needs no extension.
    EXPECT_TRUE(Extensions(text).empty());
    // Triangles is the input mode, taken from the state; OutputTriangleStrip comes from the
    // definitions.
    for (const char* mode : {"Triangles", "Invocations 2", "OutputTriangleStrip", "OutputVertices 3"}) {
        EXPECT_TRUE(HasMode(text, mode)) << mode;
    }
    EXPECT_EQ(Count(text, "OpName %\\w+ \"gl_in\""), 1);
    // gl_in and the user input are arrays of the three vertices.
    EXPECT_NE(text.find("OpTypeArray %gl_PerVertex %uint_3"), std::string::npos) << text;
    // The vertex count of the input primitive sets the array length, so triangles give 3.
    EXPECT_NE(text.find("OpTypeArray %v4float %uint_3"), std::string::npos);
}

TEST(SpirvGeneratorStages, FragmentWithDualSourceOutputsAndFlatIntegerInputs) {
    GpuGraphicsState state;
    // This puts the second colour on location 0 with index 1, instead of on a location of its own.
    state.DualSourceBlendEnable = true;
    state.OriginUpperLeft = true;
    Common::Memory::Array32<Translation::ImapPixelType> imap{};
    imap[0] = Translation::ImapPixelType(Translation::PixelImap::Flat, Translation::PixelImap::Flat,
                                         Translation::PixelImap::Flat, Translation::PixelImap::Flat);
    // Only the first component has a mode; the other three are None. That is enough to decorate
    // the whole attribute with NoPerspective.
    imap[1] = Translation::ImapPixelType(Translation::PixelImap::NoPerspective, Translation::PixelImap::None,
                                         Translation::PixelImap::None, Translation::PixelImap::None);
    B b(Graphics(ShaderStage::Fragment, state, 1, OutputTopology::PointList, 0, imap));
    // Host support alone brings in the interlock extension and capability; no instruction in this
    // program asks for them.
    b.Host.SupportsFragmentShaderInterlock = true;
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 0);
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 1);
    // Reading the primitive id in a fragment shader needs the Geometry capability, which is why it
    // appears in the expected list.
    b.AddIo(StorageKind::Input, IoVariable::PrimitiveId);
    b.AddIo(StorageKind::Output, IoVariable::FragmentOutputColor, 0);
    b.AddIo(StorageKind::Output, IoVariable::FragmentOutputColor, 1);

    B::AstOperation* flat =
        b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::UserDefined), b.Const(0), b.Const(0)});
    B::AstOperation* smooth =
        b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::UserDefined), b.Const(1), b.Const(0)});
    B::AstOperation* primitive = b.Mem(Inst::Load, StorageKind::Input, {C(b, IoVariable::PrimitiveId)});
    // The primitive id is an integer and the colour outputs are floats, hence the conversion.
    B::AstOperation* primitiveF = b.Op(Inst::ConvertS32ToFP32, {primitive});
    for (int32_t location = 0; location < 2; location++) {
        for (int32_t component = 0; component < 4; component++) {
            // Component 0 gets the flat input, component 1 the other input, and components 2 and 3
            // both get the converted primitive id, so all the loads are used.
            B::IAstNode* value = component == 0   ? static_cast<B::IAstNode*>(flat)
                                 : component == 1 ? static_cast<B::IAstNode*>(smooth)
                                                  : static_cast<B::IAstNode*>(primitiveF);
            b.Append(b.Main(),
                     b.Mem(Inst::Store, StorageKind::Output,
                           {C(b, IoVariable::FragmentOutputColor), b.Const(location), b.Const(component), value}));
        }
    }
    // A main block that ends in a discard gets no return after it.
    b.Append(b.Main(), b.Op(Inst::Discard, {}));

    std::string text = ValidModule(b);
    EXPECT_EQ(Capabilities(text), With(CommonCapabilities, {"Geometry", "FragmentShaderPixelInterlockEXT"}));
    EXPECT_EQ(Extensions(text), std::vector<std::string>{"SPV_EXT_fragment_shader_interlock"});
    EXPECT_TRUE(HasMode(text, "OriginUpperLeft"));
    // Both colours of the pair share location 0, told apart by index.
    EXPECT_EQ(Count(text, "Location 0"), 3) << text; // the flat input and both outputs
    EXPECT_EQ(Count(text, "Index 0"), 1);
    // Index 0 and Index 1 must each appear once; with equal indices on a shared location the two
    // colours would collide.
    EXPECT_EQ(Count(text, "Index 1"), 1);
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ Flat"), 2); // the user input and PrimitiveId
    EXPECT_EQ(Count(text, "OpDecorate %\\w+ NoPerspective"), 1);
    // The word boundary keeps OpReturnValue out of the count.
    EXPECT_EQ(Count(text, "OpReturn\\b"), 0);
    // The spaces are the disassembler's indentation. The function must end directly after OpKill,
    // because a block can have only one terminator.
    EXPECT_NE(text.find("OpKill\n               OpFunctionEnd"), std::string::npos);
}

} // namespace
} // namespace Ferrow::Tests
