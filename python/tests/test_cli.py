"""python3 -m zarvo: the JSON of zarvo-dump --json, and its exit status,
through ZarvoRead and with --compat (both tools' --compat)."""

import subprocess
import sys

import pytest

from conftest import SAMPLE_FILES, SAMPLES, corpus_files


def run(*args):
    return subprocess.run([sys.executable, "-m", "zarvo", *map(str, args)], capture_output=True)


MODES = [[], ["--compat"]]
MODE_IDS = ["zarvo-read", "compat"]


@pytest.mark.parametrize("mode", MODES, ids=MODE_IDS)
@pytest.mark.parametrize("paths", [SAMPLE_FILES, SAMPLE_FILES[::-1], [SAMPLE_FILES[0]]], ids=["both", "reversed", "one"])
def test_output_is_zarvo_dump_s(paths, mode, dump_path):
    ours = run(*mode, *paths)
    theirs = subprocess.run([dump_path, "--json", *mode, *map(str, paths)], capture_output=True)
    assert ours.returncode == 0 and ours.stderr == b""
    assert ours.stdout == theirs.stdout


@pytest.mark.parametrize("mode", MODES, ids=MODE_IDS)
def test_corpus_output_is_zarvo_dump_s(corpus, mode, dump_path):
    # Only the files both choose the same reader for: every object at once.
    jpegs = [p for p in corpus if p.suffix.lower() != ".mp3" and p.read_bytes()[:2] == b"\xff\xd8"]
    songs = [p for p in corpus if p.suffix.lower() == ".mp3" and p.read_bytes()[:2] != b"\xff\xd8"]
    for paths in (jpegs, songs):
        ours = run("-j", "4", *mode, *paths)
        theirs = subprocess.run([dump_path, "--json", *mode, *map(str, paths)], capture_output=True)
        assert ours.stdout == theirs.stdout
        assert ours.returncode == theirs.returncode


@pytest.mark.parametrize("mode, message", [([], b"No such file or directory. (result -2)"),
                                           (["--compat"], b"Could not find the file. (result 1)")], ids=MODE_IDS)
def test_failures_on_standard_error(mode, message):
    result = run(*mode, SAMPLES / "sample.jpg", SAMPLES / "missing.mp3", "--id3")
    assert result.returncode == 1
    assert b"missing.mp3: " + message in result.stderr
    assert result.stdout.count(b'"path"') == 2  # the missing file's object too, as zarvo-dump writes it


@pytest.fixture
def odd_files(tmp_path):
    """Files of each kind a run meets, by name: made here, small."""
    (tmp_path / "folder").mkdir()
    (tmp_path / "folder.jpg").mkdir()
    (tmp_path / "notes.txt").write_bytes(b"neither a JPEG nor an MP3")
    (tmp_path / "empty").write_bytes(b"")
    jpeg = (SAMPLES / "sample.jpg").read_bytes()
    (tmp_path / "cut.jpg").write_bytes(jpeg[: len(jpeg) // 3])
    (tmp_path / "no-jpeg.jpg").write_bytes(b"\x00" * 64)
    (tmp_path / "jpeg-named.txt").write_bytes(jpeg)
    (tmp_path / "song-named.bin").write_bytes((SAMPLES / "sample.mp3").read_bytes())
    return {
        "jpg": SAMPLES / "sample.jpg",
        "mp3": SAMPLES / "sample.mp3",
        "missing.mp3": tmp_path / "missing.mp3",
        "missing.jpg": tmp_path / "missing.jpg",
        "missing": tmp_path / "missing",
        "folder": tmp_path / "folder",
        "folder.jpg": tmp_path / "folder.jpg",
        "txt": tmp_path / "notes.txt",
        "empty": tmp_path / "empty",
        "cut.jpg": tmp_path / "cut.jpg",
        "no-jpeg.jpg": tmp_path / "no-jpeg.jpg",
        "jpeg-named.txt": tmp_path / "jpeg-named.txt",
        "song-named.bin": tmp_path / "song-named.bin",
    }


@pytest.mark.parametrize("mode", MODES, ids=MODE_IDS)
@pytest.mark.parametrize(
    "names, options",
    [
        (["jpg", "missing.mp3", "mp3"], []),
        (["missing.mp3"], []),
        (["missing.jpg", "missing", "jpg"], []),
        (["folder", "mp3", "folder.jpg"], []),
        (["txt"], []),
        (["txt", "jpg", "empty"], []),
        (["jpg", "cut.jpg", "no-jpeg.jpg"], []),
        (["jpeg-named.txt", "song-named.bin", "txt"], []),
        (["mp3", "missing.mp3", "folder", "txt", "cut.jpg", "jpg", "missing"], []),
        (["mp3", "missing.mp3", "folder", "txt", "cut.jpg", "jpg", "missing"], ["-j", "3"]),
        (["jpg", "missing.mp3", "txt", "folder"], ["--id3"]),
        (["mp3", "missing.jpg", "txt", "cut.jpg"], ["--exif"]),
    ],
    ids=lambda v: "+".join(v) if v and not v[0].startswith("-") else " ".join(v) or "auto",
)
def test_every_mix_is_zarvo_dump_s_byte_for_byte(names, options, mode, odd_files, dump_path):
    paths = [odd_files[name] for name in names]
    ours = run(*mode, *options, *paths)
    dump_options = [o for o in options if o.startswith("--")]
    theirs = subprocess.run([dump_path, "--json", *mode, *dump_options, *map(str, paths)], capture_output=True)
    assert ours.stdout == theirs.stdout
    assert ours.returncode == theirs.returncode
    # One line on standard error for each failure, as zarvo-dump writes.
    assert ours.stderr.count(b"\n") == theirs.stderr.count(b"\n")


@pytest.mark.parametrize("args", [[], ["-j", "0", "x.jpg"], ["--exif", "--id3", "x.jpg"]])
def test_usage_errors(args):
    assert run(*args).returncode == 2


def test_a_warning_is_zarvo_dump_s_line(odd_files, dump_path):
    # A photo cut short: read to its end with damaged parts skipped.
    ours = run(odd_files["cut.jpg"])
    theirs = subprocess.run([dump_path, "--json", str(odd_files["cut.jpg"])], capture_output=True)
    assert ours.returncode == theirs.returncode == 0
    assert b"damaged part" in ours.stderr
    assert ours.stderr.removeprefix(b"zarvo: ") == theirs.stderr.removeprefix(b"zarvo-dump: ")
