#!/usr/bin/python3
"""Agreement of host/'s value decoders with exiftool and mutagen, file by file.

    compare_values_with_exiftool.py --dump path/to/zarvo_values_dump --corpus DIR [-v] [FILE...]

JPEG files (DIR/jpeg/** and DIR/formats/exiftool/*.jpg) that exiftool reads
Exif from: each Exif item's typed value against `exiftool -j -G1 -a -u -n -D`
(numbers within rounding, texts exactly; the decoded forms too: versions,
UserComment, ComponentsConfiguration, SceneType, FileSource and the APEX
values), its words against exiftool's default print (`exiftool -j -G1 -a -u
-D`), and the composites: GPS latitude, longitude and altitude against
exiftool's Composite tags under -n, the GPS time against GPSDateTime, the
capture times against SubSecDateTimeOriginal, SubSecCreateDate and
SubSecModifyDate (or the plain date and time where exiftool makes no
composite); the common photo fields against exiftool's values of their tags.

MP3 files (DIR/mp3/**/*.mp3 and DIR/formats/exiftool/*.mp3): each ID3v2
frame Zarvo decodes against mutagen's class for the frame parsing the same
bytes (text, desc, lang, mime, type, data, url, email, rating, count,
owner, the key mutagen files the frame under, TCON's genres); the ID3v1
genre and track against mutagen's reading of the trailer; the common song
fields (title, artists, album, album artist, track, disc and their totals,
genres, date) against mutagen's tags as a user loads them.

Every difference is either explained in EXPLAINED below, with its reason,
or it fails the comparison. Exit status: 0 when no difference is
unexplained, 1 otherwise, 77 (skipped) when exiftool, mutagen or the
corpus is missing.
"""
import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77

try:
    from mutagen.id3 import ID3, ID3TimeStamp, PairedTextFrame, TimeStampTextFrame, TCON
    from mutagen.id3._id3v1 import find_id3v1
except ImportError as failure:  # pragma: no cover - depends on the machine
    print("SKIPPED: mutagen is not installed (apt-get install python3-mutagen): %s" % failure)
    sys.exit(SKIPPED)

# The readings of exiftool's listing and of mutagen's frame classes that the
# comparisons of ZarvoRead's items already make.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_read_with_exiftool import (CONVERTED_UNDER_N, close, corpus_files as jpeg_files,  # noqa: E402
                                        exiftool_numbers, is_exif_group, load_json_keeping_duplicates,
                                        table_of, text_difference)
from compare_read_with_mutagen import corpus_files as mp3_files, parse_as_mutagen  # noqa: E402

STATS = collections.Counter()

# ---- What is compared elsewhere or not at all ---------------------------------

# (table, tag): the values exiftool converts even under -n that host/ decodes
# the same way; the typed value of every other one there (GPS coordinates
# and times, compared as the composites instead; offsets made absolute;
# texts joined or decoded by exiftool alone) is the stored value, not
# compared.
DECODED_FORMS = {("Exif", 0x9201), ("Exif", 0x9202), ("Exif", 0x9205), ("Exif", 0x0002), ("Exif", 0x9000),
                 ("Exif", 0xA000), ("GPS", 0x0000)}
STORED_NOT_CONVERTED = {key: why for key, why in CONVERTED_UNDER_N.items() if key not in DECODED_FORMS}

# The tags whose words are compared with exiftool's default print.
WORDED = {0x0112, 0x9209, 0x8822, 0x9207, 0x9208, 0xA403, 0xA001, 0x0128, 0xA406, 0xA402, 0xA217, 0x0103,
          0x0213, 0xA408, 0xA409, 0xA40A, 0xA407, 0xA40C, 0xA401, 0xA210, 0x829A, 0x829D, 0x920A,
          0x9201, 0x9202, 0x9205, 0x9101, 0xA300, 0xA301}

# ---- The known, explained differences ------------------------------------------

