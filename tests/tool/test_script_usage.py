#!/usr/bin/env python3
"""Every script of scripts/ prints its header comment as its usage, whole:
for --help on standard output with status 0, for an option it does not
know on standard error with status 2, and does nothing else first (the
commands that would install or build are stubs here that say they were
reached).

    ZARVO_SOURCE_DIR=. python3 test_script_usage.py

Exit status 0 when every case passed, 1 otherwise."""
import os
import stat
import subprocess
import sys
import tempfile

# (script, arguments, exit status, stream of the usage). common.sh is not
# run but sourced by the others.
CASES = [
    (script, arguments, status, stream)
    for script in ("bench-catalogue.sh", "bench.sh", "bindings-tests.sh", "catalogue-tests.sh",
                   "check-dll-exports.sh", "fresh-machine.sh", "fuzz.sh", "install-tools.sh",
                   "python-tests.sh", "test.sh", "valgrind.sh", "windows-tests.sh")
    for arguments, status, stream in ((["--help"], 0, "stdout"), (["--bogus"], 2, "stderr"),
                                      (["-h"], 0, "stdout"))
] + [
    # Its options are zarvo-dump's, which handles the unknown ones.
    ("dump.sh", ["--help"], 0, "stdout"),
    # An option after the build directory is still the script's.
    ("python-tests.sh", ["build/somewhere", "--bogus"], 2, "stderr"),
    # After "--" the arguments are pytest's, and only those before count.
    ("catalogue-tests.sh", ["--bogus", "--", "-k", "x"], 2, "stderr"),
    # No operand at all.
    ("install-tools.sh", [], 2, "stderr"),
    ("check-dll-exports.sh", [], 2, "stderr"),
]
STUBBED = ("apt-get", "sudo", "cmake", "debootstrap", "ctest", "wine", "wineboot", "clang++", "g++")
NOT_RUN = {"common.sh"}


def header_comment(path):
    """The comment lines after the shebang up to the first other line, each
    without its '#' and the one space after it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    usage = []
    for line in lines[1:] if lines[0].startswith("#!") else lines:
        if not line.startswith("#"):
            break
        usage.append(line[2:] if line.startswith("# ") else line[1:])
    return "".join(line + "\n" for line in usage)


def stub_directory(where):
    for name in STUBBED:
        path = os.path.join(where, name)
        with open(path, "w") as stub:
            stub.write("#!/bin/sh\necho \"reached %s $*\" >&2\nexit 99\n" % name)
        os.chmod(path, stat.S_IRWXU)
    return where


def run_case(source, stubs, script, arguments):
    env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], ZARVO_BUILD_ROOT=os.path.join(stubs, "build"))
    return subprocess.run(["bash", "scripts/" + script] + arguments, cwd=source, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)


def main():
    source = os.path.abspath(os.environ.get("ZARVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
    scripts = {name for name in os.listdir(os.path.join(source, "scripts")) if name.endswith(".sh")}
    failures = 0
    untested = sorted(scripts - NOT_RUN - {case[0] for case in CASES})
    if untested:
        print("FAIL: scripts without a case here: " + ", ".join(untested))
        failures += 1
    with tempfile.TemporaryDirectory(prefix="zarvo-usage-") as scratch:
        stubs = stub_directory(scratch)
        for script, arguments, status, stream in CASES:
            expected = header_comment(os.path.join(source, "scripts", script))
            done = run_case(source, stubs, script, arguments)
            streams = {"stdout": done.stdout, "stderr": done.stderr}
            other = "stderr" if stream == "stdout" else "stdout"
            problems = []
            if done.returncode != status:
                problems.append("exit status %d, not %d" % (done.returncode, status))
            if streams[stream] != expected:
                problems.append("%s is not the header comment:\n%s" % (stream, streams[stream]))
            if streams[other]:
                problems.append("%s is not empty:\n%s" % (other, streams[other]))
            if not expected.strip():
                problems.append("the script has no header comment")
            name = "bash scripts/%s %s" % (script, " ".join(arguments))
            print("%s %s" % ("FAIL" if problems else "ok", name.rstrip()))
            for problem in problems:
                print("  " + problem)
            failures += bool(problems)
    print("%d case(s) failed" % failures if failures else "every script prints its header comment as its usage")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
