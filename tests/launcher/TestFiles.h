#pragma once
// Temporary folders and whole-file bytes for the launcher's tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_files {

// A fresh folder under the system's temporary folder, removed again at the end of the test.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const std::string& name) {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path = std::filesystem::temp_directory_path() /
               std::filesystem::u8path("ferrow-launcher-" + name + "-" + std::to_string(stamp));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::filesystem::path data_path(const std::string& name) {
    return std::filesystem::u8path(FERROW_TEST_DATA_DIR) / name;
}

// What a text-mode write of LF lines gives on this system.
inline std::string native_eol(const std::string& lf_text) {
#ifdef _WIN32
    std::string out;
    for (const char c : lf_text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return lf_text;
#endif
}

} // namespace test_files
