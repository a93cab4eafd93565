#!/usr/bin/env python3
"""Measures, in DOSBox, how long a 10 KB screen takes to reach the caller at the record's
line speed, against what the line can carry (10 bits a byte with 8N1).

    SPIN_DOS=build/dos python3 tests/dosbox/measure.py [runs] [speed ...]
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs  # noqa: E402
import dosbox_test  # noqa: E402
from scenarios import Scenario, TEXT_DIR, run_dosbox  # noqa: E402


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    speeds = [int(s) for s in sys.argv[2:]] or [115200]
    data = dosbox_test.big_screen()
    for speed in speeds:
        totals, spans = [], []
        for _ in range(runs):
            sc = Scenario("measure", TEXT_DIR.join(["1 ", " 1"]), screens={"LOFF.ASC": data},
                          graphics="ASC")
            sc.door_info_bytes = (lambda s=speed: bbs.door_info(graphics="ASC", status_line=False,
                                                                baud=s))
            r = run_dosbox(sc, os.environ.get("SPIN_DOS", "build/dos"))
            if r.caller != data.encode():
                print("run lost bytes: %d of %d" % (len(r.caller), len(data)))
                continue
            totals.append(r.last_byte)
            spans.append(r.last_byte - r.first_byte)
        capacity = len(data) * 10 / speed
        print("%d bit/s, %d bytes, %d runs: DOSBox start to last byte %.2f s (median); first to "
              "last byte %.3f s; the line's capacity needs %.3f s (%.0f%% of it used)"
              % (speed, len(data), len(totals), statistics.median(totals),
                 statistics.median(spans), capacity, 100 * capacity / statistics.median(spans)))


if __name__ == "__main__":
    main()
