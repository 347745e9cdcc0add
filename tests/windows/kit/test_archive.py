#!/usr/bin/python3
"""The Windows release archive as a Windows programmer receives it.

    test_archive.py ARCHIVE SAMPLES_DIR IMPORT_HOST_C HOST_CFLAGS LLD_LINK
                    --x86 CC OBJDUMP MINGW_LIB_DIR WINE WINEPREFIX
                    --x64 CC OBJDUMP MINGW_LIB_DIR WINE WINEPREFIX

ARCHIVE is Zarvo-<version>-windows.zip (cmake/WindowsRelease.cmake). The
test unpacks it into a scratch folder and checks that it holds exactly the
files it should, in one folder Zarvo-<version>: both widths' DLLs, their
debug files and import libraries under x86/ and x64/, the shared header,
bindings, examples, README, LICENSE and THIRD-PARTY-NOTICES.txt at the top.
For each width it checks that the DLL and the MinGW import library are of
that width, and that the DLL carries no debug information but a link to its
debug file, which does. Then, with nothing but the unpacked folder (its
header, that width's import libraries and DLL, copied into a scratch folder
of its own), it builds with the width's CC the C example examples/host.c,
and the host IMPORT_HOST_C twice: through lib/libZarvo.dll.a with the MinGW
linker and through lib/Zarvo.lib with LLD_LINK (left out when LLD_LINK is
empty), both compiled with HOST_CFLAGS (one argument). It runs each under
WINE in WINEPREFIX (WINEARCH=win64 for x64) on the sample MP3 and compares
what they print with the sample's items.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

WIDTH_FIELDS = ["CC", "OBJDUMP", "MINGW_LIB_DIR", "WINE", "WINEPREFIX"]


def parse_arguments():
    parser = argparse.ArgumentParser()
    for name in ("archive", "samples", "import_host_c", "host_cflags", "lld_link"):
        parser.add_argument(name)
    for width in ("x86", "x64"):
        parser.add_argument("--" + width, nargs=len(WIDTH_FIELDS), metavar=tuple(WIDTH_FIELDS), required=True)
    options = parser.parse_args()
    # The hosts run in scratch folders: every path given must hold there.
    for name in ("archive", "samples", "import_host_c"):
        setattr(options, name, os.path.abspath(getattr(options, name)))
    return options


OPTIONS = parse_arguments()
TOP = os.path.basename(OPTIONS.archive)[:-len("-windows.zip")]
SHARED_CONTENTS = {
    "README-Windows.txt", "LICENSE", "THIRD-PARTY-NOTICES.txt",
    "include/Zarvo.h",
    "bindings/Zarvo.pas", "bindings/Zarvo.cs", "bindings/zarvo_ctypes.py", "bindings/utf8-codepage.manifest",
    "examples/host.c", "examples/ListTags.pas", "examples/ListTags.cs",
}
WIDTH_CONTENTS = {
    "bin/Zarvo.dll", "bin/Zarvo.dll.debug",
    "lib/Zarvo.lib", "lib/libZarvo.dll.a", "lib/Zarvo.def",
}
CONTENTS = SHARED_CONTENTS | {width + "/" + name for width in ("x86", "x64") for name in WIDTH_CONTENTS}

SAMPLE_MP3_LINES = [
    "Title: Zarvo Sample Tone",
    "Artist: The Zarvo Developers",
    "Album: Café Metadata",
    "Year: 2026",
    "Comment: Generated for Zarvo",
    "Genre: Electronic",
    "GenreID: 52",
    "TIT2: <18 bytes> 00 5A 61 72 76 6F 20 53 61 6D 70 6C 65 20 54 6F ...",
    "TPE1: <21 bytes> 00 54 68 65 20 5A 61 72 76 6F 20 44 65 76 65 6C ...",
    "TALB: <14 bytes> 00 43 61 66 E9 20 4D 65 74 61 64 61 74 61",
    "TYER: <5 bytes> 00 32 30 32 36",
    "TRCK: <4 bytes> 00 31 2F 31",
    "TCON: <15 bytes> 00 28 35 32 29 45 6C 65 63 74 72 6F 6E 69 63",
    "COMM: <34 bytes> 00 65 6E 67 00 47 65 6E 65 72 61 74 65 64 20 66 ...",
]

FREESTANDING = OPTIONS.host_cflags.split()


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode,
                                                        done.stdout.decode(errors="replace"),
                                                        done.stderr.decode(errors="replace")))
    return done


def section_names(objdump, path):
    listing = run([objdump, "-h", path]).stdout.decode()
    return {line.split()[1] for line in listing.splitlines() if line.strip()[:1].isdigit()}


def file_formats(objdump, path):
    """The object formats objdump names in PATH (a DLL or an archive)."""
    listing = run([objdump, "-f", path]).stdout.decode()
    return {line.split("file format")[1].strip() for line in listing.splitlines() if "file format" in line}


def wine_environment(prefix, arch):
    """Wine quiet, without a display, in PREFIX; no search path into a build tree."""
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPATH", "WINEARCH")}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
    if arch:
        env["WINEARCH"] = arch
    return env


class Unpacked(unittest.TestCase):
    """The archive unpacked once into a scratch folder, nothing else beside it."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="zarvo-archive-")
        with zipfile.ZipFile(OPTIONS.archive) as archive:
            cls.names = [name for name in archive.namelist() if not name.endswith("/")]
            archive.extractall(cls.temp)
        cls.root = os.path.join(cls.temp, TOP)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def in_archive(self, *parts):
        return os.path.join(self.root, *parts)


