#!/usr/bin/env bash
# Builds the Windows tree (mingw-w64, static) and runs the launcher's Windows tests under wine:
#   scripts/wine-tests.sh [DIR]     (default build-win)
# All tests run in one wine process, since a new prefix takes seconds to set up. The prefix is a
# throw-away one inside the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-win}
"$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
# No Mono or Gecko prompts while the prefix is made.
export WINEPREFIX="$root/$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
status=0
"$wine" "$root/$dir/tests/launcher/LauncherTests.exe" || status=$?
# The window, driven headless, then pictured on Xvfb, when its libraries were built.
if [ -f "$root/$dir/launcher/launcher_drive.exe" ]; then
  "$root/tests/launcher/window_drive.sh" "$root/$dir/launcher/launcher_drive.exe" "$wine" \
    "$root/$dir/tests/launcher/launcher_test_child.exe" || status=$?
  # The prefix's session (its desktop process) was started without a display; the pictures need
  # a new one on theirs.
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  "$root/tests/launcher/window_pictures.sh" "$root/$dir/launcher/launcher_drive.exe" \
    "$root/$dir/tests/launcher/launcher_test_child.exe" "$wine" || status=$?
fi
"$wineserver" -k 2>/dev/null || true
exit "$status"
