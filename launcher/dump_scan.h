#pragma once
// What the chosen game folder holds: the console package files and the key file.
#include <string>

inline constexpr int SCAN_MAX_ENTRIES = 20000;

struct DumpScan {
    int nsp_count = 0;
    int dlc_count = 0;
    bool base = false;
    bool update = false;
    bool keys = false;
    bool dir_ok = false;
};

// Visits at most SCAN_MAX_ENTRIES entries below the folder, so a huge folder costs little.
DumpScan scan_dump(const std::string& folder);
