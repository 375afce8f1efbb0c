// The POSIX twin of the Windows layer, for the Linux build. A child group is a process group led
// by a small guardian process that holds the read end of a pipe only the launcher writes to: when
// the launcher closes it (or ends), the guardian kills the whole group, itself included. As the
// leader it also keeps the group id from being reused while the launcher may still signal it.
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "launcher/platform/platform.h"

namespace platform {

namespace fs = std::filesystem;

struct OutPipe {
    int fd = -1;
    ~OutPipe() {
        if (fd >= 0) close(fd);
    }
};

struct Child {
    pid_t pid = -1;
    pid_t group = -1;  // the guardian's pid and group id; -1 without a group
    int group_fd = -1; // the write end whose closing ends the group
    std::mutex lock;   // guards the fields below and the reaping, so no signal reaches a reused pid
    bool exited = false;
    int code = 0;

    ~Child();
    void end_group();
};

namespace {

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

void close_from(int first) {
    if (close_range(static_cast<unsigned>(first), UINT_MAX, 0) == 0) return;
    for (int fd = first; fd < 65536; ++fd) close(fd);
}

// Puts `fd` at `target` without the close-on-exec flag. Only async-signal-safe calls.
bool move_fd(int fd, int target) {
    if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

void reset_signals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

[[noreturn]] void run_guardian(int read_fd, int write_fd) {
    close(write_fd);
    if (read_fd != 3) {
        dup2(read_fd, 3);
        read_fd = 3;
    }
    close_from(4);
    reset_signals();
    char byte;
    for (;;) {
        const ssize_t r = read(read_fd, &byte, 1);
        if (r == 0 || (r < 0 && errno != EINTR)) break;
    }
    // Only as the leader of its own group: never the launcher's group by mistake.
    if (getpgrp() == getpid()) kill(0, SIGKILL);
    _exit(0);
}

// Forks the guardian; returns its pid (the group id) and the write end, or -1.
pid_t start_guardian(int& write_fd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        run_guardian(fds[0], fds[1]);
    }
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return -1;
    }
    // Also here, so the group exists before the child asks to join it.
    setpgid(pid, pid);
    write_fd = fds[1];
    return pid;
}

void write_errno(int fd) {
    const int e = errno;
    ssize_t ignored = write(fd, &e, sizeof e);
    (void)ignored;
}

} // namespace

Child::~Child() {
    end_group();
    // A child that was never waited for is left to the system; nothing can reap it later.
}

void Child::end_group() {
    if (group_fd < 0) return;
    close(group_fd);
    group_fd = -1;
    int status;
    while (waitpid(group, &status, 0) < 0 && errno == EINTR) {}
    group = -1;
}

fs::path find_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty()) return {};
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            fs::path candidate = fs::path(dir) / fs::path(name);
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

namespace {

fs::path resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    return find_on_path(program);
}

} // namespace

Spawned spawn(const SpawnRequest& request) {
    Spawned result;
    if (request.args.empty()) {
        result.error = EINVAL;
        return result;
    }
    const fs::path program = resolve_program(request.args[0]);
    if (program.empty()) {
        result.error = ENOENT;
        return result;
    }
    // Everything the forked child needs is made before the fork: after it, only
    // async-signal-safe calls.
    std::vector<char*> argv;
    for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string cwd = request.cwd.string();

    auto child = std::make_shared<Child>();
    if (request.job) child->group = start_guardian(child->group_fd);

    int out[2] = {-1, -1};
    if (request.capture && pipe2(out, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) {
        result.error = errno;
        if (request.capture) {
            close(out[0]);
            close(out[1]);
        }
        return result;
    }
    const pid_t group = child->group;
    const pid_t pid = fork();
    if (pid == 0) {
        close(err[0]);
        reset_signals();
        // Without a group of its own the child stays in ours, as a Windows child stays in its
        // parent's job: so a tree started under a group never leaves it by accident.
        if ((group > 0 && setpgid(0, group) != 0) ||
            (request.capture && (!move_fd(out[1], 1) || !move_fd(out[1], 2))) ||
            (!cwd.empty() && chdir(cwd.c_str()) != 0)) {
            write_errno(err[1]);
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        write_errno(err[1]);
        _exit(127);
    }
    const int fork_error = errno;
    close(err[1]);
    if (out[1] >= 0) close(out[1]);
    if (pid < 0) {
        close(err[0]);
        if (out[0] >= 0) close(out[0]);
        result.error = fork_error;
        return result;
    }
    if (group > 0) setpgid(pid, group);
    int child_errno = 0;
    ssize_t r;
    while ((r = read(err[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {}
    close(err[0]);
    child->pid = pid;
    if (r > 0) {
        // exec failed: reap the short-lived child and report its reason.
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (out[0] >= 0) close(out[0]);
        result.error = child_errno;
        return result;
    }
    result.child = std::move(child);
    if (request.capture) {
        result.out = std::make_shared<OutPipe>();
        result.out->fd = out[0];
    }
    return result;
}

std::size_t read_output(OutPipe& out, char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t r = read(out.fd, buffer, capacity);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno != EINTR) return 0;
    }
}

int wait_exit(Child& child) {
    {
        std::lock_guard guard(child.lock);
        if (child.exited) return child.code;
    }
    // Wait without reaping, so the pid stays reserved until the reaping below, under the lock.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
    std::lock_guard guard(child.lock);
    if (!child.exited) {
        int status = 0;
        if (waitpid(child.pid, &status, 0) == child.pid) {
            child.code = exit_code(status);
        } else {
            child.code = 1;
        }
        child.exited = true;
    }
    return child.code;
}

bool running(Child& child) {
    std::lock_guard guard(child.lock);
    if (child.exited) return false;
    int status = 0;
    const pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == 0) return true;
    child.code = r == child.pid ? exit_code(status) : 1;
    child.exited = true;
    return false;
}

void cancel(Child& child) {
    std::lock_guard guard(child.lock);
    if (child.group_fd >= 0) {
        // The guardian leads the group, so the id is still ours; it dies with the rest.
        kill(-child.group, SIGKILL);
        child.end_group();
        return;
    }
    if (!child.exited) kill(child.pid, SIGKILL);
}

std::int64_t process_id(const Child& child) { return child.pid; }

bool start_detached(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const fs::path program = resolve_program(args[0]);
    if (program.empty() || access(program.c_str(), X_OK) != 0) return false;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Forked twice, so the program is adopted by the system and never left as a zombie of ours.
    const pid_t middle = fork();
    if (middle == 0) {
        reset_signals();
        setsid();
        const pid_t pid = fork();
        if (pid != 0) _exit(pid < 0 ? 127 : 0);
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        close_from(3);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (middle < 0) return false;
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool shell_open(const std::string& target) { return start_detached({"xdg-open", target}); }

Elevated run_elevated(const std::string&, const std::string&) {
    // No elevation on this system: the caller shows the failure with this code.
    return {false, static_cast<std::uint32_t>(ENOTSUP)};
}

namespace detail {

fs::path exe_path(std::size_t first_capacity) {
    std::string buffer(first_capacity == 0 ? 1 : first_capacity, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace detail

fs::path exe_path() { return detail::exe_path(PATH_MAX); }

} // namespace platform
