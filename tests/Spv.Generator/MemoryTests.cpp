// Building many modules over pooled objects must not grow memory: the pools stop making chunks
// after the first module, and nothing else is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Common/ObjectPool.h"
#include "Spv.Generator/Module.h"

namespace {
// Counts live blocks, not bytes: each successful allocation adds one and each release of a
// non-null pointer subtracts one. Its constant initialisation makes it usable by allocations
// during the start-up of other globals.
std::atomic<long> liveAllocations{0};

// malloc(0) may return null, which would look like exhaustion here, so a zero size asks for one
// byte. Using malloc also keeps the function from calling the replaced operator new.
void* CountedAllocate(size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    liveAllocations.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

// Deleting null is legal and was never counted as an allocation, so it must leave the counter
// alone.
void CountedFree(void* memory) noexcept {
    if (memory == nullptr) return;
    liveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(memory);
}
} // namespace

// These replace the global operators for the whole test program. Array and sized forms must go
// through the same pair of functions, or the counter would drift and memory could be freed by the
// wrong allocator.
void* operator new(size_t size) { return CountedAllocate(size); }
void* operator new[](size_t size) { return CountedAllocate(size); }
void operator delete(void* memory) noexcept { CountedFree(memory); }
void operator delete[](void* memory) noexcept { CountedFree(memory); }
void operator delete(void* memory, size_t) noexcept { CountedFree(memory); }
void operator delete[](void* memory, size_t) noexcept { CountedFree(memory); }

using namespace Spv::Generator;
using Ferrow::Common::ObjectPool;

namespace {

// Builds one small fragment shader from the caller's pools. The module is destroyed on return and
// just the byte count leaves, so what remains allocated afterwards belongs to the pools or is a
// leak.
size_t BuildOne(GeneratorPool<Instruction>& instructions, GeneratorPool<LiteralInteger>& literals) {
    Module module(0x00010300, &instructions, &literals);
    module.AddCapability(Capability::Shader);
    module.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Instruction* voidType = module.TypeVoid();
    Instruction* f32 = module.TypeFloat(32);
    Instruction* vec4 = module.TypeVector(f32, 4);
    Instruction* functionType = module.TypeFunction(voidType, {});
    Instruction* output = module.Variable(module.TypePointer(StorageClass::Output, vec4), StorageClass::Output);
    module.AddGlobalVariable(output);
    Instruction* main = module.Function(voidType, FunctionControlMask::MaskNone, functionType);
    module.AddFunction(main);
    module.AddLabel(module.Label());
    Instruction* value = module.Constant(f32, 0.25f);
    for (int i = 0; i < 10; i++) {
        Instruction* root = module.GlslSqrt(f32, value);
        value = module.FMul(f32, root, value);
    }
    // Six operands exceed the five held inside an instruction, so this one allocates its Overflow
    // vector and brings that memory into the measurement.
    Instruction* wide = module.CompositeConstruct(vec4, {value, value, value, value, value, value});
    Instruction* color = module.VectorShuffle(vec4, wide, wide, {0, 1, 2, 3});
    module.Store(output, color);
    module.Return();
    module.FunctionEnd();
    module.AddEntryPoint(ExecutionModel::Fragment, main, "main", {output});
    module.AddExecutionMode(main, ExecutionMode::OriginUpperLeft);
    module.Name(output, "color");
    module.Decorate(output, Decoration::Location, LiteralInteger::Create(0));
    return module.Generate().size();
}

TEST(ModuleMemory, TenThousandModulesKeepMemoryFlat) {
    ObjectPool<GeneratorPool<Instruction>> instructionPools(
        [] { return std::make_unique<GeneratorPool<Instruction>>(1000, 200); }, 1);
    ObjectPool<GeneratorPool<LiteralInteger>> literalPools(
        [] { return std::make_unique<GeneratorPool<LiteralInteger>>(1000, 200); }, 1);

    auto buildWithPools = [&] {
        std::unique_ptr<GeneratorPool<Instruction>> instructions = instructionPools.Allocate();
        std::unique_ptr<GeneratorPool<LiteralInteger>> literals = literalPools.Allocate();
        size_t size = BuildOne(*instructions, *literals);
        // Chunks are counted before the pools are moved into Release, after which these pointers
        // are null.
        size_t chunks = instructions->ChunkCount() + literals->ChunkCount();
        instructionPools.Release(std::move(instructions));
        literalPools.Release(std::move(literals));
        return std::pair{size, chunks};
    };

    // The first run pays for creating the pools and their chunks, so the baseline is taken after
    // it and not before.
    auto [firstSize, firstChunks] = buildWithPools();
    long liveAfterFirst = liveAllocations.load();
    size_t lastSize = 0;
    size_t maxChunks = 0;
    for (int i = 1; i < 10000; i++) {
        auto [size, chunks] = buildWithPools();
        lastSize = size;
        // Keeping the maximum catches growth in a middle run that the last run alone would not
        // show.
        maxChunks = std::max(maxChunks, chunks);
    }
    // Read before the assertions, since the test framework may allocate memory of its own.
    long liveAfterAll = liveAllocations.load();

    // An unchanged size is a sign that reused instructions and literals bring nothing over from
    // the previous module.
    EXPECT_EQ(lastSize, firstSize);
    EXPECT_EQ(maxChunks, firstChunks);
    EXPECT_EQ(liveAfterAll, liveAfterFirst);
    // Each run hands its pools back, so one idle pool of each kind remains at the end.
    EXPECT_EQ(instructionPools.IdleCount(), 1u);
    EXPECT_EQ(literalPools.IdleCount(), 1u);
}

} // namespace
