// The Exif of the files built of ISO base media boxes (ISO/IEC 14496-12):
// HEIF, HEIC and AVIF (ISO/IEC 23008-12), Canon's CR3, and the container
// form of JPEG XL (ISO/IEC 18181-2).
//
//   - HEIF/AVIF: the top-level "meta" box; its "iinf" names the item of
//     type "Exif", its "iloc" gives the item's extents, in the file
//     (construction method 0) or in the "idat" box (method 1). The item
//     starts with a 4-byte big-endian offset from after it to the TIFF
//     header, as ISO/IEC 23008-12 annex A.2.1 stores it. An item of several
//     extents is gathered into memory (its items then have no file offset).
//   - CR3: the "uuid" box 85c0b687-820f-11e0-8111-f4ce462b6a48 inside
//     "moov", whose boxes CMT1 (IFD0), CMT2 (the Exif directory) and CMT4
//     (GPS) each hold one TIFF structure; CMT3, Canon's maker note, is not
//     read, as exiftool reads it as a maker note.
//   - JPEG XL: the first top-level "Exif" box, laid out as HEIF's Exif
//     item. A Brotli-compressed "brob" box of Exif is not read (warned of),
//     and the boxes after it are looked at for a plain one.
//
// Bounds. Every box is checked against its parent before its header is
// read or it is entered: size 1 reads the 64-bit size, size 0 runs to the
// end of the parent. Boxes are entered at fixed places only (at most
// two levels deep), every loop over boxes moves on by at least one header,
// and the item tables' counts are bounded by the bytes their box holds.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Containers.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "TiffWalk.h"

