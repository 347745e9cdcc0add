"""Builds zarvo._zarvo from the library's own sources (the repository
around this folder, or ZARVO_SOURCE_DIR): every source of src/, the POSIX
files of platform/, and the text helpers that zarvo-dump uses."""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("ZARVO_SOURCE_DIR") or os.path.join(HERE, ".."))
# What the package shares with zarvo-dump (text decoding, the reader rule)
# and with zarvo-bench (its reading of the library, for the benchmark).
HOST_SOURCES = [
    ("tools", "Id3Text.cpp"),
    ("tools", "DumpText.cpp"),
    ("tools", "ReaderChoice.cpp"),
    ("bench", "ZarvoReaders.cpp"),
]


def in_root(*parts):
    # Relative to this folder: setuptools takes no absolute source paths.
    return os.path.relpath(os.path.join(ROOT, *parts), HERE)


def library_sources():
    platform = [p for p in glob.glob(in_root("platform", "*.cpp")) if not os.path.basename(p).startswith("Win32")]
    return sorted(glob.glob(in_root("src", "*.cpp"))) + sorted(platform)


def version():
    with open(in_root("CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r"project\(Zarvo\s+VERSION\s+([0-9.]+)", cmake.read())
    if not found:
        raise SystemExit("zarvo: no version in " + in_root("CMakeLists.txt"))
    return found.group(1)


os.chdir(HERE)
if not os.path.isfile(in_root("include", "Zarvo.h")):
    raise SystemExit(f"zarvo: the library's sources are not in {ROOT} (set ZARVO_SOURCE_DIR)")

VERSION = version()
ParallelCompile("ZARVO_JOBS", default=6).install()

extension = Pybind11Extension(
    "zarvo._zarvo",
    sorted(glob.glob(os.path.join("src", "*.cpp")))
    + library_sources()
    + [in_root(*source) for source in HOST_SOURCES],
    include_dirs=[in_root("include"), in_root("src"), in_root("platform"), in_root("tools"), in_root("bench")],
    define_macros=[("ZARVO_VERSION", f'"{VERSION}"')],
    cxx_std=17,
    extra_compile_args=["-O2"],
    # zlib inflates compressed ID3v2 frames.
    libraries=["z"],
)

# ZARVO_PYTHON_BUILD_DIR keeps the objects out of the source tree.
setup(
    version=VERSION,
    # The project's licence: python/LICENSE links to the repository's.
    license_files=["LICENSE"],
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    options={"build": {"build_base": os.environ.get("ZARVO_PYTHON_BUILD_DIR", "build")}},
)
