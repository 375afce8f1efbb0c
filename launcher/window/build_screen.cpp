/*
 * Draws the build screen anew each frame: the dump check-list above the target choices on the
 * left, steps and log on the right, then a row of buttons and a status line. The caller owns the
 * text buffers and the scan result, while tick boxes write straight into S. Steps, log and outcome
 * are read from shared build state under g_lock, and the buttons start or cancel the build that
 * changes it. The folder dialog answers later through on_folder, and its path waits under a lock
 * of its own until take_picked fetches it. The panels' heights depend on each other, so the files
 * panel must be drawn before the targets panel.
 */
#include <SDL3/SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "launcher/build_runner.h"
#include "launcher/build_state.h"
#include "launcher/dump_scan.h"
#include "launcher/paths.h"
#include "launcher/report.h"
#include "launcher/settings.h"
#include "launcher/status.h"
#include "launcher/texts.h"
#include "window/screens.h"
#include "window/widgets.h"

namespace {

// The folder last picked in the dialog, empty when there is none to fetch; read and written only
// under g_pick_lock.
std::string g_picked;
std::mutex g_pick_lock;
// The log follows a running build, and new lines after it has ended (they come with the end, or
// a start that failed), until its last line is in view.
bool g_log_tail = false;
std::size_t g_log_lines = 0; // the log's length in the last frame

// The dot and the detail are decided apart: with two NSPs and no ID recognised, ok is true while
// found is false, so the dot is good but the text says that the name holds no ID. With fewer than
// two, the text says missing.
void dot_for(bool ok, Str caption, bool found, const char* id, int nsp_count) {
    const char* detail = found ? id : tr(nsp_count >= 2 ? Str::NO_ID_IN_NAME : Str::MISSING);
    status_dot(ok, tr(caption), detail);
}

// A check-list line whose answer is still coming: a turning arc in place of the dot.
void pending_dot(const char* caption, float t) {
    const ImVec2 cur = ImGui::GetCursorScreenPos();
    const ImVec2 c(cur.x + 7, cur.y + ImGui::GetTextLineHeight() / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The arc spans 4.2 radians, about 240 degrees, and turns at 6 radians per unit of t, so it
    // comes round about every 1.05.
    dl->PathArcTo(c, 6, 6 * t, 6 * t + 4.2f, 24);
    dl->PathStroke(colour_u32(C_ORANGE, 1.0f), 0, 2.0f);
    // Drawing on the draw list does not move the cursor, so an empty item reserves the icon's room
    // and the caption starts to its right.
    ImGui::Dummy(ImVec2(20, ImGui::GetTextLineHeight()));
    ImGui::SameLine();
    ImGui::TextColored(colour_vec(C_MUTED), "%s ...", caption);
}

// Returns the panel's height, which is that of its content: the targets panel below gets the rest.
float files_panel(const DumpScan& scan, bool scanning, char* game_buf, bool running, float width, float t,
                  SDL_Window* window) {
    // The panel is locked while a build runs, but its check-list is still drawn. A scan under way
    // hides the last result, and a folder that was not found replaces all four lines with one.
    const float s = g_scale;
    panel_begin("files", tr(Str::YOUR_COPY), ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
    text_shrunk(C_MUTED, tr(Str::FOLDER_HINT));
    ImGui::BeginDisabled(running);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 110 * s);
    // The size is fixed here, so game_buf must have room for at least 1024 bytes, the final zero
    // included.
    ImGui::InputText("##dir", game_buf, 1024);
    ImGui::SameLine();
    // The call returns at once and the choice reaches on_folder later, so nothing can be read from
    // it here.
    if (ImGui::Button(lab(Str::BROWSE, "browse").c_str(), ImVec2(100 * s, 0)))
        SDL_ShowOpenFolderDialog(on_folder, nullptr, window, S.game_dir.empty() ? nullptr : S.game_dir.c_str(), false);
    ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(0, 2));
    if (scanning) {
        for (const char* caption : {tr(Str::BASE_GAME), tr(Str::UPDATE), tr(Str::DLCS), "prod.keys"})
            pending_dot(caption, t);
    } else if (!scan.dir_ok) {
        status_dot(false, tr(Str::FOLDER_NOT_FOUND), nullptr);
    } else {
        // Two or more NSPs pass for base and update even when their names give no ID. The build
        // button below applies the same rule, so the two must change together.
        dot_for(scan.base || scan.nsp_count >= 2, Str::BASE_GAME, scan.base, "0100F4E70C2B6000", scan.nsp_count);
        dot_for(scan.update || scan.nsp_count >= 2, Str::UPDATE, scan.update, "0100F4E70C2B6800", scan.nsp_count);
        char found[48];
        // The translated text is itself the format: in both languages it must hold exactly one
        // conversion, matching dlc_count. A result over 47 characters is cut short.
        std::snprintf(found, sizeof found, tr(Str::N_FOUND), scan.dlc_count);
        status_dot(scan.dlc_count > 0, tr(Str::DLCS), found);
        status_dot(scan.keys, "prod.keys", tr(scan.keys ? Str::CONTENTS_NEVER_SHOWN : Str::MISSING));
    }
    ImGui::EndChild();
    // These pops undo what panel_begin left pushed, and must follow EndChild. They add no item, so
    // the last item is still the child window and its size is the panel's height.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return ImGui::GetItemRectSize().y;
}

// The buffers must hold at least 256, 512 and 64 bytes for deck_buf, work_buf and distro_buf, the
// sizes given to the fields below.
void targets_panel(char* deck_buf, char* work_buf, char* distro_buf, bool running, ImVec2 size) {
    const float s = g_scale;
    panel_begin("targets", tr(Str::WHERE_YOU_PLAY), size);
    // Rows a little closer than elsewhere, so that all of them fit at the default size with
    // "send" ticked and Advanced open.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4 * s));
    ImGui::BeginDisabled(running);
    check_box(lab(Str::TARGET_DECK, "deck").c_str(), &S.deck);
    // Unticking the Deck only hides its options; with_romfs, send and the address keep their
    // values for when it is ticked again.
    if (S.deck) {
        ImGui::Indent(26 * s);
        check_box(lab(Str::WITH_ROMFS, "romfs").c_str(), &S.with_romfs);
        check_box(lab(Str::SEND_OVER_SSH, "send").c_str(), &S.send);
        if (S.send) input_field(lab(Str::USER_AT_ADDRESS, "host").c_str(), nullptr, deck_buf, 256, 220 * s);
        ImGui::Unindent(26 * s);
    }
    check_box(lab(Str::TARGET_WINDOWS, "windows").c_str(), &S.windows);
    ImGui::Dummy(ImVec2(0, 2 * s));
    // Removes the header's resting fill, while its hover and pressed colours stay. It is popped
    // before the body, so the fields inside are not affected.
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
    const bool open = ImGui::CollapsingHeader(lab(Str::ADVANCED, "adv").c_str());
    ImGui::PopStyleColor();
    if (open) {
        input_field(lab(Str::WSL_DISTRO, "distro").c_str(), tr(Str::DISTRO_AUTOMATIC), distro_buf, 64, 190 * s);
        input_field(lab(Str::WORK_FOLDER, "work").c_str(), tr(Str::DEFAULT), work_buf, 512, 190 * s);
    }
    ImGui::EndDisabled();
    // Undoes the row spacing pushed in this function; the two pops after EndChild belong to
    // panel_begin.
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Draws one step's mark centred on c. A status not named here, "pending" among them, gets the
// plain grey ring.
void step_icon(ImDrawList* dl, ImVec2 c, const std::string& status, float t) {
    const ImU32 cyan = ImGui::GetColorU32(ImVec4(0.282f, 0.82f, 1.0f, 1));
    const ImU32 red = ImGui::GetColorU32(ImVec4(0.831f, 0.227f, 0.353f, 1));
    if (status == "ok") {
        dl->AddCircleFilled(c, 8, ImGui::GetColorU32(ImVec4(0.282f, 0.82f, 1.0f, 0.18f)));
        const ImVec2 mark[3] = {ImVec2(c.x - 4, c.y), ImVec2(c.x - 1, c.y + 3.5f), ImVec2(c.x + 4.5f, c.y - 3.5f)};
        dl->AddPolyline(mark, 3, cyan, 0, 2.2f);
    } else if (status == "run") {
        dl->PathArcTo(c, 7, 6 * t, 6 * t + 4.2f, 24);
        dl->PathStroke(ImGui::GetColorU32(ImVec4(1.0f, 0.604f, 0.235f, 1)), 0, 2.5f);
    } else if (status == "fail" || status == "cancel") {
        dl->AddCircleFilled(c, 8, ImGui::GetColorU32(ImVec4(0.831f, 0.227f, 0.353f, 0.25f)));
        dl->AddLine(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), red, 2.2f);
        dl->AddLine(ImVec2(c.x - 3.5f, c.y + 3.5f), ImVec2(c.x + 3.5f, c.y - 3.5f), red, 2.2f);
    } else if (status == "skip") {
        const ImU32 blue = ImGui::GetColorU32(ImVec4(0.16f, 0.47f, 0.62f, 1));
        dl->AddCircle(c, 7, blue, 0, 1.5f);
        dl->AddLine(ImVec2(c.x - 3, c.y), ImVec2(c.x + 3, c.y), blue, 2);
    } else {
        dl->AddCircle(c, 7, ImGui::GetColorU32(ImVec4(0.56f, 0.66f, 0.76f, 0.6f)), 0, 1.5f);
    }
}

bool log_line_is_error(const std::string& line) {
    // The rfind from position 0 tests the start of the line only, so "ERROR 5" matches but "no
    // ERRO" does not. The other two words count anywhere, and case matters: "Error:" is not
    // enough.
    return line.rfind("ERRO", 0) == 0 || line.find("FAILED") != std::string::npos ||
           line.find("error:") != std::string::npos;
}

void progress_panel(float t, bool running, bool& follow, ImVec2 size) {
    const float s = g_scale;
    panel_begin("progress", tr(Str::PROGRESS), size);
    // Held until the function returns, because steps, log and outcome are read all the way down.
    // The mutex is not recursive, so nothing called from here, install_wsl included, may lock
    // g_lock on this thread.
    std::lock_guard<std::mutex> lock(g_lock);
    std::size_t done = 0;
    // Skipped steps count as done, failed and cancelled ones do not: with 8 steps, 3 "ok" and 1
    // "skip", the bar is half full.
    for (const Step& step : g_steps) done += step.status == "ok" || step.status == "skip";
    const float f = g_steps.empty() ? 0.0f : static_cast<float>(done) / static_cast<float>(g_steps.size());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + 8 * s), ImGui::GetColorU32(ImVec4(0.282f, 0.82f, 1.0f, 0.10f)), 3);
    if (f > 0) {
        const ImU32 left = ImGui::GetColorU32(ImVec4(0.16f, 0.47f, 0.62f, 1));
        const ImU32 right = ImGui::GetColorU32(ImVec4(0.282f, 0.82f, 1.0f, 1));
        // The colours go clockwise from the top left, which makes the gradient run from left to
        // right.
        dl->AddRectFilledMultiColor(p, ImVec2(p.x + f * w, p.y + 8 * s), left, right, right, left);
    }
    // A width of zero would make fmod return NaN. At scale 1 and w = 400, t = 3 gives 480 mod 400,
    // a stripe from 80 to 120; at t = 2.4 it starts at 384 and is cut at 400.
    if (running && w > 0) {
        const float x0 = p.x + std::fmod(160 * t * s, w);
        dl->AddRectFilled(ImVec2(x0, p.y), ImVec2(std::min(x0 + 40 * s, p.x + w), p.y + 8 * s),
                          ImGui::GetColorU32(ImVec4(1.0f, 0.604f, 0.235f, 0.5f)), 3);
    }
    ImGui::Dummy(ImVec2(w, 8 * s + 6));
    if (g_steps.empty()) {
        for (Str e : {Str::HOWTO_1, Str::HOWTO_2, Str::HOWTO_3}) text_wrapped(C_TEXT, tr(e));
        ImGui::Dummy(ImVec2(0, 4));
        text_wrapped(C_MUTED, tr(Str::FIRST_TIME));
    }
    // Read once, so that all running steps are timed against the same moment.
    const double now = now_seconds();
    for (std::size_t i = 0; i < g_steps.size(); ++i) {
        const Step& step = g_steps[i];
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 cur = ImGui::GetCursorScreenPos();
        step_icon(dl, ImVec2(cur.x + 9, cur.y + ImGui::GetTextLineHeight() / 2), step.status, t);
        ImGui::Dummy(ImVec2(24, ImGui::GetTextLineHeight()));
        ImGui::SameLine();
        // Kept because a wrapped label moves the cursor; a time that does not fit beside the label
        // goes below it, in line with its start.
        const float label_x = ImGui::GetCursorPosX();
        text_wrapped(step.status == "pending" ? C_MUTED : C_TEXT, step.label.c_str());
        // A start time of zero means the step has not begun, so no time is shown.
        if (step.t_start > 0) {
            char elapsed[32];
            // A skipped step leaves elapsed unfilled, and the choice below then never reads it.
            if (step.status != "skip") {
                const double end = step.t_end > 0 ? step.t_end : now;
                // A clock reading before the start counts as zero. For 125.7 seconds the fraction
                // is dropped and the text is "2m05s".
                const double seconds = std::max(0.0, end - step.t_start);
                const long long e = static_cast<long long>(seconds);
                std::snprintf(elapsed, sizeof elapsed, "%lldm%02llds", e / 60, e % 60);
            }
            const char* after = step.status == "skip" ? tr(Str::ALREADY_DONE) : elapsed;
            if (!same_line_if_fits(ImGui::CalcTextSize(after).x)) ImGui::SetCursorPosX(label_x);
            ImGui::TextColored(colour_vec(C_MUTED), "%s", after);
        }
        if (!step.detail.empty()) {
            ImGui::PushFont(F_SMALL);
            ImGui::Indent(34 * s);
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(colour_vec(C_RED), "%s", step.detail.c_str());
            ImGui::PopTextWrapPos();
            ImGui::Unindent(34 * s);
            ImGui::PopFont();
        }
        ImGui::PopID();
    }
    if (g_done == "ok") {
        // A check-only run takes precedence over the targets. The text about copying to the Deck
        // is for the Deck alone; with Windows ticked too, the general one is used.
        const Str e = g_check_only ? Str::FILES_CHECKED : S.deck && !S.windows ? Str::DONE_COPY_DECK : Str::DONE_BUILT;
        text_wrapped(C_OK, tr(e));
    } else if (g_done == "fail") {
        text_wrapped(C_RED, tr(Str::FAILED_SEE_LOG));
    } else if (g_done == "cancel") {
        text_wrapped(C_ORANGE, tr(Str::CANCELLED));
    }
    // Loaded once so that all branches below see one state: 1 is installing, 2 installed, 3
    // failed. State 0 gets this far only when g_need_wsl is set, and the button is offered in
    // states 0 and 3.
    const int wsl = g_wsl_inst.load();
    if (g_need_wsl || wsl != 0) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(0);
        if (wsl == 2) {
            ImGui::TextColored(colour_vec(C_OK), "%s", tr(Str::WSL_INSTALLED));
        } else {
            ImGui::TextColored(colour_vec(C_ORANGE), "%s", tr(Str::WSL_NEEDED));
            ImGui::TextColored(colour_vec(C_TEXT), "%s", tr(Str::WSL_HOW));
            if (wsl == 1) {
                ImGui::TextColored(colour_vec(C_MUTED), "%s", tr(Str::WSL_INSTALLING));
            } else {
                if (wsl == 3) {
                    char failed[256];
                    std::snprintf(failed, sizeof failed, tr(Str::WSL_FAILED), g_wsl_code.load());
                    ImGui::TextColored(colour_vec(C_RED), "%s", failed);
                }
                if (ImGui::Button(lab(Str::INSTALL_WSL, "wslinst").c_str())) install_wsl();
            }
        }
        ImGui::PopTextWrapPos();
    }
    ImGui::Separator();
    ImGui::PushFont(F_SMALL);
    ImGui::TextColored(colour_vec(C_MUTED), "%s", tr(Str::LOG));
    ImGui::SameLine();
    ImGui::Checkbox(lab(Str::FOLLOW, "follow").c_str(), &follow);
    ImGui::BeginChild("log", ImVec2(0, 0), ImGuiChildFlags_Borders, ImGuiWindowFlags_HorizontalScrollbar);
    // Only the lines in view are submitted, which keeps a long log cheap to draw. The clipper
    // assumes rows of equal height, so the lines are not wrapped and the list scrolls sideways
    // instead.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(g_log.size()));
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const std::string& line = g_log[static_cast<std::size_t>(i)];
            ImGui::TextColored(colour_vec(log_line_is_error(line) ? C_RED : C_MUTED), "%s", line.c_str());
        }
    // The clipper leaves the cursor under the last line.
    const float last_bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y;
    const bool last_shown = last_bottom <= ImGui::GetCurrentWindow()->InnerClipRect.Max.y + 0.5f;
    // Compare with the old length before storing the new one. If an ended build's log grows from
    // 500 to 503 lines, the tail switches on and asks for a scroll; once a later frame finds the
    // last line in view it switches off, and the user can scroll freely. Unticking follow stops it
    // at once.
    g_log_tail = follow && (g_log_tail || running || g_log.size() != g_log_lines);
    g_log_lines = g_log.size();
    // The scroll takes effect in a later frame, so last_shown above still describes the view
    // before it.
    if (g_log_tail) ImGui::SetScrollHereY(1.0f);
    g_log_tail = g_log_tail && (running || !last_shown);
    ImGui::EndChild();
    ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

} // namespace

