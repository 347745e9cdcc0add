"""README's Python example, run against the package under test."""

import re
import shutil
import subprocess
import sys

from conftest import ROOT, SAMPLES

MARKER = "<!-- readme-test: not run: needs the package installed; python/tests/test_readme_example.py runs it -->"


def example():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    found = re.search(re.escape(MARKER) + r"\n```python\n(.*?)\n```\n", text, re.S)
    assert found, "README's Python example is gone"
    return found.group(1)


def test_readme_example_runs(tmp_path):
    shutil.copy(SAMPLES / "sample.jpg", tmp_path / "photo.jpg")
    shutil.copy(SAMPLES / "sample.mp3", tmp_path / "song.mp3")
    run = subprocess.run([sys.executable, "-c", example()], cwd=tmp_path, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "photo.jpg 27\nsong.mp3 20\nmissing.jpg No such file or directory.\n"


PAGE_MARKER = ("<!-- readme-test: not run: needs the package installed; python/tests/test_readme_example.py runs it "
               "from the samples and checks its output below -->")


def page_example():
    """docs/python.md's example and the output shown after it."""
    text = (ROOT / "docs" / "python.md").read_text(encoding="utf-8")
    found = re.search(re.escape(PAGE_MARKER) + r"\n```python\n(.*?)\n```\n\nIts output:\n\n<!-- [^\n]* -->\n```text\n(.*?)```\n",
                      text, re.S)
    assert found, "docs/python.md's example is gone"
    return found.group(1), found.group(2)


def test_python_page_example_shows_its_output():
    code, shown = page_example()
    run = subprocess.run([sys.executable, "-c", code], cwd=ROOT, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == shown
