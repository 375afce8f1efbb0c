#include "launcher/game_ini.h"

#include "launcher/files.h"

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

std::string ascii_case(std::string_view s, bool upper) {
    std::string out(s);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_header(std::string_view trimmed) { return trimmed.size() > 1 && trimmed[0] == '['; }

} // namespace

void GameIni::load(const std::filesystem::path& file) {
    path = file;
    lines.clear();
    std::string text;
    readable = read_file(file, text);
    std::string_view rest = text;
    bom = rest.substr(0, 3) == BOM;
    if (bom) rest.remove_prefix(3);
    crlf = rest.find("\r\n") != std::string_view::npos;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
    }
}

std::string GameIni::key_of(std::string_view line) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';' || is_header(t)) return {};
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) return {};
    std::string key = ascii_case(trim(std::string_view(t).substr(0, eq)), true);
    if (key.starts_with("BREM_")) key.erase(0, 5);
    return key;
}

std::string GameIni::section_of_line(std::string_view line) {
    const std::string t = trim(line);
    if (!is_header(t)) return {};
    const std::size_t close = t.find(']');
    if (close == std::string::npos) return {};
    return t.substr(1, close - 1);
}

int GameIni::find(std::string_view key) const {
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (key_of(lines[i]) == key) return static_cast<int>(i);
    }
    return -1;
}

std::string GameIni::get(std::string_view key) const {
    if (key.empty()) return {};
    const int i = find(key);
    if (i < 0) return {};
    const std::string& line = lines[static_cast<std::size_t>(i)];
    std::string value = trim(std::string_view(line).substr(line.find('=') + 1));
    if (value.size() > 1 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

void GameIni::set(std::string_view key, std::string_view value, std::string_view section) {
    const int found = key.empty() ? -1 : find(key);
    if (found >= 0) {
        std::string& line = lines[static_cast<std::size_t>(found)];
        std::string head = line.substr(0, line.find('='));
        while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.pop_back();
        line = head + " = " + std::string(value);
        return;
    }
    const std::string added = ascii_case(key, false) + " = " + std::string(value);
    // After the last non-blank line of the last header of that name.
    bool inside = false;
    int at = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string name = section_of_line(lines[i]);
        if (!name.empty()) {
            inside = name == section;
            if (inside) at = static_cast<int>(i);
        } else if (inside && !trim(lines[i]).empty()) {
            at = static_cast<int>(i);
        }
    }
    if (at >= 0) {
        lines.insert(lines.begin() + at + 1, added);
        return;
    }
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    if (!lines.empty()) lines.emplace_back();
    std::string header = "[";
    header += section;
    header += ']';
    lines.push_back(std::move(header));
    lines.push_back(added);
}

bool GameIni::save() const {
    if (!readable) return false;
    const std::string_view eol = crlf ? "\r\n" : "\n";
    std::string content = bom ? std::string(BOM) : std::string();
    for (const std::string& line : lines) {
        content += line;
        content += eol;
    }
    return replace_file(path, content);
}
