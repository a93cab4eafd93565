#!/bin/sh
# Compiles every core source with the flags of the DOS target: a host-only habit (the C
# library, exceptions, allocation) fails here at once.
set -e
top=$1
out=${2:-/tmp/spin-dos-check}
mkdir -p "$out"
flags="-std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-asynchronous-unwind-tables -Wall -Wextra -Werror=return-type -I$top"
status=0
n=0
for f in "$top"/picker/*.cpp "$top"/door/*.cpp "$top"/serial/*.cpp "$top"/video/*.cpp "$top"/platform/runtime/*.cpp; do
  [ -e "$f" ] || continue
  n=$((n + 1))
  obj="$out/$(echo "${f#$top/}" | tr / _).o"
  if ! g++ $flags -DSPIN_VARIANT=1 -c "$f" -o "$obj"; then
    echo "DOS compile failed: ${f#$top/}"
    status=1
  fi
done
echo "compiled $n core sources for DOS"
# The programs must run on a 386 or 486SX without a maths coprocessor: no x87 instruction
# may appear in the core's 16-bit code.
if command -v objdump >/dev/null 2>&1; then
  for obj in "$out"/*.o; do
    [ -e "$obj" ] || continue
    hits=$(objdump -d -m i8086 "$obj" | awk -F '\t' 'NF >= 3 && $3 ~ /^f[a-z0-9]+( |$)/ && $3 !~ /^fs/' | head -3)
    if [ -n "$hits" ]; then
      echo "coprocessor instruction in $(basename "$obj"):"
      echo "$hits"
      status=1
    fi
  done
fi
exit $status
