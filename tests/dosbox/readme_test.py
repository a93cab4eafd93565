"""The README's recipes for a DOS door under DOSBox, run as written on the sample BBS.

The set-up commands, dosbox.conf, DOOR.BAT and the DOSBox command line are taken from the
README's DOSBox section as they stand; only the folder (/srv/bbs, /srv/dosbox.conf), the
port and the build folders are swapped for the test's own. The caller must get one of the
sample's logoff screens, and DOSBox must end by itself, once the caller has hung up:

  modem           DOSBox's modem; the caller connects once DOSBox logs the line the README
                  names (ANSWER waits for the ring), and dials once
  nullmodem_dial  DOSBox's nullmodem dials the BBS's port (transparent:1): the test listens
  nullmodem       DOSBox's nullmodem listens; the caller speaks its protocol and connects
                  the moment the port takes connections

    readme_test.py recipe RECIPE [CYCLES]  (CYCLES replaces the recipe's cycles=, for a bench)
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import caller  # noqa: E402
import dosbox  # noqa: E402

SOURCE = os.environ.get("SPIN_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
DOS_DIR = os.environ.get("SPIN_DOS", "")
BIN_DIR = os.environ.get("SPIN_BIN", "")
SECTION = "## Running a DOS door for a caller under DOSBox"
GREETING = b"Thanks for calling the Spin Cycle BBS!"


def recipe_blocks():
    """The indented blocks of the README's DOSBox section, in order."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + len(SECTION))
    blocks, block = [], []
    for line in text[start:end].split("\n"):
        if line.startswith("    "):
            block.append(line[4:])
        elif block and line.strip() == "":
            block.append("")
        elif block:
            blocks.append("\n".join(block).strip("\n"))
            block = []
    if block:
        blocks.append("\n".join(block).strip("\n"))
    return blocks


def block_with(blocks, marker):
    found = [b for b in blocks if marker in b]
    if not found:
        sys.exit("FAIL: the README's DOSBox section has no block with %r" % marker)
    return found[0]


# Each recipe's dosbox.conf is the one whose serial1= line starts so; its DOOR.BAT the
# batch block with SET SPINCD or without it.
RECIPES = {
    "modem": ("serial1=modem ", False),
    "nullmodem_dial": ("serial1=nullmodem server:", True),
    "nullmodem": ("serial1=nullmodem port:", True),
}


def case_recipe(recipe="modem", cycles=None):
    for need in ("SPINOUT.EXE", "ANSWER.EXE"):
        if not os.path.exists(os.path.join(DOS_DIR, need)):
            print("SKIP: %s is not built" % need)
            return dosbox.SKIP
    blocks = recipe_blocks()
    serial1, nullmodem = RECIPES[recipe]
    setup = block_with(blocks, "cp ")
    conf = block_with(blocks, "\n" + serial1)
    batches = [b for b in blocks if "@echo off" in b and ("SPINCD" in b) == nullmodem]
    if not batches:
        sys.exit("FAIL: the README's DOSBox section has no DOOR.BAT for the %s" % recipe)
    batch = batches[0]
    command = block_with(blocks, "dosbox -conf")
    ready = block_with(blocks, "Command sent to modem")
    work = tempfile.mkdtemp(prefix="spin-readme-")
    port = dosbox.free_port()
    try:
        srv = os.path.join(work, "srv")
        os.makedirs(srv)

        def here(text):
            text = text.replace("/srv/", srv + "/")
            text = text.replace("build/dos/", DOS_DIR.rstrip("/") + "/")
            return text.replace("build/bin/", BIN_DIR.rstrip("/") + "/")

        subprocess.run(["sh", "-e", "-c", here(setup)], cwd=SOURCE, check=True)
        with open(os.path.join(srv, "bbs", "BBS", "DOOR.BAT"), "wb") as f:
            f.write(batch.replace("\n", "\r\n").encode("ascii") + b"\r\n")
        start = time.monotonic()
        if recipe == "nullmodem_dial":
            c = caller.Answering(start + 60)
            port = c.port
        elif recipe == "nullmodem":
            c = caller.NullModemPeer(port, start + 60)
        else:
            c = caller.Caller(port, start + 60)
        conf = here(conf).replace("port:5000", "port:%d" % port)
        if cycles:
            conf = re.sub(r"cycles=\S+", "cycles=" + cycles, conf)
        with open(os.path.join(srv, "dosbox.conf"), "w") as f:
            f.write(conf + "\n")
        log = os.path.join(work, "dosbox.out")
        with open(log, "w") as out:
            proc = subprocess.Popen(["sh", "-c", here(command)], stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        if recipe == "modem":
            # As the README says: the caller connects once DOSBox's modem answers.
            while time.monotonic() < start + 60 and proc.poll() is None:
                with open(log, errors="replace") as f:
                    if ready in f.read():
                        break
                time.sleep(0.02)
        if c.dial(every=0.01):
            c.read_to_end(start + 60)
        if c.sock:
            c.sock.close()
        try:
            proc.wait(timeout=max(1, start + 60 - time.monotonic()))
            ended = True
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)
            proc.wait()
            ended = False
        got = bytes(c.received)
        failures = []
        if c.dropped:
            failures.append("DOSBox hung up the call before a single byte came")
        if GREETING not in got:
            failures.append("the caller got no logoff screen of the sample: %r" % got[:300])
        if not ended:
            failures.append("DOSBox did not end by itself")
        for f in failures:
            print("FAIL:", f)
        if not failures and c.first_byte_time is not None:
            span = c.last_byte_time - c.first_byte_time
            print("%s recipe: %d bytes to the caller in %.2f s, DOSBox ended %.1f s after its "
                  "start" % (recipe, len(got), span, time.monotonic() - start))
        return 1 if failures else 0
    finally:
        subprocess.run(["rm", "-rf", work])


def main():
    if not dosbox.dosbox_binary():
        print("SKIP: dosbox is not installed")
        return dosbox.SKIP
    return globals()["case_" + sys.argv[1]](*sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
