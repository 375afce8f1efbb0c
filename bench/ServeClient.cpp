// Drives `brem_xlate --serve` as a front end would: one request, then wait for its answer line,
// and times each round trip. Prints the throughput, the median and 99th-percentile round trip and
// the server's peak resident size:
//   bench_serve BREM_XLATE REQUESTS_FILE
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A pipe may accept only part of a long request, so the loop carries on from the first unwritten
// byte.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads up to and including the next line feed; false at end of input.
bool ReadLine(int fd, std::string& pending, std::string& line) {
    for (;;) {
        // A read can return more than one line or part of one. What follows the line feed stays in
        // pending for the next call, so the caller must pass the same string each time.
        size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
    }
}

// Needs ascending input and takes the nearest element. For 200 trips and 0.99, 0.99 * 199 + 0.5 is
// 197.51, which selects index 197.
double Percentile(std::vector<double> sorted, double fraction) {
    if (sorted.empty()) return 0;
    size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_serve BREM_XLATE REQUESTS_FILE\n");
        return 2;
    }
    std::vector<std::string> requests;
    std::ifstream file(argv[2]);
    for (std::string line; std::getline(file, line);) {
        // getline drops the line feed, so it is put back to end the request. Blank lines are left
        // out.
        if (!line.empty()) requests.push_back(line + "\n");
    }
    int toServer[2];
    int fromServer[2];
    if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) {
        std::perror("pipe");
        return 1;
    }
    // After the fork each side closes the pipe ends it doesn't use. A write end left open in the
    // child would keep its own input from ever ending, and one left open in the parent would hide
    // the server's exit from ReadLine.
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::dup2(toServer[0], STDIN_FILENO);
        ::dup2(fromServer[1], STDOUT_FILENO);
        ::close(toServer[0]);
        ::close(toServer[1]);
        ::close(fromServer[0]);
        ::close(fromServer[1]);
        ::execl(argv[1], argv[1], "--serve", static_cast<char*>(nullptr));
        // Reached only when execl fails. The _exit after it skips the parent's exit handlers and
        // buffered output, and 127 then shows up as the exit code in the report.
        std::perror("exec");
        ::_exit(127);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);

    using Clock = std::chrono::steady_clock;
    std::vector<double> trips;
    trips.reserve(requests.size());
    int ok = 0;
    int failed = 0;
    std::string pending;
    std::string answer;
    // The server may still be starting at this point, so its start-up time can count towards the
    // first trip and the total.
    Clock::time_point start = Clock::now();
    for (const std::string& request : requests) {
        Clock::time_point sent = Clock::now();
        // One request is in flight at a time. A failure here records no trip, so the size
        // comparison at the end makes the exit code 1.
        if (!WriteAll(toServer[1], request) || !ReadLine(fromServer[0], pending, answer)) {
            std::fprintf(stderr, "the server stopped answering\n");
            break;
        }
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        (answer.starts_with("ok ") ? ok : failed)++;
    }
    // Taken before the request pipe is closed, so the server's shutdown is not part of the
    // throughput.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(toServer[1]);
    // The close before this ends the server's input, which lets it finish. Waiting first could
    // block both processes for good. wait4 also returns the child's resource usage, from which the
    // peak size is printed.
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ::close(fromServer[0]);

    // Percentile indexes by rank, so the trips must be in order before the report.
    std::sort(trips.begin(), trips.end());
    std::printf(
        "serve: %zu jobs in %.2f s = %.0f jobs/s, round trip median %.2f ms, p99 %.2f ms, peak RSS %ld KiB"
        " (%d ok, %d fail, exit %d)\n",
        trips.size(), seconds, seconds > 0 ? static_cast<double>(trips.size()) / seconds : 0.0, Percentile(trips, 0.5),
        Percentile(trips, 0.99), usage.ru_maxrss, ok, failed, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return trips.size() == requests.size() && failed == 0 ? 0 : 1;
}
