/*
 * Draws the launcher's controls on Dear ImGui; many helpers measure their text against the room
 * left in the current window and choose a layout from the result. The only state kept here is
 * g_scale and the four font pointers. g_scale has to hold its final value before load_fonts and
 * apply_style run, since both multiply sizes by it, and load_fonts has to run before a helper
 * pushes F_SMALL or F_HEAD. panel_begin and push_row_padding leave ImGui stacks pushed for the
 * caller to pop, while the other helpers restore what they push.
 */
#include "window/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

float g_scale = 1.0f;
ImFont* F_BODY = nullptr;
ImFont* F_SMALL = nullptr;
ImFont* F_HEAD = nullptr;
ImFont* F_TITLE = nullptr;

// The alpha argument replaces the colour's own c.a. GetColorU32 then multiplies it by the style's
// global Alpha, so hand-drawn shapes fade together with ordinary widgets.
ImU32 colour_u32(Colour c, float alpha) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, alpha)); }
ImVec4 colour_vec(Colour c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImVec4 colour_vec(Colour c, float alpha) { return ImVec4(c.r, c.g, c.b, alpha); }

void load_fonts(const std::filesystem::path& root) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const std::filesystem::path file = root / "runtime" / "ui" / "fonts" / "Roboto-Medium.ttf";
    std::error_code error;
    // The error_code overload returns false for a missing or unreadable path instead of throwing,
    // which leads to the built-in font below.
    if (std::filesystem::is_regular_file(file, error)) {
        const std::string name = file.string();
        F_BODY = atlas->AddFontFromFileTTF(name.c_str(), 17 * g_scale);
        // The other sizes come from the same file, so they are tried only once the body size has
        // loaded.
        if (F_BODY) {
            F_SMALL = atlas->AddFontFromFileTTF(name.c_str(), 14 * g_scale);
            F_HEAD = atlas->AddFontFromFileTTF(name.c_str(), 19 * g_scale);
            F_TITLE = atlas->AddFontFromFileTTF(name.c_str(), 44 * g_scale);
        }
    }
    // A later size that fails to load falls back to the body font rather than to nothing.
    if (!F_BODY) F_BODY = atlas->AddFontDefault();
    if (!F_SMALL) F_SMALL = F_BODY;
    if (!F_HEAD) F_HEAD = F_BODY;
    if (!F_TITLE) F_TITLE = F_BODY;
}

// Call once per ImGui context. StyleColorsDark resets colours only, so sizes not assigned here,
// such as ItemInnerSpacing, would be multiplied by g_scale again on a second call.
void apply_style() {
    ImGui::StyleColorsDark();
    ImGuiStyle& st = ImGui::GetStyle();
    st.WindowRounding = 0;
    st.WindowBorderSize = 0;
    st.ChildRounding = 4;
    st.ChildBorderSize = 1;
    st.PopupRounding = 3;
    st.FramePadding = ImVec2(10, 6);
    st.FrameRounding = 3;
    st.ItemSpacing = ImVec2(10, 8);
    st.ScrollbarRounding = 3;
    st.GrabMinSize = 12;
    st.GrabRounding = 3;
    ImVec4* c = st.Colors;
    c[ImGuiCol_Text] = colour_vec(C_TEXT);
    c[ImGuiCol_TextDisabled] = colour_vec(C_MUTED);
    // Fully transparent, so whatever is drawn behind a window shows through; panels get their fill
    // from ChildBg instead.
    c[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ChildBg] = colour_vec(C_PANEL);
    c[ImGuiCol_PopupBg] = ImVec4(0.04f, 0.08f, 0.13f, 0.98f);
    c[ImGuiCol_Border] = colour_vec(C_CYAN, 0.22f);
    c[ImGuiCol_FrameBg] = ImVec4(0.06f, 0.12f, 0.2f, 1);
    c[ImGuiCol_FrameBgHovered] = ImVec4(0.09f, 0.18f, 0.28f, 1);
    c[ImGuiCol_FrameBgActive] = ImVec4(0.11f, 0.22f, 0.34f, 1);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0.2f);
    c[ImGuiCol_ScrollbarGrab] = ImVec4(0.16f, 0.47f, 0.62f, 0.6f);
    c[ImGuiCol_CheckMark] = colour_vec(C_CYAN);
    c[ImGuiCol_SliderGrab] = colour_vec(C_CYAN);
    c[ImGuiCol_SliderGrabActive] = colour_vec(C_ORANGE);
    c[ImGuiCol_Button] = ImVec4(0.08f, 0.2f, 0.3f, 1);
    c[ImGuiCol_ButtonHovered] = ImVec4(0.12f, 0.3f, 0.44f, 1);
    c[ImGuiCol_ButtonActive] = ImVec4(0.16f, 0.4f, 0.56f, 1);
    c[ImGuiCol_Header] = ImVec4(0.1f, 0.26f, 0.38f, 1);
    c[ImGuiCol_HeaderHovered] = ImVec4(0.12f, 0.3f, 0.44f, 1);
    c[ImGuiCol_HeaderActive] = ImVec4(0.16f, 0.4f, 0.56f, 1);
    c[ImGuiCol_Separator] = colour_vec(C_CYAN, 0.25f);
    c[ImGuiCol_TextSelectedBg] = colour_vec(C_CYAN, 0.3f);
    // Has to come last, because the values above are unscaled. ImGui truncates the results: at a
    // scale of 1.25 the frame padding of 10 by 6 becomes 12 by 7.
    st.ScaleAllSizes(g_scale);
}

