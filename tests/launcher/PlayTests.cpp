// PLAY on a fixture project: a stand-in game (launcher_test_child named brem) that writes its
// log from its own folder and ends at once.
#include <chrono>
#include <string>
#include <thread>

#include "launcher/Check.h"
#include "launcher/TestFiles.h"
#include "launcher/build_state.h"
#include "launcher/files.h"
#include "launcher/options.h"
#include "launcher/paths.h"
#include "launcher/play.h"
#include "launcher/status.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_files::TempDir;

namespace {

// Given in place of the real processor's features, so these cases do not depend on the machine
// they run on.
const platform::CpuFeatures all_features = {true, true, true};

struct Game {
    TempDir dir{"play"};
    fs::path folder;
    explicit Game(bool with_exe = true) {
        g_root = dir.path;
        folder = game_dir();
        fs::create_directories(folder);
#ifdef _WIN32
        const char* child = "launcher_test_child.exe";
#else
        const char* child = "launcher_test_child";
#endif
        if (with_exe) fs::copy_file(platform::exe_path().parent_path() / child, folder / "brem.exe");
        g_lang = 1;
        g_game.reset();
        g_game_t0 = 0;
        g_status.clear();
        ini_load();
    }
    // The body of a destructor runs before its members are destroyed, so the game is let go before
    // its folder.
    ~Game() {
        g_game.reset();
        g_root.clear();
    }
};

// Asks every 10 ms and gives false once the time is up, so a game that hangs fails the case
// instead of stopping the run.
bool ended_within(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (game_running()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace

CASE(Play, TheTellingLogLine) {
    // The limit is 110 bytes with the dots included: a line of 111 keeps its first 107 and gets
    // three dots, while one of exactly 110 stays whole.
    const std::string long_line = "FATAL " + std::string(105, 'x'); // 111 bytes
    const std::string just_fits = "FATAL " + std::string(104, 'y'); // 110 bytes
    // The FATAL line is chosen over the vk line before it and loses the blanks around it. "FATAL"
    // has to be upper case: the lower-case line does not replace the one about the required
    // feature. The last row has no line feed, so an unfinished line counts too.
    const struct {
        std::string log, line;
    } cases[] = {
        {"start\nvk: no device here\nmore\n  FATAL: out of memory \r\nend\n", "FATAL: out of memory"},
        {"a required feature missing: x\r\nfatal lower case\n", "a required feature missing: x"},
        {"nothing to see\n", ""},
        {"", ""},
        {long_line + "\n", long_line.substr(0, 107) + "..."},
        {just_fits, just_fits},
    };
    for (const auto& c : cases) {
        TRACE(c.log);
        CHECK_EQ(early_exit_line(c.log), c.line);
    }
}

CASE(Play, StartsTheGameInItsFolderAndQuotesItsFreshLog) {
    Game game;
    test_files::write_bytes(game.folder / "game_script.txt", "boot\nvk: no device found\nFATAL: no Vulkan 1.3\nbye\n");
    g_status = "an old message";
    play(all_features);
    REQUIRE_TRUE(g_game != nullptr);
    // A start that works clears the message shown before it.
    CHECK_EQ(g_status, "");
    // The check after this is about a game that has ended, so the case waits for that first.
    REQUIRE_TRUE(ended_within(20s));
    CHECK_TRUE(fs::exists(game.folder / "logs" / "brem.log")); // written from its own folder
    early_exit_check();
    CHECK_EQ(g_status, std::string(tr(Str::GAME_CLOSED_EARLY)) + "  [FATAL: no Vulkan 1.3]");
    CHECK_TRUE(g_status_secs == 600);
    // A start time of 0 means that this exit has been dealt with. The second check below therefore
    // leaves the status alone.
    CHECK_TRUE(g_game_t0 == 0);
    g_status = "kept";
    early_exit_check(); // once per start
    CHECK_EQ(g_status, "kept");
}

CASE(Play, AnOldLogOrALateExitIsNotQuoted) {
    Game game;
    fs::create_directories(game.folder / "logs");
    test_files::write_bytes(game.folder / "logs" / "brem.log", "FATAL: from last week\n");
    // The log is dated an hour back, so it is older than the start that follows. Its FATAL line
    // must then not be taken for the reason of this exit.
    fs::last_write_time(game.folder / "logs" / "brem.log", fs::file_time_type::clock::now() - std::chrono::hours(1));
    play(all_features); // no game_script.txt: the game writes no log
    REQUIRE_TRUE(g_game != nullptr && ended_within(20s));
    early_exit_check();
    // The message appears without a quoted line, as there is no fresh log to take one from.
    CHECK_EQ(g_status, std::string(tr(Str::GAME_CLOSED_EARLY)));

    g_status.clear();
    play(all_features);
    REQUIRE_TRUE(ended_within(20s));
    // The start time is moved back instead of waiting for half a minute. An exit that long after
    // the start is an ordinary one and gives no message.
    g_game_t0 -= 31; // ended 31 seconds after its start
    early_exit_check();
    CHECK_EQ(g_status, "");
    CHECK_TRUE(g_game_t0 == 0);
}

CASE(Play, WhatStopsTheStart) {
    {
        Game game;
        // One missing feature is enough to refuse, and the message is the same even though AVX2
        // itself is present here. Each block has its own Game, so the globals are reset between
        // the three.
        play({true, true, false});
        CHECK_EQ(g_status, std::string(tr(Str::NO_AVX2)));
        CHECK_TRUE(g_game == nullptr);
    }
    {
        Game game(false);
        play(all_features);
        CHECK_EQ(g_status, std::string(tr(Str::GAME_NOT_STARTED)));
        CHECK_TRUE(g_game == nullptr);
    }
    {
        Game game;
        // The value is flipped so that there is something to save; without a change no write would
        // be tried. The folder in the file's place is made only after the fixture has loaded its
        // settings.
        g_vals_gfx[0] = g_vals_gfx[0] == "1" ? "0" : "1";
        fs::create_directories(game.folder / "brem.ini"); // cannot be written
        play(all_features);
        CHECK_EQ(g_status, std::string(tr(Str::INI_NOT_WRITTEN)));
        CHECK_TRUE(g_game == nullptr);
    }
}
