#!/usr/bin/env bash
# Shrinks the module of a program the device and the interpreter disagree on to a small module
# the device still miscomputes:
#   reduce.sh DIR [PATTERN]    (DIR as FERROW_DIFFERENTIAL_DUMP wrote it, for one seed)
# spirv-opt first takes the registers out of variables, then spirv-reduce removes what it can
# while interesting.sh holds. Writes DIR/reduced.spv and DIR/reduced.spvasm.
set -euo pipefail
dir=$(cd "$1" && pwd) pattern=${2:-.}
here=$(cd "$(dirname "$0")" && pwd)
: "${DIFFERENTIAL_MODULE_RUN:?the path of the built DifferentialModuleRun}"
export DIFFERENTIAL_MODULE_RUN
spirv-opt -O "$dir/module.spv" -o "$dir/optimised.spv"
if ! "$here/interesting.sh" "$dir" "$pattern" "$dir/optimised.spv"; then
  echo "the optimised module is not miscomputed (or not evaluated): nothing to reduce" >&2
  exit 1
fi
mkdir -p "$dir/steps"
spirv-reduce "$dir/optimised.spv" -o "$dir/reduced.spv" --temp-file-prefix="$dir/steps/step" \
  -- "$here/interesting.sh" "$dir" "$pattern" >"$dir/reduce.log" 2>&1
rm -rf "$dir/steps"
spirv-dis "$dir/reduced.spv" -o "$dir/reduced.spvasm"
echo "$dir/reduced.spvasm: $(grep -c . "$dir/reduced.spvasm") lines"
