"""The DOS programs under DOSBox: one scenario per CTest test (the first argument).

Door scenarios run in DOSBox and, when the host build is there, on the host's emulated
PC too; the two must give the caller the same bytes and leave the same local screen.
A behaviour the host build does not show either belongs to a door piece that has not
landed yet: that case is skipped with the reason, not failed."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs  # noqa: E402
import caller  # noqa: E402
import dosbox  # noqa: E402
import keyboard  # noqa: E402
from scenarios import Scenario, TEXT_DIR, run_dosbox, run_host  # noqa: E402

DOS_DIR = os.environ.get("SPIN_DOS", "")
BIN_DIR = os.environ.get("SPIN_BIN", "")
FAILURES = []
SKIPS = []
ESC = "\x1b"


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)
    return cond


def skip(reason):
    SKIPS.append(reason)
    print("SKIP:", reason)


def have_host():
    return os.path.exists(os.path.join(BIN_DIR, "spinout"))


def first_difference(a, b):
    n = min(len(a), len(b))
    for i in range(n):
        if a[i] != b[i]:
            return i
    return n if len(a) != len(b) else -1


def mask_status(screen):
    """The status line's minutes left depend on each run's duration, and its free memory
    figure on the platform (the DOS build's heap is what its 64 KiB data segment leaves;
    the host's emulated DOS gives several hundred KB): both are masked."""
    rows = screen.split("\n")
    for i in range(min(2, len(rows))):
        rows[i] = re.sub(r"Left: *\d+", "Left: ##", rows[i])
        rows[i] = re.sub(r" *\d+kb", " ###kb", rows[i])
    return "\n".join(rows)


def check_unhooked(sc, dos):
    """Whatever way the door ended, the COM vectors, Ctrl-Break, Ctrl-C, critical error and
    the interrupt controllers' masks are as they were before it started: with IRQ 4 open
    before the door (the scenarios' default) it is open after it too."""
    if dos.vectors_after is None:
        return
    if sc.irq4_open:
        m = re.search(r"pic=([0-9A-F]{2}),", dos.vectors_before)
        check(m and int(m.group(1), 16) & 0x10 == 0,
              "%s: IRQ 4 open before the door: %r" % (sc.name, dos.vectors_before))
    check(dos.vectors_after == dos.vectors_before, "%s: the door left the machine changed:\n"
          "  before %r\n  after  %r" % (sc.name, dos.vectors_before, dos.vectors_after))


# What the stacks must keep free beyond the deepest use seen: the main stack's reserve keeps
# 1 KiB above the deepest use measured (sysop_keys: the panel, the chat and the macros, with
# the BIOS's keyboard and timer interrupts on the stack) for other programs' interrupt
# handlers, so a use that eats into that room means a path deeper than the reserve allows.
STACK_ROOM = 1024
ISR_STACK_ROOM = 128


def check_stacks(sc, dos):
    if dos.stack_used is None:
        return
    check(dos.stack_used + STACK_ROOM <= dos.stack_size,
          "%s: the door used %d of its %d-byte stack, less than %d bytes to spare"
          % (sc.name, dos.stack_used, dos.stack_size, STACK_ROOM))
    check(dos.isr_stack_used + ISR_STACK_ROOM <= dos.isr_stack_size,
          "%s: the serial interrupt used %d of its %d-byte stack" % (sc.name, dos.isr_stack_used,
                                                                     dos.isr_stack_size))


def check_fossil(sc, dos):
    """On the FOSSIL the door opened the port through it and de-initialised it as often as
    it initialised it (the door opens the port twice: a first open, then its own), on
    whatever way it ended. The test FOSSIL counts both calls."""
    if not sc.fossil:
        return
    m = re.fullmatch(r"init=([0-9A-F]{2}) deinit=([0-9A-F]{2}) peek=([0-9A-F]{2})",
                     dos.fossil_report or "")
    check(m and int(m.group(1), 16) >= 1 and m.group(1) == m.group(2),
          "%s: the FOSSIL's counts are %r" % (sc.name, dos.fossil_report))
    # With the block calls the door never looks at single bytes; without them (the small
    # FOSSIL) it looks before every read, which also shows that it stayed on the FOSSIL.
    if m:
        small = "/s" in sc.fossil_command
        check((int(m.group(3), 16) > 0) == small, "%s: %s FOSSIL, %d looks at the next byte"
              % (sc.name, "small" if small else "full", int(m.group(3), 16)))


def same_as_host(sc, dos, host=None):
    """The cross-check: caller bytes, local screen and attributes, exit code, record, and
    room left on the stacks."""
    check(not dos.dropped, "%s: DOSBox hung up the call before a single byte came" % sc.name)
    check_unhooked(sc, dos)
    check_stacks(sc, dos)
    check_fossil(sc, dos)
    if not have_host():
        print("note: no host build in", BIN_DIR, "- cross-check left out")
        return None
    host = host or run_host(sc, BIN_DIR)
    if sc.status_line:
        for r in (dos, host):
            r.screen = mask_status(r.screen)
    if not sc.local:
        i = first_difference(dos.caller, host.caller)
        check(i < 0, "%s: caller bytes differ from the host's at offset %d:\n  dos  %r\n  host %r"
              % (sc.name, i, dos.caller[max(0, i - 20):i + 40], host.caller[max(0, i - 20):i + 40]))
    if dos.screen != host.screen:
        rows = [n for n, (x, y) in enumerate(zip(dos.screen.split("\n"), host.screen.split("\n")))
                if x != y]
        check(False, "%s: local screen differs from the host's in rows %s:\n  dos  %r\n  host %r"
              % (sc.name, [n + 1 for n in rows], dos.screen.split("\n")[rows[0]],
                 host.screen.split("\n")[rows[0]]))
    elif dos.attrs != host.attrs:
        rows = [n for n, (x, y) in enumerate(zip(dos.attrs.split("\n"), host.attrs.split("\n")))
                if x != y]
        check(False, "%s: screen colours differ from the host's in rows %s"
              % (sc.name, [n + 1 for n in rows]))
    check(dos.exit_code == host.exit_code, "%s: exit code %s, host %s"
          % (sc.name, dos.exit_code, host.exit_code))
    check(dos.door_info == host.door_info, "%s: NMDOOR.1 differs from the host's" % sc.name)
    return host


def case_hello():
    """Start-up: command tail, environment, heap, file creation, 64-bit division and the
    exit code, through the platform alone."""
    d = dosbox.Drive()
    try:
        d.install(os.path.join(DOS_DIR, "test", "HELLO.EXE"), "C:\\HELLO.EXE")
        os.makedirs(d.file("C:\\SUB"))
        ok = dosbox.run(d, ["set SYSTEM=C:\\BBS\\", "hello one  two three",
                            "if errorlevel 4 goto end", "if errorlevel 3 echo 3 > RC.TXT",
                            ":end"], timeout=60)
        check(ok, "DOSBox ended by itself")
        out = d.read("C:\\HELLO.OUT").decode("latin-1").split("\r\n")
        check(out[:6] == ["args=3", "arg=one", "arg=two", "arg=three", "SYSTEM=C:\\BBS\\",
                          "div=4886718"], "hello output %r" % out)
        check("alloc=ok" in out, "a 4096-byte block from the heap")
        # DOSBox leaves AL at 80h for int 2Fh AX=1680h (no release), answers 00h to 1600h
        # (no Windows) and has no DESQview: it is bare DOS to the door, whose waits stay
        # as they are.
        check("slice=0" in out, "no multitasking host found: %r" % out)
        for line in ("create=0,0,0,0,0", "read=abc,end=3", "attr=32,16", "time=ok"):
            check(line in out, "DOS services: %s in %r" % (line, out))
        # DOS says 3 (path not found) for a file in a missing folder; DOSBox 0.74's
        # attribute query says 2 (file not found). Either is DOS's number passed through.
        check("missing=2,3" in out or "missing=2,2" in out, "DOS error numbers %r" % out)
        check(d.exists("C:\\RC.TXT"), "exit code 3")
    finally:
        d.remove()


# The caller's line of the case: DOSBox's modem unless main() picks a nullmodem.
LINE = {}
LINES = {
    # DOSBox listening for a peer that speaks its nullmodem protocol: DSR is the peer's DTR.
    "nullmodem_": dict(line="nullmodem", spincd="DSR"),
    # DOSBox dialling the BBS's port with transparent:1, a plain TCP connection: DSR and
    # CTS are up from the start and drop when the connection ends.
    "nullmodem_dial_": dict(line="nullmodem-dial", spincd="DSR"),
}


def prefix(fossil):
    line = next((k for k, v in LINES.items() if v == LINE), "")
    return line + {False: "", True: "fossil_", "small": "small_fossil_"}[fossil]


THREE_SCREENS = {
    "LOFF.PCB": "@X1EYellow on blue@X07 and grey\r\n@X4FWhite on red@X07\r\n",
    "LOFF.ANS": ESC + "[1;32mGreen ANSI" + ESC + "[0m line\r\n",
    "LOFF.ASC": "Plain text line\r\n",
}


def case_screen(fossil=False):
    """A remote ANSI caller gets all three renditions, in order, colour codes translated
    and the ANSI file's sequences unchanged; the local screen shows them; the door record
    stays as the BBS wrote it."""
    # The UART's IRQ as the BIOS leaves it (masked); the other scenarios find it open.
    sc = Scenario(prefix(fossil) + "screen", TEXT_DIR.join(["1 ", " 1"]), screens=THREE_SCREENS,
                  fossil=fossil, irq4_open=False)
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    text = dos.caller.decode("latin-1")
    order = [text.find("Yellow on blue"), text.find("Green ANSI"), text.find("Plain text line")]
    check(all(i >= 0 for i in order) and order == sorted(order),
          "the caller got the three renditions in order: %r" % text)
    check(ESC + "[1;32mGreen ANSI" + ESC + "[0m" in text, "ANSI file passed unchanged")
    check("@X" not in text, "no colour code reached the caller")
    check(ESC + "[" in text.split("Yellow")[0], "a colour sequence before the first text")
    check("Yellow on blue and grey" in dos.screen, "local screen shows the .PCB text")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    check(dos.door_info == sc.door_info_bytes(), "NMDOOR.1 left as the BBS wrote it")
    same_as_host(sc, dos)


def case_local():
    """A local call: no port, the screen only."""
    sc = Scenario("local", TEXT_DIR.join(["1 ", " 1"]), screens=THREE_SCREENS, local=True)
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    check("Plain text line" in dos.screen, "local screen shows the .ASC text")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    same_as_host(sc, dos)


PAUSE_SCREEN = {"LOFF.PCB": "Before the pause\r\n\x01After the pause\r\n"}
PROMPT = b"Space to Resume"


def landed_on_host(sc, what, test):
    """Runs the host build first; False (and a skip) when it does not show the piece."""
    if not have_host():
        return True, None
    host = run_host(sc, BIN_DIR)
    if not test(host):
        skip("%s: the host build does not show %s yet (door piece not landed)" % (sc.name, what))
        return False, host
    return True, host


def case_pause(fossil=False):
    """A Ctrl-A in a screen stops at the Pause prompt; the caller's Space resumes it."""
    sc = Scenario(prefix(fossil) + "pause", **LINE, args=TEXT_DIR.join(["1 ", " 1"]), screens=PAUSE_SCREEN,
                  script=[("expect", PROMPT, 3), ("send", b" ")], fossil=fossil)
    ok, host = landed_on_host(sc, "the Pause prompt", lambda h: PROMPT in h.caller)
    if not ok:
        return dosbox.SKIP
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    text = dos.caller
    check(PROMPT in text, "the caller sees the Pause prompt: %r" % text)
    check(text.find(b"After the pause") > text.find(PROMPT) >= 0, "the rest comes after Space")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    same_as_host(sc, dos, host)


def case_hangup(fossil=False):
    """The caller hangs up at the Pause prompt: the door notices the carrier loss, sets
    CarrierLost, stores the seconds left and rewrites NMDOOR.1; all else is kept."""
    sc = Scenario(prefix(fossil) + "hangup", **LINE, args=TEXT_DIR.join(["1 ", " 1"]), screens=PAUSE_SCREEN,
                  script=[("expect", PROMPT, 3), ("hangup",)], fossil=fossil)
    before = sc.door_info_bytes()
    ok, host = landed_on_host(sc, "the carrier watch at the Pause prompt",
                              lambda h: h.door_info is not None and h.door_info[740] != 0)
    if not ok:
        return dosbox.SKIP
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    info = dos.door_info or b""
    check(len(info) == bbs.DOOR_INFO_SIZE, "NMDOOR.1 is %d bytes" % len(info))
    if len(info) == bbs.DOOR_INFO_SIZE:
        check(info[740] == 1, "CarrierLost set")
        seconds = int.from_bytes(info[368:372], "little", signed=True)
        check(3500 <= seconds <= 3600, "seconds left stored: %d" % seconds)
        changed = [i for i in range(len(info)) if info[i] != before[i]
                   and not 368 <= i < 372 and i != 740]
        check(not changed, "no other byte changed: %s" % changed[:10])
    check(b"After the pause" not in dos.caller, "the display stopped at the prompt")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    if host is not None:
        # The seconds left depend on how long each run took; compare the rest.
        for r in (dos, host):
            if r.door_info:
                r.door_info = r.door_info[:368] + r.door_info[372:]
        same_as_host(sc, dos, host)


def case_screen_hangup(fossil=False):
    """The caller hangs up while a 10 KB screen goes out at 2400 bit/s (42 s of line time):
    the door ends within a second of the carrier drop, through its exit step, and does
    not wait for the rest of the screen to drain into the dead line."""
    data = big_screen()
    sc = Scenario(prefix(fossil) + "screen_hangup", **LINE, args=TEXT_DIR.join(["1 ", " 1"]),
                  screens={"LOFF.ASC": data}, graphics="ASC", baud=2400, fossil=fossil,
                  script=[("expect", b"Line 0010", 3, 1, 0), ("hangup",)])
    before = sc.door_info_bytes()
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    check(len(dos.caller) < len(data), "the caller left before the screen's end (%d of %d bytes)"
          % (len(dos.caller), len(data)))
    info = dos.door_info or b""
    check(len(info) == bbs.DOOR_INFO_SIZE, "NMDOOR.1 is %d bytes" % len(info))
    if len(info) == bbs.DOOR_INFO_SIZE:
        check(info[740] == 1, "CarrierLost set")
        used = 3600 - int.from_bytes(info[368:372], "little", signed=True)
        # The door started before the first byte and had to end within a second of the
        # hang-up: whole seconds of the call clock, with a second for start-up.
        on_line = dos.hung_up - dos.first_byte if dos.hung_up and dos.first_byte else 0
        check(used <= on_line + 2, "the door ran %d s, the caller was on for %.1f s"
              % (used, on_line))
        changed = [i for i in range(len(info)) if info[i] != before[i]
                   and not 368 <= i < 372 and i != 740]
        check(not changed, "no other byte changed: %s" % changed[:10])
    if dos.hung_up is not None:
        # What DOSBox still runs after the door (its exit code, VECTORS, STACKUSE, VDUMP)
        # and its own end take a few seconds; the rest of the screen would take 35 more.
        after = dos.dosbox_end - dos.hung_up
        print("hang-up after %.2f s; DOSBox ended %.2f s later" % (dos.hung_up, after))
        check(after < 5, "DOSBox ended %.1f s after the hang-up" % after)
    check_unhooked(sc, dos)
    check_stacks(sc, dos)
    check_fossil(sc, dos)
    if have_host():
        host = run_host(sc, BIN_DIR)
        check(host.exit_code == 0, "host: exit code 0, got %s" % host.exit_code)
        check(host.door_info is not None and host.door_info[740] == 1, "host: CarrierLost set")
        check(len(host.caller) < len(data), "host: the caller left before the screen's end")


def case_no_carrier_hangup():
    """SPINCD=NONE: the door watches no line, so a caller who hangs up mid-screen does not
    end it; the door goes on to the screen's end and ends as usual, with the record as the
    BBS wrote it. DOSBox's nullmodem drops CTS with the connection, so the door holds its
    output for its CTS wait once and then drops the rest: it ends seconds after the
    hang-up, not after the 35 s the rest of the screen would take."""
    data = big_screen()
    sc = Scenario(prefix(False) + "no_carrier_hangup", **dict(LINE, spincd="NONE"),
                  args=TEXT_DIR.join(["1 ", " 1"]), screens={"LOFF.ASC": data}, graphics="ASC",
                  baud=2400, script=[("expect", b"Line 0010", 3, 1, 0), ("hangup",)])
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    check(not dos.dropped, "the call was answered")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    check(dos.door_info == sc.door_info_bytes(), "NMDOOR.1 left as the BBS wrote it (no "
          "carrier loss: the door ended at the screen's end)")
    if dos.hung_up is not None:
        after = dos.dosbox_end - dos.hung_up
        print("hang-up after %.2f s; DOSBox ended %.2f s later" % (dos.hung_up, after))
        check(after < 15, "DOSBox ended %.1f s after the hang-up" % after)
    check_unhooked(sc, dos)
    check_stacks(sc, dos)
    if have_host():
        host = run_host(sc, BIN_DIR)
        check(host.exit_code == 0, "host: exit code 0, got %s" % host.exit_code)
        check(host.door_info == sc.door_info_bytes(), "host: NMDOOR.1 left as the BBS wrote it")


PAUSES = 20  # Pause prompts in the sysop keys' screen: one for each key that ends one


def case_sysop_keys():
    """The sysop's keys through DOSBox's own keyboard, with the status panel on, at the
    Pause prompt: F1 starts a chat (the sysop types a line, F1 ends it), F10 takes the panel
    off and puts it back, PgUp and PgDn move the time, Shift-F1 to Shift-F10 and Ctrl-F2,
    Ctrl-F3 send macros (DOSBox keeps its other Ctrl-function keys). A macro and the chat's
    end each end a Pause prompt, so the screen has a row of them, and the caller's Spaces
    answer the rest. The keyboard's interrupt and the BIOS's handler run on the door's
    stack here as on a PC: the deepest use is reported, and the reserve must keep 1 KiB
    above it for other programs' interrupt handlers."""
    if not keyboard.available():
        skip("no Xvfb or xdotool: DOSBox's keyboard cannot be typed into")
        return dosbox.SKIP
    macros = ["@X0EMacro %02d@X07 " % (k + 1) for k in range(20)]
    sent = ["shift+F%d" % n for n in range(1, 11)] + ["ctrl+F2", "ctrl+F3"]
    with keyboard.Display() as display:
        def keys(*names, delay=0.15):
            return ("call", lambda proc: display.press(*names, delay=delay))
        script = [("expect", PROMPT, 3),
                  keys("F10", "F10", "Prior", "Next", *sent, delay=0.3),
                  ("expect", b"Macro 13", 3),
                  keys("F1"), ("expect", b"How can I help you?", 3),
                  keys("h", "i", "Return", "F1"), ("expect", b"Ending Chat.", 3),
                  ("send", b" " * PAUSES)]
        screen = {"LOFF.PCB": "Before the pause\r\n" + "\x01" * PAUSES + "After the pause\r\n"}
        sc = Scenario("sysop_keys", TEXT_DIR.join(["1 ", " 1"]), screens=screen,
                      status_line=True, macros=macros, display=display, script=script)
        dos = run_dosbox(sc, DOS_DIR, timeout=90)
    check(dos.ended, "DOSBox ended by itself")
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    text = dos.caller
    check(b"This is Sysop" in text and b"hi" in text and b"Ending Chat." in text,
          "the chat reached the caller: %r" % text[:400])
    got = [n for n in list(range(1, 11)) + [12, 13] if b"Macro %02d" % n in text]
    check(got == list(range(1, 11)) + [12, 13], "macros 1-10, 12 and 13 sent, got %s: %r"
          % (got, text[-300:]))
    check(text.find(b"After the pause") > text.find(b"Ending Chat.") > text.find(b"Macro 13") >= 0,
          "the keys came at the Pause prompt, in order")
    if dos.stack_used is not None:
        print("deepest stack with the sysop's keys: %d bytes of %d; the reserve keeps %d "
              "above it" % (dos.stack_used, dos.stack_size, dos.stack_size - dos.stack_used))
    else:
        check(False, "STACKUSE reported no stack use")
    check_unhooked(sc, dos)
    check_stacks(sc, dos)


FE = "\u25a0"  # CP437 0xFE as the screen shows it
FAILURE_ROWS = [
    # name, scenario settings, text the local screen must show
    ("usage", dict(args=""), "Usage  : SPINOUT <node> <full path to textdir> <howmany>"),
    ("usage_two_args", dict(args="1 C:\\BBS\\TEXT1\\"), "Example: SPINOUT 1 C:\\BBS\\TEXT1\\ 10"),
    ("usage_spinhello", dict(args="", program="SPINHELLO"),
     "Usage  : SPINHELLO <node> <full path to textdir> <howmany>"),
    ("usage_spingate", dict(args="1", program="SPINGATE"), "Example: SPINGATE 1 C:\\BBS\\TEXT1\\ 10"),
    ("bad_node", dict(args="256 C:\\BBS\\TEXT1\\ 1"), FE + " Invalid Node Number!"),
    ("no_system", dict(args="1 C:\\BBS\\TEXT1\\ 1", system=None),
     FE + " You Must have enviroment SYSTEM set to point to your bbs path!"),
    ("no_config", dict(args="1 C:\\BBS\\TEXT1\\ 1", config=False, system="c:\\bbs"),
     FE + " File Not Found: C:\\BBS\\CONFIG.1"),
    ("no_door_info", dict(args="1 C:\\BBS\\TEXT1\\ 1", door_info=False),
     FE + " File Not Found: C:\\BBS\\NODE1\\NMDOOR.1"),
]


def case_failures():
    """The usage screen and the start-up failures: message on the local screen, exit
    code 0, no port touched (these runs have no modem)."""
    for name, settings, shown in FAILURE_ROWS:
        sc = Scenario(name, local=True, **settings)
        dos = run_dosbox(sc, DOS_DIR)
        check(dos.ended, "%s: DOSBox ended by itself" % name)
        check(shown in dos.screen, "%s: the screen shows %r:\n%s" % (name, shown, dos.screen))
        check(dos.exit_code == 0, "%s: exit code 0, got %s" % (name, dos.exit_code))
        same_as_host(sc, dos)


def case_capture_unopened():
    """Capture on, in a capture folder that is not there: the door shows its screen with
    capture off and ends with exit code 0, no run-time error."""
    sc = Scenario("capture_unopened", TEXT_DIR.join(["1 ", " 1"]), screens=THREE_SCREENS,
                  local=True, capture_dir="C:\\BBS\\NOWHERE\\")
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    check("Runtime error" not in dos.screen, "no run-time error:\n%s" % dos.screen)
    check("Plain text line" in dos.screen, "local screen shows the .ASC text:\n%s" % dos.screen)
    check(dos.exit_code == 0, "exit code 0, got %s" % dos.exit_code)
    same_as_host(sc, dos)


def big_screen(size=10240):
    lines, n = [], 0
    while sum(len(x) for x in lines) < size:
        lines.append("Line %04d of the big screen, %s\r\n" % (n, "0123456789" * 4))
        n += 1
    return "".join(lines)[:size - 2] + "\r\n"


def case_big_screen(fossil=False):
    """A 10 KB plain screen reaches the caller whole and in order: more than the transmit
    buffer holds, so the door waits for room again and again."""
    data = big_screen()
    sc = Scenario(prefix(fossil) + "big_screen", **LINE, args=TEXT_DIR.join(["1 ", " 1"]),
                  screens={"LOFF.ASC": data}, graphics="ASC", fossil=fossil)
    dos = run_dosbox(sc, DOS_DIR)
    check(dos.ended, "DOSBox ended by itself")
    check(dos.caller == data.encode(), "the caller got the 10 KB screen exactly (%d of %d bytes)"
          % (len(dos.caller), len(data)))
    if dos.first_byte is not None:
        print("first byte after %.2f s, last byte after %.2f s (DOSBox start to last byte)"
              % (dos.first_byte, dos.last_byte))
    same_as_host(sc, dos)


SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                       "screens")
REAL_SETS = [
    # (.PCB, .ANS, .ASC) shown together as one screen's three renditions, and the number
    # of Ctrl-A bytes (Pause prompts the caller answers with Space) in them
    (("qbasic-empire/src/TITLE.PCB", "ansilove/examples/cleaner/cl!-al02.ans",
      "bbs-screen-menu-creator/display/bbsdispascii/goodbye.txt"), 0),
    (("ansilove/tests/bs-alove.pcb", "ansilove/examples/burps/bs-alove.ans",
      "bbs-screen-menu-creator/display/bbsdispascii/hello1.txt"), 4),
    (("qbasic-empire/src/MONSTER.PCB", "bbs-screen-menu-creator/display/bbsdispansi/hello1.ans",
      "ansilove/tests/sauce.txt"), 0),
]


