#pragma once
// The project's layout under its root, the two version marks, and opening paths with the shell.
#include <filesystem>
#include <string>

extern std::filesystem::path g_exe_dir;
extern std::filesystem::path g_root; // empty when no project root was found

// The folder holding "tools/make_build.py": the executable's folder or one of the five above it.
std::filesystem::path find_root(const std::filesystem::path& exe_dir);

std::filesystem::path game_dir();
bool game_ready();
// The "version" text of build/forge-state.json, found by a plain scan (the file is not parsed).
std::string forged_version();
// VERSION, trimmed.
std::string package_version();
// Opens a file or folder with the shell; when the shell refuses, shows it in a text editor.
void open_path(const std::filesystem::path& path);