namespace zarvo {
namespace {

// Extents of one item; a real Exif item or thumbnail has one.
constexpr uint32_t kMaxExtents = 64;

// A byte range of the file: [start, end).
struct Range {
    int64_t start;
    int64_t end;
    int64_t Size() const noexcept { return end - start; }
};

struct Box {
    uint32_t type;
    int64_t start;    // of the header
    int64_t payload;  // after the header (and the uuid of a "uuid" box)
    int64_t end;
    uint8_t uuid[16];
};

// The box at at inside parent, or none when parent holds no box header
// there (the walk over parent ends). A box whose size does not fit parent
// is damage: warned of, and the walk over parent ends.
std::optional<Box> BoxAt(FileReader& file, ItemSink& sink, int64_t at, const Range& parent) {
    if (parent.end - at < 8) return std::nullopt;
    Box box{};
    box.start = at;
    const uint64_t size32 = file.U32At(at, ByteOrder::Big);
    box.type = file.U32At(at + 4, ByteOrder::Big);
    int64_t header = 8;
    uint64_t size = size32;
    if (size32 == 1) {
        if (parent.end - at < 16) {
            sink.Warn(at, "A box's 64-bit size reaches past its parent.");
            return std::nullopt;
        }
        size = uint64_t{file.U32At(at + 8, ByteOrder::Big)} << 32 | file.U32At(at + 12, ByteOrder::Big);
        header = 16;
    } else if (size32 == 0) {
        size = static_cast<uint64_t>(parent.end - at);
    }
    if (box.type == FourCc("uuid")) header += 16;
    if (size < static_cast<uint64_t>(header) || size > static_cast<uint64_t>(parent.end - at)) {
        sink.Warn(at, "A box's size does not fit its parent; the boxes after it were not read.");
        return std::nullopt;
    }
    if (box.type == FourCc("uuid")) file.ReadAt(at + header - 16, box.uuid, sizeof box.uuid);
    box.payload = at + header;
    box.end = at + static_cast<int64_t>(size);
    return box;
}

// The first box of type among parent's children.
std::optional<Box> FindChild(FileReader& file, ItemSink& sink, const Range& parent, uint32_t type) {
    for (int64_t at = parent.start;;) {
        const std::optional<Box> box = BoxAt(file, sink, at, parent);
        if (!box) return std::nullopt;
        if (box->type == type) return box;
        at = box->end;  // at least 8 bytes on
    }
}

Range PayloadOf(const Box& box) noexcept { return {box.payload, box.end}; }

// The reader is about to walk the range (a box, an extent) with many small
// reads: one read brings it in. (A range read whole with one ReadAt needs
// no announcing.)
void WillRead(FileReader& file, const Range& range) { file.WillRead(range.start, static_cast<uint64_t>(range.Size())); }

// A big-endian number of size bytes (0, 1, 2, 4 or 8) read from a cursor
// over a box's payload, which checks every read against the payload.
class Cursor {
public:
    Cursor(FileReader& file, const Range& range) noexcept : file_(file), at_(range.start), end_(range.end) {}
    bool Holds(uint64_t count) const noexcept { return count <= static_cast<uint64_t>(end_ - at_); }
    int64_t Remaining() const noexcept { return end_ - at_; }
    int64_t At() const noexcept { return at_; }
    // The number, or none when the payload ends first.
    std::optional<uint64_t> Number(unsigned size) {
        if (!Holds(size)) return std::nullopt;
        uint8_t bytes[8] = {};
        file_.ReadAt(at_, bytes, size);
        at_ += size;
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i) value = value << 8 | bytes[i];
        return value;
    }

private:
    FileReader& file_;
    int64_t at_;
    int64_t end_;
};

// ---- HEIF: the Exif item ----

// The first item of type "Exif" that "iinf" lists (infe version 2 and 3
// boxes: earlier ones name no item type).
std::optional<uint32_t> FindExifItem(FileReader& file, ItemSink& sink, const Box& iinf) {
    Cursor cursor(file, PayloadOf(iinf));
    const std::optional<uint64_t> version = cursor.Number(4);
    if (!version) return std::nullopt;
    const std::optional<uint64_t> count = cursor.Number((*version >> 24) == 0 ? 2 : 4);
    if (!count) return std::nullopt;
    const Range entries{cursor.At(), iinf.end};
    int64_t at = entries.start;
    for (uint64_t i = 0; i < *count; ++i) {  // each entry takes a box header: bounded by the box
        const std::optional<Box> infe = BoxAt(file, sink, at, entries);
        if (!infe) return std::nullopt;
        at = infe->end;
        if (infe->type != FourCc("infe")) continue;
        Cursor entry(file, PayloadOf(*infe));
        const std::optional<uint64_t> entryVersion = entry.Number(4);
        if (!entryVersion || (*entryVersion >> 24) < 2) continue;
        const std::optional<uint64_t> id = entry.Number((*entryVersion >> 24) == 2 ? 2 : 4);
        const std::optional<uint64_t> protection = entry.Number(2);
        const std::optional<uint64_t> type = entry.Number(4);
        if (id && protection && type && *type == FourCc("Exif")) return static_cast<uint32_t>(*id);
    }
    return std::nullopt;
}

struct ItemLocation {
    uint32_t method = 0;
    std::vector<Range> extents;  // file ranges, checked against the file
};

// The fields of one "iloc" item, as its header's sizes say.
struct IlocSizes {
    unsigned version, offset, length, base, index;
};

// The location of item in "iloc", with its extents as file ranges (for
// construction method 1, inside the "idat" box's payload). None, with a
// warning, where the item's location cannot be read.
std::optional<ItemLocation> LocateItem(FileReader& file, ItemSink& sink, const Box& iloc, uint32_t item,
                                       const std::optional<Box>& idat, const char* what) {
    const auto warn = [&sink, &iloc, what](const char* problem) {
        sink.Warn(iloc.start, (std::string("The ") + what + " " + problem).c_str());
    };
    Cursor cursor(file, PayloadOf(iloc));
    const std::optional<uint64_t> fullBox = cursor.Number(4);
    const std::optional<uint64_t> sizes = cursor.Number(2);
    if (!fullBox || !sizes) return std::nullopt;
    const IlocSizes size{static_cast<unsigned>(*fullBox >> 24), static_cast<unsigned>(*sizes >> 12 & 0xF),
                         static_cast<unsigned>(*sizes >> 8 & 0xF), static_cast<unsigned>(*sizes >> 4 & 0xF),
                         static_cast<unsigned>(*sizes & 0xF)};
    const auto valid = [](unsigned n) { return n == 0 || n == 4 || n == 8; };
    if (size.version > 2 || !valid(size.offset) || !valid(size.length) || !valid(size.base) ||
        (size.version > 0 && !valid(size.index))) {
        sink.Warn(iloc.start, "The item locations are of a form the reader does not know.");
        return std::nullopt;
    }
    const std::optional<uint64_t> count = cursor.Number(size.version < 2 ? 2 : 4);
    if (!count) return std::nullopt;
    for (uint64_t i = 0; i < *count; ++i) {  // every item takes bytes of the box: bounded by it
        const std::optional<uint64_t> id = cursor.Number(size.version < 2 ? 2 : 4);
        std::optional<uint64_t> method = 0;
        if (size.version > 0) method = cursor.Number(2);
        const std::optional<uint64_t> reference = cursor.Number(2);
        const std::optional<uint64_t> base = cursor.Number(size.base);
        const std::optional<uint64_t> extents = cursor.Number(2);
        if (!id || !method || !reference || !base || !extents) break;
        ItemLocation location;
        location.method = static_cast<uint32_t>(*method & 0xF);
        const bool wanted = *id == item;
        for (uint64_t e = 0; e < *extents; ++e) {
            if (size.version > 0 && size.index > 0 && !cursor.Number(size.index)) return std::nullopt;
            const std::optional<uint64_t> offset = cursor.Number(size.offset);
            const std::optional<uint64_t> length = cursor.Number(size.length);
            if (!offset || !length) return std::nullopt;
            if (!wanted) continue;
            if (location.extents.size() >= kMaxExtents) {
                warn("has too many extents.");
                return std::nullopt;
            }
            // The extent's place: base and offset, in the file or in idat.
            const Range within = location.method == 1 && idat ? PayloadOf(*idat) : Range{0, file.Size()};
            const uint64_t room = static_cast<uint64_t>(within.Size());
            if (*base > room || *offset > room - *base || *length > room - *base - *offset) {
                warn("has an extent outside the file.");
                return std::nullopt;
            }
            const int64_t start = within.start + static_cast<int64_t>(*base + *offset);
            const int64_t end = *length == 0 && size.length == 0 ? within.end : start + static_cast<int64_t>(*length);
            location.extents.push_back({start, end});
        }
        if (!wanted) continue;
        if (location.method > 1 || (location.method == 1 && !idat)) {
            warn("is built in a way the reader does not read.");
            return std::nullopt;
        }
        return location;
    }
    warn("has no location.");
    return std::nullopt;
}

// The TIFF header's place in an Exif block of size bytes whose first 4 read
// as header: 4 bytes past them plus their offset; none when outside.
std::optional<int64_t> TiffStartInBlock(uint32_t headerOffset, int64_t size, ItemSink& sink, int64_t at) {
    if (size < 4 || headerOffset > static_cast<uint64_t>(size - 4)) {
        sink.Warn(at, "The Exif block's offset to its TIFF header lies outside it.");
        return std::nullopt;
    }
    return int64_t{4} + headerOffset;
}

// Walks the Exif item whose extents are given; false when the host
// answered stop.
bool WalkExifExtents(FileReader& file, ItemSink& sink, const std::vector<Range>& extents) {
    if (extents.empty()) return true;
    if (extents.size() == 1) {
        const Range& extent = extents.front();
        if (extent.Size() < 4) {
            sink.Warn(extent.start, "The Exif item is too short to hold its TIFF header's offset.");
            return true;
        }
        WillRead(file, extent);
        const std::optional<int64_t> tiff =
            TiffStartInBlock(file.U32At(extent.start, ByteOrder::Big), extent.Size(), sink, extent.start);
        if (!tiff) return true;
        FileTiffBytes bytes(file, extent.start + *tiff, extent.Size() - *tiff);
        return WalkTiff(bytes, sink);
    }
    // Extents may overlap: together they may hold no more than the file.
    uint64_t total = 0;
    for (const Range& extent : extents) total += static_cast<uint64_t>(extent.Size());  // each inside the file
    if (total > static_cast<uint64_t>(file.Size())) {
        sink.Warn(extents.front().start, "The Exif item's extents add up to more than the file holds.");
        return true;
    }
    std::vector<uint8_t> block;
    block.reserve(static_cast<size_t>(total));
    for (const Range& extent : extents) {
        const size_t had = block.size();
        block.resize(had + static_cast<size_t>(extent.Size()));
        file.ReadAt(extent.start, block.data() + had, static_cast<size_t>(extent.Size()));
    }
    if (block.size() < 4) {
        sink.Warn(extents.front().start, "The Exif item is too short to hold its TIFF header's offset.");
        return true;
    }
    const uint32_t headerOffset = LoadU32(block.data(), ByteOrder::Big);
    const std::optional<int64_t> tiff =
        TiffStartInBlock(headerOffset, static_cast<int64_t>(block.size()), sink, extents.front().start);
    if (!tiff) return true;
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*tiff));
    MemoryTiffBytes bytes(block);
    return WalkTiff(bytes, sink);
}

