#!/usr/bin/env python3
"""packaging/distcheck.py finds what would make a DOS archive wrong for a sysop.

A small source tree and DOS build are packed by dist.py's own steps into a good archive,
which the check passes; each case then rewrites the archive (or the build) with one fault
and the check must name it.
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "packaging"))
import dist  # noqa: E402
import distcheck  # noqa: E402
import manual  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
VERSION = "1.0"


def make_tree(top):
    """A source tree (the real packaging texts, a README, two screens) and a DOS build."""
    source, build = top / "src", top / "build"
    (source / "packaging").mkdir(parents=True)
    for name in ("FILE_ID.DIZ", "DOOR.BAT", "CHANGES"):
        shutil.copy(SOURCE / "packaging" / name, source / "packaging" / name)
    shutil.copy(SOURCE / "LICENSE", source / "LICENSE")
    md = ["# SPINOUT, SPINHELLO and SPINGATE", "", "Three doors.", "", "This README.", ""]
    for title in manual.SECTIONS:
        md += [f"## {title}", "", f"About {title}.", ""]
    (source / "README.md").write_text("\n".join(md))
    screens = source / distcheck.SAMPLE_SCREENS
    screens.mkdir(parents=True)
    (screens / "LOFF.PCB").write_bytes(b"@X0EThanks for calling\r\n")
    (screens / "LOFF1.ANS").write_bytes(b"\x1b[1;33mBye\r\n")
    (build / "dos").mkdir(parents=True)
    for exe in distcheck.DOS_PROGRAMS:
        (build / "dos" / exe).write_bytes(b"MZ" + exe.encode() + bytes(range(256)))
    return source, build


def pack(source, build, out):
    a = argparse.Namespace(source=source, build=build, version=VERSION)
    with tempfile.TemporaryDirectory() as tmp:
        names = dist.dos_archive(a, pathlib.Path(tmp))
        dist.make_zip(out / distcheck.dos_zip_name(VERSION), pathlib.Path(tmp), names,
                      1735689600)


def rewrite(archive, change):
    """The archive written again by Python's zipfile, each entry as change(info, data) says
    (None leaves it out); entries keep the DOS form the good archive has."""
    with zipfile.ZipFile(archive) as z:
        entries = [(i, z.read(i)) for i in z.infolist()]
    with zipfile.ZipFile(archive, "w") as z:
        for old, data in entries:
            info = zipfile.ZipInfo(old.filename, old.date_time)
            info.create_system = 0
            info.compress_type = zipfile.ZIP_DEFLATED
            changed = change(info, data)
            if changed is not None:
                z.writestr(*changed)


# Each fault below is a function of the archive's path that writes the fault into it.
def rename(old, new):
    def change(info, data):
        if info.filename == old:
            info.filename = new
        return info, data
    return lambda archive: rewrite(archive, change)


def set_attr(name, **attrs):
    def change(info, data):
        if info.filename == name:
            for k, v in attrs.items():
                setattr(info, k, v)
        return info, data
    return lambda archive: rewrite(archive, change)


def new_data(name, make):
    def change(info, data):
        return info, make(data) if info.filename == name else data
    return lambda archive: rewrite(archive, change)


def utf8_flag(archive, name):
    """Sets the UTF-8 name flag (bit 11) of one entry in its local and central headers;
    zipfile itself sets it only for names that are not ASCII."""
    data = bytearray(archive.read_bytes())
    with zipfile.ZipFile(archive) as z:
        local = z.getinfo(name).header_offset
    data[local + 7] |= 0x08
    central = data.find(b"PK\x01\x02")
    while central >= 0:
        length = int.from_bytes(data[central + 28:central + 30], "little")
        if data[central + 46:central + 46 + length] == name.encode():
            data[central + 9] |= 0x08
        central = data.find(b"PK\x01\x02", central + 46)
    archive.write_bytes(bytes(data))


def drop(name):
    return lambda archive: rewrite(
        archive, lambda info, data: None if info.filename == name else (info, data))


class DosArchiveCheckTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        top = pathlib.Path(self.tmp.name)
        self.source, self.build = make_tree(top)
        self.out = top / "dist"
        self.out.mkdir()
        pack(self.source, self.build, self.out)
        self.archive = self.out / "SPIN100.ZIP"

    def tearDown(self):
        self.tmp.cleanup()

    def problems(self):
        return distcheck.check_dos(self.out, self.build, self.source, VERSION)

    def test_the_packed_archive_passes(self):
        self.assertEqual(self.problems(), [])
        self.assertEqual(sorted(zipfile.ZipFile(self.archive).namelist()), sorted(
            list(distcheck.DOS_PROGRAMS) + list(distcheck.DOS_TEXTS) + ["LOFF.PCB", "LOFF1.ANS"]))

    def test_each_fault_is_named(self):
        diz_11 = lambda d: d + b"one line too many\r\n" * 2
        cases = [
            ("a lower-case name", rename("LOFF.PCB", "loff.pcb"), "no 8.3 upper-case name"),
            ("a long name", rename("SPINHELL.EXE", "SPINHELLO.EXE"), "no 8.3 upper-case name"),
            ("a program left out", drop("ANSWER.EXE"), "missing ['ANSWER.EXE']"),
            ("the UTF-8 flag", lambda a: utf8_flag(a, "SPIN.DOC"), "UTF-8 name flag"),
            ("an extra field", set_attr("DOOR.BAT", extra=b"UT\x05\x00\x01\x00\x00\x00\x00"),
             "extra fields"),
            ("made on Unix", set_attr("LOFF.PCB", create_system=3), "not MS-DOS"),
            ("bzip2", set_attr("LOFF.PCB", compress_type=zipfile.ZIP_BZIP2),
             "not stored or deflated"),
            ("FILE_ID.DIZ of 11 lines", new_data("FILE_ID.DIZ", diz_11), "more than 10"),
            ("FILE_ID.DIZ 46 wide", new_data("FILE_ID.DIZ", lambda d: b"x" * 46 + b"\r\n" + d),
             "46 characters, more than 45"),
            ("FILE_ID.DIZ without the version",
             new_data("FILE_ID.DIZ", lambda d: d.replace(b"1.0", b"0.9")), "version 1.0"),
            ("SPIN.DOC with a LF line end",
             new_data("SPIN.DOC", lambda d: d.replace(b"\r\n", b"\n", 1)), "CR or LF alone"),
            ("SPIN.DOC kept by hand",
             new_data("SPIN.DOC", lambda d: d.replace(b"Three doors.", b"Three  doors")),
             "not what packaging/manual.py makes"),
            ("SPIN.DOC 80 wide",
             new_data("SPIN.DOC", lambda d: d + b"y" * 80 + b"\r\n"), "80 columns"),
            ("DOOR.BAT in Unix lines",
             new_data("DOOR.BAT", lambda d: d.replace(b"\r\n", b"\n")), "DOOR.BAT"),
            ("DOOR.BAT naming a file in angle brackets",
             new_data("DOOR.BAT", lambda d: d + b"REM CONFIG.<node>\r\n"), "redirection sign"),
            ("a screen not the sample's",
             new_data("LOFF1.ANS", lambda d: d + b"x"), "LOFF1.ANS is not the sample's"),
        ]
        good = self.archive.read_bytes()
        for what, fault, message in cases:
            with self.subTest(what):
                self.archive.write_bytes(good)
                fault(self.archive)
                problems = self.problems()
                self.assertTrue(any(message in p for p in problems), problems)

    def test_a_program_built_after_the_packing_is_named(self):
        (self.build / "dos" / "SPINGATE.EXE").write_bytes(b"MZ rebuilt")
        self.assertEqual(self.problems(), [
            f"SPIN100.ZIP: SPINGATE.EXE is not the one in {self.build / 'dos'}"])

    def test_the_archive_name_holds_the_version(self):
        for version, name in (("1.0", "SPIN100.ZIP"), ("1.5", "SPIN105.ZIP"),
                              ("2.12", "SPIN212.ZIP")):
            self.assertEqual(distcheck.dos_zip_name(version), name)
        for version in ("10.0", "1.100", "1"):
            with self.assertRaises(ValueError):
                distcheck.dos_zip_name(version)


class SumsCheckTest(unittest.TestCase):
    def test_sums_and_changes(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = pathlib.Path(tmp)
            (out / "SPIN100.ZIP").write_bytes(b"zip")
            (out / "CHANGES").write_text("Changes.\n\n1.0\n  The first.\n")
            sums = subprocess.run(["sha256sum", "SPIN100.ZIP", "CHANGES"], cwd=out,
                                  stdout=subprocess.PIPE, text=True, check=True).stdout
            (out / "SHA256SUMS").write_text(sums)
            self.assertEqual(distcheck.check_sums(out, "1.0"), [])
            self.assertEqual(distcheck.check_sums(out, "1.1"), ["CHANGES: no entry for version 1.1"])
            (out / "SPIN100.ZIP").write_bytes(b"zap")
            self.assertIn("SHA256SUMS", distcheck.check_sums(out, "1.0")[0])
            (out / "spindoors_1.0_amd64.deb").write_bytes(b"deb")
            self.assertTrue(any("lists" in p for p in distcheck.check_sums(out, "1.0")))


if __name__ == "__main__":
    unittest.main()
