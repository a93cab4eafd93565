#!/bin/sh
# Keeps the core freestanding: every core source must compile with the flags of the DOS
# target (a host-only habit such as exceptions or allocation fails here at once), may
# include only the few standard headers that need no C library, and its 16-bit code may
# hold no maths-coprocessor instruction.
set -e
top=$1
out=${2:-/tmp/spin-dos-check}
# Any further arguments are linked DOS programs (.elf): the link-time optimisation makes
# their code anew, so they are searched for coprocessor instructions too.
shift 2 2>/dev/null || shift $#
mkdir -p "$out"
flags="$(grep '^-' "$top/cmake/dos-flags.txt" | tr '\n' ' ') -I$top"
core="picker door serial video platform/runtime"
status=0

# Standard headers the core may use; every other one needs a C library or allocates.
allowed="cstdint cstddef array type_traits limits utility bit string_view algorithm"
headers=""
for d in $core; do headers="$headers $top/$d/*.h $top/$d/*.cpp"; done
headers="$headers $top/platform/*.h"
for f in $headers; do
  [ -e "$f" ] || continue
  for h in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$f"); do
    case " $allowed " in
      *" $h "*) ;;
      *) echo "hosted header <$h> in ${f#$top/}"; status=1 ;;
    esac
  done
  # Project headers from the host machine or the tests are not part of the core either.
  for h in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
    case "$h" in
      platform/host/* | platform/dos/* | tests/* | tools/* | bench/*)
        echo "host header \"$h\" in ${f#$top/}"; status=1 ;;
    esac
  done
done

n=0
for d in $core; do
  for f in "$top/$d"/*.cpp; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    obj="$out/$(echo "${f#$top/}" | tr / _).o"
    if ! g++ $flags -DSPIN_VARIANT=1 -c "$f" -o "$obj"; then
      echo "DOS compile failed: ${f#$top/}"
      status=1
    fi
  done
done
echo "compiled $n core sources for DOS"
# The programs must run on a 386 or 486SX without a maths coprocessor: no x87 instruction
# may appear in the core's 16-bit code, nor in the programs linked from it.
if command -v objdump >/dev/null 2>&1; then
  for obj in "$out"/*.o "$@"; do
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
