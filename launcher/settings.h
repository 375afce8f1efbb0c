#pragma once
// launcher.ini: the user's build choices and the interface language, one "key=value" a line.
#include <filesystem>
#include <string>
#include <string_view>

// A default SSH destination for the handheld: its stock user on its stock host name.
inline constexpr const char* DEFAULT_DECK_HOST = "deck@steamdeck";

// The interface language is not here: g_lang holds it, and the file's "lang" row reads and
// writes it there.
struct Settings {
    std::string game_dir;
    std::string deck_host = DEFAULT_DECK_HOST;
    std::string win_work;
    std::string wsl_distro;
    bool deck = true;
    bool windows = false;
    bool send = false;
    bool with_romfs = false;
};

extern Settings S;

// One key of the file: how its value is read into the launcher and written back.
struct SettingRow {
    const char* key;
    void (*read)(std::string_view value);
    std::string (*write)();
};

// Every key, in the order a save writes them.
inline constexpr int SETTING_COUNT = 9;
extern const SettingRow SETTINGS[SETTING_COUNT];

// launcher.ini in the executable's folder (g_exe_dir).
std::filesystem::path settings_file();
// Reads the file into S and g_lang (a missing file or key keeps what they hold); then, with a
// known project root (g_root), an empty game folder defaults to the root's "Game Files".
void settings_load();
// Writes every row of SETTINGS. Silent on failure.
void settings_save();
