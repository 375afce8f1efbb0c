#include "window/drive.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "launcher/build_runner.h"
#include "launcher/build_state.h"
#include "launcher/options.h"
#include "window/pacing.h"

namespace {

struct Item {
    ImGuiID id = 0;
    ImRect bb;                     // where it takes clicks
    ImRect rect;                   // all it shows, its label included
    std::vector<ImGuiID> scopes;   // the window's ID stack when the item was added
    ImGuiWindow* window = nullptr; // the window it was added to
};

std::vector<Item> g_items;      // added in the frame being drawn
std::vector<Item> g_last_items; // of the previous frame
std::set<ImGuiID> g_clashes;    // reported already
bool g_faulted = false;
std::vector<std::string> g_cut;      // texts found cut while the frame being drawn was made
std::vector<std::string> g_last_cut; // of the previous frame

struct Frame {
    double start = 0;
    double busy = 0;
    bool waited = false;
    bool scanning = false;
};
std::vector<Frame> g_frames;  // one per frame begun, the last one being drawn
std::size_t g_paced_from = 0; // the first frame the next "paced" check looks at
double g_hold_end = 0;        // while a "waitscan" holds the script: when it gives up
long g_held = 0;              // loop frames the script was held for

void fault(const std::string& text) {
    std::fprintf(stderr, "drive: %s\n", text.c_str());
    g_faulted = true;
}

bool parse_number(const std::string& text, long& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// Whether the item's ID is the one the path's scopes and label give, pushed in that order.
bool names(const Item& item, const std::vector<std::string>& path) {
    const std::vector<ImGuiID>& stack = item.scopes;
    if (path.empty() || stack.size() < path.size()) return false;
    if (item.id != ImHashStr(path.back().c_str(), 0, stack.back())) return false;
    std::size_t at = stack.size() - 1;
    for (std::size_t k = path.size() - 1; k-- > 0; --at)
        if (at == 0 || stack[at] != ImHashStr(path[k].c_str(), 0, stack[at - 1])) return false;
    return true;
}

// The centre of the one item the target names in the previous frame; false otherwise, a fault
// unless the target is optional and names none.
bool locate(const std::string& target, bool optional, long frame, ImVec2& at) {
    const std::vector<std::string> path = split(target, '/');
    int found = 0;
    for (const Item& item : g_last_items) {
        if (!names(item, path)) continue;
        at = item.bb.GetCenter();
        ++found;
    }
    if (found == 1) return true;
    if (found == 0 && optional) return false;
    fault("frame " + std::to_string(frame) + ": '" + target + "' names " + std::to_string(found) + " items");
    return false;
}

void push_mouse(SDL_Window* window, Uint32 type, ImVec2 at) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_EVENT_MOUSE_MOTION) {
        event.motion.windowID = SDL_GetWindowID(window);
        event.motion.x = at.x;
        event.motion.y = at.y;
    } else {
        event.button.windowID = SDL_GetWindowID(window);
        event.button.button = SDL_BUTTON_LEFT;
        event.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
        event.button.clicks = 1;
        event.button.x = at.x;
        event.button.y = at.y;
    }
    SDL_PushEvent(&event);
}

void push_key(SDL_Window* window, SDL_Keycode key, SDL_Scancode code, SDL_Keymod mod, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.windowID = SDL_GetWindowID(window);
    event.key.key = key;
    event.key.scancode = code;
    event.key.mod = mod;
    event.key.down = down;
    SDL_PushEvent(&event);
}

bool log_holds(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_lock);
    return std::find(g_log.begin(), g_log.end(), line) != g_log.end();
}

void wait_log(const std::string& line, long frame) {
    const double end = now_seconds() + 30;
    while (!log_holds(line)) {
        if (now_seconds() > end) {
            fault("frame " + std::to_string(frame) + ": the log never showed '" + line + "'");
            return;
        }
        SDL_Delay(20);
    }
}

