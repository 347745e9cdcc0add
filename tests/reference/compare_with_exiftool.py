#!/usr/bin/env python3
"""Agreement with a reference reader: what Zarvo hands to its host for the
real files of the sample corpus, against what ExifTool reads from them.

    compare_with_exiftool.py --dump path/to/zarvo_reference_dump --corpus DIR [-v] [FILE...]

JPEG files (DIR/jpeg/**): the entries of IFD0, the Exif directory, IFD1 and
any later directory of the chain, in the order ExifTool lists them, each
with its tag number, field type, count and payload bytes as `exiftool -v3`
prints them. From those the expected name and value text follow by the
library's rules (tag-name table, "Unknow:$XXXX", decimal elements joined
by ";", rationals as n/d, ASCII up to its first zero, floating-point text
of 15 digits). The thumbnail must equal `exiftool -b -ThumbnailImage`.

MP3 files (DIR/mp3/**): the trailer's fields (from the raw 128 bytes that
ExifTool dumps as ID3v1) and every ID3v2 frame's identifier and content
bytes, in order, as ExifTool dumps them.

Where the library differs from ExifTool on purpose, the difference is
named in BY_DESIGN below, with its reason, and nowhere else; every file in
which one applies is listed in the report. Exit status: 0 when every file
agrees, 1 when one does not, 77 (skipped) when the corpus or exiftool is
missing.
"""
import argparse
import concurrent.futures
import decimal
import json
import math
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys

SKIPPED = 77

import threading
_STATS_LOCK = threading.Lock()
STATS = {"entries": 0, "thumbnails": 0, "trailers": 0, "frames": 0}


def count(what, n=1):
    with _STATS_LOCK:
        STATS[what] += n

# ---- The differences by design, in one place -------------------------------

BY_DESIGN = {
    "not-walked": (
        "GPS, interoperability, SubIFD and maker-note directories are not walked: the library "
        "nests only through the Exif directory pointer (0x8769). The GPS pointer (0x8825) is "
        "reported as an ordinary entry with its offset as text; the interoperability pointer "
        "(0xA005) is neither reported nor followed."),
    "maker-note-bytes": (
        "A maker note (0x927C, UNDEFINED) is one entry whose value text is its bytes in decimal; "
        "ExifTool's parse of it into a directory of its own is not comparable."),
    "pointers-and-thumbnail-tags": (
        "0x8769 (Exif pointer), 0xA005 and the thumbnail tags 0x0201/0x0202 are never reported; "
        "the thumbnail is delivered last as \"SubImage\"."),
    "exif-pointer-any-type": (
        "The Exif pointer (0x8769) is followed whatever its field type, its ValueOrOffset taken "
        "as the offset; ExifTool refuses a pointer of the wrong type and lists none of the "
        "directory's entries, so only the entries around them are compared."),
    "bad-field-type": (
        "An entry with a field type outside 1 to 12 (ExifTool skips it, or reads type 13 as an "
        "IFD pointer) is reported with the empty text."),
    "thumbnail-not-jpeg": (
        "The thumbnail is delivered as the bytes its two tags point at, whatever they hold; "
        "ExifTool extracts no ThumbnailImage whose bytes do not start as a JPEG (FF D8), as in "
        "its own sample images, whose image data is stripped."),
    "first-app1-only": (
        "Only the first APP1 segment is looked at, and the file must end with FF D9: a file "
        "whose first APP1 is not Exif gives 4, one that does not end FF D9 gives 2, where "
        "ExifTool still reads a later or truncated Exif segment."),
    "offset-outside-file": (
        "An offset that leads outside the file ends the call with -1 after the entries before "
        "it, where ExifTool warns and goes on; the entries before it must agree."),
    "id3v2-frame-layout": (
        "Every ID3v2 tag, version 2.2 included, is walked with 10-byte frame headers and 4-byte "
        "identifiers, and frame sizes are plain 32-bit numbers in every version; ExifTool reads "
        "v2.2's 6-byte headers and v2.4's sync-safe sizes."),
    "id3v2-as-stored": (
        "Frames are delivered as stored: unsynchronisation is not undone and the frame flags "
        "(data length indicator, compression) are not applied; ExifTool decodes them."),
    "id3v2-walk-end": (
        "The walk stops at a zero identifier byte (padding) and at the end of the tag's size, "
        "and reports a frame that runs past the end of the tag in full; ExifTool stops or "
        "warns at the first frame it cannot read."),
    "id3-tag-elsewhere": (
        "Only an ID3v2 tag at offset 0 is read; ExifTool also finds tags after other data or "
        "at the end of the file."),
}

