// The problem report and the WSL installation, run on their own threads.
#include <chrono>
#include <thread>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/paths.h"
#include "launcher/platform/platform.h"
#include "launcher/report.h"
#include "launcher/status.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_files::TempDir;

CASE(Report, ResultFollowsTheScriptsExitCode) {
    TempDir dir("report");
    g_root = dir.path;
    fs::create_directories(g_root / "tools");
    fs::copy_file(test_files::data_path("make_report.py"), g_root / "tools" / "make_report.py");
#ifdef _WIN32
    fs::create_directories(g_root / "python");
    fs::copy_file(platform::exe_path().parent_path() / "launcher_test_child.exe", g_root / "python" / "python.exe");
#endif
    CHECK_EQ(run_report(report_args(), g_root), 3);
    test_files::write_bytes(g_root / "report_ok", ""); // found in the project folder: its working folder
    CHECK_EQ(run_report(report_args(), g_root), 2);
    CHECK_EQ(run_report({"ferrow-no-such-interpreter", "x.py"}, g_root), 3);

    // The thread reports through the atomic, and the status line follows each change once.
    g_lang = 1;
    fs::remove(g_root / "report_ok");
    start_report();
    CHECK_EQ(g_job_state.load(), 1);
    report_status();
    CHECK_EQ(g_status, std::string(tr(Str::REPORT_MAKING)));
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (g_job_state.load() == 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    CHECK_EQ(g_job_state.load(), 3);
    report_status();
    CHECK_EQ(g_status, std::string(tr(Str::REPORT_FAILED)));
    g_status = "unchanged";
    report_status();
    CHECK_EQ(g_status, "unchanged");
    g_root.clear();
}

CASE(Report, WslInstallFailureKeepsItsCode) {
    // No WSL here (and no elevation on Linux): the install fails and says why.
    install_wsl();
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (g_wsl_inst.load() == 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    CHECK_EQ(g_wsl_inst.load(), 3);
    CHECK_TRUE(g_wsl_code.load() != 0);
}