def case_real_screens():
    """Real-world screens (long lines, SAUCE records after Ctrl-Z, cursor moves, CP437)
    give the caller the same bytes and the local screen the same cells on both targets,
    with the status line on."""
    folder = os.environ.get("SPIN_SCREENS", SCREENS)
    if not os.path.isdir(folder):
        skip("no real-world screens in %s" % folder)
        return dosbox.SKIP
    for n, (names, pauses) in enumerate(REAL_SETS):
        files = {}
        for ext, name in zip(("LOFF.PCB", "LOFF.ANS", "LOFF.ASC"), names):
            with open(os.path.join(folder, name), "rb") as f:
                files[ext] = f.read()
        script = []
        for k in range(pauses):
            script += [("expect", PROMPT, 3, k + 1), ("send", b" ")]
        sc = Scenario("real%d" % n, TEXT_DIR.join(["1 ", " 1"]), screens=files, status_line=True,
                      script=script)
        dos = run_dosbox(sc, DOS_DIR)
        check(dos.ended, "real%d: DOSBox ended by itself" % n)
        check(dos.caller.count(PROMPT) == pauses, "real%d: %d Pause prompts, got %d"
              % (n, pauses, dos.caller.count(PROMPT)))
        check(dos.door_info == sc.door_info_bytes(), "real%d: NMDOOR.1 left alone" % n)
        same_as_host(sc, dos)


