#!/usr/bin/env python3
"""packaging/manual.py on small READMEs: what a DOS sysop's SPIN.DOC must look like."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "packaging"))
import manual  # noqa: E402


def readme(**sections):
    """A README with every section the manual takes; a keyword replaces one's body."""
    parts = ["# SPINOUT, SPINHELLO and SPINGATE", "", "Three doors.", "",
             "This README is the guide.", "", "## Quick start", "", "    make demo", ""]
    for title in manual.SECTIONS:
        parts += [f"## {title}", "", sections.get(title, f"About {title}."), ""]
    parts += ["## Installing in a Linux BBS", "", "Linux only: /opt/spin/bin.", ""]
    return "\n".join(parts)


FIRST = manual.SECTIONS[0]


def text_of(md):
    data = manual.manual(md, "1.0")
    return data, data.decode("cp437").split("\r\n")


class ManualTest(unittest.TestCase):
    def test_every_line_is_cp437_in_crlf_at_most_79_columns(self):
        long_para = " ".join(["word"] * 60)
        data, lines = text_of(readme(**{FIRST: long_para}))
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        self.assertNotIn(b"\r", data.replace(b"\r\n", b""))
        self.assertLessEqual(max(len(l) for l in lines), 79)
        self.assertEqual(lines[0], "SPINOUT, SPINHELLO and SPINGATE 1.0")

    def test_takes_the_dos_sections_and_the_opening_only(self):
        _, lines = text_of(readme())
        text = "\n".join(lines)
        for title in manual.SECTIONS:
            self.assertIn(f"\n{title}\n{'=' * len(title)}\n", text)
        self.assertIn("Three doors.", text)
        for left_out in ("This README", "Quick start", "make demo", "Linux only"):
            self.assertNotIn(left_out, text)

    def test_signs_become_their_cp437_bytes(self):
        data, _ = text_of(readme(**{FIRST: "    \u25a0 Drop file too short\n\nENiGMA\u00bd"}))
        self.assertIn(b"\xfe Drop file too short", data)
        self.assertIn(b"ENiGMA\xab", data)

    def test_inline_marks_are_taken_out(self):
        md = ("**The serial port.** **`SET SPIN_FOSSIL=1`** `SET SPINCD=DSR` (see [The keys](#the-sysops-keys) and "
              "[the host](docs/host.md)); `[x](y)` stays in code.")
        _, lines = text_of(readme(**{FIRST: md}))
        self.assertIn('The serial port. SET SPIN_FOSSIL=1 SET SPINCD=DSR (see "The keys" and the host); [x](y)',
                      " ".join(lines))

    def test_tables(self):
        narrow = "| key | what |\n|---|---|\n| F1 | chat |\n| Alt-X | ends the door |"
        wide = ("| format | lines read | needs |\n|---|---|---|\n| `DOOR.SYS` | "
                + "1 the port; " * 12 + "| lines 1 to 20 |")
        cases = [
            (narrow, ["key    what", "-----  -------------", "F1     chat",
                      "Alt-X  ends the door"]),
            (wide, ["DOOR.SYS", "    lines read: 1 the port; 1 the port;"]),
        ]
        for md, expected in cases:
            with self.subTest(md=md[:20]):
                _, lines = text_of(readme(**{FIRST: md}))
                start = lines.index(expected[0])
                got = lines[start:start + len(expected)]
                self.assertEqual([g[:len(e)] for g, e in zip(got, expected)], expected)
        _, lines = text_of(readme(**{FIRST: wide}))
        self.assertTrue(any(l.startswith("    needs: lines 1 to 20") for l in lines))

    def test_a_list_item_keeps_its_block_and_its_second_paragraph(self):
        md = ("1. Copy the files.\n2. Make a batch file, for example:\n\n"
              "       SET SYSTEM=C:\\BBS\\\n       SPINOUT %1 C:\\BBS\\TEXT1\\ 10\n\n"
              "   The text folder is typed with its trailing backslash.\n\nAfter the list.")
        _, lines = text_of(readme(**{FIRST: md}))
        start = lines.index("1. Copy the files.")
        self.assertEqual(lines[start:start + 9], [
            "1. Copy the files.", "2. Make a batch file, for example:", "",
            "       SET SYSTEM=C:\\BBS\\", "       SPINOUT %1 C:\\BBS\\TEXT1\\ 10", "",
            "   The text folder is typed with its trailing backslash.", "", "After the list."])

    def test_a_wide_shell_line_is_broken_with_a_backslash(self):
        md = "    " + " ".join(f"ARG{i}=value" for i in range(12))
        _, lines = text_of(readme(**{FIRST: md}))
        broken = [l for l in lines if "ARG" in l]
        self.assertGreater(len(broken), 1)
        self.assertTrue(all(l.endswith(" \\") for l in broken[:-1]))
        self.assertTrue(all(l.startswith("        ") for l in broken[1:]))
        self.assertEqual(" ".join(l.rstrip(" \\").strip() for l in broken), md.strip())

    def test_what_it_cannot_make_stops_it(self):
        cases = [
            ("a section gone", readme().replace(f"## {FIRST}\n", "## Renamed\n"), FIRST),
            ("no CP437 byte", readme(**{FIRST: "an arrow \u2192"}), "CP437"),
            ("a word wider than the page", readme(**{FIRST: "x" * 90}), "79 columns"),
            ("a table row short of cells", readme(**{FIRST: "| a | b |\n|---|---|\n| c |"}),
             "cells"),
        ]
        for what, md, message in cases:
            with self.subTest(what):
                with self.assertRaises(manual.ManualError) as caught:
                    manual.manual(md, "1.0")
                self.assertIn(message, str(caught.exception))

    def test_the_readme_makes_a_manual(self):
        source = pathlib.Path(__file__).resolve().parents[2]
        data = manual.manual((source / "README.md").read_text(encoding="utf-8"), "1.0")
        text = data.decode("cp437")
        self.assertIn("SPINOUT <node> <full path to textdir> <howmany>", text)
        self.assertNotIn("Door entries for Linux BBSes", text)
        for mark in ("`", "**", "](#"):
            self.assertEqual([l for l in text.split("\r\n") if mark in l], [], mark)


if __name__ == "__main__":
    unittest.main()
