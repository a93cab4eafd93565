#!/bin/sh
# Installs the Debian packages the build, the demo and the tests need. As root it installs
# what is missing; otherwise it names the packages to install and stops.
set -e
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
