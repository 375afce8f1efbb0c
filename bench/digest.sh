#!/usr/bin/env bash
# Prints one digest of everything brem_xlate writes for the generated corpus (modules, result
# files, answers), so a change meant only to make translation faster can show it changed nothing:
#   bench/digest.sh [BUILD_DIR] [PROGRAMS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-build}
[[ $bin = /* ]] || bin="$root/$bin"
programs=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/bench/bench_corpus" "$bin/generated/Graphics.Shader/Instructions/BoundEmitters.txt" "$work" "$programs" "$programs" >/dev/null
status=0
"$bin/brem_xlate/brem_xlate" "$work/batch.json" "$work/out" >"$work/summary" 2>"$work/errors" || status=$?
# The job files name the temporary folder; the digest must not.
(cd "$work/out" && sha256sum -- *) | sed "s|$work|WORK|g" >"$work/digests"
cat "$work/summary" "$work/errors" | sed "s|$work|WORK|g" >>"$work/digests"
echo "exit $status" >>"$work/digests"
tail -n 1 "$work/summary"
sha256sum <"$work/digests" | cut -d' ' -f1
