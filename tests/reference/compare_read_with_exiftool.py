#!/usr/bin/python3
"""Agreement of ZarvoRead's Exif items with exiftool, file by file.

    compare_read_with_exiftool.py --dump path/to/zarvo_read_json --corpus DIR
        [--samples DIR] [-v] [FILE...]

For every JPEG of DIR/jpeg/**, every file of DIR/formats/** of a container
ZarvoRead reads (JPEG, TIFF and its RAW formats, RAF, HEIF, CR3, PNG, WebP,
JPEG XL) and every file of the samples directory (the containers made by
make-container-samples.sh) that exiftool reads Exif from (it lists a tag in
IFD0, ExifIFD, GPS, InteropIFD, a SubIFD or an IFD of the chain), the items
ZarvoRead hands over are compared with `exiftool -j -G1 -a -u -n -D` (with -G1:4, which keeps in the JSON
every copy of a repeated tag that -a finds):

  - tags: the (group, tag number) pairs of those groups must be the same,
    counted with repetitions; beyond exiftool's, ZarvoRead may report only
    the maker note, the directory pointers, the SubIFDs pointer, and the
    embedded blocks that exiftool shows in groups of their own
    (ZARVO_MAY_ADD). The images ("ThumbnailImage", "PreviewImage",
    "JpgFromRaw", "OtherImage") are compared as pairs of their own.
  - names: a tag that ZarvoRead names from its table must have exiftool's
    name; one outside the table must be named "Exif_0x" (or "GPS_0x") and
    its number in four lower-case digits.
  - values: where exiftool's -n shows the stored value. Integers and lists
    of them exactly, rationals and floating-point numbers within rounding,
    ASCII texts exactly. What exiftool converts even under -n is left out
    (CONVERTED_UNDER_N), as is any other UNDEFINED value.

Every difference is either explained in KNOWN_DIFFERENCES below, with its
reason, or it fails the comparison. The script prints a table of the files:
equal, differing with the reason. Exit status: 0 when no difference is
unexplained, 1 otherwise, 77 (skipped) when exiftool or the corpus is
missing.
"""
import argparse
import collections
import json
import math
import os
import re
import shutil
import subprocess
import sys

SKIPPED = 77

# What was compared, for the closing lines.
STATS = collections.Counter()

CHAIN_GROUP = re.compile(r"^(IFD|SubIFD)\d*$")
IMAGE_NAMES = {"ThumbnailImage", "PreviewImage", "JpgFromRaw", "OtherImage"}
CONTAINER_SUFFIXES = (".jpg", ".jpeg", ".tif", ".tiff", ".dng", ".cr2", ".nef", ".arw", ".pef", ".srw", ".orf",
                      ".rw2", ".iiq", ".raf", ".heic", ".heif", ".avif", ".cr3", ".png", ".webp", ".jxl")
EXIF_GROUPS = {"ExifIFD", "GPS", "InteropIFD"}

# ---- What ZarvoRead may report beyond exiftool's pairs ----------------------

ZARVO_MAY_ADD = {
    0x927C: "the maker note, one byte value (exiftool decodes it into a group of its own)",
    0x8769: "the pointer to the Exif directory",
    0x8825: "the pointer to the GPS directory",
    0xA005: "the pointer to the Interop directory",
    0x014A: "the SubIFDs pointer (exiftool shows the directories, not the pointer)",
    0xC634: "DNGPrivateData, which exiftool decodes into the maker note's groups",
    0x87AF: "GeoTIFF's key directory, which exiftool shows decoded in the GeoTiff group",
    0x87B0: "GeoTIFF's double parameters, which exiftool shows decoded in the GeoTiff group",
    0x87B1: "GeoTIFF's ASCII parameters, which exiftool shows decoded in the GeoTiff group",
    0x02BC: "XMP, which exiftool shows in XMP groups",
    0x83BB: "IPTC, which exiftool shows in the IPTC group",
    0x8649: "Photoshop settings, which exiftool shows in the Photoshop group",
    0x8773: "the ICC profile, which exiftool shows in the ICC_Profile groups",
    0xC4A5: "PrintIM, which exiftool shows in the PrintIM group",
}

# ---- Values exiftool converts even under -n ---------------------------------

