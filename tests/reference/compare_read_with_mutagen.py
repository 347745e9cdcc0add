#!/usr/bin/python3
"""Agreement with mutagen: the ID3 items ZarvoRead hands to its host for the
MP3 files of the sample corpus, against mutagen's reading of the same files.

    compare_read_with_mutagen.py --dump path/to/zarvo_read_json --corpus DIR [-v] [FILE...]

Files: DIR/mp3/**/*.mp3 and DIR/formats/exiftool/*.mp3, or the FILEs given.

ID3v2: mutagen's reading of the raw frames, as ID3(path, translate=False,
load_v1=False) makes it (the tag header, then read_frames over the tag's
bytes; called directly so that frames of one key stay apart and in file
order). Each frame Zarvo delivers is parsed by mutagen's class for its
identifier (ID3v2.2 identifiers through mutagen's ID3v2.2 table, which
names TT2 as TIT2), from Zarvo's data with no flags left to undo, and must
equal mutagen's frame (the repr of every field); frames mutagen does not
know (or cannot decode, as encrypted ones) must equal its raw bytes.

ID3v1: the texts of the trailer's items against mutagen's find_id3v1.

MPEG: the group "MPEG" against mutagen's MP3(path).info: Duration within 1 %
of info.length, SampleRate, the channels of ChannelMode, AudioBitrate,
MPEGAudioVersion and AudioLayer equal; no MPEG items where mutagen finds no
frame. Where exiftool (-n, its MPEG group and Composite:Duration) differs
from mutagen, the file is listed with exiftool's values, for information:
exiftool takes the first frame's bitrate and estimates the duration from it
where mutagen reads the VBR header.

Where the two differ on purpose, the difference is named in EXPLAINED
below with its reason, and nowhere else. Exit status: 0 when no file
differs unexplained, 1 otherwise, 77 (skipped) when mutagen or the corpus
is missing. Needs Debian's interpreter (/usr/bin/python3) and
python3-mutagen.
"""
import argparse
import glob
import io
import json
import math
import os
import subprocess
import sys

SKIPPED = 77

try:
    from mutagen.id3 import Frames, Frames_2_2, ID3NoHeaderError, ID3TimeStamp, ID3UnsupportedVersionError
    from mutagen.id3._tags import ID3Header, read_frames
    from mutagen.id3._util import ID3JunkFrameError, error as ID3Error
    from mutagen.id3._id3v1 import find_id3v1
    from mutagen._util import read_full
except ImportError as failure:  # pragma: no cover - depends on the machine
    print("SKIPPED: mutagen is not installed (apt-get install python3-mutagen): %s" % failure)
    sys.exit(SKIPPED)

# ---- The differences by design, in one place -------------------------------

EXPLAINED = {
    "junk-frame": (
        "mutagen drops a frame whose content its frame class cannot parse (a POPM without its "
        "counter bytes, a TYER of bad text, ...); Zarvo delivers the frame's bytes, and mutagen's "
        "class refuses Zarvo's bytes in the same way, which the comparison checks."),
    "v1-comment-track": (
        "ID3v1.1: Zarvo reads a track number only where the comment's 29th byte is zero and its "
        "30th is not (the ID3v1.1 convention, as exiftool reads it), and otherwise keeps the "
        "comment's 30 bytes; mutagen always takes the 30th byte as a track number and the comment "
        "as 29 bytes."),
    "v1-empty-field": (
        "Zarvo delivers every field of the trailer, empty or not, and the genre byte 255 ('none'); "
        "mutagen makes no frame of an empty field or of genre 255."),
    "v1-year-time-stamp": (
        "mutagen makes the trailer's year a TDRC time stamp, which writes a year of fewer than "
        "four digits with leading zeros ('0' as '0000'); Zarvo gives the field's text as stored."),
    "truncated-tag": (
        "The ID3v2 tag runs past the end of the file: mutagen refuses the whole tag, Zarvo "
        "delivers the frames that lie in the file and warns."),
    "refused-header": (
        "mutagen refuses a tag whose header it deems invalid; Zarvo refuses it too, or reads "
        "what the header's version defines."),
}

