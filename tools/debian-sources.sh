#!/bin/sh
# Fetches the Debian source packages the Windows build compiles itself (Debian ships no
# mingw build of them) into DIR/debian-src/NAME: libtelnet. apt reads a source index of its
# own under DIR (a private configuration: Dir::Etc::SourceParts, Dir::State::Lists), so the
# system's sources and lists stay as they are. Does nothing for a package already there.
# Usage: tools/debian-sources.sh DIR
set -e
dir=$(mkdir -p "$1" && cd "$1" && pwd)
pkgs="libtelnet libvterm"
src="$dir/debian-src"
need=""
for p in $pkgs; do [ -d "$src/$p" ] || need="$need $p"; done
[ -z "$need" ] && exit 0
command -v dpkg-source >/dev/null || { echo "dpkg-source is missing (apt-get install dpkg-dev)" >&2; exit 1; }
apt="$dir/apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$src"
# The system's own suites and keys, as deb-src.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f"
done >"$apt/sources.list.d/spin.sources"
opts="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$apt/sources.list.d \
-o Dir::State::Lists=$apt/lists -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
-o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get $opts update -qq
for p in $need; do
  rm -rf "$src/.fetch" && mkdir -p "$src/.fetch"
  # shellcheck disable=SC2086
  (cd "$src/.fetch" && apt-get $opts source -qq "$p" >/dev/null)
  for d in "$src/.fetch"/*/; do [ -d "$d" ] && mv "$d" "$src/$p"; done
  rm -rf "$src/.fetch"
  [ -d "$src/$p" ] || { echo "could not fetch the source of $p" >&2; exit 1; }
done
