#!/bin/sh
# Builds the Windows programs with Debian's mingw-w64: DIR/64 and DIR/32 are the 64- and
# 32-bit build trees, and DIR/spinout.exe (and spinhello.exe, spingate.exe) the 64-bit
# programs, DIR/32-bit/ the 32-bit ones, all static. With "test" it builds the 64-bit unit
# tests too and runs them under wine (a wine prefix of the build's own, no display); where
# mingw-w64 or wine is missing it says so in one line and does nothing. The end-to-end
# test compares the Windows door with the Linux build's in LINUX_BIN (make test's). Where
# wine runs 32-bit programs, the 32-bit door and stand-in BBS are built too (DIR/32) and
# the end-to-end test runs them.
# Usage: tools/windows-build.sh DIR JOBS [test [LINUX_BIN]]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
jobs=$2
what=$3
for tool in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
  if ! command -v $tool >/dev/null; then
    echo "Windows build skipped: mingw-w64 is not installed (tools/install-deps.sh installs it)"
    exit 0
  fi
done
if [ "$what" = test ] && ! command -v wine >/dev/null; then
  echo "Windows tests skipped: wine is not installed (tools/install-deps.sh installs it)"
  exit 0
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if ! sh "$top/tools/debian-sources.sh" "$dir"; then
  [ "$what" = test ] || exit 1
  echo "Windows tests skipped: the Debian sources they build could not be fetched"
  exit 0
fi
configure() {
  cmake -S "$top" -B "$dir/$1" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-$2.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSPIN_DEBIAN_SOURCES="$dir/debian-src" -DSPIN_TESTS="$3" \
    -DSPIN_LINUX_BIN="$linux_bin" -DSPIN_WINDOWS32_BIN="$win32_bin" >/dev/null
}
linux_bin=""
win32_bin=""
[ -n "$4" ] && linux_bin=$(cd "$4" && pwd)
if [ "$what" = test ]; then
  prefix="$dir/64/wine-prefix"
  # The wine prefix is made once before the tests, which run several at a time, and made
  # anew for a wine installed since: a prefix of 64-bit wine alone has no 32-bit system
  # files, and wine32 installed later does not add them (wineboot -u neither).
  installed="$(wine --version 2>/dev/null) $(ls -d /usr/lib*/wine /usr/lib/*/wine 2>/dev/null | tr '\n' ' ')"
  if [ ! -f "$prefix/system.reg" ] || [ "$(cat "$prefix/spin-wine" 2>/dev/null)" != "$installed" ]; then
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$dir/64"
    WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= wineboot -i >/dev/null 2>&1 || true
    echo "$installed" >"$prefix/spin-wine"
  fi
  # One wine server for all the tests, kept a minute past its last program (a server that
  # ends 3 s after one test's last program, wine's default, while the next starts one makes
  # that start fail now and then), run in the foreground of a job of this script: a server
  # that makes itself a daemon leads a session of its own, so the PTY it opens for the COM
  # test becomes its controlling terminal, and the PTY's hang-up sends it SIGHUP, on which
  # Debian's wine server writes out every object it has (4 MB, into a test's output; a
  # server whose standard error is a pipe no one reads then stops). What it writes goes to
  # wineserver.log; the tests start once it has made its folder (its current folder then).
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  WINEPREFIX="$prefix" wineserver -f -p60 >"$dir/64/wineserver.log" 2>&1 &
  server=$!
  n=0
  while [ $n -lt 100 ] && ! readlink "/proc/$server/cwd" 2>/dev/null | grep -q /server-; do
    sleep 0.05
    n=$((n + 1))
  done
  # The 32-bit programs are tested where wine runs 32-bit programs (Debian's wine32, which
  # needs the i386 architecture): a 32-bit program that says "32" tells (where wine cannot
  # run it, wine says so and still ends with 0).
  mkdir -p "$dir/32"
  printf '#include <stdio.h>\nint main(void) { puts("32"); return 0; }\n' >"$dir/32/probe.c"
  if i686-w64-mingw32-gcc-posix -o "$dir/32/probe.exe" "$dir/32/probe.c" 2>/dev/null &&
    [ "$(WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= wine "$dir/32/probe.exe" 2>/dev/null | tr -d '\r')" = 32 ]; then
    configure 32 i686 ON
    MAKEFLAGS= cmake --build "$dir/32" -j "$jobs" --target spinout standin_bbs -- --no-print-directory
    win32_bin="$dir/32/bin"
  else
    echo "32-bit Windows tests skipped: this wine runs no 32-bit program (wine32 is not installed)"
  fi
  configure 64 x86_64 ON
  MAKEFLAGS= cmake --build "$dir/64" -j "$jobs" -- --no-print-directory
  cd "$dir/64" && ctest --output-on-failure --timeout 120 -j "$jobs"
  exit
fi
configure 64 x86_64 OFF
configure 32 i686 OFF
for bits in 64 32; do
  MAKEFLAGS= cmake --build "$dir/$bits" -j "$jobs" --target spinout spinhello spingate -- --no-print-directory
done
mkdir -p "$dir/32-bit"
for p in spinout spinhello spingate; do
  cp "$dir/64/bin/$p.exe" "$dir/$p.exe"
  cp "$dir/32/bin/$p.exe" "$dir/32-bit/$p.exe"
done
echo "Windows programs: $dir/*.exe (64-bit), $dir/32-bit/*.exe (32-bit)"
