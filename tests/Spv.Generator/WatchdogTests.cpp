// The watchdog that ends a test program stuck in the Vulkan driver.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Support/Watchdog.h"

using Ferrow::Tests::Watchdog;
using namespace std::chrono_literals;

TEST(WatchdogTest, EndsTheProgramNamingTheCallThatOutlivedItsLimit) {
    // The threadsafe style runs the dying statement in a freshly started copy of the test program,
    // so threads already running here cannot disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Watchdog watchdog("building the compute pipeline", 100ms);
            std::this_thread::sleep_for(10s);
        },
        "Watchdog: building the compute pipeline did not finish within 0.1 s");
}

TEST(WatchdogTest, ACallWithinItsLimitEndsAtOnce) {
    auto start = std::chrono::steady_clock::now();
    // Three limits of 60 s would add up to 180 s if the destructor waited them out, far beyond the
    // 5 s allowed below.
    for (int i = 0; i < 3; ++i) {
        Watchdog watchdog("a quick call", 60s);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "disarming waits for the limit";
}
