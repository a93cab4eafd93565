#!/usr/bin/env python3
"""How much of a 115200 bit/s line the DOS door fills in DOSBox at a fixed emulated speed.

SPINOUT shows a long screen to an ANSI caller on DOSBox's modem; the caller's bytes are
timed from the first to the last, against what the line can carry (10 bits a byte with
8N1). At a `cycles` setting too low for the line the door is the limit, and DOSBox's
cycles (about one instruction each) a millisecond times that span, shared by the bytes,
is what each byte costs the door: output walk, local screen, serial library and interrupt
handler together. The screens show where that cost goes:

  colour   @X colour codes every few words, to an ANSI caller (the codes become ANSI)
  plain    the same text without codes: no translation, fewer bytes
  ascii    the colour screen to a plain-text caller: the codes are walked and dropped
  local    the colour screen on a local call: the walk and the local screen, no line
  ans      the colour screen as an .ANS file, each code an ANSI colour sequence that the
           local screen carries out: the local ANSI interpreter's cost a byte
  colour79 300 lines of 75 to 79 columns, a colour code every few words, to an ANSI caller:
           each line ends near column 80, and the local screen scrolls at every line
  plain79  the same lines without codes
  ascii79  the same colour lines to a plain-text caller

Every run's bytes are compared with the host build's for the same screen (the host's
emulated PC, SPIN_BIN), so a faster door that changed a byte shows at once. `--find`
searches the lowest fixed cycles at which the colour screen keeps the line full. `--cost N`
runs the three screens at N cycles, low enough for the door to be the limit, and splits
the colour screen's cost: each character shown (the plain screen: file reading, output
walk, local screen, serial library and interrupt handler, line by line), each colour code
walked (the plain-text caller's screen less the plain one) and each byte of the ANSI
sequences the codes become (the colour screen less the plain-text caller's: translation,
serial library and interrupt handler).

`--cycles` takes fixed counts and DOSBox's own `auto` and `max` (a sysop's settings): at
those the cycles a byte are not known, so only the line's use is shown.

The door turns the 16550A's FIFOs on (DOSBox's UART has them). For the figures without
them, build the DOS programs with the FIFO left off and pass their folder as `--dos`:

  cmake -S . -B build/nofifo -DSPIN_SANITIZE=OFF -DSPIN_DOS_BENCH_DEFINES=-DSERIAL_FIFO_AT_OPEN=0
  cmake --build build/nofifo --target spin_dos -j4
  bench/dosbox_line.py --dos build/nofifo/dos

Usage: bench/dosbox_line.py [--dos DIR] [--bin DIR] [--cycles N|auto|max ...] [--screens ...]
                            [--runs N] [--find] [--cost N] [--baud B]
"""
import argparse
import os
import statistics
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "dosbox"))
import bbs  # noqa: E402
import dosbox  # noqa: E402
from scenarios import Scenario, TEXT_DIR, run_dosbox, run_host  # noqa: E402

FULL = 0.95  # the share of the line that counts as full


def colour_screen(size=24000):
    """Lines of words, each few words in a new colour (background and foreground)."""
    words = ("the quick brown fox jumps over a lazy dog while the sysop reads the "
             "logoff screen of the board").split()
    lines, n = [], 0
    while sum(len(x) for x in lines) < size:
        parts, width = [], 0
        k = n
        while width < 66:
            b, f = k % 8, "0123456789ABCDEF"[(k * 5 + 3) % 16]
            chunk = "@X%d%s%s %s " % (b, f, words[k % len(words)], words[(k + 3) % len(words)])
            parts.append(chunk)
            width += len(chunk) - 4
            k += 1
        lines.append("".join(parts) + "@X07\r\n")
        n += 1
    return "".join(lines)


