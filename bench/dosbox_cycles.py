#!/usr/bin/env python3
"""How many DOSBox cycles SPINOUT.EXE needs to keep its line busy: a 10 KB plain-text screen
to a caller on DOSBox's modem at each line speed, with DOSBox at a fixed cycles= setting
(instructions a millisecond) and at cycles=max, against what the line can carry (ten bits a
byte). The least setting whose line use is within a point of cycles=max is what the
README gives sysops.

Usage: bench/dosbox_cycles.py [--dos DIR] [--runs N] [--speeds 38400,115200] [CYCLES ...]
       (default cycles: 1000 2000 3000 5000 8000 12000 20000 max; auto, a sysop's
       setting, is taken too)
"""
import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "dosbox"))
import bbs  # noqa: E402
import dosbox_test  # noqa: E402
from scenarios import Scenario, TEXT_DIR, run_dosbox  # noqa: E402


def line_use(dos_dir, speed, cycles, runs):
    data = dosbox_test.big_screen()
    uses = []
    for _ in range(runs):
        sc = Scenario("cycles", TEXT_DIR.join(["1 ", " 1"]), screens={"LOFF.ASC": data},
                      graphics="ASC", cycles=cycles)
        sc.door_info_bytes = (lambda s=speed: bbs.door_info(graphics="ASC", status_line=False,
                                                            baud=s))
        r = run_dosbox(sc, dos_dir)
        if r.caller != data.encode() or r.last_byte is None:
            print(f"  {cycles}: the caller got {len(r.caller)} of {len(data)} bytes", flush=True)
            continue
        uses.append(len(data) * 10 / speed / (r.last_byte - r.first_byte) * 100)
    return statistics.median(uses) if uses else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dos", default=os.path.join(HERE, "..", "build", "dos"))
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--speeds", default="38400,115200")
    ap.add_argument("cycles", nargs="*",
                    default=["1000", "2000", "3000", "5000", "8000", "12000", "20000", "max"])
    args = ap.parse_args()
    for speed in [int(s) for s in args.speeds.split(",")]:
        for cycles in args.cycles:
            use = line_use(args.dos, speed, cycles, args.runs)
            text = "no run got the whole screen" if use is None else f"line use {use:.1f}%"
            print(f"{speed} bit/s, cycles={cycles}: {text} (median of {args.runs})", flush=True)


if __name__ == "__main__":
    sys.exit(main())
