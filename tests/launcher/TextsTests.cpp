// The UI text table: complete in both languages, with the placeholders its callers fill.
#include <string>
#include <string_view>

#include "launcher/Check.h"
#include "launcher/platform/platform.h"
#include "launcher/texts.h"

namespace {

int count(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

CASE(Texts, EveryEntryInBothLanguages) {
    CHECK_EQ(STR_COUNT, 79);
    for (int i = 0; i < STR_COUNT; ++i) {
        TRACE("entry " + std::to_string(i));
        for (const char* text : {STR[i].pt, STR[i].en}) {
            REQUIRE_TRUE(text != nullptr);
            CHECK_TRUE(*text != '\0');
            // Valid UTF-8 throughout: no replacement appears when it is converted.
            const std::u16string wide = platform::to_utf16(text);
            CHECK_TRUE(wide.find(u'\ufffd') == std::u16string::npos);
            // Only entries 8 and 49 carry a number, and entry 32 the one line break.
            CHECK_EQ(count(text, "%"), i == 8 || i == 49 ? 1 : 0);
            CHECK_EQ(count(text, "%d"), i == 8 || i == 49 ? 1 : 0);
            CHECK_EQ(count(text, "\n"), i == 32 ? 1 : 0);
        }
    }
    const std::string_view python_en = STR[static_cast<int>(Str::NO_PYTHON)].en;
    const std::string_view python_pt = STR[static_cast<int>(Str::NO_PYTHON)].pt;
    CHECK_TRUE(python_en.ends_with(": ") && python_pt.ends_with(": "));
}

CASE(Texts, LabelsKeepTheirIdAcrossLanguages) {
    g_lang = 1;
    CHECK_EQ(lab(Str::REPORT, "report"), "Report a problem...###report");
    CHECK_EQ(std::string(tr(Str::PLAY)), "PLAY");
    g_lang = 0;
    CHECK_EQ(lab(Str::REPORT, "report"), "Reportar problema...###report");
    CHECK_EQ(std::string(tr(Str::PLAY)), "JOGAR");
    CHECK_EQ(static_cast<int>(Str::PLAY), 57);
    CHECK_EQ(static_cast<int>(Str::GAME_CLOSED_EARLY), 78);
}
