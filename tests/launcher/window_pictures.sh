#!/usr/bin/env bash
# Pictures of the launcher window on a real X display (Xvfb): the build screen of "--check-now"
# with a check under way, and the play screen of a built game, in both languages.
#   window_pictures.sh PROGRAM PIPELINE [RUNNER]
# PROGRAM is the test build (launcher_drive, which reads the frame back); PIPELINE stands in for
# the project's tools/make_build.py: tests/launcher/data/make_build.py run by Python, or under
# wine launcher_test_child.exe placed as the project's own Python. Each picture must show what
# tests/launcher/picture.py asks of it. With FERROW_PICTURES=DIR the PNGs are kept in DIR (the
# README's pictures: FERROW_PICTURES=docs scripts/wine-tests.sh).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/launcher/cases.sh
source "$here/cases.sh"
program=$1
pipeline=$2
runner=${3:-}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C.UTF-8
unset SDL_VIDEODRIVER SDL_RENDER_DRIVER
# Under the sanitizers: SDL unloads Mesa's swrast_dri.so at exit, which leaves its allocations
# unreachable and their module unnamed, so leak checking cannot tell them from ours here. The
# headless drive (window_drive.sh) runs the same window code with leak checking on.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

font=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf
if [ ! -f "$font" ] || ! command -v Xvfb >/dev/null; then
  echo "FAIL: needs Xvfb and $font (scripts/setup.sh installs them)"
  exit 1
fi

# A display of our own; Xvfb writes its number once it is ready.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 2> "$work/xvfb.log" &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")"
  exit 1
fi
DISPLAY=":$(cat "$work/display")"
export DISPLAY
if [ -n "$runner" ]; then
  # Wine's own window management makes every window close wait; this display has no manager.
  "$runner" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
fi

# picture NAME SCREEN LANG: a project root, one run, one checked picture.
picture_one() {
  local name=$1 screen=$2 lang=$3
  local root=$work/$name dump=$work/$name/"Game Files"
  mkdir -p "$root/tools" "$root/runtime/ui/fonts" "$root/build" "$dump"
  cp "$font" "$root/runtime/ui/fonts/"
  echo 1.4.0 > "$root/VERSION"
  printf 'lang=%s\ndeck=0\nwindows=1\n' "$lang" > "$root/launcher.ini"
  : > "$dump/Quorvane Zudura [0100F4E70C2B6000][v0].nsp"
  : > "$dump/Quorvane Zudura [0100F4E70C2B6800][v131072].nsp"
  : > "$dump/Quorvane Zudura Expansion [0100F4E70C2B7001][v0].nsp"
  : > "$dump/prod.keys"
  local args=() steps
  if [ -n "$runner" ]; then
    : > "$root/tools/make_build.py"
    mkdir -p "$root/python"
    cp "$pipeline" "$root/python/python.exe"
  else
    cp "$pipeline" "$root/tools/make_build.py"
  fi
  if [ "$screen" = play ]; then
    mkdir -p "$root/dist/brem-windows"
    : > "$root/dist/brem-windows/brem.exe"
    echo '{"version": "1.4.0"}' > "$root/build/forge-state.json"
    printf '[display]\nFULLSCREEN = 0\nWINDOW_SIZE = 1600x900\n[input]\nINVERT_RY = 1\n' \
      > "$root/dist/brem-windows/brem.ini"
    steps="20:shot:picture.bmp;30:quit"
  else
    args=(--check-now)
    # The loop waits for the pipeline's last line.
    steps="5:waitlog:1/2114 vs_0001a3f0;20:shot:picture.bmp;30:quit"
  fi
  cp "$program" "$root/"
  local status=0
  (cd "$root" && FERROW_DRIVE="$steps" timeout 120 ${runner:+"$runner"} "./$(basename "$program")" "${args[@]}") \
    2> "$root/stderr" || status=$?
  if [ "$status" -ne 0 ] || [ ! -f "$root/picture.bmp" ]; then
    echo "FAIL $name: exit $status, $(grep '^drive:' "$root/stderr" | head -3)"
    return
  fi
  if ! python3 "$here/picture.py" "$root/picture.bmp" "$work/$name.png" "$screen"; then
    echo "FAIL $name"
    return
  fi
  echo "ok   $name"
  if [ -n "${FERROW_PICTURES:-}" ]; then
    mkdir -p "$FERROW_PICTURES"
    cp "$work/$name.png" "$FERROW_PICTURES/launcher-$name.png"
  fi
}

picture() { case_start "$1" picture_one "$@"; }

picture build-en build en
picture build-pt build pt
picture play-en  play  en
picture play-pt  play  pt
cases_finish
