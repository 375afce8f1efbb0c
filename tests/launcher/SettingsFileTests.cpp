// launcher.ini: reading what editors leave behind, and the fixed form a save writes.
#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/files.h"
#include "launcher/paths.h"
#include "launcher/settings.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;
using test_files::TempDir;

namespace {

// The file beside a stand-in executable folder, and no project root unless a test gives one.
struct SettingsPlace {
    TempDir dir{"settings"};
    fs::path exe_dir = g_exe_dir;
    fs::path root = g_root;
    SettingsPlace() {
        g_exe_dir = dir.path;
        g_root.clear();
        S = Settings{};
        g_lang = LANG_UNSET;
    }
    ~SettingsPlace() {
        g_exe_dir = exe_dir;
        g_root = root;
    }
    fs::path file() const { return dir.path / "launcher.ini"; }
};

void check_same(const Settings& a, const Settings& b) {
    CHECK_EQ(a.game_dir, b.game_dir);
    CHECK_EQ(a.deck_host, b.deck_host);
    CHECK_EQ(a.win_work, b.win_work);
    CHECK_EQ(a.wsl_distro, b.wsl_distro);
    CHECK_EQ(a.deck, b.deck);
    CHECK_EQ(a.windows, b.windows);
    CHECK_EQ(a.send, b.send);
    CHECK_EQ(a.with_romfs, b.with_romfs);
}

} // namespace

CASE(SettingsFile, ReadsBomCrlfAndOddLinesThenSavesTheFixedForm) {
    SettingsPlace place;
    fs::copy_file(test_files::data_path("launcher_in.ini"), place.file());
    settings_load();
    CHECK_EQ(S.game_dir, "D:\\Games\\Varrowfen=dump");
    CHECK_EQ(S.deck_host, "me@deck.local");
    CHECK_EQ(S.win_work, "C:\\work\\");
    CHECK_EQ(S.wsl_distro, "Debian");
    CHECK_EQ(g_lang, LANG_UNSET); // "xx": the start-up chooses
    CHECK_FALSE(S.deck);          // "true" is not "1"
    CHECK_TRUE(S.windows);
    CHECK_FALSE(S.send); // " 1" is not "1"
    CHECK_TRUE(S.with_romfs);

    g_lang = 1;
    settings_save();
    CHECK_EQ(test_files::read_bytes(place.file()),
             test_files::native_eol(test_files::read_bytes(test_files::data_path("launcher_saved.ini"))));
    CHECK_FALSE(fs::exists(place.dir.path / "launcher.ini.tmp"));

    // What was saved reads back the same.
    const Settings saved = S;
    S = Settings{};
    g_lang = LANG_UNSET;
    settings_load();
    check_same(S, saved);
    CHECK_EQ(g_lang, 1);
}

CASE(SettingsFile, NoFileGivesDefaultsAndTheRootsGameFolder) {
    SettingsPlace place;
    g_root = place.dir.path / "project";
    settings_load();
    CHECK_EQ(S.game_dir, u8(g_root / "Game Files"));
    CHECK_EQ(g_lang, LANG_UNSET);
    g_lang = 0;
    settings_save();
    CHECK_EQ(test_files::read_bytes(place.file()),
             test_files::native_eol("game_dir=" + u8(g_root / "Game Files") + "\ndeck_host=" + DEFAULT_DECK_HOST +
                                    "\nwin_work=\nwsl_distro=\nlang=pt\ndeck=1\n"
                                    "windows=0\nsend=0\nwith_romfs=0\n"));
    // Without a root the folder stays empty.
    fs::remove(place.file());
    S = Settings{};
    g_root.clear();
    settings_load();
    CHECK_EQ(S.game_dir, "");
}

CASE(SettingsFile, EveryRowReadsBackWhatItWrote) {
    SettingsPlace place;
    // Each field away from its default, then each back, so a row that wrote or read another
    // field, or none, shows.
    Settings odd;
    odd.game_dir = "C:\\Jogos\\Cópia=1";
    odd.deck_host = "eu@deck";
    odd.win_work = "D:\\work";
    odd.wsl_distro = "Debian";
    odd.deck = false;
    odd.windows = true;
    odd.send = true;
    odd.with_romfs = true;
    Settings plain;
    plain.game_dir = "G";
    const Settings records[2] = {odd, plain};
    for (int i = 0; i < 2; ++i) {
        for (const int lang : {0, 1}) {
            TRACE("record " + std::to_string(i) + ", lang " + std::to_string(lang));
            S = records[i];
            g_lang = lang;
            settings_save();
            S = records[1 - i]; // so every field must be read
            g_lang = 1 - lang;
            settings_load();
            check_same(S, records[i]);
            CHECK_EQ(g_lang, lang);
        }
    }
    // One line a row, in the table's order, in the file the table names.
    const std::string text = test_files::read_bytes(settings_file());
    std::size_t at = 0;
    for (const SettingRow& row : SETTINGS) {
        const std::size_t found = text.find(std::string(row.key) + "=", at);
        CHECK_EQ(found, at);
        at = text.find('\n', at) + 1;
    }
    CHECK_EQ(at, text.size());
    CHECK_TRUE(settings_file() == place.file());
}

CASE(SettingsFile, TheLanguageLivesInOnePlace) {
    SettingsPlace place;
    // Read into the interface's switch: a language button's change is what the next save writes.
    test_files::write_bytes(place.file(), "lang=pt\n");
    settings_load();
    CHECK_EQ(g_lang, 0);
    CHECK_EQ(std::string(tr(Str::PLAY)), "JOGAR");
    g_lang = 1;
    settings_save();
    CHECK_TRUE(test_files::read_bytes(place.file()).find("lang=en") != std::string::npos);

    // A later line wins, an unknown value included; a file without the key leaves the switch.
    const struct {
        const char* file;
        int before;
        int after;
    } cases[] = {
        {"lang=en\nlang=xx\n", 0, LANG_UNSET}, {"lang=xx\nlang=pt\n", 1, 0}, {"deck=1\n", 1, 1}, {"Lang=pt\n", 1, 1}};
    for (const auto& c : cases) {
        TRACE(c.file);
        test_files::write_bytes(place.file(), c.file);
        g_lang = c.before;
        settings_load();
        CHECK_EQ(g_lang, c.after);
    }
}
