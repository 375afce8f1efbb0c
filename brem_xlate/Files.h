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

// A file's new contents, written whole under a temporary name beside it and put in place by
// Commit. The temporary is created exclusively under an unpredictable name, so nothing planted
// in the folder is ever written through; it is removed when the object goes uncommitted. Any
// write error (a full disk included) fails with IOException.
class PendingFile {
public:
    PendingFile(const std::string& path, std::span<const uint8_t> bytes);
    PendingFile(const std::string& path, std::string_view text);
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    // Replaces the file at the path, which is then either the old one or the whole new one.
    void Commit();

private:
    std::string path_;
    std::string temporary_;
};

// Writes through a PendingFile.
void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes);
void WriteReplacing(const std::string& path, std::string_view text);

// The lock file every run shares in an output folder.
constexpr std::string_view LockFileName = ".brem_xlate.lock";

// An exclusive advisory lock (flock) on the folder's lock file, held while a job's files are put
// in place, so two processes writing into one folder never interleave their pairs. A reader that
// takes the lock shared sees whole pairs only. Waits for another holder, but not forever: a lock
// held far longer than renames take fails with IOException.
class FolderLock {
public:
    explicit FolderLock(const std::string& directory);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    int fd_ = -1;
};

// Removes from the folder the temporaries whose process is gone, as a killed run leaves them:
// only regular files named exactly as this program names them; never a link or anything else.
// Best effort: what cannot be examined or removed stays.
void RemoveStaleTemporaries(const std::string& directory);

// Removes the file when it exists.
void Delete(const std::string& path);

// Creates the directory and its missing parents; an existing directory is fine.
void CreateDirectories(const std::string& path);

// Writes all of `text` to a file descriptor; 0, or the errno of the failed write.
int WriteAll(int fd, std::string_view text);

// The path in one line for messages: control characters become '?'.
std::string Printable(std::string_view path);

} // namespace QeltXlate::Files
