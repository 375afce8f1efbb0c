#!/usr/bin/env bash
# Fetches the launcher window's libraries from Debian's source packages and builds them into a
# cache outside the clone, keyed by version; prints the environment that finds them:
#   FERROW_SDL3_LINUX=<install prefix>      SDL3, static, for Linux
#   FERROW_SDL3_WINDOWS=<install prefix>    SDL3, static, for Windows x86-64 (mingw-w64)
#   FERROW_IMGUI=<source folder>            Dear ImGui's sources, compiled into the launcher
# The system's apt configuration stays as it is: the sources come through an apt state of our own.
#
#   scripts/window-deps.sh            fetch and build unless cached, then print the environment
#   scripts/window-deps.sh --cached   print the cached environment, or fail without building
# FERROW_SDL3_TARGETS="linux" (or "windows") builds and prints SDL3 for that target only.
set -euo pipefail

mode=fetch
case "${1:-}" in
  "") ;;
  --cached) mode=cached ;;
  *) echo "usage: $0 [--cached]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/apt-state.sh
source "$root/scripts/apt-state.sh"
cache=${XDG_CACHE_HOME:-${HOME:?}/.cache}/ferrow/window
current=$cache/current.env
sdl_version=3.2.10
imgui_version=1.92.2b
read -ra targets <<<"${FERROW_SDL3_TARGETS:-linux windows}"
wanted=(FERROW_IMGUI)
for target in "${targets[@]}"; do
  case $target in
    linux|windows) wanted+=("FERROW_SDL3_${target^^}") ;;
    *) echo "FERROW_SDL3_TARGETS: no target '$target' (linux, windows)" >&2; exit 2 ;;
  esac
done

say() { echo "window-deps: $*" >&2; }

if [ "$mode" != cached ]; then
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
fi
# Every folder the file names exists, and it names each one wanted.
cached_ok() {
  [ -f "$current" ] || return 1
  local key value named=" "
  while IFS='=' read -r key value; do
    [ -e "$value" ] || return 1
    named+="$key "
  done < "$current"
  for key in "${wanted[@]}"; do
    [[ $named == *" $key "* ]] || return 1
  done
}
if cached_ok; then
  cat "$current"
  exit 0
fi
if [ "$mode" = cached ]; then
  say "nothing cached in $cache (run scripts/window-deps.sh)"
  exit 1
fi

# The apt state: Debian's source indexes of the suites that carry the wanted versions.
apt_dir=$cache/apt
apt_state_init "$apt_dir"
cat > "$apt_dir/sources.list.d/ferrow.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
index_read=no
read_index() {
  [ "$index_read" = yes ] && return
  say "reading Debian's source indexes"
  apt_state "$apt_dir" apt-get -qq update >&2
  index_read=yes
}

# The Debian versions of a source package, newest first.
source_versions() {
  apt_state "$apt_dir" apt-cache showsrc "$1" 2>/dev/null |
    awk -v p="$1" '$1 == "Package:" { ours = ($2 == p) } ours && $1 == "Version:" { print $2 }' |
    sort -u | sort -rV
}

# Fetches and unpacks a source package into $3 (Debian's patches applied).
# A subshell, so that its cleanup sees its own variables and leaves the caller's traps alone; a
# failure removes the download folder and whatever was unpacked.
unpack_source() (
  package=$1 version=$2 dest=$3
  work=$(mktemp -d "$cache/fetch.XXXXXX")
  trap '[ $? -eq 0 ] || rm -rf "$dest"; rm -rf "$work"' EXIT
  cd "$work"
  apt_state "$apt_dir" apt-get -qq source --download-only "$package=$version" >&2
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  dpkg-source --no-check --no-copy -x "$work"/*.dsc "$dest" >/dev/null
)

# Dear ImGui: the pinned version, or the newest the registry still carries.
imgui_dir=$cache/imgui-$imgui_version
if [ ! -f "$imgui_dir/src/imgui.h" ]; then
  read_index
  debian=$(source_versions imgui | awk -v v="$imgui_version" 'index($0, v) == 1 { print; exit }')
  if [ -z "$debian" ]; then
    debian=$(source_versions imgui | head -n1)
    [ -n "$debian" ] || { say "Debian carries no imgui source package"; exit 1; }
    imgui_version=${debian%%[-+]*}
    imgui_version=${imgui_version#*:}
    imgui_dir=$cache/imgui-$imgui_version
    say "imgui 1.92.2b is gone from the registry; taking the newest, $debian"
  fi
  if [ ! -f "$imgui_dir/src/imgui.h" ]; then
    say "fetching imgui $debian"
    unpack_source imgui "$debian" "$imgui_dir/src.partial"
    rm -rf "$imgui_dir/src"
    mv "$imgui_dir/src.partial" "$imgui_dir/src"
  fi
fi

# SDL3, built static twice: for Linux and for Windows.
sdl_dir=$cache/sdl3-$sdl_version
unbuilt=()
for target in "${targets[@]}"; do
  [ -f "$sdl_dir/$target/lib/cmake/SDL3/SDL3Config.cmake" ] || unbuilt+=("$target")
done
if [ ${#unbuilt[@]} -gt 0 ]; then
  if [ ! -f "$sdl_dir/src/CMakeLists.txt" ]; then
    read_index
    debian=$(source_versions libsdl3 | awk -v v="$sdl_version" 'index($0, v) == 1 { print; exit }')
    [ -n "$debian" ] || { say "Debian carries no libsdl3 $sdl_version source package"; exit 1; }
    say "fetching libsdl3 $debian"
    unpack_source libsdl3 "$debian" "$sdl_dir/src.partial"
    rm -rf "$sdl_dir/src"
    mv "$sdl_dir/src.partial" "$sdl_dir/src"
  fi
  jobs=$(nproc)
  [ "$jobs" -le 4 ] || jobs=4
  common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST_LIBRARY=OFF
          -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_DOCS=OFF -DSDL_AUDIO=OFF -DSDL_CAMERA=OFF)
  for target in "${unbuilt[@]}"; do
    say "building SDL3 $sdl_version for $target"
    extra=(-DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    # Debian's source leaves out the Direct3D shader headers; OpenGL, Vulkan and software remain.
    [ "$target" = linux ] || extra=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
                                    -DSDL_RENDER_D3D=OFF -DSDL_RENDER_D3D11=OFF -DSDL_RENDER_D3D12=OFF
                                    -DSDL_RENDER_GPU=OFF -DSDL_GPU=OFF)
    rm -rf "$sdl_dir/build-$target" "${sdl_dir:?}/$target"
    cmake -S "$sdl_dir/src" -B "$sdl_dir/build-$target" "${common[@]}" "${extra[@]}" \
          -DCMAKE_INSTALL_PREFIX="$sdl_dir/$target" >/dev/null
    ninja -C "$sdl_dir/build-$target" -j"$jobs" install >/dev/null
    rm -rf "$sdl_dir/build-$target"
  done
fi

{
  for target in "${targets[@]}"; do
    echo "FERROW_SDL3_${target^^}=$sdl_dir/$target"
  done
  echo "FERROW_IMGUI=$imgui_dir/src"
} > "$current.tmp"
mv "$current.tmp" "$current"
cat "$current"
