// ZarvoRead's Exif reader: the JPEG container as cameras, phones and
// editors write it, the first APP1 segment holding Exif, and every
// directory of its TIFF structure (IFD0, the Exif, GPS and Interop
// directories, IFD1 and any further IFD of the chain), each entry handed
// over as one item with its group, name, payload bytes and value text,
// and the thumbnail as the item "ThumbnailImage" of IFD1.
//
// Where the JPEG and TIFF descriptions leave a choice, the reader takes
// the one exiftool takes:
//   - markers are read as markers: fill bytes (FF FF ...) are skipped, the
//     standalone markers (TEM, RST0-RST7, SOI and FF 00) have no length,
//     and bytes that are not a marker between segments are skipped up to
//     the next FF, with a warning. The walk ends at SOS or EOI, and what
//     follows (image data, trailers, padding, a cut-off end) is never read.
//   - the Exif segment is an APP1 segment whose data starts with "Exif"
//     and a zero byte; the TIFF header follows 6 bytes in, whatever the
//     sixth byte is (a zero, or 0xFF as some writers put it).
//   - every offset counts from the TIFF header, and a directory or a value
//     must lie inside the Exif segment; the thumbnail alone may lie
//     anywhere in the file.
//   - a damaged directory or entry is skipped with a warning and the rest
//     is read: a directory that does not fit the segment, a first entry
//     of an unknown field type (the directory is then taken for garbage),
//     a value outside the segment, more than kMaxWarningsPerDirectory
//     damaged entries in one directory. A directory pointer is followed
//     in every directory but GPS, at its place in the entry order.
//
// Bounds. A directory is claimed before it is walked, and one that
// overlaps a directory already claimed is not walked, so every entry
// read takes 12 bytes of the segment that no other holds; nesting stops at
// kMaxNestingDepth; the payloads read from offsets add up to at most
// twice the segment (and a file window), as in the reader of EnumExifTags.
// Memory is obtained only for bytes the file holds.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ExifFormat.h"
#include "ExifItemNames.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "Utf8Text.h"

