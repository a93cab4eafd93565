#!/usr/bin/env python3
"""How SPINOUT fares when a visit goes wrong, on the real clock, side by side with its goals.

- flood: a raw TCP caller sends 16 MB at the Pause prompt and hangs up (a reset); the time
  from the hang-up to the door's end, and CarrierLost in its record (median of 5).
- sighup: the door at its Pause prompt gets SIGHUP, as a BBS sends it for a caller who hung
  up; the time to the door's end with the record written (CarrierLost=1).
- slow: a caller reading at a sixth of the line's 115200 bit/s gets a 40 KB screen (and a
  200 KB one) over a socket pair with small buffers, so that what the caller has not read
  waits in the door; how much of it arrived, in order.
- storm: a telnet caller sends 10 MB of option requests as fast as the socket takes them,
  beside 10 MB of plain bytes; the door's CPU for each, per megabyte.

Usage: bench/faults.py [--build DIR] [--runs N]
"""
import argparse
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class Bbs:
    def __init__(self, build, screen):
        self.spinout = os.path.join(build, "bin", "spinout")
        self.spinrec = os.path.join(build, "bin", "spinrec")
        self.root = tempfile.mkdtemp(prefix="spin-faults-")
        shutil.copytree(os.path.join(TOP, "sample", "BBS"), os.path.join(self.root, "BBS"))
        text = os.path.join(self.root, "BBS", "TEXT1")
        for f in os.listdir(text):
            os.remove(os.path.join(text, f))
        with open(os.path.join(text, "LOFF.PCB"), "wb") as f:
            f.write(screen)
        self.record = os.path.join(self.root, "BBS", "NODE1", "NMDOOR.1")

    def reset(self):
        subprocess.run([self.spinrec, "set", "door", self.record, "LocalMode=0", "BaudRate=115200",
                        "CarrierLost=0", "SecondsAllowed=3600"], check=True,
                       stdout=subprocess.DEVNULL)

    def start(self, line):
        self.reset()
        env = dict(os.environ, PC_DRIVE_C=self.root, SYSTEM="C:\\BBS\\", PC_COM1=line,
                   PC_TERMINAL="none", PC_SCREEN=os.path.join(self.root, "screen"))
        door = subprocess.Popen([self.spinout, "1", "C:\\BBS\\TEXT1\\", "1"], cwd=self.root,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        port = int(door.stderr.readline().decode().rsplit(":", 1)[1])
        return door, socket.create_connection(("127.0.0.1", port))

    def start_on_pair(self):
        """The door on one end of a socket pair with a small send buffer, as a BBS hands
        over its caller: what the caller has not read stays in the door, not the system."""
        self.reset()
        door_end, caller = socket.socketpair()
        door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        env = dict(os.environ, PC_DRIVE_C=self.root, SYSTEM="C:\\BBS\\",
                   PC_COM1=f"socket:{door_end.fileno()}", PC_TERMINAL="none",
                   PC_SCREEN=os.path.join(self.root, "screen"))
        door = subprocess.Popen([self.spinout, "1", "C:\\BBS\\TEXT1\\", "1"], cwd=self.root,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, pass_fds=[door_end.fileno()])
        door_end.close()
        return door, caller

    def carrier_lost(self):
        dump = subprocess.run([self.spinrec, "dump", "door", self.record], capture_output=True,
                              text=True).stdout
        return "CarrierLost=1" in dump

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def wait_for(s, text, limit=10):
    got = b""
    end = time.monotonic() + limit
    s.settimeout(0.1)
    while text not in got and time.monotonic() < end:
        try:
            got += s.recv(65536)
        except socket.timeout:
            pass
    return got


def ended_after(door, since, limit=120):
    try:
        door.wait(timeout=limit)
        return time.monotonic() - since
    except subprocess.TimeoutExpired:
        door.kill()
        door.wait()
        return float("inf")


def flood(build, runs):
    bbs = Bbs(build, b"Waiting for you\r\n\x01")
    times, lost = [], []
    try:
        for _ in range(runs):
            door, s = bbs.start("tcp-listen:0")
            wait_for(s, b"Space to Resume")
            s.setblocking(True)
            chunk = b"x" * 65536
            for _ in range((16 << 20) // len(chunk)):
                s.sendall(chunk)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            hung_up = time.monotonic()
            s.close()
            times.append(ended_after(door, hung_up))
            lost.append(bbs.carrier_lost())
    finally:
        bbs.close()
    print(f"flood: hang-up to node free after 16 MB: median {statistics.median(times):.2f} s "
          f"(runs {', '.join(f'{t:.2f}' for t in times)}), CarrierLost=1 in {sum(lost)} of "
          f"{runs} (goal: <= 1 s)")


def sighup(build, runs):
    bbs = Bbs(build, b"Waiting for you\r\n\x01")
    times, lost = [], []
    try:
        for _ in range(runs):
            door, s = bbs.start("tcp-listen:0")
            wait_for(s, b"Space to Resume")
            sent = time.monotonic()
            door.send_signal(signal.SIGHUP)
            times.append(ended_after(door, sent, 10))
            lost.append(bbs.carrier_lost())
            s.close()
    finally:
        bbs.close()
    print(f"sighup: signal to record written: median {statistics.median(times):.3f} s, "
          f"CarrierLost=1 in {sum(lost)} of {runs} (goal: <= 1 s)")


def slow(build, size):
    lines = [f"Line {i:5d} of a screen for a slow caller, 0123456789 ABCDEFGHIJ\r\n".encode()
             for i in range(1, size // 60 + 2)]
    screen = b"".join(lines)[:size]
    bbs = Bbs(build, screen)
    try:
        door, s = bbs.start_on_pair()
        rate = 11520 / 6  # bytes a second: a sixth of 115200 bit/s
        got = b""
        start = time.monotonic()
        s.settimeout(0.05)
        # Read at the rate until the door closes the connection (what the system still
        # holds for the caller arrives after the door has ended).
        while time.monotonic() - start < 3 * len(screen) / rate + 10:
            want = int((time.monotonic() - start) * rate) - len(got)
            if want <= 0:
                time.sleep(0.01)
                continue
            try:
                part = s.recv(min(want, 4096))
            except socket.timeout:
                continue
            if not part:
                break
            got += part
        s.close()
        ended_after(door, time.monotonic(), 30)
    finally:
        bbs.close()
    whole = got == screen[:len(got)]
    print(f"slow: a caller reading at 1/6 of the line got {len(got)} of {len(screen)} bytes "
          f"({100 * len(got) / len(screen):.1f}%), {'in order, none left out' if whole else 'NOT whole'}"
          f" (goal: 100%)")


def storm(build):
    bbs = Bbs(build, b"Waiting for you\r\n\x01")
    results = {}
    try:
        for what, unit in (("plain bytes", b"x" * 3), ("option requests", b"\xff\xfd\x18")):
            door, s = bbs.start("telnet-listen:0")
            wait_for(s, b"Space to Resume")
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
            chunk = unit * (65535 // 3)
            total = 10 << 20
            cpu0, t0 = cpu_seconds(door.pid), time.monotonic()
            sent = 0
            s.setblocking(False)
            while sent < total:
                try:
                    sent += s.send(chunk)
                except BlockingIOError:
                    time.sleep(0.0005)
                try:
                    while s.recv(65536):
                        pass
                except (BlockingIOError, ConnectionError):
                    pass
            time.sleep(0.3)
            cpu, wall = cpu_seconds(door.pid) - cpu0, time.monotonic() - t0
            results[what] = (cpu, wall)
            door.send_signal(signal.SIGHUP)
            ended_after(door, time.monotonic(), 10)
            s.close()
    finally:
        bbs.close()
    parts = [f"{what}: {cpu / 10:.3f} s of CPU a MB, {100 * cpu / wall:.1f}% of a core over "
             f"{wall:.1f} s" for what, (cpu, wall) in results.items()]
    print("storm: 10 MB each; " + "; ".join(parts) +
          " (goal: option requests cost no more a MB than plain bytes, <= 5% of a core)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    flood(args.build, args.runs)
    sighup(args.build, args.runs)
    slow(args.build, 40000)
    slow(args.build, 200000)
    storm(args.build)


if __name__ == "__main__":
    sys.exit(main())
