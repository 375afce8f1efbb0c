/*
 * Locates the project root by climbing from a starting folder and derives the build, version and
 * game paths from it. g_root must be set before those paths are used, as each is built on it anew
 * at every call.
 */
#include "launcher/paths.h"

#include "launcher/files.h"
#include "launcher/platform/platform.h"

namespace fs = std::filesystem;

fs::path g_exe_dir;
fs::path g_root;

fs::path find_root(const fs::path& exe_dir) {
    fs::path d = exe_dir;
    for (int tries = 0; tries < 6; ++tries) {
        if (d.empty()) break;
        std::error_code ec;
        // With the error code, an unreadable folder counts as no match instead of throwing, and
        // the climb goes on.
        if (fs::is_regular_file(d / "tools" / "make_build.py", ec)) return d;
        const fs::path parent = d.parent_path();
        if (parent == d) break; // the file system's root has itself as parent
        d = parent;
    }
    return {};
}

fs::path game_dir() { return g_root / "dist" / "brem-windows"; }

bool game_ready() {
    std::error_code ec;
    return fs::is_regular_file(game_dir() / "brem.exe", ec);
}

// Takes the first quoted text after the colon: "version": "1.2" gives 1.2. A missing piece gives
// an empty string.
std::string forged_version() {
    const std::string text = read_text(g_root / "build" / "forge-state.json");
    const std::size_t name = text.find("\"version\"");
    if (name == std::string::npos) return {};
    const std::size_t colon = text.find(':', name);
    if (colon == std::string::npos) return {};
    const std::size_t open = text.find('"', colon + 1);
    if (open == std::string::npos) return {};
    const std::size_t close = text.find('"', open + 1);
    if (close == std::string::npos) return {};
    return text.substr(open + 1, close - open - 1);
}

std::string package_version() { return trim(read_text(g_root / "VERSION")); }

void open_path(const fs::path& path) {
    const std::string target = u8(path);
    if (platform::shell_open(target)) return;
#ifdef _WIN32
    platform::start_detached({"notepad.exe", target});
#endif
}
