#!/bin/sh
# Installs the Debian packages the build, the demo and the tests need. As root it installs
# what is missing; otherwise it names the packages to install and stops. The Windows build
# and its tests under wine need more (mingw-w64 and 64-bit wine, about 1.9 GB): those are
# installed too where they can be, and where they cannot (no room, no registry, not root)
# one line says so and the rest goes on without them. 32-bit wine, which runs the 32-bit
# Windows programs' tests, is left out unless SPIN_WINE32=1 asks for it: it needs the i386
# architecture added to dpkg, and on Debian 12 it installed about 250 packages and upgraded
# about 90 of the system's own (33 s, 1.1 GB). It also stops every wine prefix that 64-bit
# wine alone made from running any program, 64-bit ones too ("could not load kernel32.dll"),
# until the prefix is made anew (make test does that for its own; removing wine32 again
# makes the old ones work).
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
if [ "${SPIN_WINE32:-0}" = 1 ] &&
  ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  if [ "$(id -u)" = 0 ] && { { dpkg --print-foreign-architectures | grep -qx i386 ||
      dpkg --add-architecture i386; } && apt-get update -qq && DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq wine32:i386 >/dev/null; } 2>/dev/null; then
    echo "Installed for the 32-bit Windows tests: wine32:i386"
  else
    echo "32-bit Windows tests left out: could not install wine32:i386"
  fi
fi
pkgs="cmake make g++ g++-multilib clang libclang-rt-14-dev libgtest-dev libgmock-dev \
libbenchmark-dev libvterm-dev libtelnet-dev libncurses-dev dosbox xvfb xdotool socat telnet tmux \
pkg-config python3 binutils clang-format libansilove-dev libgd-dev zip dpkg-dev"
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
