#include "launcher/dump_scan.h"

#include <chrono>
#include <limits>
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

DumpScanner::DumpScanner(std::string folder) : m_folder(std::move(folder)), m_done(false) {}

// The checks and the opening of the walk belong to the first step, so a new scanner costs
// nothing until the frame loop gives it time.
void DumpScanner::start() {
    m_started = true;
    m_done = true;
    if (m_folder.empty()) return;
    const fs::path dir = fs::u8path(m_folder);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    m_scan.dir_ok = true;
    m_scan.keys = fs::is_regular_file(dir / "prod.keys", ec);
    m_it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    m_done = m_it == fs::recursive_directory_iterator();
}

bool DumpScanner::step(int max_entries, double max_seconds) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    const auto budget = std::chrono::duration<double>(max_seconds);
    if (!m_started) start();
    for (int n = 0; !m_done && n < max_entries; ++n) {
        if (n > 0 && clock::now() - t0 >= budget) break;
        if (is_regular(*m_it)) count(m_scan, u8(m_it->path().filename()));
        if (++m_visited >= SCAN_MAX_ENTRIES) {
            m_done = true;
            break;
        }
        std::error_code ec;
        m_it.increment(ec);
        m_done = ec || m_it == fs::recursive_directory_iterator();
    }
    if (m_done) m_it = fs::recursive_directory_iterator();
    return m_done;
}

DumpScan scan_dump(const std::string& folder) {
    DumpScanner scanner(folder);
    scanner.step(SCAN_MAX_ENTRIES, std::numeric_limits<double>::infinity());
    return scanner.result();
}
