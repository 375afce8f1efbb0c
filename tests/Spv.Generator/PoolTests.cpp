/*
 * Checks how the pools behind SPIR-V modules hand out, reuse and give back objects. A
 * GeneratorPool grows by chunks and rewinds on Reset, a Module makes its literal pool the current
 * one until it is written or dropped, and an ObjectPool keeps whole generator pools for the next
 * user. CurrentPool is static and outlives a test, so the literal tests rely on modules clearing
 * it before the next test starts.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Common/Exceptions.h"
#include "Common/ObjectPool.h"
#include "Spv.Generator/Module.h"

using namespace Spv::Generator;

namespace {

TEST(GeneratorPool, ChunksAreMadeOnceAndReusedAfterReset) {
    // The second argument is the chunk size these counts rest on: 200 objects fill the first chunk
    // and the 201st opens a second.
    GeneratorPool<Instruction> pool(1000, 200);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    std::set<Instruction*> first;
    Instruction* firstObject = pool.Allocate();
    first.insert(firstObject);
    for (int i = 1; i < 200; i++) first.insert(pool.Allocate());
    EXPECT_EQ(first.size(), 200u);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    Instruction* next = pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 2u);
    EXPECT_FALSE(first.contains(next));

    pool.Reset();
    // One object is taken here, so the loop below starts at 1 and brings the total to 450: 200 +
    // 200 + 50, which needs a third chunk.
    EXPECT_EQ(pool.Allocate(), firstObject);
    // 450 objects: the two chunks made so far, then one more for the excess only.
    for (int i = 1; i < 450; i++) pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 3u);
    pool.Reset();
    // Three chunks hold exactly 600 objects, so only the 601st may add a fourth.
    for (int i = 0; i < 600; i++) pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 3u);
    pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 4u);
}

TEST(LiteralPool, SetByConstructionClearedByWritingOrDropping) {
    // Holds only while no earlier test has left a pool current.
    EXPECT_EQ(LiteralInteger::CurrentPool, nullptr);
    EXPECT_THROW(LiteralInteger::Create(1), Ferrow::Common::InvalidOperationException);

    GeneratorPool<Instruction> instructions(1000, 200);
    GeneratorPool<LiteralInteger> literals(1000, 200);
    {
        Module module(0x00010300, &instructions, &literals);
        EXPECT_EQ(LiteralInteger::CurrentPool, &literals);
        module.TypeInt(32, true);
        module.Generate();
        EXPECT_EQ(LiteralInteger::CurrentPool, nullptr);
        // An index of -1 means nothing is handed out: a successful write rewinds both pools, even
        // though the caller owns them.
        EXPECT_EQ(literals.PoolIndex(), -1);
        EXPECT_EQ(instructions.PoolIndex(), -1);
    }

    // A translation that fails before writing drops its module; the pool is no longer current.
    try {
        Module module(0x00010300, &instructions, &literals);
        module.TypeInt(32, true);
        throw std::runtime_error("translation failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(LiteralInteger::CurrentPool, nullptr);

    // A failed write leaves the pools as they are; dropping the module still clears the pool.
    {
        Module module(0x00010300, &instructions, &literals);
        module.Branch(module.Label());
        int used = instructions.PoolIndex();
        EXPECT_THROW(module.Generate(), Ferrow::Common::InvalidOperationException);
        EXPECT_EQ(LiteralInteger::CurrentPool, &literals);
        // A rewind would put the index back to -1, below the value noted before the write.
        EXPECT_GE(instructions.PoolIndex(), used);
    }
    EXPECT_EQ(LiteralInteger::CurrentPool, nullptr);

    // Dropping an older module does not clear a newer one's pool.
    auto older = std::make_unique<Module>(0x00010300);
    Module newer(0x00010300);
    older.reset();
    EXPECT_EQ(LiteralInteger::CurrentPool, &newer.IntegerPool());
}

TEST(ObjectPoolOfGeneratorPools, ReusesOneIdlePoolOfEachKind) {
    int made = 0;
    Ferrow::Common::ObjectPool<GeneratorPool<Instruction>> pools(
        [&] {
            made++;
            return std::make_unique<GeneratorPool<Instruction>>(1000, 200);
        },
        1);
    // Both pools are out at once, so the factory runs twice. With room for one idle pool, the
    // first one released is kept and the second is dropped.
    auto first = pools.Allocate();
    auto second = pools.Allocate();
    EXPECT_EQ(made, 2);
    GeneratorPool<Instruction>* kept = first.get();
    pools.Release(std::move(first));
    pools.Release(std::move(second));
    EXPECT_EQ(pools.IdleCount(), 1u);
    EXPECT_EQ(pools.Allocate().get(), kept);
    EXPECT_EQ(made, 2);
}

} // namespace

namespace {

std::vector<uint8_t> BuildSmallModule(int constant) {
    Module module(0x00010300);
    Instruction* i32 = module.TypeInt(32, true);
    module.Name(i32, "int");
    // The values run from 0 to 299 or from 1000 to 1299, so a literal taken from the other
    // thread's module would change the bytes.
    for (int i = 0; i < 300; i++) module.Constant(i32, constant + i);
    return module.Generate();
}

TEST(LiteralPool, ModulesOnTwoThreadsDoNotShareLiterals) {
    std::vector<uint8_t> expectedA = BuildSmallModule(0);
    std::vector<uint8_t> expectedB = BuildSmallModule(1000);
    // Each flag is written by one thread and read only after that thread is joined, so no lock is
    // needed.
    bool sameA = true;
    bool sameB = true;
    std::thread a([&] {
        for (int i = 0; i < 200; i++) sameA &= BuildSmallModule(0) == expectedA;
    });
    std::thread b([&] {
        for (int i = 0; i < 200; i++) sameB &= BuildSmallModule(1000) == expectedB;
    });
    a.join();
    b.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
    EXPECT_NE(expectedA, expectedB);
}

} // namespace
