#!/usr/bin/env bash
# Translates the sample jobs into out/examples and checks every module with spirv-val:
# examples/translate.sh [BUILD_DIR]   (run from anywhere; the job paths are relative to the root)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
"$root/scripts/build.sh" "$dir"
cd "$root"
status=0
"$dir/brem_xlate/brem_xlate" examples/jobs.json out/examples || status=$?
for module in out/examples/*.spv; do
  [ -e "$module" ] || continue
  spirv-val --target-env vulkan1.1 "$module" && echo "spirv-val ok: $module"
done
exit $status
