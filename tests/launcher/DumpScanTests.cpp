// The scan of the chosen game folder, whole and a slice at a time.
#include <limits>
#include <string>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/dump_scan.h"
#include "launcher/files.h"

namespace fs = std::filesystem;
using test_files::TempDir;

namespace {

constexpr double NO_TIME_LIMIT = std::numeric_limits<double>::infinity();

// A dump with every kind of name the scan tells apart, in subfolders too.
void make_dump(const fs::path& dir) {
    const char* files[] = {
        "Game [0100F4E70C2B6000][v0].nsp",
        "sub/game_0100f4e70c2b6800_update.Nsp", // lower-case id and extension
        "sub/deeper/DLC 0100F4E70C2B7001.NSP",
        "sub/DLC 0100F4E70C2B7002.nsp",
        "both 0100F4E70C2B6000 0100F4E70C2B6800.nsp", // the base game only
        "plain.nsp",
        "notes 0100F4E70C2B7003.nsp.txt",
        "sub/prod.keys", // only directly in the folder counts
    };
    for (const char* f : files) {
        const fs::path p = dir / fs::u8path(f);
        fs::create_directories(p.parent_path());
        test_files::write_bytes(p, "");
    }
    fs::create_directories(dir / "folder 0100F4E70C2B7004.nsp"); // a folder, not a file
}

void check_same(const DumpScan& a, const DumpScan& b) {
    CHECK_EQ(a.nsp_count, b.nsp_count);
    CHECK_EQ(a.dlc_count, b.dlc_count);
    CHECK_EQ(a.base, b.base);
    CHECK_EQ(a.update, b.update);
    CHECK_EQ(a.keys, b.keys);
    CHECK_EQ(a.dir_ok, b.dir_ok);
}

} // namespace

CASE(DumpScan, CountsPackagesByTitleId) {
    TempDir dir("scan");
    make_dump(dir.path);
    DumpScan scan = scan_dump(u8(dir.path));
    CHECK_TRUE(scan.dir_ok);
    CHECK_FALSE(scan.keys);
    CHECK_EQ(scan.nsp_count, 6);
    CHECK_TRUE(scan.base);
    CHECK_TRUE(scan.update);
    CHECK_EQ(scan.dlc_count, 2);
    test_files::write_bytes(dir.path / "prod.keys", "");
    CHECK_TRUE(scan_dump(u8(dir.path)).keys);

    for (const std::string& bad : {std::string(), u8(dir.path / "absent"), u8(dir.path / "plain.nsp")}) {
        TRACE(bad);
        const DumpScan none = scan_dump(bad);
        CHECK_FALSE(none.dir_ok || none.keys || none.base || none.update);
        CHECK_EQ(none.nsp_count + none.dlc_count, 0);
    }
}

CASE(DumpScan, SlicesGiveTheWholeScansResult) {
    TempDir dir("scan-slices");
    make_dump(dir.path);
    test_files::write_bytes(dir.path / "prod.keys", "");
    const DumpScan whole = scan_dump(u8(dir.path));
    DumpScanner once(u8(dir.path));
    CHECK_TRUE(once.step(SCAN_MAX_ENTRIES, NO_TIME_LIMIT));
    const int entries = once.visited();
    CHECK_EQ(entries, 12); // 9 files and 3 folders

    for (const int slice : {1, 2, 3, 5, 11, 12, 1000}) {
        TRACE("slice " + std::to_string(slice));
        DumpScanner scanner(u8(dir.path));
        CHECK_FALSE(scanner.done());
        int steps = 0;
        while (!scanner.done() && steps <= entries) {
            const int before = scanner.visited();
            scanner.step(slice, NO_TIME_LIMIT);
            ++steps;
            // A step stops at its slice, and only the last may be short.
            CHECK_TRUE(scanner.visited() - before == slice || scanner.done());
        }
        CHECK_TRUE(scanner.done());
        CHECK_EQ(steps, (entries + slice - 1) / slice);
        CHECK_EQ(scanner.visited(), entries);
        check_same(scanner.result(), whole);
    }

    // With no time left a step still visits one entry, and no more.
    DumpScanner timed(u8(dir.path));
    for (int i = 1; i <= entries; ++i) {
        timed.step(SCAN_MAX_ENTRIES, 0.0);
        CHECK_EQ(timed.visited(), i);
    }
    CHECK_TRUE(timed.done());
    check_same(timed.result(), whole);

    // A folder that is not there, or not a folder, is done at its first step.
    for (const std::string& bad : {std::string(), u8(dir.path / "absent"), u8(dir.path / "plain.nsp")}) {
        TRACE(bad);
        DumpScanner scanner(bad);
        CHECK_TRUE(scanner.step(1, NO_TIME_LIMIT));
        CHECK_EQ(scanner.visited(), 0);
        check_same(scanner.result(), DumpScan{});
    }
}

#ifndef _WIN32
// Not in the Windows build: making 20,000 files under wine takes minutes, and the walk is the
// same code.
CASE(DumpScan, StopsAfterItsEntryLimit) {
    TempDir dir("scan-many");
    for (int i = 0; i < SCAN_MAX_ENTRIES + 50; ++i) {
        test_files::write_bytes(dir.path / ("p" + std::to_string(i) + ".nsp"), "");
    }
    CHECK_EQ(scan_dump(u8(dir.path)).nsp_count, SCAN_MAX_ENTRIES);
    // In slices that do not divide the limit, the last one stops at it.
    DumpScanner scanner(u8(dir.path));
    int steps = 0;
    while (!scanner.step(3000, NO_TIME_LIMIT)) ++steps;
    CHECK_EQ(steps + 1, 7);
    CHECK_EQ(scanner.visited(), SCAN_MAX_ENTRIES);
    CHECK_EQ(scanner.result().nsp_count, SCAN_MAX_ENTRIES);
}
#endif
