#!/usr/bin/python3
"""The bindings of bindings/ against the native libzarvo.so.

Each binding's example host (examples/ListTags.pas, examples/ListTags.cs,
bindings/zarvo_ctypes.py run as a program) must print, for the bundled
samples and every file of the corpus, exactly what zarvo-dump --compat --json
reports, since the examples read through the seven exports (the same items, texts and byte counts, the same failure message), and each
binding's declarations are checked on their own (tests/bindings/CheckBinding.*
and the Python cases below). A binding whose compiler or run-time is missing
is skipped with its reason.

Each binding's declarations of ZarvoRead are compared with a C host's view
of Zarvo.h (tests/bindings/reference.c, compiled here): the records' sizes
and members' offsets and the constants' values must be the C compiler's,
and reading the samples (and a file with a non-ASCII name, a missing file, a
directory) through the binding must give what the C host gets, item for
item, with the same result, status and messages.

The Pascal unit is also built for 32-bit Windows and run under Wine against
Zarvo.dll of the Windows build (skipped when that build or Wine is missing),
and compared there with the C host built by MinGW-w64 for 32-bit Windows.

Environment: ZARVO_LIBRARY_DIR (the directory of libzarvo.so), ZARVO_DUMP
(zarvo-dump), ZARVO_CORPUS_DIR (optional; absent: the corpus is skipped),
ZARVO_WINDOWS_DIR (the Windows build, with Zarvo.dll and its Wine prefix),
ZARVO_FPC_WIN32_DIR (where the compiler for i386-win32 is built once).

Exit status: 0 when every test passed (some may have been skipped), 77 when
all were skipped (the last line then reads "SKIPPED: <reasons>"), 1 on a
failure.
"""

import base64
import ctypes
import errno
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bindings"))
from zarvo_ctypes import starts_like_jpeg  # noqa: E402  (the examples' rule; loads no library)

SAMPLES = [os.path.join(ROOT, "samples", "sample.mp3"), os.path.join(ROOT, "samples", "sample.jpg")]
LIBRARY_DIR = os.environ.get("ZARVO_LIBRARY_DIR", os.path.join(ROOT, "build", "native"))
ZARVO_DUMP = os.environ.get("ZARVO_DUMP", os.path.join(LIBRARY_DIR, "tools", "zarvo-dump"))
CORPUS = os.environ.get("ZARVO_CORPUS_DIR", "")
WINDOWS_DIR = os.environ.get("ZARVO_WINDOWS_DIR", os.path.join(ROOT, "build", "windows"))
FPC_WIN32_DIR = os.environ.get("ZARVO_FPC_WIN32_DIR", os.path.join(ROOT, "build", "fpc-i386-win32"))
SHOWN_BYTES = 16
REFERENCE_SOURCE = os.path.join(ROOT, "tests", "bindings", "reference.c")
# The constants that reference.c prints, in its order, without "ZARVO_".
READ_CONSTANTS = [
    "E_ARGUMENT", "E_NOT_FOUND", "E_DIRECTORY", "E_ACCESS", "E_NOT_FILE", "E_IO", "E_UNKNOWN_KIND", "E_DAMAGED",
    "E_LIMIT", "E_NO_MEMORY", "E_CALLBACK", "READER_AUTO", "READER_EXIF", "READER_ID3", "ORDER_NONE",
    "ORDER_LITTLE", "ORDER_BIG", "ITEM_FRAME_FLAGS", "ITEM_NOT_READ", "ITEM_ENCRYPTED", "ITEM_INFLATED",
    "ITEM_UNSYNCHRONISED", "ALL_VALUE_BYTES", "MAX_INFLATED_BYTES",
]
# How reference.c reads each file: (name, options as (reader, max_value_bytes)
# or None for null options, the item the callback answers stop at or None).
READ_MODES = [("defaults", None, None), ("limited", ("READER_AUTO", 64), None),
              ("exif", ("READER_EXIF", None), None), ("stop", ("READER_AUTO", None), 2)]
MESSAGE_CODES = range(-12, 2)


def wine_command(*command):
    """A command of Wine's (wine PROGRAM..., wineserver ...) in the Windows
    build's prefix, quietly."""
    return ["env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "WINEPREFIX=" + os.path.join(WINDOWS_DIR, "wineprefix"),
            "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="] + list(command)


