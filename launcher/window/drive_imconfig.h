#pragma once
// Dear ImGui's configuration in the headless test build: the item hooks are on, so the script can
// find items and see clashing IDs, and a failed check ends the program in every build type.
#define IMGUI_ENABLE_TEST_ENGINE
[[noreturn]] void drive_assert_failed(const char* expression, const char* file, int line);
#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : drive_assert_failed(#_EXPR, __FILE__, __LINE__))
