// The TIFF walk shared by every Exif container (see TiffWalk.h).
//
// Where the TIFF and Exif descriptions leave a choice, the walk takes the
// one exiftool takes:
//   - every offset counts from the TIFF header, and a directory or a value
//     must lie inside the TIFF data; a JPEG's thumbnail alone may lie
//     anywhere in the file after the header.
//   - a damaged directory or entry is skipped with a warning and the rest
//     is read: a directory that does not fit the data, a first entry of an
//     unknown field type (the directory is then taken for garbage), a value
//     outside the data, more than kMaxWarningsPerDirectory damaged entries
//     in one directory. A directory pointer is followed in every directory
//     but GPS, at its place in the entry order.
//   - SubIFDs (0x014A) point at up to kMaxSubIfds directories, named
//     "SubIFD", "SubIFD1", "SubIFD2", ... by their place in the list.
//   - images: IFD1's JPEG interchange tags are "ThumbnailImage"; in the
//     TIFF-based files the same tags elsewhere are "JpgFromRaw" (SubIFD,
//     IFD2) or "OtherImage", and one strip of a JPEG-compressed reduced
//     image (Compression 7, SubfileType not 0), or IFD0's strip of a CR2,
//     is "PreviewImage" ("JpgFromRaw" in SubIFD2), as exiftool names them.
//     Their offset tags take exiftool's names for them too.
//
// Bounds. A directory is claimed before it is walked, and one that
// overlaps a directory already claimed is not walked, so every entry read
// takes 12 bytes of the data that no other holds; nesting stops at
// kMaxNestingDepth; the payloads read from offsets add up to at most twice
// the data (and a file window). Memory is obtained only for bytes the data
// holds.
#include "TiffWalk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExifFormat.h"
#include "ExifItemNames.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "Utf8Text.h"

namespace zarvo {

FileTiffBytes::FileTiffBytes(FileReader& file, int64_t base, int64_t size, bool imagesToEnd) noexcept
    : TiffBytes(std::min(size, file.Size() > base ? file.Size() - base : 0)),
      file_(file),
      base_(base),
      imageReach_(imagesToEnd ? (file.Size() > base ? file.Size() - base : 0) : Size()),
      cut_(size > Size()) {}

void FileTiffBytes::ReadAt(int64_t offset, void* destination, size_t count) {
    file_.ReadAt(base_ + offset, destination, count);
}

const uint8_t* FileTiffBytes::BytesAt(int64_t offset, size_t count, std::vector<uint8_t>& spare) {
    return file_.BytesAt(base_ + offset, count, spare);
}

void FileTiffBytes::WillRead(int64_t offset, uint64_t count) { file_.WillRead(base_ + offset, count); }

void MemoryTiffBytes::ReadAt(int64_t offset, void* destination, size_t count) {
    if (count != 0) std::memcpy(destination, bytes_.data() + offset, count);
}

const uint8_t* MemoryTiffBytes::BytesAt(int64_t offset, size_t count, std::vector<uint8_t>&) {
    return count != 0 ? bytes_.data() + offset : nullptr;
}

bool IsTiffHeader(const uint8_t* bytes, size_t size, uint16_t magic) noexcept {
    if (size < 4) return false;
    if (bytes[0] == 'I' && bytes[1] == 'I') return LoadU16(bytes + 2, ByteOrder::Little) == magic;
    if (bytes[0] == 'M' && bytes[1] == 'M') return LoadU16(bytes + 2, ByteOrder::Big) == magic;
    return false;
}

namespace {

using namespace exif;

// TIFF/EP's field type of an offset to a directory: 4 bytes an element,
// read as LONG (exiftool reads it so too).
constexpr uint16_t kTypeIfd = 13;
constexpr int64_t kTiffHeaderSize = 8;
// A directory with more damaged entries than this is taken for garbage and
// left, as exiftool leaves it.
constexpr unsigned kMaxWarningsPerDirectory = 10;
// exiftool follows at most ten SubIFDs of one list.
constexpr uint32_t kMaxSubIfds = 10;

constexpr uint16_t kTagSubfileType = 0x00FE;
constexpr uint16_t kTagCompression = 0x0103;
constexpr uint16_t kTagStripOffsets = 0x0111;
constexpr uint16_t kTagStripByteCounts = 0x0117;
constexpr uint16_t kTagSubIfds = 0x014A;

struct TiffHeader {
    ByteOrder order = ByteOrder::Little;
    uint32_t firstDirectory = 0;
};

TiffHeader ReadTiffHeader(TiffBytes& bytes, uint16_t magic) {
    if (bytes.Size() < kTiffHeaderSize) FailRead(ZARVO_E_DAMAGED, bytes.FilePosition(0), "The Exif data holds no TIFF header.");
    uint8_t header[kTiffHeaderSize];
    bytes.ReadAt(0, header, sizeof header);
    TiffHeader tiff;
    if (header[0] == 'I' && header[1] == 'I') {
        tiff.order = ByteOrder::Little;
    } else if (header[0] == 'M' && header[1] == 'M') {
        tiff.order = ByteOrder::Big;
    } else {
        FailRead(ZARVO_E_DAMAGED, bytes.FilePosition(0), "The Exif data's TIFF header has no byte order mark.");
    }
    if (LoadU16(header + 2, tiff.order) != magic) {
        FailRead(ZARVO_E_DAMAGED, bytes.FilePosition(2), "The Exif data's TIFF header does not hold its magic number.");
    }
    tiff.firstDirectory = LoadU32(header + 4, tiff.order);
    return tiff;
}

// The text of the entry being delivered, written in place: its storage is
// obtained for the longest text of the walk and never filled beforehand.
class EntryText {
public:
    // Storage for up to size characters and the zero after them.
    char* Room(uint64_t size) {
        if (size >= std::numeric_limits<size_t>::max()) Fail("A value text too long to hold.");
        if (size >= capacity_) {
            storage_.reset(new char[static_cast<size_t>(size) + 1]);
            capacity_ = static_cast<size_t>(size) + 1;
        }
        length_ = 0;
        return storage_.get();
    }
    // The text is the room's characters up to end.
    void EndAt(char* end) noexcept {
        length_ = static_cast<size_t>(end - storage_.get());
        *end = '\0';
    }
    void Clear() noexcept { length_ = 0; }