// SDL may call this on another thread, hence the lock. The list is null on an error and its first
// entry is null when the user cancels; both leave an earlier pick in place. The path is copied
// because the list is valid only during the call.
void on_folder(void*, const char* const* list, int) {
    if (!list || !list[0]) return;
    std::lock_guard<std::mutex> lock(g_pick_lock);
    g_picked = list[0];
}

// The swap empties g_picked, so a pick is handed out once. An empty result means no new pick, and
// of two picks made between calls only the later is returned.
std::string take_picked() {
    std::lock_guard<std::mutex> lock(g_pick_lock);
    std::string picked;
    picked.swap(g_picked);
    return picked;
}

void build_screen(float pad, float t, const DumpScan& scan, bool scanning, char* game_buf, char* deck_buf,
                  char* work_buf, char* distro_buf, bool& follow, bool& quit, int& screen, SDL_Window* window) {
    const float s = g_scale;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x;
    const float H = display.y;
    const bool running = g_running.load() != 0;
    // A game built from another package version brings up the notice and also takes away the
    // button back to the game.
    const bool notice = game_ready() && forged_version() != package_version();
    if (notice) {
        ImGui::SetCursorPosX(pad);
        ImGui::PushTextWrapPos(W - pad);
        ImGui::TextColored(colour_vec(C_ORANGE), "%s", tr(Str::NEW_VERSION));
        ImGui::PopTextWrapPos();
    }
    // Measured after the notice, which therefore makes the panels shorter and does not push the
    // buttons down. At scale 1, H = 800 and a cursor at 100 leave 618.
    const float hp = H - ImGui::GetCursorPosY() - 70 * s - 12 * s;
    // The left column keeps its default width in a narrower window, up to half the width, so
    // that its texts need not wrap.
    const float L = std::clamp(440 * s, 0.42f * (W - 2 * pad), 0.5f * (W - 2 * pad));
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImGui::SetCursorPosX(pad);
    // The group makes both left panels one item, so that SameLine puts the progress panel beside
    // the pair and not beside the lower one.
    ImGui::BeginGroup();
    const float files_h = files_panel(scan, scanning, game_buf, running, L, t, window);
    // Item spacing is added above and below this filler, so it is taken off twice: at scale 1 and
    // a spacing of 6, the gap is 6 + 4 + 6 = 16.
    ImGui::Dummy(ImVec2(0, 16 * s - 2 * spacing));
    targets_panel(deck_buf, work_buf, distro_buf, running, ImVec2(L, hp - files_h - 16 * s + spacing));
    ImGui::EndGroup();
    ImGui::SameLine(0, 16 * s);
    progress_panel(t, running, follow, ImVec2(W - 2 * pad - L - 16 * s, hp));

    ImGui::SetCursorPos(ImVec2(pad, H - 70 * s));
    const ImVec2 tall(0, 44 * s);
    std::error_code error;
    const std::filesystem::path deck_dir = g_root / "dist" / "brem-deck";
    // symlink_status looks at the entry itself, so a link counts even if its target cannot be
    // reached from here. With the error code it does not throw, and a path that is not there
    // counts as not built.
    const bool deck_built = std::filesystem::exists(std::filesystem::symlink_status(deck_dir / "brem", error));
    const bool back = !running && game_ready() && !notice;
    // row keeps bare pointers into these strings, so they must stay alive and unchanged while it
    // is used.
    const std::string report = lab(Str::REPORT, "report");
    const std::string logs = lab(Str::LOGS, "logs");
    const std::string odeck = lab(Str::DECK_FOLDER, "odeck");
    const std::string to_game = lab(Str::BACK_TO_GAME, "back");
    const std::string close = lab(Str::CLOSE, "close");
    // The row must list the same buttons, under the same conditions, as are drawn below, or the
    // padding is worked out for the wrong width.
    std::vector<const char*> row = {report.c_str(), logs.c_str()};
    if (deck_built) row.push_back(odeck.c_str());
    if (back) row.push_back(to_game.c_str());
    row.push_back(close.c_str());
    // The left edge of the two action buttons, 200 and 120 wide with 10 between them: at scale 1,
    // W = 1280 and pad = 20 it is 930.
    const float action_x = W - pad - 200 * s - 120 * s - 10 * s;
    push_row_padding(row, action_x - ImGui::GetStyle().ItemSpacing.x - pad);
    ImGui::BeginDisabled(g_job_state.load() == 1);
    // The state is read again because it can change after the check that disables the button.
    if (ImGui::Button(report.c_str(), tall) && g_job_state.load() != 1) start_report();
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button(logs.c_str(), tall)) {
        // The folder is created first so that there is something to open; a failure is ignored
        // here.
        std::filesystem::create_directories(g_root / "build" / "logs", error);
        open_path(g_root / "build" / "logs");
    }
    if (deck_built) {
        ImGui::SameLine();
        if (ImGui::Button(odeck.c_str(), tall)) open_path(deck_dir);
    }
    if (back) {
        ImGui::SameLine();
        if (ImGui::Button(to_game.c_str(), tall)) screen = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button(close.c_str(), tall)) quit = true;
    // Ends the padding set by push_row_padding, so that the action buttons keep the normal one.
    ImGui::PopStyleVar();
    ImGui::SameLine(action_x);
    if (running) {
        if (ImGui::Button(lab(Str::CANCEL, "cancel").c_str(), ImVec2(120 * s, 44 * s))) cancel_build();
        ImGui::SameLine(0, 10 * s);
        // The big button keeps its id and place during a build, but is drawn as not ready and its
        // result is ignored.
        big_button("forge", tr(Str::BUILDING), ImVec2(200 * s, 44 * s), false, t);
    } else {
        const bool target = S.deck || S.windows;
        // Checking asks for less than building: base, update, keys and g_root are not required.
        const bool can_check = target && scan.dir_ok && !scanning;
        ImGui::BeginDisabled(!can_check);
        const bool check = ImGui::Button(lab(Str::ONLY_CHECK, "check").c_str(), ImVec2(120 * s, 44 * s));
        ImGui::EndDisabled();
        if (check && can_check) start_build(true);
        ImGui::SameLine(0, 10 * s);
        const bool ready =
            !scanning && ((scan.base && scan.update) || scan.nsp_count >= 2) && scan.keys && target && !g_root.empty();
        if (big_button("forge", tr(Str::BUILD), ImVec2(200 * s, 44 * s), ready, t)) {
            // Saved before the build starts; a check alone does not save here.
            settings_save();
            start_build(false);
        }
    }
    ImGui::SetCursorPos(ImVec2(pad, H - 22 * s));
    ImGui::PushFont(F_SMALL);
    // A recent status message takes the bottom line, and once it is no longer fresh the standing
    // notice returns.
    if (status_fresh(now_seconds()))
        text_fitted(g_status_col, g_status.c_str(), W - 2 * pad);
    else
        text_fitted(C_MUTED, tr(Str::OWN_COPY_ONLY), W - 2 * pad);
    ImGui::PopFont();
}
