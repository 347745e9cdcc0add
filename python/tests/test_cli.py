"""python3 -m zarvo: the JSON of zarvo-dump --json, and its exit status."""

import subprocess
import sys

import pytest

from conftest import SAMPLE_FILES, SAMPLES, corpus_files


def run(*args):
    return subprocess.run([sys.executable, "-m", "zarvo", *map(str, args)], capture_output=True)


@pytest.mark.parametrize("paths", [SAMPLE_FILES, SAMPLE_FILES[::-1], [SAMPLE_FILES[0]]], ids=["both", "reversed", "one"])
def test_output_is_zarvo_dump_s(paths, dump_path):
    ours = run(*paths)
    theirs = subprocess.run([dump_path, "--json", *map(str, paths)], capture_output=True)
    assert ours.returncode == 0 and ours.stderr == b""
    assert ours.stdout == theirs.stdout


def test_corpus_output_is_zarvo_dump_s(corpus, dump_path):
    # Only the files both choose the same reader for: every object at once.
    jpegs = [p for p in corpus if p.suffix.lower() != ".mp3" and p.read_bytes()[:2] == b"\xff\xd8"]
    songs = [p for p in corpus if p.suffix.lower() == ".mp3" and p.read_bytes()[:2] != b"\xff\xd8"]
    for paths in (jpegs, songs):
        ours = run("-j", "4", *paths)
        theirs = subprocess.run([dump_path, "--json", *map(str, paths)], capture_output=True)
        assert ours.stdout == theirs.stdout
        assert ours.returncode == theirs.returncode


def test_failures_on_standard_error():
    result = run(SAMPLES / "sample.jpg", SAMPLES / "missing.mp3", "--id3")
    assert result.returncode == 1
    assert b"missing.mp3: Could not find the file. (result 1)" in result.stderr
    assert result.stdout.count(b'"path"') == 1


@pytest.mark.parametrize("args", [[], ["-j", "0", "x.jpg"], ["--exif", "--id3", "x.jpg"]])
def test_usage_errors(args):
    assert run(*args).returncode == 2
