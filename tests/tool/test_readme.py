#!/usr/bin/env python3
"""Runs the code blocks of README.md and of every page of docs/, so that
the manual cannot drift from the code.

Every fenced block of a page carries a marker: an HTML comment on the line
right before its opening fence, which GitHub and other renderers do not
show. A block without one fails this test, by its file and line number.

    <!-- readme-test: run [in DIR] -->
        The block is a program, run by the language of its fence (sh, bash:
        `sh -e`; python: Python 3) in DIR; it must exit with status 0.
    <!-- readme-test: session [in DIR] -->
        The block is a shell session: each line starting with "$ " is a
        command, the lines after it up to the next command are its output
        (standard output and standard error together), compared exactly.
        A command may fail; `echo $?` shows its status.
    <!-- readme-test: file DIR/NAME -->
        The block is written to the file DIR/NAME before any block runs,
        for the blocks that build it. A C file is also compiled on its own
        with -Wall -Wextra -Werror against include/.
    <!-- readme-test: not run: REASON -->
        The block is not run, for the reason given (which must be there):
        the set-up commands themselves, the full test run, the benchmark,
        a cross build.

The blocks run in document order, README.md first, then the pages of docs/
in the order of their names, all in one scratch copy of the source tree
(without build/ and .git), with HOME set to a scratch home directory, the
built zarvo-dump first on PATH, and LC_ALL=C. DIR is relative to the copy;
without it a block runs at the copy's root, as the pages' commands are
meant to run from the clone. The user's files that the examples name are
there: song.mp3 (the sample MP3 with an empty ID3v1 Comment, since an empty
text is what a host most easily gets wrong) and photo.jpg (the sample JPEG)
in every DIR named, ~/Music/song.mp3 and ~/Pictures/photo.jpg.

    ZARVO_DUMP=path/to/zarvo-dump ZARVO_SOURCE_DIR=. python3 test_readme.py

Exit status 0 when every block passed, 1 on a failure, 77 (skipped) when a
command the blocks need (cmake, cc, pkg-config) is missing."""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
MARKER = re.compile(r"^<!-- readme-test: (?P<marker>.*?) -->$")
FENCE = re.compile(r"^```(?P<lang>[A-Za-z0-9_+-]*)\s*$")
NEEDED = ("cmake", "cc", "pkg-config")
SESSION_END = "__zarvo_readme_session_command_ended__"


class Block:
    def __init__(self, page, line, lang, text, marker):
        self.page, self.line, self.lang, self.text, self.marker = page, line, lang, text, marker
        self.kind, self.dir, self.path, self.reason = None, ".", None, None

    def name(self):
        first = self.text.splitlines()[0] if self.text.strip() else "(empty)"
        return "%s:%d (```%s, %r)" % (self.page, self.line, self.lang, first[:60])

    def script_name(self):
        return "%s-%d" % (self.page.replace("/", "_"), self.line)


def pages(source):
    """The pages whose blocks run, relative to the source tree, in the order
    they run: README.md, then docs/*.md by name."""
    docs = os.path.join(source, "docs")
    names = sorted(name for name in os.listdir(docs) if name.endswith(".md")) if os.path.isdir(docs) else []
    return ["README.md"] + ["docs/" + name for name in names]


def parse_page(source, page):
    """The fenced blocks of the page, each with its marker parsed; a list of
    problems for the blocks whose marker is missing or wrong."""
    lines = open(os.path.join(source, page), encoding="utf-8").read().split("\n")
    blocks, problems = [], []
    i = 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i])
            i += 1
        if i >= len(lines):
            problems.append("%s:%d: a fenced block that is never closed" % (page, start + 1))
            break
        i += 1
        marker = MARKER.match(lines[start - 1]) if start > 0 else None
        block = Block(page, start + 1, fence.group("lang"), "\n".join(body) + "\n", marker and marker.group("marker"))
        problem = read_marker(block)
        if problem:
            problems.append(block.name() + ": " + problem)
        else:
            blocks.append(block)
    return blocks, problems


def read_marker(block):
    """Fills in the block's kind from its marker; a problem, or None."""
    if block.marker is None:
        return ("no marker on the line before the block: add <!-- readme-test: run -->, session, "
                "file DIR/NAME, or not run: REASON (see the top of tests/tool/test_readme.py)")
    marker = block.marker.strip()
    if marker.startswith("not run:"):
        block.kind, block.reason = "not run", marker[len("not run:"):].strip()
        return None if block.reason else "'not run:' needs a reason"
    words = marker.split()
    if words[0] in ("run", "session"):
        block.kind = words[0]
        if len(words) == 3 and words[1] == "in" and safe_relative(words[2]):
            block.dir = words[2]
        elif len(words) != 1:
            return "expected '%s' or '%s in DIR' (DIR inside the copy), not %r" % (words[0], words[0], marker)
        if block.kind == "run" and block.lang not in ("sh", "bash", "python"):
            return "a run block must be ```sh, ```bash or ```python, not ```%s" % block.lang
        return None
    if words[0] == "file" and len(words) == 2 and safe_relative(words[1]):
        block.kind, block.path = "file", words[1]
        return None
    return "unknown marker %r" % marker


def safe_relative(path):
    parts = path.replace("\\", "/").split("/")
    return not os.path.isabs(path) and all(part not in ("", ".", "..") for part in parts)


def copy_source(source, destination):
    top_ignored = {".git", "build"}

    def ignore(directory, names):
        if os.path.samefile(directory, source):
            return [name for name in names if name in top_ignored]
        return [name for name in names if name == "__pycache__"]

    shutil.copytree(source, destination, symlinks=True, ignore=ignore)


