#!/usr/bin/env python3
"""One door on the real clock: SPINOUT with a telnet caller on loopback at 115200 bit/s
receiving a long colour screen, optionally under a wrapper (strace, valgrind) to profile
the live path. Beside it, in the same run, paced_sender (bench/paced_sender.cpp, a native
program that writes the same bytes in 4 ms batches) serves a caller of its own, the
yardstick for the door's CPU. Prints for each the screen's bytes, its time on the line,
the line use, the longest pause and the CPU used while the screen went out (from
/proc/PID/schedstat of the process itself), the door's CPU over the sender's, and how long
the door took to echo a key: the screen ends in a Pause prompt, where the sysop opens a chat
(F1 from PC_KEYS); the caller types a letter now and then, when the door has long stopped
sending, and times each from the key to its echo.

Usage: bench/realclock.py [--terminal] [--build DIR] [--lines N] [--runs N] [--speed F]
                          [--keys N] [--no-sender] [--wrap 'strace -f -c -o FILE']
(several runs: the median of each figure follows the runs)

--speed F runs the machine at F times real time (PC_SPEED), so that a door slowed down by
a wrapper still keeps up with its line, the wakes and writes as at full speed in machine
time; the line use is then of the slowed line (and the sender is left out). For the host's
instructions per screen byte on the real clock, for example:
  bench/realclock.py --lines 100 --speed 0.1 --wrap 'valgrind --tool=callgrind --callgrind-out-file=FILE'

With a wrapper the CPU figure is the wrapper's process (strace, valgrind), so read the
wrapper's own output for the door: system calls (strace -c) or instructions (callgrind).
"""
import argparse
import fcntl
import os
import pty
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

PROMPT_END = b"Resume"
CHAT_OPEN = b"How can I help you?"
KEY_AFTER = 0.3  # seconds between the caller's keys: the door is idle by then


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
    ap.add_argument("--keys", type=int, default=5, help="keys the caller types in the chat")
    ap.add_argument("--wrap", default="")
    ap.add_argument("--speed", type=float, default=0.0)
    ap.add_argument("--no-sender", action="store_true", help="the door alone")
    ap.add_argument("--terminal", action="store_true",
                    help="show the local screen on a pseudo-terminal (drained, 80x25), as a sysop's")
    args = ap.parse_args()
    if args.speed:
        args.no_sender = True
    with open("/proc/loadavg") as f:
        print("load average before:", f.read().split()[:3], "cores:", os.cpu_count())
    results = [run(args) for _ in range(args.runs)]
    if args.runs > 1:
        names = [k for k in results[0] if results[0][k] is not None]
        med = {k: statistics.median(r[k] for r in results) for k in names}
        text = (f"median of {args.runs}: door line use {med['use']:.2f}%, longest pause "
                f"{med['gap']:.2f} ms, CPU {med['cpu']:.2f}% while the screen went out, "
                f"{med['whole']:.1f} ms the whole run")
        if "echo" in med:
            text += f"; a key's echo {med['echo']:.2f} ms (worst of the medians' runs {max(r['echo_worst'] for r in results):.2f})"
        if "ratio" in med:
            text += (f"; sender line use {med['sender_use']:.2f}%, CPU {med['sender_cpu']:.2f}%; "
                     f"door CPU / sender CPU {med['ratio']:.2f}")
        print(text)
    with open("/proc/loadavg") as f:
        print("load average after:", f.read().split()[:3])


