"""Door scenarios run both in DOSBox (the DOS build) and on the host's emulated PC (the
host build), from one description, so the two targets can be compared byte for byte."""
import os
import subprocess
import tempfile
import time

import bbs
import caller
import dosbox

TEXT_DIR = "C:\\BBS\\TEXT1\\"


class Scenario:
    """One door run: the BBS tree, the command line, the caller's script.

    script steps: ("expect", marker, host_seconds[, n[, quiet]]) waits for the n-th marker
    in the caller's bytes and then for quiet seconds (0.5 unless given) without a byte (on
    the host: waits host_seconds of machine time); ("send", bytes); ("hangup",) drops the
    line; ("call", fn) calls fn with the DOSBox process (a measurement while the door
    waits; nothing on the host)."""

    def __init__(self, name, args, screens=None, local=False, graphics="ANS", system="C:\\BBS\\",
                 script=(), program="SPINOUT", config=True, door_info=True, status_line=False,
                 seconds=3600, baud=115200, quit_after_door=False, fossil=False,
                 irq4_open=True, cycles="max", line="modem", spincd=None, macros=(),
                 display=None, capture_dir=None):
        self.name = name
        self.args = args
        self.screens = screens or {}
        self.local = local
        self.graphics = graphics
        self.system = system
        self.script = list(script)
        self.program = program
        self.config = config
        self.door_info = door_info
        self.status_line = status_line
        self.seconds = seconds
        self.baud = baud
        # DOSBox quits right after the door, as a BBS's "dosbox -exit" per call does.
        self.quit_after_door = quit_after_door
        # The door on a FOSSIL (SPIN_FOSSIL=1): in DOSBox the test FOSSIL over its UART, on
        # the host the emulated PC's FOSSIL. "small": in DOSBox the test FOSSIL with its
        # functions up to 0Ch only (no block calls), which the door serves a byte at a time.
        self.fossil = bool(fossil)
        self.fossil_command = "fossil /s" if fossil == "small" else "fossil"
        # COM1's IRQ 4 unmasked before the door, as a BBS or resident driver that owns the
        # port leaves it; False keeps the BIOS's mask, where it is masked.
        self.irq4_open = irq4_open
        # DOSBox's cycles= setting (a bench measures how many the door needs).
        self.cycles = cycles
        # COM1 in DOSBox: "modem" listening for the caller; "nullmodem" listening for a
        # peer that speaks its protocol (the caller raises DTR, DSR to the door);
        # "nullmodem-dial": DOSBox dialling the BBS's port with transparent:1 (plain TCP).
        self.line = line
        # The door batch file's SET SPINCD (and the host program's): None leaves it unset.
        self.spincd = spincd
        # The sysop macros of CONFIG.1, and the keyboard.Display whose window DOSBox opens
        # (a script's "call" steps type into it); None runs DOSBox without a window.
        self.macros = macros
        self.display = display
        # CONFIG.1's capture folder, with capture on in the door record; None: capture off.
        self.capture_dir = capture_dir

    def door_info_bytes(self):
        return bbs.door_info(local=self.local, graphics=self.graphics,
                             status_line=self.status_line, seconds=self.seconds, baud=self.baud,
                             capture=self.capture_dir is not None)

    def build_tree(self, drive):
        if self.config:
            drive.write("C:\\BBS\\CONFIG.1", bbs.config(
                "C:\\BBS\\NODE1\\", macros=self.macros,
                capture_dir=self.capture_dir or "C:\\BBS\\"))
        if self.door_info:
            drive.write("C:\\BBS\\NODE1\\NMDOOR.1", self.door_info_bytes())
        for name, data in self.screens.items():
            drive.write(TEXT_DIR + name, data)


class Result:
    def __init__(self):
        self.caller = b""
        self.screen = ""      # 25 lines of 80 characters, '\n' after each
        self.attrs = ""       # 25 lines of 160 hex digits
        self.exit_code = None
        self.door_info = None  # NMDOOR.1 after the run
        self.ended = True      # the run ended by itself within its time
        self.first_byte = None  # seconds from start to the caller's first/last byte
        self.last_byte = None
        self.stack_used = None  # deepest use of the door's stack, in bytes (DOSBox)
        self.stack_size = None  # the stack reserve and the interrupt stack (the link map)
        self.isr_stack_size = None
        self.vectors_before = None  # VECTORS's report before and after the door (DOSBox)
        self.vectors_after = None
        self.fossil_report = None  # the test FOSSIL's counts after the door (DOSBox)
        self.hung_up = None  # seconds from start to the caller's hang-up, and to DOSBox's end
        self.dosbox_end = None
        self.dropped = False  # DOSBox hung up the call before a single byte came


