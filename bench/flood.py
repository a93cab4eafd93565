#!/usr/bin/env python3
"""A raw TCP caller floods SPINOUT at its pause prompt and hangs up.

The door runs at 115200 bit/s on a tcp-listen line; the caller sends as much as the door
takes of 16 MB for at most FLOOD_SECONDS, then drops the connection (a reset, or with
--close an orderly close). Prints how much the caller got rid of, the door's peak memory
(VmHWM) before and after the flood, and the time from the hang-up to the door's end with
CarrierLost in its record.

Usage: bench/flood.py [--build DIR] [--close]
"""
import argparse
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
FLOOD = 16 << 20
FLOOD_SECONDS = 1.2


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--close", action="store_true", help="an orderly close instead of a reset")
    args = ap.parse_args()
    spinout = os.path.join(args.build, "bin", "spinout")
    spinrec = os.path.join(args.build, "bin", "spinrec")
    root = tempfile.mkdtemp(prefix="spin-flood-")
    try:
        shutil.copytree(os.path.join(TOP, "sample", "BBS"), os.path.join(root, "BBS"))
        text = os.path.join(root, "BBS", "TEXT1")
        for f in os.listdir(text):
            os.remove(os.path.join(text, f))
        with open(os.path.join(text, "LOFF.PCB"), "wb") as f:
            f.write(b"@X0FWaiting for you\r\n\x01")  # the pause prompt waits for a key
        record = os.path.join(root, "BBS", "NODE1", "NMDOOR.1")
        subprocess.run([spinrec, "set", "door", record, "LocalMode=0", "BaudRate=115200"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([spinrec, "set", "config", os.path.join(root, "BBS", "CONFIG.1"), "ComPort=1"],
                       check=True, stdout=subprocess.DEVNULL)
        env = dict(os.environ, PC_DRIVE_C=root, SYSTEM="C:\\BBS\\", PC_COM1="tcp-listen:0",
                   PC_TERMINAL="none", PC_SCREEN=os.path.join(root, "screen"))
        door = subprocess.Popen([spinout, "1", "C:\\BBS\\TEXT1\\", "1"], cwd=root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        port = int(door.stderr.readline().decode().rsplit(":", 1)[1])
        s = socket.create_connection(("127.0.0.1", port))
        time.sleep(0.3)
        before = peak_kb(door.pid)
        s.setblocking(False)
        chunk = b"x" * 65536
        sent = 0
        end = time.monotonic() + FLOOD_SECONDS
        while sent < FLOOD and time.monotonic() < end:
            try:
                sent += s.send(chunk)
            except BlockingIOError:
                time.sleep(0.001)
        after = peak_kb(door.pid)
        if not args.close:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        hung_up = time.monotonic()
        s.close()
        try:
            door.wait(timeout=600)
            ended = time.monotonic() - hung_up
        except subprocess.TimeoutExpired:
            door.kill()
            door.wait()
            ended = float("inf")
        dump = subprocess.run([spinrec, "dump", "door", record], capture_output=True, text=True).stdout
        lost = "CarrierLost=1" in dump
        print(f"flood: the caller got rid of {sent / 1e6:.2f} MB of {FLOOD / 1e6:.1f} MB in "
              f"{FLOOD_SECONDS} s; door peak memory {before / 1024:.1f} MB before, {after / 1024:.1f} MB "
              f"after; {'close' if args.close else 'reset'}: the door ended {ended:.2f} s after the "
              f"hang-up, CarrierLost={int(lost)}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
