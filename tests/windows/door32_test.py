"""The Windows door as a Windows BBS starts it, under wine: standin_bbs.exe listens on
loopback, this test's caller connects, the BBS writes DOOR32.SYS with the accepted SOCKET and
starts spinout.exe with inherited handles. The caller checks every byte it gets against what
the Linux build's door sends for the same visit on an inherited descriptor, and what the BBS
finds after the door: its socket still open and blocking (a blocking recv() waits for the
caller's next key, a 4 MB send() goes out in one call), TCP_NODELAY as it was, the door log's
line. Cases: "normal" (the caller answers a Pause prompt and the door ends), "hangup" (the
caller hangs up in the middle of a long screen: the door ends within a second), "paths" (as
"normal", with the BBS in a folder of a long name with letters beyond ASCII, every path
given as a Windows path, no drive setting and no PC_LOG: the door log is then spinout.log
beside DOOR32.SYS).

Two more lines, each against the Linux door on the same kind of line: "stdio" (the stand-in
BBS starts the door with anonymous pipes as its standard input and output, PC_COM1=stdio, and
relays them to and from the caller's socket) and "com" (PC_COM1=com:COM42, which wine opens
through the prefix's dosdevices/com42, linked here to the slave of a pseudo-terminal pair
whose master plays the caller's modem; the Linux door takes the same kind of pair as
tty:), and "com_hangup" (on such a line, COM43, the caller hangs up mid-screen, the master
closed: the door ends within a second, the carrier lost). A second argument BBS/DOOR ("32/32", "64/32", "32/64") runs the case with the
stand-in BBS and the door of those bitnesses; the 32-bit programs are SPIN_WINDOWS32_BIN's,
built where wine runs 32-bit programs. Exit code 77: something needed is not there."""
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
import bbs  # noqa: E402  (the records at the door's offsets)

WIN_BIN = os.environ.get("SPIN_WINDOWS_BIN", "")
WIN32_BIN = os.environ.get("SPIN_WINDOWS32_BIN", "")
# The folders of the stand-in BBS and of the door (main() sets them from the bitnesses).
BBS_BIN = DOOR_BIN = WIN_BIN
LINUX_BIN = os.environ.get("SPIN_LINUX_BIN", "")
PROMPT = b"Space to Resume"
PAUSE_SCREEN = b"Hello caller\r\n\x01second part\r\n"
# A screen far longer than the caller waits for: at 38400 bit/s, about 50 seconds.
LONG_SCREEN = b"".join(b"Line %05d of a long screen, hung up on.\r\n" % i for i in range(4500))


def skip(why):
    print("skipped:", why)
    sys.exit(77)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_tree(root, screen, node_dir="C:\\BBS\\NODE1\\"):
    os.makedirs(os.path.join(root, "BBS", "NODE1"))
    os.makedirs(os.path.join(root, "BBS", "TEXT1"))
    with open(os.path.join(root, "BBS", "CONFIG.1"), "wb") as f:
        f.write(bbs.config(node_dir))
    with open(os.path.join(root, "BBS", "NODE1", "NMDOOR.1"), "wb") as f:
        f.write(bbs.door_info(local=False, status_line=False, baud=38400))
    with open(os.path.join(root, "BBS", "TEXT1", "LOFF.PCB"), "wb") as f:
        f.write(screen)