// A fact about the frames before this one (see drive.h).
void expect(const std::string& fact, long frame) {
    const std::string at = "frame " + std::to_string(frame) + ": ";
    if (g_frames.size() < 2) {
        fault(at + "no frame before to check");
        return;
    }
    const Frame& last = g_frames[g_frames.size() - 2];
    if (fact == "idle") {
        // No event comes to a hidden window here, so its wait lasts the whole time-out (less a
        // coarse system timer's tick).
        const double gap = g_frames.back().start - last.start;
        if (!last.waited || gap < 0.75 * IDLE_WAIT_MS / 1000.0)
            fault(at + "the frame before did not wait for events (" + std::to_string(gap * 1000) + " ms)");
    } else if (fact == "awake") {
        if (last.waited) fault(at + "the frame before waited for events");
    } else if (fact == "scanning" || fact == "scanned") {
        if (last.scanning != (fact == "scanning"))
            fault(at + "the scan was " + (last.scanning ? "under way" : "not under way"));
    } else if (fact == "paced") {
        // A sleep may end a little early on some systems, never by a whole millisecond.
        for (std::size_t i = std::max<std::size_t>(g_paced_from, 1); i < g_frames.size(); ++i) {
            const double gap = g_frames[i].start - g_frames[i - 1].start;
            if (gap < FRAME_SECONDS - 0.001) {
                fault(at + "loop frame " + std::to_string(i) + " began " + std::to_string(gap * 1000) +
                      " ms after the one before");
                break;
            }
        }
        g_paced_from = g_frames.size() - 1;
    }
}

// Two items of one frame with one ID: ImGui would mix up their state.
void check_clashes() {
    std::set<ImGuiID> seen;
    for (const Item& item : g_items)
        if (!seen.insert(item.id).second && g_clashes.insert(item.id).second)
            fault("two items share the ID " + std::to_string(item.id));
    const ImGuiID flagged = GImGui->DebugDrawIdConflictsId;
    if (flagged != 0 && g_clashes.insert(flagged).second)
        fault("ImGui reports items sharing the ID " + std::to_string(flagged));
}

// The fit checks. Texts are measured while their frame is drawn, with the font they are drawn in;
// what a window or table cell holds is read from ImGui's own record of the frame just drawn.

std::string frame_text(const char* text, const char* end = nullptr) {
    return end ? std::string(text, end) : std::string(text);
}

void cut(const std::string& text) {
    if (std::find(g_cut.begin(), g_cut.end(), text) == g_cut.end()) g_cut.push_back(text);
}

std::string px(float over) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f px", over);
    return text;
}

// Windows that size themselves to what they hold.
bool self_sizing(const ImGuiWindow* window) {
    return (window->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup | ImGuiWindowFlags_ChildMenu)) != 0;
}

// A widget's visible label: a button's (no status flags) is centred within its frame padding and
// cut at the frame's edge; a check box's, input's or header's lies within its item by
// construction. Each item must also lie within its window's or cell's clip rectangle, unless the
// window scrolls that way.
void check_label(ImGuiContext& g, const char* label, ImGuiItemStatusFlags flags) {
    ImGuiWindow* window = g.CurrentWindow;
    if (!window || self_sizing(window->RootWindow)) return;
    const ImRect rect = g.LastItemData.Rect;
    const char* end = ImGui::FindRenderedTextEnd(label);
    const std::string name = "'" + frame_text(label, end) + "'";
    const float width = ImGui::CalcTextSize(label, end).x;
    const ImGuiItemStatusFlags labelled =
        ImGuiItemStatusFlags_Checkable | ImGuiItemStatusFlags_Inputable | ImGuiItemStatusFlags_Openable;
    const float over = width + g.Style.FramePadding.x - rect.GetWidth();
    if (!(flags & labelled) && width > 0 && over > 0.5f) cut(name + ": its label is " + px(over) + " too wide");
    const ImRect clip = window->ClipRect;
    if (!(window->Flags & ImGuiWindowFlags_HorizontalScrollbar)) {
        if (rect.Max.x > clip.Max.x + 0.5f) cut(name + ": passes the right edge by " + px(rect.Max.x - clip.Max.x));
        if (rect.Min.x < clip.Min.x - 0.5f) cut(name + ": passes the left edge by " + px(clip.Min.x - rect.Min.x));
    }
    if (!window->ScrollbarY && rect.Max.y > clip.Max.y + 0.5f)
        cut(name + ": passes the bottom edge by " + px(rect.Max.y - clip.Max.y));
}

