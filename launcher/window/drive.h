#pragma once
// Scripted input for the headless tests: FERROW_DRIVE holds steps "FRAME:ACTION" separated by ';',
// ACTION being "click:X,Y" (press at FRAME, release a frame later) or "quit". Only the test build
// of the launcher reads it.
#include <string>
#include <vector>

struct SDL_Window;

struct DriveStep {
    long frame = 0;
    bool quit = false;
    float x = 0, y = 0;
};

// Steps that do not parse are dropped: the test then sees the missing effect.
std::vector<DriveStep> parse_drive(const std::string& text);
// Pushes the events of this frame's steps.
void drive_frame(const std::vector<DriveStep>& steps, long frame, SDL_Window* window);
