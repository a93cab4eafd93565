#!/usr/bin/env python3
"""A door waiting at a prompt on the real clock: SPINOUT with a telnet caller on loopback
shows a screen that ends in a Pause prompt (Ctrl-A) and waits there for the caller's Space.
Measures the host CPU the door uses while it waits (from /proc/PID/schedstat, every thread
of the door), for each host the emulated PC pretends to be (PC_MULTITASKER), then answers
the prompt and lets the door end.

Usage: bench/prompt.py [--build DIR] [--seconds S] [--runs N] [HOST ...]
       (default hosts: none windows desqview windows386; the median of the runs is printed)
"""
import argparse
import glob
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scale  # noqa: E402


def cpu_seconds(pid):
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def read_until(sock, marker, limit=10.0):
    got = b""
    end = time.monotonic() + limit
    sock.settimeout(0.2)
    while marker not in got and time.monotonic() < end:
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        got += data
    return marker in got


def run(spinout, spinrec, host, seconds):
    root = tempfile.mkdtemp(prefix="spin-prompt-")
    try:
        scale.make_tree(root, spinrec)
        with open(os.path.join(root, "BBS", "TEXT1", "LOFF.PCB"), "wb") as f:
            f.write(b"@X0FWaiting here.\x01 Done.\r\n")
        env = dict(os.environ)
        env.update(PC_DRIVE_C=root, SYSTEM="C:\\BBS\\", PC_COM1="telnet-listen:0",
                   PC_SCREEN=os.path.join(root, "screen"), PC_TERMINAL="none")
        if host is not None:
            env["PC_MULTITASKER"] = host
        for name in ("PC_SPEED", "PC_KEYS"):
            env.pop(name, None)
        proc = subprocess.Popen([spinout, "1", "C:\\BBS\\TEXT1\\", "1"], cwd=root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        port = int(proc.stderr.readline().decode().rsplit(":", 1)[1])
        sock = socket.create_connection(("127.0.0.1", port))
        sock.sendall(scale.YES)
        if not read_until(sock, b"Waiting here."):
            sys.exit("the prompt never came")
        time.sleep(0.5)  # the rest of the prompt's text goes out
        cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(proc.pid), time.monotonic()
        sock.sendall(b" ")
        read_until(sock, b"Done.")
        sock.close()
        proc.wait(timeout=30)
        return (cpu1 - cpu0) / (t1 - t0) * 100
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(scale.TOP, "build"))
    ap.add_argument("--seconds", type=float, default=20.0)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--no-setting", action="store_true",
                    help="leave PC_MULTITASKER unset (a build that does not know it)")
    ap.add_argument("hosts", nargs="*", default=["none", "windows", "desqview", "windows386"])
    args = ap.parse_args()
    spinout = os.path.join(args.build, "bin", "spinout")
    spinrec = os.path.join(args.build, "bin", "spinrec")
    if not os.path.exists(spinrec):
        spinrec = os.path.join(scale.TOP, "build", "bin", "spinrec")
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cores:", os.cpu_count())
    for host in [None] if args.no_setting else args.hosts:
        figures = [run(spinout, spinrec, host, args.seconds) for _ in range(args.runs)]
        print(f"{host or 'PC_MULTITASKER unset':>22}: {statistics.median(figures):.3f}% of a core "
              f"while the door waits at the prompt ({args.seconds:.0f} s, median of {args.runs})",
              flush=True)


if __name__ == "__main__":
    sys.exit(main())