// The thresholds are tested from the highest down, so 0xE2 gives 3. ASCII and stray continuation
// bytes (0x80 to 0xBF) give 1, so a loop stepping by this length always advances.
int utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

namespace {

// The end of the character starting at p, never past end (a cut sequence ends with the text).
const char* next_char(const char* p, const char* end) {
    const int n = utf8_length(static_cast<unsigned char>(*p));
    // Compares distances, so no pointer past end is formed. A lead byte 0xE2 with two bytes left
    // asks for 3 and gets end.
    return end - p < n ? end : p + n;
}

// Draws text one character at a time, each followed by the extra space; returns the width used
// (including the last character's spacing).
float spaced_text(ImDrawList* dl, ImVec2 at, ImU32 colour, const char* text, float spacing) {
    const char* end = text + std::char_traits<char>::length(text);
    float x = at.x;
    for (const char* p = text; p < end;) {
        const char* q = next_char(p, end);
        dl->AddText(ImVec2(x, at.y), colour, p, q);
        // Must advance exactly as spaced_width does, or a label centred by that width would be
        // drawn off centre.
        x += ImGui::CalcTextSize(p, q).x + spacing;
        p = q;
    }
    return x - at.x;
}

// Measures in the current font, so push the font used for drawing first. Glyphs 10 and 12 wide
// with a spacing of 4 give 14 + 16 = 30, the last spacing included; empty text gives 0.
float spaced_width(const char* text, float spacing) {
    const char* end = text + std::char_traits<char>::length(text);
    float w = 0;
    for (const char* p = text; p < end;) {
        const char* q = next_char(p, end);
        w += ImGui::CalcTextSize(p, q).x + spacing;
        p = q;
    }
    return w;
}

} // namespace

