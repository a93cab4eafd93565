#!/usr/bin/env python3
"""One door on the real clock: SPINOUT with a telnet caller on loopback at 115200 bit/s
receiving a long colour screen, optionally under a wrapper (strace, valgrind) to profile
the live path. Prints the screen's bytes, its time on the line, the line use and the CPU
the door used while the screen went out (from /proc/PID/schedstat of the door itself).

Usage: bench/realclock.py [--terminal] [--build DIR] [--lines N] [--runs N] [--speed F]
                          [--wrap 'strace -f -c -o FILE']
(several runs: the median of each figure follows the runs)

--speed F runs the machine at F times real time (PC_SPEED), so that a door slowed down by
a wrapper still keeps up with its line, the wakes and writes as at full speed in machine
time; the line use is then of the slowed line. For the host's instructions per screen
byte on the real clock, for example:
  bench/realclock.py --lines 100 --speed 0.1 --wrap 'valgrind --tool=callgrind --callgrind-out-file=FILE'

With a wrapper the CPU figure is the wrapper's process (strace, valgrind), so read the
wrapper's own output for the door: system calls (strace -c) or instructions (callgrind).
"""
import argparse
import fcntl
import os
import pty
import selectors
import shlex
import shutil
import socket
import statistics
import subprocess
import struct
import sys
import termios
import threading
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scale  # noqa: E402


def long_screen(lines):
    one = scale.big_screen().split(b"\r\n")[:-1]
    return b"".join(one[i % len(one)] + b"\r\n" for i in range(lines))


def drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(scale.TOP, "build"))
    ap.add_argument("--lines", type=int, default=600)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--wrap", default="")
    ap.add_argument("--speed", type=float, default=0.0)
    ap.add_argument("--terminal", action="store_true",
                    help="show the local screen on a pseudo-terminal (drained, 80x25), as a sysop's")
    args = ap.parse_args()
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cores:", os.cpu_count())
    results = [run(args) for _ in range(args.runs)]
    if args.runs > 1:
        use, gap, cpu, whole = (statistics.median(r[i] for r in results) for i in range(4))
        print(f"median of {args.runs}: line use {use:.2f}%, longest pause {gap:.2f} ms, "
              f"CPU {cpu:.2f}% while the screen went out, {whole:.1f} ms the whole run")
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])


def run(args):
    spinout = os.path.join(args.build, "bin", "spinout")
    spinrec = os.path.join(args.build, "bin", "spinrec")
    root = tempfile.mkdtemp(prefix="spin-realclock-")
    try:
        scale.make_tree(root, spinrec)
        with open(os.path.join(root, "BBS", "TEXT1", "LOFF.PCB"), "wb") as f:
            f.write(long_screen(args.lines))
        env = dict(os.environ)
        env.update(PC_DRIVE_C=root, SYSTEM="C:\\BBS\\", PC_COM1="telnet-listen:0",
                   PC_SCREEN=os.path.join(root, "screen"), PC_TERMINAL="none")
        env.pop("PC_SPEED", None)
        if args.speed:
            env["PC_SPEED"] = repr(args.speed)
        if args.terminal:
            master, slave = pty.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            threading.Thread(target=drain, args=(master,), daemon=True).start()
            env.update(PC_TERMINAL=os.ttyname(slave), TERM="xterm-256color")
        cmd = shlex.split(args.wrap) + [spinout, "1", "C:\\BBS\\TEXT1\\", "1"]
        proc = subprocess.Popen(cmd, cwd=root, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        port = None
        while port is None:
            line = proc.stderr.readline().decode()
            if not line:
                sys.exit("the door ended before it listened")
            if "listen" in line.lower() or line.rstrip()[-1:].isdigit():
                try:
                    port = int(line.rsplit(":", 1)[1])
                except ValueError:
                    pass
        sock = socket.create_connection(("127.0.0.1", port))
        connected = time.monotonic()
        sock.sendall(scale.YES)
        got, first, last, gap = 0, None, None, 0.0
        cpu_first = cpu_last = 0.0

        def cpu_now():
            try:
                with open(f"/proc/{proc.pid}/schedstat") as f:
                    return int(f.read().split()[0]) / 1e9
            except OSError:
                return cpu_last

        while True:
            data = sock.recv(65536)
            if not data:
                break
            now = time.monotonic()
            if got == 0 and data[0] == 255 and len(data) <= 15:
                continue
            if first is None:
                first, cpu_first = now, cpu_now()
            else:
                gap = max(gap, now - last)
            got += len(data)
            last = now
            cpu_last = cpu_now()
        _, _, usage = os.wait4(proc.pid, 0)
        use = got / (last - connected) / (scale.CAPACITY * (args.speed or 1.0)) * 100
        cpu = (cpu_last - cpu_first) / (last - first) * 100
        whole = (usage.ru_utime + usage.ru_stime) * 1000
        print(f"screen bytes {got}, {last - first:.2f} s on the line, line use {use:.2f}% from "
              f"the connection, longest pause {gap * 1000:.2f} ms, CPU {cpu:.2f}% of a core while "
              f"the screen went out, {whole:.1f} ms the whole run", flush=True)
        return use, gap * 1000, cpu, whole
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
