#!/usr/bin/env python3
"""The host CPU that DOSBox takes while the DOS door waits at a prompt, beside DOSBox
waiting at its own command prompt, measured over the same seconds in one run.

SPINOUT shows a screen that ends in a Pause prompt (Ctrl-A) to a caller on DOSBox's
modem; while it waits for the caller's Space, the CPU time of the DOSBox process (every
thread, from /proc/PID/schedstat) is taken over a span, and over the same span that of a
second DOSBox that sits at its own prompt. Both run at cycles=max, where DOSBox emulates as
fast as the host lets it unless the program halts.

Usage: bench/dosbox_prompt.py [--dos DIR] [--seconds S] [--cycles C]
"""
import argparse
import os
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "dosbox"))
import dosbox  # noqa: E402
from scenarios import Scenario, TEXT_DIR, run_dosbox  # noqa: E402
sys.path.insert(0, os.path.join(TOP, "bench"))
from prompt import cpu_seconds  # noqa: E402


def own_prompt(cycles):
    """A DOSBox left at its command prompt: the autoexec ends without exit."""
    d = dosbox.Drive()
    conf = os.path.abspath(d.path + ".conf")
    text = dosbox.CONF.format(drive=d.path, lines="@echo off", serial1="disabled",
                              cycles=cycles, core="normal")
    with open(conf, "w") as f:
        f.write(text.replace("\nexit\n", "\n"))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    log = open(conf + ".log", "w")
    proc = dosbox.subprocess.Popen([dosbox.dosbox_binary(), "-conf", conf, "-noconsole"],
                                   stdout=log, stderr=dosbox.subprocess.STDOUT, env=env,
                                   cwd=d.path)
    proc.conf_path = conf
    return proc, d


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dos", default=os.environ.get("SPIN_DOS", os.path.join(TOP, "build", "dos")))
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--cycles", default="max")
    args = ap.parse_args()
    if not dosbox.dosbox_binary():
        sys.exit("needs dosbox")
    with open("/proc/loadavg") as f:
        print("load average before:", " ".join(f.read().split()[:3]), "cores:", os.cpu_count())

    other, other_drive = own_prompt(args.cycles)
    seen = {}

    def measure(door):
        time.sleep(1.0)  # the prompt's last bytes go out; the other DOSBox is at its prompt
        c0, o0, t0 = cpu_seconds(door.pid), cpu_seconds(other.pid), time.monotonic()
        time.sleep(args.seconds)
        c1, o1, t1 = cpu_seconds(door.pid), cpu_seconds(other.pid), time.monotonic()
        seen["door"] = 100 * (c1 - c0) / (t1 - t0)
        seen["own"] = 100 * (o1 - o0) / (t1 - t0)

    try:
        sc = Scenario("prompt", TEXT_DIR.join(["1 ", " 1"]),
                      screens={"LOFF.PCB": "@X0FWaiting here.\x01 Done.\r\n"},
                      script=[("expect", b"Waiting here.", 2), ("call", measure),
                              ("send", b" "), ("expect", b"Done.", 2)])
        r = run_dosbox(sc, args.dos, timeout=args.seconds + 60, cycles=args.cycles)
    finally:
        dosbox.finish(other, 0.1)
        other_drive.remove()
    if "door" not in seen or b"Done." not in r.caller:
        sys.exit("the door never reached its prompt or never ended: %r" % r.caller[-80:])
    print("cycles=%s, %.0f s side by side: the door at its Pause prompt %.1f%% of a host core, "
          "DOSBox at its own prompt %.1f%%" % (args.cycles, args.seconds, seen["door"],
                                               seen["own"]))


if __name__ == "__main__":
    main()