# CP437's glyphs for the control codes (the screen shows them as characters); 0 is blank.
LOW_GLYPHS = (" \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640"
              "\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191"
              "\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")


def glyph(byte):
    if byte < 32:
        return LOW_GLYPHS[byte]
    if byte == 0x7F:
        return "\u2302"
    return bytes([byte]).decode("cp437")


def screen_from_dump(dump):
    """VDUMP's 4000 bytes in the host's PC_SCREEN form (text as UTF-8, attributes)."""
    text, attrs = [], []
    for row in range(25):
        cells = dump[row * 160:(row + 1) * 160]
        text.append("".join(glyph(c) for c in cells[0::2]) + "\n")
        attrs.append("".join("%02X" % a for a in cells[1::2]) + "\n")
    return "".join(text), "".join(attrs)


# Codes the errorlevel ladder can tell apart (DOSBox 0.74 has no %ERRORLEVEL%).
EXIT_CODES = [255, 201, 105, 104, 103, 102, 101, 100, 5, 3, 2, 1]


def exit_code_lines():
    lines = []
    for code in EXIT_CODES:
        lines.append("if errorlevel %d goto rc%d" % (code, code))
    lines.append("echo 0 > RC.TXT")
    lines.append("goto rcdone")
    for code in EXIT_CODES:
        lines.append(":rc%d" % code)
        lines.append("echo %d > RC.TXT" % code)
        lines.append("goto rcdone")
    lines.append(":rcdone")
    return lines


def map_symbols(path):
    """The linker's symbol values from a map file (the layout symbols of dos.ld)."""
    out = {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) >= 2 and w[0].startswith("0x") and w[1].startswith(("__", "spin_")):
                out.setdefault(w[1], int(w[0], 16))
    return out


def run_dosbox(sc, dos_dir, timeout=60, cycles=None):
    d = dosbox.Drive()
    r = Result()
    try:
        sc.build_tree(d)
        exe = {"SPINOUT": "SPINOUT.EXE", "SPINHELLO": "SPINHELL.EXE", "SPINGATE": "SPINGATE.EXE"}
        d.install(os.path.join(dos_dir, exe[sc.program]), "C:\\" + exe[sc.program])
        d.install(os.path.join(dos_dir, "ANSWER.EXE"), "C:\\ANSWER.EXE")
        for tool in ("VDUMP.EXE", "STACKUSE.EXE", "VECTORS.EXE", "FOSSIL.COM"):
            d.install(os.path.join(dos_dir, "test", tool), "C:\\" + tool)
        lines = ["@echo off"]
        if sc.fossil:
            lines += [sc.fossil_command, "set SPIN_FOSSIL=1"]
        lines.append("set SYSTEM=%s" % sc.system if sc.system is not None else "set SYSTEM=")
        lines.append("cls")
        remote = not sc.local and sc.door_info and sc.config
        if sc.spincd is not None:
            lines.append("set SPINCD=%s" % sc.spincd)
        if remote:
            lines += ["answer 1 30", "if errorlevel 1 goto end"]
        lines.append("vectors VEC1.TXT 4" if sc.irq4_open else "vectors VEC1.TXT")
        lines.append(("%s %s" % (exe[sc.program][:-4], sc.args)).strip())
        if sc.quit_after_door:
            lines.append("goto end")
        lines.append("vectors VEC2.TXT")
        lines += exit_code_lines()
        if sc.fossil:
            lines.append("fossil > FOSSIL.TXT")
        m = map_symbols(os.path.join(dos_dir, exe[sc.program] + ".map"))
        paras = m["__text_size"] // 16
        lines.append("stackuse %d %d %d STACK.TXT" % (paras, m["__stack_bottom"], m["__stack_top"]))
        lines.append("stackuse %d %d %d ISRSTACK.TXT" % (paras, m["spin_isr_stack_bottom"],
                                                        m["spin_isr_stack_top"]))
        lines += ["vdump SCREEN.DMP", ":end"]
        start = time.monotonic()
        deadline = start + timeout
        port = dosbox.free_port()
        serial1 = "disabled"
        if remote and sc.line == "modem":
            serial1 = "modem listenport:%d" % port
            c = caller.Caller(port, deadline)
        elif remote and sc.line == "nullmodem":
            serial1 = "nullmodem port:%d" % port
            c = caller.NullModemPeer(port, deadline)
        elif remote:
            c = caller.Answering(deadline)
            serial1 = "nullmodem server:127.0.0.1 port:%d transparent:1" % c.port
        proc = dosbox.start(d, lines, serial1=serial1, cycles=cycles or sc.cycles,
                            env=sc.display.env() if sc.display else None)
        if remote:
            # DOSBox's modem takes a call only once ANSWER has raised DTR; a nullmodem
            # takes it at any time.
            ready = sc.line != "modem" or dosbox.log_has(proc, dosbox.MODEM_READY, deadline)
            if ready and c.dial():
                for step in sc.script:
                    if step[0] == "expect":
                        count = step[3] if len(step) > 3 else 1
                        quiet = step[4] if len(step) > 4 else 0.5
                        if not c.wait_for(step[1], deadline, quiet=quiet, count=count):
                            break
                    elif step[0] == "send":
                        c.send(step[1])
                    elif step[0] == "hangup":
                        c.hang_up()
                        r.hung_up = time.monotonic() - start
                    elif step[0] == "call":
                        step[1](proc)
                if not c.closed:
                    c.read_to_end(deadline)
            r.dropped = c.dropped
            r.caller = bytes(c.received)
            if c.first_byte_time is not None:
                r.first_byte = c.first_byte_time - start
                r.last_byte = c.last_byte_time - start
            if c.sock:
                c.sock.close()
        r.ended = dosbox.finish(proc, max(1, deadline - time.monotonic()))
        r.dosbox_end = time.monotonic() - start
        if d.exists("C:\\RC.TXT"):
            r.exit_code = int(d.read("C:\\RC.TXT").split()[0])
        if d.exists("C:\\STACK.TXT"):
            r.stack_size = m["__stack_top"] - m["__stack_bottom"]
            r.isr_stack_size = m["spin_isr_stack_top"] - m["spin_isr_stack_bottom"]
            r.stack_used = int(d.read("C:\\STACK.TXT").split()[0])
            r.isr_stack_used = int(d.read("C:\\ISRSTACK.TXT").split()[0])
            print("%s: stack used %d of %d bytes, interrupt stack %d of %d" % (
                sc.name, r.stack_used, m["__stack_top"] - m["__stack_bottom"], r.isr_stack_used,
                m["spin_isr_stack_top"] - m["spin_isr_stack_bottom"]))
        if d.exists("C:\\VEC2.TXT"):
            r.vectors_before = d.read("C:\\VEC1.TXT").decode()
            r.vectors_after = d.read("C:\\VEC2.TXT").decode()
        if d.exists("C:\\FOSSIL.TXT"):
            r.fossil_report = d.read("C:\\FOSSIL.TXT").decode().strip()
        if d.exists("C:\\SCREEN.DMP"):
            r.screen, r.attrs = screen_from_dump(d.read("C:\\SCREEN.DMP"))
        if d.exists("C:\\BBS\\NODE1\\NMDOOR.1"):
            r.door_info = d.read("C:\\BBS\\NODE1\\NMDOOR.1")
    finally:
        d.remove()
    return r


