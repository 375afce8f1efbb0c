# shellcheck shell=bash
# Sourced by the window tests: runs their cases four at a time (most of a case's time is spent
# starting up) and shows each one's report in the order the cases were started. Needs $work.
#   case_start NAME COMMAND [ARGS...]   runs COMMAND in the background, keeping its output as NAME's
#   cases_finish                        waits for all; fails when a report holds a line "FAIL..."
case_names=()
case_pids=()
cases_running() {
  local pid n=0
  for pid in "${case_pids[@]}"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
case_start() {
  local name=$1
  shift
  case_names+=("$name")
  while [ "$(cases_running)" -ge 4 ]; do sleep 0.2; done
  "$@" > "${work:?}/$name.report" 2>&1 &
  case_pids+=($!)
}
cases_finish() {
  wait "${case_pids[@]}"
  local name failed=0
  for name in "${case_names[@]}"; do
    cat "$work/$name.report"
    grep -q '^FAIL' "$work/$name.report" && failed=1
  done
  return "$failed"
}
