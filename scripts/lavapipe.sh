#!/usr/bin/env bash
# Fetches the software Vulkan driver the device tests run on (lavapipe from the backports suite,
# newer than the release's own, which miscomputes loops) into a cache outside the clone, and
# prints the environment that selects it:
#   VK_ICD_FILENAMES=<icd json>
#   LD_LIBRARY_PATH=<folders of the unpacked libraries>
# The system's driver and apt configuration stay as they are: the packages come through an apt
# state of our own and are unpacked with dpkg -x.
#
#   scripts/lavapipe.sh            fetch unless cached, then print the environment
#   scripts/lavapipe.sh --cached   print the cached environment, or fail without fetching
#   scripts/lavapipe.sh --refresh  ask the suite again for its current version
set -euo pipefail

mode=fetch
case "${1:-}" in
  "") ;;
  --cached) mode=cached ;;
  --refresh) mode=refresh ;;
  *) echo "usage: $0 [--cached|--refresh]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/apt-state.sh
source "$root/scripts/apt-state.sh"
cache=${XDG_CACHE_HOME:-${HOME:?}/.cache}/ferrow/lavapipe
current=$cache/current.env

say() { echo "lavapipe: $*" >&2; }

# Several clones on one machine share the cache: one fetch at a time, and the others then find
# its result.
if [ "$mode" != cached ]; then
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
fi
if [ "$mode" != refresh ] && [ -f "$current" ]; then
  icd=$(sed -n 's/^VK_ICD_FILENAMES=//p' "$current")
  if [ -n "$icd" ] && [ -f "$icd" ]; then
    cat "$current"
    exit 0
  fi
fi
if [ "$mode" = cached ]; then
  say "nothing cached in $cache (run scripts/lavapipe.sh)"
  exit 1
fi

. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
suite=$codename-backports
arch=$(dpkg --print-architecture)

