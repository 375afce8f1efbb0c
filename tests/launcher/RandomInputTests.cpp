// Outside input of every shape: random child output, settings files and text, from a fixed seed.
// Besides not crashing (the sanitizer build runs these too), each keeps a property.
#include <random>
#include <string>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/build_state.h"
#include "launcher/game_ini.h"
#include "launcher/paths.h"
#include "launcher/platform/platform.h"
#include "launcher/settings.h"
#include "launcher/texts.h"

using test_files::TempDir;

namespace {

// Lengths run from 0 to max_len, both included. The alphabet must not be empty, as its size minus
// one would wrap around. A character that is repeated in it is drawn more often.
std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t max_len) {
    std::uniform_int_distribution<std::size_t> len(0, max_len), pick(0, alphabet.size() - 1);
    std::string s(len(rng), ' ');
    for (char& c : s) c = alphabet[pick(rng)];
    return s;
}

} // namespace

CASE(RandomInput, ChildOutputKeepsTheStateBounded) {
    // The engine gives the same numbers everywhere, but the standard leaves the distributions
    // open. A failing round can therefore have another number with another standard library.
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
        {
            // The lock is held for the reset alone and released before the splitter is fed.
            std::lock_guard guard(g_lock);
            reset_build_state();
        }
        const std::string stream = random_text(rng, "@@PLANSTEPDONEEDwsl ok\r\n\r\nxy", 60000);
        LineSplitter splitter;
        // Pieces of 1 to 5000 bytes cut the stream at arbitrary places, also inside a marker or
        // between CR and LF.
        std::uniform_int_distribution<std::size_t> chunk(1, 5000);
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min(chunk(rng), stream.size() - at);
            splitter.feed(stream.data() + at, n);
            at += n;
        }
        // What is left here is the unfinished last line. A stream without line feeds must not let
        // it grow without end.
        CHECK_TRUE(splitter.buf.size() <= LINE_MAX_BYTES);
        std::lock_guard guard(g_lock);
        CHECK_TRUE(g_log.size() <= LOG_MAX_LINES);
        for (const std::string& line : g_log) {
            if (line.size() > LINE_MAX_BYTES || line.find('\n') != std::string::npos) {
                ADD_FAILURE_TEXT("a log line is too long or holds a line feed");
                // One report per round is enough; a broken splitter would otherwise fill the
                // output.
                break;
            }
        }
    }
}

CASE(RandomInput, SettingsFilesReadBackWhatWasSet) {
    std::mt19937 rng(99);
    TempDir dir("random-ini");
    const auto file = dir.path / "brem.ini";
    // settings_load() reads launcher.ini from this folder, so it is pointed at the temporary one
    // and put back after the loop.
    const auto exe_dir = g_exe_dir;
    g_exe_dir = dir.path;
    const char* keys[] = {"FULLSCREEN", "VOLUME", "A", "MENU_LANG"};
    for (int round = 0; round < 200; ++round) {
        std::string text = random_text(rng, "[]=#; \t\r\n\r\naBfA\"_", 400);
        // Every third file starts with a UTF-8 byte order mark.
        if (round % 3 == 0) text = "\xEF\xBB\xBF" + text;
        test_files::write_bytes(file, text);
        GameIni ini;
        ini.load(file);
        // Of the four keys only "A" can be spelled with the random letters, so it may already be
        // in the file, even several times. The others have to be added.
        const std::string key = keys[round % 4];
        const std::string value = "v" + std::to_string(round);
        // The section name is random too and can be empty or contain a closing bracket.
        ini.set(key, value, random_text(rng, "ab ]", 4));
        CHECK_EQ(ini.get(key), value);
        REQUIRE_TRUE(ini.save());
        GameIni again;
        again.load(file);
        // The value is read by a second object from the saved file, so this checks the writing and
        // not just the memory of the first.
        CHECK_EQ(again.get(key), value);
        test_files::write_bytes(dir.path / "launcher.ini", test_files::read_bytes(file));
        // Nothing is compared afterwards: the load only has to get through whatever the file
        // holds.
        settings_load(); // any bytes at all
    }
    g_exe_dir = exe_dir;
    S = Settings{};
    g_lang = LANG_UNSET;
}

CASE(RandomInput, TextConversionSettlesAfterOneRound) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(static_cast<std::size_t>(round % 40), '\0');
        for (char& c : bytes) c = static_cast<char>(byte(rng));
        // The first round may replace broken bytes, so its result can differ from the input. Only
        // the second round can be held to giving back what it got.
        const std::string once = platform::to_utf8(platform::to_utf16(bytes));
        // What one round gives is valid UTF-8, so it passes a second round unchanged.
        if (platform::to_utf8(platform::to_utf16(once)) != once) {
            ADD_FAILURE_TEXT("not settled for round " + std::to_string(round));
            break;
        }
        std::u16string units(static_cast<std::size_t>(round % 20), u'\0');
        // Two random bytes make one unit. One unit in 32 is a surrogate, mostly without a partner,
        // so lone ones turn up often enough over the rounds.
        for (char16_t& u : units) u = static_cast<char16_t>(byte(rng) << 8 | byte(rng));
        const std::u16string back = platform::to_utf16(platform::to_utf8(units));
        if (platform::to_utf16(platform::to_utf8(back)) != back) {
            ADD_FAILURE_TEXT("UTF-16 not settled for round " + std::to_string(round));
            break;
        }
    }
}
