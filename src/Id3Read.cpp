// The ID3 reader behind ZarvoRead: the frames of an ID3v2 tag at the start
// of the file, each version by its own rules (ID3v2.2, ID3v2.3, ID3v2.4),
// then the ID3v1 trailer at its end: the items come in file order.
//
// Where the published standards leave a case open, or real files break
// them, the reader does what mutagen does; the places are named below.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FileReader.h"
#include "Id3Decode.h"
#include "Internal.h"
#include "ItemSink.h"
#include "MpegAudio.h"
#include "Utf8Text.h"

namespace zarvo {
namespace {

ZarvoItem BlankItem(const char* group, const char* name) {
    ZarvoItem item;
    std::memset(&item, 0, sizeof item);
    item.group = group;
    item.name = name;
    item.byte_order = ZARVO_ORDER_NONE;
    item.offset = -1;
    return item;
}

// ---- ID3v1 ----

constexpr int64_t kTrailerSize = 128;
constexpr const char* kTrailerGroup = "ID3v1";

struct TrailerField {
    const char* name;
    size_t offset;
    size_t width;
};

constexpr TrailerField kTrailerTexts[] = {
    {"Title", 3, 30}, {"Artist", 33, 30}, {"Album", 63, 30}, {"Year", 93, 4},
};
constexpr TrailerField kComment{"Comment", 97, 30};
// ID3v1.1: a zero in the comment's 29th byte and a track number in its 30th.
constexpr TrailerField kCommentBeforeTrack{"Comment", 97, 28};
constexpr size_t kTrackMarkerOffset = 125;
constexpr TrailerField kTrack{"Track", 126, 1};
constexpr TrailerField kGenre{"Genre", 127, 1};

bool HasTrackNumber(const uint8_t* trailer) noexcept {
    return trailer[kTrackMarkerOffset] == 0 && trailer[kTrack.offset] != 0;
}

bool IsAsciiSpace(uint8_t c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A field's text as mutagen reads it: up to its first zero byte, without
// the white space around it (writers fill fields with spaces as well as
// zeros), each byte a Latin-1 character.
std::string TrailerText(const uint8_t* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    size_t end = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : width;
    size_t begin = 0;
    while (begin < end && IsAsciiSpace(field[begin])) ++begin;
    while (end > begin && IsAsciiSpace(field[end - 1])) --end;
    std::string text;
    AppendLatin1AsUtf8(field + begin, end - begin, text);
    return text;
}

bool DeliverTrailerField(ItemSink& sink, int64_t trailerStart, const uint8_t* trailer, const TrailerField& field,
                         const std::string& text) {
    ZarvoItem item = BlankItem(kTrailerGroup, field.name);
    item.data = trailer + field.offset;
    item.data_size = field.width;
    item.offset = trailerStart + static_cast<int64_t>(field.offset);
    item.text = text.c_str();
    item.text_size = text.size();
    return sink.Deliver(item);
}

// The trailer's items: the texts, the track number of ID3v1.1, the genre
// byte (its number as text; the names belong to the host, as with mutagen,
// which keeps the number). False when the host answered stop.
bool ReadId3v1Trailer(FileReader& file, ItemSink& sink) {
    if (file.Size() < kTrailerSize) return true;
    const int64_t start = file.Size() - kTrailerSize;
    uint8_t trailer[kTrailerSize];
    file.ReadAt(start, trailer, sizeof trailer);
    if (std::memcmp(trailer, "TAG", 3) != 0) return true;

    const bool v11 = HasTrackNumber(trailer);
    for (const TrailerField& field : kTrailerTexts) {
        if (!DeliverTrailerField(sink, start, trailer, field, TrailerText(trailer + field.offset, field.width))) {
            return false;
        }
    }
    const TrailerField& comment = v11 ? kCommentBeforeTrack : kComment;
    if (!DeliverTrailerField(sink, start, trailer, comment, TrailerText(trailer + comment.offset, comment.width))) {
        return false;
    }
    if (v11 && !DeliverTrailerField(sink, start, trailer, kTrack, std::to_string(trailer[kTrack.offset]))) {
        return false;
    }
    return DeliverTrailerField(sink, start, trailer, kGenre, std::to_string(trailer[kGenre.offset]));
}

// ---- ID3v2: versions and flags ----

constexpr size_t kTagHeaderSize = 10;
constexpr uint8_t kTagUnsynchronised = 0x80;
constexpr uint8_t kTagExtendedHeader = 0x40;  // ID3v2.3, ID3v2.4
constexpr uint8_t kTagCompressedV22 = 0x40;   // ID3v2.2: no scheme was ever defined
constexpr size_t kExtendedSizeBytes = 4;

struct VersionRules {
    uint8_t major;
    const char* group;
    size_t frameHeaderSize;
    size_t identifierSize;
    uint8_t definedTagFlags;  // a tag with any other flag set is refused, as mutagen does
};

// ID3v2.2's undefined flags are not checked, as mutagen does not.
constexpr VersionRules kVersions[] = {
    {2, "ID3v2_2", 6, 3, 0xFF},
    {3, "ID3v2_3", 10, 4, 0xE0},
    {4, "ID3v2_4", 10, 4, 0xF0},
};

// Frame format flags (the frame flags' second byte).
constexpr uint16_t kV23Compressed = 0x0080;  // 4-byte inflated size first
constexpr uint16_t kV23Encrypted = 0x0040;   // then a method byte
constexpr uint16_t kV23Grouped = 0x0020;     // then a group byte
constexpr uint16_t kV24Grouped = 0x0040;     // a group byte first
constexpr uint16_t kV24Compressed = 0x0008;
constexpr uint16_t kV24Encrypted = 0x0004;
constexpr uint16_t kV24Unsynchronised = 0x0002;
constexpr uint16_t kV24DataLength = 0x0001;  // 4 sync-safe bytes: the size with every format flag undone
constexpr size_t kSizeFieldBytes = 4;

const VersionRules* RulesOf(uint8_t major) noexcept {
    for (const VersionRules& rules : kVersions) {
        if (rules.major == major) return &rules;
    }
    return nullptr;
}

bool IsIdentifierCharacter(uint8_t c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool AreIdentifierCharacters(const uint8_t* id, size_t size) noexcept {
    for (size_t i = 0; i < size; ++i) {
        if (!IsIdentifierCharacter(id[i])) return false;
    }
    return true;
}

// Four identifier characters, or (ID3v2.3 and ID3v2.4 frames written with
// an ID3v2.2 name, which mutagen reads) three and a zero byte.
bool IsFrameIdentifier(const uint8_t* id, size_t size) noexcept {
    if (size == 4 && id[3] == 0) return AreIdentifierCharacters(id, 3);
    return AreIdentifierCharacters(id, size);
}

bool AreZero(const uint8_t* bytes, size_t size) noexcept {
    uint8_t any = 0;
    for (size_t i = 0; i < size; ++i) any |= bytes[i];
    return any == 0;
}

bool IsSyncSafe(const uint8_t* bytes) noexcept { return ((bytes[0] | bytes[1] | bytes[2] | bytes[3]) & 0x80) == 0; }

uint32_t LoadU24(const uint8_t* b) noexcept { return uint32_t{b[0]} << 16 | uint32_t{b[1]} << 8 | uint32_t{b[2]}; }

// ---- ID3v2: where the frames are read from ----

// A tag's frames: read from the file where they stand as stored, or from
// the bytes decoded whole (tag-level unsynchronisation of ID3v2.2 and
// ID3v2.3). Positions count from the first frame; callers keep
// position + count within Length().
class FrameArea {
public:
    FrameArea(FileReader& file, int64_t start, uint64_t length) : file_(file), start_(start), length_(length) {}

    uint64_t Length() const noexcept { return length_; }
    int64_t Start() const noexcept { return start_; }
    bool IsUnsynchronised() const noexcept { return unsynchronised_; }

    // Reads the stored bytes whole and undoes their unsynchronisation; left
    // as stored when they are not a valid unsynchronised stream.
    void UndoUnsynchronisation() {
        std::vector<uint8_t> stored(static_cast<size_t>(length_));
        file_.ReadAt(start_, stored.data(), stored.size());
        if (!zarvo::UndoUnsynchronisation(stored.data(), stored.size(), decoded_)) decoded_.swap(stored);
        else unsynchronised_ = true;
        movedFromStored_ = decoded_.size() != length_;
        length_ = decoded_.size();
        inMemory_ = true;
    }

    void Read(uint64_t position, uint8_t* destination, size_t count) {
        if (inMemory_) {
            std::memcpy(destination, decoded_.data() + position, count);
        } else {
            file_.ReadAt(start_ + static_cast<int64_t>(position), destination, count);
        }
    }
    // The count bytes at position where they stand (in the decoded bytes,
    // or in the file reader's window, valid until its next read), or else
    // read into spare.
    const uint8_t* BytesAt(uint64_t position, size_t count, std::vector<uint8_t>& spare) {
        if (inMemory_) return count != 0 ? decoded_.data() + position : nullptr;
        return file_.BytesAt(start_ + static_cast<int64_t>(position), count, spare);
    }

    // Where position's bytes stand in the file; -1 when decoding moved them.
    int64_t FileOffset(uint64_t position) const noexcept {
        return movedFromStored_ ? -1 : start_ + static_cast<int64_t>(position);
    }
    // The file offset to name in a warning about position.
    int64_t PlaceOf(uint64_t position) const noexcept {
        return movedFromStored_ ? start_ : start_ + static_cast<int64_t>(position);
    }

private:
    FileReader& file_;
    int64_t start_;
    uint64_t length_;
    bool inMemory_ = false;
    bool unsynchronised_ = false;
    bool movedFromStored_ = false;
    std::vector<uint8_t> decoded_;
};

// ---- ID3v2: frame headers ----

struct FrameHeader {
    uint8_t id[4] = {};  // as stored; ID3v2.2's three bytes and a zero
    char name[5] = {};
    uint32_t tag = 0;
    uint32_t plainSize = 0;
    uint32_t syncSafeSize = 0;  // ID3v2.4's reading of the same bytes
    uint16_t flags = 0;
};

FrameHeader ParseFrameHeader(const uint8_t* raw, const VersionRules& rules) {
    FrameHeader header;
    std::memcpy(header.id, raw, rules.identifierSize);
    std::memcpy(header.name, raw, rules.identifierSize);
    for (size_t i = 0; i < rules.identifierSize; ++i) header.tag = header.tag << 8 | raw[i];
    if (rules.identifierSize == 3) {
        header.plainSize = LoadU24(raw + 3);
    } else {
        header.plainSize = LoadU32(raw + 4, ByteOrder::Big);
        header.syncSafeSize = DecodeSyncSafe32(raw + 4);
        header.flags = LoadU16(raw + 8, ByteOrder::Big);
    }
    return header;
}

// How a walk over frame headers with one reading of the size went: the
// frames with a valid identifier it met, and how far past the area's end
// it came (negative: short of it).
struct SizeReadingTrial {
    uint64_t frames = 0;
    int64_t overshoot = 0;
};

// ID3v2.4 sizes are sync-safe, but older iTunes wrote plain ones. This is
// mutagen's test (determine_bpi), step for step, with a valid identifier
// standing for its list of known frames: both readings walk the headers,
// and the plain one wins when it meets more frames, or as many while the
// sync-safe reading runs past the end and the plain one does not.
SizeReadingTrial TrySizeReading(FrameArea& area, bool plain) {
    constexpr size_t kHeader = 10;
    const int64_t length = static_cast<int64_t>(area.Length());
    SizeReadingTrial trial;
    int64_t position = 0;
    // Each pass moves on by at least a header, and positions stay below
    // 2^33 (the area is below 2^28 bytes and a size below 2^32): no wrap.
    while (position < length - static_cast<int64_t>(kHeader)) {
        uint8_t raw[kHeader];
        area.Read(static_cast<uint64_t>(position), raw, kHeader);
        if (AreZero(raw, kHeader)) {
            trial.overshoot = -((length - position) % static_cast<int64_t>(kHeader));
            return trial;
        }
        const uint32_t size = plain ? LoadU32(raw + 4, ByteOrder::Big) : DecodeSyncSafe32(raw + 4);
        position += static_cast<int64_t>(kHeader) + size;
        if (AreIdentifierCharacters(raw, 4)) ++trial.frames;
    }
    trial.overshoot = position - length;
    return trial;
}

bool UsesPlainFrameSizes(FrameArea& area) {
    const SizeReadingTrial syncSafe = TrySizeReading(area, false);
    const SizeReadingTrial plain = TrySizeReading(area, true);
    return plain.frames > syncSafe.frames ||
           (plain.frames == syncSafe.frames && syncSafe.overshoot >= 1 && plain.overshoot <= 1);
}

// ---- ID3v2: one tag ----

// The bytes of a frame's content, or of what is left of them once a
// part before them is skipped.
struct FrameBytes {
    const uint8_t* data;
    size_t size;

    FrameBytes After(size_t skipped) const noexcept { return {data + skipped, size - skipped}; }
};

FrameBytes BytesOf(const std::vector<uint8_t>& bytes) noexcept { return {bytes.data(), bytes.size()}; }

class TagWalk {
public:
    TagWalk(ItemSink& sink, const VersionRules& rules, uint8_t tagFlags, FrameArea& area)
        : sink_(sink), rules_(rules), tagFlags_(tagFlags), area_(area) {}

    // Delivers every frame; false when the host answered stop.
    bool Walk() {
        plainSizes_ = rules_.major == 4 && UsesPlainFrameSizes(area_);
        const uint64_t length = area_.Length();
        const size_t headerSize = rules_.frameHeaderSize;
        uint64_t position = 0;
        // Each pass moves on by at least a header and position never
        // passes length: the walk ends.
        while (length - position >= headerSize) {
            uint8_t raw[10];
            area_.Read(position, raw, headerSize);
            if (AreZero(raw, rules_.identifierSize)) break;  // padding: no frame follows
            const FrameHeader header = ParseFrameHeader(raw, rules_);
            const uint64_t size = FrameSize(header);
            const uint64_t content = position + headerSize;
            if (size > length - content) {
                sink_.Warn(area_.PlaceOf(position), "An ID3v2 frame runs past the end of its tag; the frames after it are lost.");
                break;
            }
            const uint64_t framePosition = position;
            position = content + size;
            // An empty frame is invalid (a frame holds at least one byte)
            // and mutagen drops it.
            if (size == 0) continue;
            if (!IsFrameIdentifier(header.id, rules_.identifierSize)) {
                sink_.Warn(area_.PlaceOf(framePosition), "An ID3v2 frame identifier is not valid; the frame is skipped.");
                continue;
            }
            if (!DeliverFrame(header, content, size)) return false;
        }
        return true;
    }

private:
    uint64_t FrameSize(const FrameHeader& header) const noexcept {
        return rules_.major == 4 && !plainSizes_ ? header.syncSafeSize : header.plainSize;
    }

    bool Deliver(const FrameHeader& header, uint32_t flags, const uint8_t* data, uint64_t size, int64_t offset) {
        ZarvoItem item = BlankItem(rules_.group, header.name);
        item.tag = header.tag;
        item.flags = header.flags | flags;
        item.data = size != 0 ? data : nullptr;
        item.data_size = size;
        item.offset = offset;
        return sink_.Deliver(item);
    }
    bool DeliverUnread(const FrameHeader& header, uint32_t flags, uint64_t size, int64_t offset) {
        return Deliver(header, flags | ZARVO_ITEM_NOT_READ, nullptr, size, offset);
    }
    bool Deliver(const FrameHeader& header, uint32_t flags, FrameBytes bytes, size_t from, int64_t offset) {
        const int64_t at = offset < 0 ? -1 : offset + static_cast<int64_t>(from);
        return Deliver(header, flags, bytes.data + from, bytes.size - from, at);
    }

    // A frame of size bytes of content at content: its bytes are read only
    // when the host wants a value of their size.
    bool DeliverFrame(const FrameHeader& header, uint64_t content, uint64_t size) {
        const uint32_t areaFlags = area_.IsUnsynchronised() ? ZARVO_ITEM_UNSYNCHRONISED : 0;
        const int64_t offset = area_.FileOffset(content);
        if (!sink_.WantsBytes(size)) return DeliverUnread(header, areaFlags, size, offset);
        std::vector<uint8_t> spare;
        const FrameBytes bytes{area_.BytesAt(content, static_cast<size_t>(size), spare), static_cast<size_t>(size)};
        switch (rules_.major) {
        case 3: return DeliverV23Content(header, areaFlags, bytes, offset);
        case 4: return DeliverV24Content(header, bytes, offset);
        default: return Deliver(header, areaFlags, bytes, 0, offset);
        }
    }

    // ID3v2.3: after the frame header come the inflated size (compressed),
    // the method byte (encrypted) and the group byte (grouped), in the
    // order of their flags; the standard counts them in the frame's size.
    bool DeliverV23Content(const FrameHeader& header, uint32_t flags, FrameBytes bytes, int64_t offset) {
        if (header.flags & kV23Encrypted) return Deliver(header, flags | ZARVO_ITEM_ENCRYPTED, bytes, 0, offset);
        const bool compressed = (header.flags & kV23Compressed) != 0;
        const size_t skipped = (compressed ? kSizeFieldBytes : 0) + ((header.flags & kV23Grouped) ? 1 : 0);
        if (bytes.size < skipped) return SkipShortFrame(offset);
        if (!compressed) return Deliver(header, flags, bytes, skipped, offset);
        return DeliverInflated(header, flags, bytes, skipped, LoadU32(bytes.data, ByteOrder::Big), offset);
    }

    // ID3v2.4: the frame's unsynchronisation (or the tag's, which covers
    // every frame) is undone first, over all the frame's bytes; then come
    // the group byte, the method byte and the data length indicator, in the
    // order of their flags.
    bool DeliverV24Content(const FrameHeader& header, FrameBytes bytes, int64_t offset) {
        uint32_t flags = 0;
        std::vector<uint8_t> decoded;
        if ((header.flags & kV24Unsynchronised) || (tagFlags_ & kTagUnsynchronised)) {
            if (UndoUnsynchronisation(bytes.data, bytes.size, decoded)) {
                flags |= ZARVO_ITEM_UNSYNCHRONISED;
                if (decoded.size() != bytes.size) offset = -1;
                bytes = BytesOf(decoded);
            }
        }
        if (header.flags & kV24Encrypted) return Deliver(header, flags | ZARVO_ITEM_ENCRYPTED, bytes, 0, offset);
        const size_t group = (header.flags & kV24Grouped) ? 1 : 0;
        // mutagen and exiftool take a data length indicator from every
        // compressed frame, flagged or not: the standard requires one there.
        const bool compressed = (header.flags & kV24Compressed) != 0;
        const bool hasLength = compressed || (header.flags & kV24DataLength) != 0;
        const size_t skipped = group + (hasLength ? kSizeFieldBytes : 0);
        if (bytes.size < skipped) return SkipShortFrame(offset);
        if (!compressed) return Deliver(header, flags, bytes, skipped, offset);
        return DeliverInflated(header, flags, bytes, skipped, DecodeSyncSafe32(bytes.data + group), offset);
    }

    bool SkipShortFrame(int64_t offset) {
        sink_.Warn(offset, "An ID3v2 frame is too short for what its flags announce; the frame is skipped.");
        return true;
    }

    // A compressed frame: inflated to at most its declared size (and never
    // beyond ZARVO_MAX_INFLATED_BYTES); where that cannot be done, it is
    // delivered as stored, with a warning.
    bool DeliverInflated(const FrameHeader& header, uint32_t flags, FrameBytes bytes, size_t skipped,
                         uint64_t declaredSize, int64_t offset) {
        if (declaredSize > ZARVO_MAX_INFLATED_BYTES) {
            sink_.Warn(offset, "A compressed ID3v2 frame declares more than the library inflates; it is delivered as stored.");
            return Deliver(header, flags, bytes, 0, offset);
        }
        // The stored bytes are within the limit (they were read), the
        // inflated ones would not be: the frame goes as stored.
        if (!sink_.WantsBytes(declaredSize)) return Deliver(header, flags, bytes, 0, offset);
        std::vector<uint8_t> inflated;
        const FrameBytes stored = bytes.After(skipped);
        switch (InflateFrame(stored.data, stored.size, declaredSize, inflated)) {
        case InflateOutcome::Inflated:
            return Deliver(header, flags | ZARVO_ITEM_INFLATED, BytesOf(inflated), 0, -1);
        case InflateOutcome::PastDeclared:
            sink_.Warn(offset, "A compressed ID3v2 frame inflates past its declared size; it is delivered as stored.");
            break;
        case InflateOutcome::Damaged:
            sink_.Warn(offset, "A compressed ID3v2 frame does not inflate; it is delivered as stored.");
            break;
        }
        return Deliver(header, flags, bytes, 0, offset);
    }

    ItemSink& sink_;
    const VersionRules& rules_;
    uint8_t tagFlags_;
    FrameArea& area_;
    bool plainSizes_ = false;
};

// The frames' place after the extended header, or -1 when the tag cannot
// be read (warned). ID3v2.3 counts the size without its own four bytes,
// ID3v2.4 stores it sync-safe with them. Four identifier characters where
// the size should be mean the flag was set without an extended header
// (mutagen's reading): the frames start at once.
int64_t FramesStart(FileReader& file, ItemSink& sink, uint8_t major, int64_t tagEnd) {
    constexpr int64_t kAfterHeader = static_cast<int64_t>(kTagHeaderSize);
    if (tagEnd - kAfterHeader < static_cast<int64_t>(kExtendedSizeBytes)) {
        sink.Warn(kAfterHeader, "The ID3v2 extended header runs past the tag; the tag is not read.");
        return -1;
    }
    uint8_t sizeBytes[kExtendedSizeBytes];
    file.ReadAt(kAfterHeader, sizeBytes, sizeof sizeBytes);
    if (AreIdentifierCharacters(sizeBytes, sizeof sizeBytes)) return kAfterHeader;
    uint64_t extendedSize = 0;
    if (major == 3) {
        extendedSize = uint64_t{LoadU32(sizeBytes, ByteOrder::Big)} + kExtendedSizeBytes;
    } else {
        extendedSize = DecodeSyncSafe32(sizeBytes);
        if (!IsSyncSafe(sizeBytes) || extendedSize < kExtendedSizeBytes) {
            sink.Warn(kAfterHeader, "The ID3v2.4 extended header's size is not valid; the tag is not read.");
            return -1;
        }
    }
    if (extendedSize > static_cast<uint64_t>(tagEnd - kAfterHeader)) {
        sink.Warn(kAfterHeader, "The ID3v2 extended header runs past the tag; the tag is not read.");
        return -1;
    }
    return kAfterHeader + static_cast<int64_t>(extendedSize);
}

// The tag's header checked: the version's rules, or null when the tag is
// not read (warned where it is damaged). Only ID3v2.2 to ID3v2.4 are read:
// ID3v2.4 tells readers to ignore a tag of a later version whole, and
// mutagen refuses every other version.
const VersionRules* CheckTagHeader(ItemSink& sink, const uint8_t* header) {
    const VersionRules* rules = RulesOf(header[3]);
    if (rules == nullptr) return nullptr;
    const uint8_t flags = header[5];
    if (!IsSyncSafe(header + 6)) {
        sink.Warn(6, "The ID3v2 tag's size is not sync-safe; the tag is not read.");
        return nullptr;
    }
    if (flags & ~rules->definedTagFlags) {
        sink.Warn(5, "The ID3v2 tag has flags its version does not define; the tag is not read.");
        return nullptr;
    }
    if (rules->major == 2 && (flags & kTagCompressedV22)) {
        sink.Warn(5, "The ID3v2.2 tag is compressed, for which no scheme exists; the tag is not read.");
        return nullptr;
    }
    return rules;
}

// The ID3v2 tag at the start of the file, if any. False when the host
// answered stop.
bool ReadId3v2Tag(FileReader& file, ItemSink& sink) {
    if (!file.Holds(0, kTagHeaderSize)) return true;
    uint8_t header[kTagHeaderSize];
    file.ReadAt(0, header, sizeof header);
    if (std::memcmp(header, "ID3", 3) != 0) return true;
    const VersionRules* rules = CheckTagHeader(sink, header);
    if (rules == nullptr) return true;
    const uint8_t flags = header[5];

    // The tag's size counts neither the header nor an ID3v2.4 footer.
    int64_t tagEnd = static_cast<int64_t>(kTagHeaderSize) + DecodeSyncSafe32(header + 6);
    if (tagEnd > file.Size()) {
        sink.Warn(file.Size(), "The ID3v2 tag runs past the end of the file; the frames in the file are read.");
        tagEnd = file.Size();
    }
    // The first audio frame is looked for where the tag ends, once the tag
    // has been walked.
    file.WillReadLater(tagEnd, FileReader::kHeadFill);
    file.WillRead(kTagHeaderSize, static_cast<uint64_t>(tagEnd - static_cast<int64_t>(kTagHeaderSize)));
    int64_t framesStart = static_cast<int64_t>(kTagHeaderSize);
    if (rules->major >= 3 && (flags & kTagExtendedHeader)) {
        framesStart = FramesStart(file, sink, rules->major, tagEnd);
        if (framesStart < 0) return true;
    }

    FrameArea area(file, framesStart, static_cast<uint64_t>(tagEnd - framesStart));
    if (rules->major < 4 && (flags & kTagUnsynchronised)) area.UndoUnsynchronisation();
    return TagWalk(sink, *rules, flags, area).Walk();
}

}  // namespace

void ReadId3Items(FileReader& file, ItemSink& sink) {
    // The trailer at the end of the file is read after the tag at its start.
    if (file.Size() >= kTrailerSize) file.WillReadLater(file.Size() - kTrailerSize, kTrailerSize);
    if (ReadId3v2Tag(file, sink) && ReadId3v1Trailer(file, sink)) ReadMpegAudio(file, sink);
}

}  // namespace zarvo
