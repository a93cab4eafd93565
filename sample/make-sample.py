#!/usr/bin/env python3
"""Writes the sample BBS's screens (the records are written by make-sample.sh with spinrec).

Screens are DOS text: lines end in CR LF. .PCB screens carry @X colour codes (background
digit, foreground digit), .ANS screens ANSI escape sequences, .ASC screens plain text.
"""
import os
import re
import sys

ESC = "\x1b"
root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
text = os.path.join(root, "BBS", "TEXT1")
os.makedirs(text, exist_ok=True)


def write(name, lines):
    with open(os.path.join(text, name), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp437"))


def visible(line):
    """The characters a caller sees: every @X code (four characters) is dropped."""
    return re.sub(r"@[Xx]..", "", line)


def pad(line, width):
    return line + " " * max(0, width - len(visible(line)))


def box_pcb(title, colour, body):
    top = "@X0" + colour + "\u2554" + "\u2550" * 60 + "\u2557"
    bottom = "@X0" + colour + "\u255a" + "\u2550" * 60 + "\u255d"
    mid = ["@X0" + colour + "\u2551@X1F" + pad(line, 60) + "@X0" + colour + "\u2551" for line in body]
    return [top, "@X0" + colour + "\u2551@X1E" + title.center(60) + "@X0" + colour + "\u2551"] + mid + [bottom]


def ansi_screen(title, lines):
    out = [ESC + "[2J" + ESC + "[1;1H" + ESC + "[0;1;36m" + "\u2580" * 62]
    out.append(ESC + "[1;33;44m " + title.center(60) + " " + ESC + "[0m")
    for i, line in enumerate(lines):
        out.append(ESC + "[0;%dm  %s" % (31 + i % 6, line))
    out.append(ESC + "[1;36m" + "\u2584" * 62 + ESC + "[0m")
    return out


variants = {
    "LOFF": ("Thanks for calling the Spin Cycle BBS!", "Come back soon", "logging off"),
    "WEL": ("Welcome to the Spin Cycle BBS!", "Glad you are here", "welcome"),
    "LIN": ("Spin Cycle BBS - log in", "Enter your name at the prompt", "login"),
}
for prefix, (title, motto, what) in variants.items():
    write(prefix + ".PCB", ["@X07@CLS@"] + box_pcb(title, "B", [
        "",
        "  @X1AToday's " + what + " screen is number @X1Czero@X1F.",
        "  @X1B" + motto + "@X1F!",
        "",
        "  Colours: @X10 0 @X21 1 @X32 2 @X43 3 @X54 4 @X65 5 @X76 6 @X07 7 @X1F",
        "  Bright:  @X08 8 @X19 9 @X2A A @X3B B @X4C C @X5D D @X6E E @X7F F @X1F",
        "",
    ]) + ["@X07"])
    write(prefix + "1.PCB", ["@X07@CLS@", "@X0E  " + title, "@X06  " + "-" * len(title), "",
                             "@X0F  Screen one of the " + what + " set.",
                             "@X0A  Green on black, @X0Cred on black, @X4Fwhite on red@X07.",
                             "@X1E  Yellow on blue@X07, then back to grey.", "", "@X07"])
    write(prefix + "2.ANS", ansi_screen(title, [
        "This is screen two in ANSI.",
        "Its escape sequences go to the caller unchanged.",
        motto + ".",
    ]))
    write(prefix + "2.ASC", ["", "  " + title, "  " + "=" * len(title), "",
                             "  Screen two in plain text, for every terminal.", "  " + motto + ".", ""])

# Nodes 2 to 4: a BBS that hands its doors a standard drop file instead of the two
# records, one format per node, each a local call (COM0 / comm type 0).
def write_drop(node, name, lines):
    folder = os.path.join(root, "BBS", "NODE%d" % node)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp437"))


write_drop(2, "DOOR32.SYS", ["0", "0", "38400", "Spin Cycle BBS 1.0", "7", "Grace Hopper", "Amazing Grace",
                             "50", "45", "1", "2"])
door_sys = ["COM0:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", "Ada Lovelace", "London, UK",
            "555 0100", "555 0101", "SECRET", "110", "12", "03/14/88", "3600", "60", "GR", "23", "N",
            "1,2,3", "1", "01/01/99", "3", "Z", "0", "0", "0", "9999", "12/10/15", "C:\\BBS", "C:\\BBS",
            "Sysop", "Ada", "00:00", "Y", "N", "Y", "7", "0", "01/01/90", "00:00", "00:00", "0", "0",
            "0", "0", "", "0", "0"]
assert len(door_sys) == 52
write_drop(3, "DOOR.SYS", door_sys)
write_drop(4, "DORINFO4.DEF", ["Spin Cycle BBS", "The", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "ALAN",
                               "TURING", "Wilmslow, UK", "1", "10", "30", "-1"])

# Nodes 5 to 8: the other drop files BBSes of the time wrote, each a local call too.
chain = ["5", "KJ", "Katherine Johnson", "", "48", "F", "0.00", "02/20/62", "80", "25", "50", "0",
         "0", "1", "0", "2700.00", "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "620220.LOG", "KB", "1",
         "Spin Cycle BBS", "The Sysop", "36000", "0", "0", "0", "0", "0", "8N1", "38400", "1"]
assert len(chain) == 32
write_drop(5, "CHAIN.TXT", chain)
callinfo = ["Edsger Dijkstra", "5", "Nuenen, NL", "30", "40", "COLOR", "", "6", "0", "10:00",
            "10:00 03/01/68", "ABCDEFGHIJKLMNOPQ", "0", "100", "0", "1000", "", "03/01/68 10:00",
            "EXPERT", "All", "03/01/68", "12", "23", "0", "0", "0", "8", "LOCAL", "COM0", "05/11/30",
            "38400", "FALSE", "Normal Connection", "03/01/68 10:00", "6", "0"]
assert len(callinfo) == 36
write_drop(6, "CALLINFO.BBS", callinfo)
sfdoors = ["7", "Margaret Hamilton", "", "Margaret", "0", "0", "35", "36000", "C:\\SF\\", "TRUE", "40",
           "0", "0", "60", "36000", "0", "FALSE", "FALSE", "FALSE", "38400", "FALSE", "1", "1", "7", "20",
           "0", "1024000", "0", "0", "0", "", "Boston, MA"]
assert len(sfdoors) == 32
write_drop(7, "SFDOORS.DAT", sfdoors)


# An EXITINFO.BBS of RemoteAccess 2 (2363 bytes): the user record at byte 241 (name,
# location, attributes with bit 3 for ANSI, security level) and the call's time limit at
# byte 1293; the port comes from the DORINFO8.DEF beside it.
def pascal(at, text, room):
    assert len(text) <= room
    return at, bytes([len(text)]) + text.encode("cp437")


record = bytearray(2363)
for at, value in (pascal(241, "Dennis Ritchie", 35), pascal(277, "Murray Hill, NJ", 25),
                  (675, bytes([0x0E])), (691, (60).to_bytes(2, "little")),
                  (1293, (25).to_bytes(2, "little"))):
    record[at:at + len(value)] = value
write_drop(8, "DORINFO8.DEF", ["Spin Cycle BBS", "The", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "DENNIS",
                               "RITCHIE", "Murray Hill, NJ", "1", "60", "25", "-1"])
with open(os.path.join(root, "BBS", "NODE8", "EXITINFO.BBS"), "wb") as f:
    f.write(bytes(record))
