#pragma once
// The launcher's operating-system layer: child processes with an output pipe and a kill-on-close
// group, the shell, the executable's path and the processor check. One implementation for
// Windows (the Win32 calls) and one for POSIX, so the launcher's logic is written once.
// Text crosses this interface as UTF-8; only the Windows implementation speaks UTF-16.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- text --------------------------------------------------------------------------------------

// Invalid input (stray or truncated sequences, overlongs, lone surrogates) becomes U+FFFD, one per
// maximal invalid subpart, so the result is the same on every system.
std::u16string to_utf16(std::string_view utf8);
std::string to_utf8(std::u16string_view utf16);

// One argument quoted by the Windows command-line rules: always in double quotes, an inner quote
// as \", and a run of backslashes before a quote (inner or closing) doubled.
std::string quote(std::string_view arg);
// The arguments quoted and joined with single blanks.
std::string command_line(const std::vector<std::string>& args);

// ---- processes ---------------------------------------------------------------------------------

struct SpawnRequest {
    std::vector<std::string> args; // UTF-8; args[0] names the program; a bare name is looked up on PATH
    std::filesystem::path cwd;     // empty: the launcher's current folder
    bool capture = false;          // the child's stdout and stderr go into one pipe (stdin is shared)
    bool job = false;              // the child and everything it starts form one group that
                                   // `cancel` ends and that ends when the Child is destroyed or
                                   // the launcher exits
};

struct Child;   // a started process, with its group when it has one
struct OutPipe; // the read end of a child's output

struct Spawned {
    std::shared_ptr<Child> child; // null when the start failed
    std::shared_ptr<OutPipe> out; // set when the start succeeded with `capture`
    int error = 0;                // the system's error code when the start failed
};

Spawned spawn(const SpawnRequest& request);

// Reads up to `capacity` bytes; 0 once every writer has closed its end (or on failure).
std::size_t read_output(OutPipe& out, char* buffer, std::size_t capacity);
// Waits without a time-out. A child ended by a signal gives 128 + the signal number.
int wait_exit(Child& child);
// True while the child process itself has not ended.
bool running(Child& child);
// Ends the child's group; without a group, the child alone. Does nothing once the child ended and
// no group is left.
void cancel(Child& child);
// The system's process id.
std::int64_t process_id(const Child& child);

// Starts a program without a window, without inherited handles or output, and does not wait.
bool start_detached(const std::vector<std::string>& args);

// The absolute path of `name` (".exe" added on Windows when it has no extension) in the first
// absolute folder of PATH that holds it as a regular file; empty when none does. Relative and empty
// PATH entries are skipped, so the current folder is never searched.
std::filesystem::path find_on_path(std::string_view name);

// ---- shell -------------------------------------------------------------------------------------

// Opens a file, folder or web address with its default program. False when the system refused.
bool shell_open(const std::string& target);

struct Elevated {
    bool ok = false;        // the program started with administrator rights and exited with 0
    std::uint32_t code = 0; // its exit code, or the system's error code when it could not start
};
// Runs a program with administrator rights (the system asks the user) and waits for it.
Elevated run_elevated(const std::string& program, const std::string& params);

// ---- this program and this processor -----------------------------------------------------------

// Never truncated, however long.
std::filesystem::path exe_path();

struct CpuidWords {
    std::uint32_t max_leaf = 0; // leaf 0 EAX
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0; // only read when max_leaf >= 7
    std::uint64_t xcr0 = 0;      // only read when OSXSAVE (leaf 1 ECX bit 27) is set
};

struct CpuFeatures {
    bool avx2 = false;
    bool fma = false;
    bool bmi2 = false;
    bool all() const { return avx2 && fma && bmi2; }
};

CpuidWords read_cpuid();
CpuFeatures cpu_features(const CpuidWords& words);
inline CpuFeatures cpu_features() { return cpu_features(read_cpuid()); }

namespace detail {
// exe_path with a chosen first buffer size, so the growing is testable.
std::filesystem::path exe_path(std::size_t first_capacity);
} // namespace detail

} // namespace platform
