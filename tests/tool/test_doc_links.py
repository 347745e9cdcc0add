#!/usr/bin/env python3
"""Checks the links between the pages of the manual (README.md and every
page of docs/): each relative link must name a file or folder that exists,
and where it names a heading (PAGE.md#anchor, or #anchor in the same page),
a heading of that page whose anchor is that one, as GitHub makes anchors
from headings. Links to other sites are not followed.

    ZARVO_SOURCE_DIR=. python3 test_doc_links.py

Exit status 0 when every link resolves, 1 otherwise, naming each broken
link by its file and line."""
import os
import re
import sys

LINK = re.compile(r"\]\(([^()\s]+)\)")
HEADING = re.compile(r"^#{1,6} +(.*?) *#*$")
FENCE = re.compile(r"^```")
EXTERNAL = re.compile(r"^[a-z][a-z0-9+.-]*:", re.I)


def manual_pages(source):
    docs = os.path.join(source, "docs")
    return ["README.md"] + sorted("docs/" + name for name in os.listdir(docs) if name.endswith(".md"))


def prose_lines(path):
    """(line number, text) of the lines outside fenced blocks, with inline
    code taken out (a link shown as code is not a link)."""
    inside = False
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, re.sub(r"`[^`]*`", "``", line)


def anchor(heading):
    """GitHub's anchor of a heading: lower case, the punctuation dropped
    (letters, digits, '-' and '_' stay), each space a '-'."""
    text = re.sub(r"`", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    seen, found = {}, set()
    for _, line in prose_lines(path):
        heading = HEADING.match(line)
        if heading:
            base = anchor(heading.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def links(path):
    """(line number, target) of the page's links (a link's text may run over
    a line end; its "](target)" never does)."""
    for number, line in prose_lines(path):
        for match in LINK.finditer(line):
            yield number, match.group(1)


def broken_links(source, page):
    path = os.path.join(source, page)
    problems = []
    for number, target in links(path):
        if EXTERNAL.match(target):
            continue
        file_part, _, fragment = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        where = "%s:%d: %s" % (page, number, target)
        if not os.path.exists(linked):
            problems.append(where + ": no such file")
        elif fragment and not linked.endswith(".md"):
            problems.append(where + ": a heading of a file that is no page")
        elif fragment and fragment not in anchors(linked):
            problems.append(where + ": no heading with that anchor in " + os.path.relpath(linked, source))
    return problems


def main():
    source = os.path.abspath(os.environ.get("ZARVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
    problems, count = [], 0
    for page in manual_pages(source):
        count += sum(1 for _ in links(os.path.join(source, page)))
        problems += broken_links(source, page)
    for problem in problems:
        print("FAIL " + problem)
    print("%d of %d links broken" % (len(problems), count) if problems else "every one of %d links resolves" % count)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
