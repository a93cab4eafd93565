#!/usr/bin/env python3
"""Makes SPIN.DOC, the DOS archive's manual, from the README's DOS sections.

The manual is plain text for a DOS sysop's viewer: CP437, CR LF line ends, at most 79
columns. It takes the README's opening (up to the paragraph that points at the other
documents) and the sections a DOS sysop needs, in the README's order; the Linux sections
stay out. Only the Markdown the README uses is understood: headings, paragraphs, "- " and
"1. " lists, indented blocks, tables, and `code`, **bold** and [links](...) inside a line.
A table that fits the width is set in columns, a wider one as one block per row. A
section named here that the README lacks, a block this script does not know, a character
CP437 has not, or a line that will not fit stops the script rather than write a manual
with a hole in it.

usage: manual.py README.md VERSION OUT.DOC
"""
import re
import sys
import textwrap

WIDTH = 79

# The README's second-level sections the manual takes (each with its subsections).
SECTIONS = (
    "Installing in a DOS BBS",
    "A BBS that writes a drop file",
    "The screen files",
    "Running a DOS door for a caller under DOSBox",
    "Running the doors with a FOSSIL (and under dosemu2)",
    "The sysop's keys",
    "Exit codes",
    "What the door reads and writes",
)
# The opening ends before the paragraph that starts so.
OPENING_END = "This README"


class ManualError(Exception):
    pass


def inline(text):
    """A line's Markdown marks taken out: code spans, bold, links (their text kept)."""
    out = []
    # Bold around a code span (**`SET SPIN_FOSSIL=1`**) goes before the spans are cut out.
    text = re.sub(r"\*\*(`[^`]*`)\*\*", r"\1", text)
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            out.append(part[1:-1])
            continue
        part = re.sub(r"\*\*(.+?)\*\*", r"\1", part)
        # A link to a section of the README is named in quotes, another by its text.
        part = re.sub(r"\[([^\]]+)\]\(#[^)]*\)", r'"\1"', part)
        part = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", part)
        out.append(part)
    return "".join(out)


def wrap(text, first, rest):
    lines = textwrap.wrap(inline(text), WIDTH, initial_indent=first, subsequent_indent=rest,
                          break_long_words=False, break_on_hyphens=False)
    return lines or [first.rstrip()]


def blocks(lines):
    """Splits Markdown lines into (kind, lines) blocks: heading, para, list, code, table."""
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if line.startswith("#"):
            yield "heading", [line]
            i += 1
            continue
        if line.startswith("    "):
            kind = "code"
        elif line.startswith("|"):
            kind = "table"
        elif re.match(r"(- |\d+\. )", line):
            kind = "list"
        elif line[0] != " ":
            kind = "para"
        else:
            raise ManualError(f"an indented line the manual does not know: {line!r}")
        block = [line]
        i += 1
        while i < len(lines):
            nxt = lines[i]
            if kind == "code" or kind == "list":
                # A list item's own lines and indented blocks go on across blank lines.
                if not nxt.strip():
                    j = i
                    while j < len(lines) and not lines[j].strip():
                        j += 1
                    lead = "    " if kind == "code" else "  "
                    if j < len(lines) and lines[j].startswith(lead):
                        block.extend(lines[i:j])
                        i = j
                        continue
                    break
                if kind == "code" and not nxt.startswith("    "):
                    break
                if kind == "list" and nxt[0] != " " and not re.match(r"(- |\d+\. )", nxt):
                    break
            elif not nxt.strip() or nxt.startswith("#"):
                break
            elif kind == "table" and not nxt.startswith("|"):
                break
            elif kind == "para" and nxt.startswith("|"):
                break
            block.append(nxt)
            i += 1
        yield kind, block


def render_code(block, indent):
    """An indented block as it is; a line too wide is broken at blanks, shell style (a
    backslash at the end of each part, the next part indented by four more)."""
    out = []
    for line in block:
        line = line.rstrip()
        if not line:
            out.append("")
            continue
        line = indent + line[4:]
        lead = line[:len(line) - len(line.lstrip())] + "    "
        while len(line) > WIDTH:
            cut = line.rfind(" ", len(lead), WIDTH - 1)
            if cut < 0:
                break
            out.append(line[:cut] + " \\")
            line = lead + line[cut + 1:]
        out.append(line)
    return out


