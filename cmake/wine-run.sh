#!/bin/sh
# Runs a Windows program of the build under wine: the wine prefix PREFIX (made on first use,
# with no display), wine's own messages off. Usage: cmake/wine-run.sh PREFIX PROGRAM ARGS...
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
[ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
exec wine "$@"