// An option's combo box shows the label of its value: every label must fit the preview, so that
// picking any of them shows it whole.
void check_choices(const Item& item) {
    const ImGuiContext& g = *GImGui;
    for (const std::vector<Opt>* table : {&GFX, &CTL})
        for (const Opt& opt : *table) {
            if (opt.kind != OPT_CHOICE || !names(item, {opt.key, "##c"})) continue;
            const float space = item.rect.GetWidth() - ImGui::GetFrameHeight() - g.Style.FramePadding.x;
            for (const TextPair& pair : opt.labels) {
                const char* text = g_lang == 0 ? pair.pt : pair.en;
                const float over = ImGui::CalcTextSize(text).x - space;
                if (over > 0.5f) cut(std::string(opt.key) + ": the choice '" + text + "' is " + px(over) + " too wide");
            }
        }
}

// A window's content past its right edge is cut unless the window scrolls sideways; below its
// bottom, unless it scrolls down, which is allowed only to lists (that scroll sideways too) when
// all of every panel must show.
void check_windows(std::vector<std::string>& found, bool all) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (!window->Active || window->Hidden || window->IsFallbackWindow || self_sizing(window->RootWindow)) continue;
        const ImVec2 reach = window->DC.CursorMaxPos;
        const std::string name = "window '" + std::string(window->Name) + "'";
        if (!(window->Flags & ImGuiWindowFlags_HorizontalScrollbar) && reach.x > window->WorkRect.Max.x + 0.5f)
            found.push_back(name + ": its content passes the right edge by " + px(reach.x - window->WorkRect.Max.x));
        const bool list = window->Flags & ImGuiWindowFlags_HorizontalScrollbar;
        if (all && !list && window->ScrollbarY)
            found.push_back(name + ": scrolls, its content " + px(window->ScrollMax.y) + " taller than its view");
        if (!window->ScrollbarY && reach.y > window->InnerClipRect.Max.y + 0.5f)
            found.push_back(name + ": its content passes the bottom edge by " +
                            px(reach.y - window->InnerClipRect.Max.y));
    }
}

// A table cell's content past the cell's padding is cut by the cell.
void check_tables(std::vector<std::string>& found) {
    ImGuiContext& g = *GImGui;
    for (int n = 0; n < g.Tables.GetMapSize(); ++n) {
        ImGuiTable* table = g.Tables.TryGetMapData(n);
        if (!table || table->LastFrameActive != g.FrameCount) continue;
        for (int c = 0; c < table->ColumnsCount; ++c) {
            const ImGuiTableColumn& column = table->Columns[c];
            if (!column.IsEnabled) continue;
            const float reach = std::max(column.ContentMaxXFrozen, column.ContentMaxXUnfrozen);
            if (reach > column.WorkMaxX + 0.5f)
                found.push_back("column '" + std::string(ImGui::TableGetColumnName(table, c)) + "' of a table in '" +
                                table->OuterWindow->Name + "': its content passes the cell by " +
                                px(reach - column.WorkMaxX));
        }
    }
}

