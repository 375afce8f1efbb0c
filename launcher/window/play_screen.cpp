/*
 * Lays out two option panels side by side, a row of buttons under them and one status line at the
 * bottom, all from the display size and g_scale. The panels edit g_vals_gfx and g_vals_ctl in
 * place, and the unsaved state is read after them, so an edit enables the save button in the same
 * frame. Buttons act at once or set quit or screen for the caller, and the rest of the frame is
 * still drawn, which keeps ImGui's push and pop calls balanced.
 */
#include <algorithm>

#include "launcher/build_state.h"
#include "launcher/paths.h"
#include "launcher/play.h"
#include "launcher/report.h"
#include "launcher/status.h"
#include "launcher/texts.h"
#include "window/screens.h"
#include "window/widgets.h"

namespace {

// Opens with panel_begin, which leaves a child window, two style variables and a colour for the
// end of this function to close. The first letter of id picks the table's ID, and frame_rate adds
// a fixed row that edits nothing.
void panel(const char* id, Str title, Str note, const std::vector<Opt>& table, std::vector<std::string>& values,
           ImVec2 size, bool frame_rate) {
    const float s = g_scale;
    panel_begin(id, tr(title), size);
    opt_table(id[0] == 'g' ? "##gfx" : "##ctl", table, values);
    if (frame_rate) {
        // Its columns line up with the options' above.
        const float share = opt_value_share(table);
        // The same padding and column weights as in opt_table, or the columns would drift apart.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6 * s, 4 * s));
        if (ImGui::BeginTable("##fps", 2, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch, 1 - share);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch, share);
            ImGui::TableNextRow();
            const Str cells[2] = {Str::FRAME_RATE, Str::FPS_30};
            const Colour colours[2] = {C_TEXT, C_ORANGE};
            for (int c = 0; c < 2; ++c) {
                ImGui::TableSetColumnIndex(c);
                ImGui::AlignTextToFramePadding();
                text_wrapped(colours[c], tr(cells[c]));
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled)) {
                    ImGui::BeginTooltip();
                    ImGui::PushTextWrapPos(360 * s);
                    ImGui::TextUnformatted(tr(Str::FPS_HELP));
                    ImGui::PopTextWrapPos();
                    ImGui::EndTooltip();
                }
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    // At the foot, or under the options when they reach that far.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), size.y - 2.2f * ImGui::GetTextLineHeightWithSpacing()));
    ImGui::PushFont(F_SMALL);
    // Zero wraps at the panel's right edge.
    ImGui::PushTextWrapPos(0);
    // The note goes through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextColored(colour_vec(C_MUTED), "%s", tr(note));
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Width 0 fits the button to its label plus the current frame padding, so push_row_padding
// controls how wide the row gets. The closing SameLine leaves the cursor on the row for whatever
// comes next.
bool row_button(const std::string& label, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label.c_str(), ImVec2(0, 44 * g_scale));
    ImGui::EndDisabled();
    ImGui::SameLine();
    return clicked && enabled;
}

} // namespace

void play_screen(float m, float t, bool& quit, int& screen) {
    const float s = g_scale;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float w = display.x;
    const float h = display.y;
    const float y0 = ImGui::GetCursorPosY();
    // With w 1000, h 700, m 20, y0 100 and scale 1, each panel is (960 - 16) / 2 = 472 wide and
    // 700 - 100 - 70 - 12 = 518 high. The 70 holds the buttons and the status line, the 12 is the
    // gap above them.
    const ImVec2 size(((w - 2 * m) - 16 * s) / 2, h - y0 - 70 * s - 12 * s);
    ImGui::SetCursorPos(ImVec2(m, y0));
    panel("gfx", Str::GRAPHICS, Str::GFX_NOTE, GFX, g_vals_gfx, size, true);
    ImGui::SameLine(0, 16 * s);
    panel("ctl", Str::CONTROLS_AND_SOUND, Str::CTL_NOTE, CTL, g_vals_ctl, size, false);

    const bool dirty = ini_dirty();
    ImGui::SetCursorPos(ImVec2(m, h - 70 * s));
    const std::string report = lab(Str::REPORT, "report");
    const std::string folder = lab(Str::GAME_FOLDER, "gfolder");
    const std::string again = lab(Str::BUILD_AGAIN, "again");
    const std::string save = lab(Str::SAVE, "save");
    const std::string close = lab(Str::CLOSE, "close");
    // Every label of the row must be listed here for the padding to suit them all. The width runs
    // from the left margin to one item spacing before the play button: with w 1000, m 20, spacing
    // 8 and scale 1 it is 722.
    push_row_padding({report.c_str(), folder.c_str(), again.c_str(), save.c_str(), close.c_str()},
                     w - m - 230 * s - ImGui::GetStyle().ItemSpacing.x - m);
    if (row_button(report, g_job_state.load() != 1)) start_report();
    if (row_button(folder, true)) open_path(game_dir());
    if (row_button(again, true)) screen = 0;
    if (row_button(save, dirty)) {
        const bool written = ini_save();
        // The text follows the result of the write; the colour asks ini_dirty() again because
        // dirty dates from before the save.
        set_status(tr(written ? Str::SETTINGS_SAVED : Str::INI_NOT_WRITTEN), ini_dirty() ? C_RED : C_OK, 8.0);
    }
    if (row_button(close, true)) quit = true;
    // Ends the row padding before the play button, which has a fixed size.
    ImGui::PopStyleVar();

    const bool running = game_running();
    early_exit_check();
    // Only the horizontal position is set: the last row_button's SameLine already keeps the play
    // button on this row.
    ImGui::SetCursorPosX(w - m - 230 * s);
    if (big_button("play", tr(running ? Str::PLAYING : Str::PLAY), ImVec2(230 * s, 44 * s), !running, t)) play();

    ImGui::SetCursorPos(ImVec2(m, h - 22 * s));
    ImGui::PushFont(F_SMALL);
    // A fresh status message hides the unsaved notice, which returns once the message expires if
    // changes remain.
    if (status_fresh(now_seconds()))
        text_fitted(g_status_col, g_status.c_str(), w - 2 * m);
    else if (dirty)
        text_fitted(C_ORANGE, tr(Str::UNSAVED), w - 2 * m);
    else
        text_fitted(C_MUTED, tr(Str::OWN_COPY_ONLY), w - 2 * m);
    ImGui::PopFont();
}
