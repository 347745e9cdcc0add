#!/usr/bin/env python3
"""The table of docs/names.md, made from the library's two tables of Exif
tag names: the names the seven exports give (kTagNames of
src/ExifFormat.cpp) and those ZarvoRead gives (src/ExifItemNames.cpp).

    ZARVO_SOURCE_DIR=. python3 names_table.py           checks the page
    ZARVO_SOURCE_DIR=. python3 names_table.py --write   rewrites its table

The table stands between the page's two marker lines. Checking, the exit
status is 0 when the page holds the table the two tables give, 1 (with a
diff) when it does not."""
import difflib
import os
import re
import sys

SOURCE = os.environ.get("ZARVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(SOURCE, "docs", "names.md")
BEGIN = "<!-- names-table: begin (made by tests/tool/names_table.py --write) -->"
END = "<!-- names-table: end -->"
ENTRY = re.compile(r'\{0x([0-9A-Fa-f]{4}), "([^"]+)"\}')


def table_of(path, name):
    """{tag: name} of the constant table `name` in the C++ file at path."""
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        text = f.read()
    start = text.index("constexpr TagName %s[] = {" % name)
    body = text[start:text.index("};", start)]
    return {int(tag, 16): tag_name for tag, tag_name in ENTRY.findall(body)}


def rows():
    """(tag, name of 0.1, name of 0.2) of every tag either table names, but
    GPS's, which 0.1 never read. A tag 0.1 did not name it showed as
    Unknow:$XXXX."""
    old = table_of("src/ExifFormat.cpp", "kTagNames")
    new = table_of("src/ExifItemNames.cpp", "kExifNames")
    for tag in sorted(set(old) | set(new)):
        yield tag, old.get(tag, "Unknow:$%04X" % tag), new.get(tag, "Exif_0x%04x" % tag)


def table():
    """Two tables: the tags 0.1 named, each with its name of 0.2 (in bold
    where it changed), then the tags 0.1 showed as Unknow:$XXXX."""
    named = [row for row in rows() if not row[1].startswith("Unknow:$")]
    unnamed = [row for row in rows() if row[1].startswith("Unknow:$")]
    lines = ["The %d tags that 0.1 named, %d of them named otherwise now:" %
             (len(named), sum(1 for _, old, new in named if old != new)), "",
             "| tag | 0.1 and `--compat` | 0.2 |", "|---|---|---|"]
    for tag, old, new in named:
        lines.append("| 0x%04X | `%s` | %s |" % (tag, old, "`%s`" % new if new == old else "**`%s`**" % new))
    lines += ["", "The %d tags that 0.1 showed as `Unknow:$XXXX` and that have a name now:" % len(unnamed), "",
              "| tag | 0.1 and `--compat` | 0.2 |", "|---|---|---|"]
    for tag, old, new in unnamed:
        lines.append("| 0x%04X | `%s` | `%s` |" % (tag, old, new))
    return lines


def page_parts():
    with open(PAGE, encoding="utf-8") as f:
        lines = f.read().split("\n")
    begin, end = lines.index(BEGIN), lines.index(END)
    return lines[:begin + 1], lines[begin + 1:end], lines[end:]


def main(args):
    before, current, after = page_parts()
    wanted = table()
    if args == ["--write"]:
        with open(PAGE, "w", encoding="utf-8") as f:
            f.write("\n".join(before + wanted + after))
        return 0
    if args:
        print(__doc__, file=sys.stderr)
        return 2
    if current == wanted:
        return 0
    sys.stdout.writelines(difflib.unified_diff([l + "\n" for l in current], [l + "\n" for l in wanted],
                                               "docs/names.md", "the two tables"))
    print("docs/names.md does not hold the table of the names: run names_table.py --write", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
