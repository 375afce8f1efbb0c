// The build runner against a stand-in pipeline: tests/launcher/data/make_build.py run by Python,
// or, in the Windows build, launcher_test_child placed where the project's own Python would be.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "launcher/Check.h"
#include "launcher/Hex.h"
#include "launcher/TestFiles.h"
#include "launcher/TestProcesses.h"
#include "launcher/build_runner.h"
#include "launcher/build_state.h"
#include "launcher/files.h"
#include "launcher/paths.h"
#include "launcher/settings.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_files::TempDir;

namespace {

// A project root holding the stand-in pipeline; g_root points at it while the fixture lives.
struct Project {
    TempDir dir{"runner"};
    explicit Project(bool with_pipeline = true) {
        // The folder name holds a space and a UTF-8 letter, so every path built from g_root has to
        // survive both.
        g_root = dir.path / fs::u8path("project \xc3\xbc");
        fs::create_directories(g_root / "tools");
        // Leaves an empty tools folder: a root that exists but has neither script nor interpreter.
        if (!with_pipeline) return;
        fs::copy_file(test_files::data_path("make_build.py"), g_root / "tools" / "make_build.py");
#ifdef _WIN32
        fs::create_directories(g_root / "python");
        fs::copy_file(platform::exe_path().parent_path() / "launcher_test_child.exe", g_root / "python" / "python.exe");
#endif
    }
    // A destructor's body runs before the members are destroyed, so the build is cancelled and
    // g_root cleared while dir still exists.
    ~Project() {
        cancel_build();
        g_root.clear();
    }
};

// Polls g_running every 10 ms until it is 0. At the limit it cancels the build before returning
// false, so a hanging child is not simply left to run into the next test.
bool settled_within(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (g_running.load() != 0) {
        if (std::chrono::steady_clock::now() > end) {
            cancel_build();
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Matches a whole line, not a part of one. It takes g_lock itself, so the tests call it before
// they hold the lock.
bool log_has(const std::string& line) {
    std::lock_guard guard(g_lock);
    for (const std::string& l : g_log) {
        if (l == line) return true;
    }
    return false;
}

// Returns a copy, so that the caller can compare or walk the lines after the lock is released.
std::vector<std::string> log_copy() {
    std::lock_guard guard(g_lock);
    return {g_log.begin(), g_log.end()};
}

} // namespace

CASE(BuildRunner, ArgumentsOutputAndResult) {
    // Each row pairs settings with the exact arguments expected, order included. In the second row
    // sending is on and a host is set, yet neither reaches the command line, because the handheld
    // target is off. An empty game folder is still passed, as an empty argument.
    const struct {
        const char* what;
        Settings settings;
        int lang;
        bool check_only;
        std::vector<std::string> args;
    } cases[] = {
        {"both targets, send, a distribution",
         {"dir with space \"q\" \xc3\xbc\\", "me@deck", "", "Ubuntu", true, true, true, false},
         1,
         false,
         {"--game-dir", "dir with space \"q\" \xc3\xbc\\", "--lang", "en", "--deck", "--windows", "--send",
          "--deck-host", "me@deck", "--wsl-distro", "Ubuntu"}},
        {"no handheld: no romfs and no send; check only",
         {"", "me@deck", "C:\\work\\", "", false, false, true, true},
         0,
         true,
         {"--game-dir", "", "--lang", "pt", "--win-work", "C:\\work\\", "--check-only"}},
        {"handheld with romfs",
         {"  ", "x", "", "", true, false, false, true},
         0,
         false,
         {"--game-dir", "  ", "--lang", "pt", "--deck", "--with-romfs"}},
    };
    Project project;
    for (const auto& c : cases) {
        TRACE(c.what);
        S = c.settings;
        g_lang = c.lang;
        start_build(c.check_only);
        CHECK_TRUE(g_check_only == c.check_only);
        // The log, steps and result are complete only once the build has settled, so nothing below
        // may be checked earlier.
        REQUIRE_TRUE(settled_within(30s));
        std::string listed;
        // Arguments are compared in hex, so blanks, quotes and non-ASCII bytes inside one cannot
        // be mistaken for the blank between two.
        for (const std::string& a : c.args) listed += (listed.empty() ? "" : " ") + hex(a);
        const std::vector<std::string> expected_log = {"script " + hex(u8(g_root / "tools" / "make_build.py")),
                                                       "unbuffered 1", "args " + listed, "downloading", "a warning"};
        // The whole log is compared, so an extra or reordered line fails too. log_copy takes the
        // lock itself and therefore comes before the guard below.
        CHECK_TRUE(log_copy() == expected_log);
        // Held to the end of this pass only, so the next start_build runs without it.
        std::lock_guard guard(g_lock);
        CHECK_EQ(g_done, "ok");
        CHECK_TRUE(g_need_wsl);
        REQUIRE_TRUE(g_steps.size() == 2);
        CHECK_EQ(g_steps[0].label, "Fetch the tools");
        CHECK_EQ(g_steps[0].status, "ok");
        CHECK_TRUE(g_steps[0].t_start > 0 && g_steps[0].t_end >= g_steps[0].t_start);
        CHECK_EQ(g_steps[1].status, "skip");
    }
    // The next start begins with an empty state.
    S = Settings{};
    S.game_dir = "nodone";
    start_build(false);
    REQUIRE_TRUE(settled_within(30s));
    std::lock_guard guard(g_lock);
    CHECK_EQ(g_done, "fail"); // ended without a result line
    // The last case left this flag true and two steps in the list, so false here and a single step
    // below show that the start cleared both.
    CHECK_FALSE(g_need_wsl);
    REQUIRE_TRUE(g_steps.size() == 1);
    CHECK_EQ(g_steps[0].status, "fail");
    CHECK_EQ(g_log.back(), "failing");
}

CASE(BuildRunner, CancelEndsTheTreeAndOnlyARunningBuild) {
    Project project;
    S = Settings{};
    S.game_dir = "tree";
    g_lang = 1;
    start_build(false);
    const auto end = std::chrono::steady_clock::now() + 30s;
    // The wait ends when the line appears, the build stops or 30 seconds pass; the check after the
    // loop tells the first from the other two.
    while (!log_has("ready") && g_running.load() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    REQUIRE_TRUE(log_has("ready"));
    std::string all;
    for (const std::string& line : log_copy()) all += line + "\n";
    // The ids are taken from the log before the cancel, while both processes are expected to be
    // alive.
    const std::vector<std::int64_t> pids = test_processes::pids_in(all);
    CHECK_EQ(pids.size(), 2u);
    cancel_build();
    REQUIRE_TRUE(settled_within(30s));
    // A settled build does not by itself prove that the processes are gone, so the ids are watched
    // separately for up to 10 seconds.
    CHECK_TRUE(test_processes::all_gone_within(pids, 10s));
    // Declared outside the block because the last check needs it, while the lock has to be
    // released before the next build starts.
    std::size_t lines;
    {
        std::lock_guard guard(g_lock);
        CHECK_EQ(g_done, "cancel");
        REQUIRE_TRUE(g_steps.size() == 1);
        CHECK_EQ(g_steps[0].status, "cancel");
        CHECK_TRUE(g_steps[0].t_end > 0);
        CHECK_EQ(g_log.back(), "cancelled by the user");
        lines = g_log.size();
    }
    // Nothing runs now: a second cancel, like a click in the frame the build settled, changes nothing.
    S.game_dir = "plain";
    start_build(false);
    REQUIRE_TRUE(settled_within(30s));
    cancel_build();
    std::lock_guard guard(g_lock);
    CHECK_EQ(g_done, "ok");
    // The log now belongs to the second build, and its last line shows that the late cancel
    // appended nothing.
    CHECK_TRUE(g_log.size() != lines && g_log.back() == "a warning");
}

CASE(BuildRunner, NoProjectOrNoInterpreterIsReported) {
    S = Settings{};
    g_lang = 1;
    g_root.clear();
    start_build(true);
    // A start that fails leaves g_running at 0 by the time it returns, so no waiting is needed
    // here.
    CHECK_EQ(g_running.load(), 0);
    {
        std::lock_guard guard(g_lock);
        CHECK_EQ(g_done, "fail");
        REQUIRE_TRUE(g_log.size() == 1);
        CHECK_TRUE(g_log[0].starts_with("project not found"));
    }
    // The project has no interpreter of its own, and PATH holds none.
    Project project(false);
    TempDir empty("empty-path");
#ifdef _WIN32
    const std::string bare = "python";
    SetEnvironmentVariableW(L"PATH", empty.path.wstring().c_str());
#else
    const std::string bare = "python3";
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", u8(empty.path).c_str(), 1);
#endif
    start_build(false);
    CHECK_EQ(g_running.load(), 0);
    {
        std::lock_guard guard(g_lock);
        CHECK_EQ(g_done, "fail");
        REQUIRE_TRUE(g_log.size() == 1);
        CHECK_EQ(g_log[0], "could not start Python: " + bare);
    }
#ifndef _WIN32
    // The environment belongs to the whole process, so later tests would otherwise look for Python
    // in the empty folder.
    setenv("PATH", old_path.c_str(), 1);
#endif
}

// Only the argument list is compared; no command is run. pkill -f takes a regular expression, so
// special characters in the path are escaped: without the backslash, the dot in "1.2" would match
// any character. A drive path moves under /mnt with a lower-case letter, a Unix path stays as it
// is, and an empty distribution falls back to the default name.
CASE(BuildRunner, WslStopMatchesOnlyThisProjectsScript) {
    const struct {
        const char* root;
        const char* distro;
        std::vector<std::string> args;
    } cases[] = {
        {"C:\\Games\\Brem (1.2)",
         "",
         {"wsl", "-d", "Brem-Zudura", "-e", "pkill", "-f", "/mnt/c/Games/Brem \\(1\\.2\\)/tools/build\\.py"}},
        {"D:/x+y", "Ubuntu", {"wsl", "-d", "Ubuntu", "-e", "pkill", "-f", "/mnt/d/x\\+y/tools/build\\.py"}},
        {"/home/u/p", "", {"wsl", "-d", "Brem-Zudura", "-e", "pkill", "-f", "/home/u/p/tools/build\\.py"}},
    };
    for (const auto& c : cases) {
        TRACE(c.root);
        g_root = fs::u8path(c.root);
        S.wsl_distro = c.distro;
        CHECK_TRUE(wsl_stop_args() == c.args);
    }
    // Both globals outlive the test, so they are put back for whichever test runs next.
    g_root.clear();
    S = Settings{};
}
