// The platform layer, proven through real child processes: the same cases run on Linux through
// the POSIX layer and, in the Windows build, under wine through the Win32 calls.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher/Check.h"
#include "launcher/Hex.h"
#include "launcher/TestFiles.h"
#include "launcher/TestProcesses.h"
#include "launcher/platform/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <fstream>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_files::TempDir;
using test_processes::all_gone_within;
using test_processes::kill_pid;
using test_processes::pids_in;

#ifdef _WIN32
const std::string exe_suffix = ".exe";
#else
const std::string exe_suffix;
#endif
const std::string child_name = "launcher_test_child" + exe_suffix;

// In C++20 u8string() gives char8_t units, which do not convert to std::string, so they are copied
// one by one. The plain string() would use the local code page on Windows and could lose letters.
std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The child program must lie in the same folder as the test program.
fs::path child_path() { return platform::exe_path().parent_path() / child_name; }

// Reads the child's output until `stop` appears (or, with an empty stop, to the end). A child
// that does not get there within the limit is killed, so a fault shows as a failure, not a hang.
std::string read_output(platform::OutPipe& out, platform::Child& child, const std::string& stop = {},
                        std::chrono::seconds limit = 20s) {
    // The read blocks, so it runs on a second thread while this one watches the clock. The lambda
    // holds out and stop by reference, so the function must not return before the reading has
    // ended; get() below makes sure of that.
    auto reading = std::async(std::launch::async, [&out, &stop] {
        std::string text;
        char buffer[4096];
        // The whole text is searched each time, because the stop text can arrive split over two
        // reads.
        while (stop.empty() || text.find(stop) == std::string::npos) {
            const std::size_t n = platform::read_output(out, buffer, sizeof buffer);
            // A count of zero means the end of the output.
            if (n == 0) break;
            text.append(buffer, n);
        }
        return text;
    });
    if (reading.wait_for(limit) == std::future_status::timeout) {
        ADD_FAILURE_TEXT("the child did not finish its output in time");
        // Ending the child also closes its end of the pipe, which lets the blocked read return.
        // Without that, get() below would wait with no limit.
        platform::cancel(child);
        kill_pid(platform::process_id(child));
    }
    return reading.get();
}

// The path of the child program is put in front as the first argument, so callers pass only what
// follows it. With capture the result carries a pipe in out; with job the child leads a group that
// ends together with it.
platform::Spawned start(std::vector<std::string> args, bool capture, bool job, fs::path cwd = {}) {
    args.insert(args.begin(), utf8(child_path()));
    return platform::spawn({std::move(args), std::move(cwd), capture, job});
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    // The converted strings need names, as their buffers must live until the call returns. The
    // casts hold because wchar_t is 16 bits wide on Windows.
    const std::u16string w = platform::to_utf16(value);
    const std::u16string n = platform::to_utf16(name);
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), reinterpret_cast<const wchar_t*>(w.c_str()));
#else
    setenv(name, value.c_str(), 1);
#endif
}

std::string get_env(const char* name) {
#ifdef _WIN32
    // Large enough for the longest value Windows allows, with its final zero. The call gives 0 on
    // failure and the needed size when the buffer is too small; both end as an empty string here.
    wchar_t buffer[32768];
    const std::u16string n = platform::to_utf16(name);
    const DWORD len = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), buffer, 32768);
    return platform::to_utf8(std::u16string(buffer, buffer + (len < 32768 ? len : 0)));
#else
    const char* v = std::getenv(name);
    // A variable that is not set gives a null pointer, which std::string cannot take.
    return v ? v : "";
#endif
}

} // namespace