def environment():
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = LIBRARY_DIR + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    env["ZARVO_LIBRARY"] = os.path.join(LIBRARY_DIR, "libzarvo.so")
    env["LC_ALL"] = "C.UTF-8"
    return env


def corpus_files():
    if not CORPUS or not os.path.isdir(CORPUS):
        return []
    found = []
    for folder, _dirs, files in os.walk(CORPUS):
        found.extend(os.path.join(folder, name) for name in files)
    return sorted(found)


def dump_report(path):
    """What zarvo-dump reports for the file, read through the seven exports
    as the example hosts read it."""
    reader = "--exif" if starts_like_jpeg(path) else "--id3"
    run = subprocess.run([ZARVO_DUMP, "--compat", "--json", reader, path], capture_output=True, env=environment())
    return json.loads(run.stdout.decode("utf-8"))[0]


def item_line(item):
    if "bytes" not in item:
        return "%s: %s" % (item["name"], item.get("text", ""))
    data = base64.b64decode(item["bytes"])
    line = "%s: <%d bytes>" % (item["name"], len(data)) + "".join(" %02X" % b for b in data[:SHOWN_BYTES])
    return line + (" ..." if len(data) > SHOWN_BYTES else "")


def expected_run(path):
    """(exit status, standard output, standard error) of a host on the file."""
    report = dump_report(path)
    lines = "".join(item_line(item) + "\n" for item in report["items"])
    if report["result"] == 0:
        return 0, lines, ""
    return 1, lines, "%s: %s (result %d)\n" % (path, report["message"], report["result"])


