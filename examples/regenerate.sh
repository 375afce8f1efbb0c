#!/usr/bin/env bash
# Rebuilds the sample shaders (examples/*.bin) from ExampleShaders.cpp: examples/regenerate.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
"$root/scripts/build.sh" "$dir"
"$root/$dir/tests/brem_xlate/make_examples" "$root/examples"
