"""The DOS programs under DOSBox: one scenario per CTest test (the first argument)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

DOS_DIR = os.environ.get("SPIN_DOS", "")
FAILURES = []


def check(cond, what):
    if not cond:
        FAILURES.append(what)
        print("FAIL:", what)


def program(name):
    return os.path.join(DOS_DIR, name)


def case_hello():
    """Start-up: command tail, environment, heap, file creation, 64-bit division and the
    exit code, through the platform alone."""
    d = dosbox.Drive()
    try:
        d.install(program("HELLO.EXE"), "C:\\HELLO.EXE")
        ok = dosbox.run(d, ["set SYSTEM=C:\\BBS\\", "hello one  two three",
                            "if errorlevel 4 goto end", "if errorlevel 3 echo 3 > RC.TXT",
                            ":end"], timeout=60)
        check(ok, "DOSBox ended by itself")
        out = d.read("C:\\HELLO.OUT").decode("latin-1").split("\r\n")
        check(out[:6] == ["args=3", "arg=one", "arg=two", "arg=three", "SYSTEM=C:\\BBS\\",
                          "div=4886718"], "hello output %r" % out)
        check("alloc=ok" in out, "a 4096-byte block from the heap")
        check(d.exists("C:\\RC.TXT"), "exit code 3")
    finally:
        d.remove()


def main():
    if not dosbox.dosbox_binary():
        print("dosbox is not installed")
        return dosbox.SKIP
    name = sys.argv[1]
    result = globals()["case_" + name]()
    if result == dosbox.SKIP:
        return dosbox.SKIP
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
