#pragma once
// The status line that both screens show at their foot.
#include <string>

#include "launcher/theme.h"

extern std::string g_status;
extern Colour g_status_col;
extern double g_status_t;    // monotonic seconds when it was set
extern double g_status_secs; // how long it stays visible

void set_status(const std::string& text, Colour colour, double seconds);
// The message is shown while it is not empty and younger than its seconds.
bool status_fresh(double now);
