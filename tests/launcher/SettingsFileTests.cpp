// launcher.ini: reading what editors leave behind, and the fixed form a save writes.
#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/files.h"
#include "launcher/settings.h"
#include "launcher/texts.h"

using test_files::TempDir;

CASE(SettingsFile, ReadsBomCrlfAndOddLinesThenSavesTheFixedForm) {
    S = Settings{};
    settings_load(test_files::data_path("launcher_in.ini"), "/root-not-used");
    CHECK_EQ(S.game_dir, "D:\\Games\\Varrowfen=dump");
    CHECK_EQ(S.deck_host, "me@deck.local");
    CHECK_EQ(S.win_work, "C:\\work\\");
    CHECK_EQ(S.wsl_distro, "Debian");
    CHECK_EQ(S.lang, "xx");
    CHECK_FALSE(S.deck); // "true" is not "1"
    CHECK_TRUE(S.windows);
    CHECK_FALSE(S.send); // " 1" is not "1"
    CHECK_TRUE(S.with_romfs);

    TempDir dir("settings");
    const auto file = dir.path / "launcher.ini";
    g_lang = 1;
    settings_save(file);
    CHECK_EQ(test_files::read_bytes(file),
             test_files::native_eol(test_files::read_bytes(test_files::data_path("launcher_saved.ini"))));
    CHECK_FALSE(std::filesystem::exists(dir.path / "launcher.ini.tmp"));

    // What was saved reads back the same.
    const Settings saved = S;
    S = Settings{};
    settings_load(file, {});
    CHECK_EQ(S.game_dir, saved.game_dir);
    CHECK_EQ(S.win_work, saved.win_work);
    CHECK_EQ(S.lang, "en");
    CHECK_EQ(S.with_romfs, saved.with_romfs);
}

CASE(SettingsFile, NoFileGivesDefaultsAndTheRootsGameFolder) {
    TempDir dir("settings-default");
    const auto root = dir.path / "project";
    S = Settings{};
    settings_load(dir.path / "absent.ini", root);
    CHECK_EQ(S.game_dir, u8(root / "Game Files"));
    g_lang = 0;
    const auto file = dir.path / "launcher.ini";
    settings_save(file);
    CHECK_EQ(test_files::read_bytes(file),
             test_files::native_eol("game_dir=" + u8(root / "Game Files") + "\ndeck_host=" + DEFAULT_DECK_HOST +
                                    "\nwin_work=\nwsl_distro=\nlang=pt\ndeck=1\n"
                                    "windows=0\nsend=0\nwith_romfs=0\n"));
    // Without a root the folder stays empty.
    S = Settings{};
    settings_load(dir.path / "absent.ini", {});
    CHECK_EQ(S.game_dir, "");
}
