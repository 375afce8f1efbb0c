// A small program that the platform tests start as a child: it prints what it received, writes to
// both output streams, or starts grandchildren, so the tests can see what the layer did.
//   args A...   one line per argument, as hex of its UTF-8 bytes
//   mix N       N lines "out i" on stdout, each followed by "err i" on stderr
//   tree        starts two sleeping grandchildren, prints "pid P" for them and itself, "ready", sleeps
//   parent      starts "tree" in a kill-on-close group, forwards its lines up to "ready", then exits
//               at once, as a launcher that ends without cleaning up
//   sleep       sleeps 30 seconds
//   exit N      exits with status N
//   cwd         prints its current folder
//   path        prints its own executable path
//   (none)      as "brem": plays the game, copying game_script.txt of its current folder to
//               logs/brem.log there, then ends
//   .../make_report.py  plays the report script: ends with 0 when its folder holds report_ok
//   -u SCRIPT ... plays the build pipeline as tests/launcher/data/make_build.py does, for the
//                 Windows tests, where there is no Python; a game folder named "Game Files" plays a
//                 check under way, for the window's pictures, and "log then fail" or "log then
//                 wait" a long log that ends in a failure or waits to be cancelled
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher/Hex.h"
#include "launcher/platform/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Arguments as the child really received them: on Windows split from the command line by the
// system's own function, not by the C runtime's narrow-character copy.
std::vector<std::string> arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) {
        const std::wstring w = wide[i];
        args.push_back(platform::to_utf8(std::u16string(w.begin(), w.end())));
    }
    LocalFree(wide);
#else
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    return args;
}

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::int64_t own_pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return getpid();
#endif
}

void sleep_seconds(int s) { std::this_thread::sleep_for(std::chrono::seconds(s)); }

int tree() {
    const std::string self = utf8(platform::exe_path());
    std::vector<std::shared_ptr<platform::Child>> kept;
    for (int i = 0; i < 2; ++i) {
        platform::Spawned s = platform::spawn({{self, "sleep"}, {}, false, false});
        if (!s.child) return 2;
        say("pid " + std::to_string(platform::process_id(*s.child)));
        kept.push_back(s.child);
    }
    say("pid " + std::to_string(own_pid()));
    say("ready");
    sleep_seconds(30);
    return 0;
}

int parent() {
    const std::string self = utf8(platform::exe_path());
    platform::Spawned s = platform::spawn({{self, "tree"}, {}, true, true});
    if (!s.child) return 2;
    say("pid " + std::to_string(platform::process_id(*s.child)));
    std::string pending;
    char buffer[256];
    for (;;) {
        const std::size_t n = platform::read_output(*s.out, buffer, sizeof buffer);
        if (n == 0) return 3;
        pending.append(buffer, n);
        if (pending.find("ready\n") != std::string::npos) break;
    }
    std::fputs(pending.c_str(), stdout);
    std::fflush(stdout);
    // Ends without destructors: the system closes the group's handle, as for a launcher that crashed.
    std::_Exit(0);
}

