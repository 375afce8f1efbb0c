// The launcher's entry and its one window: start-up, the frame loop, the background and header.
#define SDL_MAIN_HANDLED
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#ifdef _WIN32
#include <windows.h>
#endif
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "build_runner.h"
#include "build_state.h"
#include "dump_scan.h"
#include "options.h"
#include "paths.h"
#include "platform/platform.h"
#include "report.h"
#include "settings.h"
#include "status.h"
#include "texts.h"
#include "theme.h"
#ifdef FERROW_LAUNCHER_DRIVE
#include "window/drive.h"
#endif
#include "window/pacing.h"
#include "window/screens.h"
#include "window/widgets.h"

namespace {

int g_screen = 0;
constexpr double RESCAN_DELAY = 0.3; // seconds the folder text must stay unchanged

// Copies text into a NUL-terminated buffer, cut to its size.
void fill(char* buffer, std::size_t size, const std::string& text) { std::snprintf(buffer, size, "%s", text.c_str()); }

void draw_background(float t) {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float w = size.x;
    const float h = size.y;
    const ImU32 top = ImGui::GetColorU32(ImVec4(0.043f, 0.09f, 0.15f, 1.0f));
    const ImU32 bottom = ImGui::GetColorU32(ImVec4(0.02f, 0.039f, 0.07f, 1.0f));
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(w, h), top, top, bottom, bottom);
    const ImU32 red0 = colour_u32(C_RED, 0.0f);
    const ImU32 red1 = colour_u32(C_RED, 0.14f);
    dl->AddRectFilledMultiColor(ImVec2(0, 0.7f * h), ImVec2(w, h), red0, red0, red1, red1);
    const ImU32 grid = colour_u32(C_CYAN, 0.03f);
    for (float x = 0; x < w; x += 48) dl->AddLine(ImVec2(x, 0), ImVec2(x, h), grid, 1.0f);
    for (float y = 0; y < h; y += 48) dl->AddLine(ImVec2(0, y), ImVec2(w, y), grid, 1.0f);

    const ImVec2 c(0.84f * w, 0.13f * h);
    for (int k = 0; k < 5; ++k) {
        const float r = 50.0f + 30.0f * static_cast<float>(k);
        const float sigma = k % 2 == 0 ? 1.0f : -1.0f;
        const float a = static_cast<float>(k) + sigma * (0.15f + 0.05f * static_cast<float>(k)) * t;
        const Colour ring = k == 2 ? C_ORANGE : C_CYAN;
        dl->PathArcTo(c, r, a, a + (0.6f + 0.15f * static_cast<float>(k)) * 3.14159f, 48);
        dl->PathStroke(colour_u32(ring, 0.1f + 0.02f * static_cast<float>(5 - k)), 0, 2.0f);
        dl->AddCircle(c, r, colour_u32(C_CYAN, 0.035f), 96, 1.0f);
    }
    for (int j = 0; j < 12; ++j) {
        const float a = 0.05f * t + static_cast<float>(j) * 3.14159f / 6.0f;
        const ImVec2 d(std::cos(a), std::sin(a));
        dl->AddLine(ImVec2(c.x + 206 * d.x, c.y + 206 * d.y), ImVec2(c.x + 216 * d.x, c.y + 216 * d.y),
                    colour_u32(C_CYAN, 0.16f), 2.0f);
    }
}

// A language button: the current language's is highlighted; clicking the other switches to it.
void language_button(const char* label, int lang) {
    const bool current = g_lang == lang;
    ImGui::PushStyleColor(ImGuiCol_Button, current ? ImVec4(0.16f, 0.47f, 0.62f, 0.9f) : ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vec(current ? C_TEXT : C_MUTED));
    const bool clicked = ImGui::Button(label, ImVec2(40 * g_scale, 0));
    ImGui::PopStyleColor(2);
    if (clicked && !current) {
        g_lang = lang;
        settings_save();
    }
}