def every_byte_screen(lines=160):
    """A long colour screen that carries every byte value the door passes on as text (all
    but CR, LF, Ctrl-A, Ctrl-Z and "@"), with a run of "+" (the modem's default escape
    character) in every line and a colour code in front of it."""
    text = bytes(b for b in range(256) if b not in (0x0D, 0x0A, 0x01, 0x1A, ord("@")))
    out = bytearray()
    for n in range(lines):
        rot = n % len(text)
        body = text[rot:] + text[:rot]
        out += b"@X%X%X" % (n % 8, (n * 7) % 16) + b"+++" + body[:78] + b"+" + b"\r\n"
    return bytes(out)


def case_every_byte():
    """Long colour screens with every byte value reach the caller whole at 115200 and 38400
    bit/s, with DOSBox's modem behind the UART, byte for byte what the host gives."""
    data = every_byte_screen()
    for baud in (115200, 38400):
        sc = Scenario(prefix(False) + "every_byte_%d" % baud, **LINE, args=TEXT_DIR.join(["1 ", " 1"]),
                      screens={"LOFF.PCB": data, "LOFF.ANS": data[:4000]}, baud=baud)
        dos = run_dosbox(sc, DOS_DIR, timeout=90)
        check(dos.ended, "%s: DOSBox ended by itself" % sc.name)
        check(dos.caller.count(b"+") >= data.count(b"+") + data[:4000].count(b"+"),
              "%s: %d of the screens' %d \"+\" arrived (%d bytes in all)"
              % (sc.name, dos.caller.count(b"+"), data.count(b"+") + data[:4000].count(b"+"),
                 len(dos.caller)))
        same_as_host(sc, dos)


