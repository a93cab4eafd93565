#!/bin/sh
# Installs the Debian packages the build, the demo and the tests need. As root it installs
# what is missing; otherwise it names the packages to install and stops. The Windows build
# and its tests under wine need more (mingw-w64 and 64-bit wine, about 1.9 GB): those are
# installed too where they can be, and where they cannot (no room, no registry, not root)
# one line says so and the rest goes on without them.
set -e
windows_pkgs="mingw-w64 wine wine64 dpkg-dev"
windows_missing=""
for p in $windows_pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || windows_missing="$windows_missing $p"
done
if [ -n "$windows_missing" ]; then
  if [ "$(id -u)" = 0 ] && { apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends $windows_missing >/dev/null; } 2>/dev/null; then
    echo "Installed for the Windows build:$windows_missing"
  else
    echo "Windows build and tests left out: could not install$windows_missing"
  fi
fi
pkgs="cmake make g++ g++-multilib clang libclang-rt-14-dev libgtest-dev libgmock-dev \
libbenchmark-dev libvterm-dev libtelnet-dev libncurses-dev dosbox xvfb xdotool socat telnet tmux \
pkg-config python3 binutils clang-format libansilove-dev libgd-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
else
  echo "These Debian packages are missing; install them (as root) and run again:" >&2
  echo "  apt-get install$missing" >&2
  exit 1
fi
