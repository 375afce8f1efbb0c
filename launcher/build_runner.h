#pragma once
// Runs the port's build pipeline (tools/make_build.py) as a hidden child in a kill-on-close
// group, feeds its output through the line protocol, settles the result and cancels on request.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/platform.h"

extern bool g_check_only;
extern std::atomic<int> g_running;              // 1 from a start until the reader settled
extern std::shared_ptr<platform::Child> g_proc; // the latest build child, with its group

std::filesystem::path python_exe();
// The interpreter and its arguments, from S, g_lang and g_root.
std::vector<std::string> build_args(bool check_only);
// "wsl -d <distro> -e pkill -f <pattern>": stops pipeline steps inside WSL, which the group does
// not reach. The pattern is this project's own script path, so other builds are left alone.
std::vector<std::string> wsl_stop_args();

void start_build(bool check_only);
void cancel_build();