def case_quit_after_door(fossil=False):
    """DOSBox quits as soon as the door ends (a BBS's "dosbox -exit" per call): the caller
    still gets the screen's last bytes, a colour code and a line end."""
    screen = {"LOFF.PCB": "@X1ELast screen of the call@X07\r\n@X4F+++ the very end@X07\r\n"}
    for n in range(3):
        sc = Scenario(prefix(fossil) + "quit_after_door%d" % n, TEXT_DIR.join(["1 ", " 1"]),
                      screens=screen, quit_after_door=True, fossil=fossil)
        dos = run_dosbox(sc, DOS_DIR)
        check(dos.ended, "%s: DOSBox ended by itself" % sc.name)
        if have_host():
            host = run_host(sc, BIN_DIR)
            check(dos.caller == host.caller, "%s: the caller got %r, the host gives %r"
                  % (sc.name, dos.caller[-30:], host.caller[-30:]))
        check(dos.caller.endswith(b"\r\n"), "%s: the last byte arrived: %r"
              % (sc.name, dos.caller[-30:]))


def errorlevel_to(name):
    """Batch lines that write the errorlevel (0, 1 or 2) to the file."""
    return ["if errorlevel 3 echo 3 > %s" % name, "if errorlevel 3 goto %s" % name[:-4],
            "if errorlevel 2 echo 2 > %s" % name, "if errorlevel 2 goto %s" % name[:-4],
            "if errorlevel 1 echo 1 > %s" % name, "if errorlevel 1 goto %s" % name[:-4],
            "echo 0 > %s" % name, ":%s" % name[:-4]]


