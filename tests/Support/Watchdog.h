#pragma once
// Ends the process with a message when a call that cannot be cancelled (a driver compiling or
// running a module) outlives its limit: a test program stuck there would otherwise wait forever.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace Ferrow::Tests {

class Watchdog {
public:
    // Armed from construction until destruction.
    Watchdog(std::string what, std::chrono::milliseconds limit);
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog();

private:
    void Watch(std::string what, std::chrono::milliseconds limit);

    std::mutex lock_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

} // namespace Ferrow::Tests
