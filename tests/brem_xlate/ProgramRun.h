#pragma once
// Runs the built brem_xlate as a child process with pipes on all three standard streams, so a
// test can drive serve mode one request at a time or collect a whole run's output.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BremXlateTests {

// The brem_xlate the tests start: the one this tree built, or the sanitizer build that
// FERROW_SANITIZED_BREM_XLATE names, which the sanitizer run drives with these tests.
const std::string& BremXlatePath();
// Whether that program runs under the sanitizers: several times slower, with shadow memory in its
// resident size.
bool BremXlateSanitized();

class ProgramRun {
public:
    // A standard stream of the program that is a file opened with `flags`, or closed when there
    // is no path, instead of a pipe to the test.
    struct Redirect {
        int Fd;
        std::optional<std::string> Path;
        int Flags = 0;
    };

    // Starts the program with the arguments; `environment` entries ("NAME=value") are added to
    // this process's environment.
    explicit ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                        const std::vector<Redirect>& redirects = {});
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;
    ~ProgramRun();

    void Write(std::string_view text);
    void CloseInput();
    // Stops reading standard output, as a driver that went away would.
    void CloseOutput();

    // The next line of standard output without its LF, or nothing when none came within the
    // timeout (0: none has come yet) or the output ended.
    std::optional<std::string> ReadLine(int timeoutMs = 5000);

    // Closes the input, reads both outputs to their end and returns the exit status
    // (-1 when the program did not end within the timeout and was killed, 128 + n on signal n).
    int Finish(int timeoutMs = 20000);

    // The program's process id while it runs (-1 once it ended).
    int Pid() const { return pid_; }
    const std::string& Stdout() const { return stdout_; }
    const std::string& Stderr() const { return stderr_; }
    // The running program's peak resident memory in KiB since it started (-1 once it ended).
    // Resource usage of an ended child would count the test's own memory that it started from.
    long PeakRssKib() const;

private:
    // Reads what is available from both outputs; false when the timeout passed with nothing.
    bool Pump(int timeoutMs);

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string stdout_;
    std::string stderr_;
    size_t consumed_ = 0;
};

} // namespace BremXlateTests