class Archive(Unpacked):
    def test_holds_exactly_its_files_in_one_folder(self):
        self.assertTrue(all(name.startswith(TOP + "/") for name in self.names))
        self.assertEqual({name[len(TOP) + 1:] for name in self.names}, CONTENTS)

    def test_holds_the_licence_and_the_notices(self):
        with open(self.in_archive("LICENSE"), encoding="utf-8") as file:
            self.assertTrue(file.read().startswith("MIT License"))
        with open(self.in_archive("THIRD-PARTY-NOTICES.txt"), encoding="utf-8") as file:
            notices = file.read()
        for library in ("libgcc", "libstdc++", "zlib", "mingw-w64"):
            self.assertIn(library, notices)


class Width:
    """The checks of one width's folder; a subclass names the width."""
    ARCH = ""
    WINEARCH = ""
    DLL_FORMAT = ""
    IMPORT_FORMAT = ""
    ENTRY = ""
    LLD_MACHINE = []

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.cc, cls.objdump, cls.mingw_lib, wine, prefix = getattr(OPTIONS, cls.ARCH)
        cls.emulator = [wine]
        cls.env = wine_environment(prefix, cls.WINEARCH)
        cls.build = os.path.join(cls.temp, "build-" + cls.ARCH)
        os.mkdir(cls.build)
        # The DLL beside the programs, where Windows looks first.
        shutil.copy(os.path.join(cls.root, cls.ARCH, "bin", "Zarvo.dll"), cls.build)

    def in_width(self, *parts):
        return self.in_archive(self.ARCH, *parts)

    def run_host(self, program, *arguments):
        done = run(self.emulator + [program] + list(arguments), cwd=self.build, env=self.env, timeout=120)
        return done.stdout.decode("utf-8").replace("\r\n", "\n").splitlines()

    def test_dll_and_mingw_import_library_are_of_this_width(self):
        self.assertEqual(file_formats(self.objdump, self.in_width("bin", "Zarvo.dll")), {self.DLL_FORMAT})
        self.assertEqual(file_formats(self.objdump, self.in_width("lib", "libZarvo.dll.a")), {self.IMPORT_FORMAT})

    def test_dll_is_stripped_and_its_debug_information_lies_beside_it(self):
        dll = section_names(self.objdump, self.in_width("bin", "Zarvo.dll"))
        self.assertIn(".gnu_debuglink", dll)
        self.assertFalse({name for name in dll if name.startswith(".debug")})
        with open(self.in_width("bin", "Zarvo.dll"), "rb") as file:
            self.assertIn(b"Zarvo.dll.debug\0", file.read())
        self.assertIn(".debug_info", section_names(self.objdump, self.in_width("bin", "Zarvo.dll.debug")))

    def test_c_example_builds_against_the_archive_and_runs(self):
        program = os.path.join(self.build, "host.exe")
        run([self.cc, self.in_archive("examples", "host.c"), "-I" + self.in_archive("include"),
             "-loleaut32", "-static-libgcc", "-o", program])
        self.assertEqual(self.run_host(program, os.path.join(OPTIONS.samples, "sample.mp3")), SAMPLE_MP3_LINES)

    def test_host_links_through_the_mingw_import_library(self):
        program = os.path.join(self.build, "import-host-mingw.exe")
        run([self.cc] + FREESTANDING + [OPTIONS.import_host_c, "-I" + self.in_archive("include"),
                                        "-nostdlib", "-nostartfiles", "-Wl,-e," + self.ENTRY,
                                        "-L" + self.in_width("lib"), "-lZarvo",
                                        "-loleaut32", "-lshell32", "-lkernel32", "-o", program])
        self.assertEqual(self.run_host(program, "id3", os.path.join(OPTIONS.samples, "sample.mp3")),
                         SAMPLE_MP3_LINES)

    def test_host_links_through_zarvo_lib_with_lld_link(self):
        if not OPTIONS.lld_link:
            self.skipTest("lld-link not found (Debian package lld)")
        obj = os.path.join(self.build, "import_host.obj")
        program = os.path.join(self.build, "import-host-lld.exe")
        run([self.cc] + FREESTANDING + ["-I" + self.in_archive("include"), "-c", OPTIONS.import_host_c, "-o", obj])
        run([OPTIONS.lld_link, "/nologo", *self.LLD_MACHINE, "/subsystem:console", "/entry:HostMain",
             "/out:" + program, obj, self.in_width("lib", "Zarvo.lib")] +
            [os.path.join(self.mingw_lib, name) for name in ("libkernel32.a", "liboleaut32.a", "libshell32.a")])
        self.assertEqual(self.run_host(program, "id3", os.path.join(OPTIONS.samples, "sample.mp3")),
                         SAMPLE_MP3_LINES)


# x86 decorates C names with "_" and has SafeSEH tables (the MinGW objects
# carry none); x64 has neither.
class X86(Width, Unpacked):
    ARCH = "x86"
    DLL_FORMAT = "pei-i386"
    IMPORT_FORMAT = "pe-i386"
    ENTRY = "_HostMain"
    LLD_MACHINE = ["/machine:x86", "/safeseh:no"]


class X64(Width, Unpacked):
    ARCH = "x64"
    WINEARCH = "win64"
    DLL_FORMAT = "pei-x86-64"
    IMPORT_FORMAT = "pe-x86-64"
    ENTRY = "HostMain"
    LLD_MACHINE = ["/machine:x64"]


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