    const char* c_str() const noexcept { return length_ != 0 ? storage_.get() : ""; }
    size_t size() const noexcept { return length_; }

private:
    std::unique_ptr<char[]> storage_;
    size_t capacity_ = 0;
    size_t length_ = 0;
};

// Texts whose longest form takes up to this many characters are written
// at once into room for that form; a longer one is measured first, so that
// a large value obtains no more than its text.
constexpr uint64_t kMostTextWrittenAtOnce = 256 * 1024;

// The working state of one walk.
struct ExifWalk {
    TiffBytes& bytes;
    ItemSink& sink;
    TiffHeader tiff;
    const TiffLayout& layout;
    // Byte ranges [start, end) of the directories claimed, keyed by start,
    // in offsets of the TIFF data. They never overlap.
    std::map<int64_t, int64_t> claimed;
    // Bytes of the payloads read from offsets so far.
    uint64_t payloadBytes = 0;
    std::vector<uint8_t> buffer;
    EntryText text;

    int64_t FilePosition(int64_t offset) const noexcept { return bytes.FilePosition(offset); }
    bool Holds(uint64_t offset, uint64_t size) const noexcept { return bytes.Holds(offset, size); }
    uint16_t U16At(int64_t offset) {
        uint8_t raw[2];
        bytes.ReadAt(offset, raw, sizeof raw);
        return LoadU16(raw, tiff.order);
    }
    uint32_t U32At(int64_t offset) {
        uint8_t raw[4];
        bytes.ReadAt(offset, raw, sizeof raw);
        return LoadU32(raw, tiff.order);
    }
};

enum class Walk { GoOn, Stop };

// What a directory is: its group, the names of its tags, whether it ends in
// a next-directory offset, and whether its pointers are followed.
struct Place {
    char group[24];
    TagNames names;
    bool chain;
    bool followsPointers;
};

// Writes a group's name into the place: the stem, and the number after it
// unless it is left out (-1).
void NameGroup(Place& place, const char* stem, int64_t number) noexcept {
    const size_t stemLength = std::strlen(stem);  // every stem fits with the 10 digits of a number
    std::memcpy(place.group, stem, stemLength);
    char* end = place.group + stemLength;
    if (number >= 0) end = exif::WriteDecimal(static_cast<uint32_t>(number), end);
    *end = '\0';
}

Place ChainPlace(uint32_t index) {
    Place place{{}, index == 1 ? TagNames::Thumbnail : TagNames::Image, true, true};
    NameGroup(place, "IFD", index);
    return place;
}

Place NestedPlace(uint16_t pointer) {
    Place place{{}, TagNames::Image, false, pointer != kTagGpsDirectory};
    NameGroup(place, pointer == kTagExifDirectory ? "ExifIFD" : pointer == kTagGpsDirectory ? "GPS" : "InteropIFD", -1);
    if (pointer == kTagGpsDirectory) place.names = TagNames::Gps;
    return place;
}

Place SubIfdPlace(uint32_t index) {
    Place place{{}, TagNames::Image, false, true};
    NameGroup(place, "SubIFD", index == 0 ? -1 : int64_t{index});
    return place;
}

bool IsDirectoryPointer(uint16_t tag) noexcept {
    return tag == kTagExifDirectory || tag == kTagGpsDirectory || tag == kTagInteropDirectory;
}

bool IsGroup(const Place& place, const char* group) noexcept { return std::strcmp(place.group, group) == 0; }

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
    const uint16_t count = walk.U16At(offset);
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
    // The entries (and the next directory's offset) come in with one read.
    walk.bytes.WillRead(directory.start, static_cast<uint64_t>(end - directory.start));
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
    walk.bytes.ReadAt(at, bytes, sizeof bytes);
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

// The payload's bytes: the entry's own, or those at its offset, where they
// stand or read into the walk's buffer. A payload read from an offset
// counts towards the bound of the walk.
const uint8_t* ReadPayload(ExifWalk& walk, const Entry& entry, const Payload& payload) {
    if (payload.inEntry) return entry.value;
    walk.payloadBytes += payload.size;  // each at most the data: no overflow
    if (walk.payloadBytes > 2 * static_cast<uint64_t>(walk.bytes.Size()) + FileReader::kWindowSize) {
        FailRead(ZARVO_E_LIMIT, walk.FilePosition(payload.at), "The Exif values add up to more than the segment holds.");
    }
    return walk.bytes.BytesAt(payload.at, static_cast<size_t>(payload.size), walk.buffer);  // the data holds it
}

// The value text: an ASCII payload up to its first zero as UTF-8 (Latin-1
// where it is not UTF-8), every other type its elements in decimal.
void WriteValueText(ExifWalk& walk, const Entry& entry, const uint8_t* bytes) {
    walk.text.Clear();
    if (entry.count == 0) return;
    if (entry.type == kAscii) {
        const size_t length = AsciiTextLength(bytes, entry.count);
        const uint64_t most = uint64_t{kMostUtf8BytesPerByte} * length;
        char* out = walk.text.Room(most <= kMostTextWrittenAtOnce ? most : FileTextUtf8Length(bytes, length));
        walk.text.EndAt(WriteFileTextAsUtf8(bytes, length, out));
        return;
    }
    const uint16_t type = TextType(entry.type);
    const uint64_t most = MostNumberTextLength(type, entry.count);
    char* out = walk.text.Room(most <= kMostTextWrittenAtOnce ? most
                                                              : NumberTextLength(type, entry.count, bytes, walk.tiff.order));
    walk.text.EndAt(WriteNumberText(type, entry.count, bytes, walk.tiff.order, '.', out));
}

uint16_t OrderOfItems(ByteOrder order) noexcept {
    return order == ByteOrder::Big ? uint16_t{ZARVO_ORDER_BIG} : uint16_t{ZARVO_ORDER_LITTLE};
}

// ---- Images the directories point at ----

// An image of a directory: the tags that locate it as they are found, what
// the directory says of its image, and the names exiftool gives it.
struct Image {
    std::optional<uint32_t> interchangeOffset;
    std::optional<uint32_t> interchangeLength;
    std::optional<uint32_t> stripOffset;
    std::optional<uint32_t> stripLength;
    std::optional<uint32_t> compression;
    std::optional<uint32_t> subfileType;
};

// The number of an entry that holds one SHORT or LONG.
std::optional<uint32_t> SingleNumber(const ExifWalk& walk, const Entry& entry) {
    if (entry.count != 1) return std::nullopt;
    if (entry.type == kShort) return LoadU16(entry.value, walk.tiff.order);
    if (entry.type == kLong) return LoadU32(entry.value, walk.tiff.order);
    return std::nullopt;
}

void NoteImageTag(const ExifWalk& walk, const Entry& entry, Image& image) {
    switch (entry.tag) {
    case kTagThumbnailOffset: image.interchangeOffset = SingleNumber(walk, entry); break;
    case kTagThumbnailLength: image.interchangeLength = SingleNumber(walk, entry); break;
    case kTagStripOffsets: image.stripOffset = SingleNumber(walk, entry); break;
    case kTagStripByteCounts: image.stripLength = SingleNumber(walk, entry); break;
    case kTagCompression: image.compression = SingleNumber(walk, entry); break;
    case kTagSubfileType: image.subfileType = SingleNumber(walk, entry); break;
    default: break;
    }
}

// The names of one image: the data item's, and its offset and length tags'.
struct ImageNames {
    const char* image;
    const char* start;
    const char* length;
};

constexpr ImageNames kThumbnailNames{"ThumbnailImage", "ThumbnailOffset", "ThumbnailLength"};
constexpr ImageNames kPreviewNames{"PreviewImage", "PreviewImageStart", "PreviewImageLength"};
constexpr ImageNames kJpgFromRawNames{"JpgFromRaw", "JpgFromRawStart", "JpgFromRawLength"};
constexpr ImageNames kOtherImageNames{"OtherImage", "OtherImageStart", "OtherImageLength"};

// The JPEG interchange tags' image, by directory.
const ImageNames& InterchangeNames(const Place& place) noexcept {
    if (place.names == TagNames::Thumbnail) return kThumbnailNames;
    if (IsGroup(place, "SubIFD") || IsGroup(place, "IFD2")) return kJpgFromRawNames;
    return kOtherImageNames;
}

// The strip's image, when the directory's strip is one exiftool extracts.
const ImageNames* StripNames(const ExifWalk& walk, const Place& place, const Image& image) noexcept {
    if (walk.layout.cr2 && IsGroup(place, "IFD0")) return &kPreviewNames;
    if (image.compression == 7u && image.subfileType.value_or(0) != 0) {
        return IsGroup(place, "SubIFD2") ? &kJpgFromRawNames : &kPreviewNames;
    }
    return nullptr;
}

// The name of an entry: its table's, or exiftool's name for the tag of an
// image the walk extracts.
const char* ImageTagName(const ExifWalk& walk, const Place& place, const Image& image, uint16_t tag) noexcept {
    if (tag == kTagThumbnailOffset || tag == kTagThumbnailLength) {
        if (!walk.layout.previews && place.names != TagNames::Thumbnail) return nullptr;
        const ImageNames& names = InterchangeNames(place);
        return tag == kTagThumbnailOffset ? names.start : names.length;
    }
    if ((tag == kTagStripOffsets || tag == kTagStripByteCounts) && walk.layout.previews) {
        const ImageNames* names = StripNames(walk, place, image);
        if (names != nullptr) return tag == kTagStripOffsets ? names->start : names->length;
    }
    return nullptr;
}

// Hands one image to the host as a byte item of the directory's group: its
// offset counts from the TIFF header. One that reaches past what the
// source holds for images is left with a warning.
bool DeliverImage(ExifWalk& walk, const Place& place, const char* name, uint16_t tag, uint32_t offset,
                  uint32_t length) {
    if (length == 0) return true;
    if (!walk.bytes.ImageHolds(offset, length)) {
        walk.sink.Warn(walk.FilePosition(offset), (std::string("The ") + name + " reaches past the end of the file.").c_str());
        return true;
    }
    ZarvoItem item{};
    item.group = place.group;
    item.name = name;
    item.tag = tag;
    item.type = kUndefined;
    item.count = length;
    item.data_size = length;
    item.offset = walk.FilePosition(offset);
    if (!walk.sink.WantsBytes(length)) {
        item.flags = ZARVO_ITEM_NOT_READ;
        return walk.sink.Deliver(item);
    }
    std::vector<uint8_t> spare;
    item.data = walk.bytes.BytesAt(offset, length, spare);  // the source holds them
    return walk.sink.Deliver(item);
}

// The images of a directory, after its entries: IFD1's thumbnail always;
// the others in the TIFF-based files.
bool DeliverImages(ExifWalk& walk, const Place& place, const Image& image) {
    if (image.interchangeOffset && image.interchangeLength &&
        (walk.layout.previews || place.names == TagNames::Thumbnail)) {
        const ImageNames& names = InterchangeNames(place);
        if (!DeliverImage(walk, place, names.image, kTagThumbnailOffset, *image.interchangeOffset,
                          *image.interchangeLength)) {
            return false;
        }
    }
    if (!walk.layout.previews || !image.stripOffset || !image.stripLength) return true;
    const ImageNames* names = StripNames(walk, place, image);
    if (names == nullptr) return true;
    return DeliverImage(walk, place, names->image, kTagStripOffsets, *image.stripOffset, *image.stripLength);
}

// Hands one entry to the host. A value other than ASCII text that is
// larger than the host wants goes unread; false when the host answered
// stop.
bool DeliverEntry(ExifWalk& walk, const Place& place, const Image& image, const Entry& entry, const Payload& payload) {
    const ItemNameText tableName(entry.tag, place.names);
    const char* imageName = ImageTagName(walk, place, image, entry.tag);
    ZarvoItem item{};
    item.group = place.group;
    item.name = imageName != nullptr ? imageName : tableName.c_str();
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

// ---- The directories ----

Walk WalkDirectory(ExifWalk& walk, const Directory& directory, const Place& place, int depth);

// Claims and walks the directory at offset, or warns why it cannot.
Walk WalkNested(ExifWalk& walk, uint32_t offset, const Place& nested, int depth) {
    std::string reason;
    const std::optional<Directory> directory = ClaimDirectory(walk, offset, nested, reason);
    if (!directory) {
        walk.sink.Warn(walk.FilePosition(offset), reason.c_str());
        return Walk::GoOn;
    }
    return WalkDirectory(walk, *directory, nested, depth + 1);
}

bool IsOffsetType(uint16_t type) noexcept { return type == kLong || type == kShort || type == kTypeIfd; }

// The directory an entry points to: walked right after the pointer's item,
// unless it cannot be (a pointer that is not one SHORT, LONG or IFD
// offset, one nested too deep, a directory that cannot be claimed), which
// is warned of.
Walk FollowPointer(ExifWalk& walk, const Entry& entry, int depth) {
    const Place nested = NestedPlace(entry.tag);
    const int64_t at = walk.FilePosition(entry.at);
    if (!IsOffsetType(entry.type) || entry.count != 1) {
        walk.sink.Warn(at, (std::string("The pointer to the ") + nested.group + " directory is not one offset.").c_str());
        return Walk::GoOn;
    }
    if (depth >= kMaxNestingDepth) {
        walk.sink.Warn(at, (std::string("The ") + nested.group + " directory lies too deep to be read.").c_str());
        return Walk::GoOn;
    }
    const uint32_t offset = entry.type == kShort ? LoadU16(entry.value, walk.tiff.order)
                                                 : LoadU32(entry.value, walk.tiff.order);
    return WalkNested(walk, offset, nested, depth);
}

// The directories a SubIFDs entry lists (LONG or IFD offsets), each right
// after the entry; the first kMaxSubIfds of them.
Walk FollowSubIfds(ExifWalk& walk, const Entry& entry, const Payload& payload, int depth) {
    const int64_t at = walk.FilePosition(entry.at);
    if ((entry.type != kLong && entry.type != kTypeIfd) || entry.count == 0) {
        walk.sink.Warn(at, "The SubIFDs pointer is not a list of offsets.");
        return Walk::GoOn;
    }
    if (depth >= kMaxNestingDepth) {
        walk.sink.Warn(at, "The SubIFD directories lie too deep to be read.");
        return Walk::GoOn;
    }
    const uint32_t count = std::min(entry.count, kMaxSubIfds);
    uint32_t offsets[kMaxSubIfds];
    for (uint32_t i = 0; i < count; ++i) {  // the entry's payload lies inside the data
        offsets[i] = payload.inEntry ? LoadU32(entry.value, walk.tiff.order) : walk.U32At(payload.at + 4 * int64_t{i});
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (WalkNested(walk, offsets[i], SubIfdPlace(i), depth) == Walk::Stop) return Walk::Stop;
    }
    return Walk::GoOn;
}

bool IsEmbeddedJpeg(const ExifWalk& walk, const Place& place, const Entry& entry, const Payload& payload) noexcept {
    return walk.layout.readEmbedded != nullptr && entry.tag == walk.layout.embeddedJpegTag && !payload.inEntry &&
           walk.FilePosition(payload.at) >= 0 && IsGroup(place, "IFD0");
}

// Reports the entries of a claimed directory in file order, each nested
// directory right after its pointer, and the images after the last entry.
Walk WalkDirectory(ExifWalk& walk, const Directory& directory, const Place& place, int depth) {
    unsigned warnings = 0;
    const auto warn = [&walk, &warnings](int64_t at, const std::string& message) {
        walk.sink.Warn(at, message.c_str());
        ++warnings;
    };
    Image image;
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
        NoteImageTag(walk, entry, image);
        if (!DeliverEntry(walk, place, image, entry, payload)) return Walk::Stop;
        if (IsEmbeddedJpeg(walk, place, entry, payload) &&
            !walk.layout.readEmbedded(walk.layout.context, walk.FilePosition(payload.at))) {
            return Walk::Stop;
        }
        if (!place.followsPointers) continue;
        if (IsDirectoryPointer(entry.tag) && FollowPointer(walk, entry, depth) == Walk::Stop) return Walk::Stop;
        if (entry.tag == kTagSubIfds && walk.layout.previews &&
            FollowSubIfds(walk, entry, payload, depth) == Walk::Stop) {
            return Walk::Stop;
        }
    }
    return DeliverImages(walk, place, image) ? Walk::GoOn : Walk::Stop;
}

// Walks IFD0 and every directory linked after it. IFD0 that cannot be read
// leaves nothing to find; a later directory that cannot be read ends the
// chain with a warning. Each pass claims bytes of the data that no earlier
// pass holds.
Walk WalkChain(ExifWalk& walk) {
    uint32_t offset = walk.tiff.firstDirectory;
    for (uint32_t index = 0;; ++index) {
        const Place place = ChainPlace(index);
        std::string reason;
        const std::optional<Directory> directory = ClaimDirectory(walk, offset, place, reason);
        if (!directory) {
            if (index == 0) FailRead(ZARVO_E_DAMAGED, walk.FilePosition(offset), reason.c_str());
            walk.sink.Warn(walk.FilePosition(offset), reason.c_str());
            return Walk::GoOn;
        }
        if (WalkDirectory(walk, *directory, place, 0) == Walk::Stop) return Walk::Stop;
        if (!walk.Holds(directory->entriesEnd, 4)) return Walk::GoOn;
        offset = walk.U32At(directory->entriesEnd);
        if (offset == 0) return Walk::GoOn;
    }
}

// A structure whose header leads straight to the Exif or GPS directory
// (CR3's CMT2 and CMT4): that one directory, without a chain.
Walk WalkSingle(ExifWalk& walk, uint16_t pointer) {
    const Place place = NestedPlace(pointer);
    std::string reason;
    const std::optional<Directory> directory = ClaimDirectory(walk, walk.tiff.firstDirectory, place, reason);
    if (!directory) FailRead(ZARVO_E_DAMAGED, walk.FilePosition(walk.tiff.firstDirectory), reason.c_str());
    return WalkDirectory(walk, *directory, place, 0);
}

}  // namespace

bool WalkTiff(TiffBytes& bytes, ItemSink& sink, const TiffLayout& layout) {
    ExifWalk walk{bytes, sink, ReadTiffHeader(bytes, layout.magic), layout, {}, 0, {}, {}};
    switch (layout.first) {
    case FirstDirectory::Exif: return WalkSingle(walk, kTagExifDirectory) == Walk::GoOn;
    case FirstDirectory::Gps: return WalkSingle(walk, kTagGpsDirectory) == Walk::GoOn;
    case FirstDirectory::Ifd0: break;
    }
    return WalkChain(walk) == Walk::GoOn;
}

}  // namespace zarvo