def song_with_empty_comment(sample_mp3):
    data = bytearray(open(sample_mp3, "rb").read())
    trailer = len(data) - 128
    assert data[trailer:trailer + 3] == b"TAG", "the sample MP3 has an ID3v1 trailer"
    data[trailer + 97:trailer + 127] = bytes(30)  # the Comment field
    return bytes(data)


class World:
    """The scratch copy, the home directory and the user's files."""

    def __init__(self, scratch, source, tool):
        self.root = os.path.join(scratch, "zarvo")
        self.home = os.path.join(scratch, "home")
        self.scripts = os.path.join(scratch, "blocks")
        copy_source(source, self.root)
        samples = os.path.join(self.root, "samples")
        self.song = song_with_empty_comment(os.path.join(samples, "sample.mp3"))
        self.photo = open(os.path.join(samples, "sample.jpg"), "rb").read()
        self.put(os.path.join(self.home, "Music", "song.mp3"), self.song)
        self.put(os.path.join(self.home, "Pictures", "photo.jpg"), self.photo)
        env = dict(os.environ)
        for name in ("PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH", "LD_LIBRARY_PATH", "CDPATH", "ENV", "BASH_ENV"):
            env.pop(name, None)
        env.update(HOME=self.home, LC_ALL="C", PATH=os.path.dirname(os.path.abspath(tool)) + os.pathsep + env["PATH"])
        self.env = env

    @staticmethod
    def put(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)

    def directory(self, relative):
        path = os.path.join(self.root, relative)
        if relative != "." and not os.path.isdir(path):
            os.makedirs(path)
            self.put(os.path.join(path, "song.mp3"), self.song)
            self.put(os.path.join(path, "photo.jpg"), self.photo)
        return path


def write_file(world, block):
    target = os.path.join(world.root, block.path)
    world.directory(os.path.dirname(block.path) or ".")
    world.put(target, block.text.encode("utf-8"))
    if target.endswith(".c"):
        compiled = subprocess.run(["cc", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
                                   "-I", os.path.join(world.root, "include"), target],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if compiled.returncode != 0:
            return "does not compile cleanly under -Wall -Wextra:\n" + compiled.stdout
    return None


def script_file(world, block, text):
    """The block's program as a file of the scratch area (not on standard
    input, which the program's commands may read)."""
    path = os.path.join(world.scripts, "block-" + block.script_name())
    world.put(path, text.encode("utf-8"))
    return path


def run_program(world, block):
    script = script_file(world, block, block.text)
    command = [sys.executable, script] if block.lang == "python" else ["sh", "-e", script]
    done = subprocess.run(command, cwd=world.directory(block.dir), env=world.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if done.returncode != 0:
        return "exit status %d; its output:\n%s" % (done.returncode, done.stdout)
    return None


def parse_session(text):
    """(command, expected output) pairs of a session block."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif steps:
            steps[-1][1].append(line)
        else:
            raise ValueError("output before the first '$ ' command")
    return [(command, "".join(out + "\n" for out in output)) for command, output in steps]


def run_session(world, block):
    try:
        steps = parse_session(block.text)
    except ValueError as error:
        return str(error)
    # One shell for the whole session, so that `echo $?` sees the command
    # before it; each command's output ends with a line of its own.
    script = []
    for command, _ in steps:
        script.append("{ %s\n} 2>&1\nzarvo_status=$?\necho %s\n(exit $zarvo_status)" % (command, SESSION_END))
    done = subprocess.run(["sh", script_file(world, block, "\n".join(script) + "\n")],
                          cwd=world.directory(block.dir), env=world.env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    outputs = done.stdout.split(SESSION_END + "\n")
    for k, (command, expected) in enumerate(steps):
        got = outputs[k] if k < len(outputs) else "(nothing: the session ended early)\n"
        if got != expected:
            diff = difflib.unified_diff(expected.splitlines(True), got.splitlines(True), block.page + " shows",
                                        "it prints")
            return "$ %s\n%s" % (command, "".join(diff))
    return None


def main():
    source = os.path.abspath(os.environ.get("ZARVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
    tool = os.environ.get("ZARVO_DUMP", "")
    blocks, problems = [], []
    for page in pages(source):
        page_blocks, page_problems = parse_page(source, page)
        blocks += page_blocks
        problems += page_problems
    if problems:
        print("FAIL: blocks without a valid marker:\n  " + "\n  ".join(problems))
        return 1
    if not tool or not os.path.isfile(tool):
        print("FAIL: ZARVO_DUMP does not name the built zarvo-dump")
        return 1
    missing = [command for command in NEEDED if shutil.which(command) is None]
    if missing:
        print("SKIPPED: the pages' blocks need %s, which is not installed" % ", ".join(missing))
        return SKIP

    failures = 0
    with tempfile.TemporaryDirectory(prefix="zarvo-readme-") as scratch:
        world = World(scratch, source, tool)
        for block in blocks:
            if block.kind == "file":
                problem = write_file(world, block)
                print("%s %s: file %s" % ("FAIL" if problem else "ok", block.name(), block.path))
                if problem:
                    failures += 1
                    print(problem)
        for block in blocks:
            if block.kind == "not run":
                print("not run %s: %s" % (block.name(), block.reason))
                continue
            if block.kind == "file":
                continue
            problem = (run_program if block.kind == "run" else run_session)(world, block)
            print("%s %s: %s in %s" % ("FAIL" if problem else "ok", block.name(), block.kind, block.dir))
            if problem:
                failures += 1
                print(problem)
            sys.stdout.flush()
    print("%d block(s) failed" % failures if failures else "every block of README.md and docs/ passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
