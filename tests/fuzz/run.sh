#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in a build folder of their own and runs each for a few seconds, starting from
# the seed inputs in tests/fuzz/seeds and, when present, the real-world screens.
#
# Usage: tests/fuzz/run.sh SOURCE_DIR BUILD_DIR [SECONDS_PER_TARGET]
# CTest runs it with 4 seconds a target. For a longer run by hand, for example an hour
# each, keeping what the fuzzer learns in BUILD_DIR/corpus:
#   tests/fuzz/run.sh . build-fuzz 3600
# or one target alone, with libFuzzer's own options:
#   build-fuzz/bin/fuzz_write_color -max_total_time=3600 -jobs=4 build-fuzz/corpus/write_color
# A crash leaves crash-* in the current folder; keep it as a named case in the tests.
set -e
src=$(cd "$1" && pwd)
out=$2
secs=${3:-4}
targets="write_color ansi_char text_to_long read_line caller_screen"
ran=0
flags="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$src" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DSPIN_FUZZ=ON -DSPIN_SANITIZE=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$flags" >"$out.configure.log" 2>&1 ||
  { cat "$out.configure.log"; exit 1; }
cmake --build "$out" -j"$(nproc)" --target $(for t in $targets; do printf 'fuzz_%s ' "$t"; done) >"$out.build.log" 2>&1 ||
  { tail -50 "$out.build.log"; exit 1; }
screens="$src/../shared/screens"
for t in $targets; do
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  cp "$src/tests/fuzz/seeds/$t"/* "$corpus/" 2>/dev/null || true
  if [ "$t" != text_to_long ] && [ -d "$screens" ]; then
    find "$screens" -type f \( -iname '*.ans' -o -iname '*.pcb' -o -iname '*.bbs' \) -size -12k \
      -exec cp {} "$corpus/" \;
  fi
  echo "fuzz_$t: $secs s"
  (cd "$out" && "$out/bin/fuzz_$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -max_len=4096 "$corpus" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Done' || true)
  # libFuzzer exits non-zero on a finding; the grep above hides that, so check for a crash file.
  if ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* >/dev/null 2>&1; then
    echo "fuzz_$t found a failing input:"; ls "$out"/crash-* "$out"/leak-* "$out"/timeout-* 2>/dev/null
    exit 1
  fi
  ran=$((ran + 1))
done
echo "fuzz targets run without a finding: $ran ($targets)"