def missing_tools(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


_scratch = []


def scratch_dir():
    """A folder of this run's own, removed at its end."""
    if not _scratch:
        _scratch.append(tempfile.mkdtemp(prefix="zarvo-bindings-"))
    return _scratch[0]


def read_files():
    """The files every binding reads through ZarvoRead: the samples, a copy
    of the photo under a name outside ASCII, a missing file, a directory."""
    named = os.path.join(scratch_dir(), "caf\u00e9 \u00e0 Z\u00fcrich.jpg")
    if not os.path.exists(named):
        shutil.copy(SAMPLES[1], named)
    return SAMPLES + [named, os.path.join(ROOT, "samples", "no-such-file.mp3"), os.path.join(ROOT, "samples")]


def compile_reference(compiler, program, *link):
    """reference.c built by the compiler into the program (a path)."""
    command = [compiler, "-std=c99", "-Wall", "-I" + os.path.join(ROOT, "include"), REFERENCE_SOURCE, "-o", program]
    run = subprocess.run(command + list(link), capture_output=True)
    if run.returncode != 0:
        raise AssertionError("building the C reference failed:\n" + run.stdout.decode() + run.stderr.decode())
    return program


_native_reference = []


def native_reference():
    """The command of reference.c built natively against libzarvo.so."""
    if not _native_reference:
        program = os.path.join(scratch_dir(), "reference")
        _native_reference.append(compile_reference("cc", program, "-L" + LIBRARY_DIR, "-lzarvo"))
    return [_native_reference[0]]


def tearDownModule():  # noqa: N802 - unittest's name
    for folder in _scratch:
        shutil.rmtree(folder, ignore_errors=True)


def ctypes_layout_lines(zarvo):
    """What reference.c --layout prints, from zarvo_ctypes' declarations."""
    lines = []
    for record in (zarvo.ZarvoOptions, zarvo.ZarvoItem, zarvo.ZarvoStatus):
        lines.append("sizeof %s %d" % (record.__name__, ctypes.sizeof(record)))
        lines += ["offsetof %s.%s %d" % (record.__name__, name, getattr(record, name).offset)
                  for name, _type in record._fields_]
    return lines + ["const ZARVO_%s %d" % (name, getattr(zarvo, name)) for name in READ_CONSTANTS]


def c_text(address):
    return ctypes.string_at(address).decode("utf-8", "surrogateescape")


def ctypes_item_line(item):
    """reference.c's line of a ZarvoItem."""
    data = ctypes.string_at(item.data, min(item.data_size, SHOWN_BYTES)).hex().upper() if item.data else "-"
    text = " text[%d]=%s" % (item.text_size, c_text(item.text)) if item.text else " text=-"
    return "item %s:%s tag=%d type=%d order=%d count=%d flags=%d size=%d offset=%d data=%s%s" % (
        c_text(item.group), c_text(item.name), item.tag, item.type, item.byte_order, item.count, item.flags,
        item.data_size, item.offset, data, text)


def ctypes_read_lines(zarvo, paths):
    """What reference.c --read prints, through zarvo_ctypes' declarations."""
    lib = zarvo.library()
    lines = ["message of %d: %s" % (code, lib.ZarvoMessage(code).decode("utf-8")) for code in MESSAGE_CODES]
    for path in paths:
        for mode, chosen, stop_at in READ_MODES:
            seen = []

            def on_item(item, _user, seen=seen, stop_at=stop_at):
                seen.append(ctypes_item_line(item.contents))
                return int(len(seen) != stop_at)

            callback = zarvo.ZarvoItemCallback(on_item)
            status = zarvo.new_status()
            options = None if chosen is None else ctypes.byref(zarvo.options(getattr(zarvo, chosen[0]), chosen[1]))
            result = lib.ZarvoRead(zarvo.utf8_path(path), options, callback, None, ctypes.byref(status))
            lines += ["read " + mode] + seen
            lines.append("result %d code=%d system_error=%d warnings=%d offset=%d message=%s" % (
                result, status.code, status.system_error, status.warnings, status.offset,
                status.message.decode("utf-8", "surrogateescape")))
            lines.append("message " + lib.ZarvoMessage(result).decode("utf-8"))
    return lines


def reference_items(path, mode):
    """The items reference.c reads from the file in the mode, as
    (group:name, text or None, the first bytes in hex or None) triples."""
    lines = output_lines(native_reference() + ["--read", path])
    start = lines.index("read " + mode) + 1
    items = []
    for line in lines[start:]:
        if not line.startswith("item "):
            break
        head, _sep, text = line.partition(" text")
        data = head.rpartition(" data=")[2]
        items.append((head.split(" ")[1], None if text == "=-" else text.partition("=")[2], data.strip("-") or None))
    return items


def batches(paths, size=40):
    """The paths in groups small enough for one command line on Windows."""
    return [paths[start:start + size] for start in range(0, len(paths), size)]


def corpus_or_skip(test):
    files = corpus_files()
    if not files:
        test.skipTest("corpus absent: %s" % (CORPUS or "ZARVO_CORPUS_DIR not set"))
    return files


def output_lines(command):
    """The lines a program prints, run in the tests' environment; it must
    succeed."""
    run = subprocess.run(command, capture_output=True, env=environment(), timeout=300)
    text = run.stdout.decode("utf-8", "surrogateescape").replace("\r\n", "\n")
    if run.returncode != 0:
        raise AssertionError("%s gave %d:\n%s%s" % (command, run.returncode, text, run.stderr.decode(errors="replace")))
    return text.splitlines()


class HostAgreement:
    """Runs a binding's example host over the samples and the corpus."""

    def host_command(self, path):
        raise NotImplementedError

    def check_files(self, paths):
        env = environment()
        for path in paths:
            with self.subTest(path=os.path.relpath(path, ROOT)):
                run = subprocess.run(self.host_command(path), capture_output=True, env=env, timeout=120)
                status, out, err = expected_run(path)
                self.assertEqual(run.stdout.decode("utf-8", "replace").replace("\r\n", "\n"), out)
                self.assertEqual(run.stderr.decode("utf-8", "replace").replace("\r\n", "\n"), err)
                self.assertEqual(run.returncode, status)

    def test_samples_print_what_zarvo_dump_reports(self):
        self.check_files(SAMPLES + [os.path.join(ROOT, "samples", "no-such-file.mp3")])

    def test_corpus_prints_what_zarvo_dump_reports(self):
        self.check_files(corpus_or_skip(self))


class CompiledBinding(HostAgreement):
    """A binding built into two programs: the example host and the checks
    of the declarations."""

    tools = ()
    build_dir = None

    @classmethod
    def setUpClass(cls):
        missing = missing_tools(*cls.tools)
        if missing:
            raise unittest.SkipTest("%s not installed (%s)" % (" and ".join(missing), cls.package))
        cls.build_dir = tempfile.mkdtemp(prefix="zarvo-binding-")
        cls.build(cls.build_dir)

    @classmethod
    def tearDownClass(cls):
        if cls.build_dir:
            shutil.rmtree(cls.build_dir, ignore_errors=True)

    @classmethod
    def compile(cls, command):
        run = subprocess.run(command, capture_output=True, cwd=cls.build_dir)
        if run.returncode != 0:
            raise AssertionError("%s failed:\n%s%s" % (command[0], run.stdout.decode(), run.stderr.decode()))

    def test_declarations_match_the_library(self):
        run = subprocess.run(self.checks_command(SAMPLES), capture_output=True, env=environment(), timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout.decode() + run.stderr.decode())

    def reference_command(self):
        return native_reference()

    def test_read_records_and_constants_are_the_c_compilers(self):
        self.assertEqual(output_lines(self.checks_command(["--layout"])),
                         output_lines(self.reference_command() + ["--layout"]))

    def check_reads(self, paths):
        for batch in batches(paths):
            with self.subTest(first=os.path.relpath(batch[0], ROOT)):
                arguments = ["--read"] + batch
                self.assertEqual(output_lines(self.checks_command(arguments)),
                                 output_lines(self.reference_command() + arguments))

    def test_zarvo_read_gives_what_a_c_host_gets(self):
        self.check_reads(read_files())

    def test_zarvo_read_of_the_corpus_gives_what_a_c_host_gets(self):
        self.check_reads(corpus_or_skip(self))


class PascalBinding(CompiledBinding, unittest.TestCase):
    tools = ("fpc",)
    package = "Debian package fpc"

    @classmethod
    def build(cls, out):
        for source in ("examples/ListTags.pas", "tests/bindings/CheckBinding.pas"):
            cls.compile(["fpc", "-v0", "-FU" + out, "-FE" + out, "-Fu" + os.path.join(ROOT, "bindings"),
                         "-Fl" + LIBRARY_DIR, os.path.join(ROOT, source)])

    def host_command(self, path):
        return [os.path.join(self.build_dir, "ListTags"), path]

    def checks_command(self, samples):
        return [os.path.join(self.build_dir, "CheckBinding")] + samples


class CSharpBinding(CompiledBinding, unittest.TestCase):
    tools = ("mcs", "mono")
    package = "Debian packages mono-mcs and mono-runtime"

    @classmethod
    def build(cls, out):
        binding = os.path.join(ROOT, "bindings", "Zarvo.cs")
        for program, source in (("ListTags.exe", "examples/ListTags.cs"), ("CheckBinding.exe", "tests/bindings/CheckBinding.cs")):
            cls.compile(["mcs", "-nologo", "-out:" + os.path.join(out, program), os.path.join(ROOT, source), binding])

    def host_command(self, path):
        return ["mono", os.path.join(self.build_dir, "ListTags.exe"), path]

    def checks_command(self, samples):
        return ["mono", os.path.join(self.build_dir, "CheckBinding.exe")] + samples


class PascalBindingUnderWine(CompiledBinding, unittest.TestCase):
    """The Pascal unit on 32-bit Windows: built by a Free Pascal compiler for
    i386-win32 made from Debian's sources, run under Wine against Zarvo.dll."""

    @classmethod
    def setUpClass(cls):
        dll = os.path.join(WINDOWS_DIR, "Zarvo.dll")
        if shutil.which("wine") is None or not os.path.exists(dll):
            raise unittest.SkipTest("Wine or %s missing (the Windows phase builds it)" % dll)
        made = subprocess.run(["bash", os.path.join(ROOT, "tests", "bindings", "build-fpc-win32.sh"), FPC_WIN32_DIR],
                              capture_output=True)
        output = made.stdout.decode(errors="replace")
        if made.returncode == 77:
            raise unittest.SkipTest(output.strip().splitlines()[-1][len("SKIPPED: "):])
        if made.returncode != 0:
            raise AssertionError("building Free Pascal for i386-win32 failed:\n" + output + made.stderr.decode())
        # A Wine server, and the helper processes Wine starts with it, that
        # outlive each program by some seconds and hold none of its pipes:
        # else every run starts them, and waits for them to let go of its
        # standard error.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(wine_command("wineserver", "-p30"), **quiet)  # fails when one runs already
        subprocess.run(wine_command("wine", "cmd", "/c", "exit"), check=True, **quiet)
        cls.build_dir = tempfile.mkdtemp(prefix="zarvo-binding-")
        shutil.copy(dll, cls.build_dir)
        cls.reference = None
        if shutil.which("i686-w64-mingw32-gcc"):
            cls.reference = compile_reference("i686-w64-mingw32-gcc", os.path.join(cls.build_dir, "reference.exe"),
                                              os.path.join(cls.build_dir, "Zarvo.dll"), "-lshell32")
        for source in ("examples/ListTags.pas", "tests/bindings/CheckBinding.pas"):
            cls.compile([os.path.join(FPC_WIN32_DIR, "ppcross386"), "-n", "-v0", "-Twin32", "-Pi386",
                         "-Fu" + os.path.join(FPC_WIN32_DIR, "units"), "-Fu" + os.path.join(ROOT, "bindings"),
                         "-FE" + cls.build_dir, "-FU" + cls.build_dir, os.path.join(ROOT, source)])

    def host_command(self, path):
        return wine_command("wine", os.path.join(self.build_dir, "ListTags.exe"), path)

    def checks_command(self, samples):
        return wine_command("wine", os.path.join(self.build_dir, "CheckBinding.exe"), *samples)

    def reference_command(self):
        if self.reference is None:
            self.skipTest("i686-w64-mingw32-gcc not installed (Debian package gcc-mingw-w64-i686)")
        return wine_command("wine", self.reference)


class PythonBinding(HostAgreement, unittest.TestCase):
    """zarvo_ctypes: the program against zarvo-dump, and the module's calls."""

    @classmethod
    def setUpClass(cls):
        os.environ["ZARVO_LIBRARY"] = environment()["ZARVO_LIBRARY"]
        import zarvo_ctypes  # pylint: disable=import-outside-toplevel
        cls.zarvo = zarvo_ctypes

    def host_command(self, path):
        return [sys.executable, os.path.join(ROOT, "bindings", "zarvo_ctypes.py"), path]

    def test_items_hold_exactly_the_bytes_and_texts_zarvo_dump_reports(self):
        for path, items in ((SAMPLES[0], self.zarvo.id3_items(SAMPLES[0])), (SAMPLES[1], self.zarvo.exif_items(SAMPLES[1]))):
            expected = [(item["name"], base64.b64decode(item["bytes"]) if "bytes" in item else item.get("text", ""))
                        for item in dump_report(path)["items"]]
            self.assertEqual(items, expected)

    def test_variant_is_sixteen_bytes_with_the_pointer_at_eight(self):
        self.assertEqual(ctypes.sizeof(self.zarvo.Variant), 16)
        self.assertEqual(self.zarvo.Variant.data.offset, 8)

    def test_variant_of_a_64_bit_windows_process_is_twenty_four_bytes(self):
        for windows64, size in ((False, 16), (True, 24)):
            with self.subTest(windows64=windows64):
                layout = type("Layout", (ctypes.Structure,), {"_fields_": self.zarvo.variant_fields(windows64)})
                self.assertEqual(ctypes.sizeof(layout), size)
                self.assertEqual(layout.data.offset, 8)

    def test_user_values_arrive_whole(self):
        cases = [  # (enumerator, user value given, value the callback gets)
            (self.zarvo.library().EnumID3Tags, SAMPLES[0], 0x0123456789ABCDEF, 0x0123456789ABCDEF),
            (self.zarvo.library().EnumID3Tags, SAMPLES[0], -(1 << 62), -(1 << 62)),
            (self.zarvo.library().EnumExifTags, SAMPLES[1], -2, -2),
            (self.zarvo.library().EnumExifTags, SAMPLES[1], 0x7FFFFFFF, 0x7FFFFFFF),
        ]
        for enum, path, given, arrives in cases:
            with self.subTest(enum=enum.__name__, user=given):
                seen = []
                callback = self.zarvo.TagEnumCallback(lambda _name, _value, user: seen.append(user) or 1)
                self.assertEqual(enum(os.fsencode(path), callback, given), self.zarvo.OK)
                self.assertTrue(seen)
                self.assertEqual(set(seen), {arrives})

    def test_stop_answer_and_an_exception_in_the_callback(self):
        names = []
        result = self.zarvo.enumerate_tags(SAMPLES[0], lambda name, _v: names.append(name) or len(names) < 3, exif=False)
        self.assertEqual((result, names), (self.zarvo.OK, ["Title", "Artist", "Album"]))

        def fail(_name, _value):
            raise KeyError("from the callback")

        with self.assertRaises(KeyError):
            self.zarvo.enumerate_tags(SAMPLES[1], fail, exif=True)

    def test_failures_raise_with_the_result_code(self):
        with self.assertRaises(OSError) as raised:
            self.zarvo.exif_items(SAMPLES[0])
        self.assertEqual(raised.exception.args[:2], (self.zarvo.NOT_JPEG, "The file is not a JPEG file."))

    def test_read_records_and_constants_are_the_c_compilers(self):
        self.assertEqual(ctypes_layout_lines(self.zarvo), output_lines(native_reference() + ["--layout"]))

    def check_reads(self, paths):
        for batch in batches(paths):
            with self.subTest(first=os.path.relpath(batch[0], ROOT)):
                self.assertEqual(ctypes_read_lines(self.zarvo, batch),
                                 output_lines(native_reference() + ["--read"] + batch))

    def test_zarvo_read_gives_what_a_c_host_gets(self):
        self.check_reads(read_files())

    def test_zarvo_read_of_the_corpus_gives_what_a_c_host_gets(self):
        self.check_reads(corpus_or_skip(self))

    def test_read_items_hold_what_a_c_host_gets(self):
        for path in SAMPLES:
            for mode, max_value_bytes in (("defaults", None), ("limited", 64)):
                with self.subTest(path=os.path.basename(path), mode=mode):
                    items = [("%s:%s" % (item.group, item.name), item.text,
                              None if item.data is None else item.data[:SHOWN_BYTES].hex().upper() or None)
                             for item in self.zarvo.read_items(path, max_value_bytes=max_value_bytes)]
                    self.assertEqual(items, reference_items(path, mode))

    def test_read_failures_raise_with_the_code_message_and_status(self):
        cases = [  # (path, reader, code, system error)
            (os.path.join(ROOT, "samples", "no-such-file.mp3"), self.zarvo.READER_AUTO, self.zarvo.E_NOT_FOUND,
             errno.ENOENT),
            (os.path.join(ROOT, "samples"), self.zarvo.READER_AUTO, self.zarvo.E_DIRECTORY, errno.EISDIR),
            (SAMPLES[0], self.zarvo.READER_EXIF, self.zarvo.E_UNKNOWN_KIND, 0),
        ]
        for path, reader, code, system_error in cases:
            with self.subTest(path=os.path.basename(path), code=code):
                with self.assertRaises(self.zarvo.ReadError) as raised:
                    list(self.zarvo.read_items(path, reader=reader))
                error = raised.exception
                self.assertIsInstance(error, OSError)
                self.assertEqual((error.errno, error.strerror, error.filename),
                                 (code, self.zarvo.read_message(code), path))
                self.assertEqual(error.system_error, system_error)
                self.assertTrue(error.detail)
                self.assertIn(error.detail, str(error))

    def test_read_stops_and_carries_the_callbacks_exception(self):
        path = SAMPLES[1]
        if not list(self.zarvo.read_items(path)):
            self.skipTest("the readers of this build deliver no items")
        seen = []
        status = self.zarvo.read(path, lambda item: seen.append(item) or len(seen) < 2)
        self.assertEqual((status.code, len(seen)), (self.zarvo.OK, 2))

        def fail(_item):
            raise KeyError("from the callback")

        with self.assertRaises(KeyError):
            self.zarvo.read(path, fail)

    def test_utilities(self):
        lib = self.zarvo.library()
        number = (ctypes.c_uint8 * 4)(0x01, 0x01, 0, 0)
        lib.SynSafeToNormal(number, 2)
        self.assertEqual(list(number), [0x01, 0x02, 0, 0])
        lib.NormalToSynSafe(number, 2)
        self.assertEqual(list(number), [0x01, 0x01, 0, 0])
        data = (ctypes.c_uint8 * 3)(1, 2, 3)
        lib.MotoIntelRev(data, 3)
        self.assertEqual(list(data), [3, 2, 1])
        text = (ctypes.c_uint16 * 3)(0x4100, 0x4200, 0)
        lib.Utf16Rev(text)
        self.assertEqual(list(text), [0x41, 0x42, 0])


class CountingResult(unittest.TextTestResult):
    passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def main():
    if not os.path.exists(os.path.join(LIBRARY_DIR, "libzarvo.so")):
        print("no libzarvo.so in %s: build the native library first" % LIBRARY_DIR, file=sys.stderr)
        return 1
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2, resultclass=CountingResult).run(suite)
    skipped = len(result.skipped)
    failed = len(result.failures) + len(result.errors)
    passed = result.passed
    print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
    if failed:
        return 1
    if passed == 0:
        print("SKIPPED: " + "; ".join(sorted({reason for _test, reason in result.skipped})))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
