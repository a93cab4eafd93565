#!/bin/sh
# Checks the commit messages since the rule was set: a subject of at most 72 characters,
# then a blank line before any body. Commits older than the rule are left as they are; outside
# a git checkout (a source archive) there is nothing to check.
top=$1
since=1592984
cd "$top" || exit 1
if ! git rev-parse --verify -q "$since^{commit}" >/dev/null 2>&1; then
  echo "no history to check here"
  exit 0
fi
status=0
n=0
for c in $(git rev-list "$since..HEAD"); do
  n=$((n + 1))
  subject=$(git log -1 --format=%s "$c")
  second=$(git log -1 --format=%B "$c" | sed -n 2p)
  if [ "${#subject}" -gt 72 ]; then
    echo "$(git log -1 --format=%h "$c"): subject of ${#subject} characters (at most 72): $subject"
    status=1
  fi
  if [ -n "$second" ]; then
    echo "$(git log -1 --format=%h "$c"): no blank line after the subject: $subject"
    status=1
  fi
done
echo "checked the messages of $n commits"
exit $status
