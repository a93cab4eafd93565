"""The sysop's keys through DOSBox's own keyboard: DOSBox in a window on a virtual X display
(Xvfb), and xdotool typing into it, so each key reaches the door as on a PC, through the
keyboard's interrupt and the BIOS's handler, which run on the door's stack.

DOSBox takes some Ctrl-function keys itself (Ctrl-F1 its key mapper, Ctrl-F4, F5 to F12 its
own functions, Ctrl-F9 ends it): those never reach a DOS program."""
import os
import shutil
import subprocess
import time


def available():
    return shutil.which("Xvfb") and shutil.which("xdotool")


class Display:
    """A virtual X display for the test's DOSBox window, on a display number Xvfb picks."""

    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "800x600x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()

    def env(self):
        """What DOSBox needs to open its window on this display."""
        return {"DISPLAY": self.name, "SDL_VIDEODRIVER": "x11"}

    def press(self, *keys, delay=0.15):
        """Types the keys (xdotool's names: F1, shift+F1, Escape, Return, Next, a) into the
        DOSBox window, one every `delay` seconds."""
        env = dict(os.environ, DISPLAY=self.name)
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=env,
                                   capture_output=True, text=True, timeout=10).stdout.split()
            if found:
                subprocess.run(["xdotool", "windowfocus", found[0]], env=env, timeout=10)
                break
            time.sleep(0.1)
        for key in keys:
            subprocess.run(["xdotool", "key", key], env=env, timeout=30)
            time.sleep(delay)
