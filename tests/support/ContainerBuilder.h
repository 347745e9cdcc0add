// Builds the containers Exif is kept in, in code: ISO base media boxes
// (HEIF, CR3, JPEG XL), PNG chunks, RIFF chunks (WebP), RAF's header, and
// MPEG audio frames with their Xing/Info, LAME and VBRI headers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "ByteBuilder.h"

namespace zarvo_test {
namespace container {

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// ---- ISO base media boxes ----

enum class BoxSize { Plain, Large, ToEnd };

// A box of type around payload: a 32-bit size, a size of 1 and the 64-bit
// size after the type, or a size of 0 (the box runs to the end of its
// parent).
inline Bytes Box(const std::string& type, const Bytes& payload, BoxSize form = BoxSize::Plain) {
    ByteBuilder out;
    const uint64_t header = form == BoxSize::Large ? 16 : 8;
    out.U32(form == BoxSize::Plain ? static_cast<uint32_t>(header + payload.size()) : form == BoxSize::Large ? 1 : 0);
    out.Str(type);
    if (form == BoxSize::Large) out.Number(header + payload.size(), 8);
    out.Bytes(payload);
    return out;
}

// A full box: version and flags before the payload.
inline Bytes FullBox(const std::string& type, uint8_t version, const Bytes& payload, BoxSize form = BoxSize::Plain) {
    ByteBuilder body;
    body.U8(version).U8(0).U8(0).U8(0).Bytes(payload);
    return Box(type, body, form);
}

inline Bytes Ftyp(const std::string& major, std::initializer_list<const char*> compatible = {}) {
    ByteBuilder body;
    body.Str(major).U32(0);
    for (const char* brand : compatible) body.Str(brand);
    return Box("ftyp", body);
}

// HEIF's item information: one infe (version 2) per (id, type).
inline Bytes Iinf(std::initializer_list<std::pair<uint16_t, const char*>> items) {
    ByteBuilder body;
    body.U16(static_cast<uint16_t>(items.size()));
    for (const auto& [id, type] : items) {
        ByteBuilder infe;
        infe.U16(id).U16(0).Str(type).U8(0);  // id, protection, type, empty name
        body.Bytes(FullBox("infe", 2, infe));
    }
    return FullBox("iinf", 0, body);
}

struct Extent {
    uint32_t offset;
    uint32_t length;
};

struct IlocItem {
    uint16_t id;
    uint16_t method;  // construction method: 0 file, 1 idat
    std::vector<Extent> extents;
};

// An iloc (version 1, 4-byte offsets and lengths, no base offset) of the
// items with their construction methods and extents.
inline Bytes Iloc(const std::vector<IlocItem>& items) {
    ByteBuilder body;
    body.U8(0x44).U8(0x00);  // offset and length sizes 4, base offset and index sizes 0
    body.U16(static_cast<uint16_t>(items.size()));
    for (const IlocItem& item : items) {
        body.U16(item.id).U16(item.method).U16(0).U16(static_cast<uint16_t>(item.extents.size()));
        for (const Extent& e : item.extents) body.U32(e.offset).U32(e.length);
    }
    return FullBox("iloc", 1, body);
}

inline Bytes Iloc(uint16_t id, uint16_t method, const std::vector<Extent>& extents) {
    return Iloc(std::vector<IlocItem>{{id, method, extents}});
}

// An iref (version 0) with one reference of type from one item to others.
inline Bytes Iref(const std::string& type, uint16_t from, std::initializer_list<uint16_t> to) {
    ByteBuilder reference;
    reference.U16(from).U16(static_cast<uint16_t>(to.size()));
    for (const uint16_t id : to) reference.U16(id);
    return FullBox("iref", 0, Box(type, reference));
}

// The Exif block of a HEIF item or JPEG XL box: a 4-byte offset to the TIFF
// header (here after "Exif" 00 00, as Apple writes it), then the TIFF.
inline Bytes ExifBlock(const Bytes& tiff) {
    ByteBuilder out;
    out.U32(6).Str("Exif").U8(0).U8(0).Bytes(tiff);
    return out;
}

// ---- PNG ----

inline Bytes PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

inline Bytes PngChunk(const std::string& type, const Bytes& data, bool badCrc = false) {
    ByteBuilder out;
    out.U32(static_cast<uint32_t>(data.size())).Str(type).Bytes(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    out.U32(static_cast<uint32_t>(crc) ^ (badCrc ? 1u : 0u));
    return out;
}

// ImageMagick's raw profile text of bytes: "\n<name>\n<length>\n" and the
// bytes in hexadecimal, 72 digits a line.
inline Bytes RawProfileText(const std::string& name, const Bytes& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string text = "\n" + name + "\n" + std::string(8 - std::to_string(bytes.size()).size(), ' ') +
                       std::to_string(bytes.size()) + "\n";
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
        if (i % 36 == 35) text += '\n';
    }
    text += '\n';
    return Text(text);
}

// ---- RIFF ----

inline Bytes RiffChunk(const std::string& type, const Bytes& data) {
    ByteBuilder out(Order::Little);
    out.Str(type).U32(static_cast<uint32_t>(data.size())).Bytes(data);
    if (data.size() % 2 != 0) out.U8(0);
    return out;
}

inline Bytes Webp(const std::vector<Bytes>& chunks) {
    Bytes body = Text("WEBP");
    for (const Bytes& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
    ByteBuilder out(Order::Little);
    out.Str("RIFF").U32(static_cast<uint32_t>(body.size())).Bytes(body);
    return out;
}

// ---- MPEG audio ----

// An MPEG-1 Layer III frame header: 44100 Hz, the bitrate index given
// (9: 128 kbit/s), joint stereo, no padding; the frame filled with zeros
// to its length (144 * bitrate / 44100 bytes).
inline Bytes MpegFrame(uint8_t bitrateIndex = 9, uint8_t modeBits = 0x40, const Bytes& body = {}) {
    static const uint32_t kKbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    ByteBuilder out;
    out.U8(0xFF).U8(0xFB).U8(static_cast<uint8_t>(bitrateIndex << 4)).U8(modeBits);
    const size_t length = 144 * kKbps[bitrateIndex] * 1000 / 44100;
    out.Bytes(body);
    out.PadTo(length);
    return out;
}

// The first frame of a VBR file: side information of 32 bytes (stereo),
// then "Xing" or "Info", its flags and the fields they name, and a LAME
// header with the encoder delay and padding.
struct Xing {
    const char* id = "Xing";
    bool hasFrames = true;
    uint32_t frames = 0;
    bool hasBytes = true;
    uint32_t bytes = 0;
    bool lame = false;
    uint16_t delay = 0;
    uint16_t padding = 0;

    Bytes Frame() const {
        ByteBuilder body;
        body.Repeat(0, 32).Str(id).U32((hasFrames ? 1u : 0u) | (hasBytes ? 2u : 0u));
        if (hasFrames) body.U32(frames);
        if (hasBytes) body.U32(bytes);
        if (lame) {
            body.Str("LAME3.100").U8(0).U8(0).U32(0).U16(0).U16(0).U8(0).U8(0);
            body.U8(static_cast<uint8_t>(delay >> 4))
                .U8(static_cast<uint8_t>((delay & 0xF) << 4 | padding >> 8))
                .U8(static_cast<uint8_t>(padding & 0xFF));
        }
        return MpegFrame(9, 0x40, body);
    }
};

inline Bytes Repeated(const Bytes& frame, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

}  // namespace container
}  // namespace zarvo_test
