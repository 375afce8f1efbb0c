/*
 * Holds the one current status message; a new one replaces the old at once, with no queue.
 */
#include "launcher/status.h"

#include "launcher/build_state.h"

std::string g_status;
Colour g_status_col = C_MUTED;
double g_status_t = 0;
double g_status_secs = 8.0;

void set_status(const std::string& text, Colour colour, double seconds) {
    g_status = text;
    g_status_col = colour;
    g_status_t = now_seconds();
    g_status_secs = seconds;
}

// Set at 100 s for 8 s, it is fresh at 107.9 and gone at 108.
bool status_fresh(double now) { return !g_status.empty() && now - g_status_t < g_status_secs; }
