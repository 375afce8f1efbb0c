#!/usr/bin/env bash
# Drives the launcher window headless (offscreen video, software renderer) with scripted input:
#   window_drive.sh PROGRAM [RUNNER]   (RUNNER: e.g. wine for the Windows build)
# Each case makes a project root, runs 100 frames of one screen with its steps (one every 6 frames,
# see launcher/window/drive.h for the actions and how they name items) and checks that the program
# ends cleanly, that no ImGui check failed and no two items shared an ID, and that brem.ini and
# launcher.ini hold exactly what the clicks say.
set -uo pipefail
# shellcheck source=tests/launcher/cases.sh
source "$(dirname "$0")/cases.sh"
program=$1
runner=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The window surface stays in memory: no OpenGL renderer copies it (nor loads a GL driver, whose
# allocations leak checking could not name once it is unloaded). The Portuguese texts and "×" of
# the scripts travel through the environment: keep them UTF-8.
export SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 LC_ALL=C.UTF-8

# The built game's settings as the user left them: comments, odd spelling and unknown keys stay.
ini=$'; my settings\n[display]\nFULLSCREEN = 0\nWindow_Size=1280x720\nunknown = keep\n\n[input]\nBREM_RUMBLE_STRENGTH = 130\n[language]\nMENU_LANG = en\n'
# $ini with one line replaced: edit OLD NEW
edit() { printf '%s' "${ini/"$1"/"$2"}"; }

# run_case NAME SCREEN LANG STEPS BREM_INI [LAUNCHER_INI_LINES...]
#   SCREEN: play (the game is built) or build; LANG: launcher.ini's language at start;
#   BREM_INI: the whole file expected after the run; then lines launcher.ini must hold.
run_case_one() {
  local name=$1 screen=$2 start_lang=$3 steps=$4 want_ini=$5
  shift 5
  local root=$work/$name game=$work/$name/dist/brem-windows
  mkdir -p "$root/tools" "$root/build" "$game"
  : > "$root/tools/make_build.py"
  printf 'lang=%s\n' "$start_lang" > "$root/launcher.ini"
  printf '%s' "$ini" > "$game/brem.ini"
  echo 1.0 > "$root/VERSION"
  if [ "$screen" = play ]; then
    : > "$game/brem.exe"
    echo '{"version": "1.0"}' > "$root/build/forge-state.json"
  fi
  local inode
  inode=$(stat -c %i "$game/brem.ini")
  local script="" frame=10 step
  IFS=';' read -ra list <<< "$steps"
  for step in "${list[@]}"; do
    script+="$frame:$step;"
    frame=$((frame + 6))
  done
  script+="100:quit"
  cp "$program" "$root/"
  local status=0
  (cd "$root" && FERROW_DRIVE="$script" timeout 60 ${runner:+"$runner"} "./$(basename "$program")") 2> "$root/stderr" ||
    status=$?
  local problems=()
  [ "$status" -eq 0 ] || problems+=("exit $status")
  grep -q '^drive:' "$root/stderr" && problems+=("$(grep '^drive:' "$root/stderr" | head -3)")
  [ "$(cat "$game/brem.ini")" = "${want_ini%$'\n'}" ] ||
    problems+=("brem.ini is"$'\n'"$(cat "$game/brem.ini")")
  # A file that should not change is not even rewritten (a save replaces the file).
  [ "$want_ini" != "$ini" ] || [ "$(stat -c %i "$game/brem.ini")" = "$inode" ] || problems+=("brem.ini was rewritten")
  local line
  for line in "$@"; do
    tr -d '\r' < "$root/launcher.ini" | grep -qxF "$line" || problems+=("launcher.ini lacks '$line'")
  done
  if [ "${#problems[@]}" -eq 0 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name:"
    printf '  %s\n' "${problems[@]}"
  fi
}

run_case() { case_start "$1" run_case_one "$@"; }

#        name               screen start steps / expected brem.ini / launcher.ini lines
# The header's language buttons on both screens.
run_case build_to_english   build  pt  "click:EN"  "$ini"  lang=en
run_case build_to_portug    build  en  "click:PT"  "$ini"  lang=pt
run_case build_same_lang    build  en  "click:EN"  "$ini"  lang=en
run_case play_to_english    play   pt  "click:EN"  "$ini"  lang=en
run_case play_to_portug     play   en  "click:PT"  "$ini"  lang=pt
# The build screen's targets are launcher settings.
run_case build_targets      build  en  "click:###romfs;click:###deck;click?:###romfs;click:###windows" "$ini" \
                                       deck=0 with_romfs=1 windows=1
# Save is disabled until something changes, and nothing is written before it is clicked.
run_case save_untouched     play   en  "click:###save"  "$ini"
run_case edit_unsaved       play   en  "click:FULLSCREEN/##c;click:Fullscreen"  "$ini"
run_case combo_saved        play   en  "click:FULLSCREEN/##c;click:Fullscreen;click:###save" \
                                       "$(edit 'FULLSCREEN = 0' 'FULLSCREEN = 1')"
run_case combo_in_portug    play   en  "click:PT;click:FULLSCREEN/##c;click:Tela cheia;click:###save" \
                                       "$(edit 'FULLSCREEN = 0' 'FULLSCREEN = 1')"  lang=pt
# The window size is picked only while windowed: in fullscreen its combo box does not open.
run_case size_windowed      play   en  "click:WINDOW_SIZE/##c;click:1600 × 900;click:###save" \
                                       "$(edit 'Window_Size=1280x720' 'Window_Size = 1600x900')"
run_case size_fullscreen    play   en  "click:FULLSCREEN/##c;click:Fullscreen;click:WINDOW_SIZE/##c;click?:1600 × 900;click:###save" \
                                       "$(edit 'FULLSCREEN = 0' 'FULLSCREEN = 1')"
# Typed slider values are rounded to the step; new keys go to the end of their section, or
# of the file under a new header.
run_case sliders            play   en  "ctrlclick:RUMBLE_STRENGTH/##s;type:135;key:enter;ctrlclick:VOLUME/##s;type:33;key:enter;click:###save" \
                                       "$(edit 'BREM_RUMBLE_STRENGTH = 130' 'BREM_RUMBLE_STRENGTH = 140')"$'\n\n[audio]\nvolume = 35'
run_case toggle_on          play   en  "click:INVERT_RX/###t;click:###save" \
                                       "$(edit 'BREM_RUMBLE_STRENGTH = 130' $'BREM_RUMBLE_STRENGTH = 130\ninvert_rx = 1')"
run_case toggle_back        play   en  "click:INVERT_RX/###t;click:INVERT_RX/###t;click:###save"  "$ini"
run_case menu_automatic     play   en  "click:MENU_LANG/##c;click:Automatic;click:###save" \
                                       "$(edit 'MENU_LANG = en' 'MENU_LANG = ')"
# Saved edits stay saved; a later unsaved one is not written.
run_case save_then_edit     play   en  "click:ASPECT/##c;click:Stretch;click:###save;click:ASPECT/##c;click:Black bars" \
                                       "$(edit 'unknown = keep' $'unknown = keep\naspect = stretch')"
# Over to the build screen and back, then an edit.
run_case screens_and_back   play   en  "click:###again;click:###back;click:ANISO/##c;click:8x;click:###save" \
                                       "$(edit 'unknown = keep' $'unknown = keep\naniso = 8')"
cases_finish
