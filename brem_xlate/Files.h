#pragma once
// File-system operations of the command line, with failures as the job error texts name them.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QeltXlate::Files {

// The largest shader file a job reads: far beyond any real shader, small enough that a job's
// memory stays bounded.
constexpr uint64_t MaxShaderFileSize = 16 * 1024 * 1024;

// The whole regular file. FileNotFoundException when it does not exist; IOException for
// directories, devices, pipes, read errors and files over `maxSize` bytes (refused before they
// are read), so a job can never block on its input.
std::vector<uint8_t> ReadAllBytes(const std::string& path, uint64_t maxSize);

using TextFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The regular file opened to be read a piece at a time, with the failures of ReadAllBytes.
TextFile OpenText(const std::string& path);

// Writes through a temporary file in the same directory that then replaces `path`, so the
// file is either the old one or the whole new one; any write error (a full disk included)
// fails with IOException and leaves no temporary behind.
void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes);
void WriteReplacing(const std::string& path, std::string_view text);

// Removes the file when it exists.
void Delete(const std::string& path);

// Creates the directory and its missing parents; an existing directory is fine.
void CreateDirectories(const std::string& path);

// Writes all of `text` to a file descriptor; 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view text);

// The path in one line for messages: control characters become '?'.
std::string Printable(std::string_view path);

} // namespace QeltXlate::Files
