/*
 * Holds the interface texts in Portuguese and English and picks one by the current language. A Str
 * value is the index of its row in STR; tr takes that row and returns the side that g_lang
 * selects, and lab builds on tr to make a widget label with a fixed identity. Nothing is cached
 * here, so a change of g_lang shows from the next call on. A string already built from a text,
 * such as the message copied into g_status, stays in its old language until it is set again.
 */
#include "launcher/texts.h"

// 0 selects Portuguese and any other value English. Reading the "lang" row of launcher.ini stores
// 0 for "pt", 1 for "en" and LANG_UNSET for anything else. If tr is called while the value is
// still LANG_UNSET, it follows the same test against 0 as every other value, without an error or a
// fallback of its own.
int g_lang = LANG_UNSET;

// Rows must stand in the order of the Str values, because the names in the comments are not
// checked: a row put in the wrong place shifts the texts after it. Too many rows fail to compile,
// but too few do not. Both sides of a row need the same %d placeholders, since the language is
// chosen at run time. Some texts quote others and must change with them: HOWTO_3 names the BUILD
// button, and GAME_CLOSED_EARLY names the REPORT button. NO_PYTHON ends in a colon and a space so
// that a detail can follow it.
const TextPair STR[STR_COUNT] = {
    /* BANNER */ {"VARROWFEN  ·  RECOMPILADO", "VARROWFEN  ·  RECOMPILED"},
    /* YOUR_COPY */ {"SUA CÓPIA", "YOUR COPY"},
    /* FOLDER_HINT */
    {"Pasta com os NSPs (base, update 1.3.0, DLCs) e o prod.keys",
     "Folder with the NSPs (base, update 1.3.0, DLCs) and prod.keys"},
    /* BROWSE */ {"Procurar...", "Browse..."},
    /* FOLDER_NOT_FOUND */ {"pasta não encontrada", "folder not found"},
    /* BASE_GAME */ {"Jogo base", "Base game"},
    /* UPDATE */ {"Update 1.3.0", "Update 1.3.0"},
    /* DLCS */ {"DLCs", "DLCs"},
    /* N_FOUND */ {"%d encontrado(s)", "%d found"},
    /* CONTENTS_NEVER_SHOWN */ {"(conteúdo nunca exibido)", "(contents never shown)"},
    /* MISSING */ {"(faltando)", "(missing)"},
    /* WHERE_YOU_PLAY */ {"ONDE VAI JOGAR", "WHERE YOU WILL PLAY"},
    /* TARGET_DECK */ {"Steam Deck / Linux", "Steam Deck / Linux"},
    /* TARGET_DECK_THIS_PC */ {"Steam Deck / Linux (este PC)", "Steam Deck / Linux (this PC)"},
    /* WITH_ROMFS */
    {"incluir o romfs.bin (primeira instalação, 10,9 GiB)", "include romfs.bin (first install, 10.9 GiB)"},
    /* SEND_OVER_SSH */ {"enviar ao Deck por SSH no fim", "send to the Deck over SSH at the end"},
    /* USER_AT_ADDRESS */ {"usuário@endereço", "user@address"},
    /* TARGET_WINDOWS */ {"Windows (este PC)", "Windows (this PC)"},
    /* ADVANCED */ {"Avançado", "Advanced"},
    /* WSL_DISTRO */ {"distro do WSL", "WSL distro"},
    /* DISTRO_AUTOMATIC */ {"Brem-Zudura (automática)", "Brem-Zudura (automatic)"},
    /* WORK_FOLDER */ {"pasta de trabalho (Windows)", "work folder (Windows)"},
    /* DEFAULT */ {"padrão", "default"},
    /* BUILD */ {"GERAR", "BUILD"},
    /* BUILDING */ {"GERANDO...", "BUILDING..."},
    /* ONLY_CHECK */ {"Só conferir", "Only check"},
    /* CANCEL */ {"Cancelar", "Cancel"},
    /* PROGRESS */ {"PROGRESSO", "PROGRESS"},
    /* HOWTO_1 */
    {"1. Escolha a pasta com a sua cópia do jogo (NSPs e prod.keys).",
     "1. Pick the folder with your copy of the game (NSPs and prod.keys)."},
    /* HOWTO_2 */
    {"2. Marque onde vai jogar: Steam Deck / Linux, Windows ou os dois.",
     "2. Tick where you will play: Steam Deck / Linux, Windows or both."},
    /* HOWTO_2_DECK */
    {"2. Deixe marcado Steam Deck / Linux (a pasta serve para este PC e para o Deck).",
     "2. Keep Steam Deck / Linux ticked (the folder works on this PC and on the Deck)."},
    /* HOWTO_3 */ {"3. Clique em GERAR e deixe o PC trabalhar.", "3. Click BUILD and let the PC work."},
    /* FIRST_TIME */
    {"A primeira vez leva de 1 a 2 horas (baixa ~2 GB de ferramentas e compila tudo).\nDepois, só o que mudou: "
     "minutos.",
     "The first time takes 1 to 2 hours (downloads ~2 GB of tools and compiles everything).\nAfter that, only what "
     "changed: minutes."},
    /* ALREADY_DONE */ {"(já feito)", "(already done)"},
    /* FILES_CHECKED */ {"Arquivos conferidos: tudo certo.", "Files checked: all good."},
    /* DONE_BUILT */ {"Pronto. O jogo foi gerado.", "Done. The game is built."},
    /* DONE_COPY_DECK */
    {"Pronto. Copie a pasta do Deck para o Steam Deck (veja o guia).",
     "Done. Copy the Deck folder to the Steam Deck (see the guide)."},
    /* FAILED_SEE_LOG */ {"Falhou. Veja o registro abaixo.", "Failed. See the log below."},
    /* CANCELLED */ {"Cancelado.", "Cancelled."},
    /* LOG */ {"Registro", "Log"},
    /* FOLLOW */ {"acompanhar", "follow"},
    /* DECK_FOLDER */ {"Pasta do Deck", "Deck folder"},
    /* OWN_COPY_ONLY */
    {"Use somente a sua cópia, extraída do seu console. Nada do jogo é distribuído: tudo é gerado neste PC.",
     "Use only your own copy, dumped from your console. Nothing from the game is distributed: it is all made on this "
     "PC."},
    /* GUIDE */ {"Guia", "Guide"},
    /* WSL_NEEDED */
    {"O WSL (Linux dentro do Windows) é necessário para a versão do Steam Deck.",
     "WSL (Linux inside Windows) is needed for the Steam Deck version."},
    /* WSL_HOW */
    {"Instale com o botão abaixo (o Windows pede permissão de administrador) e depois reinicie o PC.",
     "Install it with the button below (Windows asks for administrator permission), then restart the PC."},
    /* INSTALL_WSL */ {"Instalar o WSL", "Install WSL"},
    /* WSL_INSTALLING */
    {"Instalando o WSL... siga a janela do Windows.", "Installing WSL... follow the Windows window."},
    /* WSL_INSTALLED */
    {"WSL instalado. Reinicie o PC e abra o launcher de novo.",
     "WSL installed. Restart the PC and open the launcher again."},
    /* WSL_FAILED */
    {"A instalação do WSL não terminou (código %d). Tente de novo ou veja o guia.",
     "The WSL install did not finish (code %d). Try again or see the guide."},
    /* CANCELLED_BY_USER */ {"cancelado pelo usuário", "cancelled by the user"},
    /* NO_PYTHON */ {"não consegui iniciar o Python: ", "could not start Python: "},
    /* NEW_VERSION */
    {"Versão nova do Brem Zudura: gere de novo para atualizar o jogo (só o que mudou é refeito).",
     "New Brem Zudura version: build again to update the game (only what changed is redone)."},
    /* GRAPHICS */ {"GRÁFICOS", "GRAPHICS"},
    /* CONTROLS_AND_SOUND */ {"CONTROLE E SOM", "CONTROLS AND SOUND"},
    /* GFX_NOTE */
    {"Valem na próxima vez que o jogo abrir. Mais opções no jogo: F1.",
     "They apply the next time the game starts. More options in the game: F1."},
    /* CTL_NOTE */
    {"Em jogo, F1 (ou Menos + Mais no controle) abre o menu completo: remapear botões, cores, HDR.",
     "In the game, F1 (or Minus + Plus on a controller) opens the full menu: remap buttons, colours, HDR."},
    /* PLAY */ {"JOGAR", "PLAY"},
    /* PLAYING */ {"JOGANDO", "PLAYING"},
    /* REPORT */ {"Reportar problema...", "Report a problem..."},
    /* REPORT_MAKING */ {"Gerando o relatório...", "Making the report..."},
    /* REPORT_MADE */
    {"brem-report.zip criado (registros e dados do PC, nada do jogo). Arraste-o para a página que abriu no navegador.",
     "brem-report.zip made (logs and PC details, nothing of the game). Drag it into the page that opened in your "
     "browser."},
    /* REPORT_FAILED */ {"O relatório não foi criado.", "The report could not be made."},
    /* GAME_FOLDER */ {"Pasta do jogo", "Game folder"},
    /* LOGS */ {"Registros", "Logs"},
    /* BUILD_AGAIN */ {"Gerar de novo", "Build again"},
    /* BACK_TO_GAME */ {"Voltar ao jogo", "Back to the game"},
    /* SAVE */ {"Salvar", "Save"},
    /* SETTINGS_SAVED */ {"Configurações salvas.", "Settings saved."},
    /* INI_NOT_WRITTEN */ {"Não consegui gravar o brem.ini.", "Could not write brem.ini."},
    /* CLOSE */ {"Fechar", "Close"},
    /* FRAME_RATE */ {"Taxa de quadros", "Frame rate"},
    /* FPS_30 */ {"30 fps (a do jogo)", "30 fps (the game's own)"},
    /* FPS_HELP */
    {"30 FPS é a taxa do próprio jogo: ele anda um passo fixo por quadro. 60 FPS precisa de um patch que ainda não foi "
     "portado.",
     "30 FPS is the game's own rate: it moves a fixed step per frame. 60 FPS needs a patch that is not ported yet."},
    /* UNSAVED */ {"alterações não salvas", "unsaved changes"},
    /* GAME_NOT_STARTED */ {"Não consegui abrir o jogo.", "Could not start the game."},
    /* NO_ID_IN_NAME */ {"(nome sem o ID; conferido ao gerar)", "(no ID in the name; checked when building)"},
    /* NO_AVX2 */
    {"O processador deste PC não tem AVX2 (Intel Core de 4ª geração / AMD Ryzen ou mais novo): o jogo não roda nele.",
     "This PC's processor lacks AVX2 (Intel Core 4th gen / AMD Ryzen or newer): the game cannot run on it."},
    /* GAME_CLOSED_EARLY */
    {"O jogo fechou logo depois de abrir. Use Reportar problema... para mandar o registro.",
     "The game closed right after starting. Use Report a problem... to send its log."},
};

// Returns a pointer into the table, so the caller neither frees it nor needs to copy it to keep
// it; a pointer kept across a language change still shows the old language. The text is returned
// raw: a %d in it is left for the caller to fill in.
const char* tr(Str s) {
    // The index is not range-checked, so s must be a real text; STR_COUNT used as one would read
    // past the end of the table.
    const TextPair& pair = STR[static_cast<int>(s)];
    return g_lang == 0 ? pair.pt : pair.en;
}

// Joins the translated text and a language-independent id. For example, Str::SAVE with the id
// "save" gives "Salvar###save" in Portuguese and "Save###save" in English. The id must differ
// between widgets in the same ID scope, even when their visible texts already differ. The result
// is a new string, so a c_str() taken from it is valid only while that string lives.
std::string lab(Str s, std::string_view id) {
    std::string label = tr(s);
    // By the Dear ImGui convention, the part from ### on is not drawn and alone decides the
    // widget's identity. With the plain text, or with only two #, the identity would change with
    // the language, and a widget would lose its state, such as focus or being open, on a switch.
    label += "###";
    label += id;
    return label;
}
