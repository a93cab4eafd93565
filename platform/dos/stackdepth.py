#!/usr/bin/env python3
"""An upper bound of a DOS program's stack use, summed from the compiler's frame sizes.

Relinks a program's objects with -fcallgraph-info=su (the frames the link-time
optimisation leaves, with the return address, and the call graph between them) and the
assembly of the result, then bounds the deepest path from each root:

- an indirect call may reach any function whose address the code takes (an exit step, a
  text file's driver slot, a port's AbortCheck or CloseProc, an operation slot): no guess
  of where it goes narrows that, so the bound holds whatever the pointers hold;
- the functions that can reach each other that way (a strongly connected part of the
  graph) are counted once each, all of them, on a path through the part: the door has no
  recursion of its own, and no path visits a function twice, so that sum bounds any path
  through it;
- the assembly of platform/dos (crt0.S) has no frame sizes from the compiler: its own
  pushes are counted here (ASM_FRAMES), with the six bytes an int instruction pushes;
- an interrupt can come at the deepest point: the serial interrupt's entry pushes its
  frame on the door's stack before it switches to its own (INTERRUPT_FRAME);
- a critical error runs spin_critical_abort below the deepest DOS call, past what DOS
  saved there.

What it cannot count: what the BIOS's, DOS's and resident programs' own handlers push on
the door's stack (int 10h, 16h, 21h, the timer's and the keyboard's interrupts); the
reserve keeps room above the bound for them.

Roots: the start-up (spin_dos_start) and the serial interrupt (serial::PortInterrupt, on
its own stack).

    stackdepth.py FLAGS-FILE LDSCRIPT OBJECT...
"""
import os
import re
import subprocess
import sys
import tempfile

NODE = re.compile(r'node: \{ title: "(?:[^"]*:)?([^"]+)" label: "[^"]*\\n(\d+) bytes')
EDGE = re.compile(r'edge: \{ sourcename: "(?:[^"]*:)?([^"]+)" targetname: "(?:[^"]*:)?([^"]+)"')

START, ISR, ABORT = "spin_dos_start", "_ZN6serial13PortInterruptEi", "spin_critical_abort"
# crt0.S's functions that the compiled code calls, and what they push on the caller's
# stack: spin_int saves EDX, EAX, EBP, EBX, ESI, EDI, DS, ES and EBP again (32 bytes),
# then its int instruction pushes the flags, CS and IP (6); the call's return address (4).
ASM_FRAMES = {"spin_int": 4 + 32 + 6}
# The serial interrupt's entry on the interrupted stack: the interrupt's flags, CS and IP
# (6 bytes), PUSHAD (32), DS and ES (4); then it switches to its own stack.
INTERRUPT_FRAME = 6 + 32 + 4
# What DOS has saved on the program's stack when it calls the critical-error handler,
# below which the handler runs spin_critical_abort (crt0.S), and the handler's own pushes
# there: the interrupted SS and ESP (8) and the call's return address (4).
DOS_SAVED, ABORT_ENTRY = 64, 8 + 4


def link(flags_file, ldscript, objs, out):
    flags = [l.strip() for l in open(flags_file) if l.startswith("-")]
    subprocess.run(["g++", *flags, "-flto", "-fcallgraph-info=su", "-save-temps", "-nostdlib",
                    "-static", "-no-pie", "-Wl,-m,elf_i386,--gc-sections,--no-check-sections,--build-id=none",
                    "-Wl,-T," + ldscript, "-o", os.path.join(out, "p.elf"), *objs],
                   check=True, cwd=out)


def read_graph(out):
    frame, calls, asm = dict(ASM_FRAMES), {}, ""
    for name in os.listdir(out):
        path = os.path.join(out, name)
        if name.endswith(".ci"):
            text = open(path).read()
            for f, size in NODE.findall(text):
                frame[f] = int(size)
            for a, b in EDGE.findall(text):
                calls.setdefault(a, set()).add(b)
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
    graph = {}
    for f in frame:
        targets = set()
        for g in calls.get(f, ()):
            targets |= taken if g == "__indirect_call" else {g}
        graph[f] = sorted(t for t in targets if t in frame)
    return frame, graph


def components(graph):
    """The strongly connected parts of the graph (Tarjan's algorithm, without recursion):
    each function's part, and the parts in an order that puts every part after the
    parts it calls."""
    index, low, part, stack, on_stack, order = {}, {}, {}, [], set(), []
    counter = 0
    for root in graph:
        if root in index:
            continue
        work = [(root, 0)]
        while work:
            f, i = work.pop()
            if i == 0:
                index[f] = low[f] = counter
                counter += 1
                stack.append(f)
                on_stack.add(f)
            succ = graph[f]
            if i < len(succ):
                work.append((f, i + 1))
                g = succ[i]
                if g not in index:
                    work.append((g, 0))
                elif g in on_stack:
                    low[f] = min(low[f], index[g])
                continue
            for g in succ:
                if g in on_stack:
                    low[f] = min(low[f], low[g])
            if low[f] == index[f]:
                members = []
                while True:
                    g = stack.pop()
                    on_stack.discard(g)
                    part[g] = len(order)
                    members.append(g)
                    if g == f:
                        break
                order.append(members)
    return part, order


def bounds(frame, graph, target=None):
    """For each function, a bound of the stack from its entry down, and the path that
    gives it (a part of several functions is shown as its deepest member with the sum).
    With a target, only the paths that end in it count (None where none does)."""
    part, order = components(graph)
    depth, path = {}, {}
    for k, members in enumerate(order):
        own = sum(frame[f] for f in members)
        best, via = (0, []) if target is None or target in members else (None, [])
        for f in members:
            for g in graph[f]:
                d = depth[part[g]] if part[g] != k else None
                if d is not None and (best is None or d > best):
                    best, via = d, path[part[g]]
        depth[k] = None if best is None else own + best
        path[k] = [(members, own)] + via
    return {f: depth[part[f]] for f in frame}, {f: path[part[f]] for f in frame}


def show(name, total, steps):
    print("%s: %d bytes" % (name, total))
    for members, own in steps:
        shown = members[0] if len(members) == 1 else \
            "%s and %d more that call each other" % (min(members), len(members) - 1)
        print("  %5d  %s" % (own, shown))


def main():
    flags_file, ldscript, objs = sys.argv[1], sys.argv[2], [os.path.abspath(o) for o in sys.argv[3:]]
    with tempfile.TemporaryDirectory() as out:
        link(flags_file, os.path.abspath(ldscript), objs, out)
        frame, graph = read_graph(out)
    depth, path = bounds(frame, graph)
    if START in frame:
        main_path = depth[START]
        show(START, main_path, path[START])
        print("  %5d  an interrupt's entry at the deepest point" % INTERRUPT_FRAME)
        total = main_path + INTERRUPT_FRAME
        if ABORT in frame and "spin_int" in frame:
            # Below the deepest DOS call: the deepest path that ends in spin_int.
            dos_call = bounds(frame, graph, "spin_int")[0][START] or 0
            abort = dos_call + DOS_SAVED + ABORT_ENTRY + depth[ABORT]
            print("critical-error abort below the deepest DOS call: %d bytes (%d to the call, "
                  "%d DOS saved, %d the handler's, %d %s)" % (abort, dos_call, DOS_SAVED,
                                                              ABORT_ENTRY, depth[ABORT], ABORT))
            total = max(total, abort + INTERRUPT_FRAME)
        print("bound of the main stack: %d bytes" % total)
    if ISR in frame:
        show(ISR, depth[ISR], path[ISR])


if __name__ == "__main__":
    main()