# (directory table, tag): "Exif" is every directory but GPS. Their values
# are not compared; the values issue compares them once they are decoded.
CONVERTED_UNDER_N = {
    ("Exif", 0x9201): "ShutterSpeedValue: APEX, shown as seconds",
    ("Exif", 0x9202): "ApertureValue: APEX, shown as an f-number",
    ("Exif", 0x9205): "MaxApertureValue: APEX, shown as an f-number",
    ("Exif", 0x0002): "InteropVersion: version bytes shown as text",
    ("Exif", 0x9000): "ExifVersion: version bytes shown as text",
    ("Exif", 0xA000): "FlashpixVersion: version bytes shown as text",
    ("Exif", 0x8298): "Copyright: photographer and editor parts joined",
    ("Exif", 0x0111): "StripOffsets: offsets made absolute",
    ("Exif", 0x0201): "ThumbnailOffset: offset made absolute",
    ("Exif", 0xA302): "CFAPattern: decoded",
    ("Exif", 0xA462): "CompositeImageExposureTimes: decoded",
    ("Exif", 0xC5E0): "CR2CFAPattern: decoded into the pattern",
    ("Exif", 0xC65D): "RawDataUniqueID: bytes shown as hexadecimal text",
    ("Exif", 0x9C9B): "XPTitle: UCS-2 decoded", ("Exif", 0x9C9C): "XPComment: UCS-2 decoded",
    ("Exif", 0x9C9D): "XPAuthor: UCS-2 decoded", ("Exif", 0x9C9E): "XPKeywords: UCS-2 decoded",
    ("Exif", 0x9C9F): "XPSubject: UCS-2 decoded",
    ("GPS", 0x0000): "GPSVersionID: version bytes shown with dots",
    ("GPS", 0x0002): "GPSLatitude: degrees, minutes, seconds as one number",
    ("GPS", 0x0004): "GPSLongitude: degrees, minutes, seconds as one number",
    ("GPS", 0x0007): "GPSTimeStamp: shown as a time of day",
    ("GPS", 0x0014): "GPSDestLatitude: one number",
    ("GPS", 0x0016): "GPSDestLongitude: one number",
    ("GPS", 0x001B): "GPSProcessingMethod: character code removed",
    ("GPS", 0x001C): "GPSAreaInformation: character code removed",
    ("GPS", 0x001D): "GPSDateStamp: date reformatted",
}

# ASCII texts whose trailing blanks exiftool drops (its RawConv or
# ValueConv), even under -n: compared without them.
TRAILING_BLANKS_DROPPED = {0x010F, 0x0110, 0x0131, 0x013B, 0x9290, 0x9291, 0x9292}

# ---- The known, explained differences ---------------------------------------

# Each key names a kind of difference the comparison recognises; the files
# in which one occurs are listed with the reason in the table.
KNOWN_DIFFERENCES = {
    # exiftool names the JPEG interchange tags and strips of an image after the image in
    # every directory of a RAW file (PreviewImageStart, JpgFromRawStart, ...), by rules of
    # its own for some makers (Sony's ARW, Samsung's SRW, Nikon's NRW) that ZarvoRead
    # does not follow.
    "image-names": (
        "exiftool names an image's offset and length tags by the maker's file type; "
        "ZarvoRead by the directory alone; the pair is the same"),
    # RW2's IFD0 holds Panasonic's tags, which exiftool names from its PanasonicRaw table.
    "rw2-names": (
        "RW2's IFD0 (whose group the embedded JPEG's IFD0 shares, its entries coming right after "
        "JpgFromRaw's, as exiftool lists them): exiftool names its tags from its PanasonicRaw "
        "table, ZarvoRead from the Exif table (it has no table of Panasonic's names); the pairs "
        "are the same"),
    # Tags of RW2's IFD0 that exiftool decodes into the PanasonicRaw group.
    "rw2-subdirectories": (
        "RW2's WBInfo2 (0x0027) and DistortionInfo (0x0119): exiftool decodes them into its "
        "PanasonicRaw group; ZarvoRead delivers each as one entry"),
    # exiftool's RawConv drops Panasonic's titles when they hold only zeros.
    "empty-title": (
        "PanasonicTitle (0xC6D2) and PanasonicTitle2 (0xC6D3) holding only zero bytes: exiftool "
        "leaves them out, ZarvoRead delivers the entry"),
    # CR3 keeps a further Exif record in the samples of its timed metadata track.
    "cr3-timed-metadata": (
        "CR3: exiftool also reads the Exif records of the timed metadata track's samples (CTMD), "
        "which ZarvoRead does not read; the CMT boxes agree"),
    # exiftool builds a TIFF file of an uncompressed thumbnail's strips and tags.
    "thumbnail-tiff": (
        "exiftool's ThumbnailTIFF is a TIFF file it builds from an uncompressed thumbnail's "
        "tags and strips, not bytes the file holds; ZarvoRead delivers the tags"),
    # exiftool shows some arrays as binary data even under -n.
    "binary-data": (
        "exiftool shows the value as '(Binary data ...)'; the pair is the same, the value is "
        "not compared"),
    # exiftool leaves arrays of more than 500 numbers undecoded unless told -m.
    "large-array": (
        "exiftool shows an array of more than 500 numbers as '(large array ...)' without -m; "
        "its value is not compared"),
    # ZarvoRead reads an 8-bit text as UTF-8 where it is valid UTF-8, else as Latin-1;
    # exiftool's JSON shows each byte of a text that is not UTF-8 as '?'.
    "not-valid-utf8": (
        "an ASCII text that is not UTF-8: ZarvoRead reads it as Latin-1, exiftool's JSON shows "
        "'?' for every byte that is not ASCII"),
}


