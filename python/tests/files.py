"""Small files built byte by byte for the tests."""

import struct


def id3v1(title=b"", artist=b"", album=b"", year=b"", comment=b"", genre=0):
    def field(value, size):
        return value[:size].ljust(size, b"\0")

    return b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 30) + bytes([genre])


def syncsafe(size):
    return bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])


def frame(identifier, content, claimed=None):
    size = len(content) if claimed is None else claimed
    return identifier.encode("ascii") + struct.pack(">IH", size, 0) + content


def id3v2(*frames, padding=16):
    body = b"".join(frames) + b"\0" * padding
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def mp3(tag=b"", trailer=b"", audio=b"\xff\xfb\x90\x00" * 64):
    return tag + audio + trailer


def jpeg(*segments):
    """FF D8, the segments (marker byte, payload), FF D9."""
    out = b"\xff\xd8"
    for marker, payload in segments:
        out += bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload
    return out + b"\xff\xd9"


JFIF = (0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
NOT_EXIF_APP1 = (0xE1, b"http://ns.adobe.com/xap/1.0/\0<x/>")


def exif_jpeg(entries, big_endian=False):
    """A JPEG file whose Exif holds IFD0's entries (tag, type, count, value bytes)."""
    order = ">" if big_endian else "<"
    fixed = 8 + 2 + 12 * len(entries) + 4
    table, data = struct.pack(order + "H", len(entries)), b""
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            table += struct.pack(order + "HHI", tag, kind, count) + value.ljust(4, b"\0")
        else:
            table += struct.pack(order + "HHII", tag, kind, count, fixed + len(data))
            data += value
    tiff = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8) + table + b"\0" * 4 + data
    return jpeg((0xE1, b"Exif\0\0" + tiff))