class Caller:
    """The caller's side of the connection: what came, read on a thread of its own."""

    def __init__(self, sock):
        self.sock = sock
        self.got = b""
        self.lock = threading.Lock()
        self.ended = False
        self.first_at = None  # when the first byte came
        threading.Thread(target=self._read, daemon=True).start()

    def _receive(self):
        """The next bytes; b"" at the end, None when none came yet."""
        try:
            return self.sock.recv(65536)
        except OSError:
            return b""

    def _read(self):
        while True:
            data = self._receive()
            if data is None:
                continue
            with self.lock:
                if not data:
                    self.ended = True
                    return
                if self.first_at is None:
                    self.first_at = time.monotonic()
                self.got += data

    def wait_for(self, text, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            with self.lock:
                if text in self.got:
                    return True
                if self.ended:
                    return False
            time.sleep(0.01)
        return False

    def wait_for_size(self, size, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            with self.lock:
                if len(self.got) >= size or self.ended:
                    return len(self.got) >= size
            time.sleep(0.01)
        return False


def door_env(drive, log, screen):
    env = dict(os.environ)
    # (PC_SYSLOG: a test's failed visits stay out of the system's log.)
    env.update({"PC_DRIVE_C": drive, "SYSTEM": "C:\\BBS\\", "PC_TERMINAL": "none", "PC_LOG": log,
                "PC_SCREEN": screen, "PC_SYSLOG": "off"})
    return env


def run_on_pipes(command, env):
    """The Linux door with its standard input and output as pipes: the caller's bytes."""
    door = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    got = b""
    while PROMPT not in got:
        data = door.stdout.read1(65536)
        if not data:
            break
        got += data
    door.stdin.write(b" ")
    door.stdin.flush()
    got += door.stdout.read()
    door.wait(60)
    return got


class PtyCaller(Caller):
    """The caller's modem on the master of a pseudo-terminal pair, read on a thread."""

    def __init__(self, master):
        self.master = master
        self.stop = threading.Event()
        super().__init__(None)

    def hang_up(self):
        """Closes the master: the reader stops first, as a read blocked on the master would
        keep it open."""
        self.stop.set()
        while not self.ended:
            time.sleep(0.005)
        os.close(self.master)

    def _receive(self):
        try:
            ready = select.select([self.master], [], [], 0.02)[0]
            return b"" if self.stop.is_set() else os.read(self.master, 65536) if ready else None
        except OSError:  # the pair closed at the visit's end
            return b""


def com_visit(command, env, before=None, hang_up=False):
    """A door on the slave of a fresh PTY pair (named in the environment by {tty}; before(name)
    runs first): the caller's bytes, the door's exit code, its standard error and, with
    hang_up (the master closed once the screen has started), the seconds from the hang-up to
    the door's end."""
    master, slave = pty.openpty()
    name = os.ttyname(slave)  # the door opens it by name; the slave is held open here too, as
    # a master whose slave is closed reads EIO
    if before:
        before(name)
    caller = PtyCaller(master)
    door = subprocess.Popen(command, env={k: v.replace("{tty}", name) for k, v in env.items()},
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    ended_after = None
    if hang_up:
        if caller.wait_for_size(2000, 30):
            hung_up = time.monotonic()
            caller.hang_up()
            master = None
    elif caller.wait_for(PROMPT, 30):
        os.write(master, b" ")
    try:
        code = door.wait(60)
    except subprocess.TimeoutExpired:
        door.kill()
        code = door.wait()
    if master is None:
        ended_after = time.monotonic() - hung_up
    else:
        caller.wait_for(b"\xff never", 0.3)
        os.close(master)
    os.close(slave)
    return caller.got, code, door.stderr.read().decode("latin-1"), ended_after


def linux_visit(case, root):
    """The Linux door's bytes for the same visit, its socket handed over by DOOR32.SYS."""
    args = [os.path.join(LINUX_BIN, "spinout"), "1", "C:\\BBS\\TEXT1\\", "1"]
    env = door_env(root, os.path.join(root, "door.log"), os.path.join(root, "screen.txt"))
    if case == "stdio":
        env["PC_COM1"] = "stdio"
        return run_on_pipes(args, env)
    if case == "com":
        env["PC_COM1"] = "tty:{tty}"
        return com_visit(args, env)[0]
    listening = socket.create_server(("127.0.0.1", 0))
    caller_sock = socket.create_connection(listening.getsockname())
    bbs_sock, _ = listening.accept()
    listening.close()
    drop = os.path.join(root, "BBS", "NODE1", "DOOR32.SYS")
    with open(drop, "wb") as f:
        f.write(b"2\r\n%d\r\n38400\r\nBBS\r\n1\r\nAda\r\nada\r\n50\r\n42\r\n1\r\n1\r\n" % bbs_sock.fileno())
    caller = Caller(caller_sock)
    door = subprocess.Popen([os.path.join(LINUX_BIN, "spinout"), "1", "C:\\BBS\\TEXT1\\", "1", drop],
                            env=door_env(root, os.path.join(root, "door.log"), os.path.join(root, "screen.txt")),
                            pass_fds=[bbs_sock.fileno()], stderr=subprocess.PIPE)
    if caller.wait_for(PROMPT, 30):
        caller_sock.sendall(b" ")
    door.wait(60)
    bbs_sock.close()
    caller.wait_for(b"\xff never", 0.3)
    caller_sock.close()
    return caller.got


def com_link(name, target):
    """The wine prefix's dosdevices link that makes COMn of wine the device target."""
    link = os.path.join(os.environ["WINEPREFIX"], "dosdevices", name)
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(target, link)
    return link


def windows_visit(case, root, screen_size):
    if case in ("com", "com_hangup"):
        env = door_env(windows_path(root), windows_path(os.path.join(root, "door.log")),
                       windows_path(os.path.join(root, "screen.txt")))
        # A port of each case's own, as the cases run at once in the same prefix.
        port = "COM43" if case == "com_hangup" else "COM42"
        env.update({"PC_COM1": "com:" + port, "WINEDEBUG": "-all", "DISPLAY": "", "WAYLAND_DISPLAY": ""})
        command = ["wine", os.path.join(DOOR_BIN, "spinout.exe"), "1", "C:\\BBS\\TEXT1\\", "1"]
        link = []
        got, code, err, ended_after = com_visit(command, env,
                                                lambda name: link.append(com_link(port.lower(), name)),
                                                hang_up=case == "com_hangup")
        for made in link:
            os.remove(made)
        return {"said": {"door-exit": str(code)}, "caller": got, "door_bytes": got, "stderr": err,
                "ended_after": ended_after if ended_after is not None else 99}
    drop = windows_path(os.path.join(root, "BBS", "NODE1", "DOOR32.SYS"))
    log = windows_path(os.path.join(root, "door.log"))
    if case == "paths":
        # The BBS's own paths, as a Windows BBS passes them.
        bbs_dir = windows_path(os.path.join(root, "BBS"))
        args = ["1", bbs_dir + "\\TEXT1\\", "1", drop]
        env = door_env("", "", windows_path(os.path.join(root, "screen.txt")))
        for name in ("PC_DRIVE_C", "PC_LOG"):
            del env[name]
        env["SYSTEM"] = bbs_dir + "\\"
    else:
        args = ["1", "C:\\BBS\\TEXT1\\", "1", "C:\\BBS\\NODE1\\DOOR32.SYS"]
        env = door_env(windows_path(root), log, windows_path(os.path.join(root, "screen.txt")))
    if case == "stdio":
        env["PC_COM1"] = "stdio"
        drop = "--stdio"
        args = args[:3]
    command = ["wine", os.path.join(BBS_BIN, "standin_bbs.exe"), drop,
               windows_path(os.path.join(DOOR_BIN, "spinout.exe"))] + args
    env.update({"WINEDEBUG": "-all", "DISPLAY": "", "WAYLAND_DISPLAY": ""})
    standin = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    said = {}
    said_at = {}

    def listen():
        for line in standin.stdout:
            key, _, value = line.decode("latin-1").strip().partition("=")
            said[key] = value
            said_at[key] = time.monotonic()

    threading.Thread(target=listen, daemon=True).start()
    end = time.monotonic() + 60
    while "port" not in said and time.monotonic() < end and standin.poll() is None:
        time.sleep(0.01)
    if "port" not in said:
        print("the stand-in BBS did not listen:", standin.stderr.read().decode("latin-1"))
        return None
    started = time.monotonic()
    caller_sock = socket.create_connection(("127.0.0.1", int(said["port"])))
    caller = Caller(caller_sock)
    result = {"said": said}
    if case != "hangup":
        if not caller.wait_for(PROMPT, 30):
            standin.kill()
            standin.wait(30)
            print("no prompt came:", caller.got[-300:], standin.stderr.read().decode("latin-1"))
            return None
        result["first_byte_ms"] = (caller.first_at - started) * 1000
        caller_sock.sendall(b" ")
        if case == "stdio":
            # The door's output ends with the door; the BBS then ends the connection.
            caller.wait_for(b"\xff never", 30)
            caller_sock.close()
        elif not caller.wait_for(b"BBS AFTER\r\n", 30):
            print("the BBS did not go on after the door:", caller.got[-300:])
            return None
        else:
            time.sleep(0.1)  # the BBS waits for the key before it comes
            caller_sock.sendall(b"k")
            caller.wait_for_size(caller.got.index(b"BBS AFTER\r\n") + 11 + 4 * 1024 * 1024, 60)
    else:
        if not caller.wait_for_size(2000, 30):
            print("the screen did not start:", caller.got[-300:])
            return None
        hung_up = time.monotonic()
        caller_sock.close()
        while "door-exit" not in said and time.monotonic() < hung_up + 30:
            time.sleep(0.005)
        result["ended_after"] = said_at.get("door-exit", time.monotonic()) - hung_up
    try:
        standin.wait(60)
    except subprocess.TimeoutExpired:
        # Which program still runs, and what each had said, for the report.
        running = subprocess.run(["ps", "-eo", "pid,etimes,args"], capture_output=True, text=True).stdout
        standin.kill()
        standin.wait(30)
        log = os.path.join(root, "door.log")
        print("the stand-in BBS did not end; it said %r; its stderr: %s" %
              (said, standin.stderr.read().decode("latin-1")[-2000:]))
        print("door log:", open(log, "rb").read().decode("latin-1") if os.path.exists(log) else "none")
        print("".join(l + "\n" for l in running.splitlines() if ".exe" in l))
        return None
    time.sleep(0.05)
    result["caller"] = caller.got
    result["door_bytes"] = caller.got.split(b"BBS AFTER\r\n")[0]
    result["stderr"] = standin.stderr.read().decode("latin-1")
    result["started"] = started
    caller_sock.close()
    return result


def main():
    case = sys.argv[1]
    if not shutil.which("wine"):
        skip("wine is not installed")
    global BBS_BIN, DOOR_BIN
    bits = sys.argv[2].split("/") if len(sys.argv) > 2 else ["64", "64"]
    if "32" in bits and not WIN32_BIN:
        skip("32-bit wine is not installed, so the 32-bit programs were not built")
    BBS_BIN, DOOR_BIN = (WIN32_BIN if b == "32" else WIN_BIN for b in bits)
    for need in (os.path.join(DOOR_BIN, "spinout.exe"), os.path.join(BBS_BIN, "standin_bbs.exe"),
                 os.path.join(LINUX_BIN, "spinout")):
        if not os.path.exists(need):
            skip(need + " is not built")
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    hangup = case in ("hangup", "com_hangup")
    screen = LONG_SCREEN if hangup else PAUSE_SCREEN
    with tempfile.TemporaryDirectory(prefix="spin-win-") as scratch:
        win_root = os.path.join(scratch, "LangerOrdnernameMitÜmlautenÄÖ" if case == "paths" else "win")
        if case == "paths":
            make_tree(win_root, screen, windows_path(os.path.join(win_root, "BBS", "NODE1")) + "\\")
        else:
            make_tree(win_root, screen)
        r = windows_visit(case, win_root, len(screen))
        if r is None:
            sys.exit(1)
        said = r["said"]
        log_path = os.path.join(win_root, "BBS", "NODE1", "spinout.log") if case == "paths" \
            else os.path.join(win_root, "door.log")
        log = open(log_path, "rb").read().decode("latin-1") if os.path.exists(log_path) else ""
        check(said.get("door-exit") == "0", "the door's exit code: %s (%s)" % (said.get("door-exit"), r["stderr"]))
        check(log.count("\n") == 1, "the door log has one line: %r" % log)
        if not hangup:
            linux_root = os.path.join(scratch, "linux")
            make_tree(linux_root, screen)
            expected = linux_visit(case, linux_root)
            door_bytes = r["door_bytes"]
            check(door_bytes == expected,
                  "the caller's bytes: %d from the Windows door, %d from the Linux door; first"
                  " difference at %d" % (len(door_bytes), len(expected),
                                         next((i for i, (a, b) in enumerate(zip(door_bytes, expected)) if a != b),
                                              min(len(door_bytes), len(expected)))))
            check(" end=normal " in log, "the visit ended normally: %r" % log)
        if case in ("normal", "paths"):
            before, _, after = said.get("no-delay", "").partition(",")
            check(before == after and before != "", "TCP_NODELAY as the BBS had it: %s" % said.get("no-delay"))
            check(said.get("key") == "k", "the BBS's blocking recv() after the door: %s" %
                  (said.get("key") or "error " + said.get("key-error", "?")))
            check(said.get("sent") == str(4 * 1024 * 1024), "the BBS's 4 MB send(): %s" % said.get("sent"))
            tail = r["caller"][r["caller"].index(b"BBS AFTER\r\n") + 11:]
            check(tail == b"x" * (4 * 1024 * 1024), "the caller got the BBS's 4 MB: %d bytes" % len(tail))
        if not hangup:
            print("caller got %d bytes from the door, the same as from the Linux door" % len(door_bytes)
                  + ("; the first %.0f ms after the connect" % r["first_byte_ms"] if "first_byte_ms" in r else ""))
        else:
            check(" end=carrier-lost " in log, "the visit ended with the carrier lost: %r" % log)
            check(r["ended_after"] < 1.0, "the door ended %.3f s after the hang-up" % r["ended_after"])
            print("the door ended %.3f s after the caller hung up" % r["ended_after"])
    for f in failures:
        print("FAILED:", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
