// brem.ini: a line-preserving editor, checked byte for byte against fixture files.
#include <filesystem>
#include <string>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/game_ini.h"

namespace fs = std::filesystem;
using test_files::TempDir;

namespace {

// The returned object keeps the path it was loaded from, since save takes none; the folder must
// therefore still exist when a test saves.
GameIni loaded(const fs::path& dir, const std::string& bytes) {
    const fs::path file = dir / "brem.ini";
    test_files::write_bytes(file, bytes);
    GameIni ini;
    ini.load(file);
    return ini;
}

} // namespace

CASE(GameIni, ReadsKeysWhateverTheirSpelling) {
    GameIni ini;
    ini.load(test_files::data_path("brem_in.ini"));
    CHECK_TRUE(ini.bom && ini.crlf && ini.readable);
    // Keys are asked for in upper case and without the prefix, however the file spells them. An
    // absent key reads as an empty string, so get cannot tell it from an empty value.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"FULLSCREEN", "0"},                    // lower case, no blanks; the comment below never counts
        {"WINDOW_SIZE", "1280x720   ; remark"}, // indented, mixed case, remark kept in the value
        {"VK_PRESENT", "fifo"},                 // prefix and quotes removed
        {"CUSTOM_THING", "keep me"},
        {"ANISO", "4"},
        {"RUMBLE_STRENGTH", "120"},         // the later of two
        {"VOLUME", "\""},                   // one quote alone stays
        {"; ANOTHER COMMENT WITH KEY", ""}, // a comment line holding "=" has no key
        {"MISSING", ""},
    };
    for (const auto& c : cases) {
        TRACE(c.key);
        CHECK_EQ(ini.get(c.key), c.value);
    }
    // Blanks around the brackets are ignored but those inside belong to the name, so this is not
    // the section "display".
    CHECK_EQ(GameIni::section_of_line("  [ display ]  "), " display ");
    CHECK_EQ(GameIni::section_of_line("[open"), "");
    CHECK_EQ(GameIni::key_of(" brem_Fullscreen =1"), "FULLSCREEN");
    // A header is recognised before the equals sign is looked for, so it never yields a key.
    CHECK_EQ(GameIni::key_of("[a=b]"), "");
}

CASE(GameIni, SetsAndInsertsKeepingEverythingElse) {
    TempDir dir("gameini");
    // Works on a copy in the temporary folder, so the fixture itself is never written.
    GameIni ini = loaded(dir.path, test_files::read_bytes(test_files::data_path("brem_in.ini")));
    // The calls mix keys that the file already holds with new ones, and the last sets an empty
    // value; the result is compared as a whole file.
    ini.set("FULLSCREEN", "1", "display");
    ini.set("WINDOW_SIZE", "1920x1080", "display");
    ini.set("RUMBLE_STRENGTH", "130", "input");
    ini.set("OUTPUT_RES", "1280x720", "display");
    ini.set("STICK_DEADZONE", "8", "input");
    ini.set("MUTE_BACKGROUND", "1", "audio");
    ini.set("MENU_LANG", "", "language");
    CHECK_TRUE(ini.save());
    CHECK_EQ(test_files::read_bytes(dir.path / "brem.ini"),
             test_files::read_bytes(test_files::data_path("brem_out.ini")));
    // Saving goes through this temporary name, and nothing may remain under it afterwards.
    CHECK_FALSE(fs::exists(dir.path / "brem.ini.tmp"));
}

