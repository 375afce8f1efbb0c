/*
 * Turns a decoded shader into a SPIR-V module or GLSL text, together with the resource and stage
 * information that goes with it. Emission fills one operation list per function; the lists become
 * control flow graphs, calls get their registers passed as arguments, the code goes through SSA
 * form and the passes, and the result is structured and handed to a back end. A function's number
 * is its index in the code, graph, usage and function lists alike, and Call operations refer to
 * it, so these lists must stay aligned. Two arenas are in play: the IR arena is given back before
 * the back end runs, so what must last longer goes into the context's own arena.
 */
#include "Graphics.Shader/Translation/TranslatorContext.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "Common/ArenaPool.h"
#include "Common/Exceptions.h"
#include "Graphics.Shader/CodeGen/CodeGenParameters.h"
#include "Graphics.Shader/CodeGen/Glsl/GlslGenerator.h"
#include "Graphics.Shader/CodeGen/Spirv/SpirvGenerator.h"
#include "Graphics.Shader/StructuredIr/StructuredProgram.h"
#include "Graphics.Shader/Translation/ControlFlowGraph.h"
#include "Graphics.Shader/Translation/Dominance.h"
#include "Graphics.Shader/Translation/HelperFunctionManager.h"
#include "Graphics.Shader/Translation/Optimizations/Optimizer.h"
#include "Graphics.Shader/Translation/RegisterUsage.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Ssa.h"
#include "Graphics.Shader/Translation/TransformContext.h"
#include "Graphics.Shader/Translation/Transforms/TransformPasses.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Graphics.Shader/VertexInfoBuffer.h"

namespace Ferrow::Graphics::Shader::Translation {

using namespace IntermediateRepresentation;
using StructuredIr::BufferDefinition;
using StructuredIr::StructureField;
using StructuredIr::StructureType;

namespace {

// The buffer's whole content is one array field, "data", whose elements have the given type; U32,
// for example, becomes Array | U32.
BufferDefinition UnboundedBuffer(const std::string& name, int32_t set, int32_t binding, AggregateType elementType) {
    StructureType type({StructureField{AggregateType::Array | elementType, "data", 0}});
    return BufferDefinition{name, std::move(type), 1, set, binding};
}

// Functions in an order where every callee comes before its callers. Calls that form a cycle
// leave the order empty and `cycle` holding the functions around it, the first one again at its
// end. `calls` tells which functions hold a Call at all. Call targets outside the list are left
// to RegisterUsage::FixupCalls to reject.
std::vector<size_t> CalleesFirst(const std::vector<ControlFlowGraph>& graphs, std::vector<size_t>& cycle,
                                 std::vector<bool>& calls) {
    std::vector<std::vector<size_t>> callees(graphs.size());
    calls.assign(graphs.size(), false);
    for (size_t i = 0; i < graphs.size(); i++) {
        for (BasicBlock* block : graphs[i].Blocks()) {
            for (INode* node : block->Operations()) {
                Operation* operation = AsOperation(node);
                if (operation == nullptr || operation->Inst() != Instruction::Call) continue;
                // Set before the range check, so that a function whose call target lies outside
                // the list still goes through FixupCalls, which rejects it.
                calls[i] = true;
                int32_t callee = operation->GetSource(0)->Value();
                if (callee >= 0 && static_cast<size_t>(callee) < graphs.size()) {
                    // The same callee may be listed several times. That is harmless: a later visit
                    // finds it Done and moves on.
                    callees[i].push_back(static_cast<size_t>(callee));
                }
            }
        }
    }

    // None is not reached yet, Open is on the stack with callees left to visit, Done is already in
    // the order. Meeting an Open function again therefore means that the call path has come back
    // to itself.
    enum class Mark { None, Open, Done };
    std::vector<Mark> marks(graphs.size(), Mark::None);
    std::vector<size_t> order;
    // An explicit stack: call chains in outside code may be deep.
    std::vector<std::pair<size_t, size_t>> stack; // function, next callee to visit
    // Every function serves as a root if nothing before has reached it, so functions that nobody
    // calls also get a place in the order.
    for (size_t root = 0; root < graphs.size(); root++) {
        if (marks[root] != Mark::None) continue;
        marks[root] = Mark::Open;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            auto& [function, next] = stack.back();
            if (next == callees[function].size()) {
                marks[function] = Mark::Done;
                order.push_back(function);
                stack.pop_back();
                continue;
            }
            // The index moves on in the stack entry itself, so the search resumes at the next
            // callee when it returns here. This has to happen before emplace_back below, which may
            // reallocate the stack and leave both references dangling.
            size_t callee = callees[function][next++];
            if (marks[callee] == Mark::Open) {
                // The open functions from the callee on are the path that leads back to it.
                auto start = std::find_if(stack.begin(), stack.end(), [&](const auto& e) { return e.first == callee; });
                // With 0, 1 and 2 open and 2 calling 1, the path starts at 1 and the cycle becomes
                // 1, 2, 1; function 0 merely leads to it and is left out. A function that calls
                // itself gives its number twice.
                for (auto it = start; it != stack.end(); ++it) cycle.push_back(it->first);
                cycle.push_back(callee);
                return {};
            }
            if (marks[callee] == Mark::None) {
                marks[callee] = Mark::Open;
                stack.emplace_back(callee, 0);
            }
        }
    }
    return order;
}

// "0x10 -> 0x48 -> 0x10": the functions of a call cycle by their code addresses, where known.
std::string CallChain(const std::vector<size_t>& cycle, const Decoders::DecodedProgram& program) {
    std::string text;
    for (size_t function : cycle) {
        if (!text.empty()) text += " -> ";
        // The code lists can hold a function the decoded program has no entry for; it is named by
        // its number instead.
        if (function >= program.FunctionsWithId.size()) {
            text += "function " + std::to_string(function);
            continue;
        }
        // A 64-bit value takes at most 16 hexadecimal digits, so to_chars cannot run out of room.
        // It writes no terminator, which is why the string is built from the start and end
        // pointers.
        char digits[20];
        auto end = std::to_chars(digits, digits + sizeof digits, program.FunctionsWithId[function]->Address, 16).ptr;
        text += "0x" + std::string(digits, end);
    }
    return text;
}

TextureDefinition BufferTexture(const std::string& name, int32_t binding) {
    return TextureDefinition{
        name, 2, binding, 1, SamplerType::TextureBuffer, TextureFormat::Unknown, TextureUsageFlags::None, false};
}

// Topologies other than the two strips count one vertex per primitive.
int32_t GeometryVerticesPerPrimitive(OutputTopology topology) {
    switch (topology) {
    case OutputTopology::LineStrip: return 2;
    case OutputTopology::TriangleStrip: return 3;
    default: return 1;
    }
}

} // namespace

