#!/usr/bin/env python3
"""The DOS programs' entry code up to the processor check must run on an 8086: a machine
below a 386 has to get its message, not a jump into garbage. Every instruction from the
entry point to the message text is decoded as 8086 code and refused when its opcode is one
the 8086 does not have (the 186/286 additions, the 386 prefixes and two-byte opcodes), and
the 386 code after the check is reached only by a jump from it."""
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
    for line in dump.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t([0-9a-f ]+)\t?(.*)$", line)
        if not m:
            continue
        code = bytes.fromhex(m.group(2).replace(" ", ""))
        insn = m.group(3).strip()
        if not insn:  # the rest of a long instruction's bytes
            continue
        count += 1
        if code[0] in NOT_8086 or "(bad)" in insn:
            errors.append("%s: %s: %s %s is not an 8086 instruction"
                          % (elf, m.group(1), m.group(2).strip(), insn))
        if re.match(r"j\w+\s+%x\b" % ok, insn):
            jumps_to_ok += 1
    if count == 0:
        errors.append("%s: no instructions before the message" % elf)
    if jumps_to_ok == 0:
        errors.append("%s: nothing before the message jumps to the 386 code" % elf)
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
