#pragma once
// The two screens the frame loop draws below the header.
#include <imgui.h>

#include <string>
#include <vector>

#include "launcher/options.h"

// The value column's share of an option table's width: 0.54, or more when the widest choice
// would not fit its combo box; the captions wrap in the rest.
float opt_value_share(const std::vector<Opt>& table);
// One option table as a grid of captions and widgets, editing the values in place.
void opt_table(const char* id, const std::vector<Opt>& table, std::vector<std::string>& values);
// The play screen; may set quit or switch the screen.
void play_screen(float m, float t, bool& quit, int& screen);

struct SDL_Window;
struct DumpScan;
// The build screen; may set quit, switch the screen or start a build. While scanning, the scan is
// shown as under way and building waits for it.
void build_screen(float pad, float t, const DumpScan& scan, bool scanning, char* game_buf, char* deck_buf,
                  char* work_buf, char* distro_buf, bool& follow, bool& quit, int& screen, SDL_Window* window);
// The folder dialog's completion: hands the chosen folder to the frame loop.
void on_folder(void* user, const char* const* list, int filter);
// Takes the folder chosen in the dialog, if any; empty otherwise.
std::string take_picked();
