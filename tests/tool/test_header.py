#!/usr/bin/env python3
"""The public header as every compiler reads it.

    test_header.py SOURCE_DIR

- include/Zarvo.h is ASCII only: MSVC reads a file without a byte-order mark
  in the ANSI code page, where any other byte means something else.
- ZARVO_VERSION and ZARVO_VERSION_MAJOR/MINOR/PATCH spell the version of
  project() in CMakeLists.txt, from which the DLL's version resource, the
  shared library's name and the Python package take theirs.
"""

import os
import re
import sys
import unittest

SOURCE = sys.argv.pop(1)


def read(relative):
    with open(os.path.join(SOURCE, relative), "rb") as f:
        return f.read()


class Header(unittest.TestCase):
    def test_is_ascii_only(self):
        for number, line in enumerate(read("include/Zarvo.h").splitlines(), 1):
            with self.subTest(line=number):
                self.assertTrue(line.isascii(), "line %d: %r" % (number, line))

    def test_version_macros_spell_the_project_version(self):
        project = re.search(rb"project\(Zarvo\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", read("CMakeLists.txt"))
        self.assertIsNotNone(project, "no project(Zarvo VERSION ...) in CMakeLists.txt")
        major, minor, patch = (int(part) for part in project.groups())
        header = read("include/Zarvo.h").decode("ascii")

        def macro(name):
            found = re.search(r"^#define %s (\S+)$" % name, header, re.MULTILINE)
            self.assertIsNotNone(found, name + " is not defined")
            return found.group(1)

        self.assertEqual(macro("ZARVO_VERSION"), '"%d.%d.%d"' % (major, minor, patch))
        self.assertEqual([int(macro("ZARVO_VERSION_" + part)) for part in ("MAJOR", "MINOR", "PATCH")],
                         [major, minor, patch])


if __name__ == "__main__":
    unittest.main()
