#include "launcher/build_state.h"
#include "launcher/paths.h"
#include "launcher/play.h"
#include "launcher/report.h"
#include "launcher/status.h"
#include "launcher/texts.h"
#include "window/screens.h"
#include "window/widgets.h"

namespace {

void panel(const char* id, Str title, Str note, const std::vector<Opt>& table, std::vector<std::string>& values,
           ImVec2 size, bool frame_rate) {
    const float s = g_scale;
    panel_begin(id, tr(title), size);
    opt_table(id[0] == 'g' ? "##gfx" : "##ctl", table, values);
    if (frame_rate) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6 * s, 4 * s));
        if (ImGui::BeginTable("##fps", 2, ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch, 0.46f);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch, 0.54f);
            ImGui::TableNextRow();
            const Str cells[2] = {Str::FRAME_RATE, Str::FPS_30};
            const Colour colours[2] = {C_TEXT, C_ORANGE};
            for (int c = 0; c < 2; ++c) {
                ImGui::TableSetColumnIndex(c);
                ImGui::AlignTextToFramePadding();
                ImGui::TextColored(colour_vec(colours[c]), "%s", tr(cells[c]));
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
    ImGui::SetCursorPosY(size.y - 2.2f * ImGui::GetTextLineHeightWithSpacing());
    ImGui::PushFont(F_SMALL);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(colour_vec(C_MUTED), "%s", tr(note));
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

bool row_button(Str text, const char* id, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    const std::string label = lab(text, id);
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
    const ImVec2 size(((w - 2 * m) - 16 * s) / 2, h - y0 - 70 * s - 12 * s);
    ImGui::SetCursorPos(ImVec2(m, y0));
    panel("gfx", Str::GRAPHICS, Str::GFX_NOTE, GFX, g_vals_gfx, size, true);
    ImGui::SameLine(0, 16 * s);
    panel("ctl", Str::CONTROLS_AND_SOUND, Str::CTL_NOTE, CTL, g_vals_ctl, size, false);

    const bool dirty = ini_dirty();
    ImGui::SetCursorPos(ImVec2(m, h - 70 * s));
    if (row_button(Str::REPORT, "report", g_job_state.load() != 1)) start_report();
    if (row_button(Str::GAME_FOLDER, "gfolder", true)) open_path(game_dir());
    if (row_button(Str::BUILD_AGAIN, "again", true)) screen = 0;
    if (row_button(Str::SAVE, "save", dirty)) {
        const bool written = ini_save();
        set_status(tr(written ? Str::SETTINGS_SAVED : Str::INI_NOT_WRITTEN), ini_dirty() ? C_RED : C_OK, 8.0);
    }
    if (row_button(Str::CLOSE, "close", true)) quit = true;

    const bool running = game_running();
    early_exit_check();
    ImGui::SetCursorPosX(w - m - 230 * s);
    if (big_button("play", tr(running ? Str::PLAYING : Str::PLAY), ImVec2(230 * s, 44 * s), !running, t)) play();

    ImGui::SetCursorPos(ImVec2(m, h - 22 * s));
    ImGui::PushFont(F_SMALL);
    if (status_fresh(now_seconds()))
        ImGui::TextColored(colour_vec(g_status_col), "%s", g_status.c_str());
    else if (dirty)
        ImGui::TextColored(colour_vec(C_ORANGE), "%s", tr(Str::UNSAVED));
    else
        ImGui::TextColored(colour_vec(C_MUTED), "%s", tr(Str::OWN_COPY_ONLY));
    ImGui::PopFont();
}
