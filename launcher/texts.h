#pragma once
// Every fixed text of the launcher, as {Brazilian Portuguese, English} pairs indexed by Str; g_lang
// picks the language for the whole window.
#include <string>
#include <string_view>

enum class Str : int {
    BANNER,               // 0
    YOUR_COPY,            // 1
    FOLDER_HINT,          // 2
    BROWSE,               // 3
    FOLDER_NOT_FOUND,     // 4
    BASE_GAME,            // 5
    UPDATE,               // 6
    DLCS,                 // 7
    N_FOUND,              // 8
    CONTENTS_NEVER_SHOWN, // 9
    MISSING,              // 10
    WHERE_YOU_PLAY,       // 11
    TARGET_DECK,          // 12
    TARGET_DECK_THIS_PC,  // 13
    WITH_ROMFS,           // 14
    SEND_OVER_SSH,        // 15
    USER_AT_ADDRESS,      // 16
    TARGET_WINDOWS,       // 17
    ADVANCED,             // 18
    WSL_DISTRO,           // 19
    DISTRO_AUTOMATIC,     // 20
    WORK_FOLDER,          // 21
    DEFAULT,              // 22
    BUILD,                // 23
    BUILDING,             // 24
    ONLY_CHECK,           // 25
    CANCEL,               // 26
    PROGRESS,             // 27
    HOWTO_1,              // 28
    HOWTO_2,              // 29
    HOWTO_2_DECK,         // 30
    HOWTO_3,              // 31
    FIRST_TIME,           // 32
    ALREADY_DONE,         // 33
    FILES_CHECKED,        // 34
    DONE_BUILT,           // 35
    DONE_COPY_DECK,       // 36
    FAILED_SEE_LOG,       // 37
    CANCELLED,            // 38
    LOG,                  // 39
    FOLLOW,               // 40
    DECK_FOLDER,          // 41
    OWN_COPY_ONLY,        // 42
    GUIDE,                // 43
    WSL_NEEDED,           // 44
    WSL_HOW,              // 45
    INSTALL_WSL,          // 46
    WSL_INSTALLING,       // 47
    WSL_INSTALLED,        // 48
    WSL_FAILED,           // 49
    CANCELLED_BY_USER,    // 50
    NO_PYTHON,            // 51
    NEW_VERSION,          // 52
    GRAPHICS,             // 53
    CONTROLS_AND_SOUND,   // 54
    GFX_NOTE,             // 55
    CTL_NOTE,             // 56
    PLAY,                 // 57
    PLAYING,              // 58
    REPORT,               // 59
    REPORT_MAKING,        // 60
    REPORT_MADE,          // 61
    REPORT_FAILED,        // 62
    GAME_FOLDER,          // 63
    LOGS,                 // 64
    BUILD_AGAIN,          // 65
    BACK_TO_GAME,         // 66
    SAVE,                 // 67
    SETTINGS_SAVED,       // 68
    INI_NOT_WRITTEN,      // 69
    CLOSE,                // 70
    FRAME_RATE,           // 71
    FPS_30,               // 72
    FPS_HELP,             // 73
    UNSAVED,              // 74
    GAME_NOT_STARTED,     // 75
    NO_ID_IN_NAME,        // 76
    NO_AVX2,              // 77
    GAME_CLOSED_EARLY,    // 78
    COUNT
};

struct TextPair {
    const char* pt;
    const char* en;
};

inline constexpr int STR_COUNT = static_cast<int>(Str::COUNT);
extern const TextPair STR[STR_COUNT];

// 0: Brazilian Portuguese, 1: English; LANG_UNSET until launcher.ini or, failing that, the
// system's language has chosen (the texts are then English).
inline constexpr int LANG_UNSET = -1;
extern int g_lang;

// The text of an entry in the current language.
const char* tr(Str s);
// A widget label: the text in the current language, "###" and a fixed id, so the widget keeps its
// identity when the language changes.
std::string lab(Str s, std::string_view id);
