#!/usr/bin/env python3
"""Writes sample.mp3: a short silent MPEG-1 Layer III stream with an ID3v2.3
tag at its start and an ID3v1.1 trailer at its end, for the README's first
command and the tests."""
import struct
import sys


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(identifier, content):
    return identifier.encode("ascii") + struct.pack(">IH", len(content), 0) + content


def text_frame(identifier, text):
    return frame(identifier, b"\x00" + text.encode("latin-1"))


def id3v2_tag():
    frames = b"".join([
        text_frame("TIT2", "Zarvo Sample Tone"),
        text_frame("TPE1", "The Zarvo Developers"),
        text_frame("TALB", "Caf\u00e9 Metadata"),
        text_frame("TYER", "2026"),
        text_frame("TRCK", "1/1"),
        text_frame("TCON", "(52)Electronic"),
        frame("COMM", b"\x00eng\x00" + "Generated for the Zarvo tests".encode("latin-1")),
    ])
    padding = b"\x00" * 64
    body = frames + padding
    return b"ID3" + bytes([3, 0, 0]) + syncsafe(len(body)) + body


def silent_mpeg_frames(count):
    # MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes a frame.
    header = bytes([0xFF, 0xFB, 0x90, 0x64])
    return (header + b"\x00" * (417 - len(header))) * count


def id3v1_trailer():
    def field(text, width):
        raw = text.encode("latin-1")
        return raw[:width] + b"\x00" * (width - len(raw[:width]))

    comment = field("Generated for Zarvo", 28) + b"\x00" + bytes([1])
    return (b"TAG" + field("Zarvo Sample Tone", 30) + field("The Zarvo Developers", 30)
            + field("Caf\u00e9 Metadata", 30) + field("2026", 4) + comment + bytes([52]))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "sample.mp3"
    with open(path, "wb") as out:
        out.write(id3v2_tag() + silent_mpeg_frames(20) + id3v1_trailer())


if __name__ == "__main__":
    main()
