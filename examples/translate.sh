#!/usr/bin/env bash
# Builds brem_xlate (the program only), translates the sample jobs into out/examples and checks
# every module with spirv-val: examples/translate.sh [BUILD_DIR [CMAKE_OPTIONS...]]. Job paths are
# relative to the repository root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
# The program alone: the tests are the test command's to build.
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
cmake --build "$root/$dir" --parallel "$(nproc)" --target brem_xlate
cd "$root"
status=0
"$dir/brem_xlate/brem_xlate" examples/jobs.json out/examples || status=$?
for module in out/examples/*.spv; do
  [ -e "$module" ] || continue
  if spirv-val --target-env vulkan1.1 "$module"; then
    echo "spirv-val ok: $module"
  else
    status=1
  fi
done
exit $status