ShaderProgram TranslatorContext::Translate(bool asCompute) {
    Common::ArenaScope scope(*arena_);

    // The resource manager has to exist, with its memory sizes set, before EmitShader runs,
    // because emission works against it.
    ResourceManager& resourceManager = CreateResourceManager(asCompute);
    resourceManager.SetCurrentLocalMemory(LocalMemorySize,
                                          Common::HasFlag(Program.UsedFeatures, FeatureFlags::LocalMemory));
    // This tests the shader's own stage, so a vertex or geometry shader translated as compute does
    // not query a shared memory size.
    if (Definitions.Stage == ShaderStage::Compute) {
        int32_t sharedMemorySize = GpuAccessor->QueryComputeSharedMemorySize();
        resourceManager.SetCurrentSharedMemory(sharedMemorySize,
                                               Common::HasFlag(Program.UsedFeatures, FeatureFlags::SharedMemory));
    }

    int32_t initializationOperations = 0;
    std::vector<Translator::FunctionCode> functionCodes =
        Translator::EmitShader(*this, resourceManager, Program, asCompute, true, initializationOperations);

    std::vector<std::vector<Operation*>> code;
    code.reserve(functionCodes.size());
    // Just the vectors of pointers move; the operations stay where they were allocated.
    for (Translator::FunctionCode& function : functionCodes) code.push_back(std::move(function.Code));

    return Translate(code, resourceManager, Program.UsedFeatures, Program.ClipDistancesWritten, asCompute);
}