def load_json_keeping_duplicates(text):
    """exiftool's JSON, with every repeated key of an object kept (-a) and
    numbers kept as the text exiftool wrote."""
    return json.loads(text, object_pairs_hook=lambda pairs: pairs, parse_int=str, parse_float=str,
                      parse_constant=str)


def is_exif_group(group):
    return bool(CHAIN_GROUP.match(group)) or group in EXIF_GROUPS


def table_of(group):
    return "GPS" if group == "GPS" else "Exif"


# ---- Reading both sides -----------------------------------------------------


def exiftool_records(files):
    """Per file: the (group, tag, name, value) records of the Exif groups."""
    # -G1:4 adds the copy number to a repeated tag's key ("IFD0:Copy1:Make"), so
    # that JSON keeps every copy -a finds (RW2's two IFD0s, the chain's repeats).
    out = subprocess.run(["exiftool", "-j", "-G1:4", "-a", "-u", "-n", "-D"] + files,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    listing = load_json_keeping_duplicates(out.decode("utf-8"))
    records = {}
    for pairs in listing:
        source = dict(pairs)["SourceFile"]
        found = []
        for key, value in pairs:
            if ":" not in key or not isinstance(value, list):
                continue
            parts = key.split(":")
            group, name = parts[0], parts[-1]
            if not is_exif_group(group):
                continue
            fields = dict(value)
            ident = str(fields.get("id"))
            tag = ident[len("Exif-"):] if ident.startswith("Exif-") else int(ident)
            found.append((group, tag, name, fields.get("val")))
        records[source] = found
    return records


def zarvo_records(dump, files):
    out = subprocess.run([dump] + files, stdout=subprocess.PIPE, check=True).stdout
    records = {}
    for line in out.decode("utf-8").splitlines():
        entry = json.loads(line)
        items = [item for item in entry["items"] if is_exif_group(item["group"])]
        records[entry["path"]] = (entry, items)
    return records


# ---- Values -----------------------------------------------------------------


def numbers_of(zarvo_text, field_type):
    """ZarvoRead's text as a list of numbers (rationals divided)."""
    values = []
    for part in zarvo_text.split(";"):
        if field_type in (5, 10):
            numerator, denominator = (int(x) for x in part.split("/"))
            if denominator == 0:
                values.append(math.inf if numerator != 0 else None)
            else:
                values.append(numerator / denominator)
        else:
            values.append(float(part))
    return values


def exiftool_numbers(value):
    values = []
    for part in str(value).split():
        if part in ("inf", "Inf"):
            values.append(math.inf)
        elif part in ("-inf", "-Inf"):
            values.append(-math.inf)
        elif part == "undef":
            values.append(None)
        else:
            values.append(float(part))
    return values


def close(a, b):
    if a is None or b is None:
        return a is None and b is None
    if math.isinf(a) or math.isinf(b):
        return a == b
    return math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-9) or abs(a - b) <= 0.5e-10 * max(1, abs(a))


