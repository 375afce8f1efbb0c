#!/usr/bin/env bash
# Sets up, builds brem_xlate optimised as the benchmarks measure it (build-release, -O3) and
# translates the sample jobs (examples/jobs.json) into out/examples, checking every module with
# spirv-val.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "$root/examples/translate.sh" build-release -DCMAKE_BUILD_TYPE=Release
