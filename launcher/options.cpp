/*
 * Describes the editable game options as two tables and carries their values between brem.ini and
 * the strings being edited. ini_load fills a current and a saved list for each table, editing
 * changes only the current one, and ini_save writes the rows where the two differ. A value belongs
 * to its option purely by index, so the lists must keep the order of their table. Values stay text
 * throughout; opt_int and opt_slider_value convert to and from numbers. ini_load has to run before
 * the lists hold anything, and both it and ini_save find the file through game_dir.
 */
#include "launcher/options.h"

#include <climits>

#include "launcher/paths.h"

namespace {

// One text for both languages.
constexpr TextPair same(const char* text) { return {text, text}; }

// Values and labels pair up by index, so both lists need the same length and order; the value is
// what gets stored, the label is only its text. The three zeros fill the slider range, which a
// choice does not use.
Opt choice(const char* key, const char* section, const char* def, std::vector<const char*> values,
           std::vector<TextPair> labels, TextPair label, TextPair help, const char* disabled_when = nullptr) {
    return {key, section, def, OPT_CHOICE, std::move(values), std::move(labels), 0, 0, 0, label, help, disabled_when};
}

// The default is text like any stored value, while the range is numeric: RUMBLE_STRENGTH starts at
// "130" within 0 to 300 in steps of 10. Keep a default inside the range and on a step, since
// values_of takes it over without passing it through opt_slider_value.
Opt slider(const char* key, const char* section, const char* def, int min, int max, int step, TextPair label,
           TextPair help) {
    return {key, section, def, OPT_SLIDER, {}, {}, min, max, step, label, help, nullptr};
}

// Takes no default, so every toggle starts at "0". The on state has to be stored as "1" if another
// row is to depend on it, because opt_disabled compares with exactly that text.
Opt toggle(const char* key, const char* section, TextPair label, TextPair help) {
    return {key, section, "0", OPT_TOGGLE, {}, {}, 0, 0, 0, label, help, nullptr};
}

} // namespace

// Each default here also appears among its row's values, so a fresh file still matches an entry.
// The section is independent of the table: OPERATION_MODE sits among the graphics rows but is
// inserted under "language".
const std::vector<Opt> GFX = {
    choice("FULLSCREEN", "display", "0", {"0", "1"}, {{"Janela", "Windowed"}, {"Tela cheia", "Fullscreen"}},
           {"Modo da janela", "Window mode"},
           {"Tela cheia ocupa a tela inteira; F11 alterna durante o jogo.",
            "Fullscreen fills the screen; F11 toggles it while playing."}),
    choice("WINDOW_SIZE", "display", "1920x1080", {"1280x720", "1600x900", "1920x1080", "2560x1440"},
           {same("1280 × 720"), same("1600 × 900"), same("1920 × 1080"), same("2560 × 1440")},
           {"Tamanho da janela", "Window size"},
           {"Tamanho da janela do jogo fora da tela cheia.", "Size of the game window when not fullscreen."},
           "FULLSCREEN"),
    choice("VK_PRESENT", "display", "mailbox", {"mailbox", "fifo", "immediate"},
           {{"Mailbox (recomendado)", "Mailbox (recommended)"}, same("VSync"), {"Imediato", "Immediate"}},
           {"Apresentação", "Presentation"},
           {"Como os quadros prontos chegam à tela. Mailbox: sem rasgos e com pouca espera. VSync: espera a tela. "
            "Imediato: a menor espera, pode rasgar a imagem.",
            "How finished frames reach the screen. Mailbox: no tearing and little waiting. VSync: waits for the "
            "screen. Immediate: the least waiting, may tear."}),
    choice(
        "OUTPUT_RES", "display", "1920x1080", {"1920x1080", "1280x720"},
        {{"1920 × 1080 (a do jogo)", "1920 × 1080 (the game's)"}, {"1280 × 720 (mais leve)", "1280 × 720 (lighter)"}},
        {"Resolução do jogo", "Game resolution"},
        {"O tamanho em que a imagem e a interface são desenhadas. 1920 × 1080 é o do jogo; 1280 × 720 é o da tela "
         "do Steam Deck e poupa a placa de vídeo.",
         "The size the picture and interface are drawn in. 1920 × 1080 is the game's own; 1280 × 720 matches the "
         "Steam Deck's screen and spares the GPU."}),
    choice("OPERATION_MODE", "language", "docked", {"docked", "handheld"},
           {{"TV (mais nítida)", "TV (sharper)"}, {"Portátil (mais leve)", "Handheld (lighter)"}},
           {"Resolução interna", "Internal resolution"},
           {"TV: o jogo desenha na resolução do modo TV, mais nítida e mais pesada. Portátil: a do modo portátil, "
            "mais leve para a placa de vídeo e a bateria.",
            "TV: the game draws at its docked resolution, sharper and heavier. Handheld: its handheld resolution, "
            "lighter on the GPU and the battery."}),
    choice("RENDER_SCALE", "display", "game", {"game", "50", "60", "67", "85", "100"},
           {{"Do jogo (75 %)", "Game (75 %)"}, same("50 %"), same("60 %"), same("67 %"), same("85 %"), same("100 %")},
           {"Escala 3D", "3D render scale"},
           {"Tamanho da cena 3D em relação à resolução do jogo; o FSR do jogo a amplia até esse tamanho. Mais alto: "
            "mais nítido e mais pesado.",
            "Size of the 3D scene relative to the game resolution; the game's FSR scales it up. Higher: sharper and "
            "heavier."}),
    choice("ASPECT", "display", "fit", {"fit", "stretch"}, {{"Barras pretas", "Black bars"}, {"Esticar", "Stretch"}},
           {"Formato da imagem", "Picture shape"},
           {"Numa tela de outro formato (uma imagem 16:9 numa tela 21:9): manter o formato com barras pretas ou "
            "esticar.",
            "On a screen of another shape (a 16:9 picture on a 21:9 screen): keep the shape with black bars, or "
            "stretch it."}),
    choice("ANISO", "display", "game", {"game", "2", "4", "8", "16"},
           {{"Do jogo", "Game"}, same("2x"), same("4x"), same("8x"), same("16x")},
           {"Filtragem de texturas", "Texture filtering"},
           {"Chão, estradas e paredes vistos de lado continuam nítidos na distância. Do jogo: o nível que o jogo "
            "pede, como no console.",
            "Ground, roads and walls seen at a shallow angle stay sharp into the distance. Game: the level the game "
            "asks for, as on the console."}),
    choice("SHADOW_RES", "display", "game", {"game", "1024", "1536", "2048"},
           {{"Do jogo (varia)", "Game (changes)"}, same("1024"), same("1536"), same("2048")}, {"Sombras", "Shadows"},
           {"Tamanho do mapa de sombras do sol. Um tamanho fixo deixa as sombras mais firmes e nítidas; acima de "
            "1024 custa mais da placa de vídeo.",
            "Size of the sun's shadow map. A fixed size keeps shadows steadier and sharper; above 1024 it costs more "
            "GPU time."}),
    choice("PERF_OVERLAY", "display", "off", {"off", "fps", "full"},
           {{"Desligado", "Off"}, same("FPS"), {"Completo", "Full"}},
           {"Indicador de desempenho", "Performance overlay"},
           {"Taxa de quadros no canto da tela. Completo mostra também tempos de quadro, CPU, GPU e memória. F10 "
            "alterna.",
            "Frame rate in the corner of the screen. Full adds frame times, CPU, GPU and memory. F10 cycles it."}),
};

