"""The DOS program with a DOOR.SYS naming COM1, under DOSBox: the BBS wrote no SYSTEM and
no records of its own, only the drop file. The caller on DOSBox's modem gets the screen and
answers the Pause prompt; the local screen's status panel shows the file's caller. The same
run on the host's emulated PC must give the same bytes and screen."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402
import dosbox_test as t  # noqa: E402
from scenarios import Scenario, TEXT_DIR, run_dosbox  # noqa: E402

DROP = "C:\\BBS\\NODE1\\DOOR.SYS"
PROMPT = b"Space to Resume"


def door_sys(port):
    lines = [port, "2400", "8", "1", "19200", "Y", "Y", "Y", "Y", "Ada Lovelace", "London, UK",
             "555 0100", "555 0101", "SECRET", "110", "12", "03/14/88", "7560", "126", "GR", "21"]
    lines += ["0"] * (52 - len(lines))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


class DropFileScenario(Scenario):
    """A BBS tree that holds the screens and one drop file, nothing else."""

    def __init__(self, name, drop_data, **kw):
        super().__init__(name, TEXT_DIR.join(["1 ", " 1 " + DROP]), system=None, status_line=True, **kw)
        self.drop_data = drop_data

    def build_tree(self, drive):
        drive.write(DROP, self.drop_data)
        for name, data in self.screens.items():
            drive.write(TEXT_DIR + name, data)


def case_door_sys():
    sc = DropFileScenario("door_sys", door_sys("COM1:"),
                          screens={"LOFF.PCB": "@X0FBefore the pause@X07\r\n\x01After the pause\r\n"},
                          script=[("expect", PROMPT, 3), ("send", b" ")])
    dos = run_dosbox(sc, t.DOS_DIR)
    t.check(dos.ended, "DOSBox ended by itself")
    t.check(PROMPT in dos.caller, "the caller sees the Pause prompt: %r" % dos.caller)
    t.check(b"\x1b[" in dos.caller, "GR: colour codes reach the caller as ANSI")
    t.check(dos.caller.find(b"After the pause") > dos.caller.find(PROMPT) >= 0, "the rest comes after Space")
    row1 = dos.screen.split("\n")[0]
    t.check(row1.startswith("Ada Lovelace") and "SecLvl:[110]" in row1, "status panel: %r" % row1)
    t.check(dos.screen.split("\n")[1].startswith("London, UK"), "the caller's location under the name")
    t.check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    t.same_as_host(sc, dos)


def main():
    if not dosbox.dosbox_binary():
        print("SKIP: dosbox is not installed")
        return dosbox.SKIP
    globals()["case_" + sys.argv[1]]()
    return 1 if t.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