// Two items of one window drawn over each other hide each other's text.
void check_overlaps(std::vector<std::string>& found) {
    for (std::size_t i = 0; i < g_last_items.size(); ++i)
        for (std::size_t k = i + 1; k < g_last_items.size(); ++k) {
            const Item& a = g_last_items[i];
            const Item& b = g_last_items[k];
            if (a.window != b.window || a.window->IsFallbackWindow || self_sizing(a.window->RootWindow)) continue;
            const float w = std::min(a.rect.Max.x, b.rect.Max.x) - std::max(a.rect.Min.x, b.rect.Min.x);
            const float h = std::min(a.rect.Max.y, b.rect.Max.y) - std::max(a.rect.Min.y, b.rect.Min.y);
            if (w > 0.5f && h > 0.5f)
                found.push_back("items " + std::to_string(a.id) + " and " + std::to_string(b.id) + " of '" +
                                a.window->Name + "' overlap by " + px(w) + " x " + px(h));
        }
}

void check_fit(long frame, bool all) {
    std::vector<std::string> found = g_last_cut;
    check_windows(found, all);
    check_tables(found);
    check_overlaps(found);
    for (const std::string& text : found) fault("frame " + std::to_string(frame) + ": cut: " + text);
}

// The log's last line must be the given one and lie whole inside the log's view.
void check_log_tail(const std::string& line, long frame) {
    const std::string at = "frame " + std::to_string(frame) + ": ";
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_log.empty() || g_log.back() != line) {
            fault(at + "the log's last line is '" + (g_log.empty() ? "" : g_log.back()) + "', not '" + line + "'");
            return;
        }
    }
    for (ImGuiWindow* window : GImGui->Windows) {
        const std::string name = window->Name;
        if (!window->Active || !(window->Flags & ImGuiWindowFlags_ChildWindow) ||
            name.find("/log_") == std::string::npos)
            continue;
        // The list's end: the bottom of its last line, where the clipper left the cursor.
        const float bottom = window->DC.CursorMaxPos.y;
        const ImRect view = window->InnerClipRect;
        if (bottom > view.Max.y + 0.5f)
            fault(at + "the log's last line ends " + px(bottom - view.Max.y) + " below the log's view");
        else if (bottom - window->FontRefSize < view.Min.y - 0.5f)
            fault(at + "the log's last line starts above the log's view");
        return;
    }
    fault(at + "no log is shown");
}

void wait_end(long frame) {
    const double end = now_seconds() + 30;
    while (g_running.load() != 0) {
        if (now_seconds() > end) {
            fault("frame " + std::to_string(frame) + ": the build never ended");
            return;
        }
        SDL_Delay(20);
    }
}