void say_err(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

// A check under way, for the window's pictures: two steps done, one running, two to come, a log;
// then it waits to be cancelled.
int showcase(const std::vector<std::string>& args) {
    bool pt = false;
    for (std::size_t i = 3; i + 1 < args.size(); ++i) pt = pt || (args[i] == "--lang" && args[i + 1] == "pt");
    say(pt ? "@@PLAN files Conferir a c\xc3\xb3pia do jogo" : "@@PLAN files Check the game copy");
    say(pt ? "@@PLAN keys Ler as chaves de produ\xc3\xa7\xc3\xa3o" : "@@PLAN keys Read the production keys");
    say(pt ? "@@PLAN shaders Traduzir os sombreadores" : "@@PLAN shaders Translate the shaders");
    say(pt ? "@@PLAN assets Extrair os recursos" : "@@PLAN assets Extract the assets");
    say(pt ? "@@PLAN package Montar o pacote do Windows" : "@@PLAN package Put the Windows package together");
    say("@@STEP files run");
    say("0100F4E70C2B6000.nsp: 6.2 GB");
    say("0100F4E70C2B6800.nsp: 1.1 GB");
    say("@@STEP files ok");
    say("@@STEP keys run");
    say("prod.keys: 94 keys");
    say("@@STEP keys ok");
    say("@@STEP shaders run");
    say(pt ? "2114 sombreadores a traduzir" : "2114 shaders to translate");
    say("1/2114 vs_0001a3f0");
    sleep_seconds(30);
    return 0;
}

// A log longer than its view, one line wider than it, then a failure or a wait for Cancel.
int long_log(bool fail) {
    say("@@PLAN work Translate the shaders");
    say("@@STEP work run");
    for (int i = 1; i <= 80; ++i) {
        std::string line = "line " + std::to_string(i);
        for (int k = 0; i == 79 && k < 40; ++k) line += " and more";
        say(line);
    }
    if (!fail) {
        sleep_seconds(30);
        return 0;
    }
    say("@@NEED wsl");
    say("@@STEP work fail shader vs_0001a3f0 uses an instruction the translator does not know yet (see "
        "build/logs/forge.log)");
    say("error: the translation stopped");
    return 3;
}

int pipeline(const std::vector<std::string>& args) {
    std::string scenario;
    std::string listed;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--game-dir" && i + 1 < args.size()) scenario = args[i + 1];
        listed += (i > 3 ? " " : "") + hex(args[i]);
    }
    const fs::path folder = fs::path(scenario).filename();
    if (folder == "Game Files") return showcase(args);
    if (folder == "log then fail" || folder == "log then wait") return long_log(folder == "log then fail");
    say("script " + hex(args[2]));
    say("unbuffered 1");
    say("args " + listed);
    if (scenario == "tree") {
        say("@@PLAN work Work");
        say("@@STEP work run");
        const std::string self = utf8(platform::exe_path());
        platform::Spawned s = platform::spawn({{self, "sleep"}, {}, false, false});
        if (!s.child) return 2;
        say("pid " + std::to_string(platform::process_id(*s.child)));
        say("pid " + std::to_string(own_pid()));
        say("ready");
        sleep_seconds(30);
        return 0;
    }
    if (scenario == "nodone") {
        say("@@PLAN work Work");
        say("@@STEP work run");
        say("failing");
        return 3;
    }
    say("@@PLAN fetch Fetch the tools");
    say("@@PLAN shaders Translate shaders");
    say("@@STEP fetch run");
    std::fputs("downloading\r\n", stdout);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    say("@@STEP fetch ok");
    say("@@STEP shaders run");
    say_err("a warning\n");
    say("@@NEED wsl");
    say("@@STEP shaders skip");
    say("@@DONE ok");
    return 0;
}

int game() {
    std::error_code ec;
    if (!fs::exists("game_script.txt", ec)) return 1;
    fs::create_directories("logs", ec);
    fs::copy_file("game_script.txt", fs::path("logs") / "brem.log", fs::copy_options::overwrite_existing, ec);
    return ec ? 2 : 1;
}

} // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> args = arguments(argc, argv);
    if (args.size() < 2) return platform::exe_path().stem() == "brem" ? game() : 64;
    const std::string& mode = args[1];
    if (mode == "-u" && args.size() >= 3) return pipeline(args);
    if (mode.ends_with("make_report.py")) return fs::exists("report_ok") ? 0 : 1;
    if (mode == "args") {
        for (std::size_t i = 2; i < args.size(); ++i) say(hex(args[i]));
        return 0;
    }
    if (mode == "mix" && args.size() == 3) {
        const int n = std::atoi(args[2].c_str());
        for (int i = 0; i < n; ++i) {
            say("out " + std::to_string(i));
            std::fputs(("err " + std::to_string(i) + "\n").c_str(), stderr);
            std::fflush(stderr);
        }
        return 0;
    }
    if (mode == "tree") return tree();
    if (mode == "parent") return parent();
    if (mode == "sleep") {
        sleep_seconds(30);
        return 0;
    }
    if (mode == "exit" && args.size() == 3) return std::atoi(args[2].c_str());
    if (mode == "cwd") {
        say(utf8(fs::current_path()));
        return 0;
    }
    if (mode == "path") {
        say(utf8(platform::exe_path()));
        return 0;
    }
    return 64;
}
