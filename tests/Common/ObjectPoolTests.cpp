/*
 * Takes objects from an empty pool, returns them all, then checks how many stayed idle and that
 * those are handed out before the factory runs again. The factory numbers its objects from 0, so
 * both the count made and an object's serial show whether it ran.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "Common/ObjectPool.h"

using Ferrow::Common::ObjectPool;

namespace {

struct Counted {
    int serial;
};

TEST(ObjectPool, KeepsAtMostSizeIdleObjectsAndFallsBackToItsFactory) {
    struct Case {
        int size;
        size_t released;
        size_t keptIdle;
    };
    for (const Case& c : {Case{1, 2, 1}, Case{0, 3, 0}, Case{-1, 5, 5}, Case{3, 5, 3}}) {
        SCOPED_TRACE(c.size);
        int made = 0;
        ObjectPool<Counted> pool([&] { return std::make_unique<Counted>(Counted{made++}); }, c.size);
        std::vector<std::unique_ptr<Counted>> taken;
        for (size_t i = 0; i < c.released; i++) taken.push_back(pool.Allocate());
        EXPECT_EQ(made, static_cast<int>(c.released));
        std::set<Counted*> released;
        for (auto& item : taken) {
            released.insert(item.get());
            pool.Release(std::move(item));
        }
        EXPECT_EQ(pool.IdleCount(), c.keptIdle);

        // Idle objects come back first; only then does the factory run again.
        for (size_t i = 0; i < c.keptIdle; i++) EXPECT_TRUE(released.contains(pool.Allocate().get()));
        // A new object could reuse a freed address and so pass the set check above; the unchanged
        // count rules that out.
        EXPECT_EQ(made, static_cast<int>(c.released));
        EXPECT_EQ(pool.Allocate()->serial, static_cast<int>(c.released));
        EXPECT_EQ(made, static_cast<int>(c.released) + 1);
    }
}

} // namespace