void resize(SDL_Window* window, const std::string& size, long frame) {
    const std::size_t x = size.find('x');
    long w = 0;
    long h = 0;
    if (x == std::string::npos || !parse_number(size.substr(0, x), w) || !parse_number(size.substr(x + 1), h) ||
        !SDL_SetWindowSize(window, static_cast<int>(w), static_cast<int>(h))) {
        fault("frame " + std::to_string(frame) + ": no resize to '" + size + "'");
        return;
    }
    // The checks at the minimum size rely on getting it.
    int min_w = 0;
    int min_h = 0;
    int now_w = 0;
    int now_h = 0;
    SDL_SyncWindow(window);
    SDL_GetWindowMinimumSize(window, &min_w, &min_h);
    SDL_GetWindowSize(window, &now_w, &now_h);
    if (now_w != std::max<long>(w, min_w) || now_h != std::max<long>(h, min_h))
        fault("frame " + std::to_string(frame) + ": resized to " + std::to_string(now_w) + "x" + std::to_string(now_h) +
              ", not " + size);
}

} // namespace

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb, const ImGuiLastItemData* data) {
    // Windows and items registered a second time without a data record are not items of their own.
    if (!data || (data->ItemFlags & ImGuiItemFlags_AllowDuplicateId)) return;
    const ImVector<ImGuiID>& stack = ctx->CurrentWindow->IDStack;
    g_items.push_back({id, bb, data->Rect, std::vector<ImGuiID>(stack.begin(), stack.end()), ctx->CurrentWindow});
    check_choices(g_items.back());
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
    if (label && ctx->LastItemData.ID == id) check_label(*ctx, label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext*, ImGuiID) { return nullptr; }

void drive_assert_failed(const char* expression, const char* file, int line) {
    std::fprintf(stderr, "drive: ImGui check failed: %s (%s:%d)\n", expression, file, line);
    std::fflush(stderr);
    std::_Exit(3);
}

std::vector<DriveStep> parse_drive(const std::string& text) {
    std::vector<DriveStep> steps;
    for (const std::string& item : split(text, ';')) {
        const std::size_t colon = item.find(':');
        DriveStep step;
        const std::string action = colon == std::string::npos ? "" : item.substr(colon + 1);
        const std::size_t sep = action.find(':');
        const std::string verb = action.substr(0, sep);
        step.text = sep == std::string::npos ? "" : action.substr(sep + 1);
        bool known = true;
        if (verb == "click" || verb == "click?") {
            step.action = DriveAction::Click;
            step.optional = verb == "click?";
        } else if (verb == "ctrlclick") {
            step.action = DriveAction::CtrlClick;
        } else if (verb == "type") {
            step.action = DriveAction::Type;
        } else if (verb == "waitscan" && sep == std::string::npos) {
            step.action = DriveAction::WaitScan;
        } else if (verb == "waitlog" && !step.text.empty()) {
            step.action = DriveAction::WaitLog;
        } else if (verb == "shot" && !step.text.empty()) {
            step.action = DriveAction::Shot;
        } else if (verb == "resize" && !step.text.empty()) {
            step.action = DriveAction::Resize;
        } else if (verb == "fit" && (sep == std::string::npos || step.text == "all")) {
            step.action = DriveAction::Fit;
        } else if (verb == "waitend" && sep == std::string::npos) {
            step.action = DriveAction::WaitEnd;
        } else if (verb == "logtail" && !step.text.empty()) {
            step.action = DriveAction::LogTail;
        } else if ((verb == "hide" || verb == "show") && sep == std::string::npos) {
            step.action = verb == "hide" ? DriveAction::Hide : DriveAction::Show;
        } else if (verb == "expect" && (step.text == "idle" || step.text == "awake" || step.text == "scanning" ||
                                        step.text == "scanned" || step.text == "paced")) {
            step.action = DriveAction::Expect;
        } else if (verb == "key" && step.text == "enter") {
            step.action = DriveAction::Enter;
        } else if (verb == "quit" && sep == std::string::npos) {
            step.action = DriveAction::Quit;
        } else {
            known = false;
        }
        if (!known || colon == std::string::npos || !parse_number(item.substr(0, colon), step.frame)) {
            fault("step '" + item + "' does not parse");
            continue;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

float drive_scale(float scale) {
    const char* text = SDL_getenv("FERROW_DRIVE_SCALE");
    const float forced = text ? std::strtof(text, nullptr) : 0.0f;
    return forced > 0.0f ? forced : scale;
}

void drive_begin() {
    GImGui->TestEngineHookItems = true;
    ImGui::GetIO().ConfigDebugHighlightIdConflicts = true;
}

void drive_frame(const std::vector<DriveStep>& steps, long loop_frame, SDL_Window* window) {
    g_frames.push_back({now_seconds()});
    check_clashes();
    g_last_items.swap(g_items);
    g_items.clear();
    g_last_cut.swap(g_cut);
    g_cut.clear();
    if (g_hold_end > 0) {
        const bool scanning = g_frames.size() >= 2 && g_frames[g_frames.size() - 2].scanning;
        if (scanning && now_seconds() < g_hold_end) {
            ++g_held;
            return;
        }
        if (scanning) fault("frame " + std::to_string(loop_frame - g_held) + ": the scan went on for 60 seconds");
        g_hold_end = 0;
    }
    const long frame = loop_frame - g_held;
    for (const DriveStep& step : steps) {
        const bool pressing = step.action == DriveAction::Click || step.action == DriveAction::CtrlClick;
        if (pressing && step.frame + 1 == frame) {
            // The release lands where the press did: the mouse has not moved since.
            const ImVec2 at = ImGui::GetIO().MousePos;
            push_mouse(window, SDL_EVENT_MOUSE_BUTTON_UP, at);
            if (step.action == DriveAction::CtrlClick)
                push_key(window, SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_NONE, false);
        }
        if (step.frame != frame) continue;
        ImVec2 at;
        switch (step.action) {
        case DriveAction::Click:
        case DriveAction::CtrlClick:
            if (!locate(step.text, step.optional, frame, at)) break;
            if (step.action == DriveAction::CtrlClick)
                push_key(window, SDLK_LCTRL, SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL, true);
            push_mouse(window, SDL_EVENT_MOUSE_MOTION, at);
            push_mouse(window, SDL_EVENT_MOUSE_BUTTON_DOWN, at);
            break;
        case DriveAction::Type: {
            SDL_Event event{};
            event.type = SDL_EVENT_TEXT_INPUT;
            event.text.windowID = SDL_GetWindowID(window);
            event.text.text = step.text.c_str(); // the steps outlive the run's events
            SDL_PushEvent(&event);
            break;
        }
        case DriveAction::Enter:
            push_key(window, SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_NONE, true);
            push_key(window, SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_NONE, false);
            break;
        case DriveAction::WaitLog: wait_log(step.text, frame); break;
        case DriveAction::WaitScan: g_hold_end = now_seconds() + 60; break;
        case DriveAction::Shot: break;
        case DriveAction::Resize: resize(window, step.text, frame); break;
        case DriveAction::Fit: check_fit(frame, step.text == "all"); break;
        case DriveAction::WaitEnd: wait_end(frame); break;
        case DriveAction::LogTail: check_log_tail(step.text, frame); break;
        case DriveAction::Hide: SDL_HideWindow(window); break;
        case DriveAction::Show: SDL_ShowWindow(window); break;
        case DriveAction::Expect: expect(step.text, frame); break;
        case DriveAction::Quit: {
            SDL_Event event{};
            event.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&event);
            break;
        }
        }
    }
}

bool drive_draws(const std::vector<DriveStep>& steps, long loop_frame) {
    if (loop_frame % 10 == 0) return true;
    for (const DriveStep& step : steps)
        if (step.action == DriveAction::Shot && step.frame == loop_frame - g_held) return true;
    return false;
}

void drive_shot(const std::vector<DriveStep>& steps, long loop_frame, SDL_Renderer* renderer) {
    const long frame = loop_frame - g_held;
    for (const DriveStep& step : steps) {
        if (step.action != DriveAction::Shot || step.frame != frame) continue;
        SDL_Surface* surface = SDL_RenderReadPixels(renderer, nullptr);
        if (!surface || !SDL_SaveBMP(surface, step.text.c_str()))
            fault("frame " + std::to_string(frame) + ": no picture: " + SDL_GetError());
        SDL_DestroySurface(surface);
    }
}

void drive_state(bool waited, bool scanning, double busy) {
    if (g_frames.empty()) return;
    g_frames.back().waited = waited;
    g_frames.back().scanning = scanning;
    g_frames.back().busy = busy;
}

void drive_end() {
    const char* path = SDL_getenv("FERROW_DRIVE_TIMES");
    if (!path || !*path) return;
    std::FILE* out = std::fopen(path, "w");
    if (!out) {
        fault(std::string("cannot write ") + path);
        return;
    }
    std::fprintf(out, "frame start_ms busy_ms waited scanning\n");
    for (std::size_t i = 0; i < g_frames.size(); ++i) {
        const Frame& f = g_frames[i];
        std::fprintf(out, "%zu %.3f %.3f %d %d\n", i, (f.start - g_frames[0].start) * 1000, f.busy * 1000,
                     f.waited ? 1 : 0, f.scanning ? 1 : 0);
    }
    std::fclose(out);
}

bool drive_ok() { return !g_faulted; }
