#!/bin/sh
# Host instructions per screen byte on the virtual clock: SPINOUT sends a 60-line colour
# screen to a file: line at 115200 bit/s under callgrind, then a one-line screen; the
# difference of the two instruction counts divided by the difference of the caller's bytes
# is the cost of a screen byte, without the door's start-up and end. The top functions per
# screen byte follow, counted the same way (bench/callgrind_top.py; TOP=N of them).
# Usage: bench/callgrind.sh [BUILD] (an optimised build, as make gives); KEEP=FILE keeps the
# big run's profile there (callgrind_annotate --inclusive=yes FILE). LINE=stdio puts the
# caller on the door's standard input and output instead of a file: line, so the cost of a
# live line and of the idle wait's check of its handles every millisecond is counted too.
set -e
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'if [ -n "$KEEP" ] && [ -f "$tmp/big.out" ]; then cp "$tmp/big.out" "$KEEP"; fi; rm -rf "$tmp"' EXIT
cp -r "$src/sample/BBS" "$tmp/BBS"
rm -f "$tmp"/BBS/TEXT1/*
# 60 lines of 79 characters, a colour change on every line (as bench_lines.cpp).
awk 'BEGIN { hex = "0123456789ABCDEF"; for (i = 0; i < 60; i++) { s = "@X0" substr(hex, 2 + i % 15, 1);
     for (j = 0; j < 79; j++) s = s sprintf("%c", 33 + (i + j) % 90); printf "%s\r\n", s } }' \
    > "$tmp/BBS/TEXT1/LOFF.PCB"
"$bin/spinrec" set door "$tmp/BBS/NODE1/NMDOOR.1" LocalMode=0 BaudRate=115200 StatusLineOn=1 >/dev/null
"$bin/spinrec" set config "$tmp/BBS/CONFIG.1" ComPort=1 >/dev/null
cd "$tmp"
run() {  # run NAME: callgrind over SPINOUT with the screen in LOFF.PCB
    if [ "${LINE:-file}" = stdio ]; then
        # A caller who sends nothing and stays on the line until the door has ended.
        rm -f "$tmp/in"
        mkfifo "$tmp/in"
        sleep 600 >"$tmp/in" &
        caller=$!
        PC_DRIVE_C="$tmp" SYSTEM='C:\BBS\' PC_COM1=stdio PC_SPEED=max PC_SCREEN="$tmp/screen" \
            PC_TERMINAL=none valgrind --tool=callgrind --callgrind-out-file="$tmp/$1.out" \
            "$bin/spinout" 1 'C:\BBS\TEXT1\' 1 <"$tmp/in" >"$tmp/$1.bin" 2>"$tmp/$1.log"
        kill $caller
    else
        PC_DRIVE_C="$tmp" SYSTEM='C:\BBS\' PC_COM1="file:$tmp/$1.bin" PC_SPEED=max \
            PC_SCREEN="$tmp/screen" PC_TERMINAL=none valgrind --tool=callgrind \
            --callgrind-out-file="$tmp/$1.out" "$bin/spinout" 1 'C:\BBS\TEXT1\' 1 >/dev/null \
            2>"$tmp/$1.log"
    fi
}
run big
printf '@X0FOne line\r\n' > "$tmp/BBS/TEXT1/LOFF.PCB"
run small
bytes=$(($(wc -c < "$tmp/big.bin") - $(wc -c < "$tmp/small.bin")))
big=$(sed -n 's/^summary: //p' "$tmp/big.out")
small=$(sed -n 's/^summary: //p' "$tmp/small.out")
echo "screen bytes to the caller: $bytes"
echo "instructions, whole run: $big (one-line screen: $small)"
echo "instructions per screen byte: $(((big - small) / bytes))"
python3 "$src/bench/callgrind_top.py" "$tmp/big.out" "$tmp/small.out" "$bytes" "${TOP:-20}"
