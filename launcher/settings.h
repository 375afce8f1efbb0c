#pragma once
// launcher.ini: the user's build choices and the interface language, one "key=value" a line.
#include <filesystem>
#include <string>

// A default SSH destination for the handheld: its stock user on its stock host name.
inline constexpr const char* DEFAULT_DECK_HOST = "deck@steamdeck";

struct Settings {
    std::string game_dir;
    std::string deck_host = DEFAULT_DECK_HOST;
    std::string win_work;
    std::string wsl_distro;
    std::string lang;
    bool deck = true;
    bool windows = false;
    bool send = false;
    bool with_romfs = false;
};

extern Settings S;

// Reads the file into S (a missing file keeps the defaults); then, with a known project root, an
// empty game folder defaults to the root's "Game Files".
void settings_load(const std::filesystem::path& file, const std::filesystem::path& root);
// Writes the nine keys in their fixed order, the language from g_lang. Silent on failure.
void settings_save(const std::filesystem::path& file);