void draw_header(float m) {
    const float s = g_scale;
    const float w = ImGui::GetIO().DisplaySize.x;
    ImGui::SetCursorPos(ImVec2(w - m - 190 * s, 0.55f * m));
    if (ImGui::Button(lab(Str::GUIDE, "guide").c_str(), ImVec2(90 * s, 0)))
        open_path(g_root / (g_lang == 1 ? "GUIDE.md" : "GUIA.md"));
    ImGui::SameLine(0, 20 * s);
    language_button("PT", 0);
    ImGui::SameLine(0, 4);
    language_button("EN", 1);

    // The small banner line, letter-spaced one UTF-8 character at a time.
    ImGui::SetCursorPos(ImVec2(m, 0.7f * m));
    ImGui::PushFont(F_SMALL);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorScreenPos();
    float x = start.x;
    const std::string_view text = tr(Str::BANNER);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = std::min<std::size_t>(utf8_length(static_cast<unsigned char>(text[i])), text.size() - i);
        dl->AddText(ImVec2(x, start.y), colour_u32(C_CYAN, 0.85f), text.data() + i, text.data() + i + n);
        x += ImGui::CalcTextSize(text.data() + i, text.data() + i + n).x + 3 * s;
        i += n;
    }
    ImGui::Dummy(ImVec2(x - start.x, ImGui::GetTextLineHeight()));
    ImGui::PopFont();

    // The banner with its glow.
    ImGui::SetCursorPosX(m);
    ImGui::PushFont(F_TITLE);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const char* banner = "QUORVANE";
    for (float d : {1.2f, 2.4f, 3.6f})
        for (ImVec2 o : {ImVec2(-d, -d), ImVec2(d, -d), ImVec2(-d, d), ImVec2(d, d)})
            dl->AddText(ImVec2(at.x + o.x, at.y + o.y), colour_u32(C_CYAN, 0.06f), banner);
    ImGui::TextColored(colour_vec(C_TEXT), "%s", banner);
    ImGui::PopFont();

    // The accent bar and its three diamonds.
    const float y = ImGui::GetCursorScreenPos().y + 4 * s;
    const float left = ImGui::GetWindowPos().x + m;
    const float right = ImGui::GetWindowPos().x + w - m;
    dl->AddRectFilledMultiColor(ImVec2(left, y), ImVec2(right, y + 2), colour_u32(C_CYAN, 0.9f),
                                colour_u32(C_ORANGE, 0.0f), colour_u32(C_ORANGE, 0.0f), colour_u32(C_CYAN, 0.9f));
    const Colour fills[3] = {C_CYAN, C_ORANGE, C_CYAN};
    for (int i = 0; i < 3; ++i) {
        const ImVec2 c(left + 60 + 18 * static_cast<float>(i), y + 1);
        dl->AddQuadFilled(ImVec2(c.x, c.y - 5), ImVec2(c.x + 5, c.y), ImVec2(c.x, c.y + 5), ImVec2(c.x - 5, c.y),
                          colour_u32(fills[i], 1.0f));
    }
    ImGui::Dummy(ImVec2(0, 4 * s + 2));
    ImGui::Dummy(ImVec2(0, 18 * s));
}

} // namespace