ShaderProgram TranslatorContext::Translate(std::span<const std::vector<Operation*>> code,
                                           ResourceManager& resourceManager, FeatureFlags usedFeatures,
                                           uint8_t clipDistancesWritten, bool asCompute) {
    Common::ArenaScope scope(IrArena());

    // The flag has to be in place before the transform contexts are built from usedFeatures below.
    if (asCompute) usedFeatures |= FeatureFlags::VtgAsCompute;

    std::vector<ControlFlowGraph> graphs;
    graphs.reserve(code.size());
    // The entry has no caller, so its slot stays empty.
    std::vector<RegisterUsage::FunctionRegisterUsage> usages(code.size());
    // One graph per function in the same order, so the number in a Call's first source also
    // selects the callee's graph and usage.
    for (size_t i = 0; i < code.size(); i++) graphs.push_back(ControlFlowGraph::Create(code[i]));

    // A function that calls another reads what the callee reads and writes what it writes. With
    // its calls completed before it is analysed, it receives and hands back those registers too;
    // otherwise the callee would only see registers that the caller itself happens to use.
    // Recursion has no such order, and no Vulkan device accepts a module whose calls form a cycle.
    std::vector<size_t> cycle;
    std::vector<bool> calls;
    std::vector<size_t> order = CalleesFirst(graphs, cycle, calls);
    // The test is on the cycle and not on an empty order, since an empty order is also what a
    // program without functions gives.
    if (!cycle.empty()) {
        throw Common::NotSupportedException("Recursive calls are not supported: " + CallChain(cycle, Program) + ".");
    }
    // Functions without a Call have nothing to fix: their walk is skipped.
    std::vector<bool> callsFixed(code.size(), false);
    for (size_t i : order) {
        // The entry keeps its empty usage and so gets no arguments. Its own calls are completed in
        // the loop further down, when the usages of all other functions are known.
        if (i == 0) continue;
        if (calls[i]) {
            // The callees' usages are final here because of the order. The fix must come before
            // RunPass on the same graph, which would otherwise miss the registers that the calls
            // pass on. With 0 calling 1 and 1 calling 2: 2 is analysed, 1 is fixed from usages[2]
            // and then analysed, and 0 waits.
            RegisterUsage::FixupCalls(graphs[i].Blocks(), usages);
            callsFixed[i] = true;
        }
        usages[i] = RegisterUsage::RunPass(graphs[i]);
    }

    // Generated helper functions follow the program's own functions in this list.
    std::vector<Function*> functions(code.size(), nullptr);
    // The list already has a slot per program function, so with three of them the indexes 0 to 2
    // are taken and the first generated helper comes at 3.
    HelperFunctionManager hfm(functions, Definitions.Stage);

    for (size_t i = 0; i < code.size(); i++) {
        const ControlFlowGraph& graph = graphs[i];
        std::span<BasicBlock* const> blocks = graph.Blocks();

        int32_t inArgumentsCount = i == 0 ? 0 : static_cast<int32_t>(usages[i].InArguments.size());
        int32_t outArgumentsCount = i == 0 ? 0 : static_cast<int32_t>(usages[i].OutArguments.size());

        // A function without blocks skips the passes but still gets its Function object below,
        // which keeps the numbering intact.
        if (!blocks.empty()) {
            // In practice this catches the entry, the one function the loop above passes over. It
            // must precede renaming, so that the registers added to the calls are turned into SSA
            // values too.
            if (calls[i] && !callsFixed[i]) RegisterUsage::FixupCalls(blocks, usages);
            // These three steps depend on each other: frontiers are derived from the dominators,
            // and renaming uses the frontiers to find where values from different paths merge.
            Dominance::FindDominators(graph);
            Dominance::FindDominanceFrontiers(blocks);
            Ssa::Rename(blocks);

            // The context carries the shader's own definitions and stage, even when the
            // translation targets compute; the compute definitions come in at generation.
            TransformContext context{&hfm,
                                     blocks,
                                     &Definitions,
                                     &resourceManager,
                                     GpuAccessor,
                                     usedFeatures,
                                     Options.TargetApi,
                                     Options.TargetLanguage,
                                     Definitions.Stage};
            Optimizations::Optimizer::RunPass(context);
            Transforms::TransformPasses::RunPasses(context);
        }

        // Allocated from the context's arena by name, because the current scope is the IR arena,
        // which Generate gives back.
        functions[i] = arena_->New<Function>(graph.Blocks(), "fun" + std::to_string(i), inArgumentsCount,
                                             outArgumentsCount, false);
    }

    // For a compute translation these are the substitute compute definitions, otherwise a copy of
    // the shader's own. Generate needs both sets: this one shapes the code, while the original one
    // fills the program information.
    ShaderDefinitions generationDefinitions = GetDefinitions(asCompute);
    return Generate(functions, Program.AttributeUsage, generationDefinitions, Definitions, resourceManager,
                    usedFeatures, clipDistancesWritten);
}

