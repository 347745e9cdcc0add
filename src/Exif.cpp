// The Exif reader: checks the JPEG container, finds the Exif header in the
// first APP1 segment, walks the chain of TIFF directories (IFD0, IFD1, ...)
// and the nested Exif directory, reports every entry by name and value text,
// and hands over the embedded thumbnail last, as "SubImage".
//
// All state lives in one ExifScanState per call, so calls on different
// threads run side by side and a callback may start another enumeration.
//
// Offsets in the Exif data count from the TIFF header (TiffBase). Every
// target is checked before it is used: it must lie inside the file and fit
// a signed 32-bit position, or the call ends with ZARVO_ERROR. A directory
// whose bytes overlap a directory already walked in the call is not walked
// again, so a file cannot make the walk repeat itself, and nesting stops at
// kMaxNestingDepth.
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ExifFormat.h"
#include "FileReader.h"
#include "Internal.h"
#include "Platform.h"
#include "Values.h"

namespace zarvo {
namespace {

using namespace exif;

constexpr size_t kExifHeaderSize = 14;

// The working state of one EnumExifTags call.
struct ExifScanState {
    FileReader& File;
    const Host& Receiver;
    char DecimalSeparator;
    // The separator as the host receives it, a UTF-16 code unit.
    OLECHAR DecimalSeparatorUnit;
    ByteOrder Order = ByteOrder::Little;
    int64_t TiffBase = 0;
    int32_t ThumbOffset = 0;
    int32_t ThumbLength = 0;
    // Bytes of the payloads fetched from offsets so far in this call.
    uint64_t PayloadBytes = 0;
    // Byte ranges [start, end) of the directories walked in this call,
    // keyed by start. They never overlap, so each one holds bytes of the
    // file that no other holds, and there are at most as many as the file
    // has pairs of bytes.
    std::map<int64_t, int64_t> Walked;

    ExifScanState(FileReader& file, const Host& host, char separator)
        : File(file), Receiver(host), DecimalSeparator(separator), DecimalSeparatorUnit(SeparatorUnit(separator)) {}

