#!/usr/bin/env python3
"""Tests of zarvo-dump, the command-line host: on the bundled samples and on
MP3 and JPEG files built here byte by byte.

    ZARVO_DUMP=path/to/zarvo-dump ZARVO_SAMPLES=samples/ python3 test_zarvo_dump.py [TestClass...]

ZARVO_VERSION, when set, is the version --version must print."""
import base64
import json
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import containers  # noqa: E402  (tests/support: the containers built byte by byte)

TOOL = os.environ.get("ZARVO_DUMP", "")
SAMPLES = os.environ.get("ZARVO_SAMPLES", "")
SAMPLE_MP3 = os.path.join(SAMPLES, "sample.mp3")
SAMPLE_JPG = os.path.join(SAMPLES, "sample.jpg")


def read_dump(*args, cwd=None, stdin=subprocess.DEVNULL):
    """Runs the tool in its default reading (ZarvoRead); stdout and stderr
    as bytes."""
    return subprocess.run([TOOL] + [os.fsdecode(a) if isinstance(a, bytes) else a for a in args],
                          cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def dump(*args, cwd=None, stdin=subprocess.DEVNULL):
    """Runs the tool with --compat: the reading of the seven exports, which
    the tests of the classes before ReadTests hold to byte for byte."""
    return read_dump("--compat", *args, cwd=cwd, stdin=stdin)


def dump_bytes_args(*args, cwd=None, compat=True):
    """Runs the tool with arguments given as bytes (file names of any bytes)."""
    return subprocess.run([os.fsencode(TOOL)] + ([b"--compat"] if compat else [])
                          + [a if isinstance(a, bytes) else os.fsencode(a) for a in args],
                          cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def lines_of(result):
    return result.stdout.decode("utf-8").splitlines()


# ---- Byte builders ----

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2_tag(frames, version=3, padding=16):
    """frames: (identifier bytes, content bytes); sizes as plain 32-bit numbers."""
    body = b"".join(ident + struct.pack(">IH", len(content), 0) + content for ident, content in frames)
    body += b"\x00" * padding
    return b"ID3" + bytes([version, 0, 0]) + syncsafe(len(body)) + body


def id3v1_trailer(title=b"", artist=b"", album=b"", year=b"", comment=b"", genre=255):
    def field(raw, width):
        return raw[:width] + b"\x00" * (width - len(raw[:width]))
    return b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 30) \
        + bytes([genre])


def mp3(frames=(), trailer=None, version=3):
    """An ID3v2 tag (when frames are given), a stretch of silent MPEG audio
    and an optional ID3v1 trailer."""
    audio = (bytes([0xFF, 0xFB, 0x90, 0x64]) + b"\x00" * 413) * 2
    return (id3v2_tag(frames, version) if frames else b"") + audio + (trailer or b"")


BYTE, ASCII, SHORT, LONG, SBYTE, UNDEFINED, SSHORT, RATIONAL = 1, 2, 3, 4, 6, 7, 8, 5


def tiff_entries(entries, start, big_endian):
    """One directory at offset start: (tag, type, count, value bytes), the
    values longer than 4 bytes placed after it. Returns its bytes and the
    offset of its next-directory field."""
    order = ">" if big_endian else "<"
    fixed = 2 + 12 * len(entries) + 4
    data = b""
    out = struct.pack(order + "H", len(entries))
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            out += struct.pack(order + "HHI", tag, kind, count) + value + b"\x00" * (4 - len(value))
        else:
            out += struct.pack(order + "HHII", tag, kind, count, start + fixed + len(data))
            data += value + (b"\x00" if len(value) % 2 else b"")
    next_at = len(out)
    out += b"\x00\x00\x00\x00"
    return out + data, next_at


def exif_jpeg(ifd0, thumbnail=None, big_endian=False, ifd1_extra=()):
    """A JPEG file whose APP1 segment holds IFD0 and, with a thumbnail, an
    IFD1 pointing at it (tags 0x0201 and 0x0202)."""
    order = ">" if big_endian else "<"
    pack = lambda fmt, *v: struct.pack(order + fmt, *v)
    header = (b"MM" if big_endian else b"II") + pack("HI", 42, 8)
    first, first_next = tiff_entries(ifd0, 8, big_endian)
    tiff = bytearray(header + first)
    if thumbnail is not None:
        ifd1_at = len(tiff)
        probe, _ = tiff_entries(list(ifd1_extra) + [(0x0201, LONG, 1, b"\0" * 4), (0x0202, LONG, 1, b"\0" * 4)],
                                ifd1_at, big_endian)
        thumb_at = ifd1_at + len(probe)
        second, _ = tiff_entries(list(ifd1_extra) + [(0x0201, LONG, 1, pack("I", thumb_at)),
                                                     (0x0202, LONG, 1, pack("I", len(thumbnail)))],
                                 ifd1_at, big_endian)
        tiff[8 + first_next:8 + first_next + 4] = pack("I", ifd1_at)
        tiff += second + thumbnail
    app1 = b"Exif\x00\x00" + bytes(tiff)
    return b"\xFF\xD8" + b"\xFF\xE1" + struct.pack(">H", len(app1) + 2) + app1 + b"\xFF\xDA\x00\x02" + b"\x11" * 32 \
        + b"\xFF\xD9"


def jpeg_without_exif():
    """FF D8, an APP0 and a DQT segment, FF D9: a JPEG file without APP1."""
    return b"\xFF\xD8" + b"\xFF\xE0\x00\x10JFIF\x00" + bytes(9) + b"\xFF\xDB\x00\x05" + bytes(3) + b"\xFF\xD9"


def ascii_value(text):
    raw = text.encode("latin-1") + b"\x00"
    return raw


def short_value(number, big_endian=False):
    return struct.pack((">" if big_endian else "<") + "H", number)


def thumbnail_of(jpeg):
    """The thumbnail bytes of a JPEG file, found independently of the
    library: the first APP1 segment, IFD0's next directory, its tags 0x0201
    and 0x0202."""
    pos = 2
    while pos + 4 <= len(jpeg):
        marker = jpeg[pos:pos + 2]
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        if marker == b"\xFF\xE1":
            base = pos + 4 + 6
            order = ">" if jpeg[base:base + 2] == b"MM" else "<"
            u16 = lambda at: struct.unpack(order + "H", jpeg[base + at:base + at + 2])[0]
            u32 = lambda at: struct.unpack(order + "I", jpeg[base + at:base + at + 4])[0]
            ifd0 = u32(4)
            ifd1 = u32(ifd0 + 2 + 12 * u16(ifd0))
            values = {}
            for k in range(u16(ifd1)):
                entry = ifd1 + 2 + 12 * k
                values[u16(entry)] = u32(entry + 8)
            offset, size = values[0x0201], values[0x0202]
            return jpeg[base + offset:base + offset + size]
        pos += 2 + length
    raise AssertionError("no APP1 segment")


def cp1252(raw):
    """Windows-1252 as Windows maps it: the five undefined bytes to the same
    code point."""
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252") for b in raw)


# The items of samples/sample.mp3, as samples/make-sample-mp3.py writes them.
SAMPLE_TEXTS = [("Title", "Zarvo Sample Tone"), ("Artist", "The Zarvo Developers"), ("Album", "Caf\u00e9 Metadata"),
                ("Year", "2026"), ("Comment", "Generated for Zarvo"), ("Genre", "Electronic"), ("GenreID", "52")]
SAMPLE_FRAMES = [("TIT2", b"\x00Zarvo Sample Tone"), ("TPE1", b"\x00The Zarvo Developers"),
                 ("TALB", b"\x00Caf\xe9 Metadata"), ("TYER", b"\x002026"), ("TRCK", b"\x001/1"),
                 ("TCON", b"\x00(52)Electronic"), ("COMM", b"\x00eng\x00Generated for the Zarvo tests")]


class ToolTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not TOOL or not os.path.isfile(TOOL):
            raise unittest.SkipTest("ZARVO_DUMP does not name the built zarvo-dump")
        cls.tmp = tempfile.mkdtemp(prefix="zarvo-dump-test-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name) if isinstance(name, str) else os.path.join(os.fsencode(self.tmp), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def assertRan(self, result, status=0):
        self.assertEqual(result.returncode, status, "stderr: " + result.stderr.decode("utf-8", "replace"))

    def assertReaderChoices(self, run, folder, cases):
        """cases: (name, content, options, reader, result), each file
        written to folder and read by run with --json; a file refused has
        the result None and, for its reader, the words of the refusal (None:
        those of --compat)."""
        for name, content, options, reader, code in cases:
            with self.subTest(name=name, options=options):
                path = self.write(os.path.join(folder, name), content)
                result = run("--json", *options, path)
                if code is None:
                    self.assertRan(result, 1)
                    self.assertEqual(json.loads(result.stdout), [])
                    self.assertEqual(result.stderr.decode().splitlines(),
                                     ["zarvo-dump: %s: %s (see --help); --exif or --id3 reads it all the same" %
                                      (path, reader or "neither a JPEG nor an MP3 file")])
                else:
                    self.assertRan(result, 0 if code == 0 else 1)
                    entry = json.loads(result.stdout)[0]
                    self.assertEqual((entry["reader"], entry["result"]), (reader, code))


class OutputTests(ToolTestCase):
    def test_sample_mp3_lines(self):
        result = dump(SAMPLE_MP3)
        self.assertRan(result)
        expected = [SAMPLE_MP3] + ["  %-7s  %s" % item for item in SAMPLE_TEXTS] + [
            "  TIT2     Zarvo Sample Tone",
            "  TPE1     The Zarvo Developers",
            "  TALB     Caf\u00e9 Metadata",
            "  TYER     2026",
            "  TRCK     1/1",
            "  TCON     (52)Electronic",
            "  COMM     [eng] Generated for the Zarvo tests",
        ]
        self.assertEqual(lines_of(result), expected)
        self.assertEqual(result.stderr, b"")

    def test_sample_jpg_lines(self):
        result = dump(SAMPLE_JPG)
        self.assertRan(result)
        lines = lines_of(result)
        self.assertEqual(lines[0], SAMPLE_JPG)
        # Every value starts in the same column: two past the longest name.
        items = [line[2:].split(" ", 1) for line in lines[1:]]
        width = max(len(name) for name, _ in items)
        for line, (name, _) in zip(lines[1:], items):
            self.assertRegex(line, "^  " + re.escape(name) + " " * (width - len(name) + 2) + r"\S", line)
        values = [(name, rest.strip()) for name, rest in items]
        self.assertEqual(values[:2], [("Make", "Zarvo"), ("Model", "Sample Camera")])
        thumb = thumbnail_of(read(SAMPLE_JPG))
        shown = " ".join("%02X" % b for b in thumb[:16])
        self.assertEqual(values[-1], ("SubImage", "<%d bytes> %s ..." % (len(thumb), shown)))

    def test_byte_arrays_raw_and_counted(self):
        frames = [(b"APIC", bytes(range(40))), (b"PRIV", b"\x01\x02"), (b"TIT2", b"\x00Tone"), (b"TYER", b"")]
        path = self.write("bytes.mp3", mp3(frames))
        cases = [
            ([], ["  APIC  <40 bytes> " + " ".join("%02X" % b for b in range(16)) + " ...",
                  "  PRIV  <2 bytes> 01 02", "  TIT2  Tone", "  TYER  <0 bytes>"]),
            (["--raw"], ["  APIC  <40 bytes> " + " ".join("%02X" % b for b in range(16)) + " ...",
                         "  PRIV  <2 bytes> 01 02", "  TIT2  <5 bytes> 00 54 6F 6E 65", "  TYER  <0 bytes>"]),
            (["--raw", "--bytes", "3"], ["  APIC  <40 bytes> 00 01 02 ...", "  PRIV  <2 bytes> 01 02",
                                         "  TIT2  <5 bytes> 00 54 6F ...", "  TYER  <0 bytes>"]),
            (["--bytes=0"], ["  APIC  <40 bytes> " + " ".join("%02X" % b for b in range(40)),
                             "  PRIV  <2 bytes> 01 02", "  TIT2  Tone", "  TYER  <0 bytes>"]),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                result = dump(*options, path)
                self.assertRan(result)
                self.assertEqual(lines_of(result)[1:], expected)

    def test_paths_that_cannot_be_read_print_no_block(self):
        missing = os.path.join(self.tmp, "missing.jpg")
        result = dump(missing, SAMPLE_MP3, SAMPLES, os.path.join(self.tmp, "gone"))
        self.assertRan(result, 1)
        self.assertEqual(result.stdout, dump(SAMPLE_MP3).stdout)
        self.assertEqual(len(result.stderr.splitlines()), 3)
        # The JSON document keeps an object for each, with the library's result.
        document = json.loads(dump("--json", missing, SAMPLE_MP3).stdout)
        self.assertEqual([(e["reader"], e["result"]) for e in document], [("exif", 1), ("id3", 0)])

    def test_control_characters_cannot_break_lines_or_steer_the_terminal(self):
        trailer = id3v1_trailer(title=b"two\nlines\x1b[31m", artist=b"tab\there\rback", album=b"\x7f\x85end")
        path = self.write("controls.mp3", mp3(trailer=trailer))
        result = dump(path)
        self.assertRan(result)
        lines = lines_of(result)
        self.assertEqual(len(lines), 8)  # the header and seven items, each on its line
        self.assertEqual(lines[1], "  Title    two\\nlines\\x1B[31m")
        self.assertEqual(lines[2], "  Artist   tab\\there\\rback")
        # 0x85 is U+2026 (horizontal ellipsis) in Windows-1252, not a control.
        self.assertEqual(lines[3], "  Album    \\x7F\u2026end")
        self.assertNotIn(b"\x1b", result.stdout)

    def test_big_endian_exif_fixture(self):
        for big in (False, True):
            with self.subTest(big_endian=big):
                data = exif_jpeg([(0x010F, ASCII, 9, ascii_value("ZarvoCam")),
                                  (0x0112, SHORT, 1, short_value(6, big))], thumbnail=b"\xFF\xD8thumb\xFF\xD9",
                                 big_endian=big)
                path = self.write("order-%d.jpg" % big, data)
                result = dump(path)
                self.assertRan(result)
                self.assertEqual(lines_of(result)[1:], [
                    "  Make         ZarvoCam",
                    "  Orientation  6",
                    "  SubImage     <9 bytes> FF D8 74 68 75 6D 62 FF D9",
                ])


class ListTests(ToolTestCase):
    """Exif texts of integer lists, shortened in the default output like
    byte arrays; --json keeps them whole."""

    ENTRIES = [
        # (tag, type, count, value bytes, the whole text)
        (0x9286, UNDEFINED, 20, bytes(range(20)), ";".join(str(n) for n in range(20))),
        (0x927C, BYTE, 16, bytes(range(100, 116)), ";".join(str(n) for n in range(100, 116))),
        (0xA000, UNDEFINED, 17, bytes(17), ";".join(["0"] * 17)),
        (0x0001, SSHORT, 18, struct.pack("<18h", *range(-9, 9)), ";".join(str(n) for n in range(-9, 9))),
        (0x0002, SBYTE, 2, b"\xff\x05", "-1;5"),
        (0x0003, UNDEFINED, 1, b"\x07", "7"),
        (0x0004, RATIONAL, 17, struct.pack("<34I", *[1, 2] * 17), ";".join(["1/2"] * 17)),
        (0x0005, ASCII, 20, b"no;list;here;at;all\x00", "no;list;here;at;all"),
    ]

    def shortened(self, text, shown):
        """The text as the default output shows it, by the documented rule."""
        elements = text.split(";")
        if shown == 0 or len(elements) <= shown or not all(re.fullmatch(r"-?\d+", e) for e in elements):
            return text
        return "<%d elements> %s ..." % (len(elements), ";".join(elements[:shown]))

    def test_lists_shortened_like_byte_arrays(self):
        path = self.write("lists.jpg", exif_jpeg([entry[:4] for entry in self.ENTRIES]))
        for options, shown in (([], 16), (["--bytes", "3"], 3), (["--bytes=0"], 0), (["--bytes", "17"], 17)):
            with self.subTest(options=options):
                result = dump(*options, path)
                self.assertRan(result)
                values = [line.split(None, 1)[1] for line in lines_of(result)[1:]]
                self.assertEqual(values, [self.shortened(entry[4], shown) for entry in self.ENTRIES])
        self.assertEqual(lines_of(dump(path))[1].split(None, 1)[1],
                         "<20 elements> " + ";".join(str(n) for n in range(16)) + " ...")
        result = dump("--json", "--bytes", "1", path)
        self.assertRan(result)
        self.assertEqual([item["text"] for item in json.loads(result.stdout)[0]["items"]],
                         [entry[4] for entry in self.ENTRIES])


class ReaderChoiceTests(ToolTestCase):
    """The reader of each file: Exif by its start or a JPEG name, else ID3
    by its start, a TAG trailer or an .mp3 name, else none."""

    def test_reader_of_each_file(self):
        audio_with_trailer = mp3(trailer=id3v1_trailer(title=b"Trailer only"))
        cases = [
            # (name, content, options, reader or None when refused, result)
            ("damaged.jpg", b"not a photo at all", [], "exif", 2),
            ("UPPER.JPEG", read(SAMPLE_JPG), [], "exif", 0),
            ("frame.Jpe", b"ID3\x03\x00\x00", [], "exif", 2),      # the JPEG name wins over "ID3"
            ("scan.jfif", b"", [], "exif", -1),
            ("photo-without-ending", read(SAMPLE_JPG), [], "exif", 0),
            ("tag-without-ending", read(SAMPLE_MP3), [], "id3", 0),
            ("trailer-without-ending", audio_with_trailer, [], "id3", 0),
            ("jpeg-start.mp3", b"\xFF\xD8" + bytes(200), [], "exif", 2),  # FF D8 wins over the name
            ("short.MP3", b"abc", [], "id3", -1),
            ("notes.txt", b"shopping list\n" * 20, [], None, None),
            ("x.jpg.txt", b"\xFF", [], None, None),
            ("tiny", b"T", [], None, None),
            ("empty", b"", [], None, None),
            ("forced-exif.txt", b"shopping list\n" * 20, ["--exif"], "exif", 2),
            ("forced-id3.txt", audio_with_trailer, ["--id3"], "id3", 0),
            ("forced-id3.jpg", read(SAMPLE_MP3), ["--id3"], "id3", 0),
        ]
        self.assertReaderChoices(dump, "choice", cases)

    def test_walk_skips_files_of_neither_kind(self):
        tree = os.path.join(self.tmp, "mixed")
        for name, content in (("a.mp3", read(SAMPLE_MP3)), ("b/notes.txt", b"notes"), ("b/c.jpg", read(SAMPLE_JPG)),
                              ("list.m3u", b"a.mp3\n"), ("cover", read(SAMPLE_JPG))):
            self.write(os.path.join("mixed", name), content)
        # The same files are skipped in both readings; the default one counts them by kind.
        skipped = {dump: b"neither JPEG nor MP3", read_dump: b"2 of no kind known"}
        for run in (dump, read_dump):
            with self.subTest(reading=run.__name__):
                result = run("-r", "-j", "2", tree)
                self.assertRan(result)
                headers = [line for line in lines_of(result) if not line.startswith("  ")]
                self.assertEqual(headers, [os.path.join(tree, n) for n in ("a.mp3", "b/c.jpg", "cover")])
                self.assertEqual(result.stderr, b"zarvo-dump: 2 files below the directories skipped: " + skipped[run] +
                                 b" (--exif or --id3 reads them)\n")
                # Forced, nothing is skipped: every file is read for ID3.
                forced = run("--json", "-r", "--id3", tree)
                self.assertEqual(len(json.loads(forced.stdout)), 5)
                self.assertNotIn(b"skipped", forced.stderr)


class Id3TextTests(ToolTestCase):
    """ID3v2 text frames decoded by their encoding byte."""

    CASES = [
        # (identifier, content, shown)
        (b"TIT2", b"\x00Caf\xe9 \x80", "Caf\u00e9 \\u0080"),                  # ISO-8859-1: 0x80 is U+0080
        (b"TPE1", b"\x01\xff\xfe" + "Ünï 日本".encode("utf-16-le") + b"\x00\x00", "Ünï 日本"),
        (b"TPE2", b"\x01\xfe\xff" + "Big 𝄞".encode("utf-16-be"), "Big 𝄞"),   # with a surrogate pair
        (b"TALB", b"\x02" + "ΕΛΛΑΔΑ".encode("utf-16-be") + b"\x00\x00", "ΕΛΛΑΔΑ"),
        (b"TCON", b"\x03" + "Ελληνικά ✓".encode("utf-8"), "Ελληνικά ✓"),
        (b"TZ01", b"\x03\xff\xfeok\xc3", "\ufffd\ufffdok\ufffd"),               # ill-formed UTF-8
        (b"TZ02", b"\x03\xed\xa0\x80x\xc0\xafy", "\ufffd\ufffd\ufffdx\ufffd\ufffdy"),  # surrogate, overlong
        (b"TZ03", b"\x01\xff\xfe\x00\xd8A\x00", "\ufffdA"),                     # a lone surrogate
        (b"TZ04", b"\x02\x00A\x00", "A\ufffd"),                                 # a byte short of a unit
        (b"TZ05", b"\x03one\x00two\x00", "one; two"),                           # ID3v2.4 list
        (b"TZ06", b"\x01\xff\xfeA\x00\x00\x00B\x00", "A; B"),                   # second string without BOM
        (b"TZ07", b"\x01\x00A\x00B", "AB"),                                   # no BOM at all: big-endian
        (b"TXXX", b"\x00replaygain\x00-6 dB", "(replaygain) -6 dB"),
        (b"TXXX", b"\x03\x00bare", "bare"),
        (b"COMM", b"\x00eng\x00plain comment", "[eng] plain comment"),
        (b"COMM", b"\x01deu\xff\xfe" + "Titel".encode("utf-16-le") + b"\x00\x00\xff\xfe"
         + "Grüße".encode("utf-16-le"), "[deu] (Titel) Grüße"),
        (b"USLT", b"\x03eng\x00line one\nline two", "[eng] line one\\nline two"),
        (b"WXXX", b"\x01\xff\xfe" + "home".encode("utf-16-le") + b"\x00\x00http://example.org/\xe9",
         "(home) http://example.org/\u00e9"),
        (b"COMM", b"\x00en", None),          # too short for the language: bytes
        (b"TIT3", b"\x07text", None),        # no such encoding: bytes
        (b"TIT1", b"", None),                # empty: bytes
        (b"WOAR", b"http://x", None),        # not a text frame
    ]

    def test_each_encoding(self):
        path = self.write("encodings.mp3", mp3([(ident, content) for ident, content, _ in self.CASES]))
        result = dump(path)
        self.assertRan(result)
        lines = lines_of(result)[1:]
        self.assertEqual(len(lines), len(self.CASES))
        for line, (ident, content, shown) in zip(lines, self.CASES):
            with self.subTest(frame=ident, content=content):
                if shown is None:
                    shown = "<%d bytes>" % len(content) + "".join(" %02X" % b for b in content[:16])
                self.assertEqual(line, "  " + ident.decode() + "  " + shown)
        # --raw shows every one of them as bytes.
        raw = lines_of(dump("--raw", path))[1:]
        for line, (ident, content, _) in zip(raw, self.CASES):
            self.assertTrue(line.startswith("  %s  <%d bytes>" % (ident.decode(), len(content))), line)

    def test_json_keeps_the_frames_as_stored(self):
        path = self.write("encodings-json.mp3", mp3([(ident, content) for ident, content, _ in self.CASES]))
        result = dump("--json", path)
        self.assertRan(result)
        items = json.loads(result.stdout)[0]["items"]
        self.assertEqual([(i["name"].encode(), base64.b64decode(i["bytes"])) for i in items],
                         [(ident, content) for ident, content, _ in self.CASES])


class JsonTests(ToolTestCase):
    def test_samples_exactly(self):
        result = dump("--json", SAMPLE_MP3, SAMPLE_JPG)
        self.assertRan(result)
        document = json.loads(result.stdout.decode("utf-8"))
        self.assertEqual(len(document), 2)
        mp3_entry, jpg_entry = document
        self.assertEqual((mp3_entry["path"], mp3_entry["reader"], mp3_entry["result"], mp3_entry["message"]),
                         (SAMPLE_MP3, "id3", 0, ""))
        self.assertEqual(mp3_entry["items"],
                         [{"name": n, "text": t} for n, t in SAMPLE_TEXTS]
                         + [{"name": n, "bytes": base64.b64encode(c).decode()} for n, c in SAMPLE_FRAMES])
        self.assertEqual((jpg_entry["path"], jpg_entry["reader"], jpg_entry["result"]), (SAMPLE_JPG, "exif", 0))
        self.assertEqual(jpg_entry["items"][:2], [{"name": "Make", "text": "Zarvo"},
                                                  {"name": "Model", "text": "Sample Camera"}])
        last = jpg_entry["items"][-1]
        self.assertEqual(last["name"], "SubImage")
        self.assertEqual(base64.b64decode(last["bytes"]), thumbnail_of(read(SAMPLE_JPG)))
        self.assertTrue(all("text" in item for item in jpg_entry["items"][:-1]))

    def test_built_exif_file_exactly(self):
        thumb = bytes(range(256)) * 3
        data = exif_jpeg([(0x010F, ASCII, 6, ascii_value("Maker")), (0x0110, ASCII, 12, ascii_value("Model \"Q\"\\"))],
                         thumbnail=thumb, ifd1_extra=[(0x0103, SHORT, 1, short_value(6))])
        path = self.write("built.jpg", data)
        document = json.loads(dump("--json", path).stdout)
        self.assertEqual(document[0]["items"], [
            {"name": "Make", "text": "Maker"},
            {"name": "Model", "text": "Model \"Q\"\\"},
            {"name": "Compression", "text": "6"},
            {"name": "SubImage", "bytes": base64.b64encode(thumb).decode()},
        ])

    def test_hostile_names_and_texts_stay_valid_json(self):
        every_byte = bytes(b for b in range(1, 256))
        trailer = id3v1_trailer(title=every_byte[:30], artist=every_byte[30:60], album=every_byte[120:150],
                                comment=every_byte[225:253])
        frames = [(b'"\\\x01x', b"a"), (b"\x7f\x81\x9d\xff", b""), (b"\xe9t\x0a\x22", b"\x00\xff")]
        path = self.write("hostile.mp3", mp3(frames, trailer))
        result = dump("--json", path)
        self.assertRan(result)
        items = json.loads(result.stdout.decode("utf-8"))[0]["items"]
        self.assertEqual(items[0]["text"], cp1252(every_byte[:30]))
        self.assertEqual(items[1]["text"], cp1252(every_byte[30:60]))
        self.assertEqual(items[2]["text"], cp1252(every_byte[120:150]))
        self.assertEqual([(i["name"], base64.b64decode(i["bytes"])) for i in items[7:]],
                         [(cp1252(ident), content) for ident, content in frames])

    def test_failures_are_objects_with_the_library_message(self):
        not_exif = self.write("plain.jpg", jpeg_without_exif())
        short = self.write("short.mp3", b"ID3")
        missing = os.path.join(self.tmp, "missing.mp3")
        result = dump("--json", SAMPLE_MP3, missing, not_exif, short, "--exif")
        self.assertRan(result, 1)
        document = json.loads(result.stdout)
        self.assertEqual([(e["path"], e["result"], e["message"]) for e in document], [
            (SAMPLE_MP3, 2, "The file is not a JPEG file."),
            (missing, 1, "Could not find the file."),
            (not_exif, 3, "The JPEG file isn't contain Exif infomation."),
            (short, 2, "The file is not a JPEG file."),
        ])
        result = dump("--json", short)
        self.assertRan(result, 1)
        self.assertEqual(json.loads(result.stdout)[0]["message"], "Unknow error.")
        self.assertEqual(json.loads(result.stdout)[0]["result"], -1)

    def test_path_that_is_not_utf8(self):
        name = b"caf\xe9 \x01.mp3"
        path = self.write(name, read(SAMPLE_MP3))
        result = dump_bytes_args(b"--json", path)
        self.assertRan(result)
        entry = json.loads(result.stdout.decode("utf-8"))[0]
        self.assertTrue(entry["path"].endswith("caf\ufffd \x01.mp3"), entry["path"])
        self.assertEqual(len(entry["items"]), 14)

    def test_empty_walk_is_an_empty_array(self):
        empty = os.path.join(self.tmp, "empty-dir")
        os.makedirs(empty, exist_ok=True)
        result = dump("--json", "-r", empty)
        self.assertRan(result)
        self.assertEqual(json.loads(result.stdout), [])


class FilesTests(ToolTestCase):
    def test_thumbnail_byte_for_byte(self):
        built_thumb = b"\xFF\xD8" + bytes(range(256)) * 20 + b"\x00\x00\xFF\xD9"
        built = self.write("thumb-source.jpg", exif_jpeg([(0x010F, ASCII, 2, b"Z\x00")], thumbnail=built_thumb))
        for source, expected in ((SAMPLE_JPG, thumbnail_of(read(SAMPLE_JPG))), (built, built_thumb)):
            with self.subTest(source=source):
                target = os.path.join(self.tmp, "thumb-out.jpg")
                with open(target, "wb") as old:
                    old.write(b"old content, longer than nothing" * 1000)
                result = dump("--thumbnail", target, source)
                self.assertRan(result)
                self.assertEqual(read(target), expected)

    def test_thumbnail_missing(self):
        source = self.write("no-thumb.jpg", exif_jpeg([(0x010F, ASCII, 2, b"Z\x00")]))
        target = os.path.join(self.tmp, "never-written.jpg")
        result = dump("--thumbnail", target, source)
        self.assertRan(result, 1)
        self.assertIn(b"SubImage", result.stderr)
        self.assertFalse(os.path.exists(target))

    HOSTILE_FRAMES = [
        (b"../x", b"one"), (b"/etc", b"two"), (b"..\\.", b"three"), (b"\\..\\", b"four"), (b"a/..", b"five"),
        (b"CON\x00", b"six"), (b"....", b"seven"), (b".\x00\x00\x00", b"eight"), (b"C:\\w", b"nine"),
        (b"\xff\x01\n*", b"ten"), (b"APIC", b"eleven"), (b"APIC", b"twelve"),
    ]

    def snapshot(self, root):
        found = set()
        for directory, _, files in os.walk(root):
            for name in files:
                found.add(os.path.join(directory, name))
        return found

    def test_extract_stays_inside_dir(self):
        root = os.path.join(self.tmp, "extract-root")
        work = os.path.join(root, "work", "deep")
        os.makedirs(work)
        out = os.path.join(root, "work", "out")
        trailer = id3v1_trailer(title=b"text items are not extracted")
        # The files' own names are hostile too: dots, the separator of
        # Windows, device names of Windows, a way up and back.
        for name in ("...mp3", "a\\..\\b.mp3", "CON", "nul.mp3"):
            with open(os.path.join(work, name), "wb") as f:
                f.write(mp3(self.HOSTILE_FRAMES, trailer))
        given = ["../deep/...mp3", "./a\\..\\b.mp3", "CON", "nul.mp3", "../../work/deep/./CON"]
        before = self.snapshot(root)
        result = dump("--extract", "../out", *given, cwd=work)
        self.assertRan(result)
        written = self.snapshot(root) - before
        self.assertEqual(len(written), len(given) * len(self.HOSTILE_FRAMES))
        pattern = re.compile(r"^[A-Za-z0-9_-][A-Za-z0-9_.-]*\.(\d+)\.([A-Za-z0-9_-]+)\.bin$")
        keys = set()
        for path in written:
            self.assertEqual(os.path.dirname(path), out, path)
            name = os.path.basename(path)
            match = pattern.match(name)
            self.assertIsNotNone(match, name)
            self.assertNotIn("..", name)
            self.assertNotIn(name.split(".")[0].upper(), ("CON", "NUL", "AUX", "PRN"), name)
            number = int(match.group(1))
            # Item numbers count from 1 over all items: seven texts first.
            self.assertEqual(read(path), self.HOSTILE_FRAMES[number - 8][1], name)
            keys.add(name[:match.start(1) - 1])
        self.assertEqual(len(keys), len(given))

    def test_extract_keeps_files_of_colliding_names_apart(self):
        work = os.path.join(self.tmp, "collide")
        os.makedirs(work)
        for name, title in (("a b.mp3", b"\x00first"), ("a_b.mp3", b"\x00second"), ("A_B.mp3", b"\x00third")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(mp3([(b"TIT2", title)]))
        result = dump("--extract", "out", "a b.mp3", "a_b.mp3", "A_B.mp3", cwd=work)
        self.assertRan(result)
        contents = sorted(read(os.path.join(work, "out", n)) for n in os.listdir(os.path.join(work, "out")))
        self.assertEqual(contents, [b"\x00first", b"\x00second", b"\x00third"])

    @unittest.skipUnless(hasattr(os, "symlink"), "no symbolic links")
    def test_extract_does_not_write_through_a_link(self):
        work = os.path.join(self.tmp, "link")
        os.makedirs(os.path.join(work, "out"))
        with open(os.path.join(work, "a.mp3"), "wb") as f:
            f.write(mp3([(b"TIT2", b"\x00payload")]))
        victim = os.path.join(work, "victim")
        with open(victim, "wb") as f:
            f.write(b"untouched")
        os.symlink(victim, os.path.join(work, "out", "a.mp3.1.TIT2.bin"))
        for options, message in (([], b"exists already"), (["--overwrite"], b"is a symbolic link")):
            with self.subTest(options=options):
                result = dump("--extract", "out", *options, "a.mp3", cwd=work)
                self.assertRan(result, 1)
                self.assertIn(b"a.mp3.1.TIT2.bin: cannot be written: " + message, result.stderr)
                self.assertEqual(read(victim), b"untouched")

    def test_extract_replaces_files_only_with_overwrite(self):
        work = os.path.join(self.tmp, "again")
        os.makedirs(work)
        out = os.path.join(work, "out")

        def source(title, extra=()):
            with open(os.path.join(work, "a.mp3"), "wb") as f:
                f.write(mp3([(b"TIT2", title)] + list(extra)))

        source(b"\x00first")
        self.assertRan(dump("--extract", "out", "a.mp3", cwd=work))
        cases = [
            # (options, status, TIT2 afterwards)
            ([], 1, b"\x00first"),               # the clash is reported; the new item written all the same
            (["--overwrite"], 0, b"\x00second"),
        ]
        for options, status, kept in cases:
            with self.subTest(options=options):
                source(b"\x00second", [(b"PRIV", b"new item")])
                shutil.rmtree(os.path.join(out, "a.mp3.2.PRIV.bin"), ignore_errors=True)
                result = dump("--extract", "out", *options, "a.mp3", cwd=work)
                self.assertRan(result, status)
                self.assertEqual(read(os.path.join(out, "a.mp3.1.TIT2.bin")), kept)
                self.assertEqual(read(os.path.join(out, "a.mp3.2.PRIV.bin")), b"new item")
                if status:
                    self.assertEqual(result.stderr.decode().splitlines(), [
                        "zarvo-dump: out/a.mp3.1.TIT2.bin: cannot be written: exists already, not overwritten "
                        "(--overwrite replaces it)"])

    def test_files_out_print_no_dump_unless_asked(self):
        plain = dump(SAMPLE_JPG).stdout
        as_json = dump("--json", SAMPLE_MP3).stdout
        thumb = os.path.join(self.tmp, "quiet-thumb.jpg")
        cases = [
            # (options, expected standard output)
            (["--thumbnail", thumb, SAMPLE_JPG], b""),
            (["--thumbnail", thumb, "--dump", SAMPLE_JPG], plain),
            (["--extract", "quiet-1", SAMPLE_MP3], b""),
            (["--extract", "quiet-2", "--json", SAMPLE_MP3], b""),
            (["--extract", "quiet-3", "--dump", "--json", SAMPLE_MP3], as_json),
            (["--dump", SAMPLE_JPG], plain),
        ]
        for options, expected in cases:
            with self.subTest(options=options):
                result = dump(*options, cwd=self.tmp)
                self.assertRan(result)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.stderr, b"")
        self.assertEqual(len(os.listdir(os.path.join(self.tmp, "quiet-1"))), 7)


class JobsTests(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tree = os.path.join(cls.tmp, "tree")
        sample_mp3 = read(SAMPLE_MP3)
        sample_jpg = read(SAMPLE_JPG)
        cls.files = []
        for k in range(240):
            folder = os.path.join(cls.tree, "d%d" % (k % 7), "e%d" % (k % 3))
            os.makedirs(folder, exist_ok=True)
            kind = k % 6
            if kind == 0:
                data, ext = sample_mp3, "mp3"
            elif kind == 1:
                data, ext = sample_jpg, "jpg"
            elif kind == 2:
                data, ext = mp3([(b"TIT2", b"\x03song %d" % k), (b"APIC", bytes([k]) * (k * 7))],
                                id3v1_trailer(title=b"Title %d" % k, genre=k % 200)), "mp3"
            elif kind == 3:
                data, ext = exif_jpeg([(0x010F, ASCII, 8, ascii_value("Cam%04d" % k))],
                                      thumbnail=bytes([k]) * (k + 1), big_endian=k % 4 == 3), "jpg"
            elif kind == 4:
                data, ext = b"ID3" + bytes([k]), "mp3"  # too short: result -1
            else:
                data, ext = jpeg_without_exif(), "jpg"  # no Exif: result 3
            path = os.path.join(folder, "f%03d.%s" % (k, ext))
            with open(path, "wb") as out:
                out.write(data)
            cls.files.append(path)

    def test_j4_gives_the_output_of_j1(self):
        for mode in ([], ["--json"], ["--raw", "--bytes", "0"]):
            one = dump(*mode, "-r", "-j", "1", self.tree)
            self.assertRan(one, 1)
            self.assertGreater(len(one.stdout), 10000)
            for jobs in (["-j", "4"], []):  # no -j: one job per processor
                with self.subTest(mode=mode, jobs=jobs):
                    more = dump(*mode, "-r", *jobs, self.tree)
                    self.assertRan(more, 1)
                    self.assertEqual(more.stdout, one.stdout)
                    self.assertEqual(more.stderr, one.stderr)

    def test_messages_never_cut_a_line(self):
        for mode in ([], ["--json"]):
            with self.subTest(mode=mode):
                alone = dump(*mode, "-r", "-j", "3", self.tree)
                merged = subprocess.run([TOOL, "--compat"] + mode + ["-r", "-j", "3", self.tree], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
                lines = merged.stdout.split(b"\n")
                messages = [line for line in lines if line.startswith(b"zarvo-dump: ")]
                rest = [line for line in lines if not line.startswith(b"zarvo-dump: ")]
                self.assertEqual(len(messages), 80)
                self.assertEqual(b"\n".join(rest), alone.stdout)

    def test_walk_order_is_sorted_and_complete(self):
        result = dump("--json", "-r", "-j4", self.tree, SAMPLE_MP3, self.files[3])
        document = json.loads(result.stdout)
        paths = [entry["path"] for entry in document]
        self.assertEqual(paths, sorted(self.files) + [SAMPLE_MP3, self.files[3]])
        self.assertEqual(result.stderr.count(b"\n"), 80)  # one message per failed file
        self.assertNotIn(b"\r", result.stderr)  # no progress line: stderr is not a terminal

    def test_progress_line_on_a_terminal_only(self):
        controller, terminal = pty.openpty()
        try:
            process = subprocess.Popen([TOOL, "--compat", "-r", "-j", "2", self.tree], stdout=subprocess.DEVNULL,
                                       stderr=terminal, stdin=subprocess.DEVNULL)
            os.close(terminal)
            terminal = -1
            seen = b""
            while True:
                ready, _, _ = select.select([controller], [], [], 60)
                if not ready:
                    break
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            self.assertEqual(process.wait(timeout=60), 1)
        finally:
            if terminal >= 0:
                os.close(terminal)
            os.close(controller)
        self.assertRegex(seen, rb"\rzarvo-dump: \d+/240 files")
        self.assertIn(b"240/240 files", seen)


class ExitStatusTests(ToolTestCase):
    def test_statuses(self):
        missing = os.path.join(self.tmp, "missing.mp3")
        empty_dir = os.path.join(self.tmp, "nothing-here")
        os.makedirs(empty_dir, exist_ok=True)
        cases = [
            ([SAMPLE_MP3, SAMPLE_JPG], 0, b""),
            (["--id3", SAMPLE_JPG], 0, b""),                  # no ID3 in a JPEG: nothing to report
            (["-r", empty_dir], 0, b""),
            ([SAMPLE_MP3, missing], 1, b"missing.mp3: Could not find the file. (result 1)"),
            (["--exif", SAMPLE_MP3], 1, b"The file is not a JPEG file. (result 2)"),
            ([SAMPLES], 1, b"it is a directory (-r walks it)"),
            ([], 2, b"no PATH given"),
            (["--frobnicate", SAMPLE_MP3], 2, b"unknown option '--frobnicate'"),
            (["-j", "0", SAMPLE_MP3], 2, b"number of jobs"),
            (["-j", "many", SAMPLE_MP3], 2, b"number of jobs"),
            (["-j"], 2, b"needs a value"),
            (["--bytes", "-1", SAMPLE_MP3], 2, b"--bytes"),
            (["--exif", "--id3", SAMPLE_MP3], 2, b"exclude each other"),
            (["--thumbnail", "t.jpg", SAMPLE_JPG, SAMPLE_JPG], 2, b"exactly one"),
            (["--thumbnail", "t.jpg", "-r", SAMPLES], 2, b"exactly one"),
            (["--json=yes", SAMPLE_MP3], 2, b"takes no value"),
            (["--overwrite", SAMPLE_MP3], 2, b"--overwrite goes with --extract"),
            ([os.path.join(SAMPLES, "make-sample-jpeg.sh")], 1, b"neither a JPEG nor an MP3 file"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                result = dump(*args)
                self.assertRan(result, status)
                if message:
                    self.assertIn(message, result.stderr)
                else:
                    self.assertEqual(result.stderr, b"")
                if status == 2:
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(b"--help", result.stderr)

    def test_help_and_version(self):
        result = dump("--help")
        self.assertRan(result)
        self.assertTrue(result.stdout.startswith(b"Usage: zarvo-dump"))
        for option in (b"--json", b"--raw", b"--exif", b"--id3", b"--thumbnail", b"--extract", b"-r", b"-j"):
            self.assertIn(option, result.stdout)
        result = dump("--version")
        self.assertRan(result)
        version = os.environ.get("ZARVO_VERSION")
        if version:
            self.assertEqual(result.stdout, b"zarvo-dump " + version.encode() + b"\n")
        else:
            self.assertRegex(result.stdout, rb"^zarvo-dump \d+\.\d+\.\d+\n$")

    def test_double_dash_ends_the_options(self):
        work = os.path.join(self.tmp, "dash")
        os.makedirs(work, exist_ok=True)
        shutil.copy(SAMPLE_MP3, os.path.join(work, "--json"))
        result = dump("--", "--json", cwd=work)
        self.assertRan(result)
        self.assertEqual(lines_of(result)[:2], ["--json", "  Title    Zarvo Sample Tone"])

# ---- The default reading: ZarvoRead ----

EXIF_BASE = 12  # where the TIFF data of exif_jpeg's files starts: FF D8, FF E1, length, "Exif\0\0"


def frame_header(ident, size, version):
    """An ID3v2 frame header of its version's layout: ID3v2.2 three-byte
    identifier and size, ID3v2.3 plain sizes, ID3v2.4 sync-safe ones."""
    if version == 2:
        return ident + size.to_bytes(3, "big")
    return ident + (syncsafe(size) if version == 4 else struct.pack(">I", size)) + b"\x00\x00"


def id3v2_tag_of(frames, version):
    body = b"".join(frame_header(ident, len(content), version) + content for ident, content in frames) + bytes(16)
    return b"ID3" + bytes([version, 0, 0]) + syncsafe(len(body)) + body


def entry_value_offset(jpeg, ifd_at, index):
    """The file offset of a directory entry's value, read from the file
    here: the entry's own value field, or where its pointer leads."""
    base = EXIF_BASE
    order = ">" if jpeg[base:base + 2] == b"MM" else "<"
    entry = base + ifd_at + 2 + 12 * index
    kind, count = struct.unpack(order + "HI", jpeg[entry + 2:entry + 8])
    size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1}[kind] * count
    return entry + 8 if size <= 4 else base + struct.unpack(order + "I", jpeg[entry + 8:entry + 12])[0]


class ReadOutputTests(ToolTestCase):
    """The default output of ZarvoRead's items: exiftool's names, every
    directory, -G for the groups."""

    def test_sample_names_and_groups(self):
        cases = [
            # (options, path, lines expected among the block's, lines never in it)
            ([], SAMPLE_JPG, ["  ISO                      100", "  ExifOffset               178",
                              "  ExposureCompensation     -3/10"], ["ISOSpeedRatings", "SubImage"]),
            (["-G"], SAMPLE_JPG, ["  IFD0:Make                        Zarvo", "  ExifIFD:ISO                      100",
                                  "  IFD1:XResolution                 72/1"], ["  Make "]),
            ([], SAMPLE_MP3, ["  TIT2              Zarvo Sample Tone", "  Title             Zarvo Sample Tone",
                              "  Track             1", "  SampleRate        44100"], ["GenreID"]),
            (["-G", "--raw"], SAMPLE_MP3, ["  ID3v2_3:TIT2           <18 bytes> 00 5A 61 72 76 6F 20 53 61 6D 70 6C 65 20 54 6F ...",
                                           "  ID3v1:Genre            52", "  MPEG:MPEGAudioVersion  1"], ["  TIT2"]),
        ]
        for options, path, present, absent in cases:
            with self.subTest(options=options, path=path):
                result = read_dump(*options, path)
                self.assertRan(result)
                self.assertEqual(result.stderr, b"")
                lines = lines_of(result)
                self.assertEqual(lines[0], path)
                for line in present:
                    self.assertIn(line, lines)
                for text in absent:
                    self.assertFalse(any(text in line for line in lines), text)

    def test_thumbnail_is_the_last_item_of_ifd1(self):
        result = read_dump("-G", SAMPLE_JPG)
        self.assertRan(result)
        thumb = thumbnail_of(read(SAMPLE_JPG))
        name, value = lines_of(result)[-1].split(None, 1)
        self.assertEqual((name, value), ("IFD1:ThumbnailImage",
                                         "<%d bytes> %s ..." % (len(thumb), " ".join("%02X" % b for b in thumb[:16]))))

    def test_id3_versions_each_by_its_rules(self):
        cover = bytes(range(256)) * 2  # over 127 bytes: its v2.4 size differs from the plain one
        # The MPEG audio properties of mp3()'s frames follow the tags.
        audio = [("MPEGAudioVersion", "1"), ("AudioLayer", "3"), ("SampleRate", "44100"),
                 ("ChannelMode", "Joint Stereo"), ("AudioBitrate", "128000"), ("Duration", "0.052125")]
        cases = [
            # (version, frames, (name, value) of the frames' lines after the header)
            (2, [(b"TT2", b"\x00Old Title"), (b"COM", b"\x00eng\x00iTunes era"), (b"PIC", b"\x01\x02")],
             [("TT2", "Old Title"), ("COM", "[eng] iTunes era"), ("PIC", "<2 bytes> 01 02")]),
            (3, [(b"TIT2", b"\x00Three"), (b"TXXX", b"\x00key\x00value")],
             [("TIT2", "Three"), ("TXXX", "(key) value")]),
            (4, [(b"TIT2", b"\x03Four"), (b"APIC", cover), (b"TALB", b"\x03After the cover")],
             [("TIT2", "Four"), ("APIC", "<512 bytes> " + " ".join("%02X" % b for b in range(16)) + " ..."),
              ("TALB", "After the cover")]),
        ]
        for version, frames, expected in cases:
            with self.subTest(version=version):
                path = self.write("v2%d.mp3" % version, id3v2_tag_of(frames, version) + mp3())
                result = read_dump(path)
                self.assertRan(result)
                lines = lines_of(result)[1:]
                width = max(len(name) for name, _ in expected + audio)
                self.assertEqual(lines, ["  %-*s  %s" % (width, name, value) for name, value in expected + audio])
                grouped = lines_of(read_dump("-G", path))[1:]
                self.assertTrue(all(line.startswith("  ID3v2_%d:" % version) for line in grouped[:len(expected)]))
                self.assertTrue(all(line.startswith("  MPEG:") for line in grouped[len(expected):]))

    def test_photos_the_seven_exports_reject(self):
        sample = read(SAMPLE_JPG)
        cases = [
            # (name, content, compat result)
            ("trailer.jpg", sample + b"SEFT trailer..", 2),     # bytes after the end marker
            ("padded.jpg", sample + bytes(15), 2),
        ]
        expected = lines_of(read_dump(SAMPLE_JPG))[1:]
        for name, content, compat_result in cases:
            with self.subTest(name=name):
                path = self.write(name, content)
                result = read_dump(path)
                self.assertRan(result)
                self.assertEqual(lines_of(result)[1:], expected)
                self.assertEqual(json.loads(dump("--json", path).stdout)[0]["result"], compat_result)


class ReadJsonTests(ToolTestCase):
    """--json of the default reading: group, tag, type, count and offset
    beside each item's name and value; ZarvoRead's result and status."""

    def test_built_exif_file_exactly(self):
        thumb = bytes(range(256)) * 3
        data = exif_jpeg([(0x010F, ASCII, 6, ascii_value("Maker")), (0x0112, SHORT, 1, short_value(6))],
                         thumbnail=thumb, ifd1_extra=[(0x0103, SHORT, 1, short_value(6))])
        path = self.write("built-read.jpg", data)
        result = read_dump("--json", path)
        self.assertRan(result)
        entry = json.loads(result.stdout)[0]
        self.assertEqual({k: entry[k] for k in ("reader", "result", "message", "warnings")},
                         {"reader": "exif", "result": 0, "message": "", "warnings": 0})
        ifd1_at = 8 + 2 + 12 * 2 + 4 + 6  # IFD0 (two entries), then "Maker" padded to even length
        thumb_at = data.index(thumb) - EXIF_BASE

        def item(group, name, tag, kind, count, offset, text):
            return {"group": group, "name": name, "tag": tag, "type": kind, "count": count, "offset": offset,
                    "text": text}
        self.assertEqual(entry["items"], [
            item("IFD0", "Make", 0x010F, ASCII, 6, entry_value_offset(data, 8, 0), "Maker"),
            item("IFD0", "Orientation", 0x0112, SHORT, 1, entry_value_offset(data, 8, 1), "6"),
            item("IFD1", "Compression", 0x0103, SHORT, 1, entry_value_offset(data, ifd1_at, 0), "6"),
            item("IFD1", "ThumbnailOffset", 0x0201, LONG, 1, entry_value_offset(data, ifd1_at, 1), str(thumb_at)),
            item("IFD1", "ThumbnailLength", 0x0202, LONG, 1, entry_value_offset(data, ifd1_at, 2), str(len(thumb))),
            {"group": "IFD1", "name": "ThumbnailImage", "tag": 0x0201, "type": UNDEFINED, "count": len(thumb),
             "offset": EXIF_BASE + thumb_at, "bytes": base64.b64encode(thumb).decode(), "size": len(thumb)},
        ])

    def test_sample_mp3_exactly(self):
        result = read_dump("--json", SAMPLE_MP3)
        self.assertRan(result)
        entry = json.loads(result.stdout)[0]
        data = read(SAMPLE_MP3)
        frames = [item for item in entry["items"] if item["group"] == "ID3v2_3"]
        self.assertEqual([(i["name"], base64.b64decode(i["bytes"])) for i in frames],
                         [(n, c) for n, c in SAMPLE_FRAMES])
        for frame in frames:
            with self.subTest(frame=frame["name"]):
                content = base64.b64decode(frame["bytes"])
                self.assertEqual(frame["tag"], int.from_bytes(frame["name"].encode(), "big"))
                self.assertEqual((frame["type"], frame["count"], frame["size"]), (None, None, len(content)))
                self.assertEqual(data[frame["offset"]:frame["offset"] + len(content)], content)
        trailer = [item for item in entry["items"] if item["group"] == "ID3v1"]
        self.assertEqual([(i["name"], i["text"]) for i in trailer],
                         [("Title", "Zarvo Sample Tone"), ("Artist", "The Zarvo Developers"),
                          ("Album", "Caf\u00e9 Metadata"), ("Year", "2026"), ("Comment", "Generated for Zarvo"),
                          ("Track", "1"), ("Genre", "52")])
        self.assertTrue(all(i["tag"] is None and i["type"] is None and i["count"] is None for i in trailer))
        self.assertEqual(data[trailer[0]["offset"]:trailer[0]["offset"] + 17], b"Zarvo Sample Tone")
        audio = [item for item in entry["items"] if item["group"] == "MPEG"]
        self.assertEqual([(i["name"], i["text"]) for i in audio],
                         [("MPEGAudioVersion", "1"), ("AudioLayer", "3"), ("SampleRate", "44100"),
                          ("ChannelMode", "Joint Stereo"), ("AudioBitrate", "128000"), ("Duration", "0.52925")])
        # Like the ID3v1 fields, no tag, type or count; the first frame's offset.
        self.assertTrue(all(i["tag"] is None and i["type"] is None and i["count"] is None for i in audio))
        self.assertEqual(data[audio[0]["offset"]:audio[0]["offset"] + 2], b"\xff\xfb")
        # The sample has no VBR header: its length and bitrate come from its size.
        self.assertEqual([i["name"] for i in audio if i.get("estimated")], ["AudioBitrate", "Duration"])
        self.assertEqual(len(entry["items"]), len(frames) + len(trailer) + len(audio))

    def test_results_and_messages_of_the_status(self):
        missing = os.path.join(self.tmp, "missing.jpg")
        no_exif = self.write("no-exif.jpg", jpeg_without_exif())
        damaged = self.write("damaged-entry.jpg", exif_jpeg([(0x010F, ASCII, 2, b"Z\x00"), (0x0110, 99, 1, b"\x00")]))
        cases = [
            # (options, path, result, message, warnings, names of the items)
            ([], no_exif, 0, "", 0, []),                         # a photo without Exif is no error
            ([], missing, -2, "No such file or directory.", 0, []),
            ([], SAMPLES, -3, "The path names a directory.", 0, []),
            (["--exif"], SAMPLE_MP3, -7, "Not a JPEG file: it does not start with FF D8.", 0, []),
            (["--id3"], SAMPLE_JPG, 0, "", 0, []),
            ([], damaged, 0, None, 1, ["Make"]),                 # the entry of no known type is skipped
        ]
        for options, path, code, message, warnings, names in cases:
            with self.subTest(options=options, path=path):
                result = read_dump("--json", *options, path)
                self.assertRan(result, 0 if code == 0 else 1)
                entry = json.loads(result.stdout)[0]
                self.assertEqual((entry["result"], entry["warnings"]), (code, warnings))
                if message is not None:
                    self.assertEqual(entry["message"], message)
                else:
                    self.assertNotEqual(entry["message"], "")
                self.assertEqual([item["name"] for item in entry["items"]], names)

    def test_compat_records_have_no_new_members(self):
        document = json.loads(dump("--json", SAMPLE_MP3, SAMPLE_JPG).stdout)
        for entry in document:
            self.assertEqual(sorted(entry), ["items", "message", "path", "reader", "result"])
            for item in entry["items"]:
                self.assertIn(sorted(item), (["name", "text"], ["bytes", "name"]))


class ReadChoiceTests(ToolTestCase):
    """The default reading: the reader chosen by the file's content, by its
    name only where the content does not settle it; --exif and --id3 force
    a reader."""

    def test_reader_of_each_file(self):
        no_kind = "a file of no kind the library reads"
        cases = [
            # (name, content, options, reader, or the refusal's words when refused, result)
            ("damaged.jpg", b"not a photo at all", [], "exif", -7),      # the name: forced to Exif
            ("song.jpg", read(SAMPLE_MP3), [], "id3", 0),                 # read by its content
            ("untagged.jpg", b"ID3\x03\x00\x00" + bytes(4) + mp3(), [], "id3", 0),  # no items: by its start
            ("jpeg-start.mp3", read(SAMPLE_JPG), [], "exif", 0),
            ("photo-without-ending", read(SAMPLE_JPG), [], "exif", 0),
            ("tag-without-ending", read(SAMPLE_MP3), [], "id3", 0),
            ("scan.jfif", b"", [], "exif", -7),
            ("frames-without-ending", containers.mpeg_frames(), [], "id3", 0),  # an MPEG frame header first
            ("late-frames.mp3", b"junk" + containers.mpeg_frames(), [], "id3", 0),  # the name: forced to ID3
            ("tiff.jpg", containers.tiff(), [], "tiff", 0),               # the content wins over the name
            ("song.flac.mp3", b"fLaC" + bytes(40), [], "a file of a kind the library does not read (FLAC)", None),
            ("notes.txt", b"shopping list\n" * 20, [], no_kind, None),
            ("x.jpg.txt", b"\xFF", [], no_kind, None),
            ("forced-exif.txt", b"shopping list\n" * 20, ["--exif"], "exif", -7),
            ("forced-id3.txt", mp3(trailer=id3v1_trailer(title=b"Trailer only")), ["--id3"], "id3", 0),
            ("forced-id3.jpg", read(SAMPLE_JPG), ["--id3"], "id3", 0),
        ]
        self.assertReaderChoices(read_dump, "read-choice", cases)

    def test_messages_in_the_tools_style(self):
        missing = os.path.join(self.tmp, "missing.jpg")
        fifo = os.path.join(self.tmp, "pipe.mp3")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        damaged = self.write("warned.jpg", exif_jpeg([(0x010F, ASCII, 2, b"Z\x00"), (0x0110, 99, 1, b"\x00")]))
        cases = [
            # (arguments, exit status, standard error)
            ([missing], 1, "zarvo-dump: %s: No such file or directory. (result -2)\n" % missing),
            ([SAMPLES], 1, "zarvo-dump: %s: The path names a directory. (result -3); -r walks it\n" % SAMPLES),
            ([fifo], 1, "zarvo-dump: %s: Not a plain file: a device, pipe or socket. (result -5)\n" % fifo),
            ([self.write("no-exif-2.jpg", jpeg_without_exif())], 0, ""),
            ([damaged], 0, None),
            (["-G", "--compat", SAMPLE_JPG], 2, None),
        ]
        for args, status, stderr in cases:
            with self.subTest(args=args):
                result = read_dump(*args)
                self.assertRan(result, status)
                if stderr is not None:
                    self.assertEqual(result.stderr.decode(), stderr)
        warned = read_dump(damaged).stderr.decode()
        self.assertRegex(warned, r"^zarvo-dump: %s: 1 damaged part skipped, the rest read: .+\n$" % re.escape(damaged))


class ReadContainersTests(ToolTestCase):
    """Every container of Exif found by its first bytes, whatever its name;
    the kinds no reader reads skipped and counted by their kind; --compat
    reads JPEG and MP3 files only, as before."""

    def test_each_container_by_its_content(self):
        expected = [{"group": g, "name": n, "text": t} for g, n, t in containers.TIFF_ITEMS]
        for kind, name, content, reader in containers.CONTAINERS:
            for shown_as in (name, "misnamed.mp3"):
                with self.subTest(kind=kind, name=shown_as):
                    path = self.write(os.path.join("containers", kind.replace(" ", "_"), shown_as), content)
                    result = read_dump("--json", path)
                    self.assertRan(result)
                    entry = json.loads(result.stdout)[0]
                    self.assertEqual((entry["reader"], entry["result"], entry["warnings"]), (reader, 0, 0))
                    self.assertEqual([{k: item[k] for k in ("group", "name", "text")} for item in entry["items"]],
                                     expected)
                    self.assertEqual(lines_of(read_dump("-G", path))[1:], ["  IFD0:Make   abc", "  IFD0:Model  Model X"])

    def test_walk_counts_the_skipped_by_kind(self):
        tree = os.path.join(self.tmp, "kinds")
        files = [(name, content) for _, name, content, _ in containers.CONTAINERS]
        files += [(name, content) for _, name, content in containers.UNREAD_KINDS]
        files += [("second.flac", b"fLaC" + bytes(8)), ("notes.txt", b"notes"), ("list.m3u", b"a.mp3\n")]
        for name, content in files:
            self.write(os.path.join("kinds", name), content)
        result = read_dump("--json", "-r", tree)
        self.assertRan(result)
        readers = sorted(entry["reader"] for entry in json.loads(result.stdout))
        self.assertEqual(readers, sorted(reader for *_, reader in containers.CONTAINERS))
        # The kinds most skipped first, then in the order of the walk; the files of no kind known last.
        self.assertEqual(result.stderr.decode(),
                         "zarvo-dump: 11 files below the directories skipped: 2 FLAC, 1 AVI, 1 PSD, 1 MRW, 1 X3F, "
                         "1 MP4, 1 Ogg, 1 WAV, 2 of no kind known (--exif or --id3 reads them)\n")
        single = self.write(os.path.join("one-kind", "a.ogg"), b"OggS" + bytes(40))
        self.assertEqual(read_dump("-r", os.path.dirname(single)).stderr,
                         b"zarvo-dump: 1 file below the directories skipped: 1 Ogg (--exif or --id3 reads them)\n")
        # --compat: the containers are neither JPEG nor MP3, skipped as in 0.1.
        compat = dump("--json", "-r", tree)
        self.assertRan(compat)
        self.assertEqual(json.loads(compat.stdout), [])
        self.assertEqual(compat.stderr.decode(), "zarvo-dump: %d files below the directories skipped: neither JPEG "
                         "nor MP3 (--exif or --id3 reads them)\n" % len(files))

    def test_heif_thumbnail_written_out(self):
        coded = bytes(range(40))  # the thumbnail item's coded bytes, as stored
        for name, thumbnail in (("with.heic", coded), ("without.heic", None)):
            with self.subTest(name=name):
                path = self.write(os.path.join("heif-thumb", name), containers.heif(containers.tiff(), thumbnail=thumbnail))
                target = os.path.join(self.tmp, "heif-thumb", name + ".thumb")
                result = read_dump("--thumbnail", target, path)
                if thumbnail is None:
                    self.assertRan(result, 1)
                    self.assertIn(b"holds no thumbnail", result.stderr)
                else:
                    self.assertRan(result)
                    self.assertEqual(read(target), coded)
                    self.assertEqual(lines_of(read_dump("-G", path))[-1], "  HEIF:ThumbnailImage  <40 bytes> " +
                                     " ".join("%02X" % b for b in range(16)) + " ...")


class ReadFilesTests(ToolTestCase):
    """The files zarvo-dump writes, in the default reading."""

    def test_thumbnail_byte_for_byte(self):
        target = os.path.join(self.tmp, "read-thumb.jpg")
        result = read_dump("--thumbnail", target, SAMPLE_JPG)
        self.assertRan(result)
        self.assertEqual(read(target), thumbnail_of(read(SAMPLE_JPG)))
        source = self.write("read-no-thumb.jpg", exif_jpeg([(0x010F, ASCII, 2, b"Z\x00")]))
        result = read_dump("--thumbnail", os.path.join(self.tmp, "never.jpg"), source)
        self.assertRan(result, 1)
        self.assertIn(b'holds no thumbnail (no "ThumbnailImage" item)', result.stderr)

    def test_extract_writes_the_items_without_text(self):
        work = os.path.join(self.tmp, "read-extract")
        os.makedirs(work, exist_ok=True)
        shutil.copy(SAMPLE_MP3, os.path.join(work, "a.mp3"))
        shutil.copy(SAMPLE_JPG, os.path.join(work, "b.jpg"))
        result = read_dump("--extract", "out", "a.mp3", "b.jpg", cwd=work)
        self.assertRan(result)
        written = sorted(os.listdir(os.path.join(work, "out")))
        frames = ["a.mp3.%d.%s.bin" % (i + 1, name) for i, (name, _) in enumerate(SAMPLE_FRAMES)]
        thumbnail = [name for name in written if name.startswith("b.jpg.")]
        self.assertEqual(sorted(frames + thumbnail), written)
        self.assertEqual(len(thumbnail), 1)
        self.assertTrue(thumbnail[0].endswith(".ThumbnailImage.bin"))
        self.assertEqual(read(os.path.join(work, "out", thumbnail[0])), thumbnail_of(read(SAMPLE_JPG)))
        for (name, content), file_name in zip(SAMPLE_FRAMES, frames):
            self.assertEqual(read(os.path.join(work, "out", file_name)), content)

    def test_jobs_give_the_output_of_one(self):
        tree = os.path.join(self.tmp, "read-tree")
        for k in range(30):
            data = (read(SAMPLE_MP3), read(SAMPLE_JPG), jpeg_without_exif(), b"ID3" + bytes([k]))[k % 4]
            self.write(os.path.join("read-tree", "f%02d.%s" % (k, "jpg" if k % 4 in (1, 2) else "mp3")), data)
        for mode in ([], ["--json"], ["-G", "--raw"]):
            with self.subTest(mode=mode):
                one = read_dump(*mode, "-r", "-j", "1", tree)
                more = read_dump(*mode, "-r", "-j", "4", tree)
                self.assertEqual((more.returncode, more.stdout, more.stderr), (one.returncode, one.stdout, one.stderr))
                self.assertGreater(len(one.stdout), 5000)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