CASE(GameIni, UnchangedSaveGivesTheSameBytes) {
    // An unchanged save may only touch line ends: a missing last one is added, and mixed ones are
    // unified. The byte order mark survives, and an empty file stays empty instead of gaining a
    // line.
    const struct {
        std::string in, out;
    } cases[] = {
        {"a=1\nb=2\n", "a=1\nb=2\n"},
        {"a=1\r\nb=2\r\n", "a=1\r\nb=2\r\n"},
        {"a=1\nb=2", "a=1\nb=2\n"},                   // a last line gets its line end
        {"a=1\r\nb=2\nc=3", "a=1\r\nb=2\r\nc=3\r\n"}, // mixed ends become CR LF
        {"\xEF\xBB\xBF[s]\n\n", "\xEF\xBB\xBF[s]\n\n"},
        {"", ""},
    };
    TempDir dir("gameini-same");
    for (const auto& c : cases) {
        TRACE(c.in);
        GameIni ini = loaded(dir.path, c.in);
        CHECK_TRUE(ini.save());
        CHECK_EQ(test_files::read_bytes(dir.path / "brem.ini"), c.out);
    }
}

CASE(GameIni, WhereNewKeysGo) {
    // The section matters only for a key the file does not have yet. In the last row the key is
    // found under [x] although "display" is passed; its indentation and spelling stay, while the
    // old remark goes with the old value. For a missing section, the two trailing blank lines
    // shrink to one before the new header.
    const struct {
        const char* what;
        std::string in, section, out;
    } cases[] = {
        {"empty file", "", "display", "[display]\nfullscreen = 1\n"},
        {"missing section after trailing blanks", "a=1\n\n\n", "display", "a=1\n\n[display]\nfullscreen = 1\n"},
        {"section of blank lines only", "[display]\n\n[t]\n", "display", "[display]\nfullscreen = 1\n\n[t]\n"},
        {"last header of that name", "[display]\na=1\n[t]\n[display]\nb=2\n\nc=3\n", "display",
         "[display]\na=1\n[t]\n[display]\nb=2\n\nc=3\nfullscreen = 1\n"},
        {"before the blanks that end the section", "[display]\na=1\n\n[t]\nb=2\n", "display",
         "[display]\na=1\nfullscreen = 1\n\n[t]\nb=2\n"},
        {"blanks inside the brackets name another section", "[ display ]\na=1\n", "display",
         "[ display ]\na=1\n\n[display]\nfullscreen = 1\n"},
        {"a comment holding the key never matches", "[display]\n# FULLSCREEN=0\n", "display",
         "[display]\n# FULLSCREEN=0\nfullscreen = 1\n"},
        {"an existing key keeps its place and spelling", "[x]\n\tBrem_FullScreen=0 # old\n", "display",
         "[x]\n\tBrem_FullScreen = 1\n"},
    };
    TempDir dir("gameini-insert");
    for (const auto& c : cases) {
        TRACE(c.what);
        GameIni ini = loaded(dir.path, c.in);
        ini.set("FULLSCREEN", "1", c.section);
        CHECK_TRUE(ini.save());
        CHECK_EQ(test_files::read_bytes(dir.path / "brem.ini"), c.out);
    }
}

CASE(GameIni, AFileThatCannotBeReadOrReplacedIsLeftAlone) {
    TempDir dir("gameini-unreadable");
    // A folder where the file should be: it exists, but cannot be read as a file.
    const fs::path unreadable = dir.path / "brem.ini";
    fs::create_directories(unreadable);
    GameIni ini;
    ini.load(unreadable);
    CHECK_FALSE(ini.readable);
    // The change is accepted in memory; it is save that refuses, because writing now would replace
    // content that was never read.
    ini.set("FULLSCREEN", "1", "display");
    CHECK_FALSE(ini.save());
    CHECK_FALSE(fs::exists(dir.path / "brem.ini.tmp")); // nothing was even written

    // The temporary file cannot be made: the old file stays as it was.
    TempDir other("gameini-tmp");
    GameIni kept = loaded(other.path, "a=1\n");
    // A folder occupying the temporary name makes opening it for writing fail.
    fs::create_directories(other.path / "brem.ini.tmp");
    kept.set("A", "2", "s");
    CHECK_FALSE(kept.save());
    // The object holds the new value by now, so the bytes on disk are what prove the old file was
    // not touched.
    CHECK_EQ(test_files::read_bytes(other.path / "brem.ini"), "a=1\n");
}