def wide_screen(lines=300):
    """Lines of 75 to 79 columns shown, each few words in a new colour."""
    words = ("the quick brown fox jumps over a lazy dog while the sysop reads the "
             "logoff screen of the board").split()
    out = []
    for n in range(lines):
        width = 75 + n % 5
        parts, shown, k = [], 0, n
        while shown < width:
            b, f = k % 8, "0123456789ABCDEF"[(k * 5 + 3) % 16]
            chunk = ("%s %s " % (words[k % len(words)], words[(k + 3) % len(words)]))
            chunk = chunk[:width - shown]
            parts.append("@X%d%s%s" % (b, f, chunk))
            shown += len(chunk)
            k += 1
        out.append("".join(parts) + "\r\n")
    return "".join(out)


def plain(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "@" and text[i + 1:i + 2] in ("X", "x"):
            i += 4
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


ANSI_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]  # the ANSI colour of each PC colour (and back)


def ans(text):
    """The colour screen as ANSI art writes it: each code one colour sequence."""
    out, i = [], 0
    while i < len(text):
        if text[i] == "@" and text[i + 1:i + 2] in ("X", "x"):
            b, f = int(text[i + 2], 16), int(text[i + 3], 16)
            out.append("\x1b[0;%s%d;%dm" % ("1;" if f >= 8 else "", 30 + ANSI_COLOUR[f & 7],
                                             40 + ANSI_COLOUR[b & 7]))
            i += 4
            continue
        out.append(text[i])
        i += 1
    return "".join(out)


def scenario(kind, baud):
    text = colour_screen()
    if kind.endswith("79"):
        text = wide_screen()
        kind = kind[:-2]
    if kind == "ans":
        screens = {"LOFF.ANS": ans(text)}
    else:
        screens = {"LOFF.PCB": plain(text) if kind == "plain" else text}
    graphics = "ASC" if kind == "ascii" else "ANS"
    sc = Scenario("line_" + kind, TEXT_DIR.join(["1 ", " 1"]), screens=screens,
                  graphics=graphics, local=kind == "local", status_line=True, baud=baud)
    return sc


def cycles_arg(value):
    """A fixed count of cycles, or DOSBox's auto or max."""
    if value in ("auto", "max"):
        return value
    if value.isdigit():
        return int(value)
    raise argparse.ArgumentTypeError("%r is no cycles count, auto or max" % value)


def measure(kind, cycles, baud, dos_dir, expected):
    sc = scenario(kind, baud)
    start = time.monotonic()
    setting = "fixed %d" % cycles if isinstance(cycles, int) else cycles
    r = run_dosbox(sc, dos_dir, timeout=120, cycles=setting)
    wall = time.monotonic() - start
    if kind == "local":
        return {"wall": wall, "ok": r.exit_code == 0}
    if expected is not None and r.caller != expected:
        return {"ok": False, "got": len(r.caller), "want": len(expected)}
    span = r.last_byte - r.first_byte
    n = len(r.caller)
    capacity = n * 10 / baud
    return {"ok": True, "bytes": n, "span": span, "use": capacity / span,
            "per_byte": cycles * 1000 * span / n if isinstance(cycles, int) else None}


def expected_bytes(kind, baud, bin_dir):
    if kind == "local" or not os.path.exists(os.path.join(bin_dir, "spinout")):
        return None
    return run_host(scenario(kind, baud), bin_dir).caller