def case_answer():
    """ANSWER's ports and ends, in one DOSBox: errorlevel 2 at once where no UART answers
    (COM1 disabled: FFh everywhere) and for a port or time it cannot use; 1 after its time
    limit on a modem nobody calls (COM3); 0 for a caller on COM4's modem reached through
    its base address given in hex (RING, ATA, carrier), and, with SPINCD=DSR, for a
    nullmodem peer on COM2 whose DTR is up from the start."""
    d = dosbox.Drive()
    start = time.monotonic()
    try:
        d.install(os.path.join(DOS_DIR, "ANSWER.EXE"), "C:\\ANSWER.EXE")
        runs = [("answer 1 30", "NOUART.TXT", "2"), ("answer 5 30", "COM5.TXT", "2"),
                ("answer 1 3x", "BADTIME.TXT", "2"), ("answer 1 30 2E8h", "BASE.TXT", "0"),
                ("answer 3 1", "NOCALL.TXT", "1"), ("set SPINCD=DSR", None, None),
                ("answer 2 30", "NULLDSR.TXT", "0")]
        lines = ["@echo off"]
        for command, out, _ in runs:
            lines.append(command)
            if out:
                lines += errorlevel_to(out)
        modem, null = dosbox.free_port(), dosbox.free_port()
        deadline = start + 60
        proc = dosbox.start(d, lines, serial2="nullmodem port:%d" % null,
                            serial3="modem listenport:%d" % dosbox.free_port(),
                            serial4="modem listenport:%d" % modem)
        peer = caller.NullModemPeer(null, deadline)
        check(peer.dial(every=0.01), "the nullmodem peer connected")
        # The first ANSWER on a modem is the one on COM4's base address.
        check(dosbox.log_has(proc, dosbox.MODEM_READY, deadline), "ANSWER set COM4's modem up")
        c = caller.Caller(modem, deadline)
        check(c.dial(), "the caller reached COM4's modem")
        ended = dosbox.finish(proc, max(1, deadline - time.monotonic()))
        took = time.monotonic() - start
        check(ended, "DOSBox ended by itself")
        for command, out, want in runs:
            if out:
                got = d.read("C:\\" + out).decode().strip() if d.exists("C:\\" + out) else None
                check(got == want, "%s: errorlevel %s, want %s" % (command, got, want))
        # Only the COM3 run waits (1 s), and the COM4 call is answered when it comes: none
        # of the 30 s limits ran out.
        print("ANSWER's runs took %.1f s in all" % took)
        check(took < 20, "the runs that end at once did (%.1f s in all)" % took)
        for line in (c, peer):
            if line.sock:
                line.sock.close()
    finally:
        d.remove()


