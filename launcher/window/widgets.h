#pragma once
// The launcher's look: fonts, style, and the drawing functions the screens share.
#include <imgui.h>

#include <filesystem>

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
// variables and one style colour.
void panel_begin(const char* id, const char* title, ImVec2 size);
// A large hand-drawn action button; true only when clicked while enabled.
bool big_button(const char* id, const char* label, ImVec2 size, bool enabled, float t);
// One line of a check list: a dot, a caption and an optional detail.
void status_dot(bool ok, const char* caption, const char* detail);