Range WholeFile(FileReader& file) noexcept { return {0, file.Size()}; }

// The item that the first "thmb" reference of "iref" makes a thumbnail of
// another; none when iref has none.
std::optional<uint32_t> FindThumbnailItem(FileReader& file, ItemSink& sink, const Box& iref) {
    Cursor header(file, PayloadOf(iref));
    const std::optional<uint64_t> fullBox = header.Number(4);
    if (!fullBox) return std::nullopt;
    const unsigned idSize = (*fullBox >> 24) == 0 ? 2 : 4;
    const Range references{header.At(), iref.end};
    for (int64_t at = references.start;;) {
        const std::optional<Box> reference = BoxAt(file, sink, at, references);
        if (!reference) return std::nullopt;
        at = reference->end;
        if (reference->type != FourCc("thmb")) continue;
        Cursor fields(file, PayloadOf(*reference));
        const std::optional<uint64_t> from = fields.Number(idSize);
        if (from) return static_cast<uint32_t>(*from);
    }
}

// The thumbnail item's bytes as stored (a coded image, not a file of its
// own) as the byte item "ThumbnailImage" of the group "HEIF", under
// max_value_bytes; an item of several extents is gathered into memory and
// has no file offset.
bool DeliverHeifThumbnail(FileReader& file, ItemSink& sink, const std::vector<Range>& extents) {
    uint64_t size = 0;
    for (const Range& extent : extents) size += static_cast<uint64_t>(extent.Size());  // each inside the file
    ZarvoItem item{};
    item.group = "HEIF";
    item.name = "ThumbnailImage";
    item.type = 7;  // UNDEFINED: bytes
    item.count = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    item.data_size = size;
    item.offset = extents.size() == 1 ? extents.front().start : -1;
    if (size > static_cast<uint64_t>(file.Size())) {  // overlapping extents
        sink.Warn(extents.front().start, "The thumbnail item's extents add up to more than the file holds.");
        return true;
    }
    if (size == 0) return sink.Deliver(item);
    if (!sink.WantsBytes(size)) {
        item.flags = ZARVO_ITEM_NOT_READ;
        return sink.Deliver(item);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));  // at most the file's bytes
    size_t filled = 0;
    for (const Range& extent : extents) {
        file.ReadAt(extent.start, bytes.data() + filled, static_cast<size_t>(extent.Size()));
        filled += static_cast<size_t>(extent.Size());
    }
    item.data = bytes.data();
    return sink.Deliver(item);
}

}  // namespace