# ---- Zarvo's side -----------------------------------------------------------


def zarvo_listing(dump, paths):
    """ZarvoRead's items of each path, forced to the ID3 reader."""
    out = subprocess.run([dump, "--reader", "id3", "--bytes"] + paths, check=True, stdout=subprocess.PIPE).stdout
    listing = {}
    for line in out.decode("utf-8").splitlines():
        record = json.loads(line)
        listing[record["path"]] = record
    return listing


def item_text(item):
    return item["text"]


def item_bytes(item):
    return bytes.fromhex(item["data"]) if item["data"] is not None else b""


# ---- mutagen's side ---------------------------------------------------------


class MutagenTag:
    """mutagen's frames of a file's ID3v2 tag: known (parsed) and unknown
    (raw header and content), each in file order; refused names why
    mutagen read no tag although the file starts with one."""

    def __init__(self, path):
        self.header = None
        self.frames = []
        self.unknown = []
        self.refused = None
        with open(path, "rb") as f:
            try:
                self.header = ID3Header(f)
            except (ID3NoHeaderError, ID3UnsupportedVersionError):
                return
            except ID3Error as failure:
                self.refused = "refused-header"
                self.detail = str(failure)
                return
            try:
                data = read_full(f, self.header.size - 10)
            except (IOError, ID3Error):
                self.refused = "truncated-tag"
                return
        self.frames, self.unknown, _ = read_frames(self.header, data, self.header.known_frames)


def frame_class(major, name):
    if major == 2:
        return Frames_2_2.get(name)
    if len(name) == 3:  # an ID3v2.2 name in a later tag, as mutagen maps it
        base = Frames_2_2.get(name)
        return Frames.get(base.__base__.__name__) if base else None
    return Frames.get(name)


def parse_as_mutagen(major, name, data):
    """Zarvo's data parsed by mutagen's class for name, with nothing left
    to undo: (frame, None), (None, reason) or (None, None) when mutagen has
    no class for it."""
    cls = frame_class(major, name)
    if cls is None:
        return None, None
    header = ID3Header()
    header.version = (2, major, 0)
    try:
        return cls._fromData(header, 0, data), None
    except ID3JunkFrameError:
        return None, "junk-frame"
    except NotImplementedError:
        return None, None


def compare_frames(zarvo_items, tag):
    """The differences between Zarvo's ID3v2 items and mutagen's frames:
    a list of (reason, detail); reasons outside EXPLAINED are unexplained."""
    differences = []
    if tag.refused:
        if zarvo_items:
            differences.append((tag.refused, "%d frames from Zarvo" % len(zarvo_items)))
        return differences
    if tag.header is None:
        if zarvo_items:
            differences.append(("extra-tag", "mutagen reads no ID3v2 tag"))
        return differences
    major = tag.header.version[1]
    header_size = 6 if major == 2 else 10
    frames = list(tag.frames)
    unknown = list(tag.unknown)
    for item in zarvo_items:
        name = item["name"]
        data = item_bytes(item)
        if item["data"] is None and item["size"] != 0:
            differences.append(("not-read", name))
            continue
        encrypted = item["flags"] & 0x00020000
        parsed, reason = (None, None) if encrypted else parse_as_mutagen(major, name, data)
        if reason:
            differences.append((reason, name))
            continue
        if parsed is not None:
            if frames and repr(frames[0]) == repr(parsed):
                frames.pop(0)
            else:
                expected = repr(frames[0])[:120] if frames else "nothing"
                differences.append(("frame-differs", "%s: Zarvo %s, mutagen %s" % (name, repr(parsed)[:120], expected)))
                if frames:
                    frames.pop(0)
            continue
        raw = unknown.pop(0) if unknown else None
        if raw is None or raw[:len(name)].decode("latin-1") != name or raw[header_size:] != data:
            differences.append(("unknown-frame-differs", name))
    for frame in frames:
        differences.append(("missing-frame", repr(frame)[:120]))
    for raw in unknown:
        differences.append(("missing-unknown-frame", raw[:4].decode("latin-1")))
    return differences


