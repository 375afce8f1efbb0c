#include "launcher/dump_scan.h"

#include <filesystem>
#include <system_error>

#include "launcher/files.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

bool is_regular(const fs::directory_entry& entry) {
    std::error_code ec;
    const fs::file_status stored = entry.symlink_status(ec);
    if (!ec && stored.type() != fs::file_type::symlink && stored.type() != fs::file_type::unknown &&
        stored.type() != fs::file_type::none) {
        return stored.type() == fs::file_type::regular;
    }
    return fs::is_regular_file(entry.path(), ec);
}

void count(DumpScan& scan, const std::string& name) {
    const std::string n = upper(name);
    if (n.size() <= 3 || !n.ends_with(".NSP")) return;
    scan.nsp_count += 1;
    if (n.find("0100F4E70C2B6000") != std::string::npos) {
        scan.base = true;
    } else if (n.find("0100F4E70C2B6800") != std::string::npos) {
        scan.update = true;
    } else if (n.find("0100F4E70C2B7") != std::string::npos) {
        scan.dlc_count += 1;
    }
}

} // namespace

DumpScan scan_dump(const std::string& folder) {
    DumpScan scan;
    if (folder.empty()) return scan;
    const fs::path dir = fs::u8path(folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return scan;
    scan.dir_ok = true;
    scan.keys = fs::is_regular_file(dir / "prod.keys", ec);
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return scan;
    int visited = 0;
    for (const fs::recursive_directory_iterator end; it != end && visited < SCAN_MAX_ENTRIES; ++visited) {
        if (is_regular(*it)) count(scan, u8(it->path().filename()));
        it.increment(ec);
        if (ec) break;
    }
    return scan;
}
