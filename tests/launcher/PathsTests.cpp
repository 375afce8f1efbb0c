// The project root search, the built game's place and the two version marks.
#include <string>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/files.h"
#include "launcher/paths.h"

namespace fs = std::filesystem;
using test_files::TempDir;

CASE(Paths, RootIsTheExecutablesFolderOrUpToFiveAbove) {
    TempDir dir("root");
    const fs::path root = dir.path / "project";
    fs::create_directories(root / "tools");
    // The script's presence marks the root; its content plays no part, so an empty file will do.
    test_files::write_bytes(root / "tools" / "make_build.py", "");
    const struct {
        const char* below;
        bool found;
    } cases[] = {{"", true}, {"dist/brem-windows", true}, {"a/b/c/d/e", true}, {"a/b/c/d/e/f", false}};
    // The depth limit is tested from both sides: a/b/c/d/e lies five folders below the root and
    // finds it, while one folder more gives an empty path.
    for (const auto& c : cases) {
        TRACE(c.below);
        // Appending an empty path would add a trailing separator, and the result would then no
        // longer compare equal to root.
        const fs::path exe_dir = std::string(c.below).empty() ? root : root / c.below;
        fs::create_directories(exe_dir);
        CHECK_TRUE(find_root(exe_dir) == (c.found ? root : fs::path()));
    }
    // A folder of that name is not the script.
    fs::create_directories(dir.path / "other" / "tools" / "make_build.py");
    CHECK_TRUE(find_root(dir.path / "other").empty());
    CHECK_TRUE(find_root({}).empty());
}

CASE(Paths, VersionMarks) {
    TempDir dir("versions");
    g_root = dir.path;
    fs::create_directories(g_root / "build");
    // A missing file reads as an empty version, not as an error.
    CHECK_EQ(forged_version(), "");
    CHECK_EQ(package_version(), "");
    // The version is found by searching the text, not by parsing JSON: the key, a colon, then the
    // next quoted text. Without the colon, or without a closing quote, the result is empty, as the
    // rows below show.
    const struct {
        const char* state;
        const char* version;
    } cases[] = {
        {R"({"version": "1.2.0", "steps": 3})", "1.2.0"},
        {R"({"version":"1.2.0"})", "1.2.0"},
        {R"({"version": 3, "name": "x"})", "name"}, // no quote after the colon: the next quoted text
        {R"({"version": 3})", ""},
        {R"({"version" "1.2.0"})", ""},
        {R"({"name": "x"})", ""},
        {R"({"version": "1.2.0)", ""},
    };
    for (const auto& c : cases) {
        TRACE(c.state);
        test_files::write_bytes(g_root / "build" / "forge-state.json", c.state);
        CHECK_EQ(forged_version(), c.version);
    }
    // Blanks and the line ending around the text in VERSION are cut off.
    test_files::write_bytes(g_root / "VERSION", " 1.2.0\r\n");
    CHECK_EQ(package_version(), "1.2.0");
    CHECK_FALSE(game_ready());
    fs::create_directories(game_dir());
    // An empty file is enough, so game_ready() looks at whether the program is there and not at
    // what it holds.
    test_files::write_bytes(game_dir() / "brem.exe", "");
    CHECK_TRUE(game_ready());
    CHECK_TRUE(game_dir() == dir.path / "dist" / "brem-windows");
    CHECK_EQ(trim(" \t\r\n"), "");
    g_root.clear();
}
