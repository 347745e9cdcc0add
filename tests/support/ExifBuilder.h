// Builds JPEG files with an Exif segment in code, in either byte order,
// from one description: directories, entries, payloads at offsets, a
// thumbnail, and the JPEG around the TIFF structure.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ByteBuilder.h"

namespace zarvo_test {
namespace exif {

// TIFF 6.0 field types.
enum : uint16_t {
    kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
    kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12,
};

inline uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t DoubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One directory entry. Its payload is a list of numbers of `unit` bytes
// each, written in the file's byte order (a rational is two 4-byte numbers),
// so the same entry serves both byte orders. ValueOrOffset is worked out
// when the file is laid out: the payload itself when it takes 4 bytes or
// fewer, else the offset of the payload, unless one of the overrides below
// says otherwise.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    unsigned unit = 1;
    std::vector<uint64_t> units;

    // ValueOrOffset exactly as these 4 bytes, in either byte order.
    std::optional<std::array<uint8_t, 4>> storedBytes;
    // ValueOrOffset as this number in the file's byte order (an offset of
    // the test's choosing); the payload is then not written at all.
    std::optional<uint32_t> storedNumber;
    // ValueOrOffset := offset of directory `directory` + adjust.
    int directory = -1;
    // ValueOrOffset := offset of the thumbnail bytes + adjust.
    bool thumbnail = false;
    int64_t adjust = 0;
};

inline Entry Numbers(uint16_t tag, uint16_t type, unsigned unit, std::vector<uint64_t> units, uint32_t count) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.unit = unit;
    e.units = std::move(units);
    e.count = count;
    return e;
}

inline Entry ByteEntry(uint16_t tag, std::vector<uint64_t> values, uint16_t type = kByte) {
    const auto n = static_cast<uint32_t>(values.size());
    return Numbers(tag, type, 1, std::move(values), n);
}

inline Entry ShortEntry(uint16_t tag, std::vector<uint64_t> values, uint16_t type = kShort) {
    const auto n = static_cast<uint32_t>(values.size());
    return Numbers(tag, type, 2, std::move(values), n);
}

inline Entry LongEntry(uint16_t tag, std::vector<uint64_t> values, uint16_t type = kLong) {
    const auto n = static_cast<uint32_t>(values.size());
    return Numbers(tag, type, 4, std::move(values), n);
}

inline Entry RationalEntry(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values,
                           uint16_t type = kRational) {
    std::vector<uint64_t> units;
    for (const auto& v : values) {
        units.push_back(v.first);
        units.push_back(v.second);
    }
    return Numbers(tag, type, 4, std::move(units), static_cast<uint32_t>(values.size()));
}

inline Entry FloatEntry(uint16_t tag, std::vector<float> values) {
    std::vector<uint64_t> units;
    for (float v : values) units.push_back(FloatBits(v));
    return Numbers(tag, kFloat, 4, std::move(units), static_cast<uint32_t>(values.size()));
}

inline Entry DoubleEntry(uint16_t tag, std::vector<double> values) {
    std::vector<uint64_t> units;
    for (double v : values) units.push_back(DoubleBits(v));
    return Numbers(tag, kDouble, 8, std::move(units), static_cast<uint32_t>(values.size()));
}

// An ASCII entry: the bytes of text and then zero bytes up to count (by
// default the text and one terminating zero).
inline Entry AsciiEntry(uint16_t tag, const std::string& text, std::optional<uint32_t> count = std::nullopt) {
    const uint32_t n = count ? *count : static_cast<uint32_t>(text.size() + 1);
    std::vector<uint64_t> units;
    for (uint32_t i = 0; i < n; ++i) units.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return Numbers(tag, kAscii, 1, std::move(units), n);
}

// An entry with ValueOrOffset given as stored bytes.
inline Entry StoredEntry(uint16_t tag, uint16_t type, uint32_t count, std::array<uint8_t, 4> stored) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.storedBytes = stored;
    return e;
}

