#include "launcher/build_state.h"

#include <chrono>
#include <cstring>

std::mutex& g_lock = *new std::mutex;
std::vector<Step>& g_steps = *new std::vector<Step>;
std::deque<std::string>& g_log = *new std::deque<std::string>;
std::string& g_done = *new std::string;
bool g_need_wsl = false;

double now_seconds() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The field up to the next blank, and what follows that blank (npos-free: empty when none).
std::string_view first_field(std::string_view s, std::string_view& rest, bool& had_blank) {
    const std::size_t blank = s.find(' ');
    had_blank = blank != std::string_view::npos;
    rest = had_blank ? s.substr(blank + 1) : std::string_view();
    return s.substr(0, blank);
}

void plan(std::string_view args) {
    std::string_view rest;
    bool had_blank;
    const std::string_view id = first_field(args, rest, had_blank);
    Step step;
    step.id = id;
    step.label = had_blank ? rest : id;
    step.status = "pending";
    g_steps.push_back(std::move(step));
}

void step_event(std::string_view args) {
    std::string_view after_id, detail;
    bool blank1, blank2;
    const std::string_view id = first_field(args, after_id, blank1);
    const std::string_view status = blank1 ? first_field(after_id, detail, blank2) : std::string_view();
    const double now = now_seconds();
    for (Step& step : g_steps) {
        if (step.id != id) continue;
        if (status == "run") {
            step.t_start = now;
        } else {
            step.t_end = now;
        }
        step.status = status;
        if (status == "fail") step.detail = detail;
    }
}

} // namespace

void log_line(std::string_view line) {
    g_log.emplace_back(line.substr(0, LINE_MAX_BYTES));
    while (g_log.size() > LOG_MAX_LINES) g_log.pop_front();
}

void apply_line(std::string_view line) {
    if (starts_with(line, "@@PLAN ")) {
        plan(line.substr(7));
    } else if (starts_with(line, "@@STEP ")) {
        step_event(line.substr(7));
    } else if (starts_with(line, "@@NEED wsl")) {
        g_need_wsl = true;
    } else if (starts_with(line, "@@DONE ")) {
        if (g_done.empty()) g_done = line.substr(7);
    } else {
        log_line(line);
    }
}

void LineSplitter::feed(const char* data, std::size_t n) {
    const char* p = data;
    const char* const end = data + n;
    while (p < end) {
        const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* stop = found ? static_cast<const char*>(found) : end;
        const std::size_t len = static_cast<std::size_t>(stop - p);
        const std::size_t room = LINE_MAX_BYTES - buf.size();
        buf.append(p, len < room ? len : room);
        if (len > room) cut = true;
        if (!found) break;
        // A carriage return before the line feed is the line end's; one that a cut dropped the
        // bytes after is not.
        if (!cut && !buf.empty() && buf.back() == '\r') buf.pop_back();
        {
            std::lock_guard guard(g_lock);
            apply_line(buf);
        }
        buf.clear();
        cut = false;
        p = stop + 1;
    }
}

void reset_build_state() {
    g_steps.clear();
    g_log.clear();
    g_done.clear();
    g_need_wsl = false;
}

void settle_build_state() {
    if (g_done.empty()) g_done = "fail";
    const double now = now_seconds();
    for (Step& step : g_steps) {
        if (step.status != "run") continue;
        step.status = g_done == "cancel" ? "cancel" : "fail";
        step.t_end = now;
    }
}
