"""Builds zarvo._zarvo from the library's own sources (the repository
around this folder, or ZARVO_SOURCE_DIR): every source of src/, those of
platform/ that platform/windows-only.txt does not name, and every source of
host/ (what the package shares with zarvo-dump), as CMakeLists.txt does."""

import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.environ.get("ZARVO_SOURCE_DIR") or os.path.join(HERE, ".."))


def in_root(*parts):
    # Relative to this folder: setuptools takes no absolute source paths.
    return os.path.relpath(os.path.join(ROOT, *parts), HERE)


def windows_only():
    """The names that platform/windows-only.txt lists."""
    with open(in_root("platform", "windows-only.txt"), encoding="utf-8") as listed:
        return {line.strip() for line in listed if line.strip() and not line.startswith("#")}


def library_sources():
    excluded = windows_only()
    platform = [p for p in glob.glob(in_root("platform", "*.cpp")) if os.path.basename(p) not in excluded]
    return sorted(glob.glob(in_root("src", "*.cpp"))) + sorted(platform) + sorted(glob.glob(in_root("host", "*.cpp")))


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
    + library_sources(),
    include_dirs=[in_root("include"), in_root("src"), in_root("platform"), in_root("host")],
    define_macros=[("ZARVO_VERSION", f'"{VERSION}"')],
    cxx_std=17,
    extra_compile_args=["-O2"],
    # zlib inflates compressed ID3v2 frames and packs zarvo-catalogue's parts.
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
