#!/usr/bin/env python3
"""The DOS programs' entry code up to the processor check must run on an 8086: a machine
below a 386 has to get its message, not a jump into garbage. Every instruction from the
entry point to the message text is decoded as 8086 code and refused when its opcode is one
the 8086 does not have (the 186/286 additions, the 386 prefixes and two-byte opcodes), and
the 386 code after the check is reached only by a jump from it.

The decoded instructions are then run on three models of the flags register, which is what
the check tells the processors apart by: an 8086 reads FLAGS bits 12-15 as set, a 286 in
real mode as clear, a 386 keeps bits 12-14 as written. The 8086 and the 286 must print the
message through DOS and end with a non-zero exit code; the 386 must reach the 386 code with
the flags it started with."""
import re
import subprocess
import sys

# First bytes of instructions that an 8086 runs as something else or not at all: the 0Fh
# escape, 60h-6Fh (PUSHA, POPA, BOUND, ARPL, the FS/GS segment, operand- and address-size
# prefixes, PUSH and IMUL with immediates, INS, OUTS), shifts by an immediate count (C0h,
# C1h), ENTER, LEAVE and ICEBP.
NOT_8086 = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9, 0xF1} | set(range(0x60, 0x70))


def symbols(elf):
    out = subprocess.run(["nm", elf], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


class Cpu:
    """Just enough of a real-mode processor for the check's instructions."""

    def __init__(self, kind, flags):
        self.kind = kind
        self.regs = {"ax": 0, "dx": 0, "ds": 0x1000, "cs": 0x2000}
        self.stack = []
        self.flags = self.read_flags(flags)
        self.zf = False
        self.dos = []  # (AH, DX, DS) of each int 21h

    def read_flags(self, value):
        value &= 0xFFFF
        if self.kind == "8086":
            return value | 0xF000
        if self.kind == "286":
            return value & 0x0FFF
        return value & 0x7FFF

    def operand(self, text):
        return int(text[1:], 16) if text.startswith("$") else self.regs[text.lstrip("%")]

    def set(self, reg, value):
        reg = reg.lstrip("%")
        if reg in ("ah", "al"):
            ax = self.regs["ax"]
            self.regs["ax"] = (ax & 0x00FF) | (value << 8) if reg == "ah" else (ax & 0xFF00) | value
        else:
            self.regs[reg] = value & 0xFFFF


def run(insns, start, stop, ok, kind, flags=0x0202):
    """Runs the instructions (address -> text) from start; returns the CPU and where it left
    the code before the message: ok, or "exit" after int 21h function 4Ch."""
    cpu = Cpu(kind, flags)
    pc = start
    for _ in range(100):
        if pc == ok:
            return cpu, "ok"
        if pc not in insns:
            return cpu, "jumped to %x" % pc
        text, following = insns[pc]
        words = text.replace(",", " ").split()
        op, args = words[0], words[1:]
        pc = following
        if op == "pushf":
            cpu.stack.append(cpu.flags)
        elif op == "popf":
            cpu.flags = cpu.read_flags(cpu.stack.pop())
        elif op == "push":
            cpu.stack.append(cpu.operand(args[0]))
        elif op == "pop":
            cpu.set(args[0], cpu.stack.pop())
        elif op == "mov":
            cpu.set(args[1], cpu.operand(args[0]))
        elif op in ("and", "test"):
            value = cpu.operand(args[0]) & cpu.operand(args[1])
            cpu.zf = value == 0
            if op == "and":
                cpu.set(args[1], value)
        elif op == "cmp":
            cpu.zf = cpu.operand(args[1]) == cpu.operand(args[0])
        elif op in ("je", "jne"):
            if cpu.zf == (op == "je"):
                pc = int(args[0], 16)
        elif op == "int" and args[0] == "$0x21":
            ah = cpu.regs["ax"] >> 8
            cpu.dos.append((ah, cpu.regs["dx"], cpu.regs["ds"]))
            if ah == 0x4C:
                return cpu, "exit"
        else:
            return cpu, "no model for %r" % text
    return cpu, "no end"


def check(elf):
    sym = symbols(elf)
    for name in ("_start", "cpu_text", "spin_cpu_ok"):
        if name not in sym:
            return ["%s: no symbol %s" % (elf, name)]
    start, text, ok = sym["_start"], sym["cpu_text"], sym["spin_cpu_ok"]
    errors = []
    if not start < text < ok:
        errors.append("%s: the check (%x), its message (%x) and the 386 code (%x) are out of "
                      "order" % (elf, start, text, ok))
    dump = subprocess.run(["objdump", "-d", "-m", "i8086", "--start-address=%d" % start,
                           "--stop-address=%d" % text, elf],
                          capture_output=True, text=True, check=True).stdout
    count, jumps_to_ok = 0, 0
    insns = {}
    last = None
    for line in dump.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$", line)
        if not m:
            continue
        code = bytes.fromhex(m.group(2).replace(" ", ""))
        insn = m.group(3).strip()
        if not insn:  # the rest of a long instruction's bytes
            continue
        count += 1
        address = int(m.group(1), 16)
        if last is not None:
            insns[last] = (insns[last][0], address)
        insns[address] = (re.sub(r"\s*<.*>$", "", insn), text)
        last = address
        if code[0] in NOT_8086 or "(bad)" in insn:
            errors.append("%s: %s: %s %s is not an 8086 instruction"
                          % (elf, m.group(1), m.group(2).strip(), insn))
        if re.match(r"j\w+\s+%x\b" % ok, insn):
            jumps_to_ok += 1
    if count == 0:
        errors.append("%s: no instructions before the message" % elf)
    if jumps_to_ok == 0:
        errors.append("%s: nothing before the message jumps to the 386 code" % elf)
    for kind in ("8086", "286", "386"):
        for flags in (0x0002, 0x0202, 0x7202):
            cpu, end = run(insns, start, text, ok, kind, flags)
            if kind == "386":
                good = end == "ok" and cpu.flags == cpu.read_flags(flags) and not cpu.stack
            else:
                good = (end == "exit" and len(cpu.dos) == 2 and cpu.dos[0] == (0x09, text, 0x2000)
                        and cpu.regs["ax"] & 0xFF != 0)
            if not good:
                errors.append("%s: on a %s with flags %04X the check ends %s (DOS calls %s, "
                              "flags %04X)" % (elf, kind, flags, end, cpu.dos, cpu.flags))
    return errors


def main():
    errors = []
    for elf in sys.argv[1:]:
        errors += check(elf)
    for e in errors:
        print(e)
    print("checked %d programs" % len(sys.argv[1:]))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
