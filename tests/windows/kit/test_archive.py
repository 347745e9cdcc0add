#!/usr/bin/python3
"""The release archive as a Windows programmer receives it.

    test_archive.py ARCHIVE SAMPLES_DIR IMPORT_HOST_C HOST_CFLAGS CC OBJDUMP MINGW_LIB_DIR LLD_LINK -- EMULATOR...

Unpacks ARCHIVE into a temporary folder and checks that it holds exactly the
files it should, that bin/Zarvo.dll carries no debug information but a link
to bin/Zarvo.dll.debug, which does. Then, with nothing but the unpacked
folder (its header, import libraries and DLL), it builds the C example
examples/host.c, and the host IMPORT_HOST_C twice: through lib/libZarvo.dll.a
with the MinGW linker and through lib/Zarvo.lib with LLD_LINK (left out when
LLD_LINK is empty), both compiled with HOST_CFLAGS (one argument), runs each under EMULATOR on the sample MP3, and compares
what they print with the sample's items.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

ARGS = sys.argv[1:]
SEPARATOR = ARGS.index("--")
ARCHIVE, SAMPLES, IMPORT_HOST_C, HOST_CFLAGS, CC, OBJDUMP, MINGW_LIB, LLD_LINK = ARGS[:SEPARATOR]
EMULATOR = ARGS[SEPARATOR + 1:]

TOP = os.path.basename(ARCHIVE)[:-len(".zip")]
CONTENTS = {
    "README-Windows.txt", "LICENSE", "THIRD-PARTY-NOTICES.txt",
    "bin/Zarvo.dll", "bin/Zarvo.dll.debug",
    "lib/Zarvo.lib", "lib/libZarvo.dll.a", "lib/Zarvo.def",
    "include/Zarvo.h",
    "bindings/Zarvo.pas", "bindings/Zarvo.cs", "bindings/zarvo_ctypes.py", "bindings/utf8-codepage.manifest",
    "examples/host.c", "examples/ListTags.pas", "examples/ListTags.cs",
}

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

FREESTANDING = HOST_CFLAGS.split()
# The archive's width, from its compiler's name: x64 names C symbols without
# the "_" of x86 and has no SafeSEH tables.
X64 = "x86_64" in os.path.basename(CC)
ENTRY = "HostMain" if X64 else "_HostMain"
LLD_MACHINE = ["/machine:x64"] if X64 else ["/machine:x86", "/safeseh:no"]


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(command), done.returncode,
                                                        done.stdout.decode(errors="replace"),
                                                        done.stderr.decode(errors="replace")))
    return done


def section_names(path):
    listing = run([OBJDUMP, "-h", path]).stdout.decode()
    return {line.split()[1] for line in listing.splitlines() if line.strip()[:1].isdigit()}


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="zarvo-archive-")
        with zipfile.ZipFile(ARCHIVE) as archive:
            cls.names = [name for name in archive.namelist() if not name.endswith("/")]
            archive.extractall(cls.temp)
        cls.root = os.path.join(cls.temp, TOP)
        cls.build = os.path.join(cls.temp, "build")
        os.mkdir(cls.build)
        # The DLL beside the programs, where Windows looks first.
        shutil.copy(os.path.join(cls.root, "bin", "Zarvo.dll"), cls.build)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.temp, ignore_errors=True)

    def in_archive(self, *parts):
        return os.path.join(self.root, *parts)

    def run_host(self, program, *arguments):
        done = run(EMULATOR + [program] + list(arguments), cwd=self.build, timeout=120)
        return done.stdout.decode("utf-8").replace("\r\n", "\n").splitlines()

    def test_holds_exactly_its_files_in_one_folder(self):
        self.assertEqual({name[len(TOP) + 1:] for name in self.names}, CONTENTS)
        self.assertTrue(all(name.startswith(TOP + "/") for name in self.names))

    def test_dll_is_stripped_and_its_debug_information_lies_beside_it(self):
        dll = section_names(self.in_archive("bin", "Zarvo.dll"))
        self.assertIn(".gnu_debuglink", dll)
        self.assertFalse({name for name in dll if name.startswith(".debug")})
        with open(self.in_archive("bin", "Zarvo.dll"), "rb") as file:
            self.assertIn(b"Zarvo.dll.debug\0", file.read())
        self.assertIn(".debug_info", section_names(self.in_archive("bin", "Zarvo.dll.debug")))

    def test_c_example_builds_against_the_archive_and_runs(self):
        program = os.path.join(self.build, "host.exe")
        run([CC, self.in_archive("examples", "host.c"), "-I" + self.in_archive("include"),
             "-loleaut32", "-static-libgcc", "-o", program])
        self.assertEqual(self.run_host(program, os.path.join(SAMPLES, "sample.mp3")), SAMPLE_MP3_LINES)

    def test_host_links_through_the_mingw_import_library(self):
        program = os.path.join(self.build, "import-host-mingw.exe")
        run([CC] + FREESTANDING + [IMPORT_HOST_C, "-I" + self.in_archive("include"), "-nostdlib", "-nostartfiles",
                                   "-Wl,-e," + ENTRY, "-L" + self.in_archive("lib"), "-lZarvo",
                                   "-loleaut32", "-lshell32", "-lkernel32", "-o", program])
        self.assertEqual(self.run_host(program, "id3", os.path.join(SAMPLES, "sample.mp3")), SAMPLE_MP3_LINES)

    def test_host_links_through_zarvo_lib_with_lld_link(self):
        if not LLD_LINK:
            self.skipTest("lld-link not found (Debian package lld)")
        obj = os.path.join(self.build, "import_host.obj")
        program = os.path.join(self.build, "import-host-lld.exe")
        run([CC] + FREESTANDING + ["-I" + self.in_archive("include"), "-c", IMPORT_HOST_C, "-o", obj])
        run([LLD_LINK, "/nologo", *LLD_MACHINE, "/subsystem:console", "/entry:HostMain",
             "/out:" + program, obj, self.in_archive("lib", "Zarvo.lib")] +
            [os.path.join(MINGW_LIB, name) for name in ("libkernel32.a", "liboleaut32.a", "libshell32.a")])
        self.assertEqual(self.run_host(program, "id3", os.path.join(SAMPLES, "sample.mp3")), SAMPLE_MP3_LINES)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