    // The separator through the ANSI code page, as every other character of
    // a text; '.' should it not be one code unit there.
    static OLECHAR SeparatorUnit(char separator) noexcept {
        OLECHAR unit = '.';
        if (MultiByteToWideChar(CP_ACP, 0, &separator, 1, &unit, 1) != 1) unit = '.';
        return unit;
    }
};

// One 12-byte directory entry; ValueOrOffset keeps its bytes as stored.
struct ExifEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    uint8_t ValueOrOffset[4];
};

enum class Walk { GoOn, Stop };

// The file position of an offset counted from TiffBase. A target before the
// start of the file, at or past its end, or beyond what a signed 32-bit
// position holds ends the call: nothing is read from anywhere else.
int64_t OffsetTarget(const ExifScanState& state, int64_t offset) {
    const int64_t target = state.TiffBase + offset;  // both far below 2^62: no overflow
    if (target < 0 || target > std::numeric_limits<int32_t>::max() || target >= state.File.Size()) {
        Fail("An Exif offset leads outside the file.");
    }
    return target;
}

// The target of an entry whose ValueOrOffset holds an offset.
int64_t EntryTarget(const ExifScanState& state, const ExifEntry& entry) {
    return OffsetTarget(state, LoadU32(entry.ValueOrOffset, state.Order));
}

// ---- JPEG container ----

bool IsJpegFile(FileReader& file) {
    uint8_t marker[2];
    file.ReadAt(0, marker, sizeof marker);
    if (marker[0] != 0xFF || marker[1] != 0xD8) return false;
    file.ReadAt(file.Size() - 2, marker, sizeof marker);
    return marker[0] == 0xFF && marker[1] == 0xD9;
}

// Walks the segments from offset 2 on, marker and length after marker and
// length, up to the first APP1 marker (FF E1), and gives the offset of the
// first byte after its length field. Other markers, their first byte
// included, are not examined: every pair of bytes that is not FF E1 is
// skipped over by the length that follows it. Each pass moves on by at
// least 2 bytes, so the walk ends within Size / 2 passes.
std::optional<int64_t> FindExifSegment(FileReader& file) {
    int64_t offset = 2;
    for (;;) {
        uint8_t segment[4];
        file.ReadAt(offset, segment, sizeof segment);
        if (segment[0] == 0xFF && segment[1] == 0xE1) return offset + 4;
        const int64_t length = LoadU16(segment + 2, ByteOrder::Big);
        offset += 2 + length;  // the next marker stands at this marker + 2 + length
        if (offset + 2 >= file.Size()) return std::nullopt;
    }
}

// ---- Entry payloads and value texts ----

// An entry's payload bytes: small ones (every rational, most texts) on the
// stack, larger ones in memory of their own.
class PayloadBuffer {
public:
    uint8_t* Reserve(size_t size) {
        if (size <= sizeof inline_) return inline_;
        heap_.reset(new uint8_t[size]);
        return heap_.get();
    }

private:
    uint8_t inline_[256];
    std::unique_ptr<uint8_t[]> heap_;
};

// The size bytes of the entry's payload: the leading bytes of ValueOrOffset
// when they fit there, else the bytes at its offset, read into buffer. A
// payload that the file does not hold ends the call before any memory is
// obtained for it.
const uint8_t* ReadEntryPayload(ExifScanState& state, const ExifEntry& entry, uint64_t size, PayloadBuffer& buffer) {
    if (size <= sizeof entry.ValueOrOffset) return entry.ValueOrOffset;
    const int64_t target = EntryTarget(state, entry);
    if (!state.File.Holds(target, size) || size > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
        Fail("An Exif payload reaches past the end of the file.");
    }
    // Entries may name the same bytes any number of times. The payloads of
    // one call add up to at most twice the file (and a window), so that a
    // small file cannot have the walk format its bytes over and over; the
    // payloads of a sound file do not share bytes and stay within the file.
    state.PayloadBytes += size;
    if (state.PayloadBytes > 2 * static_cast<uint64_t>(state.File.Size()) + FileReader::kWindowSize) {
        Fail("The Exif payloads add up to more than the file holds.");
    }
    uint8_t* bytes = buffer.Reserve(static_cast<size_t>(size));
    state.File.ReadAt(target, bytes, static_cast<size_t>(size));
    return bytes;
}

// The payload of an entry with something to show, or null: a type outside
// 1 to 12, a count of 0, or one of 2^31 or more, which counts as negative.
const uint8_t* EntryPayload(ExifScanState& state, const ExifEntry& entry, PayloadBuffer& buffer) {
    const size_t elementSize = FieldElementSize(entry.Type);
    const bool negativeCount = entry.Count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (elementSize == 0 || entry.Count == 0 || negativeCount) return nullptr;
    const uint64_t size = uint64_t{entry.Count} * elementSize;  // below 2^34: no overflow
    return ReadEntryPayload(state, entry, size, buffer);
}

// The value the host receives for an entry; nothing to show gives the
// empty text.
TagValue EntryValue(ExifScanState& state, const ExifEntry& entry) {
    PayloadBuffer buffer;
    const uint8_t* payload = EntryPayload(state, entry, buffer);
    if (payload == nullptr) return MakeTextValue(nullptr, 0);
    return MakePayloadTextValue(entry.Type, entry.Count, payload, state.Order, state.DecimalSeparatorUnit);
}

// The integer of a thumbnail tag, from the entry's value text.
int32_t ThumbnailNumber(ExifScanState& state, const ExifEntry& entry) {
    PayloadBuffer buffer;
    const uint8_t* payload = EntryPayload(state, entry, buffer);
    const std::string text =
        payload == nullptr ? std::string()
                           : FormatPayloadText(entry.Type, entry.Count, payload, state.Order, state.DecimalSeparator);
    int32_t number = 0;
    if (!ParseDecimalInt32(text, &number)) {
        Fail("A thumbnail tag does not hold one whole number.");
    }
    return number;
}

// ---- Directory walk ----

enum class DirectoryKind { Chain, Nested };

// Where one directory lies: its entry count at Start, then its entries up
// to EntriesEnd. A directory of the chain ends in its next-directory
// offset; a nested one's is never read, so it is not part of it. Its fields
// are in PascalCase, like those of ExifScanState and ExifEntry.
struct Directory {
    int64_t Start;
    uint16_t Count;
    int64_t EntriesEnd;
    int64_t End;
};

Directory DirectoryAt(ExifScanState& state, int64_t start, DirectoryKind kind) {
    const uint16_t count = state.File.U16At(start, state.Order);
    const int64_t entriesEnd = start + 2 + kEntrySize * count;
    return {start, count, entriesEnd, entriesEnd + (kind == DirectoryKind::Chain ? 4 : 0)};
}

// Records the directory as walked; false, and nothing recorded, when it
// overlaps a directory already walked in this call.
bool ClaimDirectory(ExifScanState& state, const Directory& directory) {
    auto after = state.Walked.lower_bound(directory.End);  // the first directory starting at or after End
    if (after != state.Walked.begin() && std::prev(after)->second > directory.Start) return false;
    state.Walked.emplace_hint(after, directory.Start, directory.End);
    return true;
}

ExifEntry EntryAt(ExifScanState& state, int64_t offset) {
    uint8_t bytes[kEntrySize];
    state.File.ReadAt(offset, bytes, sizeof bytes);
    ExifEntry entry;
    entry.Tag = LoadU16(bytes, state.Order);
    entry.Type = LoadU16(bytes + 2, state.Order);
    entry.Count = LoadU32(bytes + 4, state.Order);
    std::memcpy(entry.ValueOrOffset, bytes + 8, sizeof entry.ValueOrOffset);
    return entry;
}

Walk WalkEntries(ExifScanState& state, const Directory& directory, int depth);

// The nested directory of an Exif directory pointer: walked at its place in
// the entry order, unless it lies too deep or overlaps a directory already
// walked, in which case the walk simply goes on with the next entry.
Walk WalkNestedDirectory(ExifScanState& state, const ExifEntry& entry, int depth) {
    if (depth >= kMaxNestingDepth) return Walk::GoOn;
    const Directory nested = DirectoryAt(state, EntryTarget(state, entry), DirectoryKind::Nested);
    if (!ClaimDirectory(state, nested)) return Walk::GoOn;
    return WalkEntries(state, nested, depth + 1);
}

// Reports the entries of a claimed directory in file order, nested
// directories at the place of the entry pointing to them.
Walk WalkEntries(ExifScanState& state, const Directory& directory, int depth) {
    for (uint16_t i = 0; i < directory.Count; ++i) {
        const ExifEntry entry = EntryAt(state, directory.Start + 2 + kEntrySize * i);
        switch (entry.Tag) {
        case kTagThumbnailOffset:
            state.ThumbOffset = ThumbnailNumber(state, entry);
            break;
        case kTagThumbnailLength:
            state.ThumbLength = ThumbnailNumber(state, entry);
            break;
        case kTagExifDirectory:
            if (WalkNestedDirectory(state, entry, depth) == Walk::Stop) return Walk::Stop;
            break;
        case kTagInteropDirectory:
            break;  // neither reported nor followed
        default: {
            const ExifTagNameText name(entry.Tag);
            const TagValue value = EntryValue(state, entry);
            if (!state.Receiver.Deliver(name.c_str(), value)) return Walk::Stop;
            break;
        }
        }
    }
    return Walk::GoOn;
}

// Walks the directory at start and every directory linked after it. The
// chain ends at a next-directory offset of 0, or at a directory that
// overlaps one already walked, as if the offset before it had been 0.
Walk WalkDirectoryChain(ExifScanState& state, int64_t start) {
    for (;;) {  // each pass claims bytes of the file that no earlier pass holds
        const Directory directory = DirectoryAt(state, start, DirectoryKind::Chain);
        if (!ClaimDirectory(state, directory)) return Walk::GoOn;
        if (WalkEntries(state, directory, 0) == Walk::Stop) return Walk::Stop;
        const uint32_t next = state.File.U32At(directory.EntriesEnd, state.Order);
        if (next == 0) return Walk::GoOn;
        start = OffsetTarget(state, next);
    }
}

// ---- Thumbnail ----

// Hands the thumbnail's bytes to the host as "SubImage". The answer is not
// examined: this is the last item of the call.
void DeliverThumbnail(ExifScanState& state) {
    if (state.ThumbLength < 0) Fail("A negative thumbnail length.");
    const int64_t target = OffsetTarget(state, state.ThumbOffset);
    TagValue value = MakeByteArrayValue(state.File, target, static_cast<uint64_t>(state.ThumbLength));
    value.Unlock();  // the host's callback may lock it for itself
    state.Receiver.Deliver("SubImage", value);
}

// ---- The body of EnumExifTags ----

// True when the 6 identifier bytes, up to the first zero among them, read
// exactly "Exif".
bool IsExifIdentifier(const uint8_t* header) {
    const void* zero = std::memchr(header, 0, 6);
    const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - header) : 6;
    return length == 4 && std::memcmp(header, "Exif", 4) == 0;
}

