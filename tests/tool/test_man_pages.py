#!/usr/bin/env python3
"""The manual pages of docs/man/: each renders with man(1) without a single
warning, and names every option that its tool's --help lists (for
zarvo-catalogue, the top level's and each subcommand's).

    ZARVO_DUMP=path/to/zarvo-dump ZARVO_SOURCE_DIR=. \\
      ZARVO_PYTHONPATH=path/to/built/python python3 test_man_pages.py

ZARVO_PYTHONPATH is where the package zarvo is built (build/native/python
with -DZARVO_PYTHON=ON); without it the catalogue's page is checked for its
rendering only, and the run says so. Exit status 0 when every page passed,
1 on a failure, 77 (skipped) when man or groff is not installed."""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
# An option of --help: a line that starts with one, its option column
# running up to the first gap of two spaces.
OPTION_LINE = re.compile(r"^\s+(-\S.*?)(?:\s{2,}|$)")
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
SUBCOMMANDS = re.compile(r"^\s+\{([\w,-]+)\}\s*$", re.M)
CATALOGUE_PYTHON = "/usr/bin/python3"  # Debian's, which sees Dask


def run(command, env=None):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    return done.returncode, done.stdout, done.stderr


def options_of(help_text):
    found = []
    for line in help_text.splitlines():
        column = OPTION_LINE.match(line)
        if column:
            found += [option for option in OPTION.findall(column.group(1)) if option not in found]
    return found


def page_text(path):
    """The page's roff with its escapes for '-' and fonts taken out, so
    that options read as on the terminal (and no line end can split one)."""
    text = open(path, encoding="utf-8").read().replace("\\-", "-")
    return re.sub(r"\\f[BIRP]|\\f\[[A-Z]*\]", "", text)


def rendering_problems(path):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    status, out, err = run(["man", "--warnings", "-l", path], env)
    if status != 0 or err:
        return ["man --warnings -l %s: exit status %d, warnings:\n%s" % (path, status, err)]
    if "NAME" not in out or "SYNOPSIS" not in out:
        return ["man -l %s: no NAME and SYNOPSIS sections in what it shows" % path]
    return []


def missing_options(path, help_commands):
    """The options of each --help that the page does not name; a problem for
    a --help that fails."""
    text, problems = page_text(path), []
    for command, env in help_commands:
        status, out, err = run(command, env)
        if status != 0 or not options_of(out):
            problems.append("%s: exit status %d, no options listed: %s" % (" ".join(command), status, err))
            continue
        for option in options_of(out):
            if not re.search(r"(?<![\w-])%s(?![\w-])" % re.escape(option), text):
                problems.append("%s lists %s, which %s does not name" % (" ".join(command), option,
                                                                         os.path.basename(path)))
    return problems


def dump_help_commands():
    tool = os.environ.get("ZARVO_DUMP", "")
    if not os.path.isfile(tool):
        raise SystemExit("FAIL: ZARVO_DUMP does not name the built zarvo-dump")
    return [([tool, "--help"], None)]


def catalogue_help_commands():
    """The top level's --help, then each subcommand's that it lists."""
    where = os.environ.get("ZARVO_PYTHONPATH", "")
    if not where or not os.path.isdir(os.path.join(where, "zarvo")):
        print("note: ZARVO_PYTHONPATH names no built package zarvo: zarvo-catalogue.1's options are not checked")
        return []
    env = dict(os.environ, PYTHONPATH=where, PYTHONDONTWRITEBYTECODE="1")
    preload = os.environ.get("ZARVO_PYTHON_PRELOAD", "")
    if preload:
        # A sanitized extension needs the sanitizers' run-time loaded before
        # the interpreter, whose own allocations are not leaks.
        env.update(LD_PRELOAD=preload, ASAN_OPTIONS="detect_leaks=0")
    top = [CATALOGUE_PYTHON, "-m", "zarvo.catalogue"]
    _, out, _ = run(top + ["--help"], env)
    listed = SUBCOMMANDS.search(out)
    subcommands = listed.group(1).split(",") if listed else []
    return [(top + ["--help"], env)] + [(top + [name, "--help"], env) for name in subcommands]


PAGES = (
    ("zarvo-dump.1", dump_help_commands),
    ("zarvo-catalogue.1", catalogue_help_commands),
)


def main():
    missing = [command for command in ("man", "groff") if shutil.which(command) is None]
    if missing:
        print("SKIPPED: %s not installed (Debian packages man-db and groff-base)" % " and ".join(missing))
        return SKIP
    source = os.path.abspath(os.environ.get("ZARVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
    failures = 0
    for name, help_commands in PAGES:
        path = os.path.join(source, "docs", "man", name)
        problems = rendering_problems(path) + missing_options(path, help_commands())
        print("%s %s" % ("FAIL" if problems else "ok", name))
        for problem in problems:
            print("  " + problem)
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
