#!/bin/sh
# Checks that every C++ source of the tree is formatted as .clang-format says, so a
# change that is not formatted fails the tests instead of drifting the tree's style.
# To format the tree: clang-format -i $(git ls-files '*.cpp' '*.h')
set -e
top=$1
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed"; exit 1; }
cd "$top"
status=0
n=0
for f in $(find picker door serial video platform hostprog tests bench tools -name '*.cpp' -o -name '*.h' | sort); do
  n=$((n + 1))
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    status=1
  fi
done
echo "checked the format of $n C++ files"
exit $status
