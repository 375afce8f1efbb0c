#pragma once
// The build's shared state and the line protocol that fills it: the pipeline prints "@@PLAN",
// "@@STEP", "@@NEED wsl" and "@@DONE" lines among its ordinary output; every other line goes to
// the log. All of it is guarded by g_lock.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct Step {
    std::string id;
    std::string label;
    std::string status; // "pending", "run", "ok", "skip", "fail", "cancel" or whatever was sent
    std::string detail; // set only together with "fail"
    double t_start = 0; // monotonic seconds when it last went to "run"; 0 = never
    double t_end = 0;   // monotonic seconds of its last other status; 0 = never
};

inline constexpr std::size_t LOG_MAX_LINES = 4000;
// A line longer than this keeps its first bytes only, so a child that never prints a line feed
// (or only carriage returns) cannot grow the launcher's memory without bound.
inline constexpr std::size_t LINE_MAX_BYTES = 16384;

// Never destroyed: the detached build reader may still use them while the process exits.
extern std::mutex& g_lock;
extern std::vector<Step>& g_steps;
extern std::deque<std::string>& g_log;
extern std::string& g_done;
extern bool g_need_wsl;

double now_seconds();

// Cuts the child's bytes into lines and applies each complete one, taking g_lock once per line.
struct LineSplitter {
    std::string buf;  // bytes after the last line feed, at most LINE_MAX_BYTES
    bool cut = false; // bytes of the pending line were dropped
    void feed(const char* data, std::size_t n);
};

// Callers hold g_lock.
void apply_line(std::string_view line);
void log_line(std::string_view line);
// Empties steps, log and result for a new build.
void reset_build_state();
// The end of a build: no result yet means "fail"; steps still running become "cancel" after a
// cancellation, else "fail".
void settle_build_state();