// An entry whose ValueOrOffset is the number offset, in the file's order.
inline Entry OffsetEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.storedNumber = offset;
    return e;
}

// A LONG entry pointing at directory `directory` (+ adjust bytes).
inline Entry PointerEntry(uint16_t tag, int directory, int64_t adjust = 0) {
    Entry e = LongEntry(tag, {0});
    e.directory = directory;
    e.adjust = adjust;
    return e;
}

inline Entry ExifPointer(int directory, int64_t adjust = 0) { return PointerEntry(0x8769, directory, adjust); }

// The thumbnail's offset tag, pointing at the builder's thumbnail bytes.
inline Entry ThumbnailOffsetEntry(int64_t adjust = 0) {
    Entry e = LongEntry(0x0201, {0});
    e.thumbnail = true;
    e.adjust = adjust;
    return e;
}

inline Entry ThumbnailLengthEntry(uint32_t length) { return LongEntry(0x0202, {length}); }

struct Directory {
    std::vector<Entry> entries;
    // Next-directory offset: directory `next` (+ nextAdjust), or 0 when -1.
    int next = -1;
    int64_t nextAdjust = 0;
    std::optional<uint32_t> storedNext;
    // An entry count other than the number of entries written.
    std::optional<uint16_t> storedCount;
    // Leave out the next-directory offset (for a directory at the very end).
    bool omitNext = false;
};

// Where things landed, as offsets from the TIFF header.
struct Layout {
    std::vector<uint32_t> directories;
    uint32_t thumbnail = 0;
    // Offsets of the payloads of entries stored away from their entry,
    // per directory and entry (0 when inline).
    std::vector<std::vector<uint32_t>> payloads;
};

// The TIFF structure of an Exif segment: the 8-byte header, the
// directories one after another, then the payloads that do not fit in
// their entries, then the thumbnail. With valuesAfterEachDirectory, each
// directory is followed by its own payloads instead, as cameras write them.
struct Tiff {
    Order order = Order::Little;
    std::vector<Directory> directories;
    Bytes thumbnail;
    std::optional<uint32_t> storedFirst;  // first-directory offset; else directory 0
    std::array<uint8_t, 2> orderMark{};   // {0,0}: "II" or "MM" by order
    std::optional<uint16_t> storedMagic;  // else 42
    bool valuesAfterEachDirectory = false;

