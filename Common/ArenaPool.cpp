/*
 * Shares at most two idle arenas between threads through one process-wide pool, built on first
 * use.
 */
#include "Common/ArenaPool.h"

#include "Common/ObjectPool.h"

namespace Ferrow::Common {

namespace {
ObjectPool<Arena>& Pool() {
    static ObjectPool<Arena> pool([] { return std::make_unique<Arena>(); }, ArenaPool::Size);
    return pool;
}
} // namespace

std::unique_ptr<Arena> ArenaPool::Take() { return Pool().Allocate(); }

void ArenaPool::Give(std::unique_ptr<Arena> arena) {
    if (arena == nullptr) return;
    // Before Release, so the objects are destroyed outside the pool's lock.
    arena->Reset();
    Pool().Release(std::move(arena));
}

} // namespace Ferrow::Common