void ReadHeifItems(FileReader& file, ItemSink& sink) {
    const std::optional<Box> meta = FindChild(file, sink, WholeFile(file), FourCc("meta"));
    if (!meta || meta->end - meta->payload < 4) return;
    WillRead(file, {meta->start, meta->end});  // the item tables all stand in it
    const Range children{meta->payload + 4, meta->end};  // after the full box's version and flags
    const std::optional<Box> iinf = FindChild(file, sink, children, FourCc("iinf"));
    const std::optional<Box> iref = FindChild(file, sink, children, FourCc("iref"));
    const std::optional<uint32_t> exif = iinf ? FindExifItem(file, sink, *iinf) : std::nullopt;
    const std::optional<uint32_t> thumbnail = iref ? FindThumbnailItem(file, sink, *iref) : std::nullopt;
    if (!exif && !thumbnail) return;
    const std::optional<Box> iloc = FindChild(file, sink, children, FourCc("iloc"));
    if (!iloc) {
        sink.Warn(meta->start, "The items have no locations.");
        return;
    }
    const std::optional<Box> idat = FindChild(file, sink, children, FourCc("idat"));
    if (exif) {
        const std::optional<ItemLocation> location = LocateItem(file, sink, *iloc, *exif, idat, "Exif item");
        if (location && !WalkExifExtents(file, sink, location->extents)) return;
    }
    if (thumbnail) {
        const std::optional<ItemLocation> location = LocateItem(file, sink, *iloc, *thumbnail, idat, "thumbnail item");
        if (location) DeliverHeifThumbnail(file, sink, location->extents);
    }
}

