#!/usr/bin/env bash
# Drives the launcher window headless (offscreen video, software renderer) with scripted input:
#   window_drive.sh PROGRAM [RUNNER [PIPELINE]]   (RUNNER: e.g. wine for the Windows build)
# PIPELINE stands in for the project's tools/make_build.py, as in window_pictures.sh: by default
# tests/launcher/data/make_build.py run by Python; under wine launcher_test_child.exe.
# Each case makes a project root, runs 100 frames of one screen with its steps (one every 6 frames,
# see launcher/window/drive.h for the actions and how they name items) and checks that the program
# ends cleanly, that no ImGui check failed and no two items shared an ID, and that brem.ini and
# launcher.ini hold exactly what the clicks say. The fit and log cases at the end check what the
# window shows instead: every text whole, at each size, scale and font; the log's last line in view.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/launcher/cases.sh
source "$here/cases.sh"
program=$1
runner=${2:-}
pipeline=${3:-$here/data/make_build.py}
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
#   With first=N the steps begin at frame N (default 10); with dump_files=N the game folder holds
#   N empty files in subfolders of 1000.
run_case_one() {
  local name=$1 screen=$2 start_lang=$3 steps=$4 want_ini=$5
  shift 5
  local root=$work/$name game=$work/$name/dist/brem-windows
  mkdir -p "$root/tools" "$root/build" "$game"
  if [ "${dump_files:-0}" -gt 0 ]; then
    local k
    for ((k = 0; k * 1000 < dump_files; k++)); do
      mkdir -p "$root/Game Files/d$k"
      (cd "$root/Game Files/d$k" && seq -f "f%g.nsp" $((k * 1000)) $((k * 1000 + 999)) | head -n $((dump_files - k * 1000)) | xargs touch)
    done
  fi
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
  local script="" frame=${first:-10} step
  IFS=';' read -ra list <<< "$steps"
  for step in "${list[@]}"; do
    script+="$frame:$step;"
    frame=$((frame + 6))
  done
  script+="$((frame > 100 ? frame : 100)):quit"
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
# While the window is hidden the loop sleeps in its wait for events; shown, it draws again and takes
# input. Without vsync (this renderer) the frame rate stays capped.
run_case hidden_waits       build  en  "hide;expect:idle;expect:idle;show;expect:awake;click:PT;expect:paced" \
                                       "$ini"  lang=pt
# A folder larger than the scan's limit is scanned a slice a frame: under way from the first frame,
# done later while the frames go on, and the window takes input meanwhile.
first=1 dump_files=20050 \
run_case scan_spread        build  en  "expect:scanning;click:PT;expect:scanning;waitscan;expect:scanned;expect:paced" \
                                       "$ini"  lang=pt

roboto=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf

# The texts' fit: fit_case NAME SCALE FONT [notice] runs the launcher at that display scale, with
# Roboto or the built-in font, on a built game whose dump lacks the title ids and the keys (the
# longest details), and checks every text at the default and the minimum window size, in both
# languages, on the play screen and on the build screen with "send" ticked and Advanced open; at
# the default size no panel may need scrolling either.
# With "notice" the built game is older than the sources and the dump is missing: the build
# screen shows the version notice and "folder not found".
fit_case_one() {
  local name=$1 scale=$2 font=$3 notice=${4:-}
  local root=$work/$name game=$work/$name/dist/brem-windows
  mkdir -p "$root/tools" "$root/build" "$game" "$root/dist/brem-deck/brem" "$root/Game Files"
  : > "$root/tools/make_build.py"
  : > "$root/Game Files/base.nsp"
  : > "$root/Game Files/update.nsp"
  printf 'lang=en\n' > "$root/launcher.ini"
  : > "$game/brem.exe"
  echo 1.0 > "$root/VERSION"
  echo '{"version": "1.0"}' > "$root/build/forge-state.json"
  if [ "$font" = roboto ]; then
    mkdir -p "$root/runtime/ui/fonts"
    if ! cp "$roboto" "$root/runtime/ui/fonts/"; then
      echo "FAIL $name: needs $roboto (scripts/setup.sh installs it)"
      return
    fi
  fi
  local size
  size=$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1100 * s, 800 * s }')
  local steps=(fit:all click:PT fit:all resize:1x1 fit click:EN fit
               click:###again fit click:###send click:###adv fit click:PT fit
               "resize:$size" fit:all click:EN fit:all)
  if [ -n "$notice" ]; then
    echo 1.1 > "$root/VERSION"
    rm -r "$root/Game Files"
    steps=(fit:all click:###send click:###adv fit click:PT fit resize:1x1 fit click:EN fit)
  fi
  local script="" frame=10 step
  for step in "${steps[@]}"; do
    script+="$frame:$step;"
    frame=$((frame + 6))
  done
  script+="$frame:quit"
  cp "$program" "$root/"
  local status=0
  (cd "$root" && FERROW_DRIVE="$script" FERROW_DRIVE_SCALE=$scale timeout 60 ${runner:+"$runner"} "./$(basename "$program")") \
    2> "$root/stderr" || status=$?
  if [ "$status" -eq 0 ] && ! grep -q '^drive:' "$root/stderr"; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit $status"
    grep '^drive:' "$root/stderr" | head -20 | sed 's/^/  /'
  fi
}

fit_case() { case_start "$1" fit_case_one "$@"; }

fit_case fit_1_roboto       1    roboto
fit_case fit_1_builtin      1    builtin
fit_case fit_1.5_roboto     1.5  roboto
fit_case fit_1.5_builtin    1.5  builtin
fit_case fit_notice         1    roboto   notice

# The log's end once a build is over: tail_case NAME LANG SCENARIO STEPS. The pipeline stand-in
# plays SCENARIO, the game folder's name: "log then fail" prints a long log and fails, "log then
# wait" prints it and waits to be cancelled. The frame after the build starts or is cancelled
# waits for its end, so the last lines are first drawn by a frame with no build running.
tail_case_one() {
  local name=$1 lang=$2 scenario=$3 script=$4
  local root=$work/$name dump=$work/$name/$scenario
  mkdir -p "$root/tools" "$dump"
  : > "$dump/prod.keys"
  printf 'lang=%s\ngame_dir=%s\n' "$lang" "$dump" > "$root/launcher.ini"
  if [ -n "$runner" ]; then
    : > "$root/tools/make_build.py"
    mkdir -p "$root/python"
    cp "$pipeline" "$root/python/python.exe"
  else
    cp "$pipeline" "$root/tools/make_build.py"
  fi
  cp "$program" "$root/"
  local status=0
  (cd "$root" && FERROW_DRIVE="$script" timeout 90 ${runner:+"$runner"} "./$(basename "$program")") 2> "$root/stderr" ||
    status=$?
  if [ "$status" -eq 0 ] && ! grep -q '^drive:' "$root/stderr"; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit $status"
    grep '^drive:' "$root/stderr" | head -20 | sed 's/^/  /'
  fi
}

tail_case() { case_start "$1" tail_case_one "$@"; }

tail_case tail_failed     pt "log then fail" \
  "5:resize:1x1;10:click:###check;12:waitend;20:logtail:error: the translation stopped;26:fit;30:quit"
tail_case tail_cancelled  en "log then wait" \
  "10:click:###check;20:waitlog:line 80;26:fit;30:click:###cancel;32:waitend;40:logtail:cancelled by the user;46:fit;50:quit"
cases_finish
