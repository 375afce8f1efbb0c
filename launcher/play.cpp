/*
 * Starts the built game and afterwards watches for it closing too soon. play saves the options,
 * checks the processor, spawns the game, then records its handle and the start time on two clocks.
 * early_exit_check later compares the monotonic time with the present and the file time with the
 * log's last write, and disarms itself until the next start.
 */
#include "launcher/play.h"

#include <chrono>

#include "launcher/build_state.h"
#include "launcher/files.h"
#include "launcher/options.h"
#include "launcher/paths.h"
#include "launcher/status.h"
#include "launcher/texts.h"

namespace fs = std::filesystem;

std::shared_ptr<platform::Child> g_game;
double g_game_t0 = 0;
fs::file_time_type g_game_file_t0;

namespace {

constexpr double EARLY_EXIT_SECS = 30.0;
constexpr std::size_t LINE_SHOWN = 110;

// Written since the game started (with some slack for coarse file times), so an old log of an
// earlier run is never quoted as this run's reason.
bool written_since_start(const fs::path& log) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(log, ec);
    // A missing log sets ec and counts as not written. With a start at 100 s, a log stamped 98 s
    // passes and one stamped 97 s does not.
    return !ec && written >= g_game_file_t0 - std::chrono::seconds(2);
}

} // namespace

bool game_running() { return g_game && platform::running(*g_game); }

std::string early_exit_line(std::string_view log) {
    std::string kept;
    while (!log.empty()) {
        const std::size_t lf = log.find('\n');
        const std::string line = trim(log.substr(0, lf));
        log = lf == std::string_view::npos ? std::string_view() : log.substr(lf + 1);
        if (line.find("FATAL") != std::string::npos || line.find("vk: no device") != std::string::npos ||
            line.find("required feature missing") != std::string::npos) {
            kept = line;
        }
    }
    // A line over 110 bytes keeps its first 107, and the three dots bring it back to 110.
    if (kept.size() > LINE_SHOWN) kept = kept.substr(0, LINE_SHOWN - 3) + "...";
    return kept;
}

void early_exit_check() {
    if (g_game_t0 <= 0 || game_running()) return;
    if (now_seconds() - g_game_t0 < EARLY_EXIT_SECS) {
        std::string message = tr(Str::GAME_CLOSED_EARLY);
        const fs::path log = game_dir() / "logs" / "brem.log";
        if (written_since_start(log)) {
            const std::string line = early_exit_line(read_text(log));
            if (!line.empty()) message += "  [" + line + "]";
        }
        set_status(message, C_RED, 600);
    }
    // Cleared with or without a message, so each run is judged once; a game first seen closed
    // after 30 s or more ends silently.
    g_game_t0 = 0;
}

void play(const platform::CpuFeatures& cpu) {
    if (game_running()) return;
    if (ini_dirty() && !ini_save()) {
        set_status(tr(Str::INI_NOT_WRITTEN), C_RED, 8);
        return;
    }
    if (!cpu.all()) {
        set_status(tr(Str::NO_AVX2), C_RED, 600);
        return;
    }
    const fs::path dir = game_dir();
    // Taken before the start: a game that fails at once may write its log before spawn returns.
    const fs::file_time_type file_t0 = fs::file_time_type::clock::now();
    // Neither captured nor put in a kill-on-close job, so the game keeps running when the launcher
    // closes its handles.
    platform::Spawned started = platform::spawn({{u8(dir / "brem.exe")}, dir, false, false});
    if (!started.child) {
        set_status(tr(Str::GAME_NOT_STARTED), C_RED, 8);
        return;
    }
    // The globals change only after a successful start; a failed one leaves the previous run's
    // handle and times as they were.
    g_game = std::move(started.child);
    g_game_t0 = now_seconds();
    g_game_file_t0 = file_t0;
    g_status.clear();
}