def read_as_latin1(text):
    """True when ZarvoRead's text came from bytes that are not UTF-8."""
    if any(c > "\xff" for c in text):
        return False
    try:
        text.encode("latin-1").decode("utf-8")
        return False
    except UnicodeDecodeError:
        return True


def text_difference(text, expected, tag, name, shown):
    """None where ZarvoRead's ASCII text equals exiftool's (with the trailing
    blanks that exiftool drops from some tags dropped); else the kind of
    difference: bytes that are not UTF-8, which exiftool shows with a "?"
    for each byte over 127, or ("value", shown)."""
    ours = text.rstrip(" \t\r\n") if tag in TRAILING_BLANKS_DROPPED else text
    if ours == expected:
        return None
    if read_as_latin1(ours) and "".join(c if c < "\x80" else "?" for c in ours) == expected:
        return ("not-valid-utf8", name)
    return ("value", shown)


def value_difference(group, item, value):
    """None when the values agree or are not compared; else (kind, detail),
    kind "value" for an unexplained one or a KNOWN_DIFFERENCES key."""
    tag, field_type, text = item["tag"], item["type"], item["text"]
    if tag in IMAGE_NAMES or (table_of(group), tag) in CONVERTED_UNDER_N or text is None:
        STATS["values not compared"] += 1
        return None
    if field_type == 7:
        STATS["values not compared"] += 1
        return None  # other UNDEFINED data: converted by exiftool, compared in the values issue
    STATS["values compared"] += 1
    if isinstance(value, str) and value.startswith("(large array of "):
        return ("large-array", item["name"])
    if isinstance(value, str) and value.startswith("(Binary data "):
        return ("binary-data", item["name"])
    if field_type == 2:
        expected = str(value)
        return text_difference(text, expected, tag, item["name"], "%s: %r, exiftool %r" % (item["name"], text, expected))
    try:
        ours = numbers_of(text, field_type)
        theirs = exiftool_numbers(value)
    except ValueError:
        return ("value", "%s: %r, exiftool %r" % (item["name"], text, value))
    if len(ours) == len(theirs) and all(close(a, b) for a, b in zip(ours, theirs)):
        return None
    return ("value", "%s: %r, exiftool %r" % (item["name"], text, value))


# ---- One file ---------------------------------------------------------------


def expected_name(group, tag):
    prefix = "GPS_0x" if group == "GPS" else "Exif_0x"
    return "%s%04x" % (prefix, tag)


def is_image(item):
    return item["name"] in IMAGE_NAMES and item["type"] == 7 and item["text"] is None


def compare_file(exif, zarvo_entry, items, rw2=False, cr3=False):
    """The differences of one file: a list of (kind, detail)."""
    differences = []
    if zarvo_entry["result"] != 0:
        differences.append(("result", "result %d: %s" % (zarvo_entry["result"], zarvo_entry["message"])))
    theirs = collections.defaultdict(list)
    for group, tag, name, value in exif:
        theirs[(group, tag)].append((name, value))
    ours = collections.defaultdict(list)
    for item in items:
        key = (item["group"], item["name"] if is_image(item) else item["tag"])
        ours[key].append(item)

    for key in sorted(set(theirs) | set(ours), key=str):
        group, tag = key
        mine, exiftools = ours.get(key, []), theirs.get(key, [])
        if len(mine) > len(exiftools) and tag not in ZARVO_MAY_ADD:
            extra = mine[len(exiftools)]
            if rw2 and group == "IFD0" and tag in (0x0027, 0x0119):
                differences.append(("rw2-subdirectories", "%s:%s" % (group, extra["name"])))
            elif tag in (0xC6D2, 0xC6D3) and set((extra["text"] or "0").split(";")) == {"0"}:
                differences.append(("empty-title", "%s:%s" % (group, extra["name"])))
            else:
                differences.append(("extra", "%s:%s" % (group, extra["name"])))
        if len(mine) < len(exiftools) and cr3:
            differences.append(("cr3-timed-metadata", "%s:%s" % (group, exiftools[len(mine)][0])))
        elif len(mine) < len(exiftools) and tag == "ThumbnailTIFF":
            differences.append(("thumbnail-tiff", "%s:ThumbnailTIFF" % group))
        elif len(mine) < len(exiftools):
            differences.append(("missing", "%s:%s (0x%04x)" % (group, exiftools[len(mine)][0],
                                                              tag if isinstance(tag, int) else 0x0201)))
        STATS["pairs"] += len(exiftools)
        for item, (name, value) in zip(mine, exiftools):
            if item["name"] != name and not item["name"].startswith(("Exif_0x", "GPS_0x")):
                if tag in (0x0111, 0x0117, 0x0201, 0x0202):
                    differences.append(("image-names", "%s:%s, exiftool %s" % (group, item["name"], name)))
                elif rw2 and group == "IFD0":
                    differences.append(("rw2-names", "%s:%s, exiftool %s" % (group, item["name"], name)))
                else:
                    differences.append(("name", "%s:%s, exiftool %s" % (group, item["name"], name)))
            if rw2 and group == "IFD0" and item["name"].startswith("Exif_0x") and name != item["name"]:
                differences.append(("rw2-names", "%s:%s, exiftool %s" % (group, item["name"], name)))
            elif item["name"].startswith(("Exif_0x", "GPS_0x")) and item["name"] != expected_name(group, tag):
                differences.append(("name", "%s:%s for tag 0x%04x" % (group, item["name"], tag)))
            found = value_difference(group, item, value)
            if found:
                differences.append(found)
    return differences


