#pragma once
// Whether processes that a test started are gone, and ending them when a test failed.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#endif

namespace test_processes {

inline bool process_gone(std::int64_t pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return true;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
#else
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    // An ended process waiting for its parent to reap it counts as gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(") ");
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
#endif
}

inline void kill_pid(std::int64_t pid) {
#ifdef _WIN32
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        TerminateProcess(h, 9);
        CloseHandle(h);
    }
#else
    kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

inline bool all_gone_within(const std::vector<std::int64_t>& pids, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::all_of(pids.begin(), pids.end(), process_gone)) return true;
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const std::int64_t pid : pids) kill_pid(pid); // leave nothing behind a failed test
    return false;
}

// The numbers after "pid " in a text.
inline std::vector<std::int64_t> pids_in(const std::string& text) {
    std::vector<std::int64_t> pids;
    std::size_t at = 0;
    while ((at = text.find("pid ", at)) != std::string::npos) {
        at += 4;
        pids.push_back(std::strtoll(text.c_str() + at, nullptr, 10));
    }
    return pids;
}

} // namespace test_processes