def median_run(kind, cycles, baud, args, expected):
    runs = [measure(kind, cycles, baud, args.dos, expected) for _ in range(args.runs)]
    bad = [r for r in runs if not r["ok"]]
    if bad:
        return bad[0]
    key = "wall" if kind == "local" else "span"
    runs.sort(key=lambda r: r[key])
    median = dict(runs[len(runs) // 2])
    if kind != "local" and len(runs) > 1:
        median["spread"] = (runs[-1]["use"], runs[0]["use"], len(runs))
    return median


def show(kind, cycles, r):
    if not r["ok"]:
        print("%-8s cycles %6s: BYTES DIFFER from the host build's (%s of %s)"
              % (kind, cycles, r.get("got"), r.get("want")), flush=True)
    elif kind == "local":
        print("%-8s cycles %6s: DOSBox start to end %.2f s (no line)" % (kind, cycles, r["wall"]),
              flush=True)
    else:
        per_byte = "" if r["per_byte"] is None else ", %5.0f cycles a byte" % r["per_byte"]
        spread = ""
        if "spread" in r:
            low, high, n = r["spread"]
            spread = " (median of %d: %.1f%% to %.1f%%)" % (n, 100 * low, 100 * high)
        print("%-8s cycles %6s: %6d bytes in %.3f s, %5.1f%% of the line%s%s%s"
              % (kind, cycles, r["bytes"], r["span"], 100 * r["use"], spread, per_byte,
                 "" if r["use"] >= FULL else " (the door is the limit)"), flush=True)


def find(args, expected):
    """The lowest fixed cycles (to 250) at which the colour screen fills the line."""
    low, high = 500, 32000
    r = median_run("colour", high, args.baud, args, expected)
    show("colour", high, r)
    if not r["ok"] or r["use"] < FULL:
        print("the line is not full even at %d cycles" % high)
        return
    while high - low > 250:
        mid = (low + high) // 2
        r = median_run("colour", mid, args.baud, args, expected)
        show("colour", mid, r)
        if r["ok"] and r["use"] >= FULL:
            high = mid
        else:
            low = mid
    print("lowest cycles with the line at least %d%% full: about %d" % (FULL * 100, high))


def cost(args, expected):
    n = args.cost
    r = {k: median_run(k, n, args.baud, args, expected[k]) for k in ("colour", "plain", "ascii")}
    for k, v in r.items():
        show(k, n, v)
    if not all(v["ok"] and v["use"] < FULL for v in r.values()):
        print("no split: at %d cycles the line, not the door, is the limit (or bytes differ)" % n)
        return
    text = colour_screen()
    codes = text.count("@X")
    total = {k: n * 1000 * v["span"] for k, v in r.items()}
    shown = r["plain"]["bytes"]
    ansi = r["colour"]["bytes"] - shown
    print("where the colour screen's %.1f M cycles go, at %d cycles:" % (total["colour"] / 1e6, n))
    print("  %6d characters shown  %5.0f cycles each  %5.1f M" % (
        shown, total["plain"] / shown, total["plain"] / 1e6))
    print("  %6d colour codes      %5.0f cycles each  %5.1f M (walked, dropped)" % (
        codes, (total["ascii"] - total["plain"]) / codes, (total["ascii"] - total["plain"]) / 1e6))
    print("  %6d ANSI bytes        %5.0f cycles each  %5.1f M (translated and sent)" % (
        ansi, (total["colour"] - total["ascii"]) / ansi, (total["colour"] - total["ascii"]) / 1e6))
    print("  the line at %d bit/s carries a byte every %.0f cycles" % (
        args.baud, n * 1000 * 10 / args.baud))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dos", default=os.environ.get("SPIN_DOS", os.path.join(TOP, "build", "dos")))
    ap.add_argument("--bin", default=os.environ.get("SPIN_BIN", os.path.join(TOP, "build", "bin")))
    ap.add_argument("--cycles", type=cycles_arg, nargs="*", default=[3000])
    ap.add_argument("--screens", nargs="*", default=["colour", "plain", "ascii"],
                    choices=["colour", "plain", "ascii", "local", "ans", "colour79", "plain79",
                             "ascii79"])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--baud", type=int, default=115200)
    ap.add_argument("--find", action="store_true")
    ap.add_argument("--cost", type=int, default=0)
    args = ap.parse_args()
    if not dosbox.dosbox_binary():
        sys.exit("needs dosbox")
    with open("/proc/loadavg") as f:
        print("load average before:", " ".join(f.read().split()[:3]), "cores:", os.cpu_count())
    kinds = set(args.screens) | {"colour"} | ({"plain", "ascii"} if args.cost else set())
    expected = {k: expected_bytes(k, args.baud, args.bin) for k in kinds}
    for cycles in args.cycles:
        for kind in args.screens:
            show(kind, cycles, median_run(kind, cycles, args.baud, args, expected[kind]))
    if args.find:
        find(args, expected["colour"])
    if args.cost:
        cost(args, expected)


if __name__ == "__main__":
    main()
