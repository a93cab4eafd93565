"""Runs DOS programs in DOSBox 0.74, headless, on a temporary drive C:.

A run writes a dosbox.conf whose [autoexec] mounts the folder as C:, sets the
environment and runs the given lines, then exits. COM1 can be a `modem` listening on a
loopback port, so a test client can call in as the caller, or a `nullmodem`.

DOSBox's modem hangs up a call that comes in while DTR is down, and no DOS program runs
before the modem first looks at its port (DTR rises 2 to 40 ms after the port opens), so a
caller on a modem dials once ANSWER is waiting for the RING: DOSBox logs the ATS2=26 that
ANSWER sends after raising DTR (log_has), and the log is written line by line.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def dosbox_binary():
    return shutil.which("dosbox")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Drive:
    """A temporary folder that becomes drive C:."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="spin-dosbox-")

    def file(self, dos_path):
        parts = dos_path.replace("C:\\", "").strip("\\").split("\\")
        return os.path.join(self.path, *parts)

    def write(self, dos_path, data):
        p = self.file(dos_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))

    def read(self, dos_path):
        # DOS names are upper case on the host side; find the file case-insensitively.
        p = self.file(dos_path)
        folder, name = os.path.split(p)
        for entry in os.listdir(folder):
            if entry.upper() == name.upper():
                with open(os.path.join(folder, entry), "rb") as f:
                    return f.read()
        raise FileNotFoundError(dos_path)

    def exists(self, dos_path):
        try:
            self.read(dos_path)
            return True
        except (FileNotFoundError, NotADirectoryError):
            return False

    def install(self, host_file, dos_path):
        p = self.file(dos_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        shutil.copyfile(host_file, p)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


CONF = """\
[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core={core}
cycles={cycles}
[mixer]
nosound=true
[speaker]
pcspeaker=false
[serial]
serial1={serial1}
serial2={serial2}
serial3={serial3}
serial4={serial4}
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{drive}"
c:
{lines}
exit
"""


# What DOSBox's modem logs when ANSWER has raised DTR and set it up: it answers a call
# from then on.
MODEM_READY = "Command sent to modem: ->ATS2=26<-"


def start(drive, lines, serial1="disabled", cycles="max", core="normal", env=None, **serial):
    """Starts DOSBox running the autoexec lines; returns the process. serial2 to serial4
    may be given too; env adds to the process's environment (a display for its window)."""
    conf = os.path.join(drive.path, "..", os.path.basename(drive.path) + ".conf")
    conf = os.path.abspath(conf)
    ports = {"serial%d" % n: serial.get("serial%d" % n, "disabled") for n in (2, 3, 4)}
    with open(conf, "w") as f:
        f.write(CONF.format(drive=drive.path, lines="\n".join(lines), serial1=serial1,
                            cycles=cycles, core=core, **ports))
    run_env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    run_env.update(env or {})
    log = open(conf + ".log", "w")
    proc = subprocess.Popen(["stdbuf", "-oL", dosbox_binary(), "-conf", conf, "-noconsole",
                             "-exit"], stdout=log, stderr=subprocess.STDOUT, env=run_env,
                            cwd=drive.path)
    proc.conf_path = conf
    return proc


def log_has(proc, text, until):
    """Waits until DOSBox's log holds text (True), or DOSBox ended or the deadline passed."""
    while time.monotonic() < until:
        try:
            with open(proc.conf_path + ".log", errors="replace") as f:
                if text in f.read():
                    return True
        except OSError:
            pass
        if proc.poll() is not None:
            return False
        time.sleep(0.02)
    return False


def finish(proc, timeout):
    """Waits for DOSBox to end; kills it after timeout seconds. True when it ended."""
    try:
        proc.wait(timeout=timeout)
        return True
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return False
    finally:
        for p in (proc.conf_path, proc.conf_path + ".log"):
            try:
                os.remove(p)
            except OSError:
                pass


def run(drive, lines, timeout=60, **kw):
    return finish(start(drive, lines, **kw), timeout)
