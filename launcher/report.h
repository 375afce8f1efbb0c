#pragma once
// The problem report (tools/make_report.py) and the WSL installation, each run on a detached
// thread that reports only through atomics, read by the frame loop.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

inline constexpr const char* ISSUES_URL =
    "https://github.com/brem-zudura/brem-zudura/issues/new?template=problem-report.yml";

extern std::atomic<int> g_job_state; // report: 0 none yet, 1 being made, 2 made, 3 failed
extern std::atomic<int> g_wsl_inst;  // WSL: 0 not started, 1 running, 2 installed, 3 failed
extern std::atomic<int> g_wsl_code;  // the installer's exit code, or the system's error code

// The report's command line, made on the calling thread so the worker reads no other global.
std::vector<std::string> report_args();
// Runs the report in the project folder and waits: 2 when the script ended with 0, else 3.
int run_report(const std::vector<std::string>& args, const std::filesystem::path& root);
void start_report();
// Once per frame: follows each change of g_job_state once with the status line (and, when the
// report was made, opens the project folder and the issue form).
void report_status();

// Runs the installer elevated and waits: stores g_wsl_code, then returns 2 or 3.
int run_wsl_install();
void install_wsl();
