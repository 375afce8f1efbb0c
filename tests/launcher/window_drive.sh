#!/usr/bin/env bash
# Drives the launcher window headless (offscreen video, software renderer) with scripted clicks:
#   window_drive.sh PROGRAM [RUNNER]   (RUNNER: e.g. wine for the Windows build)
# Each case makes a project root, runs 100 frames of one screen with a language click and checks
# that the program ends cleanly and launcher.ini records the language the click chose.
set -uo pipefail
program=$1
runner=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_RENDER_DRIVER=software
# Under the sanitizers, the graphics libraries SDL loads at run time keep allocations past exit that
# leak checking cannot attribute; memory errors are still caught.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The header's language buttons at scale 1 in the 1100-pixel-wide window.
pt_click=1014,27
en_click=1058,27
failures=0
run_case() {
  local name=$1 screen=$2 start_lang=$3 click=$4 want=$5
  local root=$work/$name
  mkdir -p "$root/tools"
  : > "$root/tools/make_build.py"
  printf 'lang=%s\n' "$start_lang" > "$root/launcher.ini"
  if [ "$screen" = play ]; then
    mkdir -p "$root/dist/brem-windows" "$root/build"
    : > "$root/dist/brem-windows/brem.exe"
    echo 1.0 > "$root/VERSION"
    echo '{"version": "1.0"}' > "$root/build/forge-state.json"
  fi
  cp "$program" "$root/"
  local status=0
  (cd "$root" && FERROW_DRIVE="10:click:$click;100:quit" timeout 60 $runner "./$(basename "$program")") ||
    status=$?
  local got
  got=$(sed -n 's/^lang=//p' "$root/launcher.ini" | tr -d '\r')
  if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    echo "FAIL $name: exit $status, lang '$got', expected exit 0 and lang '$want'"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
#        name              screen  start  click        lang after
run_case build_to_english  build   pt     "$en_click"  en
run_case build_to_portug   build   en     "$pt_click"  pt
run_case build_same_lang   build   en     "$en_click"  en
run_case play_to_english   play    pt     "$en_click"  en
run_case play_to_portug    play    en     "$pt_click"  pt
[ "$failures" -eq 0 ]
