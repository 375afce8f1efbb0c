// Loads, stores and memory atomics: the pointers they address, their failures, and their
// results on the Vulkan device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Common/Exceptions.h"
#include "Graphics.Shader/GpuGraphicsState.h"
#include "Graphics.Shader/ShaderStage.h"
#include "StructuredProgramBuilder.h"
#include "Support/RequireVulkan.h"
#include "Support/SpirvTools.h"

namespace Ferrow::Tests {
namespace {

using namespace Graphics::Shader;
using B = StructuredProgramBuilder;
using I = IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Translation::AggregateType;
using Translation::ShaderDefinitions;

// Checks memory instructions in two ways. Text tests build a program and look for the expected
// access chain, store or error message. Device tests fill buffers with known words, run the module
// through RunOnDevice, and compare memory and returned values with the same operation done on the
// CPU. The table from AtomicCases() drives both sides, with compare-and-swap added as one more
// case behind it, because it needs a second operand.
bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Input and output accesses name their variable as a constant in the first source, with indices
// and the stored value after it.
B::AstOperand* Var(B& b, IoVariable variable) { return b.Const(static_cast<int32_t>(variable)); }

// Just the stage and the thread count matter to these tests. The tessellation control test passes
// 4, and the other callers keep the default of 1.
ShaderDefinitions Graphics(ShaderStage stage, int32_t threadsPerInputPrimitive = 1) {
    GpuGraphicsState state{};
    return ShaderDefinitions(stage, state, false, threadsPerInputPrimitive, OutputTopology::PointList, 0, {}, 0xff,
                             false, false, true, 0, std::nullopt);
}

// Runs the module on the device after spirv-val has accepted it.
void RunOnDevice(B& b, std::vector<BufferBinding>& buffers, uint32_t groups = 1) {
    // Brings in the compute device used below. If the test is skipped here, control returns to the
    // caller and not out of the test, which is why callers check IsSkipped() afterwards.
    FERROW_REQUIRE_VULKAN(compute);
    std::vector<uint32_t> words = b.Generate();
    // Validated against a Vulkan environment, as the module is about to run on a Vulkan device.
    SpirvTools::Validation validation = SpirvTools::Validate(words, "vulkan1.1");
    ASSERT_TRUE(validation.valid) << validation.messages << "\n" << SpirvTools::Disassemble(words);
    // The results come back in the same buffers, where the callers read them.
    compute->Run(words, buffers, {groups, 1, 1});
}

TEST(MemoryGenerators, ConstantBufferLoadIndexesFieldElementAndComponent) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.AddConstantBuffer(3);
    b.AddStorageBuffer(1);
    // The sources are binding 3, field 0, element 10 and component 2. The last three become the
    // indices of the access chain in that order.
    B::IAstNode* load = b.Mem(I::Load, StorageKind::ConstantBuffer, {b.Const(3), b.Const(0), b.Const(10), b.Const(2)});
    b.Append(b.Main(), b.StoreStorage(1, b.Const(0), load));
    std::string text = ValidModule(b);
    EXPECT_TRUE(Has(text, "OpAccessChain %_ptr_Uniform_float %cb3 %int_0 %int_10 %int_2")) << text;
    EXPECT_TRUE(Has(text, "OpLoad %float")) << text;
}

// The first three cases put a local variable where a constant is required. The other three have
// proper constants, so the storage kind itself must be what is refused.
TEST(MemoryGenerators, MalformedAddressesFail) {
    struct Case {
        I inst;
        StorageKind kind;
        bool constantFirst;
        bool constantSecond;
        std::string message;
    };
    const Case cases[] = {
        {I::Load, StorageKind::ConstantBuffer, false, true,
         "First input of Load with ConstantBuffer storage must be a constant operand."},
        {I::Store, StorageKind::StorageBuffer, true, false,
         "Second input of Store with StorageBuffer storage must be a constant operand."},
        {I::AtomicAdd, StorageKind::SharedMemory, false, true,
         "First input of AtomicAdd with SharedMemory storage must be a constant operand."},
        {I::Store, StorageKind::GlobalMemory, true, true, "Invalid storage kind GlobalMemory."},
        {I::Load, StorageKind::SharedMemory8, true, true, "Invalid storage kind SharedMemory8."},
        {I::Load, StorageKind::None, true, true, "Invalid storage kind None."},
    };
    for (const Case& c : cases) {
        B b(B::ComputeDefinitions(1));
        b.AddFunction();
        // Binding 1 and a shared memory exist, so a case can't fail merely because nothing was
        // declared.
        b.AddStorageBuffer(1);
        b.AddSharedMemory(4);
        B::AstOperand* local = b.Local(AggregateType::S32);
        // The casts give both branches a common base type, which the conditional operator needs.
        B::IAstNode* first = c.constantFirst ? static_cast<B::IAstNode*>(b.Const(1)) : local;
        B::IAstNode* second = c.constantSecond ? static_cast<B::IAstNode*>(b.Const(0)) : local;
        // One list of four sources serves loads, stores and atomics alike. The error must be
        // raised from the first two sources or the kind, before the rest matters.
        b.Append(b.Main(), b.Mem(c.inst, c.kind, {first, second, b.Const(0), b.Const(5)}));
        try {
            b.Generate();
            ADD_FAILURE() << c.message;
        } catch (const Common::InvalidOperationException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(MemoryGenerators, UndeclaredBindingIsAMissingKey) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.AddStorageBuffer(1);
    // Binding 2 was not declared. Appending the store is accepted, and the lookup during
    // generation fails.
    b.Append(b.Main(), b.StoreStorage(2, b.Const(0), b.Const(1)));
    EXPECT_THROW(b.Generate(), Common::KeyNotFoundException);
}

TEST(MemoryGenerators, OutputWithoutIndexIsStoredThroughTheVariable) {
    B b(Graphics(ShaderStage::Fragment));
    b.AddFunction();
    b.AddIo(StorageKind::Output, IoVariable::FragmentOutputDepth);
    // The sources are just the variable and the value. With no index there is nothing to chain, so
    // the store must use the variable's own pointer.
    b.Append(b.Main(),
             b.Mem(I::Store, StorageKind::Output, {Var(b, IoVariable::FragmentOutputDepth), b.ConstF(0.25f)}));
    std::string text = ValidModule(b);
    EXPECT_FALSE(Has(text, "OpAccessChain")) << text;
    EXPECT_TRUE(Has(text, "OpStore %gl_FragDepth %float_0_25")) << text;
}

TEST(MemoryGenerators, UserOutputIsIndexedByComponent) {
    B b(Graphics(ShaderStage::Vertex));
    b.AddFunction();
    b.AddIo(StorageKind::Output, IoVariable::UserDefined, 1);
    b.AddIo(StorageKind::Output, IoVariable::Position);
    B::AstOperand* user = Var(b, IoVariable::UserDefined);
    // Location 1, component 2, then the value. The location selects the variable and the component
    // becomes an index.
    b.Append(b.Main(), b.Mem(I::Store, StorageKind::Output, {user, b.Const(1), b.Const(2), b.ConstF(0.5f)}));
    // The per-vertex block of a vertex shader is no array: the member comes first.
    b.Append(b.Main(),
             b.Mem(I::Store, StorageKind::Output, {Var(b, IoVariable::Position), b.Const(3), b.ConstF(1.0f)}));
    std::string text = ValidModule(b);
    EXPECT_TRUE(Has(text, "OpAccessChain %_ptr_Output_float %")) << text;
    // The sources give just component 3. The 0 in front is the position's member index in the
    // block, which the generator adds.
    EXPECT_TRUE(Has(text, " %int_0 %int_3\n")) << text;
}

TEST(MemoryGenerators, TessellationControlPositionIndexesVertexThenMember) {
    B b(Graphics(ShaderStage::TessellationControl, 4));
    b.AddFunction();
    b.AddIo(StorageKind::Input, IoVariable::InvocationId);
    b.AddIo(StorageKind::Output, IoVariable::Position);
    // The vertex index is the invocation's own id, since a tessellation control invocation may
    // write per-vertex outputs of its own vertex alone.
    B::IAstNode* vertex = b.Mem(I::Load, StorageKind::Input, {Var(b, IoVariable::InvocationId)});
    // The vertex comes from the sources, ahead of component 1. The generator has to put the member
    // index between the two.
    b.Append(b.Main(),
             b.Mem(I::Store, StorageKind::Output, {Var(b, IoVariable::Position), vertex, b.Const(1), b.ConstF(2.0f)}));
    std::string text = ValidModule(b);
    EXPECT_TRUE(Has(text, "OpAccessChain %_ptr_Output_float")) << text;
    // vertex, member 0 (Position), component 1
    EXPECT_TRUE(Has(text, " %int_0 %int_1\n")) << text;
}

TEST(MemoryGenerators, CompareAndSwapPassesValueBeforeComparator) {
    B b(B::ComputeDefinitions(1));
    b.AddFunction();
    b.AddStorageBuffer(1);
    int32_t shared = b.AddSharedMemory(4);
    // The sources give the comparator 77 before the new value 99. SPIR-V wants them the other way
    // round, so the generator must swap them.
    B::IAstNode* cas = b.Mem(I::AtomicCompareAndSwap, StorageKind::SharedMemory,
                             {b.Const(shared), b.Const(1), b.Const(77), b.Const(99)});
    b.Append(b.Main(), b.StoreStorage(1, b.Const(0), cas));
    std::string text = ValidModule(b);
    EXPECT_TRUE(Has(text, "OpAtomicCompareExchange %uint %")) << text;
    // uint_1 is the device scope, and the two zeros are the memory semantics for the equal and the
    // unequal outcome. Value and comparator come last.
    EXPECT_TRUE(Has(text, "%uint_1 %uint_0 %uint_0 %uint_99 %uint_77")) << text;
}

// The atomic's operation on the word and the value, for the reference.
struct AtomicCase {
    I inst;
    // Takes the word in memory first and the operand second, and returns what memory must hold
    // afterwards.
    std::function<uint32_t(uint32_t, uint32_t)> apply;
};

// The position in this table is the case number k in the device tests, which decides the words a
// case works on. A new entry enlarges their buffers by itself, since sizes are taken from the
// table's length.
const std::vector<AtomicCase>& AtomicCases() {
    static const std::vector<AtomicCase> cases = {
        {I::AtomicAdd, [](uint32_t m, uint32_t v) { return m + v; }},
        {I::AtomicAnd, [](uint32_t m, uint32_t v) { return m & v; }},
        {I::AtomicOr, [](uint32_t m, uint32_t v) { return m | v; }},
        {I::AtomicXor, [](uint32_t m, uint32_t v) { return m ^ v; }},
        {I::AtomicSwap, [](uint32_t, uint32_t v) { return v; }},
        {I::AtomicMinU32, [](uint32_t m, uint32_t v) { return std::min(m, v); }},
        {I::AtomicMaxU32, [](uint32_t m, uint32_t v) { return std::max(m, v); }},
        {I::AtomicMinS32,
         [](uint32_t m, uint32_t v) {
             // The bits are compared as signed numbers. For 0xFFFFFFFF and 1 this minimum is
             // 0xFFFFFFFF, that is -1, while the unsigned one is 1.
             return static_cast<uint32_t>(std::min(static_cast<int32_t>(m), static_cast<int32_t>(v)));
         }},
        {I::AtomicMaxS32,
         [](uint32_t m, uint32_t v) {
             return static_cast<uint32_t>(std::max(static_cast<int32_t>(m), static_cast<int32_t>(v)));
         }},
    };
    return cases;
}

// The workgroup size. It must stay a power of two, because the neighbour is found by masking with
// Lanes - 1.
constexpr int32_t Lanes = 16;

// Mixes a seed into a repeatable word, with unsigned wrap-around. The steps can be undone, so
// different seeds give different words and a result read from the wrong slot shows up.
uint32_t Word(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    return x * 0x85EBCA6Bu;
}

// sb1: memory words, sb2: operands (value; comparator for the swap), sb3: returned old values.
// Case k works on words [k * Lanes, (k + 1) * Lanes); each lane on its own word.
TEST(MemoryGenerators, StorageBufferAtomicsOnTheDevice) {
    const auto& cases = AtomicCases();
    // The compare-and-swap takes the number after the last table entry. With 9 entries it is case
    // 9, and there are 10 * 16 = 160 words.
    const int32_t casCase = static_cast<int32_t>(cases.size());
    const int32_t words = (casCase + 1) * Lanes;

    B b(B::ComputeDefinitions(Lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    b.AddStorageBuffer(2);
    b.AddStorageBuffer(3);
    B::IAstNode* id = b.GlobalIdX();
    // Gives the lane's word within case k: lane 3 in case 2 works on word 35. No two lanes or
    // cases share a word, so the results don't depend on timing.
    auto slot = [&](int32_t k) { return b.Op(I::Add, {id, b.Const(k * Lanes)}); };
    for (int32_t k = 0; k < casCase; k++) {
        B::IAstNode* value = b.LoadStorage(2, slot(k));
        B::IAstNode* atomic = b.Mem(cases[static_cast<size_t>(k)].inst, StorageKind::StorageBuffer,
                                    {b.Const(1), b.Const(0), slot(k), value});
        // Storing the returned value gives the old word a place to be checked, at the same index
        // as the word it came from.
        b.Append(b.Main(), b.StoreStorage(3, slot(k), atomic));
    }
    // Compare-and-swap: the comparator sits in the second half of sb2.
    B::IAstNode* comparator = b.LoadStorage(2, b.Op(I::Add, {slot(casCase), b.Const(Lanes)}));
    B::IAstNode* value = b.LoadStorage(2, slot(casCase));
    B::IAstNode* cas = b.Mem(I::AtomicCompareAndSwap, StorageKind::StorageBuffer,
                             {b.Const(1), b.Const(0), slot(casCase), comparator, value});
    b.Append(b.Main(), b.StoreStorage(3, slot(casCase), cas));

    // The operands have one more block of 16 words, 160 to 175, which holds the comparators of the
    // swap.
    std::vector<uint32_t> memory(static_cast<size_t>(words)), operands(static_cast<size_t>(words + Lanes));
    for (int32_t i = 0; i < words; i++) {
        memory[static_cast<size_t>(i)] = Word(static_cast<uint32_t>(i));
        operands[static_cast<size_t>(i)] = Word(static_cast<uint32_t>(i + 1000));
    }
    // Overwrites just the comparator block. Even lanes will swap and odd lanes must leave memory
    // alone, so both outcomes are covered.
    for (int32_t lane = 0; lane < Lanes; lane++) {
        size_t at = static_cast<size_t>(casCase * Lanes + lane);
        // Every other lane's comparator matches the word in memory.
        operands[at + Lanes] = lane % 2 == 0 ? memory[at] : memory[at] + 1;
    }
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, memory),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer, operands),
        BufferBinding::Of(0, 3, DescriptorKind::StorageBuffer, std::vector<uint32_t>(static_cast<size_t>(words))),
    };
    RunOnDevice(b, buffers);
    // A failure or skip inside RunOnDevice ends that helper alone. Without this check the test
    // would go on to compare buffers that no shader wrote.
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<uint32_t> after = buffers[0].As<uint32_t>();
    std::vector<uint32_t> returned = buffers[2].As<uint32_t>();

    for (int32_t k = 0; k <= casCase; k++) {
        for (int32_t lane = 0; lane < Lanes; lane++) {
            size_t at = static_cast<size_t>(k * Lanes + lane);
            // The swap writes its operand where the comparator equals the old word and keeps the
            // old word elsewhere. The comparator is read one block further on, as in the shader.
            uint32_t expected = k < casCase ? cases[static_cast<size_t>(k)].apply(memory[at], operands[at])
                                            : (operands[at + Lanes] == memory[at] ? operands[at] : memory[at]);
            std::string name =
                k < casCase ? Common::ToString(cases[static_cast<size_t>(k)].inst) : "AtomicCompareAndSwap";
            EXPECT_EQ(after[at], expected) << name << " lane " << lane;
            // The atomic must return the word from before the operation, even where the swap did
            // not take place.
            EXPECT_EQ(returned[at], memory[at]) << name << " lane " << lane << " returns the old word";
        }
    }
}

// Shared memory is filled from sb1, the atomics run on the neighbour's word, and the words and
// the returned values are copied out after barriers.
TEST(MemoryGenerators, SharedMemoryAtomicsAndBarriersOnTheDevice) {
    const auto& cases = AtomicCases();
    const int32_t casCase = static_cast<int32_t>(cases.size());
    const int32_t words = (casCase + 1) * Lanes;

    B b(B::ComputeDefinitions(Lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    b.AddStorageBuffer(2);
    b.AddStorageBuffer(3);
    int32_t shared = b.AddSharedMemory(words);
    B::IAstNode* id = b.GlobalIdX();
    // The next lane, wrapping at the end: lane 15 gives 16 & 15 = 0. Each word is thus filled by
    // one lane and changed by another, so the barriers matter.
    B::IAstNode* neighbour = b.Op(I::BitwiseAnd, {b.Op(I::Add, {id, b.Const(1)}), b.Const(Lanes - 1)});
    auto at = [&](B::IAstNode* lane, int32_t k) { return b.Op(I::Add, {lane, b.Const(k * Lanes)}); };
    // Returns the two leading sources of a shared memory access. Callers append the comparator and
    // value, or the value to store.
    auto sharedWord = [&](B::IAstNode* index) { return std::vector<B::IAstNode*>{b.Const(shared), index}; };

    for (int32_t k = 0; k <= casCase; k++) {
        std::vector<B::IAstNode*> store = sharedWord(at(id, k));
        store.push_back(b.LoadStorage(1, at(id, k)));
        b.Append(b.Main(), b.Mem(I::Store, StorageKind::SharedMemory, store));
    }
    // The atomics below work on words that other lanes have filled, so the filling must be
    // finished first.
    b.Append(b.Main(), b.Op(I::Barrier, {}));
    for (int32_t k = 0; k <= casCase; k++) {
        std::vector<B::IAstNode*> sources = sharedWord(at(neighbour, k));
        I inst = I::AtomicCompareAndSwap;
        if (k < casCase) {
            inst = cases[static_cast<size_t>(k)].inst;
        } else {
            // The comparator goes in before the value that is pushed below for the other cases
            // too, which gives the order the instruction expects.
            sources.push_back(b.LoadStorage(2, b.Op(I::Add, {at(neighbour, k), b.Const(Lanes)})));
        }
        sources.push_back(b.LoadStorage(2, at(neighbour, k)));
        // The result is stored at the neighbour's index, not the lane's own, so that returned[i]
        // belongs to memory[i].
        b.Append(b.Main(), b.StoreStorage(3, at(neighbour, k), b.Mem(inst, StorageKind::SharedMemory, sources)));
    }
    // Each lane copies out its own word, which another lane has just changed, so the atomics must
    // be complete.
    b.Append(b.Main(), b.Op(I::Barrier, {}));
    for (int32_t k = 0; k <= casCase; k++) {
        B::IAstNode* load = b.Mem(I::Load, StorageKind::SharedMemory, sharedWord(at(id, k)));
        b.Append(b.Main(), b.StoreStorage(1, at(id, k), load));
    }

    std::vector<uint32_t> memory(static_cast<size_t>(words)), operands(static_cast<size_t>(words + Lanes));
    for (int32_t i = 0; i < words; i++) {
        memory[static_cast<size_t>(i)] = Word(static_cast<uint32_t>(i + 7));
        operands[static_cast<size_t>(i)] = Word(static_cast<uint32_t>(i + 2000));
    }
    for (int32_t lane = 0; lane < Lanes; lane++) {
        size_t i = static_cast<size_t>(casCase * Lanes + lane);
        // Every third lane matches. The others get the complement, which differs from the word in
        // every bit and so can't match by chance.
        operands[i + Lanes] = lane % 3 == 0 ? memory[i] : ~memory[i];
    }
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, memory),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer, operands),
        BufferBinding::Of(0, 3, DescriptorKind::StorageBuffer, std::vector<uint32_t>(static_cast<size_t>(words))),
    };
    RunOnDevice(b, buffers);
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<uint32_t> after = buffers[0].As<uint32_t>();
    std::vector<uint32_t> returned = buffers[2].As<uint32_t>();
    for (int32_t k = 0; k <= casCase; k++) {
        for (int32_t lane = 0; lane < Lanes; lane++) {
            size_t i = static_cast<size_t>(k * Lanes + lane);
            uint32_t expected = k < casCase ? cases[static_cast<size_t>(k)].apply(memory[i], operands[i])
                                            : (operands[i + Lanes] == memory[i] ? operands[i] : memory[i]);
            // By now sb1 holds the words copied back out of shared memory, so this also covers the
            // fill and the final loads.
            EXPECT_EQ(after[i], expected) << "case " << k << " word " << lane;
            EXPECT_EQ(returned[i], memory[i]) << "case " << k << " word " << lane;
        }
    }
}

// Every lane adds to one word: the sum is complete and the returned values are a permutation
// of the partial sums.
TEST(MemoryGenerators, ContendedAtomicAddCountsEveryLane) {
    // 4 groups of 16 lanes make 64 additions, spread over several workgroups and not just the
    // lanes of one.
    constexpr int32_t groups = 4;
    B b(B::ComputeDefinitions(Lanes));
    b.AddFunction();
    b.AddStorageBuffer(1);
    b.AddStorageBuffer(2);
    // The global id runs from 0 to 63 across the groups, so each lane has its own word for the
    // returned value.
    B::IAstNode* id = b.GlobalIdX();
    // The word index is the constant 0, so all lanes compete for one word and each adds 1.
    B::IAstNode* add =
        b.Mem(I::AtomicAdd, StorageKind::StorageBuffer, {b.Const(1), b.Const(0), b.Const(0), b.Const(1)});
    b.Append(b.Main(), b.StoreStorage(2, id, add));
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::StorageBuffer, std::vector<uint32_t>{5}),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer, std::vector<uint32_t>(groups * Lanes)),
    };
    RunOnDevice(b, buffers, groups);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(buffers[0].As<uint32_t>()[0], 5u + groups * Lanes);
    std::vector<uint32_t> returned = buffers[1].As<uint32_t>();
    // The order in which lanes reach the word is not fixed, so the values are sorted. They must
    // then be 5, 6 and so on up to 68; a lost addition would leave a duplicate.
    std::sort(returned.begin(), returned.end());
    for (size_t i = 0; i < returned.size(); i++) EXPECT_EQ(returned[i], 5u + i);
}

