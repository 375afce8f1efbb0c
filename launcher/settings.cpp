#include "launcher/settings.h"

#include <string_view>

#include "launcher/files.h"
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

void apply_setting(std::string_view key, std::string_view value) {
    struct Text {
        std::string_view key;
        std::string Settings::*field;
    };
    struct Flag {
        std::string_view key;
        bool Settings::*field;
    };
    static constexpr Text texts[] = {{"game_dir", &Settings::game_dir},
                                     {"deck_host", &Settings::deck_host},
                                     {"win_work", &Settings::win_work},
                                     {"wsl_distro", &Settings::wsl_distro},
                                     {"lang", &Settings::lang}};
    static constexpr Flag flags[] = {{"deck", &Settings::deck},
                                     {"windows", &Settings::windows},
                                     {"send", &Settings::send},
                                     {"with_romfs", &Settings::with_romfs}};
    for (const Text& t : texts) {
        if (key == t.key) S.*t.field = value;
    }
    for (const Flag& f : flags) {
        if (key == f.key) S.*f.field = value == "1";
    }
}

} // namespace

void settings_load(const fs::path& file, const fs::path& root) {
    const std::string text = read_text(file);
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
        apply_setting(line.substr(0, eq), line.substr(eq + 1));
    }
    if (S.game_dir.empty() && !root.empty()) S.game_dir = u8(root / "Game Files");
}

void settings_save(const fs::path& file) {
    std::string out;
    auto put = [&out](std::string_view key, std::string_view value) {
        out += key;
        out += '=';
        out += value;
        out += EOL;
    };
    put("game_dir", S.game_dir);
    put("deck_host", S.deck_host);
    put("win_work", S.win_work);
    put("wsl_distro", S.wsl_distro);
    put("lang", g_lang != 0 ? "en" : "pt");
    put("deck", S.deck ? "1" : "0");
    put("windows", S.windows ? "1" : "0");
    put("send", S.send ? "1" : "0");
    put("with_romfs", S.with_romfs ? "1" : "0");
    replace_file(file, out);
}
