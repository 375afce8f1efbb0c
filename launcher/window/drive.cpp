#include "window/drive.h"

#include <SDL3/SDL.h>

#include <charconv>
#include <sstream>

namespace {

bool parse_number(const std::string& text, long& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

void push_mouse(SDL_Window* window, Uint32 type, float x, float y) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        event.motion.windowID = SDL_GetWindowID(window);
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.windowID = SDL_GetWindowID(window);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
    }
    SDL_PushEvent(&event);
}

}  // namespace

std::vector<DriveStep> parse_drive(const std::string& text) {
    std::vector<DriveStep> steps;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        const std::size_t colon = item.find(':');
        DriveStep step;
        if (colon == std::string::npos || !parse_number(item.substr(0, colon), step.frame)) continue;
        const std::string action = item.substr(colon + 1);
        if (action == "quit") {
            step.quit = true;
        } else if (action.rfind("click:", 0) == 0) {
            const std::string at = action.substr(6);
            const std::size_t comma = at.find(',');
            long x = 0, y = 0;
            if (comma == std::string::npos || !parse_number(at.substr(0, comma), x) ||
                !parse_number(at.substr(comma + 1), y))
                continue;
            step.x = static_cast<float>(x);
            step.y = static_cast<float>(y);
        } else {
            continue;
        }
        steps.push_back(step);
    }
    return steps;
}

void drive_frame(const std::vector<DriveStep>& steps, long frame, SDL_Window* window) {
    for (const DriveStep& step : steps) {
        if (step.quit && step.frame == frame) {
            SDL_Event event{};
            event.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&event);
        } else if (!step.quit && step.frame == frame) {
            push_mouse(window, SDL_EVENT_MOUSE_MOTION, step.x, step.y);
            push_mouse(window, SDL_EVENT_MOUSE_BUTTON_DOWN, step.x, step.y);
        } else if (!step.quit && step.frame + 1 == frame) {
            push_mouse(window, SDL_EVENT_MOUSE_BUTTON_UP, step.x, step.y);
        }
    }
}