void panel_begin(const char* id, const char* title, ImVec2 size, ImGuiChildFlags flags) {
    const float s = g_scale;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour_vec(C_PANEL));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18 * s, 14 * s));
    // The constraints apply to the next window begun, so they must directly precede BeginChild.
    // They pin the width and take size.y as the least height before it is zeroed; a height of 0
    // lets the content decide.
    if (flags & ImGuiChildFlags_AutoResizeY) {
        ImGui::SetNextWindowSizeConstraints(ImVec2(size.x, size.y), ImVec2(size.x, FLT_MAX));
        size.y = 0;
    }
    // The result is ignored because ImGui requires EndChild whether or not the child is visible.
    ImGui::BeginChild(id, size, ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding | flags);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p0 = ImGui::GetWindowPos();
    const ImVec2 p1(p0.x + ImGui::GetWindowSize().x, p0.y + ImGui::GetWindowSize().y);
    const ImU32 bracket = colour_u32(C_CYAN, 0.9f);
    const float len = 16;
    dl->AddLine(p0, ImVec2(p0.x + len, p0.y), bracket, 2);
    dl->AddLine(p0, ImVec2(p0.x, p0.y + len), bracket, 2);
    dl->AddLine(ImVec2(p1.x, p0.y), ImVec2(p1.x - len, p0.y), bracket, 2);
    dl->AddLine(ImVec2(p1.x, p0.y), ImVec2(p1.x, p0.y + len), bracket, 2);
    dl->AddLine(ImVec2(p0.x, p1.y), ImVec2(p0.x + len, p1.y), bracket, 2);
    dl->AddLine(ImVec2(p0.x, p1.y), ImVec2(p0.x, p1.y - len), bracket, 2);
    dl->AddLine(p1, ImVec2(p1.x - len, p1.y), bracket, 2);
    dl->AddLine(p1, ImVec2(p1.x, p1.y - len), bracket, 2);
    // A null title leaves the same child and style pushes open as the full path, so the caller's
    // cleanup does not depend on it.
    if (!title) return;
    ImGui::PushFont(F_HEAD);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = spaced_text(dl, at, colour_u32(C_ORANGE, 1.0f), title, 2.5f * s);
    // Draw-list text does not move the layout cursor, so this reserves its space. It runs before
    // PopFont because the line height must be that of F_HEAD.
    ImGui::Dummy(ImVec2(w, ImGui::GetTextLineHeight()));
    ImGui::PopFont();
    const ImVec2 u = ImGui::GetCursorScreenPos();
    const float right = u.x + ImGui::GetContentRegionAvail().x;
    // Corners go clockwise from the upper left, so both left corners are opaque and both right
    // ones clear: a one-pixel rule fading to the right.
    dl->AddRectFilledMultiColor(u, ImVec2(right, u.y + 1), colour_u32(C_CYAN, 0.6f), colour_u32(C_CYAN, 0.0f),
                                colour_u32(C_CYAN, 0.0f), colour_u32(C_CYAN, 0.6f));
    ImGui::Dummy(ImVec2(0, 6 * s));
}

bool big_button(const char* id, const char* label, ImVec2 size, bool enabled, float t) {
    const float s = g_scale;
    // The inner button has the fixed name "b", so this scope is what tells two big buttons in one
    // window apart.
    ImGui::PushID(id);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // ImGui asserts that neither dimension is zero. The call also moves the cursor, which is why
    // p0 is read before it.
    const bool clicked = ImGui::InvisibleButton("b", size);
    const ImVec2 p1(p0.x + size.x, p0.y + size.y);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The sine swings the bracket between 0.30 and 0.80, so d pulses from 0.036 to 0.096 under the
    // mouse and rests at 0.03 otherwise.
    const float d = hovered && enabled ? (std::sin(4 * t) * 0.25f + 0.55f) * 0.12f : 0.03f;
    Colour text = C_MUTED;
    if (enabled) {
        const float grow[4] = {8, 6, 4, 2};
        // The outermost ring is the strongest: i = 0 lies 8 pixels out with alpha 4 * d, i = 3
        // lies 2 pixels out with alpha d.
        for (int i = 0; i < 4; ++i)
            dl->AddRect(ImVec2(p0.x - grow[i], p0.y - grow[i]), ImVec2(p1.x + grow[i], p1.y + grow[i]),
                        colour_u32(C_ORANGE, static_cast<float>(4 - i) * d), 6, 0, 2);
        dl->AddRectFilledMultiColor(p0, p1, colour_u32(C_ORANGE, 0.95f), colour_u32(C_RED, 0.95f),
                                    colour_u32(C_RED, 0.85f), colour_u32(C_ORANGE, 0.85f));
        text = C_TEXT;
    } else {
        dl->AddRectFilled(p0, p1, colour_u32(C_MUTED, 0.25f), 4);
    }
    dl->AddRect(p0, p1, colour_u32(text, 0.6f), 4, 0, 1.5f);
    ImGui::PushFont(F_HEAD);
    const float spacing = 4 * s;
    // Removes the spacing after the last character so the visible text is centred. A measured 30
    // with spacing 4 becomes 26 and starts 87 pixels into a 200-pixel button. An empty label has
    // no such spacing to remove.
    const float block = spaced_width(label, spacing) - (*label ? spacing : 0);
    const float top = p0.y + (size.y - ImGui::GetTextLineHeight()) / 2;
    spaced_text(dl, ImVec2(p0.x + (size.x - block) / 2, top), colour_u32(text, text.a), label, spacing);
    ImGui::PopFont();
    ImGui::PopID();
    // The invisible button takes clicks even when drawn as disabled, so they are masked here.
    return clicked && enabled;
}