# ---- The library's rules for names and value texts -------------------------

TAG_NAMES = {
    0x0100: "SubImageWidth", 0x0101: "SubImageLength", 0x0102: "SubImageBitsPerSample",
    0x0103: "Compression", 0x0106: "PhotometricInterpretation", 0x010E: "ImageDescription",
    0x010F: "Make", 0x0110: "Model", 0x0111: "StripOffsets", 0x0112: "Orientation",
    0x0115: "SamplesPerPixel", 0x0116: "RowsPerStrip", 0x0117: "StripByteConunts",
    0x011A: "XResolution", 0x011B: "YResolution", 0x011C: "PlanarConfiguration",
    0x0128: "ResolutionUnit", 0x0131: "Software", 0x0132: "DateTime", 0x013E: "WhitePoint",
    0x013F: "PrimaryChromaticities", 0x0201: "JpegIFOffset", 0x0202: "JpegIFByteCount",
    0x0211: "YCbCrCoefficients", 0x0212: "YCbCrSubSampling", 0x0213: "YCbCrPositioning",
    0x0214: "ReferenceBlackWhite", 0x8298: "Copyright", 0x829A: "ExposureTime",
    0x829D: "FNumber", 0x8822: "ExposureProgram", 0x8827: "ISOSpeedRatings",
    0x9000: "ExifVersion", 0x9003: "DateTimeOriginal", 0x9004: "DateTimeDigitized",
    0x9101: "ComponentConfiguration", 0x9102: "CompressedBitsPerPixel",
    0x9201: "ShutterSpeedValue", 0x9202: "ApertureValue", 0x9203: "BrightnessValue",
    0x9204: "ExposureBiasValue", 0x9205: "MaxApertureValue", 0x9206: "SubjectDistance",
    0x9207: "MeteringMode", 0x9208: "LightSource", 0x9209: "Flash", 0x920A: "FocalLength",
    0x927C: "MakerNote", 0x9286: "UserComment", 0xA000: "FlashPixVersion",
    0xA001: "ColorSpace", 0xA002: "ExifImageWidth", 0xA003: "ExifImageHeight",
    0xA004: "RelatedSoundFile", 0xA20E: "FocalPlaneXResolution",
    0xA20F: "FocalPlaneYResolution", 0xA210: "FocalPlaneResolutionUnit",
    0xA217: "SensingMethod", 0xA300: "FileSource", 0xA301: "SceneType",
    0xA401: "CustomRendered", 0xA402: "ExposureMode", 0xA403: "WhiteBalance",
    0xA404: "DigitalZoomRatio", 0xA405: "FocalLengthIn35mmFilm", 0xA406: "SceneCaptureType",
    0xA407: "GainControl", 0xA408: "Contrast", 0xA409: "Saturation", 0xA40A: "Sharpness",
    0xA40B: "DeviceSettingDescription", 0xA40C: "SubjectDistanceRange",
}
assert len(TAG_NAMES) == 72

