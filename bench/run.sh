#!/usr/bin/env bash
# Measures brem_xlate: bench/run.sh [BUILD_DIR] [PROGRAMS] [BATCH_JOBS]
# Builds optimised, runs the in-process benchmark (one core), writes the corpus and a batch of
# BATCH_JOBS jobs (default 10,000), then runs the batch and the same jobs in serve mode under
# /usr/bin/time -v and prints throughput and peak memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-bench}
programs=${2:-200}
jobs=${3:-10000}
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
bin="$root/$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== in-process (one core)"
if [ -x "$bin/bench/bench_translate" ]; then
  "$bin/bench/bench_translate" --benchmark_min_time=0.5
fi

echo "== corpus"
"$bin/bench/bench_corpus" "$root/Graphics.Shader/Instructions/BoundEmitters.txt" "$work" "$programs" "$jobs"

# Runs one mode under GNU time; prints wall seconds, jobs per second and peak RSS.
measure() {
  local name=$1; shift
  local log="$work/$name.time"
  local status=0
  /usr/bin/time -v -o "$log" "$@" || status=$?
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  awk -v n="$name" -v w="$wall" -v j="$jobs" -v r="$rss" -v s="$status" \
    'BEGIN {printf "%s: %d jobs in %.2f s = %.0f jobs/s, peak RSS %d KiB (exit %d)\n", n, j, w, (w > 0 ? j / w : 0), r, s}'
}

echo "== command line"
measure batch sh -c '"$1" "$2" "$3" >/dev/null 2>"$4"' sh "$bin/brem_xlate/brem_xlate" "$work/batch.json" "$work/batch-out" "$work/batch.err"
tail -n 1 "$work/batch.err"
measure serve sh -c '"$1" --serve <"$2" >"$3"' sh "$bin/brem_xlate/brem_xlate" "$work/serve.txt" "$work/serve.answers"
echo "serve answers: $(grep -c '^ok ' "$work/serve.answers" || true) ok, $(grep -c '^fail ' "$work/serve.answers" || true) fail"

# Memory across the batch: peak RSS of the first tenth against the whole batch.
tenth=$(( jobs / 10 > 0 ? jobs / 10 : 1 ))
"$bin/bench/bench_corpus" "$root/Graphics.Shader/Instructions/BoundEmitters.txt" "$work/small" "$programs" "$tenth" >/dev/null 2>&1
jobs=$tenth measure batch-first-tenth sh -c '"$1" "$2" "$3" >/dev/null 2>&1' sh "$bin/brem_xlate/brem_xlate" "$work/small/batch.json" "$work/small/out"