def files_under(folder, suffixes):
    found = []
    for root, _dirs, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.lower().endswith(suffixes)]
    return found


def corpus_files(corpus, samples):
    files = files_under(os.path.join(corpus, "jpeg"), (".jpg", ".jpeg"))
    files += files_under(os.path.join(corpus, "formats"), CONTAINER_SUFFIXES)
    if samples and os.path.isdir(samples):
        files += files_under(samples, CONTAINER_SUFFIXES)
    return sorted(files)


def is_rw2(path):
    with open(path, "rb") as f:
        return f.read(4) == b"IIU\0"


def is_cr3(path):
    with open(path, "rb") as f:
        head = f.read(12)
    return head[4:12] == b"ftypcrx "


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--samples", help="a folder of containers made by make-container-samples.sh")
    parser.add_argument("-v", "--verbose", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    if shutil.which("exiftool") is None:
        print("SKIPPED: exiftool is not installed (apt-get install libimage-exiftool-perl)")
        return SKIPPED
    files = args.files or corpus_files(args.corpus, args.samples)
    if not files:
        print("SKIPPED: no files of the containers in the corpus at %s" % args.corpus)
        return SKIPPED

    theirs = exiftool_records(files)
    ours = zarvo_records(args.dump, files)
    rows = []
    unexplained = 0
    for path in files:
        exif = theirs.get(path, [])
        if not exif:
            continue  # exiftool reads no Exif from it
        entry, items = ours[path]
        differences = compare_file(exif, entry, items, is_rw2(path), is_cr3(path))
        kinds = sorted({kind for kind, _ in differences})
        bad = [d for d in differences if d[0] not in KNOWN_DIFFERENCES]
        unexplained += bool(bad)
        shown = os.path.relpath(path, args.corpus) if path.startswith(args.corpus) else path
        rows.append((shown, kinds, differences, bad))

    equal = [r for r in rows if not r[2]]
    explained = [r for r in rows if r[2] and not r[3]]
    failing = [r for r in rows if r[3]]
    print("Agreement of ZarvoRead with exiftool %s on the Exif of %d files:" %
          (subprocess.run(["exiftool", "-ver"], stdout=subprocess.PIPE).stdout.decode().strip(), len(rows)))
    print("  (group, tag) pairs of exiftool: %d; values compared: %d, not compared: %d" %
          (STATS["pairs"], STATS["values compared"], STATS["values not compared"]))
    print("  equal: %d" % len(equal))
    print("  differing, explained: %d" % len(explained))
    print("  differing, unexplained: %d" % len(failing))
    for name, kinds, differences, bad in explained + failing:
        print("  %s: %s" % (name, ", ".join(kinds)))
        for kind, detail in (differences if args.verbose or bad else []):
            print("      %s%s: %s" % ("" if kind in KNOWN_DIFFERENCES else "UNEXPLAINED ", kind, detail))
    used = sorted({kind for r in explained + failing for kind in r[1] if kind in KNOWN_DIFFERENCES})
    for kind in used:
        print("  [%s] %s" % (kind, KNOWN_DIFFERENCES[kind]))
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