# ExifTool's format names and the TIFF field types they stand for.
FORMATS = {
    "int8u": 1, "string": 2, "int16u": 3, "int32u": 4, "rational64u": 5, "int8s": 6,
    "undef": 7, "int16s": 8, "int32s": 9, "rational64s": 10, "float": 11, "double": 12,
    "ifd": 13, "int64u": 16, "int64s": 17, "ifd64": 18,
}
ELEMENT_SIZE = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
SKIPPED_TAGS = {0x0201, 0x0202, 0x8769, 0xA005}
UNKNOWN_RUN = ("(the entries of a directory exiftool does not read)", None)

# Windows-1252, the ANSI code page of the native build.
_CP1252_HIGH = [0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C,
                0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D,
                0x017E, 0x0178]


def ansi(data):
    return "".join(chr(_CP1252_HIGH[b - 0x80]) if 0x80 <= b < 0xA0 else chr(b) for b in data)


def tag_name(tag):
    return TAG_NAMES.get(tag, "Unknow:$%04X" % tag)


def float_text(value):
    """The 15-digit text of a FLOAT or DOUBLE element."""
    if math.isnan(value):
        return "NAN"
    if math.isinf(value):
        return "-INF" if value < 0 else "INF"
    if value == 0:
        return "0"
    exact = decimal.Decimal(abs(value))
    power = exact.adjusted()
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        scaled = exact.scaleb(-power).quantize(decimal.Decimal("1." + "0" * 17), rounding=decimal.ROUND_HALF_EVEN)
        if scaled >= 10:
            scaled = (scaled / 10).quantize(decimal.Decimal("1." + "0" * 17), rounding=decimal.ROUND_HALF_EVEN)
            power += 1
    digits = str(scaled).replace(".", "")[:18]
    kept = int(digits[:15])
    if digits[15] >= "5":
        kept += 1
    kept = str(kept)
    if len(kept) > 15:
        kept = "1"
        power += 1
    kept = kept.rstrip("0") or "0"
    sign = "-" if value < 0 else ""
    if -4 <= power <= 14:
        if power >= 0:
            whole = power + 1
            if len(kept) <= whole:
                return sign + kept + "0" * (whole - len(kept))
            return sign + kept[:whole] + "." + kept[whole:]
        return sign + "0." + "0" * (-power - 1) + kept
    text = sign + kept[0]
    if len(kept) > 1:
        text += "." + kept[1:]
    return text + "E" + ("-" if power < 0 else "") + str(abs(power))


def value_text(ftype, count, payload, big):
    """The value text of an entry from its type, count and payload bytes."""
    size = ELEMENT_SIZE.get(ftype, 0)
    if size == 0 or count == 0 or count >= 2 ** 31:
        return ""
    if ftype == 2:
        data = payload[:count]
        end = data.find(b"\0")
        return ansi(data if end < 0 else data[:end])
    o = ">" if big else "<"
    parts = []
    for i in range(count):
        e = payload[i * size:(i + 1) * size]
        if ftype in (1, 7):
            parts.append(str(e[0]))
        elif ftype == 6:
            parts.append(str(struct.unpack("b", e)[0]))
        elif ftype == 3:
            parts.append(str(struct.unpack(o + "H", e)[0]))
        elif ftype == 8:
            parts.append(str(struct.unpack(o + "h", e)[0]))
        elif ftype == 4:
            parts.append(str(struct.unpack(o + "I", e)[0]))
        elif ftype == 9:
            parts.append(str(struct.unpack(o + "i", e)[0]))
        elif ftype == 5:
            parts.append("%d/%d" % struct.unpack(o + "II", e))
        elif ftype == 10:
            parts.append("%d/%d" % struct.unpack(o + "ii", e))
        elif ftype == 11:
            parts.append(float_text(struct.unpack(o + "f", e)[0]))
        elif ftype == 12:
            parts.append(float_text(struct.unpack(o + "d", e)[0]))
    return ";".join(parts)


# ---- Reading exiftool's listing ---------------------------------------------