    Bytes Build(Layout* where = nullptr) const {
        const Layout layout = Lay();
        ByteBuilder out(order);
        if (orderMark[0] != 0 || orderMark[1] != 0) {
            out.U8(orderMark[0]).U8(orderMark[1]);
        } else {
            out.Str(order == Order::Little ? "II" : "MM");
        }
        out.U16(storedMagic ? *storedMagic : 42);
        out.U32(storedFirst ? *storedFirst : (directories.empty() ? 0 : layout.directories[0]));

        ByteBuilder data(order);  // payloads not yet written
        for (size_t i = 0; i < directories.size(); ++i) {
            const Directory& d = directories[i];
            out.U16(d.storedCount ? *d.storedCount : static_cast<uint16_t>(d.entries.size()));
            for (size_t j = 0; j < d.entries.size(); ++j) {
                const Entry& e = d.entries[j];
                out.U16(e.tag).U16(e.type).U32(e.count);
                ByteBuilder payload(order);
                for (uint64_t u : e.units) payload.Number(u, e.unit);
                if (e.storedBytes) {
                    out.Bytes(std::vector<uint8_t>(e.storedBytes->begin(), e.storedBytes->end()));
                } else if (e.storedNumber) {
                    out.U32(*e.storedNumber);
                } else if (e.directory >= 0) {
                    const int64_t target = layout.directories.at(static_cast<size_t>(e.directory)) + e.adjust;
                    out.U32(static_cast<uint32_t>(target));
                } else if (e.thumbnail) {
                    out.U32(static_cast<uint32_t>(layout.thumbnail + e.adjust));
                } else if (payload.Size() <= 4) {
                    out.Append(payload.PadTo(4));
                } else {
                    out.U32(layout.payloads[i][j]);
                    data.Append(payload);
                    data.PadTo((data.Size() + 1) & ~size_t{1});
                }
            }
            if (!d.omitNext) {
                uint64_t next = 0;
                if (d.storedNext) {
                    next = *d.storedNext;
                } else if (d.next >= 0) {
                    next = static_cast<uint64_t>(layout.directories.at(static_cast<size_t>(d.next)) + d.nextAdjust);
                }
                out.U32(static_cast<uint32_t>(next));
            }
            if (valuesAfterEachDirectory) {
                out.Append(data);
                data = ByteBuilder(order);
            }
        }
        out.Append(data).Bytes(thumbnail);
        if (where != nullptr) *where = layout;
        return out.Data();
    }

private:
    // Works out where every directory, payload and the thumbnail go.
    Layout Lay() const {
        Layout layout;
        layout.payloads.resize(directories.size());
        uint32_t at = 8;
        for (size_t i = 0; i < directories.size(); ++i) {
            const Directory& d = directories[i];
            layout.directories.push_back(at);
            at += static_cast<uint32_t>(2 + 12 * d.entries.size() + (d.omitNext ? 0 : 4));
            if (valuesAfterEachDirectory) at = PlacePayloads(i, at, layout);
        }
        if (!valuesAfterEachDirectory) {
            for (size_t i = 0; i < directories.size(); ++i) at = PlacePayloads(i, at, layout);
        }
        layout.thumbnail = at;
        return layout;
    }

    // Places the payloads of directory i from at on, each word-aligned as
    // TIFF asks; gives the offset after them.
    uint32_t PlacePayloads(size_t i, uint32_t at, Layout& layout) const {
        for (const Entry& e : directories[i].entries) {
            const size_t size = e.units.size() * e.unit;
            const bool away = size > 4 && !e.storedBytes && !e.storedNumber && e.directory < 0 && !e.thumbnail;
            layout.payloads[i].push_back(away ? at : 0);
            if (away) at += static_cast<uint32_t>((size + 1) & ~size_t{1});
        }
        return at;
    }
};

// The JPEG around an Exif segment.
struct Jpeg {
    bool app0 = true;          // a JFIF APP0 segment of 16 bytes before the APP1 one
    std::string identifier = std::string("Exif\0\0", 6);  // the 6 identifier bytes
    Bytes trailer;             // bytes after the APP1 segment, before FF D9
    bool endMarker = true;

    // The whole file; *tiffBase receives the file position of the TIFF header.
    Bytes Build(const Bytes& tiff, size_t* tiffBase = nullptr) const {
        ByteBuilder out{0xFF, 0xD8};
        if (app0) {
            out.Bytes({0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,
                       0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00});
        }
        const size_t length = 2 + identifier.size() + tiff.size();
        out.Bytes({0xFF, 0xE1}).U16(static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length)).Str(identifier);
        if (tiffBase != nullptr) *tiffBase = out.Size();
        out.Bytes(tiff).Bytes(trailer);
        if (endMarker) out.Bytes({0xFF, 0xD9});
        return out.Data();
    }
};

// A JPEG file (APP0, then APP1 with the TIFF structure) built from a description.
inline Bytes ExifFile(const Tiff& tiff, size_t* tiffBase = nullptr, Layout* layout = nullptr,
                      const Jpeg& jpeg = Jpeg()) {
    return jpeg.Build(tiff.Build(layout), tiffBase);
}

// A stand-in thumbnail of size bytes: FF D8, then a pattern that tells
// positions apart.
inline Bytes Thumbnail(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    if (size >= 2) {
        bytes[0] = 0xFF;
        bytes[1] = 0xD8;
    }
    return bytes;
}

}  // namespace exif
}  // namespace zarvo_test
