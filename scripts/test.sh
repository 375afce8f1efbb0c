#!/usr/bin/env bash
# Sets up, builds and runs every test: once in an optimised build, once under ASan + UBSan.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

# One format for the whole tree.
(cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror)

"$root/scripts/build.sh" build
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs")

# The launcher's Windows build, its tests under wine.
"$root/scripts/wine-tests.sh" build-win

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g" -DFERROW_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs")