// Local memory written with constant indices and read back with a computed one; constant buffer
// components picked by element and component.
TEST(MemoryGenerators, LocalMemoryAndConstantBufferLoadsOnTheDevice) {
    // A power of two, because the read index is wrapped with localWords - 1.
    constexpr int32_t localWords = 8;
    B b(B::ComputeDefinitions(Lanes));
    b.AddFunction();
    b.AddConstantBuffer(1);
    b.AddStorageBuffer(2);
    int32_t local = b.AddLocalMemory(localWords);
    B::IAstNode* id = b.GlobalIdX();
    for (int32_t j = 0; j < localWords; j++) {
        // Word j holds id * (j + 1), so the value read back tells which word was picked, except in
        // lane 0, where the words are all 0.
        B::IAstNode* value = b.Op(I::Multiply, {id, b.Const(j + 1)});
        b.Append(b.Main(), b.Mem(I::Store, StorageKind::LocalMemory, {b.Const(local), b.Const(j), value}));
    }
    // The index depends on the lane and can't be folded to a constant: lane 6 reads word (6 + 3) &
    // 7 = 1 and gets 6 * 2 = 12.
    B::IAstNode* pick = b.Op(I::BitwiseAnd, {b.Op(I::Add, {id, b.Const(3)}), b.Const(localWords - 1)});
    b.Append(b.Main(), b.StoreStorage(2, id, b.Mem(I::Load, StorageKind::LocalMemory, {b.Const(local), pick})));

    // Element and component are both computed. The highest element is 15 * 5 = 75, well inside the
    // 4096 vectors supplied.
    B::IAstNode* element = b.Op(I::Multiply, {id, b.Const(5)});
    B::IAstNode* component = b.Op(I::BitwiseAnd, {id, b.Const(3)});
    B::IAstNode* cb = b.Mem(I::Load, StorageKind::ConstantBuffer, {b.Const(1), b.Const(0), element, component});
    // The second half of the buffer takes the constant buffer results, behind the 16 words from
    // local memory.
    b.Append(b.Main(), b.StoreStorage(2, b.Op(I::Add, {id, b.Const(Lanes)}), cb));

    std::vector<float> constants(4096 * 4);
    // Quarters of this size are exact in a float, so the results can be compared for equality.
    for (size_t i = 0; i < constants.size(); i++) constants[i] = static_cast<float>(i) * 0.25f;
    std::vector<BufferBinding> buffers = {
        BufferBinding::Of(0, 1, DescriptorKind::UniformBuffer, constants),
        BufferBinding::Of(0, 2, DescriptorKind::StorageBuffer, std::vector<uint32_t>(2 * Lanes)),
    };
    RunOnDevice(b, buffers);
    if (HasFatalFailure() || IsSkipped()) return;
    std::vector<uint32_t> out = buffers[1].As<uint32_t>();
    // The same buffer read as floats, since its second half holds float bits while the first half
    // holds integers.
    std::vector<float> outF = buffers[1].As<float>();
    for (uint32_t lane = 0; lane < Lanes; lane++) {
        EXPECT_EQ(out[lane], lane * (((lane + 3) & (localWords - 1)) + 1)) << "local, lane " << lane;
        // The flat index is element * 4 + component. Lane 6 reads element 30, component 2, which
        // is constant 122 with the value 30.5.
        EXPECT_EQ(outF[Lanes + lane], constants[lane * 5 * 4 + (lane & 3)]) << "constant buffer, lane " << lane;
    }
}

} // namespace
} // namespace Ferrow::Tests