def case_breaks():
    """Ctrl-Break (int 1Bh) and Ctrl-C (int 23h) leave a program of this platform running;
    a critical error (int 24h) fails the DOS call (3) where Fail is allowed and is ignored
    (0) where only Ignore is, and the program ends through its run-time error path (exit
    code 83) with every vector put back. Where only Retry is allowed, the program puts the
    machine back before it answers Abort: its exit steps (here: the COM1 vector and IRQ 4's
    mask put back) and its own vectors, with IRQ 4 open before it."""
    d = dosbox.Drive()
    try:
        for tool in ("BREAKS.EXE", "VECTORS.EXE"):
            d.install(os.path.join(DOS_DIR, "test", tool), "C:\\" + tool)
        ok = dosbox.run(d, ["vectors VEC1.TXT", "breaks BREAKS.OUT", "if errorlevel 84 goto end",
                            "if errorlevel 83 echo 83 > RC.TXT", "vectors VEC2.TXT",
                            "vectors VEC3.TXT 4", "breaks ABORT.OUT abort",
                            "if errorlevel 3 goto end", "if errorlevel 2 echo 2 > RC2.TXT",
                            "vectors VEC4.TXT", ":end"])
        check(ok, "DOSBox ended by itself")
        for out in ("BREAKS.OUT", "ABORT.OUT"):
            check(d.exists("C:\\" + out) and
                  d.read("C:\\" + out) == b"break=1 ctrlc=1 critical=3,0,0\r\n",
                  "%s: BREAKS ran on past Ctrl-Break and Ctrl-C, failed the critical error "
                  "where it could and ignored it where only that was allowed" % out)
        check(d.exists("C:\\RC.TXT"), "exit code 83 from the run-time error report")
        check(d.exists("C:\\RC2.TXT"), "Abort answered where only Retry was allowed")
        for first, second in (("VEC1.TXT", "VEC2.TXT"), ("VEC3.TXT", "VEC4.TXT")):
            if d.exists("C:\\" + second):
                before, after = d.read("C:\\" + first), d.read("C:\\" + second)
                check(before == after,
                      "vectors put back:\n  before %r\n  after  %r" % (before, after))
            else:
                check(False, "VECTORS ran after BREAKS (%s)" % second)
        if d.exists("C:\\VEC3.TXT"):
            m = re.search(rb"pic=([0-9A-F]{2}),", d.read("C:\\VEC3.TXT"))
            check(m and int(m.group(1), 16) & 0x10 == 0,
                  "IRQ 4 open before the abort: %r" % d.read("C:\\VEC3.TXT"))
    finally:
        d.remove()


def main():
    if not dosbox.dosbox_binary():
        print("SKIP: dosbox is not installed")
        return dosbox.SKIP
    # fossil_<case>: the case with the door on a FOSSIL (the test FOSSIL in DOSBox);
    # small_fossil_<case>: on the test FOSSIL without its block calls.
    name = sys.argv[1]
    for line in sorted(LINES, key=len, reverse=True):
        if name.startswith(line):
            LINE.update(LINES[line])
            name = name[len(line):]
            break
    if name.startswith("small_fossil_"):
        result = globals()["case_" + name[len("small_fossil_"):]](fossil="small")
    elif name.startswith("fossil_"):
        result = globals()["case_" + name[len("fossil_"):]](fossil=True)
    else:
        result = globals()["case_" + name]()
    if FAILURES:
        return 1
    return dosbox.SKIP if result == dosbox.SKIP else 0


if __name__ == "__main__":
    sys.exit(main())