void status_dot(bool ok, const char* caption, const char* detail) {
    const ImVec2 cur = ImGui::GetCursorScreenPos();
    const ImVec2 c(cur.x + 7, cur.y + ImGui::GetTextLineHeight() / 2);
    const Colour dot = ok ? C_OK : C_RED;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddCircleFilled(c, 5, colour_u32(dot, 1.0f));
    dl->AddCircle(c, 8, colour_u32(dot, 0.35f), 0, 1.5f);
    ImGui::Dummy(ImVec2(20, ImGui::GetTextLineHeight()));
    ImGui::SameLine();
    // Remembered so that a detail moved to the next line starts under the caption, not under the
    // dot.
    const float x = ImGui::GetCursorPosX();
    ImGui::TextColored(colour_vec(ok ? C_TEXT : C_MUTED), "%s", caption);
    if (!detail) return;
    ImGui::SameLine();
    const float room = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcTextSize(detail).x <= room) {
        ImGui::TextColored(colour_vec(C_MUTED), "%s", detail);
        return;
    }
    // Without room on the line: the small font on its baseline, else under the caption.
    const float ascent = ImGui::GetFontBaked()->Ascent;
    ImGui::PushFont(F_SMALL);
    if (ImGui::CalcTextSize(detail).x <= room) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ascent - ImGui::GetFontBaked()->Ascent);
        ImGui::TextColored(colour_vec(C_MUTED), "%s", detail);
    } else {
        // Ends the line that SameLine had reopened, so no blank line appears.
        ImGui::NewLine();
        ImGui::SetCursorPosX(x);
        text_wrapped(C_MUTED, detail);
    }
    ImGui::PopFont();
}

void text_wrapped(Colour colour, const char* text) {
    // A wrap position of 0 means the right edge of the content region.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(colour_vec(colour), "%s", text);
    ImGui::PopTextWrapPos();
}

void text_shrunk(Colour colour, const char* text) {
    const float room = ImGui::GetContentRegionAvail().x;
    if (ImGui::CalcTextSize(text).x <= room) {
        ImGui::TextColored(colour_vec(colour), "%s", text);
        return;
    }
    ImGui::PushFont(F_SMALL);
    const bool fits = ImGui::CalcTextSize(text).x <= room;
    // Popped before the wrapping branch, so text too long even for the small font wraps at the
    // original size.
    ImGui::PopFont();
    if (!fits) {
        text_wrapped(colour, text);
        return;
    }
    ImGui::PushFont(F_SMALL);
    ImGui::TextColored(colour_vec(colour), "%s", text);
    ImGui::PopFont();
}

// A width of 300 in a room of 210 at size 18 gives 18 * 0.7 = 12.6, floored to 12. In a room of
// 100 the factor stops at 0.5, so the text is drawn at size 9 and runs past the room. A room of
// zero or less leaves the size alone.
void text_fitted(Colour colour, const char* text, float room) {
    const float width = ImGui::CalcTextSize(text).x;
    // Down to half size; a longer text would be unreadable anyway.
    const bool shrink = width > room && room > 0;
    if (shrink) ImGui::PushFont(nullptr, std::floor(ImGui::GetFontSize() * std::max(0.5f, room / width)));
    ImGui::TextColored(colour_vec(colour), "%s", text);
    if (shrink) ImGui::PopFont();
}

bool same_line_if_fits(float width) {
    // The room can only be measured from the position after the last item, so the line is
    // continued first and ended again by NewLine if the item does not fit.
    ImGui::SameLine();
    if (width <= ImGui::GetContentRegionAvail().x) return true;
    ImGui::NewLine();
    return false;
}

