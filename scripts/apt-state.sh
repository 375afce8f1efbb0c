# Sourced by the set-up scripts that fetch from Debian: an apt state of their own in a folder of
# their cache, so the system's apt configuration stays as it is.
#   apt_state_init DIR         makes the state's folders, with no sources; the caller then writes
#                              its own to DIR/sources.list.d/ferrow.sources
#   apt_state DIR COMMAND ...  runs apt-get or apt-cache in that state
# shellcheck shell=bash

apt_state_init() {
  local dir=$1
  mkdir -p "$dir/sources.list.d" "$dir/preferences.d" "$dir/lists/partial" "$dir/cache/archives/partial"
  : > "$dir/sources.list"
}

apt_state() {
  local dir=$1 command=$2
  shift 2
  local opts=(-o "Dir::Etc::SourceList=$dir/sources.list"
              -o "Dir::Etc::SourceParts=$dir/sources.list.d"
              -o "Dir::Etc::Preferences=$dir/preferences"
              -o "Dir::Etc::PreferencesParts=$dir/preferences.d"
              -o "Dir::State::Lists=$dir/lists"
              -o "Dir::Cache=$dir/cache"
              -o "Dir::Cache::Archives=$dir/cache/archives"
              -o "Dir::Cache::pkgcache=$dir/cache/pkgcache.bin"
              -o "Dir::Cache::srcpkgcache=$dir/cache/srcpkgcache.bin"
              -o "APT::Get::List-Cleanup=false" -o "Debug::NoLocking=true")
  # apt hands downloads to an unprivileged user, who cannot write into root's home.
  [ "$(id -u)" -ne 0 ] || opts+=(-o "APT::Sandbox::User=root")
  "$command" "${opts[@]}" "$@"
}