ShaderProgram TranslatorContext::Generate(std::span<Function* const> functions, const AttributeUsage& attributeUsage,
                                          const ShaderDefinitions& definitions,
                                          const ShaderDefinitions& originalDefinitions,
                                          ResourceManager& resourceManager, FeatureFlags usedFeatures,
                                          uint8_t clipDistancesWritten) {
    // The caller's scope is still the IR arena. This inner scope directs the structured program
    // into the context's arena, so that it survives the return of the IR arena below.
    Common::ArenaScope scope(*arena_);

    bool debugMode = Common::HasFlag(Options.Flags, TranslationFlags::DebugMode);
    StructuredIr::StructuredProgramInfo* structuredProgram = StructuredIr::StructuredProgram::MakeStructuredProgram(
        functions, attributeUsage, definitions, resourceManager, Options.TargetLanguage, debugMode);

    // Descriptors are gathered after the passes and the structuring, so they reflect the resources
    // registered by then.
    std::vector<BufferDescriptor> constantBuffers = resourceManager.GetConstantBufferDescriptors();
    std::vector<BufferDescriptor> storageBuffers = resourceManager.GetStorageBufferDescriptors();
    std::vector<TextureDescriptor> textures = ResourceManager::GetDescriptors(resourceManager.TextureUses(), true);
    std::vector<TextureDescriptor> images = ResourceManager::GetDescriptors(resourceManager.ImageUses(), true);

    // Filled from the original definitions, so a vertex shader translated as compute still reports
    // the vertex stage.
    ShaderProgramInfo info({
        .ConstantBuffers = constantBuffers,
        .StorageBuffers = storageBuffers,
        .Textures = textures,
        .Images = images,
        .Stage = originalDefinitions.Stage,
        .GeometryVerticesPerPrimitive = GeometryVerticesPerPrimitive(originalDefinitions.OutputTopology),
        .GeometryMaxOutputVertices = originalDefinitions.MaxOutputVertices,
        .ThreadsPerInputPrimitive = originalDefinitions.ThreadsPerInputPrimitive,
        .UsesFragCoord = Common::HasFlag(usedFeatures, FeatureFlags::FragCoordXY),
        .UsesInstanceId = Common::HasFlag(usedFeatures, FeatureFlags::InstanceId),
        .UsesDrawParameters = Common::HasFlag(usedFeatures, FeatureFlags::DrawParameters),
        .UsesRtLayer = Common::HasFlag(usedFeatures, FeatureFlags::RtLayer),
        .ClipDistancesWritten = clipDistancesWritten,
        .FragOutputMap = originalDefinitions.OmapTargets,
    });

    // Reduced precision and 64-bit floats are asked of the accessor; the other capabilities are
    // fixed here and hold for every shader that goes through this function.
    HostCapabilities hostCapabilities{
        .ReducedPrecision = GpuAccessor->QueryHostReducedPrecision(),
        .SupportsFragmentShaderInterlock = true,
        .SupportsFragmentShaderOrderingIntel = false,
        .SupportsGeometryShaderPassthrough = true,
        .SupportsShaderBallot = true,
        .SupportsBarrierInDivergentFlow = true,
        .SupportsShaderFloat64 = GpuAccessor->QueryHostSupportsShaderFloat64(),
        .SupportsNonUniformIndexing = false,
        .SupportsTextureShadowLod = true,
        .SupportsViewportMask = true,
    };

    // Nothing that follows reads the IR: the structured program holds what the back ends need.
    Common::ArenaPool::Give(std::move(irArena_));

    // Holds pointers to the usage, the definitions and the resource properties, all of which must
    // stay alive until the back end returns.
    CodeGen::CodeGenParameters parameters{&attributeUsage,  &definitions, &resourceManager.Properties(),
                                          hostCapabilities, GpuAccessor,  Options.TargetApi};

    // SPIR-V comes back as bytes and GLSL as text. The information is moved into the result, which
    // is fine because a single branch runs and returns at once.
    switch (Options.TargetLanguage) {
    case TargetLanguage::Spirv: {
        std::vector<uint8_t> module = CodeGen::Spirv::SpirvGenerator::Generate(*structuredProgram, parameters);
        return ShaderProgram(std::move(info), TargetLanguage::Spirv, std::move(module));
    }
    case TargetLanguage::Glsl: {
        std::string code = CodeGen::Glsl::GlslGenerator::Generate(*structuredProgram, parameters);
        return ShaderProgram(std::move(info), TargetLanguage::Glsl, std::move(code));
    }
    default: throw Common::NotImplementedException(Common::ToString(Options.TargetLanguage));
    }
}