// Keys must stay unique across this table and GFX, because values_of looks a value up by key
// alone, without the section. A disabled_when could not name a GFX row from here: opt_disabled
// searches only the table it is given.
const std::vector<Opt> CTL = {
    choice("PAD_LAYOUT", "input", "auto", {"auto", "console", "xbox"},
           {{"Automático", "Automatic"},
            {"Console (A à direita)", "Console (A right)"},
            {"Xbox (A embaixo)", "Xbox (A bottom)"}},
           {"Layout dos botões", "Button layout"},
           {"Qual botão é o A. Console: o da direita, como no console. Xbox: o de baixo. Automático escolhe pelo "
            "controle.",
            "Which button is A. Console: the right one, as on the console. Xbox: the bottom one. Automatic picks by "
            "controller."}),
    slider("RUMBLE_STRENGTH", "input", "130", 0, 300, 10, {"Vibração", "Vibration"},
           {"Quão forte o controle vibra. 0 desliga.", "How strong the controller vibrates. 0 turns it off."}),
    slider("STICK_DEADZONE", "input", "8", 0, 50, 1, {"Zona morta dos analógicos", "Stick dead zone"},
           {"Quanto o analógico precisa se mover antes de o jogo perceber. Aumente se o personagem ou a câmera andam "
            "sozinhos.",
            "How far a stick must move before the game notices. Raise it if the character or the camera drifts."}),
    toggle("INVERT_RX", "input", {"Inverter câmera (horizontal)", "Invert camera (horizontal)"},
           {"Espelha o eixo horizontal do analógico direito.", "Mirrors the right stick's horizontal axis."}),
    toggle("INVERT_RY", "input", {"Inverter câmera (vertical)", "Invert camera (vertical)"},
           {"Espelha o eixo vertical do analógico direito.", "Mirrors the right stick's vertical axis."}),
    slider("VOLUME", "audio", "100", 0, 100, 5, same("Volume"),
           {"Volume geral do jogo.", "Master volume of the game."}),
    toggle(
        "MUTE_BACKGROUND", "audio", {"Mudo em segundo plano", "Mute in the background"},
        {"Silencia o jogo enquanto outra janela estiver ativa.", "Silences the game while another window is active."}),
    choice("MENU_LANG", "language", "", {"", "pt-BR", "en"},
           {{"Automático", "Automatic"}, same("Português (Brasil)"), same("English")},
           {"Idioma do menu do jogo", "In-game menu language"},
           {"Idioma do menu do port (F1) e do indicador de desempenho. O idioma do jogo em si segue o do sistema.",
            "Language of the port's menu (F1) and the performance overlay. The game's own language follows the "
            "system."}),
};