CASE(Quote, FollowsTheWindowsRules) {
    const struct {
        std::string arg, quoted;
    } cases[] = {
        {"plain", R"("plain")"},       {"", R"("")"},
        {"a b", R"("a b")"},           {R"(a"b)", R"("a\"b")"},
        {R"(a\b)", R"("a\b")"},        {R"(dir\)", R"("dir\\")"},
        {R"(dir\\)", R"("dir\\\\")"},  {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
    };
    for (const auto& c : cases) {
        TRACE(c.arg);
        CHECK_EQ(platform::quote(c.arg), c.quoted);
    }
    // The empty argument keeps its place as a pair of quotes; otherwise the later ones would move
    // up by one.
    CHECK_EQ(platform::command_line({"p", "", "x y"}), R"("p" "" "x y")");
}

CASE(Process, ArgumentsArriveByteForByte) {
    // Windows hands a program one command line that it splits itself, so blanks, quotes and
    // trailing backslashes are the hard cases there. The row with %PATH% and the operators must
    // arrive unexpanded, as no shell may come between. One literal is split before "de" because
    // those letters would otherwise be read as part of the hex escape.
    const std::vector<std::string> table = {
        "plain",
        "with space",
        "",
        " ",
        "  \t ",
        "tab\there",
        R"(quote"inside)",
        R"(")",
        R"("")",
        R"(\)",
        R"(trailing\)",
        R"(trailing\\)",
        R"(C:\Program Files\x\)",
        R"(back\"quote)",
        R"(back\\"quote)",
        R"(\\server\share)",
        "%PATH% ^&|<>",
        "\xc3\xbcnic\xc3\xb8"
        "de",
        "\xe6\x97\xa5\xe6\x9c\xac",
        "emoji \xf0\x9f\x98\x80",
    };
    // The program itself in a folder with a blank and a non-ASCII letter.
    TempDir dir("args");
    const fs::path folder = dir.path / fs::u8path("dir with space \xc3\xbc");
    fs::create_directories(folder);
    const fs::path copy = folder / child_name;
    fs::copy_file(child_path(), copy);
    for (const fs::path& program : {child_path(), copy}) {
        TRACE(utf8(program));
        std::vector<std::string> args = {utf8(program), "args"};
        args.insert(args.end(), table.begin(), table.end());
        // The first argument is also the program to start. The empty folder leaves the working
        // folder unset, the output is captured, and there is no group.
        platform::Spawned s = platform::spawn({args, {}, true, false});
        REQUIRE_TRUE(s.child && s.out);
        // The output is read to its end before the wait for the exit. A child whose pipe is full
        // stands still until someone reads, so waiting first could block both sides.
        const std::string text = read_output(*s.out, *s.child);
        std::string expected;
        // The child prints one line of hex for each argument, so tabs and non-ASCII bytes pass
        // through the pipe unchanged. An empty argument shows as an empty line.
        for (const std::string& arg : table) expected += hex(arg) + "\n";
        CHECK_EQ(text, expected);
        CHECK_EQ(platform::wait_exit(*s.child), 0);
    }
}

CASE(Process, StdoutAndStderrShareOnePipeInOrder) {
    platform::Spawned s = start({"mix", "300"}, true, false);
    REQUIRE_TRUE(s.child && s.out);
    const std::string text = read_output(*s.out, *s.child);
    // The child writes to the two streams in turn. With a pipe for each, the order between them
    // would be lost, and this comparison with it.
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
    CHECK_EQ(text, expected);
    CHECK_EQ(platform::wait_exit(*s.child), 0);
}

CASE(Process, ExitCodesAndWorkingFolder) {
    // 255 is the largest exit code that POSIX passes on in full.
    for (const int code : {0, 3, 255}) {
        platform::Spawned s = start({"exit", std::to_string(code)}, false, false);
        REQUIRE_TRUE(s.child);
        CHECK_EQ(platform::wait_exit(*s.child), code);
        CHECK_FALSE(platform::running(*s.child));
        // Asking again must give the same code. POSIX hands out the status of an ended child only
        // once, so it has to be remembered after the first wait.
        CHECK_EQ(platform::wait_exit(*s.child), code);
    }
    TempDir dir("cwd");
    platform::Spawned s = start({"cwd"}, true, false, dir.path);
    REQUIRE_TRUE(s.child && s.out);
    std::string text = read_output(*s.out, *s.child);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The folders are compared as files, not as text, because the temporary folder may be reached
    // through a link or be spelled in another way.
    CHECK_TRUE(fs::equivalent(fs::u8path(text), dir.path));
    CHECK_EQ(platform::wait_exit(*s.child), 0);
}

CASE(Process, MissingProgramReportsFailure) {
    TempDir dir("missing");
    // One name has to be searched for and the other is a full path, so both ways of finding a
    // program are covered.
    for (const std::string& program : {std::string("ferrow-no-such-program"), utf8(dir.path / "absent")}) {
        TRACE(program);
        platform::Spawned s = platform::spawn({{program}, {}, true, true});
        // Output was asked for, but a failed start hands out neither a child nor a pipe. The
        // reason is left in error.
        CHECK_TRUE(!s.child && !s.out);
        CHECK_TRUE(s.error != 0);
    }
    CHECK_FALSE(platform::start_detached({"ferrow-no-such-program"}));
}

