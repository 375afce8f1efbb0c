/*
 * Starts the build script as a child process and follows it from a detached thread until it ends.
 * start_build resets the shared state, spawns the child and hands its pipe to build_reader, which
 * feeds the output to a LineSplitter and then settles the result. cancel_build can step in from
 * outside while g_running is 1. The result and the log are changed under g_lock, which is what
 * keeps the reader and a cancel from overwriting each other.
 */
#include "launcher/build_runner.h"

#include <cctype>
#include <system_error>
#include <thread>

#include "launcher/build_state.h"
#include "launcher/files.h"
#include "launcher/paths.h"
#include "launcher/settings.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;

bool g_check_only = false;
std::atomic<int> g_running{0};
std::shared_ptr<platform::Child> g_proc;

namespace {

// Not in the UI table: only the log shows it, when the launcher runs outside a project.
const TextPair NO_PROJECT = {"projeto não encontrado: falta tools/make_build.py na pasta do launcher ou acima dela",
                             "project not found: no tools/make_build.py in the launcher's folder or above it"};

// Ends a start that never got a child: the log line and the "fail" result appear under one lock,
// and g_running is left untouched.
void fail_start(const std::string& line) {
    std::lock_guard guard(g_lock);
    log_line(line);
    g_done = "fail";
}

// Owns its shares of the pipe and the child, because the thread is detached and outlives
// start_build.
void build_reader(std::shared_ptr<platform::OutPipe> out, std::shared_ptr<platform::Child> child) {
    LineSplitter splitter;
    char buffer[4096];
    for (;;) {
        const std::size_t n = platform::read_output(*out, buffer, sizeof buffer);
        if (n == 0) break;
        splitter.feed(buffer, n);
    }
    out.reset();
    platform::wait_exit(*child);
    std::lock_guard guard(g_lock);
    // Settling and clearing g_running happen under one lock, so cancel_build sees either a running
    // build or a fully settled one.
    settle_build_state();
    g_running.exchange(0);
}

// A regular expression matching the text exactly.
std::string regex_literal(std::string_view text) {
    // Backslash-escapes the special characters, so "build.py" becomes "build\.py" and the dot no
    // longer matches any character.
    std::string out;
    for (const char c : text) {
        if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// The root as WSL sees it: "C:\a\b" is "/mnt/c/a/b".
std::string wsl_path(const fs::path& root) {
    std::string p = u8(root);
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    // "D:/Work" becomes "/mnt/d/Work": the drive letter is lowered and the text from index 2 is
    // kept. A path without a drive letter only has its slashes changed.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
        p = "/mnt/" + std::string(1, drive) + p.substr(2);
    }
    return p;
}

} // namespace

fs::path python_exe() {
    // The error_code overloads report a missing or unreadable path as false instead of throwing,
    // so the search moves on to the next candidate.
    std::error_code ec;
    const fs::path bundled = g_root / "python" / "python.exe";
    if (fs::is_regular_file(bundled, ec)) return bundled;
    const fs::path msys = "C:/msys64/ucrt64/bin/python3.exe";
    if (fs::is_regular_file(msys, ec)) return msys;
        // A bare name is looked up on PATH only, never in the current folder.
#ifdef _WIN32
    return "python";
#else
    return "python3";
#endif
}

std::vector<std::string> build_args(bool check_only) {
    // The interpreter must stay first, since start_build names args[0] when the spawn fails. "-u"
    // makes Python write its output unbuffered, so lines reach the log as they are printed.
    std::vector<std::string> args = {
        u8(python_exe()),         "-u", u8(g_root / "tools" / "make_build.py"), "--game-dir", S.game_dir, "--lang",
        g_lang == 0 ? "pt" : "en"};
    if (S.deck) args.push_back("--deck");
    if (S.windows) args.push_back("--windows");
    // The romfs and send settings count only together with deck; otherwise they are ignored even
    // when set.
    if (S.deck && S.with_romfs) args.push_back("--with-romfs");
    if (S.deck && S.send) args.insert(args.end(), {"--send", "--deck-host", S.deck_host});
    if (!S.win_work.empty()) args.insert(args.end(), {"--win-work", S.win_work});
    if (!S.wsl_distro.empty()) args.insert(args.end(), {"--wsl-distro", S.wsl_distro});
    if (check_only) args.push_back("--check-only");
    return args;
}

std::vector<std::string> wsl_stop_args() {
    const std::string distro = S.wsl_distro.empty() ? "Brem-Zudura" : S.wsl_distro;
    // pkill -f takes a regular expression and matches it against the full command line, hence the
    // escaping.
    return {"wsl", "-d", distro, "-e", "pkill", "-f", regex_literal(wsl_path(g_root) + "/tools/build.py")};
}

void start_build(bool check_only) {
    g_check_only = check_only;
    {
        std::lock_guard guard(g_lock);
        reset_build_state();
    }
    // Without a root the script path would be relative to wherever the launcher was started.
    if (g_root.empty()) {
        fail_start(g_lang == 0 ? NO_PROJECT.pt : NO_PROJECT.en);
        return;
    }
    const std::vector<std::string> args = build_args(check_only);
    platform::Spawned started = platform::spawn({args, g_root, true, true});
    if (!started.child) {
        fail_start(std::string(tr(Str::NO_PYTHON)) + args[0]);
        return;
    }
    // g_proc and g_running are set before the reader thread exists. Were g_running set afterwards,
    // a child that ended at once could have its 0 overwritten by the 1.
    g_proc = started.child;
    g_running.exchange(1);
    std::thread(build_reader, std::move(started.out), std::move(started.child)).detach();
}

void cancel_build() {
    {
        // Checked under the lock the reader settles under, so a build that has just ended keeps
        // its result.
        std::lock_guard guard(g_lock);
        if (g_running.load() == 0) return;
        g_done = "cancel";
        log_line(tr(Str::CANCELLED_BY_USER));
    }
    // The child is stopped after the lock is released, so the reader can take it to settle.
    if (g_proc) platform::cancel(*g_proc);
    platform::start_detached(wsl_stop_args());
}