def render_list(block, indent):
    """Items of "- " or "1. " lists; an item's further paragraphs and indented blocks,
    indented as deep as its text, are set under it."""
    out = []
    items = []
    for line in block:
        if re.match(r"(- |\d+\. )", line):
            items.append([line])
        else:
            items[-1].append(line)
    for item in items:
        marker = re.match(r"(- |\d+\. )", item[0]).group(1)
        hang = " " * len(marker)
        body = [item[0][len(marker):]]
        for line in item[1:]:
            if line.strip() and not line.startswith(hang):
                raise ManualError(f"a list item's line indented less than its text: {line!r}")
            body.append(line[len(hang):])
        inner = render(blocks(body), indent + hang)
        out.append(indent + marker + inner[0][len(indent + hang):])
        out.extend(inner[1:])
    return out


def cells(line):
    return [inline(c.strip()) for c in line.strip().strip("|").split("|")]


def render_table(block):
    head = cells(block[0])
    if not re.fullmatch(r"\|(\s*:?-+:?\s*\|)+", block[1].strip()):
        raise ManualError(f"a table without its rule line: {block[1]!r}")
    rows = [cells(line) for line in block[2:]]
    for row in rows:
        if len(row) != len(head):
            raise ManualError(f"a table row of {len(row)} cells under {len(head)} heads")
    widths = [max(len(r[c]) for r in [head] + rows) for c in range(len(head))]
    if sum(widths) + 2 * (len(widths) - 1) <= WIDTH:
        def setrow(r):
            return "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
        return [setrow(head), "  ".join("-" * w for w in widths)] + [setrow(r) for r in rows]
    # Too wide for columns: the first cell of each row as its title, the others under it,
    # each named by its column's head when there are more than one.
    out = []
    for row in rows:
        if out:
            out.append("")
        out.extend(wrap(row[0], "", "  "))
        for h, c in zip(head[1:], row[1:]):
            label = f"{h}: " if len(head) > 2 else ""
            out.extend(wrap(label + c, "    ", "    "))
    return out


def render(blocks_in, indent=""):
    out = []

    def gap():
        if out and out[-1] != "":
            out.append("")

    for kind, block in blocks_in:
        if kind == "heading":
            level = len(block[0]) - len(block[0].lstrip("#"))
            title = inline(block[0].lstrip("#").strip())
            gap()
            if level == 2:
                out.append("")
            out.extend([title, ("=" if level <= 2 else "-") * len(title)])
            out.append("")
            continue
        if kind == "list":
            # The items of a list follow each other without blank lines.
            gap()
            out.extend(render_list(block, indent))
        else:
            gap()
            if kind == "para":
                out.extend(wrap(" ".join(line.strip() for line in block), indent, indent))
            elif kind == "code":
                out.extend(render_code(block, indent + "    "))
            elif kind == "table":
                out.extend(indent + line if line else "" for line in render_table(block))
        out.append("")
    while out and out[-1] == "":
        out.pop()
    return out


def select(readme):
    """The README's opening and its DOS sections, as Markdown lines."""
    lines = readme.split("\n")
    starts = [i for i, line in enumerate(lines) if line.startswith("## ")]
    opening = lines[1:starts[0]]
    for i, line in enumerate(opening):
        if line.startswith(OPENING_END):
            opening = opening[:i]
            break
    else:
        raise ManualError(f"the README's opening has no paragraph starting {OPENING_END!r}")
    taken = {}
    for n, start in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(lines)
        title = lines[start][3:].strip()
        if title in SECTIONS:
            taken[title] = lines[start:end]
    missing = [t for t in SECTIONS if t not in taken]
    if missing:
        raise ManualError("the README has no section " + ", ".join(repr(t) for t in missing))
    return opening, [taken[t] for t in SECTIONS]


def manual(readme, version):
    title_line = readme.split("\n", 1)[0]
    if not title_line.startswith("# "):
        raise ManualError("the README does not start with its title")
    opening, sections = select(readme)
    title = f"{title_line[2:].strip()} {version}"
    out = [title, "=" * len(title), ""]
    out.extend(render(blocks(opening)))
    out.extend(["", "This manual is the DOS part of the README of the doors' source. The",
                "programs are under the MIT licence: see LICENSE.TXT."])
    for section in sections:
        out.append("")
        out.extend(render(blocks(section)))
    too_wide = [line for line in out if len(line) > WIDTH]
    if too_wide:
        raise ManualError(f"lines over {WIDTH} columns: " + "; ".join(repr(l) for l in too_wide))
    text = "\r\n".join(out) + "\r\n"
    try:
        return text.encode("cp437")
    except UnicodeEncodeError as e:
        raise ManualError(f"{text[e.start:e.end]!r} has no CP437 byte") from None


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.rsplit("usage: ", 1)[1])
    readme_path, version, out_path = sys.argv[1:]
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    try:
        data = manual(readme, version)
    except ManualError as e:
        sys.exit(f"manual.py: {readme_path}: {e}")
    with open(out_path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
