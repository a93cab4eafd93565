#!/usr/bin/env python3
"""One door with its machine unthrottled (PC_SPEED=max: the virtual clock, as fast as the
host runs it) on a raw TCP line on loopback: SPINOUT sends a long colour screen, and a
caller reads it as fast as it comes. Prints the screen's bytes, the rate from the first
byte to the last, the door's write system calls (syscw of /proc/PID/io, read as the
screen goes) and the bytes a write, and the door's CPU while the screen went out.

Usage: bench/unthrottled.py [--build DIR] [--lines N] [--runs N]
(several runs: the median of each figure follows the runs)
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import realclock  # noqa: E402
import scale  # noqa: E402


def io_writes(pid, default):
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("syscw:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return default


def run(args):
    bin_dir = os.path.join(args.build, "bin")
    work = tempfile.mkdtemp(prefix="spin-unthrottled-")
    try:
        scale.make_tree(work, os.path.join(bin_dir, "spinrec"))
        with open(os.path.join(work, "BBS", "TEXT1", "LOFF.PCB"), "wb") as f:
            f.write(realclock.long_screen(args.lines))
        env = dict(os.environ, PC_DRIVE_C=work, SYSTEM="C:\\BBS\\", PC_COM1="tcp-listen:0",
                   PC_SPEED="max", PC_SCREEN=os.path.join(work, "screen"), PC_TERMINAL="none")
        env.pop("PC_KEYS", None)
        proc = subprocess.Popen([os.path.join(bin_dir, "spinout"), "1", "C:\\BBS\\TEXT1\\", "1"],
                                cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port = int(proc.stderr.readline().decode().rsplit(":", 1)[1])
        sock = socket.create_connection(("127.0.0.1", port))
        got, first, last = 0, None, None
        writes_first = writes_last = 0
        cpu_first = cpu_last = 0.0
        while data := sock.recv(1 << 20):
            now = time.monotonic()
            if first is None:
                first = now
                writes_first = io_writes(proc.pid, 0)
                cpu_first = scale.cpu_of(proc.pid)
            got += len(data)
            last = now
            writes_last = io_writes(proc.pid, writes_last)
            cpu_last = scale.cpu_of(proc.pid, cpu_last)
        sock.close()
        proc.wait()
        seconds = max(last - first, 1e-9)
        writes = max(writes_last - writes_first, 1)
        figures = dict(bytes=got, rate=got / seconds / 1e6, writes=writes, per_write=got / writes,
                       cpu=(cpu_last - cpu_first) / seconds * 100)
        print(f"screen bytes {got}, {figures['rate']:.2f} MB/s from the first byte to the last, "
              f"{writes} writes ({figures['per_write']:.0f} bytes a write), CPU "
              f"{figures['cpu']:.0f}% of a core while the screen went out", flush=True)
        return figures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(scale.TOP, "build"))
    ap.add_argument("--lines", type=int, default=20000)
    ap.add_argument("--runs", type=int, default=1)
    args = ap.parse_args()
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cores:", os.cpu_count())
    results = [run(args) for _ in range(args.runs)]
    if args.runs > 1:
        med = {k: statistics.median(r[k] for r in results) for k in results[0]}
        print(f"median of {args.runs}: {med['rate']:.2f} MB/s, {med['per_write']:.0f} bytes a "
              f"write, CPU {med['cpu']:.0f}%")


if __name__ == "__main__":
    main()
