"""The DOS archive as a sysop unpacks it, under DOSBox: its files in C:\\DOORS\\SPIN\\, the
BBS's records of node 1 (a local call) in C:\\BBS\\, and its example DOOR.BAT called with
the node number as the BBS calls it. The door shows one of the archive's own logoff
screens on the local screen and ends with exit code 0.

usage: archive_test.py DIST_DIR DOS_BUILD_DIR (the DOS archive is the SPIN*.ZIP there)"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs  # noqa: E402
import dosbox  # noqa: E402
from scenarios import exit_code_lines, screen_from_dump  # noqa: E402

# A line that each of the sample's three logoff screens shows.
LOGOFF_LINE = "Thanks for calling"


def main():
    dist, dos_dir = sys.argv[1], sys.argv[2]
    archives = [n for n in os.listdir(dist) if n.startswith("SPIN") and n.endswith(".ZIP")]
    if len(archives) != 1:
        print("FAIL: %s holds %s, not one DOS archive" % (dist, archives))
        return 1
    archive = os.path.join(dist, archives[0])
    if not dosbox.dosbox_binary():
        print("DOSBox is not installed")
        return dosbox.SKIP
    d = dosbox.Drive()
    try:
        with zipfile.ZipFile(archive) as z:
            for name in z.namelist():
                d.write("C:\\DOORS\\SPIN\\" + name, z.read(name))
        d.write("C:\\BBS\\CONFIG.1", bbs.config("C:\\BBS\\NODE1\\"))
        d.write("C:\\BBS\\NODE1\\NMDOOR.1", bbs.door_info(local=True))
        d.install(os.path.join(dos_dir, "test", "VDUMP.EXE"), "C:\\VDUMP.EXE")
        lines = ["@echo off", "cls", "call C:\\DOORS\\SPIN\\DOOR.BAT 1"] + exit_code_lines()
        lines.append("vdump SCREEN.DMP")
        if not dosbox.run(d, lines, timeout=60):
            print("FAIL: DOSBox did not end by itself")
            return 1
        if not d.exists("C:\\RC.TXT") or not d.exists("C:\\SCREEN.DMP"):
            print("FAIL: the batch file did not come back from DOOR.BAT")
            return 1
        code = int(d.read("C:\\RC.TXT").split()[0])
        screen, _ = screen_from_dump(d.read("C:\\SCREEN.DMP"))
        failures = []
        if code != 0:
            failures.append("exit code %d, not 0" % code)
        if LOGOFF_LINE not in screen:
            failures.append("no logoff screen of the archive on the local screen")
        for f in failures:
            print("FAIL:", f)
        if failures:
            print(screen)
            return 1
        print("ok: DOOR.BAT ran SPINOUT on node 1 with the archive's screens")
        return 0
    finally:
        d.remove()


if __name__ == "__main__":
    sys.exit(main())
