#!/usr/bin/env python3
"""Many nodes on one host: N copies of SPINOUT, each with a telnet caller on loopback at
115200 bit/s receiving the same 60-line colour screen at the same time.

For each door it measures the share of the line's capacity the caller got (screen bytes
over the time from the caller's connection to the last screen byte, against 11520
characters a second; the door's start-up after the connection counts against it),
the longest pause between two reads inside the screen, and the host CPU the door used
(the whole run from wait4; while the screen went out from /proc/PID/schedstat). Prints the
median and the worst door of each run. Each caller is a process of its own, so at high
counts the figures are the doors', not those of one loop reading them all.

Usage: bench/scale.py [--build DIR] [N ...]     (default: 1 10 50 100)
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
CAPACITY = 11520.0  # 115200 bit/s, ten bits a character
YES = bytes([255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 1])


def big_screen():
    hexd = "0123456789ABCDEF"
    lines = []
    for i in range(60):
        s = "@X0" + hexd[1 + i % 15] + "".join(chr(33 + (i + j) % 90) for j in range(79))
        lines.append(s + "\r\n")
    return "".join(lines).encode("latin-1")


def make_tree(root, spinrec):
    shutil.copytree(os.path.join(TOP, "sample", "BBS"), os.path.join(root, "BBS"))
    text = os.path.join(root, "BBS", "TEXT1")
    for f in os.listdir(text):
        os.remove(os.path.join(text, f))
    with open(os.path.join(text, "LOFF.PCB"), "wb") as f:
        f.write(big_screen())
    subprocess.run([spinrec, "set", "door", os.path.join(root, "BBS", "NODE1", "NMDOOR.1"),
                    "LocalMode=0", "BaudRate=115200", "StatusLineOn=1"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run([spinrec, "set", "config", os.path.join(root, "BBS", "CONFIG.1"), "ComPort=1"],
                   check=True, stdout=subprocess.DEVNULL)


class Node:
    """One door and its caller. The caller is a process of its own (forked), so that many
    callers read at once, as many callers' terminals would, and the bench does not measure
    its own read loop; it sends its figures back through a pipe when the screen is over."""

    def __init__(self, root, spinout):
        env = dict(os.environ)
        env.update(PC_DRIVE_C=root, SYSTEM="C:\\BBS\\", PC_COM1="telnet-listen:0",
                   PC_SCREEN=os.path.join(root, "screen"), PC_TERMINAL="none")
        env.pop("PC_SPEED", None)
        env.pop("PC_KEYS", None)
        self.proc = subprocess.Popen([spinout, "1", "C:\\BBS\\TEXT1\\", "1"], cwd=root, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        line = self.proc.stderr.readline().decode()
        self.port = int(line.rsplit(":", 1)[1])
        self.caller = None
        self.pipe = None
        self.figures = None
        self.cpu = 0.0

    def start_caller(self, go):
        """Forks the caller; it connects once `go` (a pipe's read end) has its byte."""
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            code = 0
            try:
                os.read(go, 1)
                figures = call(self.port, self.proc.pid)
                os.write(w, json.dumps(figures).encode())
            except BaseException:  # noqa: B036 - the child must never return into the parent's code
                code = 1
            os._exit(code)
        os.close(w)
        self.caller, self.pipe = pid, r

    def collect(self):
        data = b""
        while chunk := os.read(self.pipe, 65536):
            data += chunk
        os.close(self.pipe)
        os.waitpid(self.caller, 0)
        self.figures = json.loads(data) if data else None


def cpu_of(pid, default=0.0):
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except OSError:
        return default


def call(port, door_pid):
    """The caller's side: connects, reads the screen to the end, and gives the figures."""
    sock = socket.create_connection(("127.0.0.1", port))
    connected = time.monotonic()
    sock.sendall(YES)
    got, first, last, gap = 0, None, None, 0.0
    cpu_first = cpu_last = 0.0
    while True:
        try:
            data = sock.recv(65536)
        except ConnectionError:
            data = b""
        if not data:
            break
        now = time.monotonic()
        if got == 0 and data[0] == 255 and len(data) <= 15:
            continue  # the opening negotiation is not screen
        if first is None:
            first, cpu_first = now, cpu_of(door_pid)
        else:
            gap = max(gap, now - last)
        got += len(data)
        last = now
        cpu_last = cpu_of(door_pid, cpu_last)
    sock.close()
    return dict(got=got, connected=connected, first=first, last=last, gap=gap,
                cpu_first=cpu_first, cpu_last=cpu_last)


def run(n, spinout, spinrec):
    work = tempfile.mkdtemp(prefix="spin-scale-")
    try:
        nodes = []
        for i in range(n):
            root = os.path.join(work, str(i))
            os.makedirs(root)
            make_tree(root, spinrec)
            nodes.append(Node(root, spinout))
        go_r, go_w = os.pipe()
        for node in nodes:
            node.start_caller(go_r)
        os.close(go_r)
        os.write(go_w, b"x" * n)  # every caller connects, then all screens go out at once
        os.close(go_w)
        for node in nodes:
            node.collect()
        for node in nodes:
            _, status, usage = os.wait4(node.proc.pid, 0)
            node.cpu = usage.ru_utime + usage.ru_stime
        done = [node.figures for node in nodes if node.figures and node.figures["first"]]
        if not done:
            sys.exit("no caller got a screen")
        # From the caller's connection: the door starts its screen once the caller is there.
        share = [f["got"] / (f["last"] - f["connected"]) / CAPACITY for f in done]
        gaps = [f["gap"] * 1000 for f in done]
        cpu = [node.cpu for node in nodes]
        during = [(f["cpu_last"] - f["cpu_first"]) / (f["last"] - f["first"])
                  for f in done if f["last"] > f["first"]]
        print(f"{n:4d} doors: line use median {statistics.median(share) * 100:6.2f}% "
              f"worst {min(share) * 100:6.2f}%; longest pause median {statistics.median(gaps):6.2f} ms "
              f"worst {max(gaps):6.2f} ms; CPU a door: {statistics.median(cpu) * 1000:5.1f} ms the whole run, "
              + (f"{statistics.median(during) * 100:5.2f}% of a core while its screen went out "
                 f"(worst {max(during) * 100:5.2f}%)" if during else "the screen came in one read")
              + (f"; {n - len(done)} callers got no screen" if len(done) < n else ""), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("counts", nargs="*", type=int, default=[1, 10, 50, 100])
    args = ap.parse_args()
    spinout = os.path.join(args.build, "bin", "spinout")
    spinrec = os.path.join(args.build, "bin", "spinrec")
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cores:", os.cpu_count())
    for n in args.counts:
        run(n, spinout, spinrec)


if __name__ == "__main__":
    sys.exit(main())
