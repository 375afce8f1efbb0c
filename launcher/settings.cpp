#include "launcher/settings.h"

#include "launcher/files.h"
#include "launcher/paths.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;

Settings S;

namespace {

// The line end that a text-mode write gives on this system.
#ifdef _WIN32
constexpr std::string_view EOL = "\r\n";
#else
constexpr std::string_view EOL = "\n";
#endif

template <std::string Settings::*field>
constexpr SettingRow text_row(const char* key) {
    return {key, [](std::string_view value) { S.*field = value; }, [] { return S.*field; }};
}

// Only the exact value "1" means true.
template <bool Settings::*field>
constexpr SettingRow flag_row(const char* key) {
    return {key, [](std::string_view value) { S.*field = value == "1"; },
            [] { return std::string(S.*field ? "1" : "0"); }};
}

// Another value leaves the choice to the start-up (the system's language), and a save then
// writes the language in use.
void read_lang(std::string_view value) { g_lang = value == "pt" ? 0 : value == "en" ? 1 : LANG_UNSET; }

std::string write_lang() { return g_lang != 0 ? "en" : "pt"; }

} // namespace

const SettingRow SETTINGS[SETTING_COUNT] = {
    text_row<&Settings::game_dir>("game_dir"),
    text_row<&Settings::deck_host>("deck_host"),
    text_row<&Settings::win_work>("win_work"),
    text_row<&Settings::wsl_distro>("wsl_distro"),
    {"lang", read_lang, write_lang},
    flag_row<&Settings::deck>("deck"),
    flag_row<&Settings::windows>("windows"),
    flag_row<&Settings::send>("send"),
    flag_row<&Settings::with_romfs>("with_romfs"),
};

fs::path settings_file() { return g_exe_dir / "launcher.ini"; }

void settings_load() {
    const std::string text = read_text(settings_file());
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Any line may carry a byte order mark, as editors that join files leave them.
        if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        for (const SettingRow& row : SETTINGS) {
            if (key == row.key) row.read(line.substr(eq + 1));
        }
    }
    if (S.game_dir.empty() && !g_root.empty()) S.game_dir = u8(g_root / "Game Files");
}

void settings_save() {
    std::string out;
    for (const SettingRow& row : SETTINGS) {
        out += row.key;
        out += '=';
        out += row.write();
        out += EOL;
    }
    replace_file(settings_file(), out);
}
