#!/usr/bin/env bash
# The interestingness test reduce.sh gives spirv-reduce: exit 0 when MODULE is a valid module
# whose storage buffers the device leaves otherwise than SPIR-V's rules say (spirv_eval.py, which
# refuses a module whose result is undefined), so every step keeps a device that miscomputes a
# well-defined module.
#   interesting.sh DIR PATTERN MODULE
# DIR holds the buffers DifferentialTests dumped; PATTERN is a grep -E pattern the module's text
# must keep (the instruction under suspicion), '.' for any. DIFFERENTIAL_MODULE_RUN names the
# built DifferentialModuleRun; the device is the one scripts/lavapipe.sh fetched.
set -uo pipefail
dir=$1 pattern=$2 module=$3
here=$(cd "$(dirname "$0")" && pwd)
run=${DIFFERENTIAL_MODULE_RUN:?the path of the built DifferentialModuleRun}
driver=$("$here/../../../scripts/lavapipe.sh" --cached) || exit 1
mapfile -t device <<<"$driver"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

spirv-val --target-env vulkan1.1 "$module" >/dev/null 2>&1 || exit 1
spirv-dis --raw-id "$module" -o "$work/text" 2>/dev/null || exit 1
grep -Eq -- "$pattern" "$work/text" || exit 1
timeout 60 "$here/spirv_eval.py" "$dir" "$module" >"$work/defined" 2>/dev/null || exit 1
env "${device[@]}" MESA_SHADER_CACHE_DISABLE=true timeout 60 "$run" "$dir" "$module" >"$work/device" 2>/dev/null || exit 1
! cmp -s "$work/defined" "$work/device"
