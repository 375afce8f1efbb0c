#pragma once
// Small file and text helpers that the whole launcher uses.
#include <filesystem>
#include <string>
#include <string_view>

// The path as UTF-8 text.
std::string u8(const std::filesystem::path& path);
// The whole file's bytes; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);
// Like read_text, but tells a file that exists and cannot be read (false) from a missing one
// (true, empty text).
bool read_file(const std::filesystem::path& path, std::string& text);
// Without leading and trailing blanks, tabs, CRs and line feeds.
std::string trim(std::string_view text);
// Writes the whole content to "<path>.tmp" and renames it over the path, so the old file is
// never left half-written. False when any step failed; the old file is then unchanged.
bool replace_file(const std::filesystem::path& path, std::string_view content);