# The apt state: the system's Debian sources, each given the backports suite beside its own.
apt_dir=$cache/apt
apt_state_init "$apt_dir"
python3 - "$codename" "$apt_dir/sources.list.d/ferrow.sources" /etc/apt/sources.list \
          /etc/apt/sources.list.d/*.sources <<'EOF'
import os, sys
codename, out, inputs = sys.argv[1], sys.argv[2], sys.argv[3:]
stanzas = []
for path in inputs:
    if not os.path.isfile(path):
        continue
    text = open(path, encoding="utf-8").read()
    if path.endswith(".sources"):
        for block in text.split("\n\n"):
            fields, key = {}, None
            for line in block.splitlines():
                if not line.strip() or line.lstrip().startswith("#"):
                    continue
                if line[0] in " \t" and key:
                    fields[key] += "\n" + line
                    continue
                key, _, value = line.partition(":")
                key = key.strip()
                fields[key] = value.strip()
            if fields.get("Enabled", "yes").lower() == "no":
                continue
            if "deb" in fields.get("Types", "").split() and codename in fields.get("Suites", "").split():
                stanzas.append(fields)
    else:
        for line in text.splitlines():
            words = line.split("#", 1)[0].split()
            if len(words) < 4 or words[0] != "deb":
                continue
            options = []
            while words[1].startswith("["):
                options.append(words.pop(1))
            if words[2] == codename:
                fields = {"Types": "deb", "URIs": words[1], "Suites": codename,
                          "Components": " ".join(words[3:])}
                for option in " ".join(options).strip("[] ").split():
                    name, _, value = option.partition("=")
                    if name == "signed-by":
                        fields["Signed-By"] = value
                stanzas.append(fields)
if not stanzas:
    sys.exit(f"no Debian source for '{codename}' in the system's apt sources")
with open(out, "w", encoding="utf-8") as f:
    for fields in stanzas:
        fields = dict(fields, Types="deb", Suites=f"{codename} {codename}-backports")
        f.writelines(f"{k}: {v}\n" for k, v in fields.items() if k != "Enabled")
        f.write("\n")
EOF

say "reading $suite"
apt_state "$apt_dir" apt-get -qq update >&2

version=$(apt_state "$apt_dir" apt-cache madison mesa-vulkan-drivers |
          awk -F'|' -v s="$suite/" -v a="$arch" \
              'index($3, s) && index($3, a " Packages") { gsub(/ /, "", $2); print $2; exit }')
if [ -z "$version" ]; then
  say "$suite carries no mesa-vulkan-drivers for $arch"
  exit 1
fi

dest=$cache/$version
icd=$dest/lvp_icd.json
if [ ! -f "$icd" ]; then
  say "fetching mesa-vulkan-drivers $version"
  # What installing the driver from backports would bring beside it on this system; the
  # resolver sees the system's installed packages, so satisfied dependencies stay out.
  mapfile -t wanted < <(apt_state "$apt_dir" apt-get -s -t "$suite" install \
                          "mesa-vulkan-drivers=$version" libdrm2 libdrm-amdgpu1 2>/dev/null |
                        awk '$1 == "Inst" { v = $3; if (v ~ /^\[/) v = $4; gsub(/[()]/, "", v);
                                            print $2 "=" v }')
  if [ ${#wanted[@]} -eq 0 ]; then
    say "apt found nothing to fetch for mesa-vulkan-drivers=$version"
    exit 1
  fi
  # A fetch that ends early leaves nothing half-made behind.
  trap 'rm -rf "$dest.partial"' EXIT
  rm -rf "$dest.partial"
  mkdir -p "$dest.partial/debs" "$dest.partial/root"
  (cd "$dest.partial/debs" && apt_state "$apt_dir" apt-get -qq download "${wanted[@]}" >&2)
  for deb in "$dest.partial"/debs/*.deb; do
    dpkg -x "$deb" "$dest.partial/root"
  done

  lib=$(find "$dest.partial/root" -name libvulkan_lvp.so -print -quit)
  shipped=$(find "$dest.partial/root" -name 'lvp_icd*.json' -print -quit)
  if [ -z "$lib" ] || [ -z "$shipped" ]; then
    say "the unpacked packages hold no libvulkan_lvp.so or lvp_icd json"
    exit 1
  fi
  # The driver's own folder and those of the unpacked libraries it loads, nothing else.
  candidates=$(find "$dest.partial/root" -name 'lib*.so*' -printf '%h\n' | sort -u | paste -sd:)
  linked=$(LD_LIBRARY_PATH=$candidates ldd "$lib")
  missing=$(awk '/not found/ { print $1 }' <<<"$linked" | paste -sd' ')
  libdirs=$( { dirname "$lib"; awk -v root="$dest.partial/root/" 'index($3, root) == 1 { print $3 }' <<<"$linked" |
               xargs -r -n1 dirname; } | sort -u | paste -sd:)
  if [ -n "$missing" ]; then
    say "libvulkan_lvp.so needs libraries neither the system nor the packages have: $missing"
    exit 1
  fi
  rm -rf "$dest.partial/debs"
  rm -rf "$dest"
  mv "$dest.partial" "$dest"
  lib=${lib/#$dest.partial/$dest}
  shipped=${shipped/#$dest.partial/$dest}
  libdirs=${libdirs//$dest.partial/$dest}
  python3 - "$shipped" "$lib" "$icd" <<'EOF'
import json, sys
shipped, lib, out = sys.argv[1:]
icd = json.load(open(shipped, encoding="utf-8"))
icd["ICD"]["library_path"] = lib
json.dump(icd, open(out, "w", encoding="utf-8"), indent=4)
EOF
  printf 'VK_ICD_FILENAMES=%s\nLD_LIBRARY_PATH=%s\n' "$icd" "$libdirs" > "$dest/env"
  say "unpacked into $dest"
fi
cp "$dest/env" "$current.tmp"
mv "$current.tmp" "$current"
cat "$current"