def host_script(sc):
    words = []
    for step in sc.script:
        if step[0] == "expect":
            words.append("wait:%g" % step[2])
        elif step[0] == "send":
            words += ["byte:%d" % b for b in step[1]]
        elif step[0] == "hangup":
            words.append("hangup")
    return " ".join(words)


def run_host(sc, bin_dir, timeout=60):
    d = dosbox.Drive()
    r = Result()
    try:
        sc.build_tree(d)
        out = os.path.join(d.path, "..", os.path.basename(d.path) + ".host")
        env = dict(os.environ, PC_DRIVE_C=d.path, PC_SPEED="max", PC_SCREEN=out + ".scr")
        env.pop("SYSTEM", None)
        if sc.system is not None:
            env["SYSTEM"] = sc.system
        if not sc.local:
            env["PC_COM1"] = "file:" + out + ".line"
            env["PC_COM1_INPUT"] = host_script(sc)
        if sc.fossil:
            env.update(PC_FOSSIL="1", SPIN_FOSSIL="1")
        env.pop("SPINCD", None)
        if sc.spincd is not None:
            env["SPINCD"] = sc.spincd
        open(out + ".line", "wb").close()
        prog = os.path.join(bin_dir, sc.program.lower())
        p = subprocess.run([prog] + sc.args.split(), env=env, timeout=timeout,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        r.exit_code = p.returncode
        with open(out + ".line", "rb") as f:
            r.caller = f.read()
        if os.path.exists(out + ".scr"):
            with open(out + ".scr", encoding="utf-8") as f:
                r.screen = f.read()
            with open(out + ".scr.attr") as f:
                r.attrs = f.read()
        if d.exists("C:\\BBS\\NODE1\\NMDOOR.1"):
            r.door_info = d.read("C:\\BBS\\NODE1\\NMDOOR.1")
        for ext in (".line", ".scr", ".scr.attr"):
            if os.path.exists(out + ext):
                os.remove(out + ext)
    finally:
        d.remove()
    return r
