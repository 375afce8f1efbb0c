#!/usr/bin/env bash
# Sets up, builds and runs every test in an optimised build, then the tests that start brem_xlate
# again with its ASan + UBSan build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

# One format for the whole tree, as clang-format 14 (Debian 12's) lays it out: other releases
# place some constructs differently.
(cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror)

# Every tracked shell script, by name or by its first line.
(cd "$root" && git ls-files -z |
   xargs -0 awk 'FNR == 1 { if (FILENAME ~ /\.sh$/ || /^#!.*[\/ ](ba|da)?sh( |$)/) print FILENAME; nextfile }' |
   xargs -d '\n' shellcheck -x)

# The set-up of a new machine, on an empty cache.
"$root/scripts/cold-path.sh"

# Optimised as the program ships (-O3), without debug information, which would double the build.
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs")

# The launcher's Windows build, its tests under wine.
"$root/scripts/wine-tests.sh" build-win

# brem_xlate built with ASan + UBSan, run by the tests that start it (their label); the rest of
# the sanitizer tree is for scripts/sanitize.sh, as building every test program twice would
# double the command's time.
"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-Og -g1" -DFERROW_SANITIZE=ON \
  -- brem_xlate
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
(cd "$root/build" && FERROW_SANITIZED_BREM_XLATE="$root/build-asan/brem_xlate/brem_xlate" \
   ctest --output-on-failure --parallel "$jobs" --label-regex '^brem_xlate$')
