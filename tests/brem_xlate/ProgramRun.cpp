/*
 * Runs the program under test as a child process, with its standard streams on pipes unless
 * redirected. The constructor spawns it and Write feeds its input; ReadLine and Finish call Pump,
 * which collects both output streams, so a child filling one cannot stall a test waiting on the
 * other. A descriptor of -1 marks a closed stream and a pid of -1 a child already reaped. Finish
 * ends a run and gives its exit code, while the destructor kills a child that was not finished.
 */
#include "ProgramRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace BremXlateTests {

namespace {

// Close-on-exec keeps the test's pipe ends out of every child. A child holding a write end of its
// own input, or of another run's, would keep that input from ever reaching its end.
void MakePipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

const char* SanitizedBuild() { return std::getenv("FERROW_SANITIZED_BREM_XLATE"); }

} // namespace

// The environment variable wins over the path compiled in. It is read on the first call only, so
// setting it later changes nothing here.
const std::string& BremXlatePath() {
    static const std::string path = SanitizedBuild() ? SanitizedBuild() : BREM_XLATE_PATH;
    return path;
}

bool BremXlateSanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return SanitizedBuild() != nullptr;
#endif
}

ProgramRun::ProgramRun(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                       const std::vector<Redirect>& redirects) {
    // A test that stops reading must not kill itself by writing into a closed pipe; the program
    // inherits this, so a reader gone shows there as a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    MakePipe(in);
    MakePipe(out);
    MakePipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Index 0 of a pipe is its read end and 1 its write end. This array is indexed by the child's
    // descriptor number, 0 to 2.
    int childEnds[3] = {in[0], out[1], err[1]};
    bool redirected[3] = {false, false, false};
    for (int fd = 0; fd < 3; fd++) {
        const Redirect* redirect = nullptr;
        // If several redirects name one descriptor, the last counts. One with a path opens that
        // file in the child; one without leaves the descriptor closed there.
        for (const Redirect& r : redirects) {
            if (r.Fd == fd) redirect = &r;
        }
        if (!redirect) {
            posix_spawn_file_actions_adddup2(&actions, childEnds[fd], fd);
        } else if (redirect->Path) {
            posix_spawn_file_actions_addopen(&actions, fd, redirect->Path->c_str(), redirect->Flags, 0644);
        } else {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        redirected[fd] = redirect != nullptr;
    }

    std::vector<std::string> argStrings{BremXlatePath()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // The pointers lead into argStrings, which must not change before the spawn; the same holds
    // for envp and envStrings.
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; e++) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int result = posix_spawn(&pid_, BremXlatePath().c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends are closed in the test by now. If the test kept a write end open, out_ or
    // err_ would not report end of file after the child exits.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // The test's end of a stream the program does not have reads nothing and takes nothing.
    int* testEnds[3] = {&in_, &out_, &err_};
    for (int fd = 0; fd < 3; fd++) {
        if (redirected[fd]) {
            ::close(*testEnds[fd]);
            *testEnds[fd] = -1;
        }
    }
    if (result != 0) throw std::runtime_error("posix_spawn failed");
}

ProgramRun::~ProgramRun() {
    // The check matters because Finish leaves -1 here, and kill with -1 would signal every process
    // the user may signal. Waiting after the kill keeps no zombie behind.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) ::close(fd);
    }
}

// A pipe may take only part of the text, so the loop goes on with the rest. With SIGPIPE ignored,
// a child that is gone shows as a failed write and throws.
void ProgramRun::Write(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(in_, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("write to the program failed");
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

void ProgramRun::CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Only useful before Finish, which clears the pid; afterwards the result is -1. From "VmHWM:
// 5120 kB" the six characters of the label are cut, and stol skips the blanks and stops at the
// unit, giving 5120.
long ProgramRun::PeakRssKib() const {
    if (pid_ <= 0) return -1;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// With its reader gone, the program's next write to standard output fails. Lines already buffered
// can still be read.
void ProgramRun::CloseOutput() {
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// Waits once and reads at most once from each stream. True means that data or an end of file
// arrived, false a timeout or a failed poll. A closed stream's -1 is ignored by poll.
bool ProgramRun::Pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    int ready = ::poll(fds, 2, timeoutMs);
    if (ready <= 0) return false;
    char buffer[65536];
    int* streams[2] = {&out_, &err_};
    std::string* sinks[2] = {&stdout_, &stderr_};
    bool any = false;
    for (int i = 0; i < 2; i++) {
        // A writer that closed its end may raise POLLHUP without POLLIN; the read must still
        // happen, as its 0 is what closes the stream.
        if (*streams[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::read(*streams[i], buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(n));
            any = true;
        } else if (n == 0) {
            ::close(*streams[i]);
            *streams[i] = -1;
            any = true;
        }
    }
    return any;
}

std::optional<std::string> ProgramRun::ReadLine(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A timeout of 0 still looks once at what has arrived.
    for (bool first = true;; first = false) {
        // The buffer is not trimmed; consumed_ marks where the next line starts. With "ok a\nok
        // b\n" the first call finds the end at 4, returns "ok a" and moves consumed_ to 5. A last
        // line without a line feed is not returned.
        size_t end = stdout_.find('\n', consumed_);
        if (end != std::string::npos) {
            std::string line = stdout_.substr(consumed_, end - consumed_);
            consumed_ = end + 1;
            return line;
        }
        if (out_ < 0) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !first) return std::nullopt;
        // Clamped at 0 because poll takes a negative timeout as waiting without limit.
        Pump(static_cast<int>(std::max<int64_t>(left.count(), 0)));
    }
}

// Closing the input first lets a program that reads until end of input stop. Both outputs are
// drained before the wait, since a child blocked on a full pipe would never exit.
int ProgramRun::Finish(int timeoutMs) {
    CloseInput();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_ >= 0 || err_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        Pump(static_cast<int>(left.count()));
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A signal is reported as shells do, so SIGKILL (9) gives 137, distinct from the -1 of a
    // timeout.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

} // namespace BremXlateTests
