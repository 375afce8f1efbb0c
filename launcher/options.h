#pragma once
// The game options that the play screen edits: one table row per brem.ini key, their values as
// loaded and as edited, and their loading and saving through GameIni.
#include <string>
#include <string_view>
#include <vector>

#include "launcher/game_ini.h"
#include "launcher/texts.h"

enum OptKind : int { OPT_CHOICE = 0, OPT_SLIDER = 1, OPT_TOGGLE = 2 };

struct Opt {
    const char* key;     // upper case, without prefix
    const char* section; // where a missing key is inserted
    const char* def;     // used when the file has no value, or an empty one
    int kind;
    std::vector<const char*> values; // choice: in display order
    std::vector<TextPair> labels;    // choice: one per value
    int min, max, step;              // slider
    TextPair label;
    TextPair help;
    const char* disabled_when; // key of a row of the same table; disabled while it is "1"
};

extern const std::vector<Opt> GFX;
extern const std::vector<Opt> CTL;

extern std::vector<std::string> g_vals_gfx, g_vals_ctl;   // current, edited by the widgets
extern std::vector<std::string> g_saved_gfx, g_saved_ctl; // as last loaded or saved
extern GameIni g_ini;

// brem.ini in the built game's folder.
void ini_load();
// Writes the options whose value changed since the last load or save; false when the file could
// not be written (or could not be read: it is then left alone).
bool ini_save();
bool ini_dirty();

// The leading decimal digits of a value; 0 when there are none.
int opt_int(std::string_view value);
// A slider moved to v: rounded to the nearest step (halves upward) within the range.
std::string opt_slider_value(const Opt& opt, int v);
// Row i is disabled while the row its disabled_when names holds "1".
bool opt_disabled(const std::vector<Opt>& table, const std::vector<std::string>& values, std::size_t i);