CASE(Process, BareNameIsSearchedOnPathOnlyNeverInTheCurrentFolder) {
    TempDir dir("path");
    const fs::path probe = dir.path / ("ferrow_probe" + exe_suffix);
    fs::copy_file(child_path(), probe);
    // The current folder and PATH belong to the whole process, so both are saved here and put back
    // at the end of the case.
    const fs::path before = fs::current_path();
    const std::string old_path = get_env("PATH");
#ifdef _WIN32
    const char sep = ';';
#else
    const char sep = ':';
#endif
    fs::current_path(dir.path);
    // Neither the current folder nor a relative PATH entry counts.
    set_env("PATH", std::string(".") + sep + old_path);
    CHECK_TRUE(platform::find_on_path("ferrow_probe").empty());
    // The probe does lie in the current folder at this point, so a child here would mean that it
    // was found there or through the dot in PATH.
    platform::Spawned none = platform::spawn({{"ferrow_probe", "exit", "5"}, {}, false, false});
    CHECK_TRUE(!none.child);
    // Now the folder stands in PATH as an absolute entry, at the very end, so the search has to go
    // through the entries before it.
    set_env("PATH", old_path + sep + utf8(dir.path));
    const fs::path found = platform::find_on_path("ferrow_probe");
    CHECK_TRUE(!found.empty() && fs::equivalent(found, probe));
    // The exit code 5 shows that the probe itself ran and got its arguments, not merely that
    // something started.
    platform::Spawned s = platform::spawn({{"ferrow_probe", "exit", "5"}, {}, false, false});
    CHECK_TRUE(s.child && platform::wait_exit(*s.child) == 5);
    set_env("PATH", old_path);
    fs::current_path(before);
}

CASE(Process, CancelEndsTheWholeTree) {
    platform::Spawned s = start({"tree"}, true, true);
    REQUIRE_TRUE(s.child && s.out);
    // The child prints the process ids before "ready", so at this point the whole tree is known to
    // exist. Cancelling earlier could miss a process that had not started yet.
    const std::vector<std::int64_t> pids = pids_in(read_output(*s.out, *s.child, "ready\n"));
    CHECK_EQ(pids.size(), 3u);
    CHECK_TRUE(platform::running(*s.child));
    platform::cancel(*s.child);
    read_output(*s.out, *s.child); // ends only once every writer is gone
    platform::wait_exit(*s.child);
    // The deeper processes are not children of this one and cannot be waited for, so their ids are
    // watched until they are gone or the time is up.
    CHECK_TRUE(all_gone_within(pids, 10s));
    platform::cancel(*s.child); // nothing left: does nothing
}

CASE(Process, DestroyingTheChildEndsItsGroup) {
    platform::Spawned s = start({"tree"}, true, true);
    REQUIRE_TRUE(s.child && s.out);
    const std::vector<std::int64_t> pids = pids_in(read_output(*s.out, *s.child, "ready\n"));
    CHECK_EQ(pids.size(), 3u);
    // No cancel comes before this: dropping the object alone has to end the group, including the
    // processes that the child started.
    s.child.reset();
    CHECK_TRUE(all_gone_within(pids, 10s));
}

CASE(Process, GroupEndsWhenItsOwnerExits) {
    // No group is asked for here, because the child sets one up itself. This process does not own
    // the tree and can only watch it.
    platform::Spawned s = start({"parent"}, true, false);
    REQUIRE_TRUE(s.child && s.out);
    const std::vector<std::int64_t> pids = pids_in(read_output(*s.out, *s.child, "ready\n"));
    CHECK_EQ(pids.size(), 4u); // the tree's leader twice: as its owner saw it and as it saw itself
    // The child leaves by itself with code 0 and nobody cancels anything, so the tree can only end
    // because its owner is gone.
    CHECK_EQ(platform::wait_exit(*s.child), 0);
    CHECK_TRUE(all_gone_within(pids, 10s));
}

CASE(Process, CancelWithoutGroupEndsTheChild) {
    platform::Spawned s = start({"sleep"}, false, false);
    REQUIRE_TRUE(s.child);
    CHECK_TRUE(platform::running(*s.child));
    // Without a group the cancel has just this one process to end. The check before it shows that
    // the child was alive until then.
    platform::cancel(*s.child);
    platform::wait_exit(*s.child);
    CHECK_FALSE(platform::running(*s.child));
    // The wait is already over here, and the system may give a finished process's id to another
    // program. That makes a cancel after the end worth its own step.
    platform::cancel(*s.child); // already ended: does nothing
    CHECK_FALSE(platform::running(*s.child));
}

