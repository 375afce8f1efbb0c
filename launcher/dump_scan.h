#pragma once
// What the chosen game folder holds: the console package files and the key file.
#include <filesystem>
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

// The walk of one folder, taken a slice at a time, so that the frame loop never waits long for a
// big folder: the steps together visit what one whole scan visits, in the same order.
class DumpScanner {
public:
    DumpScanner() = default; // done at once, with nothing found
    explicit DumpScanner(std::string folder);
    // Visits at most max_entries more entries, and no more once max_seconds have passed (at least
    // one entry, so each step moves on). True once the scan is complete.
    bool step(int max_entries, double max_seconds);
    bool done() const { return m_done; }
    // So far; the whole result once done.
    const DumpScan& result() const { return m_scan; }
    // Entries visited so far, at most SCAN_MAX_ENTRIES.
    int visited() const { return m_visited; }

private:
    void start();

    std::string m_folder;
    DumpScan m_scan;
    std::filesystem::recursive_directory_iterator m_it;
    int m_visited = 0;
    bool m_started = false;
    bool m_done = true;
};

// The whole scan in one go. Visits at most SCAN_MAX_ENTRIES entries below the folder, so a huge
// folder costs little.
DumpScan scan_dump(const std::string& folder);