EXPLAINED = {
    "large-array": "exiftool shows an array of more than 500 numbers as '(large array ...)' without -m",
    "not-valid-utf8": (
        "an 8-bit text that is not UTF-8: Zarvo reads it as Latin-1, exiftool's JSON shows '?' for each "
        "byte that is not ASCII"),
    "jis-comment": (
        "UserComment in JIS: exiftool decodes JIS X 0208; host/ leaves the bytes (no JIS table), value none"),
    "short-comment": "UserComment shorter than its 8-byte code: exiftool shows the bytes as text, host/ none",
    "ref-letter": (
        "a GPS reference of another letter than N/S or E/W: exiftool takes anything but S (W) as north "
        "(east); host/ gives no coordinate"),
    "altitude-ref": (
        "GPSAltitudeRef other than 0 or 1: exiftool takes any non-zero as below sea level; host/ gives no "
        "altitude"),
    "not-a-date": (
        "a date and time that is not 'YYYY:MM:DD HH:MM:SS' (blank, zeros, cut short): exiftool still makes "
        "its composite of the text; host/ gives no time"),
    "mutagen-refuses": (
        "mutagen's class refuses the frame's bytes (text that does not decode in its encoding, a language "
        "that is not ASCII, ...); host/ decodes what it can, with U+FFFD for bytes that do not decode"),
    "time-stamp-normalised": (
        "mutagen rewrites TDRC-like time stamps in its own form; host/ keeps the text as stored"),
    "paired-text": (
        "TIPL/TMCL/IPLS: mutagen reads pairs (people); host/ gives the flat list of texts, compared flattened"),
    "v1-comment-track": (
        "ID3v1.1: the library reads a track only where the comment's 29th byte is zero and its 30th is not; "
        "mutagen always takes the 30th byte as the track"),
    "v1-year-time-stamp": (
        "the ID3v1 year as the date: mutagen makes it a time stamp, which writes a year of fewer than four "
        "digits with leading zeros ('0' as '0000'); host/ gives the field's text"),
    "v1-year-over-tyer": (
        "a tag with TYER but no TDRC, beside an ID3v1 trailer: mutagen merges the trailer's year as TDRC "
        "before it turns TYER into TDRC, so the trailer's year wins; host/ takes the frame's year, as "
        "mutagen prefers every other frame over the trailer"),
}

# ---- Helpers -----------------------------------------------------------------------


def as_number(text):
    """One number of exiftool's, or None for its 'undef'."""
    numbers = exiftool_numbers(text)
    return numbers[0] if numbers else None


def zarvo_numbers(value):
    """host/'s value as a list of numbers (None for a fraction over 0)."""
    if isinstance(value, list):
        return [None if v is None else float(v) for v in value]
    return [None if value is None else float(value)]


# ---- Exif: both sides ------------------------------------------------------------


