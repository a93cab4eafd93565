#!/usr/bin/env python3
"""Checks the DOS programs' figures that the documents quote against the build.

The link writes each program's figures to build/dos/PROGRAM.EXE.mem ("file N bytes; ...
loaded with the PSP N bytes"). The documents may quote them as "about N KB" (thousands of
bytes, rounded down) or as an exact "N bytes loaded with the PSP"; any other figure next to
"conventional memory" or "PSP" is one this check cannot hold to the build, and fails too, so
a figure is either checked or not written down.

usage: doc-figures-check.py SOURCE_DIR DOS_BUILD_DIR
"""
import pathlib
import re
import sys

DOORS = ("SPINOUT.EXE", "SPINHELL.EXE", "SPINGATE.EXE")
DOCUMENTS = ("README.md", "CONTRIBUTING.md", "docs/host.md")


def read_figures(dos_dir):
    figures = {}
    for door in DOORS:
        mem = (dos_dir / (door + ".mem")).read_text()
        size = re.search(r"file (\d+) bytes", mem)
        loaded = re.search(r"loaded with the PSP (\d+) bytes", mem)
        if not size or not loaded:
            sys.exit(f"{door}.mem: no file size or loaded size in {mem!r}")
        figures[door] = (int(size.group(1)), int(loaded.group(1)))
    return figures


def main():
    source, dos_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    figures = read_figures(dos_dir)
    sizes = {s for s, _ in figures.values()}
    loads = {l for _, l in figures.values()}
    failures = []
    checked = 0

    def about(n, values, what, where):
        nonlocal checked
        checked += 1
        wrong = [v for v in values if v // 1000 != n]
        if wrong:
            failures.append(f"{where}: says about {n} KB for the {what}; the build has "
                            + ", ".join(str(v) for v in sorted(values)) + " bytes")

    for name in DOCUMENTS:
        path = source / name
        if not path.exists():
            continue
        # Sentences may wrap: the text with its line ends as blanks, and where each line starts.
        text = path.read_text()
        flat = re.sub(r"\s+", " ", text)
        known = []
        for m in re.finditer(r"executables of about (\d+) KB", flat):
            about(int(m.group(1)), sizes, "programs' size", name)
            known.append(m.span())
        for m in re.finditer(r"about (\d+) KB of conventional memory", flat):
            about(int(m.group(1)), loads, "memory they take", name)
            known.append(m.span())
        for m in re.finditer(r"(\d[\d,]*) bytes loaded with the PSP", flat):
            checked += 1
            n = int(m.group(1).replace(",", ""))
            if loads != {n}:
                failures.append(f"{name}: says {n} bytes loaded with the PSP; the build has "
                                + ", ".join(str(v) for v in sorted(loads)))
            known.append(m.span())
        # Any other number within a few words of the memory figures' words.
        for m in re.finditer(r"(conventional memory|with the PSP|PSP)", flat):
            start, end = max(0, m.start() - 30), min(len(flat), m.end() + 30)
            for num in re.finditer(r"\d[\d,.]*\s*(KB|bytes|K\b)", flat[start:end]):
                at = start + num.start()
                if not any(a <= at < b for a, b in known):
                    failures.append(f"{name}: a memory figure the check cannot hold to the "
                                    f"build: ...{flat[start:end]}...")
                    break
    for f in failures:
        print(f)
    print(f"checked {checked} figures of the DOS programs in the documents")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