extern "C" int SDL_main(int argc, char** argv) {
    g_exe_dir = platform::exe_path().parent_path();
    g_root = find_root(g_exe_dir);
    settings_load();

    if (!SDL_Init(SDL_INIT_VIDEO)) return 1;

    if (g_lang == LANG_UNSET) {
        int count = 0;
        SDL_Locale** locales = SDL_GetPreferredLocales(&count);
        g_lang =
            locales && count > 0 && locales[0]->language && std::strncmp(locales[0]->language, "pt", 2) == 0 ? 0 : 1;
        SDL_free(locales);
    }

    g_scale = SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
    if (!(g_scale > 0.0f)) g_scale = 1.0f;
#ifdef FERROW_LAUNCHER_DRIVE
    g_scale = drive_scale(g_scale);
#endif

    SDL_Window* window =
        SDL_CreateWindow("Quorvane Zudura", static_cast<int>(1100 * g_scale), static_cast<int>(800 * g_scale),
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
    // A window or renderer that cannot be made ends the program like a video start that failed.
    if (!renderer) {
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        return 1;
    }
    SDL_SetWindowMinimumSize(window, static_cast<int>(960 * g_scale), static_cast<int>(720 * g_scale));
    SDL_SetRenderVSync(renderer, 1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    load_fonts(g_root);
    apply_style();
    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);
#ifdef FERROW_LAUNCHER_DRIVE
    drive_begin();
#endif

    // The scan is taken a slice a frame, beginning with the first frame.
    std::string scanned = S.game_dir;
    std::string typed = scanned;
    double typed_t = 0;
    DumpScanner scanner(scanned);
    char game_buf[1024];
    char deck_buf[256];
    char work_buf[512];
    char distro_buf[64];
    fill(game_buf, sizeof game_buf, S.game_dir);
    fill(deck_buf, sizeof deck_buf, S.deck_host);
    fill(work_buf, sizeof work_buf, S.win_work);
    fill(distro_buf, sizeof distro_buf, S.wsl_distro);
    bool quit = false;
    bool follow = true;
    std::string last_done;

    g_screen = game_ready() && forged_version() == package_version() ? 1 : 0;
    if (game_ready()) ini_load();
    bool check_now = false;
    bool build = false;
    for (int i = 1; i < argc; ++i) {
        check_now = check_now || std::strcmp(argv[i], "--check-now") == 0;
        build = build || std::strcmp(argv[i], "--build") == 0;
    }
    if (check_now || build) g_screen = 0;
    if (check_now && !g_running.load()) start_build(true);

    const double t0 = now_seconds();
    const float m = 26 * g_scale;

#ifdef FERROW_LAUNCHER_DRIVE
    const char* script = SDL_getenv("FERROW_DRIVE");
    const std::vector<DriveStep> drive = parse_drive(script ? script : "");
    long frame = 0;
#endif
    constexpr SDL_WindowFlags unseen = SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN | SDL_WINDOW_OCCLUDED;
    double frame_start = now_seconds();
    while (!quit) {
        // Where vsync does not pace presenting, nothing else would: sleep out the frame's share
        // (again when a coarse system timer woke the loop early).
        for (double rest = FRAME_SECONDS - (now_seconds() - frame_start); rest > 0.0002;
             rest = FRAME_SECONDS - (now_seconds() - frame_start))
            SDL_DelayNS(static_cast<Uint64>(rest * 1e9));
        frame_start = now_seconds();
#ifdef FERROW_LAUNCHER_DRIVE
        const long this_frame = frame++;
        drive_frame(drive, this_frame, window);
#endif
        // Nothing to show: sleep until an event comes, waking now and then for the shared state.
        const bool idle = (SDL_GetWindowFlags(window) & unseen) != 0;
        if (idle) SDL_WaitEventTimeout(nullptr, IDLE_WAIT_MS);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL3_ProcessEvent(&event);
            if (event.type == SDL_EVENT_QUIT ||
                (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && event.window.windowID == SDL_GetWindowID(window)))
                quit = true;
        }
        const std::string picked = take_picked();
        if (!picked.empty()) fill(game_buf, sizeof game_buf, picked);
        S.game_dir = game_buf;
        S.deck_host = deck_buf;
        S.win_work = work_buf;
        S.wsl_distro = distro_buf;
        // The walk can visit thousands of entries: rescan once the text has been still a moment,
        // not on every keystroke.
        if (S.game_dir != typed) {
            typed = S.game_dir;
            typed_t = now_seconds();
        }
        if (S.game_dir != scanned && now_seconds() - typed_t >= RESCAN_DELAY) {
            scanned = S.game_dir;
            scanner = DumpScanner(scanned);
        }
        if (!scanner.done()) scanner.step(SCAN_MAX_ENTRIES, SCAN_STEP_SECONDS);
        const bool scanning = !scanner.done() || S.game_dir != scanned;
        std::string done;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            done = g_done;
        }
        // A full build's last line can arrive before its child ends: wait for the end.
        if (done != last_done && !(done == "ok" && !g_check_only && g_running.load())) {
            last_done = done;
            if (done == "ok" && !g_check_only && game_ready()) {
                ini_load();
                g_screen = 1;
                set_status(tr(Str::DONE_BUILT), C_OK, 8.0);
            }
        }
        report_status();

        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        const float t = static_cast<float>(now_seconds() - t0);
        draw_background(t);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("root", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PushFont(F_BODY);
        draw_header(m);
        if (g_screen == 1 && game_ready())
            play_screen(m, t, quit, g_screen);
        else
            build_screen(m, t, scanner.result(), scanning, game_buf, deck_buf, work_buf, distro_buf, follow, quit,
                         g_screen, window);
        ImGui::PopFont();
        ImGui::End();
        ImGui::Render();
        // An unseen window is not drawn.
        bool draw = (SDL_GetWindowFlags(window) & unseen) == 0;
#ifdef FERROW_LAUNCHER_DRIVE
        // The software renderer takes tens of milliseconds a frame and the scripts mostly test
        // input, not pixels: rasterise every tenth frame, which still runs the renderer backend.
        draw = draw && drive_draws(drive, this_frame);
#endif
        if (draw) {
            SDL_SetRenderScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
            SDL_SetRenderDrawColorFloat(renderer, 0.02f, 0.039f, 0.07f, 1.0f);
            SDL_RenderClear(renderer);
            ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
#ifdef FERROW_LAUNCHER_DRIVE
            drive_shot(drive, this_frame, renderer);
#endif
            SDL_RenderPresent(renderer);
        }
#ifdef FERROW_LAUNCHER_DRIVE
        drive_state(idle, scanning, now_seconds() - frame_start);
#endif
    }

    settings_save();
    if (g_running.load()) cancel_build();
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
#ifdef FERROW_LAUNCHER_DRIVE
    drive_end();
    if (!drive_ok()) return 2;
#endif
    return 0;
}

#ifdef _WIN32
// SDL's runner builds the real argument list and calls SDL_main.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return SDL_RunApp(0, nullptr, SDL_main, nullptr); }
int main() { return SDL_RunApp(0, nullptr, SDL_main, nullptr); }
#else
int main(int argc, char** argv) { return SDL_main(argc, argv); }
#endif
