#!/usr/bin/env bash
# The set-up a new machine gets, checked on every test run: scripts/setup.sh against an empty cache
# (XDG_CACHE_HOME in a new temporary folder), so that lavapipe.sh and window-deps.sh fetch and
# build as they do the first time; each must exit 0 and leave in place everything it names. Then
# each one's download is made to break off half-way: the script must fail, leave nothing half-made
# behind, and succeed on the next run. SDL3 is built for Linux only (FERROW_SDL3_TARGETS); the
# Windows build takes the same steps with another toolchain.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache FERROW_SDL3_TARGETS=linux
cache=$XDG_CACHE_HOME/ferrow
mkdir "$XDG_CACHE_HOME"

fail() {
  echo "cold path: $*" >&2
  exit 1
}

# No download folder or partial unpack anywhere in the cache.
check_clean() {
  local left
  left=$(find "$cache" \( -name 'fetch.*' -o -name '*.partial' \) -print)
  [ -z "$left" ] || fail "$1 left behind: $left"
}

# check_env SCRIPT KEY...: the script's cached environment names each KEY, and every path it names
# (LD_LIBRARY_PATH: every folder) exists inside the new cache.
check_env() {
  local script=$1 env key value path paths
  shift
  env=$("$root/scripts/$script" --cached) || fail "$script --cached finds nothing after its first run"
  for key in "$@"; do
    grep -q "^$key=" <<<"$env" || fail "$script names no $key"
  done
  while IFS='=' read -r key value; do
    IFS=: read -ra paths <<<"$value"
    for path in "${paths[@]}"; do
      [[ $path == "$cache"/* ]] || fail "$script's $key=$path is outside the new cache"
      [ -e "$path" ] || fail "$script's $key=$path does not exist"
    done
  done <<<"$env"
}

echo "cold path: scripts/setup.sh on an empty cache"
"$root/scripts/setup.sh" || fail "scripts/setup.sh failed on an empty cache"
check_clean "the first run"
check_env lavapipe.sh VK_ICD_FILENAMES LD_LIBRARY_PATH
check_env window-deps.sh FERROW_SDL3_LINUX FERROW_IMGUI
icd=$("$root/scripts/lavapipe.sh" --cached | sed -n 's/^VK_ICD_FILENAMES=//p')
python3 - "$icd" <<'EOF' || fail "the ICD file $icd names no driver that exists"
import json, os, sys
sys.exit(not os.path.isfile(json.load(open(sys.argv[1], encoding="utf-8"))["ICD"]["library_path"]))
EOF

# apt-get whose package downloads break off: a half-written file in the download folder, then
# apt's failure status. Everything else goes to the real apt-get.
mkdir "$work/broken"
cat > "$work/broken/apt-get" <<EOF
#!/usr/bin/env bash
for arg; do
  case \$arg in
    source|download)
      echo partial > half-written.deb
      echo "E: the connection broke off (cold-path check)" >&2
      exit 100 ;;
  esac
done
exec $(command -v apt-get) "\$@"
EOF
chmod +x "$work/broken/apt-get"

# broken_fetch SCRIPT KEY... : with what it fetched and its environment file removed, SCRIPT runs
# with the broken apt-get, then with the real one.
broken_fetch() {
  local script=$1
  shift
  if PATH=$work/broken:$PATH "$root/scripts/$script" >/dev/null 2>"$work/errors"; then
    fail "$script succeeded though its download broke off"
  fi
  grep -q "cold-path check" "$work/errors" || fail "$script failed before its download: $(cat "$work/errors")"
  check_clean "$script's broken download"
  "$root/scripts/$script" >/dev/null || fail "$script failed after a broken download"
  check_env "$script" "$@"
}
echo "cold path: downloads that break off"
rm -rf "$(dirname "$icd")" "$cache/lavapipe/current.env"
broken_fetch lavapipe.sh VK_ICD_FILENAMES LD_LIBRARY_PATH
rm -rf "$cache"/window/imgui-* "$cache/window/current.env"
broken_fetch window-deps.sh FERROW_SDL3_LINUX FERROW_IMGUI
echo "cold path: passed"
