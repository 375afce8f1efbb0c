/*
 * Pins down the insertion-ordered map and set, the arena with its pool and scopes, and the texts
 * of the exception types. The containers are tested by short scripted sequences and by random runs
 * compared after each step with a std::vector that is searched linearly. Destruction order is
 * observed through Tracked, whose destructor writes its id into a log owned by the test. That log
 * is declared before the arena, because destroying or resetting the arena still writes to it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Common/Arena.h"
#include "Common/ArenaPool.h"
#include "Common/Exceptions.h"
#include "Common/OrderedMap.h"
#include "Common/OrderedSet.h"

using namespace Ferrow::Common;

namespace {

// Collects the keys in iteration order, so one vector comparison checks both the content and the
// order.
template <class Map>
std::vector<int> Keys(const Map& map) {
    std::vector<int> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

TEST(OrderedMap, WalksInInsertionOrderThroughReplaceAndRemove) {
    OrderedMap<int, std::string> map;
    // The keys are deliberately unsorted, so a container that sorted them would fail the first
    // comparison.
    for (int key : {30, 10, 20, 40}) map.Set(key, std::to_string(key));
    map.Set(10, "ten"); // replacing keeps the position
    EXPECT_EQ(Keys(map), (std::vector<int>{30, 10, 20, 40}));
    EXPECT_TRUE(map.Remove(30));
    EXPECT_FALSE(map.Remove(30));
    map.Set(30, "back"); // a removed key comes back at the end
    EXPECT_EQ(Keys(map), (std::vector<int>{10, 20, 40, 30}));
    EXPECT_EQ(map.At(10), "ten");
    EXPECT_EQ(*map.Find(20), "20");
    // Find reports a missing key with null, while At throws.
    EXPECT_EQ(map.Find(99), nullptr);
    EXPECT_THROW(map.At(99), KeyNotFoundException);
    EXPECT_THROW(map.Add(20, "dup"), ArgumentException);
    EXPECT_FALSE(map.TryAdd(20, "dup"));
    // Neither the throwing Add nor the refused TryAdd may have overwritten the stored value.
    EXPECT_EQ(map.At(20), "20");
}

// The order goes 5 1, then 5 1 3, then 1 3 after removing 5, 1 3 5 after adding it again, and 3 5
// at the end. The refused second Add(5) must not move it.
TEST(OrderedSet, KeepsFirstInsertionAndReindexesAfterRemove) {
    OrderedSet<int> set;
    EXPECT_TRUE(set.Add(5));
    EXPECT_TRUE(set.Add(1));
    EXPECT_FALSE(set.Add(5));
    EXPECT_TRUE(set.Add(3));
    EXPECT_TRUE(set.Remove(5));
    EXPECT_TRUE(set.Add(5));
    EXPECT_TRUE(set.Remove(1));
    EXPECT_EQ(set.Items(), (std::vector<int>{3, 5}));
    EXPECT_TRUE(set.Contains(5));
    EXPECT_FALSE(set.Contains(1));
}

// Small sets search linearly, large ones index and leave holes on removal: random work on sets
// that cross the boundary both ways must walk exactly like a plain list with erase.
TEST(OrderedSet, MatchesAPlainListAcrossSmallAndLargeSizes) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(11);
    for (int round = 0; round < 200; round++) {
        OrderedSet<int> set;
        std::vector<int> model;
        // Between 1 and 80 possible values. With two adds for each removal on average, a set
        // settles near two thirds of its range, so some rounds stay tiny and others hold around
        // fifty items.
        int range = 1 + static_cast<int>(random() % 80);
        for (int step = 0; step < 400; step++) {
            int value = static_cast<int>(random() % static_cast<unsigned>(range));
            // Looked up before the set changes; the iterator stays valid for the erase below
            // because the model is not touched in between.
            auto found = std::find(model.begin(), model.end(), value);
            bool present = found != model.end();
            ASSERT_EQ(set.Contains(value), present);
            if (random() % 3 == 0) {
                ASSERT_EQ(set.Remove(value), present);
                if (present) model.erase(found);
            } else {
                ASSERT_EQ(set.Add(value), !present);
                if (!present) model.push_back(value);
            }
            ASSERT_EQ(set.size(), model.size());
            ASSERT_EQ(std::vector<int>(set.begin(), set.end()), model);
            if (!model.empty()) {
                // A middle index checks that positional access skips entries removed earlier.
                ASSERT_EQ(set.At(model.size() / 2), model[model.size() / 2]);
            }
        }
        set.Clear();
        EXPECT_TRUE(set.empty());
        // Zero lies in the range of every round, so it is a likely former member that Clear must
        // have forgotten.
        EXPECT_FALSE(set.Contains(0));
    }
}

TEST(OrderedMap, MatchesAPlainListAcrossSmallAndLargeSizes) {
    std::mt19937 random(12);
    for (int round = 0; round < 100; round++) {
        OrderedMap<int, int> map;
        std::vector<std::pair<int, int>> model;
        for (int step = 0; step < 300; step++) {
            // Sixty keys with two inserting operations out of three keep the map at about forty
            // entries.
            int key = static_cast<int>(random() % 60);
            auto found = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
            bool present = found != model.end();
            ASSERT_EQ(map.Contains(key), present);
            switch (random() % 3) {
            case 0:
                if (present) {
                    // Removing through a reference to the stored key.
                    const int& stored = map.EntryAt(static_cast<size_t>(found - model.begin())).first;
                    ASSERT_TRUE(map.Remove(stored));
                    model.erase(found);
                } else {
                    ASSERT_FALSE(map.Remove(key));
                }
                break;
            case 1:
                map.Set(key, step);
                if (present) {
                    found->second = step;
                } else {
                    model.emplace_back(key, step);
                }
                break;
            default:
                ASSERT_EQ(map.TryAdd(key, step), !present);
                // Unlike Set, TryAdd leaves the value of a present key alone, so the model changes
                // only when the key was absent.
                if (!present) model.emplace_back(key, step);
                break;
            }
            ASSERT_EQ((std::vector<std::pair<int, int>>(map.begin(), map.end())), model);
            // The line above checks the walk; this checks that lookup by key still finds each
            // entry after removals have shifted positions.
            for (const auto& [k, v] : model) ASSERT_EQ(map.At(k), v);
        }
    }
}

// Holds a reference to the log, so the log must outlive each object, including those an arena
// destroys late.
struct Tracked {
    explicit Tracked(std::vector<int>& log, int id) : log(log), id(id) {}
    ~Tracked() { log.push_back(id); }
    std::vector<int>& log;
    int id;
};

TEST(Arena, DestroysObjectsInReverseOrderAndAlignsLargeObjects) {
    std::vector<int> log;
    {
        Arena arena;
        for (int i = 0; i < 3; i++) arena.New<Tracked>(log, i);
        // Large in both size and alignment: 200000 bytes on a 64-byte boundary.
        struct alignas(64) Big {
            char bytes[200000];
        };
        Big* big = arena.New<Big>();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 64, 0u);
        // An ordinary small allocation must still work after the large one.
        auto* small = arena.New<int>(7);
        EXPECT_EQ(*small, 7);
    }
    // Read only after the inner scope has closed, since the arena's destructor is what fills the
    // log.
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
}

// Destructor records fill blocks of their own; the order must hold across block boundaries, and
// raw allocations of every power-of-two alignment must be aligned and must not overlap.
TEST(Arena, KeepsReverseOrderAcrossManyObjectsAndAlignsRawBytes) {
    std::vector<int> log;
    {
        Arena arena;
        std::vector<std::pair<std::byte*, size_t>> raw;
        for (int i = 0; i < 700; i++) {
            arena.New<Tracked>(log, i);
            // Alignments run from 1 to 64 and sizes from 1 to 109. Their cycles of 7 and 13 have
            // no common factor, so all 91 pairs occur within the 700 steps.
            size_t alignment = size_t{1} << (i % 7);
            size_t size = static_cast<size_t>(i % 13) * 9 + 1;
            auto* bytes = static_cast<std::byte*>(arena.Allocate(size, alignment));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % alignment, 0u);
            std::fill(bytes, bytes + size, std::byte{static_cast<unsigned char>(i)});
            raw.emplace_back(bytes, size);
        }
        // Checked only once all blocks exist, so a later block written over an earlier one shows
        // up as a wrong byte.
        for (size_t i = 0; i < raw.size(); i++) {
            auto [bytes, size] = raw[i];
            EXPECT_TRUE(std::all_of(bytes, bytes + size,
                                    [&](std::byte b) { return b == std::byte{static_cast<unsigned char>(i)}; }));
        }
    }
    // An assertion rather than an expectation, because the expected ids below are computed from a
    // count of 700.
    ASSERT_EQ(log.size(), 700u);
    for (size_t i = 0; i < log.size(); i++) EXPECT_EQ(log[i], static_cast<int>(699 - i));
}

// A reset arena runs its destructors, hands out its kept chunks again from the first one, and
// drops oversized chunks; what was made before is poisoned under AddressSanitizer.
TEST(Arena, ResetDestroysObjectsAndReusesItsChunks) {
    std::vector<int> log;
    Arena arena;
    std::vector<std::byte*> firstRound;
    for (int round = 0; round < 3; round++) {
        for (int i = 0; i < 3; i++) arena.New<Tracked>(log, round * 10 + i);
        // 196608 bytes, the allocation whose chunk Reset is expected to release.
        auto* huge = static_cast<std::byte*>(arena.Allocate(3 * 64 * 1024, 16));
        std::fill(huge, huge + 3 * 64 * 1024, std::byte{1});
        std::vector<std::byte*> blocks;
        for (int i = 0; i < 300; i++) {
            auto* bytes = static_cast<std::byte*>(arena.Allocate(1000, 8));
            std::fill(bytes, bytes + 1000, std::byte{static_cast<unsigned char>(round)});
            blocks.push_back(bytes);
        }
        for (std::byte* bytes : blocks) {
            ASSERT_TRUE(std::all_of(bytes, bytes + 1000, [&](std::byte b) { return b == std::byte(round); }));
        }
        size_t reserved = arena.BytesReserved();
        // At least 300000 + 196608 = 496608 bytes must be reserved at this point.
        EXPECT_GE(reserved, 300u * 1000 + 3 * 64 * 1024);
        arena.Reset();
        EXPECT_EQ(arena.BytesAllocated(), 0u);
        EXPECT_LT(arena.BytesReserved(), reserved) << "the oversized chunk goes";
        // Round 1 makes ids 10, 11 and 12, so Reset must log 12, 11, 10.
        EXPECT_EQ(log, (std::vector<int>{round * 10 + 2, round * 10 + 1, round * 10}));
        // Emptied so that the next round's comparison sees only its own ids.
        log.clear();
#if defined(__SANITIZE_ADDRESS__)
        // Only the address is queried; the memory itself must not be read after the reset.
        EXPECT_TRUE(__asan_address_is_poisoned(blocks.back()));
#endif
        // Each round makes the same allocations in the same order, so the first small block has to
        // land on the address it had in round 0. The old pointers are compared, never
        // dereferenced.
        if (round == 0)
            firstRound = blocks;
        else
            EXPECT_EQ(blocks.front(), firstRound.front()) << "the same memory again";
    }
}

TEST(ArenaPool, GivesBackAResetArena) {
    std::vector<int> log;
    std::unique_ptr<Arena> arena = ArenaPool::Take();
    Arena* address = arena.get();
    arena->New<Tracked>(log, 1);
    ArenaPool::Give(std::move(arena));
    // Checked before the next Take, which shows that Give itself runs the destructors. The pooled
    // arena therefore keeps no object that refers to this test's log.
    EXPECT_EQ(log, std::vector<int>{1});
    std::unique_ptr<Arena> again = ArenaPool::Take();
    EXPECT_EQ(again.get(), address);
    EXPECT_EQ(again->BytesAllocated(), 0u);
    // Taken while again is still held, so the pool has to supply a different arena.
    std::unique_ptr<Arena> second = ArenaPool::Take();
    EXPECT_NE(second.get(), address) << "an arena in use is not handed out twice";
    ArenaPool::Give(std::move(second));
    ArenaPool::Give(std::move(again));
}

// Each scope makes its arena current and restores the previous one when it ends; outside all
// scopes Current throws.
TEST(Arena, CurrentFollowsNestedScopes) {
    EXPECT_THROW(Arena::Current(), InvalidOperationException);
    Arena outer, inner;
    {
        ArenaScope a(outer);
        EXPECT_EQ(&Arena::Current(), &outer);
        {
            ArenaScope b(inner);
            EXPECT_EQ(&Arena::Current(), &inner);
        }
        EXPECT_EQ(&Arena::Current(), &outer);
    }
    EXPECT_THROW(Arena::Current(), InvalidOperationException);
}

TEST(Exceptions, ErrorTextUsesTypeNameAndFirstLine) {
    // The text is cut at the first line break, so the second line is dropped.
    EXPECT_EQ(ErrorText(InvalidOperationException("bad state\nmore detail")), "InvalidOperationException: bad state");
    EXPECT_EQ(ErrorText(ArgumentOutOfRangeException::ForParam("index")),
              "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. "
              "(Parameter 'index')");
    EXPECT_EQ(ErrorText(OverflowException("too big")), "OverflowException: too big");
    EXPECT_EQ(ErrorText(IndexOutOfRangeException()),
              "IndexOutOfRangeException: Index was outside the bounds of the array.");
    // Standard library exceptions are reported under the name of their mapped type.
    EXPECT_EQ(ErrorText(std::out_of_range("vector")), "ArgumentOutOfRangeException: vector");
    try {
        RethrowMapped(std::make_exception_ptr(std::invalid_argument("x")));
    } catch (const ArgumentException& e) {
        // The handler would also accept derived types, so the name pins the exact one.
        EXPECT_STREQ(e.TypeName(), "ArgumentException");
    }
    // Derived types are still caught as their C# base.
    EXPECT_THROW(throw FileNotFoundException("f"), IOException);
    EXPECT_THROW(throw ArgumentOutOfRangeException("r"), ArgumentException);
}

} // namespace