ResourceManager& TranslatorContext::CreateResourceManager(bool asCompute) {
    // The arena owns the manager, so the returned reference is good for as long as the arena's
    // contents are, and the caller must not delete it.
    ResourceManager& resourceManager =
        *arena_->New<ResourceManager>(Definitions.Stage, *GpuAccessor, GetResourceReservations());
    StructuredIr::ShaderProperties& properties = resourceManager.Properties();
    const ResourceReservations& reservations = resourceManager.Reservations();

    if (IsTransformFeedbackEmulated()) {
        // All four buffers are registered, on consecutive bindings: a base of 10 would give
        // tfe_data0 to tfe_data3 the bindings 10 to 13.
        for (int32_t i = 0; i < 4; i++) {
            properties.AddOrUpdateStorageBuffer(UnboundedBuffer(
                "tfe_data" + std::to_string(i), 1, reservations.TfeBufferBaseBinding + i, AggregateType::U32));
        }
    }

    // Everything below serves vertex or geometry work done in a compute shader. The emulation
    // buffers above are needed in either case, so they come first.
    if (!asCompute) return resourceManager;

    // The vertex information and the vertex output are shared by the stages translated this way;
    // the branches below add what one stage needs.
    properties.AddOrUpdateConstantBuffer(BufferDefinition{"vb_info", VertexInfoBuffer::GetStructureType(), 0, 0,
                                                          reservations.VertexInfoConstantBufferBinding});
    properties.AddOrUpdateStorageBuffer(
        UnboundedBuffer("vertex_output", 1, reservations.VertexOutputStorageBufferBinding, AggregateType::FP32));

    if (Definitions.Stage == ShaderStage::Vertex) {
        properties.AddOrUpdateTexture(BufferTexture("ib_data", reservations.IndexBufferTextureBinding));
        uint32_t inputLocations = Program.AttributeUsage.InputLocations;
        for (int32_t location = 0; location < 32; location++) {
            // Name and binding both follow the location number, so unused locations leave gaps:
            // with input locations 0b101, vb_data0 takes the base binding and vb_data2 the base
            // plus 2, and nothing is registered in between. The unsigned 1u keeps the shift well
            // defined for location 31.
            if ((inputLocations & (1u << location)) == 0) continue;
            properties.AddOrUpdateTexture(BufferTexture("vb_data" + std::to_string(location),
                                                        reservations.VertexBufferTextureBaseBinding + location));
        }
    } else if (Definitions.Stage == ShaderStage::Geometry) {
        // A geometry shader needs its remap data as input and two outputs of its own:
        // floating-point vertex data and unsigned integer index data.
        properties.AddOrUpdateTexture(BufferTexture("trb_data", reservations.TopologyRemapBufferTextureBinding));
        properties.AddOrUpdateStorageBuffer(UnboundedBuffer(
            "geometry_vb_output", 1, reservations.GeometryVertexOutputStorageBufferBinding, AggregateType::FP32));
        properties.AddOrUpdateStorageBuffer(UnboundedBuffer(
            "geometry_ib_output", 1, reservations.GeometryIndexOutputStorageBufferBinding, AggregateType::U32));
    }

    // Takes the original stage and input topology, since the compute definitions used for
    // generation no longer tell them.
    resourceManager.SetVertexAsComputeLocalMemories(Definitions.Stage, Definitions.InputTopology());
    return resourceManager;
}

} // namespace Ferrow::Graphics::Shader::Translation
