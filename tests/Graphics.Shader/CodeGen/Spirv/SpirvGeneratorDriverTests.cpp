// The generator driver: capabilities and extensions by stage and outputs, execution-mode
// failures, the pools it borrows and concurrent generation.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"
#include "StructuredProgramBuilder.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using CodeGen::Spirv::SpirvGenerator;
using B = StructuredProgramBuilder;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Inst = IntermediateRepresentation::Instruction;

// Collects capture group 1 of each match, in text order and with repeats kept, so a pattern needs
// at least one pair of parentheses. Without a group, each match would add an empty string.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
}

// Only the stage, state, passthrough flag and output topology vary between these tests. The rest
// is fixed: one invocation per input primitive, at most 3 output vertices and an empty imap.
Translation::ShaderDefinitions Definitions(ShaderStage stage, const GpuGraphicsState& state, bool passthrough = false,
                                           OutputTopology output = OutputTopology::TriangleStrip) {
    return Translation::ShaderDefinitions(stage, state, passthrough, 1, output, 3, {}, 0xff, false, false, true, 0,
                                          std::nullopt);
}

struct ExtensionCase {
    ShaderStage stage;
    StorageKind kind;
    IoVariable variable;
    // Compared as a whole list, so an empty one states that the module must declare no extension
    // at all.
    std::vector<std::string> extensions;
    std::vector<std::string> extraCapabilities; // after the stage's own
};

TEST(SpirvGeneratorDriver, ExtensionsFollowTheOutputsAndTheStage) {
    const ExtensionCase cases[] = {
        {ShaderStage::Vertex,
         StorageKind::Output,
         IoVariable::Layer,
         {"SPV_EXT_shader_viewport_index_layer"},
         {"DrawParameters", "ShaderViewportIndexLayerEXT"}},
        {ShaderStage::TessellationEvaluation,
         StorageKind::Output,
         IoVariable::ViewportIndex,
         {"SPV_EXT_shader_viewport_index_layer"},
         {"Tessellation", "ShaderViewportIndexLayerEXT"}},
        {ShaderStage::Geometry, StorageKind::Output, IoVariable::Layer, {}, {"Geometry"}},
        {ShaderStage::Vertex,
         StorageKind::Output,
         IoVariable::ViewportMask,
         {"SPV_NV_viewport_array2"},
         {"DrawParameters", "ShaderViewportMaskNV"}},
        {ShaderStage::Fragment, StorageKind::Input, IoVariable::Layer, {}, {"Geometry"}},
        {ShaderStage::Fragment, StorageKind::Input, IoVariable::FragmentCoord, {}, {}},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(Common::ToString(c.stage) + " " + Common::ToString(c.variable));
        GpuGraphicsState state;
        B b(Definitions(c.stage, state));
        b.AddFunction();
        // The variable is declared but never loaded or stored, so the declaration alone has to
        // bring in the extension and the capability.
        b.AddIo(c.kind, c.variable);
        std::vector<uint32_t> words = b.Generate();
        std::string text = SpirvTools::Disassemble(words);
        SpirvTools::Validation validation = SpirvTools::Validate(words);
        EXPECT_TRUE(validation.valid) << validation.messages << text;
        EXPECT_EQ(Matches(text, R"(OpExtension \"([^\"]+)\")"), c.extensions);
        std::vector<std::string> capabilities = Matches(text, R"(OpCapability (\w+))");
        // Nine capabilities come before the stage's own in each module. This has to be an ASSERT,
        // because begin() + 9 on a shorter list would be undefined behaviour.
        ASSERT_GE(capabilities.size(), 9u);
        // Order counts here. For the vertex shader that writes Layer, entry 9 must be
        // DrawParameters and entry 10 ShaderViewportIndexLayerEXT.
        EXPECT_EQ(std::vector<std::string>(capabilities.begin() + 9, capabilities.end()), c.extraCapabilities);
    }
}

TEST(SpirvGeneratorDriver, PassthroughGeometryShaders) {
    GpuGraphicsState state;
    state.Topology = InputTopology::Triangles;
    B b(Definitions(ShaderStage::Geometry, state, true));
    // The passthrough flag in the definitions is the program's side; this is the host's side. The
    // test sets both before it expects the extension.
    b.Host.SupportsGeometryShaderPassthrough = true;
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::UserDefined, 0);
    std::vector<uint32_t> words = b.Generate();
    std::string text = SpirvTools::Disassemble(words);
    SpirvTools::Validation validation = SpirvTools::Validate(words);
    EXPECT_TRUE(validation.valid) << validation.messages;
    EXPECT_EQ(Matches(text, R"(OpExtension \"([^\"]+)\")"),
              std::vector<std::string>{"SPV_NV_geometry_shader_passthrough"});
    // The parentheses are there because Matches reads group 1. This capability line itself ends in
    // PassthroughNV, so it is the first 1 in the sum below.
    EXPECT_EQ(Matches(text, R"((OpCapability GeometryShaderPassthroughNV))").size(), 1u);
    // The user input and the four members of gl_in pass through.
    EXPECT_EQ(Matches(text, R"((PassthroughNV)\n)").size(), 1u + 1u + 4u) << text;
}

