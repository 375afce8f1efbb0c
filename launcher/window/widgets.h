#pragma once
// The launcher's look: fonts, style, and the drawing functions the screens share.
#include <imgui.h>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "theme.h"

extern float g_scale; // display content scale; every scaled size is multiplied by it
extern ImFont* F_BODY;
extern ImFont* F_SMALL;
extern ImFont* F_HEAD;
extern ImFont* F_TITLE;

ImU32 colour_u32(Colour c, float alpha);
ImVec4 colour_vec(Colour c);
ImVec4 colour_vec(Colour c, float alpha);

// Loads the four fonts from root/runtime/ui/fonts/Roboto-Medium.ttf, or the built-in font when
// that file is missing or does not load.
void load_fonts(const std::filesystem::path& root);
// Sets the style values and colours, then scales them by g_scale.
void apply_style();

// The byte length of the UTF-8 character whose lead byte is given.
int utf8_length(unsigned char lead);

// A framed panel as a child window, left open: the caller ends the child, pops two style
// variables and one style colour. With ImGuiChildFlags_AutoResizeY its height follows its content,
// size.y being the least.
void panel_begin(const char* id, const char* title, ImVec2 size, ImGuiChildFlags flags = 0);
// A large hand-drawn action button; true only when clicked while enabled.
bool big_button(const char* id, const char* label, ImVec2 size, bool enabled, float t);
// One line of a check list: a dot, a caption and an optional detail, drawn smaller when the line
// has no room for it, and under the caption when it has none even then.
void status_dot(bool ok, const char* caption, const char* detail);

// Text wrapped at the right edge of the available space.
void text_wrapped(Colour colour, const char* text);
// Text as it is when it fits the available width, in the small font when that makes it fit, else
// wrapped.
void text_shrunk(Colour colour, const char* text);
// One line of text, drawn smaller when it is wider than the given width.
void text_fitted(Colour colour, const char* text, float width);
// Continues the line when an item of the given width fits after the last one; starts a new line
// otherwise. True when it continued the line.
bool same_line_if_fits(float width);
// A check box whose label wraps at the right edge of the available space.
bool check_box(const char* label, bool* value);
// A text input (with a hint when not null) of the given width, its label on its right; narrower
// when the label would pass the right edge, and under its label when it would get too narrow.
bool input_field(const char* label, const char* hint, char* buffer, std::size_t size, float width);
// Pushes the frame padding for a row of buttons with these labels: the style's, or less when the
// row would be wider than the room. The caller pops one style variable.
void push_row_padding(const std::vector<const char*>& labels, float room);