// Entry i belongs to row i of GFX or CTL. Both are empty until ini_load runs.
std::vector<std::string> g_vals_gfx, g_vals_ctl;
// The baseline that decides what is written and whether there are unsaved edits.
std::vector<std::string> g_saved_gfx, g_saved_ctl;
// Shared by loading and saving; ini_save loads it again, so its contents can be newer than the
// lists above.
GameIni g_ini;

namespace {

// Returns one entry per row, in table order, which the index pairing elsewhere relies on. g_ini
// must already be loaded.
std::vector<std::string> values_of(const std::vector<Opt>& table) {
    std::vector<std::string> values;
    for (const Opt& opt : table) {
        std::string value = g_ini.get(opt.key);
        // An empty value counts as missing. The default lands in both the current and the saved
        // list, so an untouched option is not written: with no VOLUME in the file both hold "100"
        // and set_changed skips the row.
        values.push_back(value.empty() ? std::string(opt.def) : std::move(value));
    }
    return values;
}

// Changes g_ini in memory only; ini_save then writes it out.
void set_changed(const std::vector<Opt>& table, const std::vector<std::string>& values,
                 const std::vector<std::string>& saved) {
    for (std::size_t i = 0; i < table.size() && i < values.size(); ++i) {
        // A row without a saved counterpart counts as changed, and the size check comes first so
        // that saved[i] is not read past its end.
        if (i < saved.size() && values[i] == saved[i]) continue;
        g_ini.set(table[i].key, values[i], table[i].section);
    }
}

} // namespace

// Replaces the current values too, so edits not yet saved are dropped.
void ini_load() {
    g_ini.load(game_dir() / "brem.ini");
    g_vals_gfx = values_of(GFX);
    g_vals_ctl = values_of(CTL);
    // Copied only after both tables are read, so the state right after loading is not dirty.
    g_saved_gfx = g_vals_gfx;
    g_saved_ctl = g_vals_ctl;
}

bool ini_save() {
    // Reloaded first, so what the game or the user changed meanwhile survives.
    g_ini.load(game_dir() / "brem.ini");
    // Compared with the values of the last load or save, not with the file just read. If the game
    // changed VOLUME meanwhile and the user did not, its new value stays; if both changed it, the
    // user's wins.
    set_changed(GFX, g_vals_gfx, g_saved_gfx);
    set_changed(CTL, g_vals_ctl, g_saved_ctl);
    const bool ok = g_ini.save();
    // The baseline moves only after a successful write. After a failure the edits still differ
    // from it, so ini_dirty stays true and the next ini_save tries them again.
    if (ok) {
        g_saved_gfx = g_vals_gfx;
        g_saved_ctl = g_vals_ctl;
    }
    return ok;
}

// Compares contents, so an edit that is undone no longer counts: VOLUME going from "100" to "80"
// and back gives false. Also false before the first load, when all four lists are empty.
bool ini_dirty() { return g_vals_gfx != g_saved_gfx || g_vals_ctl != g_saved_ctl; }

// Stops at the first character that is not a digit, so "1920x1080" gives 1920 and "-5" gives 0.
int opt_int(std::string_view value) {
    long long v = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        // Checked after each digit, so v never grows far past INT_MAX and the long long cannot
        // overflow, however long the text is. "2147483648" gives 2147483647.
        if (v > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(v);
}

std::string opt_slider_value(const Opt& opt, int v) {
    // A step of 0, as choices and toggles have, would make the remainder below divide by zero.
    const int step = opt.step > 0 ? opt.step : 1;
    // Widened before adding, since v + step / 2 could overflow an int near its maximum. With step
    // 10, 134 becomes 139 and is cut to 130, while 135 becomes 140 and stays.
    long long r = static_cast<long long>(v) + step / 2;
    r -= r % step;
    // Clamped after rounding, so rounding cannot push the result out of the range. Steps count
    // from 0, not from min, so a limit that is not a multiple of the step can itself be returned.
    if (r < opt.min) r = opt.min;
    if (r > opt.max) r = opt.max;
    return std::to_string(r);
}

// The result depends on the list passed in: with the current values, WINDOW_SIZE becomes disabled
// as soon as FULLSCREEN is edited to "1", before any save.
bool opt_disabled(const std::vector<Opt>& table, const std::vector<std::string>& values, std::size_t i) {
    if (i >= table.size() || !table[i].disabled_when) return false;
    const std::string_view other = table[i].disabled_when;
    for (std::size_t j = 0; j < table.size() && j < values.size(); ++j) {
        // The string_view makes this compare the text of the keys; two const char* would compare
        // addresses.
        if (table[j].key == other && values[j] == "1") return true;
    }
    return false;
}
