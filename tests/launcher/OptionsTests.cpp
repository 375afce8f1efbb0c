// The game option tables and their loading and saving through brem.ini.
#include <climits>
#include <string>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/options.h"
#include "launcher/paths.h"

namespace fs = std::filesystem;
using test_files::TempDir;

namespace {

// Looks a key up by its exact spelling and gives table.size() when it is absent. Only the
// well-formedness case compares the result with the size; the other cases use it straight as an
// index, so the keys they pass must be in the table.
std::size_t row(const std::vector<Opt>& table, std::string_view key) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].key == key) return i;
    }
    return table.size();
}

// A project root whose built game folder holds brem.ini with the given bytes (none when null).
struct Project {
    TempDir dir{"options"};
    fs::path ini;
    // g_root has to be set before game_dir() is called, because the game folder is derived from
    // it. The bytes arrive as a C string, so a file made here cannot hold a zero byte.
    explicit Project(const char* bytes) {
        g_root = dir.path;
        fs::create_directories(game_dir());
        ini = game_dir() / "brem.ini";
        if (bytes) test_files::write_bytes(ini, bytes);
    }
    // g_root is a global that outlives the case, so it is cleared for the next one. The option
    // values are not reset here; each case that uses a Project calls ini_load() to fill them
    // afresh.
    ~Project() { g_root.clear(); }
};

} // namespace

CASE(Options, TablesAreWellFormed) {
    // The expected keys stand in table order, because g_vals_gfx and g_vals_ctl hold their values
    // by the same position. A new, removed or moved option has to be repeated here.
    const char* gfx[] = {"FULLSCREEN",   "WINDOW_SIZE", "VK_PRESENT", "OUTPUT_RES", "OPERATION_MODE",
                         "RENDER_SCALE", "ASPECT",      "ANISO",      "SHADOW_RES", "PERF_OVERLAY"};
    const char* ctl[] = {"PAD_LAYOUT", "RUMBLE_STRENGTH", "STICK_DEADZONE",  "INVERT_RX",
                         "INVERT_RY",  "VOLUME",          "MUTE_BACKGROUND", "MENU_LANG"};
    // The sizes are compared first because the loops below index the expected lists by positions
    // in the real tables. With a longer table they would read past the end of the list.
    REQUIRE_TRUE(GFX.size() == std::size(gfx) && CTL.size() == std::size(ctl));
    for (std::size_t i = 0; i < GFX.size(); ++i) CHECK_EQ(std::string(GFX[i].key), gfx[i]);
    for (std::size_t i = 0; i < CTL.size(); ++i) CHECK_EQ(std::string(CTL[i].key), ctl[i]);
    for (const auto* table : {&GFX, &CTL}) {
        for (const Opt& opt : *table) {
            TRACE(opt.key);
            // Each text is a C string, so looking at its first character tells whether it is
            // empty.
            CHECK_TRUE(*opt.label.pt && *opt.label.en && *opt.help.pt && *opt.help.en);
            if (opt.kind == OPT_CHOICE) {
                // A choice keeps its stored values and its shown labels in two lists matched by
                // position, so they must be equally long.
                CHECK_TRUE(!opt.values.empty() && opt.values.size() == opt.labels.size());
                CHECK_TRUE(row(*table, opt.key) < table->size());
                bool has_default = false;
                for (std::size_t i = 0; i < opt.values.size(); ++i) {
                    // The default must be one of the values on offer, or an untouched option would
                    // have no label to show.
                    has_default = has_default || std::string_view(opt.values[i]) == opt.def;
                    CHECK_TRUE(*opt.labels[i].pt && *opt.labels[i].en);
                }
                CHECK_TRUE(has_default);
            } else if (opt.kind == OPT_SLIDER) {
                CHECK_TRUE(opt.step > 0 && opt.min < opt.max);
                // The default has to survive the slider's own rounding: read as a number and
                // stored again, it must give the same text. That holds only if it lies on a step,
                // within the range, and is spelled the way the slider spells it.
                CHECK_EQ(opt_slider_value(opt, opt_int(opt.def)), std::string(opt.def));
            } else {
                CHECK_EQ(std::string(opt.def), "0");
            }
            if (opt.disabled_when) {
                // The key that disables an option is looked up in the option's own table, since
                // opt_disabled() gets one table and the values that belong to it.
                CHECK_TRUE(row(*table, opt.disabled_when) < table->size());
            }
        }
    }
    // This option is shown in the graphics table but is saved under [language], as the save case
    // below expects. The table an option stands in therefore does not decide its section.
    CHECK_EQ(std::string(GFX[row(GFX, "OPERATION_MODE")].section), "language");
}

