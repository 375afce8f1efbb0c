#include "brem_xlate/Files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/Exceptions.h"

namespace QeltXlate::Files {

using namespace Ferrow::Common;

namespace {

// The code addresses are 32-bit signed indexes into the file.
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
    if (error == EACCES || error == EPERM) throw UnauthorizedAccessException("Access to the path " + Quoted(path) + " is denied.");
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
    // Close errors count: on some file systems they are where a full disk shows.
    int Close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

template <class Buffer>
Buffer ReadAll(const std::string& path) {
    CheckPath(path);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) ThrowErrno(errno, "Could not open", path);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) ThrowErrno(errno, "Could not read", path);
    if (S_ISDIR(info.st_mode)) throw UnauthorizedAccessException("Access to the path " + Quoted(path) + " is denied.");
    if (!S_ISREG(info.st_mode)) throw IOException("The path " + Quoted(path) + " is not a regular file.");
    if (static_cast<uint64_t>(info.st_size) > MaxFileSize) throw IOException("The file " + Quoted(path) + " is too large.");
    Buffer buffer;
    buffer.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    for (;;) {
        if (done == buffer.size()) {
            // The file may have grown since fstat; keep reading until it ends.
            if (buffer.size() >= MaxFileSize) throw IOException("The file " + Quoted(path) + " is too large.");
            buffer.resize(buffer.size() + 4096);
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

} // namespace

std::vector<uint8_t> ReadAllBytes(const std::string& path) { return ReadAll<std::vector<uint8_t>>(path); }

std::string ReadAllText(const std::string& path) { return ReadAll<std::string>(path); }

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
        throw IOException("Could not create the directory " + Quoted(path) + ": " + error.message() + ".");
    }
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
