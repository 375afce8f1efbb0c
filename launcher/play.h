#pragma once
// PLAY: save unsaved options, check the processor, start the built game from its own folder, and
// tell the user when it closed again within 30 seconds, quoting the telling line of its log.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/platform/platform.h"

extern std::shared_ptr<platform::Child> g_game;
extern double g_game_t0;                               // monotonic seconds of the last start; 0: no check pending
extern std::filesystem::file_time_type g_game_file_t0; // the same moment on the file clock

bool game_running();
// The last line of the log that tells why the game ended, trimmed and cut to 110 bytes; empty
// when there is none.
std::string early_exit_line(std::string_view log);
// Once per frame on the play screen.
void early_exit_check();
void play(const platform::CpuFeatures& cpu);
inline void play() { play(platform::cpu_features()); }
