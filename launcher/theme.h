/*
 * Holds the launcher's shared palette: a plain four-float colour type and inline constants of it,
 * so a shade has the same value in each file that includes it.
 */
#pragma once
// The launcher's named colours (RGBA, 0 to 1).

struct Colour {
    float r, g, b, a;
};

inline constexpr Colour C_OK = {0.38f, 0.9f, 0.66f, 1.0f};
inline constexpr Colour C_TEXT = {0.902f, 0.945f, 1.0f, 1.0f};
inline constexpr Colour C_MUTED = {0.56f, 0.66f, 0.76f, 1.0f};
inline constexpr Colour C_PANEL = {0.035f, 0.07f, 0.12f, 0.86f};
inline constexpr Colour C_CYAN = {0.282f, 0.82f, 1.0f, 1.0f};
inline constexpr Colour C_ORANGE = {1.0f, 0.604f, 0.235f, 1.0f};
inline constexpr Colour C_RED = {0.831f, 0.227f, 0.353f, 1.0f};
