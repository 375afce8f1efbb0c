/*
 * Runs a thread that waits on a condition variable until the destructor sets done_ or the limit
 * passes; in the second case it prints a message and aborts the process.
 */
#include "Watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Ferrow::Tests {

Watchdog::Watchdog(std::string what, std::chrono::milliseconds limit)
    : thread_(&Watchdog::Watch, this, std::move(what), limit) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    disarmed_.notify_one();
    thread_.join();
}

void Watchdog::Watch(std::string what, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // The predicate handles a disarm that came before the wait began.
    if (disarmed_.wait_for(guard, limit, [this] { return done_; })) return;
    std::fprintf(stderr, "Watchdog: %s did not finish within %.1f s\n", what.c_str(),
                 std::chrono::duration<double>(limit).count());
    std::fflush(stderr);
    std::abort();
}

} // namespace Ferrow::Tests