# ---- ID3v1 -------------------------------------------------------------------

V1_FRAMES = {"Title": "TIT2", "Artist": "TPE1", "Album": "TALB", "Year": "TDRC", "Comment": "COMM",
             "Track": "TRCK", "Genre": "TCON"}


def compare_trailer(path, zarvo_items):
    with open(path, "rb") as f:
        v1, _ = find_id3v1(f)
    v1 = v1 or {}
    differences = []
    zarvo = {item["name"]: item_text(item) for item in zarvo_items}
    if not zarvo and not v1:
        return differences
    for name, fid in V1_FRAMES.items():
        ours = zarvo.get(name)
        theirs = str(v1[fid].text[0]) if fid in v1 else None
        if ours == theirs:
            continue
        if name in ("Comment", "Track") and "Track" not in zarvo and "TRCK" in v1:
            differences.append(("v1-comment-track", "%s: Zarvo %r, mutagen %r" % (name, ours, theirs)))
        elif name == "Year" and ours is not None and theirs == ID3TimeStamp(ours).text:
            differences.append(("v1-year-time-stamp", "Zarvo %r, mutagen %r" % (ours, theirs)))
        elif theirs is None and (ours == "" or (name == "Genre" and ours == "255")):
            differences.append(("v1-empty-field", name))
        elif name == "Comment" and theirs is not None and ours is not None and ours.startswith(theirs) \
                and "TRCK" in v1 and "Track" not in zarvo:
            differences.append(("v1-comment-track", name))
        else:
            differences.append(("v1-differs", "%s: Zarvo %r, mutagen %r" % (name, ours, theirs)))
    return differences


# ---- The run -------------------------------------------------------------------


MPEG_CHANNELS = {"Stereo": 2, "Joint Stereo": 2, "Dual Channel": 2, "Single Channel": 1}


def mutagen_info(path):
    """mutagen's stream information, or None where it finds no frame."""
    from mutagen.mp3 import MP3
    from mutagen import MutagenError
    try:
        return MP3(path).info
    except (MutagenError, IOError):
        return None


def compare_mpeg(path, items):
    """The differences of ZarvoRead's MPEG items from mutagen's info."""
    ours = {item["name"]: item["text"] for item in items}
    info = mutagen_info(path)
    if info is None:
        return [("mpeg", "mutagen finds no frame, ZarvoRead gives %r" % ours)] if ours else []
    if not ours:
        return [("mpeg", "ZarvoRead gives no MPEG items, mutagen %.4f s" % info.length)]
    differences = []
    duration = float(ours.get("Duration", "nan"))
    if not math.isclose(duration, info.length, rel_tol=0.01, abs_tol=1e-6):
        differences.append(("mpeg", "Duration %s, mutagen %r" % (ours.get("Duration"), info.length)))
    expected = {"SampleRate": str(info.sample_rate), "AudioBitrate": str(info.bitrate),
                "MPEGAudioVersion": ("%g" % info.version), "AudioLayer": str(info.layer)}
    for name, value in expected.items():
        if ours.get(name) != value:
            differences.append(("mpeg", "%s %r, mutagen %r" % (name, ours.get(name), value)))
    if MPEG_CHANNELS.get(ours.get("ChannelMode")) != info.channels:
        differences.append(("mpeg", "ChannelMode %r, mutagen %d channels" % (ours.get("ChannelMode"), info.channels)))
    return differences


