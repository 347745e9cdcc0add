"""The containers of Exif besides JPEG, and the kinds of file the readers
recognise without reading them, built byte by byte for the hosts' tests
(zarvo-dump, the Python package, the catalogue): the same forms as the
library's own tests build in ContainerBuilder.h, each around one small
TIFF structure whose IFD0 holds Make "abc" and Model "Model X".

CONTAINERS lists (kind, file name, bytes, the reader the hosts name);
UNREAD_KINDS (kind, file name, bytes) the kinds no reader reads."""

import struct
import zlib

# The items every container below gives, as (group, name, text).
TIFF_ITEMS = [("IFD0", "Make", "abc"), ("IFD0", "Model", "Model X")]


def tiff(big_endian=False):
    """A TIFF structure: the header, IFD0 of two ASCII entries, no next."""
    order = ">" if big_endian else "<"
    model = b"Model X\0"
    entries_at = 8
    model_at = entries_at + 2 + 2 * 12 + 4
    out = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(order + "I", entries_at)
    out += struct.pack(order + "H", 2)
    out += struct.pack(order + "HHI", 0x010F, 2, 4) + b"abc\0"
    out += struct.pack(order + "HHII", 0x0110, 2, len(model), model_at)
    out += struct.pack(order + "I", 0)
    return out + model


def with_magic(structure, magic):
    """A TIFF variant with its own first four bytes (ORF's IIRO, RW2's IIU)."""
    return magic + structure[4:]


def jpeg(structure):
    body = b"Exif\0\0" + structure
    return b"\xff\xd8\xff\xe1" + struct.pack(">H", len(body) + 2) + body + b"\xff\xd9"


def raf(embedded):
    """RAF's header: the embedded JPEG's offset and length at byte 84."""
    header = b"FUJIFILMCCD-RAW ".ljust(84, b"\0") + struct.pack(">II", 100, len(embedded))
    return header.ljust(100, b"\0") + embedded


# ---- ISO base media boxes ----

def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind.encode("ascii") + payload


def full_box(kind, version, payload):
    return box(kind, bytes([version, 0, 0, 0]) + payload)


def ftyp(major, *compatible):
    return box("ftyp", major.encode() + b"\0\0\0\0" + b"".join(c.encode() for c in compatible))


def heif(structure, major="heic", brands=("mif1", "heic"), thumbnail=None):
    """A HEIF file whose Exif item (id 2) lies in mdat in one extent, after
    the 4-byte offset to the TIFF header; with thumbnail, also item 3, the
    thumbnail of item 1 (iref thmb), whose coded bytes follow in mdat."""
    block = b"\0\0\0\0" + structure
    items = [(2, b"Exif", block)] + ([(3, b"hvc1", thumbnail)] if thumbnail is not None else [])

    def infe(item_id, kind):
        return full_box("infe", 2, struct.pack(">HH", item_id, 0) + kind + b"\0")

    iinf = full_box("iinf", 0, struct.pack(">H", len(items)) + b"".join(infe(i, kind) for i, kind, _ in items))
    iref = full_box("iref", 0, box("thmb", struct.pack(">HHH", 3, 1, 1))) if thumbnail is not None else b""

    def meta(data_at):
        # iloc version 1: offset, length and base offset sizes 4, 4, 0; each
        # item construction method 0, one extent.
        entries, at = b"", data_at
        for item_id, _, data in items:
            entries += struct.pack(">HHHHII", item_id, 0, 0, 1, at, len(data))
            at += len(data)
        iloc = full_box("iloc", 1, bytes([0x44, 0x00]) + struct.pack(">H", len(items)) + entries)
        return full_box("meta", 0, iinf + iloc + iref)

    head = ftyp(major, *brands)
    data_at = len(head) + len(meta(0)) + 8
    return head + meta(data_at) + box("mdat", b"".join(data for _, _, data in items))


def cr3(structure):
    """Canon's uuid box in moov, with CMT1 (IFD0)."""
    uuid = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")
    return ftyp("crx ", "crx ", "isom") + box("moov", box("uuid", uuid + box("CMT1", structure)))


def jxl(structure):
    """JPEG XL's container: the signature box, ftyp, the Exif box."""
    return (b"\0\0\0\x0cJXL \r\n\x87\n" + box("ftyp", b"jxl \0\0\0\0jxl ") +
            box("Exif", b"\0\0\0\0" + structure))


# ---- PNG and RIFF chunks ----

def png_chunk(kind, data):
    body = kind.encode("ascii") + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(*chunks):
    return (b"\x89PNG\r\n\x1a\n" + png_chunk("IHDR", bytes(13)) + b"".join(chunks) + png_chunk("IEND", b""))


def raw_profile(structure):
    """ImageMagick's zTXt "Raw profile type exif": a count and hex lines."""
    data = b"Exif\0\0" + structure
    hexed = data.hex().encode()
    lines = b"\n".join(hexed[i:i + 72] for i in range(0, len(hexed), 72))
    text = b"\nexif\n%8d\n" % len(data) + lines + b"\n"
    return png_chunk("zTXt", b"Raw profile type exif\0\0" + zlib.compress(text))


def riff_chunk(kind, data):
    return kind.encode("ascii") + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def webp(structure):
    """An extended WebP: VP8X with its Exif flag, then the EXIF chunk."""
    chunks = riff_chunk("VP8X", bytes([0x08, 0, 0, 0]) + bytes(6)) + riff_chunk("EXIF", structure)
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WEBP" + chunks


def mpeg_frames(count=4):
    """MPEG-1 layer III frames, 128 kbit/s, 44.1 kHz, joint stereo."""
    return (b"\xff\xfb\x90\x64" + bytes(413)) * count


CONTAINERS = [
    # (kind, file name, bytes, the reader the hosts name)
    ("TIFF", "photo.tif", tiff(), "tiff"),
    ("TIFF, Motorola order", "photo-mm.tif", tiff(big_endian=True), "tiff"),
    ("ORF", "photo.orf", with_magic(tiff(), b"IIRO"), "tiff"),
    ("RW2", "photo.rw2", with_magic(tiff(), b"IIU\0"), "tiff"),
    ("RAF", "photo.raf", raf(jpeg(tiff())), "raf"),
    ("HEIC", "photo.heic", heif(tiff()), "heif"),
    ("AVIF", "photo.avif", heif(tiff(), "avif", ("mif1", "avif")), "heif"),
    ("CR3", "photo.cr3", cr3(tiff()), "cr3"),
    ("PNG eXIf", "photo.png", png(png_chunk("eXIf", tiff())), "png"),
    ("PNG raw profile", "profile.png", png(raw_profile(tiff())), "png"),
    ("WebP", "photo.webp", webp(tiff()), "webp"),
    ("JPEG XL", "photo.jxl", jxl(tiff()), "jxl"),
]

UNREAD_KINDS = [
    # (kind, file name, bytes)
    ("FLAC", "song.flac", b"fLaC" + bytes(40)),
    ("Ogg", "song.ogg", b"OggS" + bytes(40)),
    ("MP4", "song.m4a", ftyp("M4A ", "M4A ", "isom") + bytes(16)),
    ("WAV", "song.wav", b"RIFF" + struct.pack("<I", 36) + b"WAVEfmt " + bytes(28)),
    ("AVI", "clip.avi", b"RIFF" + struct.pack("<I", 36) + b"AVI LIST" + bytes(28)),
    ("PSD", "image.psd", b"8BPS" + bytes(40)),
    ("MRW", "photo.mrw", b"\0MRM" + bytes(40)),
    ("X3F", "photo.x3f", b"FOVb" + bytes(40)),
]
