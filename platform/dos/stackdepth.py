#!/usr/bin/env python3
"""Deepest stack path of a DOS program, summed from the compiler's frame sizes.

Relinks a program's objects with -fcallgraph-info=su (the frames the link-time
optimisation leaves, the call graph between them) and the assembly of the result, then
prints the deepest path from each root. An indirect call is taken to reach the deepest
function whose address the code takes and that the call's kind can reach (see reachable). Roots: the start-up (spin_dos_start) and the serial
interrupt (serial::PortInterrupt, on its own stack).

    stackdepth.py FLAGS-FILE LDSCRIPT OBJECT...
"""
import os
import re
import subprocess
import sys
import tempfile

NODE = re.compile(r'node: \{ title: "(?:[^"]*:)?([^"]+)" label: "[^"]*\\n(\d+) bytes')
EDGE = re.compile(r'edge: \{ sourcename: "(?:[^"]*:)?([^"]+)" targetname: "(?:[^"]*:)?([^"]+)"'
                  r' label: "([^":]*)')


def reachable(site, taken):
    """What an indirect call at a site can reach: the serial operations call the serial
    library's functions, a text file's driver slots take the text file; any other
    (exit steps, the start-up) may reach every function whose address is taken."""
    if "/serial/" in site:
        return [t for t in taken if t.startswith("_ZN6serial")]
    if site.endswith("/textfile.cpp"):
        return [t for t in taken if "TextFileE" in t]
    return taken
ROOTS = ("spin_dos_start", "_ZN6serial13PortInterruptEi")


def link(flags_file, ldscript, objs, out):
    flags = [l.strip() for l in open(flags_file) if l.startswith("-")]
    subprocess.run(["g++", *flags, "-flto", "-fcallgraph-info=su", "-save-temps", "-nostdlib",
                    "-static", "-no-pie", "-Wl,-m,elf_i386,--gc-sections,--no-check-sections,--build-id=none",
                    "-Wl,-T," + ldscript, "-o", os.path.join(out, "p.elf"), *objs],
                   check=True, cwd=out)


def main():
    flags_file, ldscript, objs = sys.argv[1], sys.argv[2], [os.path.abspath(o) for o in sys.argv[3:]]
    with tempfile.TemporaryDirectory() as out:
        link(flags_file, os.path.abspath(ldscript), objs, out)
        frame, calls = {}, {}
        asm = ""
        for name in os.listdir(out):
            path = os.path.join(out, name)
            if name.endswith(".ci"):
                text = open(path).read()
                for f, size in NODE.findall(text):
                    frame[f] = int(size)
                for a, b, site in EDGE.findall(text):
                    calls.setdefault(a, set()).add((b, site))
            elif name.endswith(".ltrans.s"):
                asm += open(path).read()
    # Functions whose address is taken: named by an operand other than the target of a call
    # or a jump (a tail call).
    taken = set()
    for line in asm.splitlines():
        line = line.strip()
        if not line or line.startswith((".globl", ".type", ".size", ".section", ".weak")) \
                or re.match(r"(call|j[a-z]+)[lw]?\s", line) or line.endswith(":"):
            continue
        for sym in re.findall(r"[A-Za-z_.$][\w.$]*", line):
            if sym in frame:
                taken.add(sym)
    memo, cycles = {}, set()

    # The deepest path from f that leaves out the functions already on the path; a result
    # that left one out holds only for that path, so only the others are remembered.
    def deepest(f, seen=()):
        if f in memo:
            return memo[f]
        best, path, cut = 0, [], False
        for g, site in sorted(calls.get(f, ())):
            targets = reachable(site, taken) if g == "__indirect_call" else [g]
            for t in sorted(targets):
                # A function already on the path: a cycle, which the door's code reaches
                # only through an indirect call's over-wide guess of where it goes.
                if t in seen or t == f:
                    cycles.add(t)
                    cut = True
                    continue
                if t in frame:
                    d, p, c = deepest(t, seen + (f,))
                    cut = cut or c
                    if d > best:
                        best, path = d, p
        result = (frame.get(f, 0) + best, [f] + path, cut)
        if not cut:
            memo[f] = result
        return result

    for root in ROOTS:
        if root not in frame:
            continue
        depth, path, _ = deepest(root)
        print("%s: %d bytes" % (root, depth))
        for f in path:
            print("  %5d  %s" % (frame[f], f))
    if cycles:
        print("cycles left out at: " + " ".join(sorted(cycles)))


if __name__ == "__main__":
    main()
