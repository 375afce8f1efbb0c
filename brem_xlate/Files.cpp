#include "brem_xlate/Files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Exceptions.h"

namespace QeltXlate::Files {

using namespace Ferrow::Common;

namespace {

// The code addresses are 32-bit signed indexes into the file; nothing larger is ever read.
constexpr uint64_t MaxFileSize = std::numeric_limits<int32_t>::max();
// Another run holds the folder's lock only while it renames two files.
constexpr std::chrono::seconds LockWaitLimit{30};

std::string Quoted(const std::string& path) { return "'" + Printable(path) + "'"; }

void CheckPath(const std::string& path) {
    if (path.empty()) throw ArgumentException("The path is empty.", "path");
    if (path.find('\0') != std::string::npos) throw ArgumentException("The path holds a NUL character.", "path");
}

[[noreturn]] void ThrowErrno(int error, const std::string& what, const std::string& path) {
    if (error == ENOENT && what == "Could not open") {
        throw FileNotFoundException("Could not find file " + Quoted(path) + ".");
    }
    if (error == ENOENT) throw DirectoryNotFoundException("Could not find a part of the path " + Quoted(path) + ".");
    if (error == EACCES || error == EPERM)
        throw UnauthorizedAccessException("Access to the path " + Quoted(path) + " is denied.");
    throw IOException(what + " " + Quoted(path) + ": " + std::strerror(error) + ".");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    void Release() { fd_ = -1; }
    // Close errors count: on some file systems they are where a full disk shows.
    int Close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

[[noreturn]] void ThrowTooLarge(const std::string& path, std::string_view size, uint64_t maxSize) {
    throw IOException("The file " + Quoted(path) + " is too large: " + std::string(size) + ", over the limit of " +
                      std::to_string(maxSize) + " bytes.");
}

// The size of an open file that may be read: a regular file of at most `maxSize` bytes.
uint64_t CheckReadable(int fd, const std::string& path, uint64_t maxSize) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) ThrowErrno(errno, "Could not read", path);
    if (S_ISDIR(info.st_mode)) throw UnauthorizedAccessException("Access to the path " + Quoted(path) + " is denied.");
    if (!S_ISREG(info.st_mode)) throw IOException("The path " + Quoted(path) + " is not a regular file.");
    auto size = static_cast<uint64_t>(info.st_size);
    if (size > maxSize) ThrowTooLarge(path, std::to_string(size) + " bytes", maxSize);
    return size;
}

template <class Buffer>
Buffer ReadAll(const std::string& path, uint64_t maxSize) {
    CheckPath(path);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) ThrowErrno(errno, "Could not open", path);
    uint64_t size = CheckReadable(file.Get(), path, maxSize);
    // One byte beyond the size shows the end, or that the file grew since fstat.
    Buffer buffer;
    buffer.resize(static_cast<size_t>(size) + 1);
    size_t done = 0;
    for (;;) {
        if (done == buffer.size()) {
            if (done > maxSize) ThrowTooLarge(path, "it grew while it was read", maxSize);
            buffer.resize(static_cast<size_t>(std::min<uint64_t>(buffer.size() + 4096, maxSize + 1)));
        }
        ssize_t n = ::read(file.Get(), buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "Could not read", path);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    buffer.resize(done);
    return buffer;
}

constexpr std::string_view TemporaryPrefix = ".brem_xlate-";
constexpr std::string_view TemporarySuffix = ".tmp";
// The random part: long enough that a name cannot be guessed ahead.
constexpr size_t RandomDigits = 16;
// Older runs used a counter there; their leftovers are recognised by the same pattern.
constexpr size_t MaxPidDigits = 10;

std::string RandomHex() {
    uint64_t value = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(&value);
    size_t done = 0;
    while (done < sizeof value) {
        ssize_t n = ::getrandom(bytes + done, sizeof value - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IOException(std::string("Could not get random bytes for a file name: ") + std::strerror(errno) + ".");
        }
        done += static_cast<size_t>(n);
    }
    char text[RandomDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return std::string(text, RandomDigits);
}

// A new, empty temporary file beside `path`, created by this call and by no one else: a name
// taken by anything (a file, a link, a planted link to elsewhere) is passed over.
std::string CreateTemporary(const std::string& path, Descriptor& file) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Only a name someone keeps taking ahead of us gets this many tries.
    for (int attempt = 0; attempt < 100; attempt++) {
        // Outputs always end in ".spv" or ".res.json", so this name never meets one.
        std::string name = std::string(TemporaryPrefix) + std::to_string(::getpid()) + "-" + RandomHex() +
                           std::string(TemporarySuffix);
        std::string temporary = (folder / name).string();
        // 0644 less the umask: the permissions outputs have always had.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            file = Descriptor(fd);
            return temporary;
        }
        if (errno != EEXIST) ThrowErrno(errno, "Could not create", path);
    }
    throw IOException("Could not create " + Quoted(path) + ": every temporary name tried was taken.");
}

