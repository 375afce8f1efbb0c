/*
 * Draws option rows straight from the tables on every frame, with no widget state of its own: each
 * widget is built from the value string and writes back to it only when the user changes it. The
 * column share is measured first, then each row asks opt_disabled about the current strings before
 * it draws its caption and widget. Texts follow g_lang and sizes follow g_scale, so a change of
 * either shows on the next frame drawn.
 */
#include <algorithm>
#include <cstdio>

#include "window/screens.h"
#include "window/widgets.h"

namespace {

const char* text_of(const TextPair& pair) { return g_lang == 0 ? pair.pt : pair.en; }

// Refers to the item submitted just before the call, so it must directly follow that item.
// AllowWhenDisabled keeps the help reachable on greyed-out options.
void help_tooltip(const Opt& opt) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayShort | ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360 * g_scale);
    ImGui::TextUnformatted(text_of(opt.help));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

} // namespace

// Call it in the window that will hold the table, before the table opens, because the room is that
// window's remaining width. With scale 1, a widest label of 200, padding 8, frame height 24 and
// room 400, need is 246 and the share 0.615. A need of 180 would give 0.45, raised to 0.54; the
// 0.75 cap keeps a quarter for the captions.
float opt_value_share(const std::vector<Opt>& table) {
    float widest = 0;
    for (const Opt& opt : table)
        for (const TextPair& label : opt.labels) widest = std::max(widest, ImGui::CalcTextSize(text_of(label)).x);
    // A combo box's preview starts after the frame padding and ends at its arrow; the cell adds
    // its padding on both sides.
    const float need = widest + ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight() + 2 * 6 * g_scale + 2;
    const float room = ImGui::GetContentRegionAvail().x;
    return room > 0 ? std::clamp(need / room, 0.54f, 0.75f) : 0.54f;
}

void opt_table(const char* id, const std::vector<Opt>& table, std::vector<std::string>& values) {
    const float s = g_scale;
    const float share = opt_value_share(table);
    // BeginTable reads the padding, so it is pushed first. The 6 must match the one in
    // opt_value_share.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6 * s, 4 * s));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn("l", ImGuiTableColumnFlags_WidthStretch, 1 - share);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch, share);
        // Values and table come from the same load; a short list edits only the rows it has.
        const std::size_t rows = std::min(table.size(), values.size());
        for (std::size_t i = 0; i < rows; ++i) {
            const Opt& opt = table[i];
            // Worked out row by row, so an edit made in a row above already counts in this frame.
            const bool disabled = opt_disabled(table, values, i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            text_wrapped(disabled ? C_MUTED : C_TEXT, text_of(opt.label));
            help_tooltip(opt);
            ImGui::TableSetColumnIndex(1);
            ImGui::SetNextItemWidth(-1);
            ImGui::BeginDisabled(disabled);
            // The key keeps "##s", "###t" and "##c" distinct between rows, and drive script
            // targets are spelled with it.
            ImGui::PushID(opt.key);
            std::string& value = values[i];
            if (opt.kind == OPT_SLIDER) {
                int v = opt_int(value);
                if (ImGui::SliderInt("##s", &v, opt.min, opt.max, "%d %%")) value = opt_slider_value(opt, v);
            } else if (opt.kind == OPT_TOGGLE) {
                // Any text but "1" shows as off, and stays as it is until the box is clicked.
                bool checked = value == "1";
                const char* word = g_lang == 0 ? (checked ? "Ligado" : "Desligado") : (checked ? "On" : "Off");
                // The label changes with the state: the id stays fixed.
                char label[64];
                std::snprintf(label, sizeof label, "%s###t", word);
                if (ImGui::Checkbox(label, &checked)) value = checked ? "1" : "0";
            } else {
                // A value not in the list leaves -1: the preview then shows the raw text, no
                // choice is highlighted, and the value survives until another is picked.
                int index = -1;
                for (std::size_t k = 0; k < opt.values.size(); ++k)
                    if (value == opt.values[k]) index = static_cast<int>(k);
                // There may be fewer labels than values: with three values and two labels, the
                // third value has index 2 and is previewed as raw text.
                const bool labelled = index >= 0 && static_cast<std::size_t>(index) < opt.labels.size();
                const char* preview = labelled ? text_of(opt.labels[static_cast<std::size_t>(index)]) : value.c_str();
                if (ImGui::BeginCombo("##c", preview)) {
                    const std::size_t choices = std::min(opt.values.size(), opt.labels.size());
                    for (std::size_t k = 0; k < choices; ++k) {
                        // Choices with the same label still get separate IDs.
                        ImGui::PushID(static_cast<int>(k));
                        if (ImGui::Selectable(text_of(opt.labels[k]), static_cast<int>(k) == index))
                            value = opt.values[k];
                        ImGui::PopID();
                    }
                    ImGui::EndCombo();
                }
            }
            ImGui::PopID();
            ImGui::EndDisabled();
            help_tooltip(opt);
        }
        ImGui::EndTable();
    }
    // Outside the if, since the padding was pushed whether or not the table opened.
    ImGui::PopStyleVar();
}
