#!/bin/sh
# make demo: SPINOUT shows a random logoff screen for a local call on the sample BBS.
# The sample tree is copied to a scratch folder first, so the demo never changes it.
set -e
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/spin-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$top/sample/BBS" "$work/BBS"
echo "SPINOUT 1 C:\\BBS\\TEXT1\\ 3   (drive C: is $work)"
PC_DRIVE_C="$work" SYSTEM='C:\BBS\' "$top/$build/bin/spinout" 1 'C:\BBS\TEXT1\' 3