CASE(Text, Utf8ToUtf16) {
    // A broken sequence gives one U+FFFD for the longest beginning that could still have become a
    // character. So the cut-off e2 82 gives one, but e0 80 af gives three, as 80 may not follow
    // e0. Encoded surrogates (ed a0 80) and values above U+10FFFF (f4 90 80 80) break up byte by
    // byte in the same way.
    const struct {
        std::string utf8;
        std::u16string utf16;
        bool valid;
    } cases[] = {
        {"", u"", true},
        {"plain", u"plain", true},
        {"\xc3\xa9", u"\u00e9", true},
        {"\xe2\x82\xac", u"\u20ac", true},
        {"\xef\xbf\xbd", u"\ufffd", true},
        {"\xf0\x9f\x98\x80", u"\xd83d\xde00", true},
        {"\xf4\x8f\xbf\xbf", u"\xdbff\xdfff", true},
        {"a\xffz", u"a\ufffdz", false},
        {"\x80", u"\ufffd", false},
        {"\xc3", u"\ufffd", false},
        {"\xe2\x82", u"\ufffd", false},
        {"\xe2\x82"
         "A",
         u"\ufffdA", false},
        {"a\xf0\x9f\x98", u"a\ufffd", false},
        {"\xc0\xaf", u"\ufffd\ufffd", false},
        {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd", false},
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd", false},
        {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd", false},
        {"\xf8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd", false},
    };
    for (const auto& c : cases) {
        // Traced as hex, since some of these strings are not valid text and would not print.
        TRACE(hex(c.utf8));
        CHECK_TRUE(platform::to_utf16(c.utf8) == c.utf16);
        // Only valid input can make the way back, because U+FFFD no longer tells which bytes it
        // replaced. An encoded U+FFFD in the input is itself valid.
        if (c.valid) {
            CHECK_EQ(platform::to_utf8(c.utf16), c.utf8);
        }
    }
}

CASE(Text, Utf16ToUtf8) {
    // A surrogate without its partner becomes U+FFFD, and the unit after it is read anew. So in
    // d83d d83d de00 the first unit is replaced while the other two still form a pair. In U+1F600
    // the part above 0x10000 is 0xf600: its upper ten bits give d83d and its lower ten give de00.
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"x\u00e9\u20ac", "x\xc3\xa9\xe2\x82\xac"},
        {u"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {std::u16string(1, u'\xd800'), "\xef\xbf\xbd"},
        {std::u16string(1, u'\xdc00'), "\xef\xbf\xbd"},
        {u"\xdc00\xd800", "\xef\xbf\xbd\xef\xbf\xbd"},
        {u"a\xd83d", "a\xef\xbf\xbd"},
        {u"\xd83d"
         u"b",
         "\xef\xbf\xbd"
         "b"},
        {u"\xd83d\xd83d\xde00", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        TRACE(hex(c.utf8));
        CHECK_EQ(platform::to_utf8(c.utf16), c.utf8);
    }
}

CASE(Cpu, FeaturesFromCpuidWords) {
    // OSXSAVE and FMA are bits of CPUID leaf 1, AVX2 and BMI2 are bits of leaf 7, which is why
    // they stand in different words below.
    constexpr std::uint32_t osxsave = 1u << 27, fma = 1u << 12, avx2 = 1u << 5, bmi2 = 1u << 8;
    // The first word is the highest leaf: at 6, leaf 7 does not count, so AVX2 and BMI2 are off
    // while FMA stays. The last word tells which registers the system saves, bit 1 for SSE and bit
    // 2 for AVX: 0x3 lacks AVX and 0x5 lacks SSE. AVX2 and FMA need both bits and OSXSAVE; BMI2
    // works on general registers and needs neither.
    const struct {
        const char* what;
        platform::CpuidWords words;
        bool avx2, fma, bmi2;
    } cases[] = {
        {"all present", {7, osxsave | fma, avx2 | bmi2, 0x7}, true, true, true},
        {"leaf 7 not reported", {6, osxsave | fma, avx2 | bmi2, 0x7}, false, true, false},
        {"no OSXSAVE", {7, fma, avx2 | bmi2, 0x7}, false, false, true},
        {"AVX state not saved", {7, osxsave | fma, avx2 | bmi2, 0x3}, false, false, true},
        {"SSE state not saved", {7, osxsave | fma, avx2 | bmi2, 0x5}, false, false, true},
        {"no BMI2", {7, osxsave | fma, avx2, 0x7}, true, true, false},
        {"nothing", {0, 0, 0, 0}, false, false, false},
    };
    for (const auto& c : cases) {
        TRACE(c.what);
        const platform::CpuFeatures f = platform::cpu_features(c.words);
        CHECK_EQ(f.avx2, c.avx2);
        CHECK_EQ(f.fma, c.fma);
        CHECK_EQ(f.bmi2, c.bmi2);
        CHECK_EQ(f.all(), c.avx2 && c.fma && c.bmi2);
    }
}

CASE(Cpu, ThisProcessorAgreesWithTheCompilersCheck) {
    __builtin_cpu_init();
    const platform::CpuFeatures f = platform::cpu_features();
    // The case above covers only the decoding of given words; this one also covers reading them
    // from the real processor. The builtin gives some non-zero number for yes, hence the
    // comparison with 0.
    CHECK_EQ(f.avx2, __builtin_cpu_supports("avx2") != 0);
    CHECK_EQ(f.fma, __builtin_cpu_supports("fma") != 0);
    CHECK_EQ(f.bmi2, __builtin_cpu_supports("bmi2") != 0);
}

CASE(ExePath, GrowsUntilThePathFits) {
    const fs::path self = platform::exe_path();
    CHECK_TRUE(self.is_absolute());
    CHECK_TRUE(fs::is_regular_file(self));
    // The number is the size of the first buffer. A path cut off by a small buffer must be noticed
    // and read again with a larger one, so each start has to give the same full path.
    for (const std::size_t first : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
        CHECK_TRUE(platform::detail::exe_path(first) == self);
    }
}

#ifndef _WIN32
// Windows itself cannot start a program from such a path unless long paths are enabled
// system-wide, so there the growing is proven by the small first buffers above.
CASE(ExePath, LongerThanTheClassicLimit) {
    TempDir dir("long");
    // The folders are nested until the path passes 300 bytes, which is above the classic Windows
    // limit of 260.
    fs::path folder = dir.path;
    while (utf8(folder).size() < 300) folder /= "a-rather-long-folder-name";
    fs::create_directories(folder);
    const fs::path copy = folder / child_name;
    fs::copy_file(child_path(), copy);
    platform::Spawned s = platform::spawn({{utf8(copy), "path"}, {}, true, false});
    REQUIRE_TRUE(s.child && s.out);
    std::string text = read_output(*s.out, *s.child);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    CHECK_EQ(text, utf8(copy));
    CHECK_EQ(platform::wait_exit(*s.child), 0);
}
#endif

CASE(Shell, ElevationOfAMissingProgramFails) {
    const platform::Elevated e = platform::run_elevated("ferrow-no-such-program.exe", "");
    CHECK_FALSE(e.ok);
    CHECK_TRUE(e.code != 0);
}

#ifdef _WIN32
namespace {

// Closes every dialog box of this process; true when there was one.
bool close_own_dialogs() {
    // The callback of EnumWindows is a plain function pointer, so the lambda can capture nothing
    // and reaches this struct through the LPARAM.
    struct Found {
        bool any = false;
    } found;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            // #32770 is the window class of standard dialog boxes. The process id is compared as
            // well, so that boxes of other programs stay open.
            if (pid == GetCurrentProcessId() && std::wstring_view(name) == L"#32770") {
                reinterpret_cast<Found*>(data)->any = true;
                // Posting does not wait for the box, which belongs to another thread. The box may
                // still be there on the next call, which then closes it again.
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
            // TRUE keeps the enumeration going, so several boxes are handled in one call.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.any;
}

} // namespace

// The shell's own "not found" box, which also cost the error code, must not appear: the caller
// shows the failure with the code. Under wine, where wsl.exe is missing, this is the WSL install.
CASE(Shell, ElevationOfAMissingProgramFailsWithItsCodeAndNoBox) {
    for (const char* program : {"ferrow-no-such-program.exe", "wsl.exe"}) {
        TRACE(program);
        // Where wsl.exe is present, the call would really start its installation, so that name is
        // left out there.
        if (std::string_view(program) == "wsl.exe" && !platform::find_on_path(program).empty()) continue;
        // A message box would hold this call until someone closed it. On its own thread it leaves
        // the case free to look for the box and close it.
        auto run = std::async(std::launch::async, [program] { return platform::run_elevated(program, "--install"); });
        // Stays true once a box was seen. The search stands on the left of the "or" in the loop,
        // so it still runs in later rounds.
        bool box = false;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (run.wait_for(20ms) != std::future_status::ready && std::chrono::steady_clock::now() < end)
            box = close_own_dialogs() || box;
        REQUIRE_TRUE(run.wait_for(0s) == std::future_status::ready);
        const platform::Elevated e = run.get();
        CHECK_FALSE(box);
        CHECK_FALSE(e.ok);
        CHECK_EQ(e.code, static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    }
}
#endif