def exiftool_mpeg_differences(paths):
    """Per file where exiftool's MPEG reading differs from mutagen's: its values."""
    import shutil
    if shutil.which("exiftool") is None:
        return {}
    out = subprocess.run(["exiftool", "-j", "-n", "-MPEG:all", "-Composite:Duration"] + paths,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    rates = {1: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}
    found = {}
    for record in json.loads(out.decode("utf-8") or "[]"):
        path = record["SourceFile"]
        info = mutagen_info(path)
        if info is None:
            if "AudioBitrate" in record:
                found[path] = "mutagen finds no frame; exiftool reads one (AudioBitrate %s)" % record["AudioBitrate"]
            continue
        notes = []
        if "Duration" in record and not math.isclose(float(record["Duration"]), info.length, rel_tol=0.01):
            notes.append("Duration %.4f (mutagen %.4f)" % (float(record["Duration"]), info.length))
        if "AudioBitrate" in record and int(record["AudioBitrate"]) != info.bitrate:
            notes.append("AudioBitrate %s (mutagen %d)" % (record["AudioBitrate"], info.bitrate))
        version = record.get("MPEGAudioVersion")
        rate_index = record.get("SampleRate")
        if version in (0, 2, 3) and rate_index in (0, 1, 2):
            rate = rates[{3: 1, 2: 2, 0: 0}[version]][rate_index]
            if rate != info.sample_rate:
                notes.append("SampleRate %d (mutagen %d)" % (rate, info.sample_rate))
        if notes:
            found[path] = ", ".join(notes)
    return found


def corpus_files(corpus):
    found = glob.glob(os.path.join(corpus, "mp3", "**", "*.mp3"), recursive=True)
    found += glob.glob(os.path.join(corpus, "formats", "exiftool", "*.mp3"))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dump", required=True, help="the zarvo_read_json program")
    parser.add_argument("--corpus", required=True, help="the sample corpus directory")
    parser.add_argument("-v", "--verbose", action="store_true", help="list every difference")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()

    paths = args.files or corpus_files(args.corpus)
    if not paths:
        print("SKIPPED: no MP3 files under %s" % args.corpus)
        return SKIPPED
    listing = zarvo_listing(args.dump, paths)

    equal = 0
    explained = {}
    unexplained = {}
    frames_compared = 0
    mpeg_compared = 0
    for path in paths:
        record = listing[path]
        items = record["items"]
        v2 = [item for item in items if item["group"].startswith("ID3v2")]
        v1 = [item for item in items if item["group"] == "ID3v1"]
        mpeg = [item for item in items if item["group"] == "MPEG"]
        frames_compared += len(v2)
        differences = compare_frames(v2, MutagenTag(path)) + compare_trailer(path, v1) + compare_mpeg(path, mpeg)
        mpeg_compared += bool(mpeg)
        if record["result"] != 0:
            differences.append(("result", "ZarvoRead gave %d: %s" % (record["result"], record["message"])))
        if not differences:
            equal += 1
            if args.verbose:
                print("equal: %s (%d ID3v2 frames, %d ID3v1 items)" % (path, len(v2), len(v1)))
            continue
        target = unexplained if any(reason not in EXPLAINED for reason, _ in differences) else explained
        target[path] = differences

    print("%-34s %5s" % ("files", len(paths)))
    print("%-34s %5s" % ("ID3v2 frames compared", frames_compared))
    print("%-34s %5s" % ("files with MPEG properties compared", mpeg_compared))
    print("%-34s %5s" % ("equal", equal))
    print("%-34s %5s" % ("differing, explained", len(explained)))
    print("%-34s %5s" % ("differing, unexplained", len(unexplained)))
    for title, table in (("Explained", explained), ("UNEXPLAINED", unexplained)):
        if not table:
            continue
        print("\n%s differences:" % title)
        for path, differences in sorted(table.items()):
            reasons = sorted({reason for reason, _ in differences})
            print("  %s: %s" % (os.path.relpath(path, args.corpus) if path.startswith(args.corpus) else path,
                                ", ".join(reasons)))
            if args.verbose or table is unexplained:
                for reason, detail in differences:
                    print("      %s: %s" % (reason, detail))
    exiftool_differs = exiftool_mpeg_differences(paths)
    if exiftool_differs:
        print("\nWhere exiftool's MPEG reading differs from mutagen's (followed: mutagen's):")
        for path, notes in sorted(exiftool_differs.items()):
            print("  %s: %s" % (os.path.relpath(path, args.corpus) if path.startswith(args.corpus) else path, notes))
    used = sorted({reason for table in (explained,) for diffs in table.values() for reason, _ in diffs})
    if used:
        print("\nReasons:")
        for reason in used:
            print("  %s: %s" % (reason, EXPLAINED[reason]))
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