bool check_box(const char* label, bool* value) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui sets this for collapsed or clipped windows; the value stays untouched.
    if (window->SkipItems) return false;
    const ImGuiStyle& style = g.Style;
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float box = ImGui::GetFrameHeight();
    // Kept at 1 or more because ImGui takes a wrap width of zero or less to mean no wrapping.
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x - box - style.ItemInnerSpacing.x);
    if (ImGui::CalcTextSize(label, end).x <= wrap) return ImGui::Checkbox(label, value);
    // ImGui's check box, with the label wrapped beside the box.
    const ImGuiID id = window->GetID(label);
    const ImVec2 text = ImGui::CalcTextSize(label, end, false, wrap);
    const ImVec2 pos = window->DC.CursorPos;
    // Covers box and label, so a click on either toggles. With a font of 17 and padding of 6 the
    // box is 29 high, and a two-line label makes the item 34 + 12 = 46 high.
    const ImRect total(pos, ImVec2(pos.x + box + style.ItemInnerSpacing.x + text.x,
                                   pos.y + std::max(box, text.y + style.FramePadding.y * 2)));
    ImGui::ItemSize(total, style.FramePadding.y);
    // False when the item is clipped. ItemSize has already advanced the layout, so scrolling still
    // counts its height.
    if (!ImGui::ItemAdd(total, id)) return false;
    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(total, id, &hovered, &held);
    if (pressed) {
        *value = !*value;
        ImGui::MarkItemEdited(id);
    }
    const ImRect check(pos, ImVec2(pos.x + box, pos.y + box));
    ImGui::RenderNavCursor(total, id);
    const ImGuiCol frame = held && hovered ? ImGuiCol_FrameBgActive
                           : hovered       ? ImGuiCol_FrameBgHovered
                                           : ImGuiCol_FrameBg;
    ImGui::RenderFrame(check.Min, check.Max, ImGui::GetColorU32(frame), true, style.FrameRounding);
    if (*value) {
        // A box of 29 gives a pad of 4 and a mark 21 wide.
        const float pad = std::max(1.0f, std::trunc(box / 6.0f));
        ImGui::RenderCheckMark(window->DrawList, ImVec2(check.Min.x + pad, check.Min.y + pad),
                               ImGui::GetColorU32(ImGuiCol_CheckMark), box - pad * 2.0f);
    }
    ImGui::RenderTextWrapped(ImVec2(check.Max.x + style.ItemInnerSpacing.x, pos.y + style.FramePadding.y), label, end,
                             wrap);
    IMGUI_TEST_ENGINE_ITEM_INFO(
        id, label,
        g.LastItemData.StatusFlags | ImGuiItemStatusFlags_Checkable | (*value ? ImGuiItemStatusFlags_Checked : 0));
    return pressed;
}

// The size is the buffer's full capacity, terminating null included.
bool input_field(const char* label, const char* hint, char* buffer, std::size_t size, float width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* end = ImGui::FindRenderedTextEnd(label);
    const float room = ImGui::GetContentRegionAvail().x;
    // Never narrower than its hint, nor than half the room when the label can go above it.
    const float least = std::min(room, std::max(hint ? ImGui::CalcTextSize(hint).x + 2 * style.FramePadding.x : 0.0f,
                                                std::min(width, room / 2)));
    const float beside = room - style.ItemInnerSpacing.x - ImGui::CalcTextSize(label, end).x;
    // With a room of 400, a width of 300 and a short hint, least is 200. A label 150 wide and a
    // gap of 4 leave 246, so the field stays beside it at that width; a label 230 wide leaves 166
    // and goes above a field of 300.
    if (beside >= least) {
        ImGui::SetNextItemWidth(std::min(width, beside));
        return hint ? ImGui::InputTextWithHint(label, hint, buffer, size) : ImGui::InputText(label, buffer, size);
    }
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(label, end);
    ImGui::PopTextWrapPos();
    // The hidden part alone keeps the field's identity ("###id" hashes as "text###id" does).
    const char* hidden = *end ? end : "##field";
    ImGui::SetNextItemWidth(std::min(room, std::max(width, least)));
    return hint ? ImGui::InputTextWithHint(hidden, hint, buffer, size) : ImGui::InputText(hidden, buffer, size);
}

void push_row_padding(const std::vector<const char*>& labels, float room) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // An empty list is guarded because size() - 1 would wrap around; sides is then 0 and the
    // division below is skipped.
    float fixed = style.ItemSpacing.x * static_cast<float>(labels.size() > 0 ? labels.size() - 1 : 0);
    for (const char* label : labels) fixed += ImGui::CalcTextSize(label, nullptr, true).x;
    const float sides = 2.0f * static_cast<float>(labels.size());
    float pad = style.FramePadding.x;
    // Three labels totalling 240 plus two gaps of 10 make 260 fixed. In a room of 296 the six
    // sides get 36 / 6 = 6 each instead of 10. The least padding is 2, so a very tight row can
    // still overflow.
    if (sides > 0 && fixed + sides * pad > room) pad = std::max(2.0f, std::floor((room - fixed) / sides));
    // Pushed even when the padding is unchanged, so the caller's single pop always matches.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad, style.FramePadding.y));
}