ANY_DIR_RE = re.compile(r"^\+ \[(\S+) directory")
TAG_RE = re.compile(r"^- Tag 0x([0-9a-f]{4}) \((\d+) bytes, (\w+)(?:\[(\d+)\])?")
ID3_TAG_RE = re.compile(r"^- Tag '(.+)' \((\d+) bytes")
DUMP_RE = re.compile(r"^([0-9a-f]{4,}): ((?:[0-9a-f]{2} )*[0-9a-f]{2})")
CHAIN_RE = re.compile(r"^IFD\d+$")


def split_depth(line):
    """Nesting depth (number of '| ' bars) and the rest of a -v3 line."""
    body = line[2:] if line.startswith("  ") else line
    depth = 0
    while body.startswith("| "):
        depth += 1
        body = body[2:]
    return depth, body.strip()


def exiftool(*args):
    return subprocess.run(["exiftool"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300).stdout


def listing_entries(lines, walked_names):
    """The entries of the directories that the library walks, in listing
    order, each a dict of its directory, tag, size in bytes, format, count,
    dump offset and dumped bytes, and the warnings ExifTool gives among them.
    A directory counts when walked_names(its name) holds and the same is true
    of every directory around it. Also gives the names of the directories
    that do not count."""
    stack = []  # (depth of its entries, name, walked)
    entries = []
    skipped = set()
    pending = None
    for raw in lines:
        depth, body = split_depth(raw)
        while stack and stack[-1][0] > depth:
            stack.pop()
        if pending is not None:
            m = DUMP_RE.match(body)
            if m:
                pending["offset"] = int(m.group(1), 16)
                pending["dumped"] = bytes.fromhex(m.group(2))
            entries.append(pending)
            pending = None
        m = ANY_DIR_RE.match(body)
        if m:
            name = m.group(1)
            outer = all(s[2] for s in stack)
            walked = outer and walked_names(name)
            if not walked and outer:
                skipped.add(name)
            stack.append((depth + 1, name, walked))
            continue
        m = TAG_RE.match(body)
        if m and stack and stack[-1][0] == depth and all(s[2] for s in stack):
            pending = {"dir": stack[-1][1], "tag": int(m.group(1), 16), "size": int(m.group(2)),
                       "format": m.group(3), "count": int(m.group(4) or 0), "offset": None, "dumped": b""}
            continue
        if body.startswith("Warning = ") and stack and all(s[2] for s in stack):
            entries.append({"warning": body[len("Warning = "):]})
    if pending is not None:
        entries.append(pending)
    return entries, skipped


# ---- One JPEG ---------------------------------------------------------------

def container_verdict(data):
    """What the container checks give: 2, 3, 4 or None (Exif found)."""
    if len(data) < 2:
        return -1
    if data[:2] != b"\xff\xd8" or data[-2:] != b"\xff\xd9":
        return 2
    pos = 2
    while True:
        if pos + 4 > len(data):
            return -1
        marker, length = data[pos:pos + 2], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker == b"\xff\xe1":
            header = data[pos + 4:pos + 18]
            ident = header[:6].split(b"\0")[0]
            if ident != b"Exif":
                return 4
            big = header[6:8] == b"MM"
            if struct.unpack(">H" if big else "<H", header[8:10])[0] != 42:
                return 4
            return None
        pos += 2 + length
        if pos + 2 >= len(data):
            return 3


# A command put before the library's host, for instance valgrind.
WRAPPER = shlex.split(os.environ.get("ZARVO_TEST_WRAPPER", ""))


class HostFailed(Exception):
    pass


def ours(dump, kind, path):
    run = subprocess.run(WRAPPER + [dump, kind, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    if run.returncode != 0:
        raise HostFailed("the host exited with %d: %s" % (run.returncode, run.stderr.decode("latin-1")[-2000:]))
    return json.loads(run.stdout.decode("ascii"))


def compare_jpeg(dump, path):
    """(problems, by-design reasons used) for one JPEG file."""
    data = open(path, "rb").read()
    got = ours(dump, "exif", path)
    listing = exiftool("-v3", path).decode("latin-1").splitlines()
    design = set()
    problems = []

    walked = lambda name: name == "ExifIFD" or CHAIN_RE.match(name) is not None
    entries, skipped = listing_entries(listing, walked)
    if skipped & {"GPS", "InteropIFD", "SubIFD", "SubIFD1"} or any(s.startswith("MakerNote") for s in skipped):
        design.add("not-walked")
    big = any(l.strip() == "ExifByteOrder = MM" for l in listing)

    verdict = container_verdict(data)
    if verdict in (2, 3, 4):
        if got["result"] != verdict or got["items"]:
            problems.append("result %d with %d items, the container says %d" % (got["result"], len(got["items"]), verdict))
        if entries:
            design.add("first-app1-only")
        return problems, design

    expected = []
    refused_pointer = False
    for e in entries:
        if "warning" in e:
            # ExifTool does not follow an Exif pointer of another field
            # type; the library takes its ValueOrOffset all the same.
            refused_pointer |= bool(re.match(r"Wrong format \(\w+\) for \w+ 0x8769", e["warning"]))
            continue
        tag, ftype = e["tag"], FORMATS.get(e["format"], 0)
        if tag == 0x8769 and refused_pointer:
            design.add("exif-pointer-any-type")
            expected.append(UNKNOWN_RUN)
            refused_pointer = False
            continue
        if tag in SKIPPED_TAGS:
            design.add("pointers-and-thumbnail-tags")
            continue
        if tag == 0x927C:
            design.add("maker-note-bytes")
        if e["offset"] is None and e["size"] != 0:
            problems.append("exiftool dumps no bytes for tag 0x%04x" % tag)
            continue
        payload = data[e["offset"]:e["offset"] + e["size"]] if e["size"] else b""
        if not payload.startswith(e["dumped"][:len(payload)]):
            problems.append("exiftool's dump of tag 0x%04x is not the file's bytes" % tag)
        if ftype not in ELEMENT_SIZE:
            design.add("bad-field-type")
        expected.append((tag_name(tag), value_text(ftype, e["count"], payload, big)))

    items = got["items"]
    thumbnail = None
    if items and items[-1]["name"] == "SubImage" and "bytes" in items[-1]:
        thumbnail = bytes.fromhex(items[-1]["bytes"])
        items = items[:-1]
    texts = [(i["name"], i.get("text")) for i in items]

    if UNKNOWN_RUN in expected:
        # The entries of a directory ExifTool did not read stand where the
        # marker is: what comes before and after it must agree.
        at = expected.index(UNKNOWN_RUN)
        before, after = expected[:at], expected[at + 1:]
        if texts[:len(before)] == before and len(texts) >= len(before) + len(after) and \
                texts[len(texts) - len(after):] == after:
            texts, expected = [], []
        else:
            expected = before + [("(entries exiftool does not read)", None)] + after
    if got["result"] == -1:
        design.add("offset-outside-file")
        if texts != expected[:len(texts)]:
            problems.append(first_difference(texts, expected))
    elif got["result"] != 0:
        problems.append("result %d" % got["result"])
    elif texts != expected:
        problems.append(first_difference(texts, expected))

    reference = exiftool("-b", "-ThumbnailImage", path)
    if got["result"] == 0 and not reference and thumbnail and not thumbnail.startswith(b"\xff\xd8"):
        design.add("thumbnail-not-jpeg")
    elif got["result"] == 0 and (thumbnail or b"") != reference:
        problems.append("thumbnail: ours %s bytes, exiftool's %d bytes" %
                        ("no" if thumbnail is None else len(thumbnail), len(reference)))
    elif reference:
        count("thumbnails")
    if not problems:
        count("entries", len(items))
    return problems, design


def first_difference(got, expected):
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            return "item %d: ours %r, expected %r" % (i, shorten(g), shorten(e))
    return "ours has %d items, expected %d (next expected: %r, next of ours: %r)" % (
        len(got), len(expected), shorten(expected[len(got)]) if len(expected) > len(got) else None,
        shorten(got[len(expected)]) if len(got) > len(expected) else None)


def shorten(item):
    name, text = item
    return (name, text if text is None or len(text) <= 60 else text[:60] + "...")


# ---- One MP3 ----------------------------------------------------------------

TRAILER_FIELDS = [("Title", 3, 30), ("Artist", 33, 30), ("Album", 63, 30), ("Year", 93, 4), ("Comment", 97, 30)]


ID3_DIR_RE = re.compile(r"^\+ \[ID3v2_(\d) directory, (\d+) bytes\]")
FRAME_DIR_RE = re.compile(r"^\+ \[(.+) directory, (\d+) bytes\]")


def id3v2_frames(listing):
    """ExifTool's ID3v2 frames in order: id, size and, when it dumps the
    content, its file offset and the dumped bytes. A frame that ExifTool
    reads as a directory of its own (PRIV, for one) comes without them."""
    frames = []
    inside = False
    for line in listing:
        if not line.startswith("  "):
            inside = False
            continue
        depth, body = split_depth(line)
        if depth == 0:
            inside = ID3_DIR_RE.match(body) is not None
            continue
        if not inside or depth != 1:
            continue
        m = ID3_TAG_RE.match(body)
        if m:
            frames.append({"id": m.group(1), "size": int(m.group(2)), "offset": None, "dumped": b""})
            continue
        m = FRAME_DIR_RE.match(body)
        if m:
            frames.append({"id": m.group(1), "size": int(m.group(2)), "offset": None, "dumped": b""})
            continue
        m = DUMP_RE.match(body)
        if m and frames and frames[-1]["offset"] is None and frames[-1]["size"] and not frames[-1]["dumped"]:
            frames[-1]["offset"] = int(m.group(1), 16)
            frames[-1]["dumped"] = bytes.fromhex(m.group(2))
    return frames


def compare_mp3(dump, path):
    data = open(path, "rb").read()
    got = ours(dump, "id3", path)
    listing = exiftool("-v3", path).decode("latin-1").splitlines()
    design = set()
    problems = []
    items = got["items"]
    if got["result"] not in (0, -1):
        problems.append("result %d" % got["result"])

    # The trailer: the seven values come first when the last 128 bytes
    # begin "TAG", and ExifTool lists that block as ID3v1.
    listed_at = None
    for i, line in enumerate(listing):
        if line.startswith("ID3v1"):
            for l in listing[i + 1:i + 8]:
                m = DUMP_RE.match(split_depth(l)[1])
                if m:
                    listed_at = int(m.group(1), 16) - 3  # the dump of the Title field
                    break
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        if listed_at != len(data) - 128:
            problems.append("exiftool does not list the trailer at the end of the file")
        trailer = data[-128:]
        expected = [(name, ansi(trailer[at:at + width].split(b"\0")[0])) for name, at, width in TRAILER_FIELDS]
        expected.append(("Genre", "(a name)" if trailer[127] < 148 else ""))
        expected.append(("GenreID", str(trailer[127])))
        got_trailer = [(i["name"], i.get("text")) for i in items[:7]]
        if got_trailer[5:6] and got_trailer[5][1] and trailer[127] < 148:
            got_trailer[5] = ("Genre", "(a name)")
        if got_trailer != expected:
            problems.append("trailer: " + first_difference(got_trailer, expected))
        else:
            count("trailers")
        items = items[7:]
    elif listed_at is not None:
        problems.append("exiftool lists a trailer that is not at the end of the file")

    # The frames.
    frames = id3v2_frames(listing)
    ours_frames = [(i["name"].encode("latin-1"), bytes.fromhex(i.get("bytes", ""))) for i in items]
    header = data[:10]
    if len(header) < 10 or header[:3] != b"ID3" or header[3] > 4:
        if ours_frames:
            problems.append("frames reported without a tag at offset 0")
        if frames:
            design.add("id3-tag-elsewhere")
        return problems, design
    version, flags = header[3], header[5]
    if version <= 2:
        # Six-byte headers and three-letter identifiers: the library's
        # reading of them as 10-byte headers cannot agree with ExifTool.
        if frames:
            design.add("id3v2-frame-layout")
        return problems, design
    if flags & 0x80:
        design.add("id3v2-as-stored")

    for i, f in enumerate(frames):
        if i >= len(ours_frames):
            if got["result"] == 0:
                problems.append("exiftool lists %d frames, ours %d (next: %s)" % (len(frames), len(ours_frames), f["id"]))
            break
        name, content = ours_frames[i]
        if name != f["id"].encode("latin-1"):
            problems.append("frame %d: ours %r, exiftool's %r" % (i, name, f["id"]))
            break
        if len(content) != f["size"]:
            if version == 4 and f["size"] >= 0x80:
                # A sync-safe size read as a plain number: from here on the
                # walk reads other bytes than ExifTool's.
                design.add("id3v2-frame-layout")
                break
            if flags & 0x80:
                design.add("id3v2-as-stored")
                break
            problems.append("frame %d (%s): %d bytes, exiftool's %d" % (i, f["id"], len(content), f["size"]))
            break
        if f["offset"] is not None:
            stored = data[f["offset"]:f["offset"] + f["size"]]
            if not stored.startswith(f["dumped"]):
                # ExifTool dumps its decoded copy of an unsynchronised tag.
                if flags & 0x80:
                    design.add("id3v2-as-stored")
                    continue
                problems.append("frame %d (%s): exiftool's dump is not the file's bytes at %d" % (i, f["id"], f["offset"]))
                continue
            if content != stored:
                problems.append("frame %d (%s): bytes differ from the file's at %d" % (i, f["id"], f["offset"]))
                continue
        count("frames")
    else:
        if len(ours_frames) > len(frames):
            design.add("id3v2-walk-end")
    return problems, design


# ---- Driver -----------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    if shutil.which("exiftool") is None:
        print("SKIPPED: exiftool is not installed (Debian package libimage-exiftool-perl)")
        return SKIPPED
    files = list(args.files)
    if not files:
        if not os.path.isdir(args.corpus):
            print("SKIPPED: no sample corpus at %s" % args.corpus)
            return SKIPPED
        for root, _, names in os.walk(args.corpus):
            for name in names:
                if name.lower().endswith((".jpg", ".jpeg", ".mp3")):
                    files.append(os.path.join(root, name))
        files.sort()
    if not files:
        print("SKIPPED: no JPEG or MP3 files under %s" % args.corpus)
        return SKIPPED

    def check(path):
        compare = compare_mp3 if path.lower().endswith(".mp3") else compare_jpeg
        try:
            return path, compare(args.dump, path)
        except HostFailed as failure:
            return path, ([str(failure)], set())

    failed = 0
    used = {}
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, cores)) as pool:
        for path, (problems, design) in pool.map(check, files):
            rel = os.path.relpath(path, args.corpus) if not args.files else path
            for reason in design:
                used.setdefault(reason, []).append(rel)
            if problems:
                failed += 1
                print("DIFFERS %s" % rel)
                for p in problems:
                    print("    " + p)
            elif args.verbose:
                print("agrees  %s%s" % (rel, " (by design: %s)" % ", ".join(sorted(design)) if design else ""))

    print("\n%d files compared with exiftool, %d differ. Agreeing: %d Exif entries, %d thumbnails, "
          "%d ID3v1 trailers, %d ID3v2 frames." % (len(files), failed, STATS["entries"], STATS["thumbnails"],
                                                    STATS["trailers"], STATS["frames"]))
    if used:
        print("Differences by design, and the files where they showed:")
        for reason in sorted(used):
            print("  %s (%d files): %s" % (reason, len(used[reason]), BY_DESIGN[reason]))
            if args.verbose:
                for rel in sorted(used[reason]):
                    print("      " + rel)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
