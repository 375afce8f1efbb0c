#!/usr/bin/env bash
# Measures brem_xlate as users run it: bench/run.sh [BUILD_DIR] [JOBS] [SIZES]
# Builds the optimised tree scripts/run.sh builds (BUILD_DIR, default build-release), runs the
# in-process benchmark (one core), then for each program size (default "100 1000 5000 20000"
# instructions) writes jobs of that size and runs them in batch mode under GNU time and in serve
# mode through bench_serve, which times each request's round trip. JOBS (default 10,000) is the
# number of 1,000-instruction jobs; other sizes get as many jobs as make the same number of
# instructions, from 20 to JOBS. BREM_XLATE=path measures another binary over the same jobs (the
# "before" of a paired comparison); BENCH_SKIP_INPROCESS=1 skips the in-process part.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-release}
jobs=${2:-10000}
sizes=${3:-100 1000 5000 20000}
cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/$dir" --target brem_xlate/all bench/all >/dev/null
bin="$root/$dir"
xlate=${BREM_XLATE:-$bin/brem_xlate/brem_xlate}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "${BENCH_SKIP_INPROCESS:-}" ] && [ -x "$bin/bench/bench_translate" ]; then
  echo "== in-process (one core, the command line's accessor, debug mode on)"
  "$bin/bench/bench_translate" --benchmark_min_time=0.5
fi

echo "== command line: $xlate"
for size in $sizes; do
  count=$(( jobs * 1000 / size ))
  count=$(( count < 20 ? 20 : count > jobs ? jobs : count ))
  corpus="$work/s$size"
  "$bin/bench/bench_corpus" "$bin/generated/Graphics.Shader/Instructions/BoundEmitters.txt" "$corpus" 20 "$count" "$size" >/dev/null
  log="$corpus/batch.time"
  status=0
  /usr/bin/time -v -o "$log" "$xlate" "$corpus/batch.json" "$corpus/batch-out" >/dev/null 2>"$corpus/batch.err" || status=$?
  awk -F': ' -v size="$size" -v j="$count" -v s="$status" '
    /Elapsed \(wall clock\)/ {n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i]}
    /Maximum resident set size/ {r = $2}
    END {printf "%6d instructions  batch: %d jobs in %.2f s = %.0f jobs/s, peak RSS %d KiB (exit %d)\n", size, j, w, (w > 0 ? j / w : 0), r, s}' "$log"
  printf "%6d instructions  " "$size"
  "$bin/bench/bench_serve" "$xlate" "$corpus/serve.txt" || true
  rm -rf "$corpus"
done