namespace zarvo {
namespace {

using namespace exif;

// TIFF/EP's field type of an offset to a directory: 4 bytes an element,
// read as LONG (exiftool reads it so too).
constexpr uint16_t kTypeIfd = 13;

constexpr int64_t kTiffHeaderSize = 8;
constexpr int64_t kExifIdentifierSize = 6;  // "Exif", a zero byte and one more
// A directory with more damaged entries than this is taken for garbage and
// left, as exiftool leaves it.
constexpr unsigned kMaxWarningsPerDirectory = 10;

// ---- The JPEG container ----

// The data of one segment: from after its length field, as many bytes as
// the length field says (which may be more than the file holds).
struct Segment {
    int64_t start;
    int64_t length;
};

uint8_t ByteAt(FileReader& file, int64_t at) {
    uint8_t byte = 0;
    file.ReadAt(at, &byte, 1);
    return byte;
}

// The position of the first FF byte from at on, or -1 when the file has
// none. Each pass moves on by a chunk.
int64_t NextMarkerStart(FileReader& file, int64_t at) {
    uint8_t chunk[256];
    while (at < file.Size()) {
        const size_t size = static_cast<size_t>(std::min<int64_t>(sizeof chunk, file.Size() - at));
        file.ReadAt(at, chunk, size);
        if (const void* found = std::memchr(chunk, 0xFF, size)) {
            return at + (static_cast<const uint8_t*>(found) - chunk);
        }
        at += static_cast<int64_t>(size);
    }
    return -1;
}

// Markers without a length field (JPEG's TEM, RST0-RST7, SOI; FF 00 as
// exiftool reads it).
bool IsStandaloneMarker(uint8_t marker) noexcept {
    return marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

bool IsExifSegment(FileReader& file, const Segment& segment) {
    static constexpr uint8_t kIdentifier[5] = {'E', 'x', 'i', 'f', 0};
    uint8_t identifier[sizeof kIdentifier];
    if (segment.length < kExifIdentifierSize || !file.Holds(segment.start, sizeof identifier)) return false;
    file.ReadAt(segment.start, identifier, sizeof identifier);
    return std::memcmp(identifier, kIdentifier, sizeof kIdentifier) == 0;
}

// Walks the segments after SOI up to the first Exif APP1 segment. None
// when the walk reaches SOS, EOI or the end of the file first. Every pass
// moves on by at least one byte.
std::optional<Segment> FindExifSegment(FileReader& file, ItemSink& sink) {
    int64_t at = 2;
    for (;;) {
        const int64_t markerStart = NextMarkerStart(file, at);
        if (markerStart < 0) return std::nullopt;
        if (markerStart != at) sink.Warn(at, "Bytes that are not a JPEG marker were skipped.");
        int64_t code = markerStart + 1;
        while (code < file.Size() && ByteAt(file, code) == 0xFF) ++code;  // fill bytes
        if (code >= file.Size()) return std::nullopt;
        const uint8_t marker = ByteAt(file, code);
        at = code + 1;
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // EOI, SOS
        if (IsStandaloneMarker(marker)) continue;
        if (!file.Holds(at, 2)) {
            sink.Warn(code, "The file ends inside a JPEG segment.");
            return std::nullopt;
        }
        const uint16_t length = file.U16At(at, ByteOrder::Big);
        if (length < 2) FailRead(ZARVO_E_DAMAGED, at, "A JPEG segment's length is below 2.");
        const Segment segment{at + 2, int64_t{length} - 2};
        if (marker == 0xE1 && IsExifSegment(file, segment)) return segment;
        at += length;
        if (at > file.Size()) {
            sink.Warn(code, "The file ends inside a JPEG segment.");
            return std::nullopt;
        }
    }
}

// ---- The TIFF structure ----

// The TIFF data of the Exif segment: its file position, the bytes of it
// the segment (and the file) holds, and its byte order.
struct TiffData {
    int64_t base = 0;
    int64_t size = 0;
    ByteOrder order = ByteOrder::Little;
    uint32_t firstDirectory = 0;
};

TiffData OpenTiffData(FileReader& file, ItemSink& sink, const Segment& segment) {
    TiffData tiff;
    tiff.base = segment.start + kExifIdentifierSize;
    tiff.size = segment.length - kExifIdentifierSize;
    const int64_t held = file.Size() > tiff.base ? file.Size() - tiff.base : 0;
    if (held < tiff.size) {
        sink.Warn(segment.start, "The Exif segment reaches past the end of the file; the part the file holds is read.");
        tiff.size = held;
    }
    if (tiff.size < kTiffHeaderSize) FailRead(ZARVO_E_DAMAGED, tiff.base, "The Exif segment holds no TIFF header.");
    uint8_t header[kTiffHeaderSize];
    file.ReadAt(tiff.base, header, sizeof header);
    if (header[0] == 'I' && header[1] == 'I') {
        tiff.order = ByteOrder::Little;
    } else if (header[0] == 'M' && header[1] == 'M') {
        tiff.order = ByteOrder::Big;
    } else {
        FailRead(ZARVO_E_DAMAGED, tiff.base, "The Exif data's TIFF header has no byte order mark.");
    }
    if (LoadU16(header + 2, tiff.order) != 42) {
        FailRead(ZARVO_E_DAMAGED, tiff.base + 2, "The Exif data's TIFF header does not hold 42.");
    }
    tiff.firstDirectory = LoadU32(header + 4, tiff.order);
    return tiff;
}

// The working state of one call.
struct ExifWalk {
    FileReader& file;
    ItemSink& sink;
    TiffData tiff;
    // Byte ranges [start, end) of the directories claimed, keyed by start,
    // in offsets of the TIFF data. They never overlap.
    std::map<int64_t, int64_t> claimed;
    // Bytes of the payloads read from offsets so far.
    uint64_t payloadBytes = 0;
    std::vector<uint8_t> buffer;
    std::string text;

    int64_t FilePosition(int64_t offset) const noexcept { return tiff.base + offset; }
    // True when the TIFF data holds size bytes from offset on.
    bool Holds(uint64_t offset, uint64_t size) const noexcept {
        const auto total = static_cast<uint64_t>(tiff.size);
        return offset <= total && size <= total - offset;
    }
};

enum class Walk { GoOn, Stop };

// What a directory is: its group, the names of its tags, and whether it
// ends in a next-directory offset.
struct Place {
    char group[16];
    TagNames names;
    bool chain;
    bool followsPointers;
};

Place ChainPlace(uint32_t index) {
    Place place{{}, index == 1 ? TagNames::Thumbnail : TagNames::Image, true, true};
    std::snprintf(place.group, sizeof place.group, "IFD%u", static_cast<unsigned>(index));
    return place;
}

Place NestedPlace(uint16_t pointer) {
    Place place{{}, TagNames::Image, false, pointer != kTagGpsDirectory};
    const char* group = pointer == kTagExifDirectory ? "ExifIFD" : pointer == kTagGpsDirectory ? "GPS" : "InteropIFD";
    std::snprintf(place.group, sizeof place.group, "%s", group);
    if (pointer == kTagGpsDirectory) place.names = TagNames::Gps;
    return place;
}

bool IsDirectoryPointer(uint16_t tag) noexcept {
    return tag == kTagExifDirectory || tag == kTagGpsDirectory || tag == kTagInteropDirectory;
}

struct Directory {
    int64_t start;
    uint16_t count;
    int64_t entriesEnd;
};

// Claims the directory at offset, or gives the reason it cannot be walked:
// it does not lie inside the Exif data, or it overlaps one already claimed.
// A chain directory's next-directory offset is part of it when the data
// holds it.
std::optional<Directory> ClaimDirectory(ExifWalk& walk, uint32_t offset, const Place& place, std::string& reason) {
    if (!walk.Holds(offset, 2)) {
        reason = std::string("The ") + place.group + " directory lies outside the Exif data.";
        return std::nullopt;
    }
    const uint16_t count = walk.file.U16At(walk.FilePosition(offset), walk.tiff.order);
    if (!walk.Holds(offset + uint64_t{2}, uint64_t{count} * kEntrySize)) {
        reason = std::string("The ") + place.group + " directory reaches past the end of the Exif data.";
        return std::nullopt;
    }
    const Directory directory{offset, count, int64_t{offset} + 2 + kEntrySize * count};
    const int64_t end = directory.entriesEnd + (place.chain && walk.Holds(directory.entriesEnd, 4) ? 4 : 0);
    auto after = walk.claimed.lower_bound(end);  // the first directory starting at or after end
    if (after != walk.claimed.begin() && std::prev(after)->second > directory.start) {
        reason = std::string("The ") + place.group + " directory overlaps one already read.";
        return std::nullopt;
    }
    walk.claimed.emplace_hint(after, directory.start, end);
    return directory;
}

// One 12-byte directory entry; value keeps its last 4 bytes as stored.
struct Entry {
    int64_t at;  // offset in the TIFF data
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[4];
};

Entry EntryAt(ExifWalk& walk, int64_t at) {
    uint8_t bytes[kEntrySize];
    walk.file.ReadAt(walk.FilePosition(at), bytes, sizeof bytes);
    Entry entry;
    entry.at = at;
    entry.tag = LoadU16(bytes, walk.tiff.order);
    entry.type = LoadU16(bytes + 2, walk.tiff.order);
    entry.count = LoadU32(bytes + 4, walk.tiff.order);
    std::memcpy(entry.value, bytes + 8, sizeof entry.value);
    return entry;
}

size_t ElementSize(uint16_t type) noexcept { return type == kTypeIfd ? 4 : FieldElementSize(type); }

// The type whose text an element of type has.
uint16_t TextType(uint16_t type) noexcept { return type == kTypeIfd ? uint16_t{kLong} : type; }

// Where an entry's payload lies: in the entry itself when it takes 4 bytes
// or fewer, else at the offset the entry holds.
struct Payload {
    int64_t at;  // offset in the TIFF data
    uint64_t size;
    bool inEntry;
};

Payload PayloadOf(const ExifWalk& walk, const Entry& entry) {
    const uint64_t size = uint64_t{entry.count} * ElementSize(entry.type);  // below 2^35: no overflow
    if (size <= sizeof entry.value) return {entry.at + 8, size, true};
    return {int64_t{LoadU32(entry.value, walk.tiff.order)}, size, false};
}

// The payload's bytes: the entry's own, or read from the file into the
// walk's buffer. A payload read from an offset counts towards the bound of
// the call.
const uint8_t* ReadPayload(ExifWalk& walk, const Entry& entry, const Payload& payload) {
    if (payload.inEntry) return entry.value;
    walk.payloadBytes += payload.size;  // each at most the segment: no overflow
    if (walk.payloadBytes > 2 * static_cast<uint64_t>(walk.tiff.size) + FileReader::kWindowSize) {
        FailRead(ZARVO_E_LIMIT, walk.FilePosition(payload.at), "The Exif values add up to more than the segment holds.");
    }
    walk.buffer.resize(static_cast<size_t>(payload.size));  // the segment holds it
    walk.file.ReadAt(walk.FilePosition(payload.at), walk.buffer.data(), walk.buffer.size());
    return walk.buffer.data();
}

// The value text: an ASCII payload up to its first zero as UTF-8 (Latin-1
// where it is not UTF-8), every other type its elements in decimal.
void WriteValueText(ExifWalk& walk, const Entry& entry, const uint8_t* bytes) {
    walk.text.clear();
    if (entry.count == 0) return;
    if (entry.type == kAscii) {
        AppendFileTextAsUtf8(bytes, AsciiTextLength(bytes, entry.count), walk.text);
        return;
    }
    const uint16_t type = TextType(entry.type);
    walk.text.resize(static_cast<size_t>(NumberTextLength(type, entry.count, bytes, walk.tiff.order)));
    WriteNumberText(type, entry.count, bytes, walk.tiff.order, '.', walk.text.data());
}

uint16_t OrderOfItems(ByteOrder order) noexcept {
    return order == ByteOrder::Big ? uint16_t{ZARVO_ORDER_BIG} : uint16_t{ZARVO_ORDER_LITTLE};
}

// Hands one entry to the host. A value other than ASCII text that is
// larger than the host wants goes unread; false when the host answered
// stop.
bool DeliverEntry(ExifWalk& walk, const Place& place, const Entry& entry, const Payload& payload) {
    const ItemNameText name(entry.tag, place.names);
    ZarvoItem item{};
    item.group = place.group;
    item.name = name.c_str();
    item.tag = entry.tag;
    item.type = entry.type;
    item.byte_order = OrderOfItems(walk.tiff.order);
    item.count = entry.count;
    item.data_size = payload.size;
    item.offset = walk.FilePosition(payload.at);
    if (entry.type != kAscii && !walk.sink.WantsBytes(payload.size)) {
        item.flags = ZARVO_ITEM_NOT_READ;
        return walk.sink.Deliver(item);
    }
    const uint8_t* bytes = ReadPayload(walk, entry, payload);
    WriteValueText(walk, entry, bytes);
    item.data = payload.size != 0 ? bytes : nullptr;
    item.text = walk.text.c_str();
    item.text_size = walk.text.size();
    return walk.sink.Deliver(item);
}

// ---- The thumbnail ----

// IFD1's thumbnail tags as they are found.
struct Thumbnail {
    std::optional<uint32_t> offset;
    std::optional<uint32_t> length;
};

// The number of a thumbnail tag: one SHORT or LONG.
std::optional<uint32_t> ThumbnailNumber(const ExifWalk& walk, const Entry& entry) {
    if (entry.count != 1) return std::nullopt;
    if (entry.type == kShort) return LoadU16(entry.value, walk.tiff.order);
    if (entry.type == kLong) return LoadU32(entry.value, walk.tiff.order);
    return std::nullopt;
}

void NoteThumbnailTag(const ExifWalk& walk, const Entry& entry, Thumbnail& thumbnail) {
    if (entry.tag == kTagThumbnailOffset) thumbnail.offset = ThumbnailNumber(walk, entry);
    if (entry.tag == kTagThumbnailLength) thumbnail.length = ThumbnailNumber(walk, entry);
}

// Hands the thumbnail to the host as "ThumbnailImage" of IFD1: its offset
// counts from the TIFF header, and its bytes may lie anywhere in the file.
// One that reaches past the end of the file is left with a warning.
bool DeliverThumbnail(ExifWalk& walk, const Place& place, const Thumbnail& thumbnail) {
    if (!thumbnail.offset || !thumbnail.length || *thumbnail.length == 0) return true;
    const int64_t position = walk.FilePosition(*thumbnail.offset);
    if (!walk.file.Holds(position, *thumbnail.length)) {
        walk.sink.Warn(position, "The thumbnail reaches past the end of the file.");
        return true;
    }
    ZarvoItem item{};
    item.group = place.group;
    item.name = "ThumbnailImage";
    item.tag = kTagThumbnailOffset;
    item.type = kUndefined;
    item.count = *thumbnail.length;
    item.data_size = *thumbnail.length;
    item.offset = position;
    if (!walk.sink.WantsBytes(*thumbnail.length)) {
        item.flags = ZARVO_ITEM_NOT_READ;
        return walk.sink.Deliver(item);
    }
    std::vector<uint8_t> bytes(*thumbnail.length);  // the file holds them
    walk.file.ReadAt(position, bytes.data(), bytes.size());
    item.data = bytes.data();
    return walk.sink.Deliver(item);
}

// ---- The directories ----

Walk WalkDirectory(ExifWalk& walk, const Directory& directory, const Place& place, int depth);

// The directory an entry points to: walked right after the pointer's item,
// unless it cannot be (a pointer that is not one SHORT, LONG or IFD
// offset, one nested too deep, a directory that cannot be claimed), which
// is warned of.
Walk FollowPointer(ExifWalk& walk, const Entry& entry, int depth) {
    const Place nested = NestedPlace(entry.tag);
    const int64_t at = walk.FilePosition(entry.at);
    const bool offsetType = entry.type == kLong || entry.type == kShort || entry.type == kTypeIfd;
    if (!offsetType || entry.count != 1) {
        walk.sink.Warn(at, (std::string("The pointer to the ") + nested.group + " directory is not one offset.").c_str());
        return Walk::GoOn;
    }
    if (depth >= kMaxNestingDepth) {
        walk.sink.Warn(at, (std::string("The ") + nested.group + " directory lies too deep to be read.").c_str());
        return Walk::GoOn;
    }
    const uint32_t offset = entry.type == kShort ? LoadU16(entry.value, walk.tiff.order)
                                                 : LoadU32(entry.value, walk.tiff.order);
    std::string reason;
    const std::optional<Directory> directory = ClaimDirectory(walk, offset, nested, reason);
    if (!directory) {
        walk.sink.Warn(walk.FilePosition(offset), reason.c_str());
        return Walk::GoOn;
    }
    return WalkDirectory(walk, *directory, nested, depth + 1);
}

// Reports the entries of a claimed directory in file order, each nested
// directory right after its pointer, and in IFD1 the thumbnail after the
// last entry.
Walk WalkDirectory(ExifWalk& walk, const Directory& directory, const Place& place, int depth) {
    unsigned warnings = 0;
    const auto warn = [&walk, &warnings](int64_t at, const std::string& message) {
        walk.sink.Warn(at, message.c_str());
        ++warnings;
    };
    Thumbnail thumbnail;
    for (uint16_t i = 0; i < directory.count; ++i) {
        if (warnings > kMaxWarningsPerDirectory) {
            walk.sink.Warn(walk.FilePosition(directory.start),
                           (std::string("Too many damaged entries in ") + place.group + "; the rest was skipped.").c_str());
            return Walk::GoOn;
        }
        const Entry entry = EntryAt(walk, directory.start + 2 + kEntrySize * i);
        const int64_t entryPosition = walk.FilePosition(entry.at);
        if (ElementSize(entry.type) == 0) {
            if (i == 0) {
                warn(entryPosition, std::string("The ") + place.group +
                                        " directory starts with an entry of an unknown field type; it was skipped.");
                return Walk::GoOn;
            }
            warn(entryPosition, std::string("An entry of ") + place.group + " has an unknown field type; it was skipped.");
            continue;
        }
        const Payload payload = PayloadOf(walk, entry);
        if (!walk.Holds(static_cast<uint64_t>(payload.at), payload.size)) {
            warn(entryPosition, std::string("The value of ") + place.group + ":" +
                                    ItemNameText(entry.tag, place.names).c_str() +
                                    " lies outside the Exif data; it was skipped.");
            continue;
        }
        if (!DeliverEntry(walk, place, entry, payload)) return Walk::Stop;
        if (place.names == TagNames::Thumbnail) NoteThumbnailTag(walk, entry, thumbnail);
        if (place.followsPointers && IsDirectoryPointer(entry.tag)) {
            if (FollowPointer(walk, entry, depth) == Walk::Stop) return Walk::Stop;
        }
    }
    if (place.names == TagNames::Thumbnail && !DeliverThumbnail(walk, place, thumbnail)) return Walk::Stop;
    return Walk::GoOn;
}

// Walks IFD0 and every directory linked after it. IFD0 that cannot be read
// leaves nothing to find; a later directory that cannot be read ends the
// chain with a warning. Each pass claims bytes of the data that no earlier
// pass holds.
void WalkChain(ExifWalk& walk) {
    uint32_t offset = walk.tiff.firstDirectory;
    for (uint32_t index = 0;; ++index) {
        const Place place = ChainPlace(index);
        std::string reason;
        const std::optional<Directory> directory = ClaimDirectory(walk, offset, place, reason);
        if (!directory) {
            if (index == 0) FailRead(ZARVO_E_DAMAGED, walk.FilePosition(offset), reason.c_str());
            walk.sink.Warn(walk.FilePosition(offset), reason.c_str());
            return;
        }
        if (WalkDirectory(walk, *directory, place, 0) == Walk::Stop) return;
        if (!walk.Holds(directory->entriesEnd, 4)) return;
        offset = walk.file.U32At(walk.FilePosition(directory->entriesEnd), walk.tiff.order);
        if (offset == 0) return;
    }
}

}  // namespace

// The frame has made sure that the file starts with FF D8.
void ReadExifItems(FileReader& file, ItemSink& sink) {
    const std::optional<Segment> segment = FindExifSegment(file, sink);
    if (!segment) return;
    file.WillRead(segment->start, static_cast<uint64_t>(segment->length));
    ExifWalk walk{file, sink, OpenTiffData(file, sink, *segment), {}, 0, {}, {}};
    WalkChain(walk);
}

}  // namespace zarvo