// The process that made a temporary of this program's naming, or nothing for any other name.
std::optional<long> TemporaryOwner(std::string_view name) {
    if (!name.starts_with(TemporaryPrefix) || !name.ends_with(TemporarySuffix)) return std::nullopt;
    name.remove_prefix(TemporaryPrefix.size());
    name.remove_suffix(TemporarySuffix.size());
    size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash > MaxPidDigits) return std::nullopt;
    std::string_view pid = name.substr(0, dash);
    std::string_view tail = name.substr(dash + 1);
    if (tail.empty() || tail.size() > RandomDigits) return std::nullopt;
    if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (!std::all_of(tail.begin(), tail.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    long value = 0;
    std::from_chars(pid.data(), pid.data() + pid.size(), value);
    // Process 0 is no process: kill would reach the whole process group.
    if (value <= 0 || value > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return value;
}

// Why the path cannot become a directory, from the first part of it that stands in the way:
// the library only reports "File exists" for a dangling link or a plain file there.
std::string BlockedDirectory(const std::string& path) {
    std::filesystem::path prefix;
    for (const std::filesystem::path& part : std::filesystem::path(path)) {
        prefix /= part;
        struct stat info {};
        if (::lstat(prefix.c_str(), &info) != 0) return "";
        if (S_ISDIR(info.st_mode)) continue;
        std::string name = Quoted(prefix.string());
        if (S_ISLNK(info.st_mode)) {
            struct stat target {};
            if (::stat(prefix.c_str(), &target) != 0) {
                std::error_code ignored;
                std::string link = std::filesystem::read_symlink(prefix, ignored).string();
                return name + " is a symbolic link to " + Quoted(link) + ", which does not exist";
            }
            if (S_ISDIR(target.st_mode)) continue;
        }
        return name + " exists and is not a directory";
    }
    return "";
}

} // namespace

std::vector<uint8_t> ReadAllBytes(const std::string& path, uint64_t maxSize) {
    return ReadAll<std::vector<uint8_t>>(path, std::min(maxSize, MaxFileSize));
}

TextFile OpenText(const std::string& path) {
    CheckPath(path);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) ThrowErrno(errno, "Could not open", path);
    CheckReadable(file.Get(), path, MaxFileSize);
    TextFile stream(::fdopen(file.Get(), "rb"), &std::fclose);
    if (!stream) ThrowErrno(errno, "Could not read", path);
    file.Release();
    return stream;
}

PendingFile::PendingFile(const std::string& path, std::span<const uint8_t> bytes) : path_(path) {
    CheckPath(path);
    Descriptor file(-1);
    temporary_ = CreateTemporary(path, file);
    auto fail = [&](int error, const char* what) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        ThrowErrno(error, what, path);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "Could not write");
        }
        done += static_cast<size_t>(n);
    }
    if (file.Close() != 0) fail(errno, "Could not write");
}

PendingFile::PendingFile(const std::string& path, std::string_view text)
    : PendingFile(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})) {}

PendingFile::~PendingFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PendingFile::Commit() {
    if (temporary_.empty()) throw InvalidOperationException("The file " + Quoted(path_) + " was already put in place.");
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        ThrowErrno(error, "Could not replace", path_);
    }
    temporary_.clear();
}

void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes) { PendingFile(path, bytes).Commit(); }

void WriteReplacing(const std::string& path, std::string_view text) { PendingFile(path, text).Commit(); }

FolderLock::FolderLock(const std::string& directory) {
    CheckPath(directory);
    std::string path = (std::filesystem::path(directory) / LockFileName).string();
    auto deadline = std::chrono::steady_clock::now() + LockWaitLimit;
    int pause = 1;
    for (;;) {
        // A link planted under the name is refused, not followed. Read-only serves a run of
        // another user whose lock file it may not write; NFS needs a writable one.
        constexpr int flags = O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        Descriptor file(::open(path.c_str(), O_RDWR | flags, 0644));
        if (file.Get() < 0 && errno == EACCES) file = Descriptor(::open(path.c_str(), O_RDONLY | flags, 0644));
        if (file.Get() < 0) ThrowErrno(errno, "Could not open the lock file", path);
        struct stat held {};
        if (::fstat(file.Get(), &held) != 0) ThrowErrno(errno, "Could not open the lock file", path);
        if (!S_ISREG(held.st_mode)) throw IOException("The lock file " + Quoted(path) + " is not a regular file.");
        if (::flock(file.Get(), LOCK_EX | LOCK_NB) == 0) {
            // A lock file removed or replaced meanwhile locks nothing the next run would see.
            struct stat named {};
            if (::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
                fd_ = file.Get();
                file.Release();
                return;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            ThrowErrno(errno, "Could not lock", path);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw IOException("Could not lock " + Quoted(path) + ": another process has held it for over " +
                              std::to_string(LockWaitLimit.count()) + " seconds.");
        }
        ::poll(nullptr, 0, pause);
        pause = std::min(pause * 2, 50);
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

void RemoveStaleTemporaries(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), &::closedir);
    if (!folder) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        std::optional<long> owner = TemporaryOwner(entry->d_name);
        if (!owner || *owner == ::getpid()) continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        // A process of another user answers EPERM: it lives.
        if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(fd, entry->d_name, 0);
    }
}

void Delete(const std::string& path) {
    CheckPath(path);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowErrno(errno, "Could not delete", path);
}

void CreateDirectories(const std::string& path) {
    CheckPath(path);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        std::string reason = BlockedDirectory(path);
        if (reason.empty()) reason = error.message();
        throw IOException("Could not create the directory " + Quoted(path) + ": " + reason + ".");
    }
}

int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd wait{fd, POLLOUT, 0};
                ::poll(&wait, 1, -1);
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

std::string Printable(std::string_view path) {
    std::string text(path);
    for (char& c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return text;
}

} // namespace QeltXlate::Files
