#!/usr/bin/env bash
# Installs, on a Debian machine, the packages the build and the tests need, when they are missing.
set -euo pipefail

packages=(cmake ninja-build g++ python3 libgtest-dev nlohmann-json3-dev spirv-headers spirv-tools glslang-tools
          libvulkan-dev mesa-vulkan-drivers libbenchmark-dev time clang-format-14 shellcheck
          g++-mingw-w64-x86-64-posix wine64 xvfb fonts-roboto-unhinted)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# The device tests run on a newer lavapipe than the release's own, fetched into a cache.
"$(dirname "$0")/lavapipe.sh" >/dev/null

# The launcher window's libraries (SDL3, Dear ImGui), built into a cache.
"$(dirname "$0")/window-deps.sh" >/dev/null
