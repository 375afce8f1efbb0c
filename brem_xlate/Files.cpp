#include "brem_xlate/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Exceptions.h"

namespace QeltXlate::Files {

using namespace Ferrow::Common;

namespace {

// The code addresses are 32-bit signed indexes into the file; nothing larger is ever read.
constexpr uint64_t MaxFileSize = std::numeric_limits<int32_t>::max();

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

std::string TemporaryName(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    std::filesystem::path target(path);
    // Outputs always end in ".spv" or ".res.json", so this name never meets one.
    std::string name = ".brem_xlate-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    return (target.parent_path() / name).string();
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

void WriteReplacing(const std::string& path, std::span<const uint8_t> bytes) {
    CheckPath(path);
    std::string temporary = TemporaryName(path);
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.Get() < 0) ThrowErrno(errno, "Could not create", path);
    auto fail = [&](int error, const char* what) {
        ::unlink(temporary.c_str());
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
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno, "Could not replace");
}

void WriteReplacing(const std::string& path, std::string_view text) {
    WriteReplacing(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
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
