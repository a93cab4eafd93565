"""Runs DOS programs in DOSBox 0.74, headless, on a temporary drive C:.

A run writes a dosbox.conf whose [autoexec] mounts the folder as C:, sets the
environment and runs the given lines, then exits. COM1 can be a `modem` listening on a
loopback port, so a test client can call in as the caller.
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
serial2=disabled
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


def start(drive, lines, serial1="disabled", cycles="max", core="normal"):
    """Starts DOSBox running the autoexec lines; returns the process."""
    conf = os.path.join(drive.path, "..", os.path.basename(drive.path) + ".conf")
    conf = os.path.abspath(conf)
    with open(conf, "w") as f:
        f.write(CONF.format(drive=drive.path, lines="\n".join(lines), serial1=serial1,
                            cycles=cycles, core=core))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    log = open(conf + ".log", "w")
    proc = subprocess.Popen([dosbox_binary(), "-conf", conf, "-noconsole", "-exit"],
                            stdout=log, stderr=subprocess.STDOUT, env=env,
                            cwd=drive.path)
    proc.conf_path = conf
    return proc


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
