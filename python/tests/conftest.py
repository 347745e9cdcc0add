"""Where the tests find their files: the repository's samples and
regression files, the shared corpus (ZARVO_CORPUS_DIR, by default
../shared/corpus beside the repository), and zarvo-dump (ZARVO_DUMP, by
default the native build's)."""

import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"
REGRESSIONS = ROOT / "tests" / "regressions"
CORPUS = pathlib.Path(os.environ.get("ZARVO_CORPUS_DIR") or ROOT.parent / "shared" / "corpus")
SAMPLE_FILES = [SAMPLES / "sample.jpg", SAMPLES / "sample.mp3"]
SANITIZED = os.environ.get("ZARVO_SANITIZED") == "1"


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(p for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() in (".jpg", ".jpeg", ".mp3"))


def regression_files():
    return sorted(p for p in REGRESSIONS.iterdir() if p.is_file() and p.name != "README.md")


@pytest.fixture(scope="session")
def corpus():
    files = corpus_files()
    if not files:
        pytest.skip(f"no corpus at {CORPUS} (set ZARVO_CORPUS_DIR)")
    return files


@pytest.fixture(scope="session")
def dump_path():
    path = os.environ.get("ZARVO_DUMP") or str(ROOT / "build" / "native" / "tools" / "zarvo-dump")
    if not os.access(path, os.X_OK):
        pytest.skip(f"zarvo-dump not found at {path} (set ZARVO_DUMP)")
    return path


@pytest.fixture(scope="session")
def dump_json(dump_path):
    """The objects of zarvo-dump --json for files, by path as given."""

    def run(paths, *options):
        args = [dump_path, "--json", *options, *map(os.fspath, paths)]
        out = subprocess.run(args, capture_output=True, check=False).stdout
        return {obj["path"]: obj for obj in json.loads(out)}

    return run
