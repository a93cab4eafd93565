#!/usr/bin/env python3
"""The top functions per screen byte from two callgrind profiles (bench/callgrind.sh): each
function's own instructions in the big run less those in the small one, divided by the
extra bytes; then the same by part (host:: the emulated PC, platform:: its entry points,
serial::, door::, video:: the door's own code, the rest libraries).

Usage: bench/callgrind_top.py BIG.out SMALL.out BYTES [TOP]
"""
import re
import subprocess
import sys

PARTS = ("host::", "platform::", "serial::", "door::", "video::", "picker::")


def own(profile):
    out = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", profile],
                         capture_output=True, text=True, check=True).stdout
    d = {}
    for line in out.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(\S.*?)(\s+\[.*\])?$", line)
        if not m or m.group(2) == "PROGRAM TOTALS":
            continue
        name = m.group(2)
        if name.startswith("???:"):
            name = name[4:]
        d[name] = d.get(name, 0) + int(m.group(1).replace(",", ""))
    return d


def main():
    big, small = own(sys.argv[1]), own(sys.argv[2])
    n = int(sys.argv[3])
    top = int(sys.argv[4]) if len(sys.argv) > 4 else 20
    diff = {k: big.get(k, 0) - small.get(k, 0) for k in set(big) | set(small)}
    print("own instructions per screen byte, top functions:")
    for name, v in sorted(diff.items(), key=lambda x: -x[1])[:top]:
        print(f"{v / n:8.1f}  {name}")
    parts = {}
    for name, v in diff.items():
        part = next((p for p in PARTS if name.startswith(p)), "libraries")
        parts[part] = parts.get(part, 0) + v
    print("per screen byte by part: " +
          ", ".join(f"{p} {v / n:.0f}" for p, v in sorted(parts.items(), key=lambda x: -x[1])))


if __name__ == "__main__":
    main()
