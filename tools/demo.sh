#!/bin/sh
# make demo: SPINOUT shows a random logoff screen of the sample BBS to a remote caller.
# The sysop's local screen shows live in this terminal; afterwards the caller's screen is
# shown as the caller's ANSI terminal draws the same bytes. The two show the same picture
# (the local screen carries out an .ANS screen's sequences as the caller's terminal does),
# but for the door's two console lines above it (howmany and the number drawn), which a
# screen that clears first takes away, and the status panel's two rows at the top.
# The sample tree is copied to a scratch folder first, so the demo never changes it.
set -e
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/spin-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$top/sample/BBS" "$work/BBS"
"$bin/spinrec" set door "$work/BBS/NODE1/NMDOOR.1" LocalMode=0
echo "SPINOUT 1 C:\\BBS\\TEXT1\\ 3   (drive C: is $work; the caller's bytes go to a file)"
echo "== the sysop's local screen"
PC_DRIVE_C="$work" SYSTEM='C:\BBS\' PC_COM1="file:$work/caller.bin" \
    "$bin/spinout" 1 'C:\BBS\TEXT1\' 3
echo "== what the caller sees"
"$bin/spinview" "$work/caller.bin"
