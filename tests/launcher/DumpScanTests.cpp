// The scan of the chosen game folder.
#include <string>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/dump_scan.h"
#include "launcher/files.h"

namespace fs = std::filesystem;
using test_files::TempDir;

CASE(DumpScan, CountsPackagesByTitleId) {
    TempDir dir("scan");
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
        const fs::path p = dir.path / fs::u8path(f);
        fs::create_directories(p.parent_path());
        test_files::write_bytes(p, "");
    }
    fs::create_directories(dir.path / "folder 0100F4E70C2B7004.nsp"); // a folder, not a file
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

#ifndef _WIN32
// Not in the Windows build: making 20,000 files under wine takes minutes, and the walk is the
// same code.
CASE(DumpScan, StopsAfterItsEntryLimit) {
    TempDir dir("scan-many");
    for (int i = 0; i < SCAN_MAX_ENTRIES + 50; ++i) {
        test_files::write_bytes(dir.path / ("p" + std::to_string(i) + ".nsp"), "");
    }
    CHECK_EQ(scan_dump(u8(dir.path)).nsp_count, SCAN_MAX_ENTRIES);
}
#endif