void ReadJxlItems(FileReader& file, ItemSink& sink) {
    for (int64_t at = 0;;) {
        const std::optional<Box> box = BoxAt(file, sink, at, WholeFile(file));
        if (!box) return;
        at = box->end;
        if (box->type == FourCc("Exif")) {
            WalkExifExtents(file, sink, {PayloadOf(*box)});
            return;
        }
        if (box->type == FourCc("brob") && box->end - box->payload >= 4 &&
            file.U32At(box->payload, ByteOrder::Big) == FourCc("Exif")) {
            sink.Warn(box->start, "The Exif box is Brotli-compressed; it was not read.");
        }
    }
}

void ReadCr3Items(FileReader& file, ItemSink& sink) {
    static constexpr uint8_t kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                               0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    const std::optional<Box> moov = FindChild(file, sink, WholeFile(file), FourCc("moov"));
    if (!moov) return;
    std::optional<Box> canon;
    for (int64_t at = moov->payload; !canon;) {
        const std::optional<Box> box = BoxAt(file, sink, at, PayloadOf(*moov));
        if (!box) return;
        at = box->end;
        if (box->type == FourCc("uuid") && std::memcmp(box->uuid, kCanonUuid, sizeof kCanonUuid) == 0) canon = box;
    }
    WillRead(file, {canon->start, canon->end});  // the CMT boxes all stand in it
    struct Tiff {
        uint32_t type;
        FirstDirectory first;
    };
    static constexpr Tiff kTiffBoxes[] = {
        {FourCc("CMT1"), FirstDirectory::Ifd0},
        {FourCc("CMT2"), FirstDirectory::Exif},
        {FourCc("CMT4"), FirstDirectory::Gps},
    };
    for (int64_t at = canon->payload;;) {
        const std::optional<Box> box = BoxAt(file, sink, at, PayloadOf(*canon));
        if (!box) return;
        at = box->end;
        for (const Tiff& tiff : kTiffBoxes) {
            if (box->type != tiff.type) continue;
            FileTiffBytes bytes(file, box->payload, box->end - box->payload);
            TiffLayout layout;
            layout.first = tiff.first;
            if (!WalkTiff(bytes, sink, layout)) return;
        }
    }
}

}  // namespace zarvo
