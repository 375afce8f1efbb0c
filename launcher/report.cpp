/*
 * Runs two slow jobs, the problem report and the WSL installation, without blocking the frame
 * loop. Each starter sets its state to 1 and detaches a thread, which waits for its process and
 * stores 2 or 3. report_status turns the report's state changes into status messages on the frame
 * loop's side.
 */
#include "launcher/report.h"

#include <thread>

#include "launcher/build_runner.h"
#include "launcher/files.h"
#include "launcher/paths.h"
#include "launcher/platform/platform.h"
#include "launcher/status.h"
#include "launcher/texts.h"

std::atomic<int> g_job_state{0};
std::atomic<int> g_wsl_inst{0};
std::atomic<int> g_wsl_code{0};

std::vector<std::string> report_args() { return {u8(python_exe()), u8(g_root / "tools" / "make_report.py")}; }

int run_report(const std::vector<std::string>& args, const std::filesystem::path& root) {
    platform::Spawned started = platform::spawn({args, root, false, false});
    // A script that could not be started gives the same 3 as one that ended with an error.
    if (!started.child) return 3;
    return platform::wait_exit(*started.child) == 0 ? 2 : 3;
}

void start_report() {
    // Stored before the thread starts; the other way round, a quick worker's 2 or 3 could be
    // overwritten with 1.
    g_job_state.store(1);
    // The folder is copied too: the thread may outlive the globals at exit.
    std::thread([args = report_args(), root = g_root] { g_job_state.store(run_report(args, root)); }).detach();
}

void report_status() {
    // Matches the initial g_job_state, so nothing is shown before the first report.
    static int shown = 0;
    const int state = g_job_state.load();
    if (state == shown) return;
    shown = state;
    if (state == 1) {
        set_status(tr(Str::REPORT_MAKING), C_MUTED, 8);
    } else if (state == 2) {
        set_status(tr(Str::REPORT_MADE), C_OK, 8);
        open_path(g_root);
        platform::shell_open(ISSUES_URL);
    } else if (state == 3) {
        set_status(tr(Str::REPORT_FAILED), C_RED, 8);
    }
}

int run_wsl_install() {
    const platform::Elevated e = platform::run_elevated("wsl.exe", "--install --no-distribution");
    // When the user declines the elevation prompt, this is the system error 1223
    // (ERROR_CANCELLED), not an exit code.
    g_wsl_code.store(static_cast<int>(e.code));
    return e.ok ? 2 : 3;
}

void install_wsl() {
    g_wsl_inst.store(1);
    // The code is stored before the state, so a reader that sees 3 also sees the code.
    std::thread([] { g_wsl_inst.store(run_wsl_install()); }).detach();
}
