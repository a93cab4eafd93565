#!/usr/bin/env python3
"""Many nodes on one host: N copies of SPINOUT, each with a telnet caller on loopback at
115200 bit/s receiving the same 60-line colour screen at the same time.

For each door it measures the share of the line's capacity the caller got (screen bytes
over the time from the caller's connection to the last screen byte, against 11520
characters a second; the door's start-up after the connection counts against it),
the longest pause between two reads inside the screen, and the host CPU the door used
(the whole run from wait4; while the screen went out from /proc/PID/schedstat). Prints the median and the worst door of each run.

Usage: bench/scale.py [--build DIR] [N ...]     (default: 1 10 50 100)
"""
import argparse
import os
import selectors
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
        self.sock = None
        self.got = 0
        self.first = self.last = None
        self.gap = 0.0
        self.cpu = 0.0
        self.cpu_first = self.cpu_last = 0.0

    def connect(self):
        self.sock = socket.create_connection(("127.0.0.1", self.port))
        self.connected = time.monotonic()
        self.sock.sendall(YES)
        self.sock.setblocking(False)

    def readable(self):
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return True
        except ConnectionError:
            data = b""
        if not data:
            return False
        now = time.monotonic()
        if self.got == 0 and data[0] == 255 and len(data) <= 15:
            return True  # the opening negotiation is not screen
        if self.first is None:
            self.first = now
            self.cpu_first = self.cpu_now()
        else:
            self.gap = max(self.gap, now - self.last)
        self.got += len(data)
        self.last = now
        self.cpu_last = self.cpu_now()
        return True

    def cpu_now(self):
        try:
            with open(f"/proc/{self.proc.pid}/schedstat") as f:
                return int(f.read().split()[0]) / 1e9
        except OSError:
            return self.cpu_last


def run(n, spinout, spinrec):
    work = tempfile.mkdtemp(prefix="spin-scale-")
    try:
        nodes = []
        for i in range(n):
            root = os.path.join(work, str(i))
            os.makedirs(root)
            make_tree(root, spinrec)
            nodes.append(Node(root, spinout))
        sel = selectors.DefaultSelector()
        for node in nodes:  # every caller connects, then all screens go out at once
            node.connect()
            sel.register(node.sock, selectors.EVENT_READ, node)
        open_count = n
        while open_count:
            for key, _ in sel.select(timeout=30):
                node = key.data
                if not node.readable():
                    sel.unregister(node.sock)
                    node.sock.close()
                    open_count -= 1
        for node in nodes:
            _, status, usage = os.wait4(node.proc.pid, 0)
            node.cpu = usage.ru_utime + usage.ru_stime
        # From the caller's connection: the door starts its screen once the caller is there,
        # and a read loop that comes late to a door must not shorten its time.
        share = [node.got / (node.last - node.connected) / CAPACITY for node in nodes if node.first]
        gaps = [node.gap * 1000 for node in nodes]
        cpu = [node.cpu for node in nodes]
        during = [(node.cpu_last - node.cpu_first) / (node.last - node.first) for node in nodes if node.first and node.last > node.first]
        print(f"{n:4d} doors: line use median {statistics.median(share) * 100:6.2f}% "
              f"worst {min(share) * 100:6.2f}%; longest pause median {statistics.median(gaps):6.2f} ms "
              f"worst {max(gaps):6.2f} ms; CPU a door: {statistics.median(cpu) * 1000:5.1f} ms the whole run, "
              f"{statistics.median(during) * 100:5.2f}% of a core while its screen went out "
              f"(worst {max(during) * 100:5.2f}%)", flush=True)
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