EnumResult ReadExif(FileReader& file, const Host& host) {
    ExifScanState state(file, host, platform::DecimalSeparator());
    if (!IsJpegFile(file)) return ZARVO_NOT_JPEG;
    const std::optional<int64_t> segment = FindExifSegment(file);
    if (!segment) return ZARVO_NO_EXIF;

    uint8_t header[kExifHeaderSize];
    file.ReadAt(*segment, header, sizeof header);
    state.TiffBase = *segment + 6;
    if (!IsExifIdentifier(header)) return ZARVO_BAD_EXIF_HEADER;
    state.Order = header[6] == 'M' && header[7] == 'M' ? ByteOrder::Big : ByteOrder::Little;
    if (LoadU16(header + 8, state.Order) != 42) return ZARVO_BAD_EXIF_HEADER;

    const int64_t firstDirectory = OffsetTarget(state, LoadU32(header + 10, state.Order));
    if (WalkDirectoryChain(state, firstDirectory) == Walk::Stop) return ZARVO_OK;
    if (state.ThumbOffset != 0 && state.ThumbLength != 0) DeliverThumbnail(state);
    return ZARVO_OK;
}

}  // namespace
}  // namespace zarvo

// The 32-bit user value reaches every callback sign-extended to 64 bits.
extern "C" ZARVO_API EnumResult ZARVO_CALL EnumExifTags(const char* fileName, TagEnumCallback callback,
                                                        int32_t userData) {
    return zarvo::RunEnumeration(fileName, zarvo::Host{callback, int64_t{userData}}, zarvo::ReadExif);
}
