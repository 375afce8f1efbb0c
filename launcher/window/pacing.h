#pragma once
// How the frame loop spends the time that vsync would otherwise pace.

// The shortest frame, start to start: a cap of 60 per second where presenting does not wait for
// the display (a virtual display, a software renderer, a hidden window).
inline constexpr double FRAME_SECONDS = 1.0 / 60;
// While the window is minimised or hidden the loop waits for events, and wakes this often to
// follow the build, the report and the WSL installation.
inline constexpr int IDLE_WAIT_MS = 100;
// The folder scan's share of one frame.
inline constexpr double SCAN_STEP_SECONDS = 0.004;