class Caller:
    """Reads one screen from a door or the sender and keeps the figures of its stream."""

    def __init__(self, port, pid, telnet):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.pid = pid
        self.connected = time.monotonic()
        self.cpu_connected = self.cpu_now()
        if telnet:
            self.sock.sendall(scale.YES)
        self.got = 0
        self.first = self.last = None
        self.gap = 0.0
        self.cpu_first = self.cpu_last = self.cpu_connected
        self.seen = b""
        self.echoes = []

    def cpu_now(self):
        try:
            with open(f"/proc/{self.pid}/schedstat") as f:
                return int(f.read().split()[0]) / 1e9
        except OSError:
            return getattr(self, "cpu_last", 0.0)

    def calls_now(self):
        """Write system calls and voluntary sleeps so far (/proc/PID/io, /proc/PID/status)."""
        writes = sleeps = 0
        try:
            with open(f"/proc/{self.pid}/io") as f:
                for line in f:
                    if line.startswith("syscw:"):
                        writes = int(line.split()[1])
            with open(f"/proc/{self.pid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        sleeps = int(line.split()[1])
        except OSError:
            return getattr(self, "calls_last", (0, 0))
        return writes, sleeps

    def stream(self, until=None):
        """Reads until the connection closes, or until `until` has come (a prompt)."""
        while True:
            data = self.sock.recv(65536)
            if not data:
                return False
            now = time.monotonic()
            if self.got == 0 and data[0] == 255 and len(data) <= 15:
                continue  # the opening negotiation is not screen
            if self.first is None:
                self.first, self.cpu_first = now, self.cpu_now()
                self.calls_first = self.calls_now()
            else:
                self.gap = max(self.gap, now - self.last)
            self.got += len(data)
            self.last = now
            self.cpu_last = self.cpu_now()
            self.calls_last = self.calls_now()
            self.seen = (self.seen + data)[-64:]
            if until is not None and until in self.seen:
                self.seen = b""
                return True

    def chat_echoes(self, keys):
        """The sysop opens a chat at the prompt; the caller types `keys` letters, each a while
        after the one before, when the door has long stopped sending, and times each echo."""
        if not self.rest_of(CHAT_OPEN):
            return
        for i in range(keys):
            time.sleep(KEY_AFTER)
            key = bytes([ord("v") + i % 5])
            sent = time.monotonic()
            self.sock.sendall(key)
            if not self.rest_of(key):
                return
            self.echoes.append((time.monotonic() - sent) * 1000)
        self.sock.sendall(b"\rexit\r")
        if self.rest_of(b"Ending Chat."):
            self.sock.sendall(b" ")  # the prompt the chat interrupted
            self.rest_of(None)

    def rest_of(self, until):
        while True:
            data = self.sock.recv(65536)
            if not data:
                return False
            self.seen = (self.seen + data)[-64:]
            if until is not None and until in self.seen:
                self.seen = b""
                return True

    def figures(self, capacity):
        if self.first is None:
            sys.exit("no screen came")
        use = self.got / (self.last - self.connected) / capacity * 100
        # A screen that came in one read has no span of its own: the CPU is then over the
        # time from the connection.
        if self.last > self.first:
            cpu = (self.cpu_last - self.cpu_first) / (self.last - self.first) * 100
        else:
            cpu = (self.cpu_last - self.cpu_connected) / (self.last - self.connected) * 100
        return use, self.gap * 1000, cpu

    def calls(self):
        """Writes and sleeps a second while the screen went out."""
        span = self.last - self.first
        if span <= 0:
            return 0.0, 0.0
        return tuple((b - a) / span for a, b in zip(self.calls_first, self.calls_last))


def listening_port(proc):
    while True:
        line = proc.stderr.readline().decode()
        if not line:
            sys.exit("the program ended before it listened")
        if "listen" in line.lower() or line.rstrip()[-1:].isdigit():
            try:
                return int(line.rsplit(":", 1)[1])
            except ValueError:
                pass


def door_bytes(spinout, root, env):
    """The bytes the door sends for the screen, from a run on the virtual clock into a file."""
    out = os.path.join(root, "reference.bin")
    e = dict(env, PC_COM1="file:" + out, PC_SPEED="max")
    subprocess.run([spinout, "1", "C:\\BBS\\TEXT1\\", "1"], cwd=root, env=e, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


def run(args):
    spinout = os.path.join(args.build, "bin", "spinout")
    spinrec = os.path.join(args.build, "bin", "spinrec")
    sender_bin = os.path.join(args.build, "bin", "paced_sender")
    root = tempfile.mkdtemp(prefix="spin-realclock-")
    try:
        scale.make_tree(root, spinrec)
        screen_file = os.path.join(root, "BBS", "TEXT1", "LOFF.PCB")
        screen = long_screen(args.lines)
        env = dict(os.environ)
        env.update(PC_DRIVE_C=root, SYSTEM="C:\\BBS\\", PC_COM1="telnet-listen:0",
                   PC_SCREEN=os.path.join(root, "screen"), PC_TERMINAL="none")
        env.pop("PC_SPEED", None)
        env.pop("PC_KEYS", None)
        sender = None
        if not args.no_sender:
            with open(screen_file, "wb") as f:
                f.write(screen)
            reference = door_bytes(spinout, root, env)
            sender = subprocess.Popen([sender_bin, reference], stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(screen_file, "wb") as f:
            f.write(screen + b"\x01\r\n")
        # The sysop opens a chat once the screen is out and the door waits at its Pause
        # prompt (in the machine's seconds, which start with the caller's connection).
        env["PC_KEYS"] = f"wait:{len(screen) * 1.1 / scale.CAPACITY + 1.5:.1f} f1"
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
        door_port = listening_port(proc)
        sender_port = listening_port(sender) if sender else None
        door = Caller(door_port, proc.pid, telnet=True)

        def door_side():
            if door.stream(PROMPT_END):
                door.chat_echoes(args.keys)

        threads = [threading.Thread(target=door_side)]
        if sender:
            paced = Caller(sender_port, sender.pid, telnet=False)
            threads.append(threading.Thread(target=paced.stream))
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        _, _, usage = os.wait4(proc.pid, 0)
        capacity = scale.CAPACITY * (args.speed or 1.0)
        use, gap, cpu = door.figures(capacity)
        writes, sleeps = door.calls()
        whole = (usage.ru_utime + usage.ru_stime) * 1000
        result = dict(use=use, gap=gap, cpu=cpu, whole=whole, echo=None, echo_worst=None,
                      ratio=None, sender_use=None, sender_cpu=None)
        text = (f"door: screen bytes {door.got}, {door.last - door.first:.2f} s on the line, line "
                f"use {use:.2f}% from the connection, longest pause {gap:.2f} ms, CPU {cpu:.2f}% "
                f"of a core while the screen went out ({writes:.0f} writes and {sleeps:.0f} sleeps a "
                f"second), {whole:.1f} ms the whole run")
        if door.echoes:
            result["echo"] = statistics.median(door.echoes)
            result["echo_worst"] = max(door.echoes)
            text += (f"; a key's echo {result['echo']:.2f} ms median, {result['echo_worst']:.2f} "
                     f"ms worst of {len(door.echoes)}")
        print(text, flush=True)
        if sender:
            sender.wait()
            s_use, s_gap, s_cpu = paced.figures(capacity)
            s_writes, s_sleeps = paced.calls()
            result.update(sender_use=s_use, sender_cpu=s_cpu, ratio=cpu / s_cpu if s_cpu else None)
            print(f"paced_sender: screen bytes {paced.got}, {paced.last - paced.first:.2f} s on the "
                  f"line, line use {s_use:.2f}%, longest pause {s_gap:.2f} ms, CPU {s_cpu:.2f}% of "
                  f"a core ({s_writes:.0f} writes and {s_sleeps:.0f} sleeps a second)"
                  + (f"; the door's CPU is {result['ratio']:.2f} times the sender's"
                     if result["ratio"] else ""), flush=True)
        return result
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
