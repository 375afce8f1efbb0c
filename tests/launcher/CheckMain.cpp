// The entry of the Windows test program (the Linux build uses GoogleTest's).
#include "launcher/Check.h"

int check::run_all() {
    int passed = 0, failed = 0;
    for (const check::Case& c : check::cases()) {
        // The count is compared rather than reset, so a test with three failed checks still counts
        // as one failed test.
        const int before = check::failures();
        const auto t0 = std::chrono::steady_clock::now();
        c.body();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        const bool ok = check::failures() == before;
        std::printf("[%s] %s.%s (%lld ms)\n", ok ? "  OK  " : "FAILED", c.suite, c.name, static_cast<long long>(ms));
        // Flushed after each test, so finished results are already out if a later test crashes.
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    // The exit code lets a calling script detect failure without parsing the text.
    return failed == 0 ? 0 : 1;
}

int main() { return check::run_all(); }