TEST(SpirvGeneratorDriver, SwizzleAddDeclaresTheLaneId) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    // The flag is set by hand, with no instruction that needs the helper, so the lane id must be
    // declared from the flag alone.
    b.Info.UsedHelpers = StructuredIr::UsedHelperFlags::SwizzleAdd;
    std::string text = SpirvTools::Disassemble(b.Generate());
    // The variable has to follow the name "main" directly, which makes it the first entry of the
    // entry point's interface list.
    EXPECT_EQ(Matches(text, R"((OpEntryPoint GLCompute %\w+ "main" %SubgroupLocalInvocationId))").size(), 1u) << text;
}

TEST(SpirvGeneratorDriver, TopologiesWithoutAnExecutionModeFail) {
    GpuGraphicsState state;
    // The cast gives a value that has no execution mode. The generator must throw and print the
    // raw number, 9, in its message.
    state.Topology = static_cast<InputTopology>(9);
    B badInput(Definitions(ShaderStage::Geometry, state));
    badInput.AddFunction();
    try {
        badInput.Generate();
        // FAIL returns from the test, so the output topology is not tried if the first Generate
        // unexpectedly succeeds.
        FAIL();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Invalid input topology \"9\".");
    }

    // The input topology goes back to a valid one; otherwise generation would stop there again and
    // the output topology would never be the cause.
    state.Topology = InputTopology::Lines;
    B badOutput(Definitions(ShaderStage::Geometry, state, false, static_cast<OutputTopology>(2)));
    badOutput.AddFunction();
    try {
        badOutput.Generate();
        FAIL();
    } catch (const Common::InvalidOperationException& e) {
        EXPECT_STREQ(e.what(), "Invalid output topology \"2\".");
    }
}

// The counts come from static accessors, not from a builder, so they outlive each B and the order
// of the calls below matters.
TEST(SpirvGeneratorDriver, PoolsComeBackAfterAModuleAndAreDroppedAfterAFailure) {
    auto succeed = [] {
        B b(B::ComputeDefinitions(1));
        b.AddFunction();
        b.Generate();
    };
    auto fail = [] {
        B b(B::ComputeDefinitions(1));
        b.AddFunction();
        // A fog coordinate input in a compute shader is what makes Generate throw here.
        b.AddIo(StorageKind::Input, IoVariable::FogCoord);
        EXPECT_THROW(b.Generate(), Common::InvalidOperationException);
    };
    succeed();
    EXPECT_EQ(SpirvGenerator::InstructionPool().IdleCount(), 1u);
    EXPECT_EQ(SpirvGenerator::IntegerPool().IdleCount(), 1u);
    fail();
    // The failing run took the one idle object of each pool and did not hand it back, so the count
    // goes from 1 to 0 instead of staying at 1.
    EXPECT_EQ(SpirvGenerator::InstructionPool().IdleCount(), 0u);
    EXPECT_EQ(SpirvGenerator::IntegerPool().IdleCount(), 0u);
    // With nothing idle, this run has to start from a new object, which it then leaves in the
    // pool.
    succeed();
    EXPECT_EQ(SpirvGenerator::InstructionPool().IdleCount(), 1u);
    // A pooled module is the same as a fresh one.
    B first(B::ComputeDefinitions(2));
    first.AddFunction();
    first.AddStorageBuffer(1);
    first.Append(first.Main(), first.StoreStorage(1, first.GlobalIdX(), first.Const(3)));
    // Repeats the calls made on first exactly, since any difference in the program would also
    // change the words.
    B second(B::ComputeDefinitions(2));
    second.AddFunction();
    second.AddStorageBuffer(1);
    second.Append(second.Main(), second.StoreStorage(1, second.GlobalIdX(), second.Const(3)));
    // Whole word vectors are compared, so state left in a pooled object by the previous module
    // would show up as a difference.
    EXPECT_EQ(first.Generate(), second.Generate());
}

TEST(SpirvGeneratorDriver, ModulesCanBeBuiltOnSeveralThreadsAtOnce) {
    // Each call has its own builder, so threads running it share no program tree, only what the
    // generator itself keeps static.
    auto build = [](int32_t width) {
        B b(B::ComputeDefinitions(width));
        b.AddFunction();
        b.AddStorageBuffer(1);
        B::AstOperand* id = b.Local(Translation::AggregateType::S32);
        b.Append(b.Main(), b.Assign(id, b.GlobalIdX()));
        // Stores id * id at index id, so the same local serves as the index and as both factors.
        b.Append(b.Main(), b.StoreStorage(1, id, b.Op(Inst::Multiply, {id, id})));
        return b.Generate();
    };
    // Built before any thread starts, which makes it a reference from a run without concurrency.
    std::vector<uint32_t> expected = build(8);
    // Sized before the threads start. Each thread writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<std::vector<uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); t++) {
        // t is captured by value because the loop goes on changing it. The rest is captured by
        // reference and must stay alive until the joins.
        threads.emplace_back([&, t] {
            // Four threads with 20 rounds each make 80 modules. Each round overwrites the last, so
            // the comparison sees the final one.
            for (int repeat = 0; repeat < 20; repeat++) results[t] = build(8);
        });
    }
    // Joining first makes the results visible to this thread and ends all writes to them before
    // they are read.
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<uint32_t>& words : results) EXPECT_EQ(words, expected);
}

} // namespace
} // namespace Ferrow::Tests