def exiftool_listing(files, numbers):
    args = ["exiftool", "-j", "-G1", "-a", "-u", "-D"] + (["-n"] if numbers else [])
    out = subprocess.run(args + files, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    listing = {}
    for pairs in load_json_keeping_duplicates(out.decode("utf-8")):
        fields = collections.OrderedDict()
        records = []
        for key, value in pairs:
            if key == "SourceFile":
                source = value
                continue
            if ":" not in key or not isinstance(value, list):
                continue
            group, name = key.split(":", 1)
            entry = dict(value)
            fields.setdefault((group, name), entry.get("val"))
            if is_exif_group(group):
                ident = entry.get("id")
                tag = "ThumbnailImage" if ident == "Exif-ThumbnailImage" else int(ident)
                records.append((group, tag, name, entry.get("val")))
        listing[source] = (records, fields)
    return listing


def zarvo_listing(dump, files):
    listing = {}
    for start in range(0, len(files), 200):
        chunk = files[start:start + 200]
        out = subprocess.run([dump] + chunk, stdout=subprocess.PIPE, check=True).stdout
        for line in out.decode("utf-8").splitlines():
            record = json.loads(line)
            listing[record["path"]] = record
    return listing


def value_difference(group, item, value):
    tag, ours = item["tag"], item.get("value")
    key = (table_of(group), tag)
    if item["name"] == "ThumbnailImage" or key in STORED_NOT_CONVERTED:
        STATS["values not compared"] += 1
        return None
    if ours is None and item["type"] == 7 and not (table_of(group) == "Exif" and tag == 0x9286):
        STATS["values not compared"] += 1  # undefined data without a decoded form: bytes
        return None
    STATS["values compared"] += 1
    if isinstance(value, str) and value.startswith("(large array of "):
        return ("large-array", item["name"])
    if table_of(group) == "Exif" and tag == 0x9286:
        if ours is None:
            return ("jis-comment" if str(value) != "" else "short-comment", item["name"])
    if isinstance(ours, str):
        return text_difference(ours, str(value), tag, item["name"],
                               "%s:%s: %r, exiftool %r" % (group, item["name"], ours, value))
    try:
        theirs = exiftool_numbers(value)
    except ValueError:
        return ("value", "%s:%s: %r, exiftool %r" % (group, item["name"], ours, value))
    mine = zarvo_numbers(ours)
    if len(mine) == len(theirs) and all(close(a, b) for a, b in zip(mine, theirs)):
        return None
    return ("value", "%s:%s: %r, exiftool %r" % (group, item["name"], ours, value))


def print_difference(group, item, printed):
    if table_of(group) != "Exif" or item["tag"] not in WORDED:
        if group == "GPS" and item["tag"] == 0 and "print" in item:
            STATS["prints compared"] += 1
            if item["print"] != str(printed):
                return ("print", "%s:%s: %r, exiftool %r" % (group, item["name"], item["print"], printed))
        return None
    ours = item.get("print")
    if ours is None and item.get("value") is None:
        return None  # no value (a denominator of 0, bytes): compared as values
    STATS["prints compared"] += 1
    if ours == str(printed):
        return None
    return ("print", "%s:%s: %r, exiftool %r" % (group, item["name"], ours, printed))


def iso_of_exif(text):
    """exiftool's '2003:12:04 06:46:52.50+01:00' (or ...Z) as ISO 8601."""
    m = re.match(r"^(\d{4}):(\d{2}):(\d{2}) (\d{2}:\d{2}:\d{2}(?:\.\d+)?)(.*)$", str(text))
    if not m:
        return None
    return "%s-%s-%sT%s%s" % m.groups()


def composite_differences(record, fields):
    differences = []
    composite = record["composite"]
    gps = {name: value for (group, name), value in fields.items() if group == "GPS"}

    def compare_number(name, ours, theirs, reason_when_absent):
        STATS["composites compared"] += 1
        if theirs == "":
            theirs = None  # exiftool's composite of values it cannot read (inf, undef)
        if ours is None and theirs is None:
            return
        if ours is None or theirs is None or not close(float(ours), as_number(theirs)):
            differences.append((reason_when_absent() or "composite",
                                "%s: %r, exiftool %r" % (name, ours, theirs)))

    def ref_reason(ref_name, letters):
        ref = str(gps.get(ref_name, ""))
        return "ref-letter" if ref and ref[:1].upper() not in letters else None

    if "GPSLatitude" in gps:
        compare_number("latitude", composite.get("latitude"), fields.get(("Composite", "GPSLatitude")),
                       lambda: ref_reason("GPSLatitudeRef", "NS"))
    if "GPSLongitude" in gps:
        compare_number("longitude", composite.get("longitude"), fields.get(("Composite", "GPSLongitude")),
                       lambda: ref_reason("GPSLongitudeRef", "EW"))
    if "GPSAltitude" in gps:
        ref = gps.get("GPSAltitudeRef")
        compare_number("altitude", composite.get("altitude"), fields.get(("Composite", "GPSAltitude")),
                       lambda: "altitude-ref" if ref is not None and str(ref) not in ("0", "1") else None)
    theirs = fields.get(("Composite", "GPSDateTime"))
    if theirs is not None or composite.get("gps_time") is not None:
        STATS["composites compared"] += 1
        if iso_of_exif(theirs) != composite.get("gps_time"):
            differences.append(("not-a-date" if composite.get("gps_time") is None else "composite",
                                "gps_time: %r, exiftool %r" % (composite.get("gps_time"), theirs)))
    for ours_name, composite_name, plain in (("taken", "SubSecDateTimeOriginal", ("ExifIFD", "DateTimeOriginal")),
                                             ("digitized", "SubSecCreateDate", ("ExifIFD", "CreateDate")),
                                             ("modified", "SubSecModifyDate", ("IFD0", "ModifyDate"))):
        theirs = fields.get(("Composite", composite_name), fields.get(plain))
        ours = composite.get(ours_name)
        if theirs is None and ours is None:
            continue
        STATS["composites compared"] += 1
        if iso_of_exif(theirs) != ours:
            differences.append(("not-a-date" if ours is None else "composite",
                                "%s: %r, exiftool %r" % (ours_name, ours, theirs)))
    return differences


# The common photo fields and the tags exiftool lists them under (-n).
PHOTO_FIELDS = (
    ("make", [("IFD0", "Make")]), ("model", [("IFD0", "Model")]), ("lens", [("ExifIFD", "LensModel")]),
    ("width", [("ExifIFD", "ExifImageWidth"), ("IFD0", "ImageWidth")]),
    ("height", [("ExifIFD", "ExifImageHeight"), ("IFD0", "ImageHeight")]),
    ("orientation", [("IFD0", "Orientation")]), ("exposure_time", [("ExifIFD", "ExposureTime")]),
    ("f_number", [("ExifIFD", "FNumber")]), ("iso", [("ExifIFD", "ISO")]),
    ("focal_length", [("ExifIFD", "FocalLength")]),
)


def photo_field_differences(common, fields):
    """The common photo fields against exiftool's values of their tags: a
    field is present exactly where exiftool lists a usable value (a text
    not blank, a number above 0 for the exposure, f-number and focal
    length), and equal to it."""
    differences = []
    for name, sources in PHOTO_FIELDS:
        theirs = next((fields[s] for s in sources if s in fields), None)
        if isinstance(theirs, str) and not theirs.strip():
            theirs = None
        if theirs is not None and name not in ("make", "model", "lens"):
            numbers = exiftool_numbers(theirs)
            theirs = numbers[0] if numbers else None
            if name in ("exposure_time", "f_number", "focal_length") and not (theirs and theirs > 0):
                theirs = None
        ours = common.get(name)
        STATS["photo fields compared"] += 1
        if ours is None and theirs is None:
            continue
        if isinstance(ours, str) or isinstance(theirs, str):
            equal = ours == (theirs.rstrip() if isinstance(theirs, str) else theirs)
        else:
            equal = ours is not None and theirs is not None and close(float(ours), float(theirs))
        if not equal:
            differences.append(("photo", "%s: %r, exiftool %r" % (name, ours, theirs)))
    return differences


def compare_exif_file(record, numbers, prints, fields):
    differences = []
    items = [item for item in record["items"] if is_exif_group(item["group"])]
    theirs = collections.defaultdict(list)
    for group, tag, name, value in numbers:
        theirs[(group, tag)].append(value)
    printed = collections.defaultdict(list)
    for group, tag, name, value in prints:
        printed[(group, tag)].append(value)
    ours = collections.defaultdict(list)
    for item in items:
        ours[(item["group"], "ThumbnailImage" if item["name"] == "ThumbnailImage" else item["tag"])].append(item)
    for key, mine in ours.items():
        for index, item in enumerate(mine):
            if index >= len(theirs.get(key, [])):
                continue  # pairs are compared by compare_read_with_exiftool.py
            found = value_difference(key[0], item, theirs[key][index])
            if found:
                differences.append(found)
            if index < len(printed.get(key, [])):
                found = print_difference(key[0], item, printed[key][index])
                if found:
                    differences.append(found)
    differences += composite_differences(record, fields)
    differences += photo_field_differences(record["common"], fields)
    return differences


# ---- ID3 ---------------------------------------------------------------------------


def decodable(frame):
    """Whether host/ decodes frames of mutagen's frame's kind."""
    upgraded = frame._upgrade_frame() if len(type(frame).__name__) == 3 else frame
    fid = type(upgraded).__name__ if upgraded is not None else ""
    return fid[:1] in ("T", "W") or fid in ("COMM", "USLT", "APIC", "POPM", "UFID", "PRIV")


def mutagen_fields(frame):
    """The fields host/ decodes, from mutagen's frame."""
    fields = {}
    upgraded = frame._upgrade_frame() if len(type(frame).__name__) == 3 else frame
    if upgraded is not None:
        fields["key"] = upgraded.HashKey
    if isinstance(frame, PairedTextFrame):
        fields["text"] = [part for pair in frame.people for part in pair]
    elif hasattr(frame, "text"):
        text = frame.text
        fields["text"] = [str(t) for t in (text if isinstance(text, list) else [text])]
    for name in ("desc", "lang", "mime", "url", "email", "rating", "count", "owner"):
        if hasattr(frame, name):
            fields[name] = getattr(frame, name)
    if hasattr(frame, "type") and hasattr(frame, "mime"):
        fields["type"] = int(frame.type)
    if hasattr(frame, "data") and isinstance(frame.data, bytes):
        fields["data"] = frame.data.hex()
    if isinstance(frame, TCON):
        fields["genres"] = frame.genres
    return fields


def compare_id3_frame(item):
    major = int(item["group"][-1])
    frame = item.get("frame")
    data = item.get("data")
    if data is None:
        return []
    theirs, reason = parse_as_mutagen(major, item["name"], bytes.fromhex(data))
    if reason:
        return [("mutagen-refuses", item["name"])] if frame is not None else []
    if theirs is None or frame is None:
        if theirs is not None and frame is None and decodable(theirs):
            return [("frame-missing", "%s: mutagen reads %r" % (item["name"], theirs))]
        return []
    STATS["frames compared"] += 1
    fields = mutagen_fields(theirs)
    differences = []
    for name, expected in fields.items():
        ours = frame.get(name)
        if name == "owner" and "email" in frame:
            continue
        if name == "email":
            ours = frame.get("email")
        if name == "count" and ours is None and expected is None:
            continue
        if ours == expected:
            continue
        if name == "text" and isinstance(theirs, TimeStampTextFrame):
            differences.append(("time-stamp-normalised", "%s: %r, mutagen %r" % (item["name"], ours, expected)))
        elif name == "text" and isinstance(theirs, PairedTextFrame):
            differences.append(("paired-text", "%s: %r, mutagen %r" % (item["name"], ours, expected)))
        else:
            differences.append(("frame", "%s.%s: %r, mutagen %r" % (item["name"], name, ours, expected)))
    return differences


def compare_trailer(path, items):
    with open(path, "rb") as f:
        v1, _ = find_id3v1(f)
    v1 = v1 or {}
    ours = {item["name"]: item for item in items}
    differences = []
    if "Genre" in ours and ("TCON" in v1 or ours["Genre"].get("print") is not None):
        STATS["trailer values compared"] += 1
        theirs = v1["TCON"].genres[0] if "TCON" in v1 and v1["TCON"].genres else None
        if ours["Genre"].get("print") != theirs:
            differences.append(("v1", "Genre: %r, mutagen %r" % (ours["Genre"].get("print"), theirs)))
    if "Track" in ours or "TRCK" in v1:
        STATS["trailer values compared"] += 1
        theirs = int(str(v1["TRCK"])) if "TRCK" in v1 else None
        mine = ours["Track"].get("value") if "Track" in ours else None
        if mine != theirs:
            differences.append(("v1-comment-track" if "Track" not in ours else "v1",
                                "Track: %r, mutagen %r" % (mine, theirs)))
    return differences


def mutagen_song(path):
    try:
        tags = ID3(path)
    except Exception:  # noqa: BLE001 - any refusal counts as no tag
        return None
    song = {}

    def first(fid):
        return str(tags[fid].text[0]).strip() if fid in tags and tags[fid].text else None

    for key, fid in (("title", "TIT2"), ("album", "TALB"), ("album_artist", "TPE2")):
        if first(fid):
            song[key] = first(fid)
    if "TPE1" in tags:
        artists = [a for a in tags["TPE1"].text if a.strip()]
        if artists:
            song["artists"] = artists
    for key, fid in (("track", "TRCK"), ("disc", "TPOS")):
        text = first(fid)
        if text:
            number, _, total = text.partition("/")
            if number.strip().isdigit():
                song[key] = int(number)
            if total.strip().isdigit():
                song[key + "_total"] = int(total)
    if "TCON" in tags and tags["TCON"].genres:
        song["genres"] = tags["TCON"].genres
    if first("TDRC"):
        song["date"] = first("TDRC")
    return song


def compare_song(record, path):
    theirs = mutagen_song(path)
    if theirs is None:
        return []
    common = record["common"]
    differences = []
    for key in ("title", "artists", "album", "album_artist", "track", "track_total", "disc", "disc_total",
                "genres", "date"):
        STATS["song fields compared"] += 1
        if common.get(key) == theirs.get(key):
            continue
        differences.append((date_reason(record, common.get(key), theirs.get(key)) if key == "date" else "song",
                            "%s: %r, mutagen %r" % (key, common.get(key), theirs.get(key))))
    return differences


def date_reason(record, ours, theirs):
    """Why the recording dates differ, where it is known."""
    names = {item["name"] for item in record["items"] if item["group"].startswith("ID3v2")}
    v1_year = next((item.get("value") for item in record["items"]
                    if item["group"] == "ID3v1" and item["name"] == "Year"), None)
    if ours is not None and theirs == ID3TimeStamp(ours).text and ours == v1_year:
        return "v1-year-time-stamp"
    if "TYER" in names and "TDRC" not in names and theirs == v1_year:
        return "v1-year-over-tyer"
    return "song"


# ---- The run -------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if shutil.which("exiftool") is None:
        print("SKIPPED: exiftool is not installed (apt-get install libimage-exiftool-perl)")
        return SKIPPED
    if args.files:
        jpegs = [f for f in args.files if f.lower().endswith((".jpg", ".jpeg"))]
        mp3s = [f for f in args.files if f.lower().endswith(".mp3")]
    else:
        # The photos' values are compared on the JPEGs; the other containers
        # hand the same walk's items to the same decoders.
        jpegs = [path for path in jpeg_files(args.corpus, None) if path.lower().endswith((".jpg", ".jpeg"))]
        mp3s = mp3_files(args.corpus)
    if not jpegs and not mp3s:
        print("SKIPPED: no JPEG or MP3 files in the corpus at %s" % args.corpus)
        return SKIPPED

    rows = []
    if jpegs:
        numbers = exiftool_listing(jpegs, True)
        prints = exiftool_listing(jpegs, False)
        ours = zarvo_listing(args.dump, jpegs)
        for path in jpegs:
            records, fields = numbers.get(path, ([], {}))
            if not records:
                continue
            differences = compare_exif_file(ours[path], records, prints[path][0], fields)
            rows.append((path, differences))
    if mp3s:
        ours = zarvo_listing(args.dump, mp3s)
        for path in mp3s:
            record = ours[path]
            differences = []
            for item in record["items"]:
                if item["group"].startswith("ID3v2"):
                    differences += compare_id3_frame(item)
            differences += compare_trailer(path, [i for i in record["items"] if i["group"] == "ID3v1"])
            differences += compare_song(record, path)
            rows.append((path, differences))

    failing = [(p, d) for p, d in rows if any(kind not in EXPLAINED for kind, _ in d)]
    explained = [(p, d) for p, d in rows if d and (p, d) not in failing]
    equal = [p for p, d in rows if not d]
    print("Agreement of host/'s values with exiftool %s and mutagen on %d files:" %
          (subprocess.run(["exiftool", "-ver"], stdout=subprocess.PIPE).stdout.decode().strip(), len(rows)))
    for name in ("values compared", "values not compared", "prints compared", "composites compared",
                 "photo fields compared", "frames compared", "trailer values compared", "song fields compared"):
        print("  %-26s %6d" % (name, STATS[name]))
    print("  %-26s %6d" % ("files equal", len(equal)))
    print("  %-26s %6d" % ("differing, explained", len(explained)))
    print("  %-26s %6d" % ("differing, unexplained", len(failing)))
    for path, differences in explained + failing:
        shown = os.path.relpath(path, args.corpus) if path.startswith(args.corpus) else path
        print("  %s: %s" % (shown, ", ".join(sorted({kind for kind, _ in differences}))))
        bad = any(kind not in EXPLAINED for kind, _ in differences)
        for kind, detail in (differences if args.verbose or bad else []):
            print("      %s%s: %s" % ("" if kind in EXPLAINED else "UNEXPLAINED ", kind, detail))
    used = sorted({kind for _, d in explained + failing for kind, _ in d if kind in EXPLAINED})
    for kind in used:
        print("  [%s] %s" % (kind, EXPLAINED[kind]))
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
