/*
 * Builds small shader programs by hand as lists of IR operations, sends them through the
 * translator and checks the SPIR-V or GLSL, the shader info or the failure that comes out. A test
 * first decodes a trivial shader to get a context, then creates a resource manager and asks it for
 * bindings, because the binding numbers are written into the operations as constants. The
 * execution tests run the validated module on a Vulkan device and compare its buffers with values
 * computed on the CPU. Operations live in the context's arena, so the arena scope must be open
 * while they are built and must close before the context is replaced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "FlatProgram.h"
#include "Graphics.Shader/IntermediateRepresentation/IoVariable.h"
#include "Graphics.Shader/Translation/ResourceManager.h"
#include "Graphics.Shader/Translation/Translator.h"
#include "Maxwell.Assembler/MaxwellAssembler.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvResources.h"
#include "Support/SpirvTools.h"
#include "Support/TestAccessor.h"

namespace {

using namespace Ferrow::Graphics::Shader;
using namespace Ferrow::Graphics::Shader::Translation;
using Ferrow::Common::ArenaScope;
using Ferrow::Tests::BufferBinding;
using Ferrow::Tests::DescriptorKind;
using Ferrow::Tests::FlatProgram;
using Ferrow::Tests::SpirvResources;
using Ferrow::Tests::SpirvTools;
using Ferrow::Tests::TestAccessor;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Maxwell::Assembler::MaxwellAssembler;
using Code = std::vector<std::vector<IntermediateRepresentation::Operation*>>;

// The width of the workgroup. Runs dispatch a single group, so GlobalId.x covers 0 to 63 exactly
// once. It has to be a power of two, because the shared memory test wraps an index with Lanes - 1
// as a mask.
constexpr int32_t Lanes = 64;

// A decoded compute shader of one EXIT: the pipeline below gets its IR written by hand, so
// these tests do not depend on any instruction emitter.
class PipelineTest : public testing::Test {
protected:
    // Must come before anything else in a test, since it creates both the context and the arena
    // scope that operations are allocated in. To call it again, reset scope first: assigning
    // context destroys the old one, and the scope must not outlive it.
    void Decode(TargetLanguage language = TargetLanguage::Spirv, ShaderStage stage = ShaderStage::Compute) {
        MaxwellAssembler a;
        a.Emit(Decoders::InstForm::Exit);
        code_ = a.Finish();
        accessor.SetCode(code_);
        accessor.WorkgroupSize = {Lanes, 1, 1};
        TranslationFlags flags = stage == ShaderStage::Compute ? TranslationFlags::Compute : TranslationFlags::None;
        context = Translator::DecodeShader(0, accessor, TranslationOptions(language, 1, flags));
        // Makes the context's arena the current one for as long as scope lives.
        scope = std::make_unique<ArenaScope>(context->Arena());
    }

    // For operations such as atomics, which need a storage kind as well as a destination. The
    // operation comes from the current arena, so Decode must have run.
    static void Append(FlatProgram& program, Instruction inst, StorageKind kind, FlatProgram::Operand* dest,
                       std::vector<FlatProgram::Operand*> sources) {
        program.Ops.push_back(Ferrow::Common::Arena::Current().New<IntermediateRepresentation::Operation>(
            inst, kind, dest, std::move(sources)));
    }

    // The IR names an input variable by a plain constant operand holding the enum's number.
    static FlatProgram::Operand* Io(IoVariable variable) { return FlatProgram::C(static_cast<int32_t>(variable)); }

    // Translates, validates the module and checks that the buffers it declares are the info's.
    std::vector<uint32_t> TranslateToSpirv(const Code& functions, ResourceManager& resourceManager,
                                           FeatureFlags features = FeatureFlags::None) {
        // The checks in here are EXPECTs, since a gtest ASSERT returns without a value and cannot
        // be used in a function that returns one.
        ShaderProgram program = context->Translate(functions, resourceManager, features, 0, false);
        const std::vector<uint8_t>& bytes = program.SpirvBinary();
        // A SPIR-V module is a stream of 32-bit words, so a remainder would mean a truncated
        // binary.
        EXPECT_EQ(bytes.size() % 4, 0u);
        std::vector<uint32_t> words(bytes.size() / 4);
        // Copying avoids reading the byte buffer through a word pointer, which would break the
        // aliasing rules.
        std::memcpy(words.data(), bytes.data(), words.size() * 4);

        SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
        EXPECT_TRUE(validation.valid) << validation.messages << SpirvTools::Disassemble(words);

        SpirvResources resources = SpirvResources::Read(words);
        for (const SpirvResources::Resource& resource : resources.Resources()) {
            EXPECT_EQ(resource.set, 0u);
            // The support buffer's binding is fixed and not described.
            if (resource.binding == 0 && !resource.storage) continue;
            const auto& descriptors =
                resource.storage ? program.Info().StorageBuffers() : program.Info().ConstantBuffers();
            // The check goes one way: each buffer the module declares must be in the info, but an
            // extra entry in the info does not fail here.
            bool listed = std::any_of(descriptors.begin(), descriptors.end(), [&](const BufferDescriptor& d) {
                return d.Set == 0 && d.Binding == static_cast<int32_t>(resource.binding);
            });
            EXPECT_TRUE(listed) << "binding " << resource.binding << " is not in the shader's info";
        }
        return words;
    }

    // Binds what the module declares: the given storage buffers, and zeros for the rest.
    static void Run(const std::vector<uint32_t>& words, std::vector<BufferBinding>& buffers) {
        // Skips the test when there is no usable device. A skip returns only from this function,
        // so callers must test IsSkipped() before they read the buffers.
        FERROW_REQUIRE_VULKAN(compute);
        SpirvResources resources = SpirvResources::Read(words);
        for (const SpirvResources::Resource& resource : resources.Resources()) {
            // Comparing the binding alone is enough because TranslateToSpirv has already checked
            // that the buffers are all in set 0.
            bool bound = std::any_of(buffers.begin(), buffers.end(),
                                     [&](const BufferBinding& b) { return b.binding == resource.binding; });
            if (!bound) {
                DescriptorKind kind = resource.storage ? DescriptorKind::StorageBuffer : DescriptorKind::UniformBuffer;
                // 1440 bytes make 360 zero words. Fillers are appended behind the caller's
                // buffers, so the caller's own indices stay valid.
                buffers.push_back(
                    BufferBinding::Of(resource.set, resource.binding, kind, std::vector<uint32_t>(1440 / 4)));
            }
        }
        // One workgroup of Lanes invocations. The results are read back from the same buffer list.
        compute->Run(words, buffers, {1, 1, 1});
    }

    std::vector<uint64_t> code_;
    TestAccessor accessor;
    std::unique_ptr<TranslatorContext> context;
    // Declared after context so that it is destroyed first, while the arena it refers to still
    // exists.
    std::unique_ptr<ArenaScope> scope;
};

// out[id] = 3 * (0 + 1 + ... + in[id] - 1) - id through a loop and a call that shares
// registers with its caller; out[Lanes] accumulates every in[id] atomically.
TEST_F(PipelineTest, LoopCallAndAtomicOnStorageBuffersComputeTheReference) {
    Decode();
    ResourceManager& resourceManager = context->CreateResourceManager(false);
    int32_t input = 0, output = 0;
    // The arguments are the constant buffer slot and offset that identify the buffer and whether
    // it is written. The binding comes back through the last argument.
    ASSERT_TRUE(resourceManager.TryGetStorageBufferBinding(0, 0x110, false, input));
    ASSERT_TRUE(resourceManager.TryGetStorageBufferBinding(0, 0x120, true, output));

    using F = FlatProgram;
    // R0 holds the lane id, R1 its input n, R2 the running sum, R3 the counter, R4 the callee's
    // result and R5 the unused old value of the atomic.
    F main;
    F::Operand* loop = F::NewLabel();
    F::Operand* done = F::NewLabel();
    main.Load(StorageKind::Input, F::R(0), {Io(IoVariable::GlobalId), F::C(0)});
    main.Load(StorageKind::StorageBuffer, F::R(1), {F::C(input), F::C(0), F::R(0)});
    main.Op(Instruction::Copy, F::R(2), {F::C(0)});
    main.Op(Instruction::Copy, F::R(3), {F::C(0)});
    main.Mark(loop);
    // The condition is tested before the body, so a lane with n = 0 never enters the loop and
    // keeps the sum 0. With n = 3 the body adds 0, 1 and 2, and R2 ends at 3.
    main.Op(Instruction::CompareLess, F::P(0), {F::R(3), F::R(1)});
    main.BranchIfFalse(done, F::P(0));
    main.Op(Instruction::Add, F::R(2), {F::R(2), F::R(3)});
    main.Op(Instruction::Add, F::R(3), {F::R(3), F::C(1)});
    main.Branch(loop);
    main.Mark(done);
    // The callee reads R2 and R0 and writes R4, which the next store uses. The call has no
    // explicit arguments, so the translator must find these registers and carry them in and out.
    main.Call(1);
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::R(0), F::R(4)});
    // Element Lanes lies just past the per-lane results. All lanes add to it at once, so a plain
    // load and store could lose additions.
    Append(main, Instruction::AtomicAdd, StorageKind::StorageBuffer, F::R(5),
           {F::C(output), F::C(0), F::C(Lanes), F::R(1)});
    main.Return();

    F callee;
    callee.Op(Instruction::Multiply, F::R(4), {F::R(2), F::C(3)});
    callee.Op(Instruction::Subtract, F::R(4), {F::R(4), F::R(0)});
    callee.Return();

    std::vector<uint32_t> words = TranslateToSpirv({main.Ops, callee.Ops}, resourceManager);

    std::vector<int32_t> in(Lanes);
    // The inputs lie between 0 and 22 and differ between neighbours, so lanes leave the loop at
    // different times. Lanes 0, 23 and 46 get 0 and cover the empty loop.
    for (int32_t i = 0; i < Lanes; i++) in[static_cast<size_t>(i)] = (i * 7) % 23;
    std::vector<BufferBinding> buffers{
        BufferBinding::Of(0, static_cast<uint32_t>(input), DescriptorKind::StorageBuffer, in),
        BufferBinding::Of(0, static_cast<uint32_t>(output), DescriptorKind::StorageBuffer,
                          std::vector<int32_t>(Lanes + 1, 0))};
    Run(words, buffers);
    if (IsSkipped()) return;

    std::vector<int32_t> out = buffers[1].As<int32_t>();
    int32_t total = 0;
    for (int32_t i = 0; i < Lanes; i++) {
        int32_t n = in[static_cast<size_t>(i)];
        // n * (n - 1) / 2 is the closed form of the loop's sum. Lane 4 has n = 28 % 23 = 5, so it
        // expects 3 * 10 - 4 = 26.
        EXPECT_EQ(out[static_cast<size_t>(i)], 3 * (n * (n - 1) / 2) - i) << "lane " << i;
        total += n;
    }
    EXPECT_EQ(out[Lanes], total);
}

// The middle function never touches R1 or R2 itself: it must still receive R1 for its callee
// and hand back R2 along with its own R3, else the innermost call sees no input.
TEST_F(PipelineTest, NestedCallsPassTheInnerCalleesRegistersThrough) {
    Decode();
    ResourceManager& resourceManager = context->CreateResourceManager(false);
    int32_t output = 0;
    ASSERT_TRUE(resourceManager.TryGetStorageBufferBinding(0, 0x110, true, output));

    using F = FlatProgram;
    F main;
    main.Load(StorageKind::Input, F::R(0), {Io(IoVariable::GlobalId), F::C(0)});
    main.Op(Instruction::Multiply, F::R(1), {F::R(0), F::C(5)});
    main.Call(1);
    // Computed after the call, so R0 must also survive it. R4 indexes the upper half of the
    // output, which receives R2 while the lower half receives R3.
    main.Op(Instruction::Add, F::R(4), {F::R(0), F::C(Lanes)});
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::R(0), F::R(3)});
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::R(4), F::R(2)});
    main.Return();

    F middle;
    // Nothing in this function mentions R1, so its need for it can only be found by looking at
    // what function 2 reads.
    middle.Call(2);
    middle.Op(Instruction::Add, F::R(3), {F::R(2), F::C(1)});
    middle.Return();

    F inner;
    // For lane 1, R1 is 5 and 5 ^ 0x55 is 80. The middle function makes 81 of it, so element 1 is
    // 81 and element 65 is 80.
    inner.Op(Instruction::BitwiseExclusiveOr, F::R(2), {F::R(1), F::C(0x55)});
    inner.Return();

    std::vector<uint32_t> words = TranslateToSpirv({main.Ops, middle.Ops, inner.Ops}, resourceManager);
    // Filled with -1, which no lane can produce, so an element that was never written fails the
    // comparison.
    std::vector<BufferBinding> buffers{BufferBinding::Of(
        0, static_cast<uint32_t>(output), DescriptorKind::StorageBuffer, std::vector<int32_t>(2 * Lanes, -1))};
    Run(words, buffers);
    if (IsSkipped()) return;

    std::vector<int32_t> out = buffers[0].As<int32_t>();
    for (int32_t i = 0; i < Lanes; i++) {
        EXPECT_EQ(out[static_cast<size_t>(i)], ((i * 5) ^ 0x55) + 1) << "lane " << i;
        EXPECT_EQ(out[static_cast<size_t>(Lanes + i)], (i * 5) ^ 0x55) << "lane " << i;
    }
}

// Lane i writes i * i to shared word i and races an atomic signed maximum of i - 40 into word
// Lanes; after the barrier it reads its neighbour's word and the maximum.
TEST_F(PipelineTest, SharedMemoryAcrossABarrierComputesTheReference) {
    Decode();
    ResourceManager& resourceManager = context->CreateResourceManager(false);
    // The size is in bytes: one word per lane and one more for the maximum. The id must be read
    // after this call has set the memory up.
    resourceManager.SetCurrentSharedMemory((Lanes + 1) * 4, true);
    int32_t shared = resourceManager.SharedMemoryId();
    int32_t output = 0;
    ASSERT_TRUE(resourceManager.TryGetStorageBufferBinding(0, 0x110, true, output));

    using F = FlatProgram;
    F main;
    main.Load(StorageKind::Input, F::R(0), {Io(IoVariable::GlobalId), F::C(0)});
    main.Op(Instruction::Multiply, F::R(1), {F::R(0), F::R(0)});
    // Full-word accesses to shared memory are indexed in words, so the lane id is used without
    // scaling.
    main.Store(StorageKind::SharedMemory, {F::C(shared), F::R(0), F::R(1)});
    // Every lane stores the same starting value, so the race is harmless.
    main.Store(StorageKind::SharedMemory, {F::C(shared), F::C(Lanes), F::C(INT_MIN)});
    // Without this barrier, a slow lane's store of INT_MIN could wipe out a maximum that another
    // lane has already merged. It also makes the squares visible to the neighbours.
    main.Op(Instruction::Barrier, nullptr, {});
    // The values run from -40 to 23. An unsigned comparison would choose -1 from lane 39, so the
    // result tells a signed maximum from an unsigned one.
    main.Op(Instruction::Subtract, F::R(2), {F::R(0), F::C(40)});
    Append(main, Instruction::AtomicMaxS32, StorageKind::SharedMemory, F::R(3), {F::C(shared), F::C(Lanes), F::R(2)});
    // The maximum is final only when every lane has done its atomic, so the reads have to wait
    // again.
    main.Op(Instruction::Barrier, nullptr, {});
    main.Op(Instruction::Add, F::R(4), {F::R(0), F::C(1)});
    // Wraps the last lane round to word 0: 63 + 1 = 64, and 64 & 63 = 0.
    main.Op(Instruction::BitwiseAnd, F::R(4), {F::R(4), F::C(Lanes - 1)});
    main.Load(StorageKind::SharedMemory, F::R(5), {F::C(shared), F::R(4)});
    main.Load(StorageKind::SharedMemory, F::R(6), {F::C(shared), F::C(Lanes)});
    main.Op(Instruction::Add, F::R(7), {F::R(0), F::C(Lanes)});
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::R(0), F::R(5)});
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::R(7), F::R(6)});
    main.Return();

    std::vector<uint32_t> words = TranslateToSpirv({main.Ops}, resourceManager, FeatureFlags::SharedMemory);

    std::vector<BufferBinding> buffers{BufferBinding::Of(
        0, static_cast<uint32_t>(output), DescriptorKind::StorageBuffer, std::vector<int32_t>(2 * Lanes, -1))};
    Run(words, buffers);
    if (IsSkipped()) return;

    std::vector<int32_t> out = buffers[0].As<int32_t>();
    for (int32_t i = 0; i < Lanes; i++) {
        int32_t next = (i + 1) % Lanes;
        // Lane 63 therefore expects 0, and lane 2 expects 9.
        EXPECT_EQ(out[static_cast<size_t>(i)], next * next) << "lane " << i;
        // All lanes see the same maximum, that of lane 63: 63 - 40 = 23.
        EXPECT_EQ(out[static_cast<size_t>(Lanes + i)], Lanes - 1 - 40) << "lane " << i;
    }
}

// Byte stores to shared memory go through a generated helper function, which the pipeline
// appends after the program's own and generates like them.
TEST_F(PipelineTest, ByteStoresToSharedMemoryRunThroughTheGeneratedHelper) {
    Decode();
    ResourceManager& resourceManager = context->CreateResourceManager(false);
    // One byte per lane, so the 64 lanes fill 16 words.
    resourceManager.SetCurrentSharedMemory(Lanes, true);
    int32_t shared = resourceManager.SharedMemoryId();
    int32_t output = 0;
    ASSERT_TRUE(resourceManager.TryGetStorageBufferBinding(0, 0x110, true, output));

    using F = FlatProgram;
    F main;
    main.Load(StorageKind::Input, F::R(0), {Io(IoVariable::GlobalId), F::C(0)});
    // For byte stores the offset counts bytes. Four lanes write different bytes of the same word
    // at the same time, and none of these writes may be lost.
    main.Store(StorageKind::SharedMemory8, {F::C(shared), F::R(0), F::R(0)});
    main.Op(Instruction::Barrier, nullptr, {});
    // Turns the byte offset into the index of the word that contains it, since the load below
    // counts in words.
    main.Op(Instruction::ShiftRightU32, F::R(1), {F::R(0), F::C(2)});
    main.Load(StorageKind::SharedMemory, F::R(2), {F::C(shared), F::R(1)});
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::R(0), F::R(2)});
    main.Return();

    // The feature flag is needed for the byte store to be replaced: the transform leaves it alone
    // without SharedMemory.
    std::vector<uint32_t> words = TranslateToSpirv({main.Ops}, resourceManager, FeatureFlags::SharedMemory);

    std::vector<BufferBinding> buffers{BufferBinding::Of(
        0, static_cast<uint32_t>(output), DescriptorKind::StorageBuffer, std::vector<uint32_t>(Lanes, 0))};
    Run(words, buffers);
    if (IsSkipped()) return;

    std::vector<uint32_t> out = buffers[0].As<uint32_t>();
    for (uint32_t i = 0; i < Lanes; i++) {
        uint32_t first = i & ~3u;
        // The lowest byte belongs to the lowest lane. Lanes 4 to 7 all read the same word,
        // 0x07060504.
        uint32_t word = first | (first + 1) << 8 | (first + 2) << 16 | (first + 3) << 24;
        EXPECT_EQ(out[i], word) << "lane " << i;
    }
}

TEST_F(PipelineTest, InfoCarriesDescriptorsStageAndUsesFlags) {
    Decode();
    ResourceManager& resourceManager = context->CreateResourceManager(false);
    int32_t output = 0;
    // Slot 1 and offset 8 must come back below as CbSlot and CbOffset, next to the binding
    // assigned here.
    ASSERT_TRUE(resourceManager.TryGetStorageBufferBinding(1, 8, true, output));

    using F = FlatProgram;
    F main;
    main.Store(StorageKind::StorageBuffer, {F::C(output), F::C(0), F::C(0), F::C(7)});
    main.Return();
    // The flags and the clip distance mask 0x5 are given directly and nothing in the program uses
    // them, so the info must take them from these arguments.
    ShaderProgram program = context->Translate(Code{main.Ops}, resourceManager,
                                               FeatureFlags::FragCoordXY | FeatureFlags::RtLayer, 0x5, false);

    const ShaderProgramInfo& info = program.Info();
    EXPECT_EQ(program.Language(), TargetLanguage::Spirv);
    EXPECT_EQ(info.Stage(), ShaderStage::Compute);
    EXPECT_TRUE(info.UsesFragCoord());
    EXPECT_TRUE(info.UsesRtLayer());
    // Flags that were not passed must read as false, which would catch an info that reports
    // everything as used.
    EXPECT_FALSE(info.UsesInstanceId());
    EXPECT_FALSE(info.UsesDrawParameters());
    EXPECT_EQ(info.ClipDistancesWritten(), 0x5);
    EXPECT_EQ(info.GeometryVerticesPerPrimitive(), 1);
    ASSERT_EQ(info.StorageBuffers().size(), 1u);
    EXPECT_EQ(info.StorageBuffers()[0].Binding, output);
    EXPECT_EQ(info.StorageBuffers()[0].CbSlot, 1);
    EXPECT_EQ(info.StorageBuffers()[0].CbOffset, 8);
    // Bit 0 is set because the binding was requested for writing.
    EXPECT_EQ(info.StorageBuffers()[0].Flags & 1, 1);
    EXPECT_TRUE(info.Textures().empty());
    EXPECT_TRUE(program.GlslCode().empty());
}

// Languages without a back end fail after the IR work, naming the language.
// No device accepts a module whose calls form a cycle; calls that meet again without one are fine.
TEST_F(PipelineTest, OnlyCallCyclesFail) {
    // Each row is a call graph, and a null cycle marks one that must translate. In the third row
    // functions 1 and 2 both call 3, so 3 is reached twice without a cycle; a check that only
    // remembered visited functions would reject it.
    const struct {
        std::vector<std::vector<int32_t>> callees; // of each function, the entry first
        const char* cycle;
    } cases[] = {
        {{{1}, {1}}, "function 1 -> function 1"},
        {{{1}, {2}, {1}}, "function 1 -> function 2 -> function 1"},
        {{{1, 2}, {3}, {3}, {}}, nullptr},
        {{{0}}, "function 0 -> function 0"},
    };
    for (const auto& c : cases) {
        // Every row gets a new context and arena, so nothing from a failed translation reaches the
        // next one.
        Decode();
        ResourceManager& resourceManager = context->CreateResourceManager(false);
        std::vector<FlatProgram> functions(c.callees.size());
        Code code;
        for (size_t i = 0; i < functions.size(); i++) {
            // A function consists only of its calls, in the listed order, and a return, so the
            // call graph is all that can make it fail.
            for (int32_t callee : c.callees[i]) functions[i].Call(callee);
            functions[i].Return();
            code.push_back(functions[i].Ops);
        }
        if (c.cycle == nullptr) {
            TranslateToSpirv(code, resourceManager);
        } else {
            try {
                context->Translate(code, resourceManager, FeatureFlags::None, 0, false);
                // Reached only if Translate did not throw. Exceptions of another type are not
                // caught here and fail the test by themselves.
                ADD_FAILURE() << "no failure for " << c.cycle;
            } catch (const Ferrow::Common::NotSupportedException& e) {
                // The message starts at the function where the cycle closes, not at the entry: for
                // the first row it leaves out function 0, which only leads into the cycle.
                EXPECT_EQ(std::string(e.what()), std::string("Recursive calls are not supported: ") + c.cycle + ".");
            }
        }
        // Closes the scope while its context is still alive, as the next Decode replaces that
        // context.
        scope.reset();
    }
}

TEST_F(PipelineTest, ArbHasNoBackEndAndGlslGivesSourceText) {
    Decode(TargetLanguage::Arb);
    ResourceManager& arbResources = context->CreateResourceManager(false);
    FlatProgram arbMain;
    arbMain.Return();
    try {
        context->Translate(Code{arbMain.Ops}, arbResources, FeatureFlags::None, 0, false);
        ADD_FAILURE() << "no failure for Arb";
    } catch (const Ferrow::Common::NotImplementedException& e) {
        // The message is just the name of the language, so the text is compared as a whole.
        EXPECT_EQ(std::string(e.what()), "Arb");
    }
    // Ends the scope on the first context's arena before the second Decode destroys that context.
    scope.reset();

    Decode(TargetLanguage::Glsl);
    ResourceManager& glslResources = context->CreateResourceManager(false);
    FlatProgram glslMain;
    glslMain.Return();
    ShaderProgram program = context->Translate(Code{glslMain.Ops}, glslResources, FeatureFlags::None, 0, false);
    EXPECT_EQ(program.Language(), TargetLanguage::Glsl);
    EXPECT_TRUE(program.SpirvBinary().empty());
    const std::string& text = program.GlslCode();
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // source begins with the version line.
    EXPECT_EQ(text.rfind("#version 460 core\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nvoid main()\n{\n"), std::string::npos) << text;
    // The text must end with the closing brace of a function and a line break, with nothing after
    // it.
    EXPECT_EQ(text.substr(text.size() - 2), "}\n") << text;
    scope.reset();
}

TEST_F(PipelineTest, VertexShaderRunAsComputeDeclaresItsVertexBuffers) {
    Decode(TargetLanguage::Spirv, ShaderStage::Compute);
    // The declarations depend only on the stage and the locations read.
    context->Definitions.Stage = ShaderStage::Vertex;
    // Bits 0 and 3 mark input locations 0 and 3 as read. The gap between them shows whether
    // buffers are declared by location or merely counted.
    context->Program.AttributeUsage.InputLocations = (1u << 0) | (1u << 3);

    // Without the vertex-as-compute argument the same stage and inputs must declare nothing but
    // the support buffer.
    const StructuredIr::ShaderProperties& plain = context->CreateResourceManager(false).Properties();
    ASSERT_EQ(plain.ConstantBuffers().size(), 1u);
    EXPECT_EQ(plain.ConstantBuffers().begin()->second.Name, "support_buffer");
    EXPECT_TRUE(plain.StorageBuffers().empty());
    EXPECT_TRUE(plain.Textures().empty());

    ResourceManager& resourceManager = context->CreateResourceManager(true);
    const StructuredIr::ShaderProperties& properties = resourceManager.Properties();
    const ResourceReservations& reservations = resourceManager.Reservations();

    std::vector<std::string> constantBuffers;
    for (const auto& [binding, definition] : properties.ConstantBuffers()) constantBuffers.push_back(definition.Name);
    // The names come in the order in which the collection is iterated, so the order is part of the
    // expectation.
    EXPECT_EQ(constantBuffers, (std::vector<std::string>{"support_buffer", "vb_info"}));
    // Also looked up by the reserved binding, which ties the declared name to the number the
    // reservations give out.
    EXPECT_EQ(properties.ConstantBuffers().At(reservations.VertexInfoConstantBufferBinding).Name, "vb_info");

    ASSERT_EQ(properties.StorageBuffers().size(), 1u);
    const StructuredIr::BufferDefinition& vertexOutput = properties.StorageBuffers().begin()->second;
    EXPECT_EQ(vertexOutput.Name, "vertex_output");
    EXPECT_EQ(vertexOutput.Set, 1);
    // The binding must be the reserved one, so that the declaration and the reservations agree on
    // where the output goes.
    EXPECT_EQ(vertexOutput.Binding, reservations.VertexOutputStorageBufferBinding);
    EXPECT_EQ(vertexOutput.Layout, 1);
    ASSERT_EQ(vertexOutput.Type.Fields().size(), 1u);
    EXPECT_EQ(vertexOutput.Type.Fields()[0].Name, "data");
    EXPECT_EQ(vertexOutput.Type.Fields()[0].Type, AggregateType::Array | AggregateType::FP32);
    EXPECT_EQ(vertexOutput.Type.Fields()[0].ArrayLength, 0);

    struct Expected {
        std::string name;
        int32_t binding;
    };
    // A vertex buffer's binding is the base plus its location, so location 3 takes base + 3 and
    // leaves base + 1 and base + 2 undeclared. The index buffer is declared as well, whichever
    // locations are read.
    std::vector<Expected> expected{{"ib_data", reservations.IndexBufferTextureBinding},
                                   {"vb_data0", reservations.VertexBufferTextureBaseBinding},
                                   {"vb_data3", reservations.VertexBufferTextureBaseBinding + 3}};
    // An ASSERT, because the loop below indexes expected by the position of each texture and would
    // run past its end if there were more.
    ASSERT_EQ(properties.Textures().size(), expected.size());
    size_t i = 0;
    for (const auto& [pair, texture] : properties.Textures()) {
        EXPECT_EQ(texture.Name, expected[i].name);
        EXPECT_EQ(texture.Set, 2);
        EXPECT_EQ(texture.Binding, expected[i].binding);
        EXPECT_EQ(texture.Type, SamplerType::TextureBuffer);
        EXPECT_EQ(texture.Format, TextureFormat::Unknown);
        EXPECT_EQ(texture.ArrayLength, 1);
        i++;
    }
    // Contains is asserted first so that a missing memory stops the test here and the lookup below
    // is not made with an unknown id.
    ASSERT_TRUE(properties.LocalMemories().Contains(resourceManager.VertexDataMemoryId()));
    EXPECT_EQ(properties.LocalMemories().At(resourceManager.VertexDataMemoryId()).Name, "local_vertex_data");
}

} // namespace