CASE(Options, SlidersRoundToTheNearestStepWithinRange) {
    // A value halfway between two steps goes up: with steps of 10, 134 gives 130 but 135 gives
    // 140, and 4 gives 0 but 5 gives 10. Volume moves by 5, so 97 gives 95 and 98 gives 100.
    // Values beyond an end stop at that end: 103 gives 100 and -3 gives 0.
    const struct {
        const char* key;
        int moved_to;
        const char* stored;
    } cases[] = {
        {"RUMBLE_STRENGTH", 134, "130"},
        {"RUMBLE_STRENGTH", 135, "140"},
        {"RUMBLE_STRENGTH", 296, "300"},
        {"RUMBLE_STRENGTH", 4, "0"},
        {"RUMBLE_STRENGTH", 5, "10"},
        {"RUMBLE_STRENGTH", 300, "300"},
        {"VOLUME", 97, "95"},
        {"VOLUME", 98, "100"},
        {"VOLUME", 103, "100"},
        {"STICK_DEADZONE", 51, "50"},
        {"STICK_DEADZONE", -3, "0"},
        {"STICK_DEADZONE", 17, "17"},
    };
    for (const auto& c : cases) {
        TRACE(std::string(c.key) + " " + std::to_string(c.moved_to));
        CHECK_EQ(opt_slider_value(CTL[row(CTL, c.key)], c.moved_to), c.stored);
    }
    // opt_int() takes the leading digits and stops at the first other character, so "12abc" is 12.
    // A sign or a blank in front already counts as such a character and gives 0. A number too
    // large for an int becomes INT_MAX.
    const struct {
        const char* text;
        int value;
    } ints[] = {{"130", 130}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-5", 0}, {" 7", 0}, {"99999999999", INT_MAX}};
    for (const auto& c : ints) {
        TRACE(c.text);
        CHECK_EQ(opt_int(c.text), c.value);
    }
}

CASE(Options, WindowSizeIsDisabledInFullscreen) {
    // One value for each graphics option, in table order, as opt_disabled() expects.
    std::vector<std::string> values(GFX.size(), "0");
    const std::size_t size = row(GFX, "WINDOW_SIZE");
    for (const char* fullscreen : {"0", "true", " 1", "1"}) {
        TRACE(fullscreen);
        values[row(GFX, "FULLSCREEN")] = fullscreen;
        // Only the exact text "1" counts as on. A hand-edited "true" or " 1" leaves the window
        // size enabled.
        CHECK_EQ(opt_disabled(GFX, values, size), std::string(fullscreen) == "1");
        CHECK_FALSE(opt_disabled(GFX, values, row(GFX, "FULLSCREEN")));
    }
}

CASE(Options, LoadAndSaveWriteOnlyWhatChanged) {
    // The keys in the file are partly lower case while the tables use upper case, so the load has
    // to match them without regard to case.
    Project project("[display]\r\nfullscreen = 1\r\nrender_scale=\r\n\r\n[input]\r\nINVERT_RX = yes\r\n");
    ini_load();
    CHECK_EQ(g_vals_gfx[row(GFX, "FULLSCREEN")], "1");
    CHECK_EQ(g_vals_gfx[row(GFX, "RENDER_SCALE")], "game"); // empty in the file: the default
    CHECK_EQ(g_vals_ctl[row(CTL, "INVERT_RX")], "yes");     // kept as it is until changed
    // Defaults filled in for missing or empty keys do not count as changes, so a fresh load has
    // nothing to save.
    CHECK_FALSE(ini_dirty());

    g_vals_gfx[row(GFX, "OPERATION_MODE")] = "handheld";
    g_vals_ctl[row(CTL, "MENU_LANG")] = ""; // the default already: not a change
    g_vals_ctl[row(CTL, "VOLUME")] = "50";
    g_vals_ctl[row(CTL, "VOLUME")] = "100"; // changed back: not written
    g_vals_ctl[row(CTL, "INVERT_RX")] = "1";
    CHECK_TRUE(ini_dirty());
    // Meanwhile the game adds a line; the save keeps it.
    test_files::write_bytes(project.ini, test_files::read_bytes(project.ini) + "last_run = 5\r\n");
    CHECK_TRUE(ini_save());
    CHECK_FALSE(ini_dirty());
    // The added last_run line is kept, so the save works on the file as it is now and not on what
    // was loaded. INVERT_RX is replaced in its place with its spelling kept. render_scale stays
    // empty although its value in memory is "game". The missing [language] section goes to the end
    // after a blank line, with the line endings of the file.
    CHECK_EQ(test_files::read_bytes(project.ini),
             "[display]\r\nfullscreen = 1\r\nrender_scale=\r\n\r\n[input]\r\nINVERT_RX = 1\r\nlast_run = 5\r\n"
             "\r\n[language]\r\noperation_mode = handheld\r\n");

    // The empty value was no change from the default before. It becomes one once "en" has been
    // saved, which is why this step comes first.
    g_vals_ctl[row(CTL, "MENU_LANG")] = "en";
    CHECK_TRUE(ini_save());
    g_vals_ctl[row(CTL, "MENU_LANG")] = ""; // "Automatic": the key stays, with an empty value
    CHECK_TRUE(ini_save());
    const std::string saved = test_files::read_bytes(project.ini);
    CHECK_TRUE(saved.ends_with("operation_mode = handheld\r\nmenu_lang = \r\n"));
    CHECK_TRUE(ini_save()); // nothing changed: the same bytes
    CHECK_EQ(test_files::read_bytes(project.ini), saved);
}

CASE(Options, NoFileGivesDefaultsAndTheFirstSaveMakesIt) {
    Project project(nullptr);
    ini_load();
    for (std::size_t i = 0; i < GFX.size(); ++i) CHECK_EQ(g_vals_gfx[i], std::string(GFX[i].def));
    for (std::size_t i = 0; i < CTL.size(); ++i) CHECK_EQ(g_vals_ctl[i], std::string(CTL[i].def));
    // Set in the opposite order to the file below, where the graphics value comes first, so the
    // order of editing does not show in the file. A new file gets plain line feeds, while the file
    // of the case above kept its CRLF.
    g_vals_ctl[row(CTL, "RUMBLE_STRENGTH")] = "200";
    g_vals_gfx[row(GFX, "FULLSCREEN")] = "1";
    CHECK_TRUE(ini_save());
    CHECK_EQ(test_files::read_bytes(project.ini), "[display]\nfullscreen = 1\n\n[input]\nrumble_strength = 200\n");
}

CASE(Options, AnUnreadableFileIsNotReplaced) {
    Project project(nullptr);
    ini_load();
    // Made after the load, so that only the save meets it.
    fs::create_directories(project.ini); // exists, cannot be read as a file
    g_vals_gfx[row(GFX, "FULLSCREEN")] = "1";
    CHECK_FALSE(ini_save());
    // A failed save keeps the changes marked as unsaved, so a later save can still write them. The
    // checks below add that the path is left as it was and no temporary file stays behind.
    CHECK_TRUE(ini_dirty());
    CHECK_TRUE(fs::is_directory(project.ini));
    CHECK_FALSE(fs::exists(game_dir() / "brem.ini.tmp"));
}
