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
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "ExifFormat.h"
#include "Internal.h"

namespace zarvo {
namespace exif {

// ---- Field types and value texts ----

size_t FieldElementSize(uint16_t type) noexcept {
    switch (type) {
    case kByte: case kAscii: case kSByte: case kUndefined: return 1;
    case kShort: case kSShort: return 2;
    case kLong: case kSLong: case kFloat: return 4;
    case kRational: case kSRational: case kDouble: return 8;
    default: return 0;
    }
}

namespace {

void AppendUnsigned(std::string& text, uint64_t number) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    text.append(digits, result.ptr);
}

int32_t AsSigned32(uint32_t bits) noexcept {
    int32_t number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

size_t LongestElementText(uint16_t type) noexcept {
    switch (type) {
    case kByte: case kUndefined: return 4;
    case kSByte: return 5;
    case kShort: return 6;
    case kSShort: return 7;
    case kLong: return 11;
    case kSLong: return 12;
    case kRational: return 22;
    case kSRational: return 24;
    default: return 0;
    }
}

}  // namespace

std::string FormatFloatingText(double value, char separator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    // 18 significant digits of the exact binary value, rounded to nearest
    // with ties to even: "d.ddddddddddddddddde[+-]xx".
    char exact[40];
    const auto converted =
        std::to_chars(exact, exact + sizeof exact, std::fabs(value), std::chars_format::scientific, 17);
    if (converted.ec != std::errc() || converted.ptr - exact < 22 || exact[19] != 'e') {
        Fail("A floating-point value cannot be converted.");
    }
    char digits[18];
    digits[0] = exact[0];
    std::memcpy(digits + 1, exact + 2, 17);
    int power = 0;
    for (const char* p = exact + 21; p < converted.ptr; ++p) power = power * 10 + (*p - '0');
    if (exact[20] == '-') power = -power;

    // Cut to 15 digits: the 16th decides whether the last one goes up.
    size_t kept = 15;
    if (digits[15] >= '5') {
        size_t i = 15;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits[0] = '1';  // a carry through all 15 digits: 9.99...9 becomes 1 x 10^(P+1)
            ++power;
        } else {
            ++digits[i - 1];
        }
    }
    while (kept > 1 && digits[kept - 1] == '0') --kept;

    std::string text;
    if (value < 0) text += '-';
    if (power >= -4 && power <= 14) {
        if (power >= 0) {
            const size_t whole = static_cast<size_t>(power) + 1;
            if (kept <= whole) {
                text.append(digits, kept);
                text.append(whole - kept, '0');
            } else {
                text.append(digits, whole);
                text += separator;
                text.append(digits + whole, kept - whole);
            }
        } else {
            text += '0';
            text += separator;
            text.append(static_cast<size_t>(-power - 1), '0');
            text.append(digits, kept);
        }
    } else {
        text += digits[0];
        if (kept > 1) {
            text += separator;
            text.append(digits + 1, kept - 1);
        }
        text += 'E';
        if (power < 0) text += '-';
        AppendUnsigned(text, static_cast<uint64_t>(power < 0 ? -power : power));
    }
    return text;
}

std::string FormatPayloadText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                              char separator) {
    const size_t elementSize = FieldElementSize(type);
    std::string text;
    if (elementSize == 0 || count == 0) return text;

    if (type == kAscii) {
        // One string, up to the first zero byte or all count bytes.
        const void* zero = std::memchr(payload, 0, count);
        const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - payload) : count;
        text.assign(reinterpret_cast<const char*>(payload), length);
        return text;
    }

    if (type == kFloat || type == kDouble) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* element = payload + static_cast<size_t>(i) * elementSize;
            if (i != 0) text += ';';
            double number;
            if (type == kFloat) {
                const uint32_t bits = LoadU32(element, order);
                float single;
                std::memcpy(&single, &bits, sizeof single);
                number = static_cast<double>(single);
            } else {
                const uint64_t bits = LoadU64(element, order);
                std::memcpy(&number, &bits, sizeof number);
            }
            text += FormatFloatingText(number, separator);
        }
        return text;
    }

    // Integers and rationals: written straight into text, sized for the
    // longest element of the type with its separator ("-128;",
    // "-2147483648/-2147483648;") and cut to what was written.
    text.resize(static_cast<size_t>(count) * LongestElementText(type));
    char* out = text.data();
    char* const end = out + text.size();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* element = payload + static_cast<size_t>(i) * elementSize;
        if (i != 0) *out++ = ';';
        switch (type) {
        case kByte:
        case kUndefined:
            out = std::to_chars(out, end, element[0]).ptr;
            break;
        case kSByte:
            out = std::to_chars(out, end, static_cast<int8_t>(element[0])).ptr;
            break;
        case kShort:
            out = std::to_chars(out, end, LoadU16(element, order)).ptr;
            break;
        case kSShort:
            out = std::to_chars(out, end, static_cast<int16_t>(LoadU16(element, order))).ptr;
            break;
        case kLong:
            out = std::to_chars(out, end, LoadU32(element, order)).ptr;
            break;
        case kSLong:
            out = std::to_chars(out, end, AsSigned32(LoadU32(element, order))).ptr;
            break;
        case kRational:
            out = std::to_chars(out, end, LoadU32(element, order)).ptr;
            *out++ = '/';
            out = std::to_chars(out, end, LoadU32(element + 4, order)).ptr;
            break;
        case kSRational:
            out = std::to_chars(out, end, AsSigned32(LoadU32(element, order))).ptr;
            *out++ = '/';
            out = std::to_chars(out, end, AsSigned32(LoadU32(element + 4, order))).ptr;
            break;
        default:
            break;
        }
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

// ---- Tag names ----

namespace {

struct TagName {
    uint16_t tag;
    const char* name;
};

// Sorted by tag number.
constexpr TagName kTagNames[] = {
    {0x0100, "SubImageWidth"},
    {0x0101, "SubImageLength"},
    {0x0102, "SubImageBitsPerSample"},
    {0x0103, "Compression"},
    {0x0106, "PhotometricInterpretation"},
    {0x010E, "ImageDescription"},
    {0x010F, "Make"},
    {0x0110, "Model"},
    {0x0111, "StripOffsets"},
    {0x0112, "Orientation"},
    {0x0115, "SamplesPerPixel"},
    {0x0116, "RowsPerStrip"},
    {0x0117, "StripByteConunts"},
    {0x011A, "XResolution"},
    {0x011B, "YResolution"},
    {0x011C, "PlanarConfiguration"},
    {0x0128, "ResolutionUnit"},
    {0x0131, "Software"},
    {0x0132, "DateTime"},
    {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"},
    {0x0201, "JpegIFOffset"},
    {0x0202, "JpegIFByteCount"},
    {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"},
    {0x0213, "YCbCrPositioning"},
    {0x0214, "ReferenceBlackWhite"},
    {0x8298, "Copyright"},
    {0x829A, "ExposureTime"},
    {0x829D, "FNumber"},
    {0x8822, "ExposureProgram"},
    {0x8827, "ISOSpeedRatings"},
    {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"},
    {0x9004, "DateTimeDigitized"},
    {0x9101, "ComponentConfiguration"},
    {0x9102, "CompressedBitsPerPixel"},
    {0x9201, "ShutterSpeedValue"},
    {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"},
    {0x9204, "ExposureBiasValue"},
    {0x9205, "MaxApertureValue"},
    {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode"},
    {0x9208, "LightSource"},
    {0x9209, "Flash"},
    {0x920A, "FocalLength"},
    {0x927C, "MakerNote"},
    {0x9286, "UserComment"},
    {0xA000, "FlashPixVersion"},
    {0xA001, "ColorSpace"},
    {0xA002, "ExifImageWidth"},
    {0xA003, "ExifImageHeight"},
    {0xA004, "RelatedSoundFile"},
    {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FocalPlaneResolutionUnit"},
    {0xA217, "SensingMethod"},
    {0xA300, "FileSource"},
    {0xA301, "SceneType"},
    {0xA401, "CustomRendered"},
    {0xA402, "ExposureMode"},
    {0xA403, "WhiteBalance"},
    {0xA404, "DigitalZoomRatio"},
    {0xA405, "FocalLengthIn35mmFilm"},
    {0xA406, "SceneCaptureType"},
    {0xA407, "GainControl"},
    {0xA408, "Contrast"},
    {0xA409, "Saturation"},
    {0xA40A, "Sharpness"},
    {0xA40B, "DeviceSettingDescription"},
    {0xA40C, "SubjectDistanceRange"},
};
static_assert(std::size(kTagNames) == 72, "72 named tags");

constexpr bool IsSortedByTag() {
    for (size_t i = 1; i < std::size(kTagNames); ++i) {
        if (kTagNames[i - 1].tag >= kTagNames[i].tag) return false;
    }
    return true;
}
static_assert(IsSortedByTag(), "the tag table is searched by halving");

}  // namespace

std::string ExifTagName(uint16_t tag) {
    const auto found = std::lower_bound(std::begin(kTagNames), std::end(kTagNames), tag,
                                        [](const TagName& entry, uint16_t key) { return entry.tag < key; });
    if (found != std::end(kTagNames) && found->tag == tag) return found->name;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = "Unknow:$";
    for (int shift = 12; shift >= 0; shift -= 4) name += kHex[(tag >> shift) & 0xF];
    return name;
}

// ---- Value text to integer ----

bool ParseDecimalInt32(const std::string& text, int32_t* value) noexcept {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) i = 1;
    if (i == text.size()) return false;
    // Accumulated as a magnitude in 64 bits, stopped as soon as it exceeds
    // 2^31, so it never overflows however many digits the text holds.
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude > uint64_t{1} << 31) return false;
    }
    if (!negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    const int64_t number = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    *value = static_cast<int32_t>(number);
    return true;
}

}  // namespace exif

namespace {

using namespace exif;

constexpr uint16_t kTagThumbnailOffset = 0x0201;
constexpr uint16_t kTagThumbnailLength = 0x0202;
constexpr uint16_t kTagExifDirectory = 0x8769;
constexpr uint16_t kTagInteropDirectory = 0xA005;

// How many Exif directory pointers may be followed one inside another.
constexpr int kMaxNestingDepth = 8;

constexpr size_t kEntrySize = 12;
constexpr size_t kExifHeaderSize = 14;

// The working state of one EnumExifTags call.
struct ExifScanState {
    FileReader& Stream;
    TagEnumCallback Callback;
    int32_t UserData;
    char DecimalSeparator;
    bool BigEndian = false;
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

    ExifScanState(FileReader& stream, TagEnumCallback callback, int32_t userData, char separator)
        : Stream(stream), Callback(callback), UserData(userData), DecimalSeparator(separator) {}

    ByteOrder Order() const noexcept { return BigEndian ? ByteOrder::Big : ByteOrder::Little; }
    // The 32-bit user value, sign-extended.
    int64_t HostUserData() const noexcept { return UserData; }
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
    if (target < 0 || target > std::numeric_limits<int32_t>::max() || target >= state.Stream.Size()) {
        Fail("An Exif offset leads outside the file.");
    }
    return target;
}

uint16_t ReadU16(ExifScanState& state) {
    uint8_t bytes[2];
    state.Stream.Read(bytes, sizeof bytes);
    return LoadU16(bytes, state.Order());
}

uint32_t ReadU32(ExifScanState& state) {
    uint8_t bytes[4];
    state.Stream.Read(bytes, sizeof bytes);
    return LoadU32(bytes, state.Order());
}

// ---- JPEG container ----

bool IsJpegFile(ExifScanState& state) {
    uint8_t marker[2];
    state.Stream.SeekTo(0);
    state.Stream.Read(marker, sizeof marker);
    if (marker[0] != 0xFF || marker[1] != 0xD8) return false;
    state.Stream.SeekFromEnd(2);
    state.Stream.Read(marker, sizeof marker);
    return marker[0] == 0xFF && marker[1] == 0xD9;
}

// Walks the segments from offset 2 on, marker and length after marker and
// length, up to the first APP1 marker (FF E1); the position is then at the
// first byte after its length field. Other markers, their first byte
// included, are not examined: every pair of bytes that is not FF E1 is
// skipped over by the length that follows it. Each pass moves on by at
// least 2 bytes, so the walk ends within Size / 2 passes.
bool FindExifSegment(ExifScanState& state) {
    FileReader& file = state.Stream;
    file.SeekTo(2);
    for (;;) {
        uint8_t segment[4];
        file.Read(segment, sizeof segment);
        if (segment[0] == 0xFF && segment[1] == 0xE1) return true;
        const int64_t length = LoadU16(segment + 2, ByteOrder::Big);
        file.SeekBy(length - 2);  // the next marker stands at this marker + 2 + length
        if (file.Position() + 2 >= file.Size()) return false;
    }
}

// ---- Entry payloads and value texts ----

// The size bytes of the entry's payload: the leading bytes of ValueOrOffset
// when they fit there, else the bytes at its offset. The position is put
// back afterwards. A payload that the file does not hold ends the call
// before any memory is obtained for it.
std::vector<uint8_t> ReadEntryPayload(ExifScanState& state, const ExifEntry& entry, uint64_t size) {
    if (size <= sizeof entry.ValueOrOffset) {
        return std::vector<uint8_t>(entry.ValueOrOffset, entry.ValueOrOffset + size);
    }
    const int64_t target = OffsetTarget(state, LoadU32(entry.ValueOrOffset, state.Order()));
    if (size > static_cast<uint64_t>(state.Stream.Size() - target) ||
        size > static_cast<uint64_t>(std::numeric_limits<ptrdiff_t>::max())) {
        Fail("An Exif payload reaches past the end of the file.");
    }
    // Entries may name the same bytes any number of times. The payloads of
    // one call add up to at most twice the file (and a window), so that a
    // small file cannot have the walk format its bytes over and over; the
    // payloads of a sound file do not share bytes and stay within the file.
    state.PayloadBytes += size;
    if (state.PayloadBytes > 2 * static_cast<uint64_t>(state.Stream.Size()) + FileReader::kWindowSize) {
        Fail("The Exif payloads add up to more than the file holds.");
    }
    std::vector<uint8_t> payload(static_cast<size_t>(size));
    const int64_t resume = state.Stream.Position();
    state.Stream.SeekTo(target);
    state.Stream.Read(payload.data(), payload.size());
    state.Stream.SeekTo(resume);
    return payload;
}

std::string FormatEntryValue(ExifScanState& state, const ExifEntry& entry) {
    const size_t elementSize = FieldElementSize(entry.Type);
    // A count of 2^31 or more counts as negative: like 0, nothing to show.
    const bool negativeCount = entry.Count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (elementSize == 0 || entry.Count == 0 || negativeCount) {
        return std::string();
    }
    const uint64_t size = uint64_t{entry.Count} * elementSize;  // below 2^34: no overflow
    const std::vector<uint8_t> payload = ReadEntryPayload(state, entry, size);
    return FormatPayloadText(entry.Type, entry.Count, payload.data(), state.Order(), state.DecimalSeparator);
}

// The integer of a thumbnail tag, from the entry's value text.
int32_t ThumbnailNumber(ExifScanState& state, const ExifEntry& entry) {
    int32_t number = 0;
    if (!ParseDecimalInt32(FormatEntryValue(state, entry), &number)) {
        Fail("A thumbnail tag does not hold one whole number.");
    }
    return number;
}

// ---- Directory walk ----

enum class DirectoryKind { Chain, Nested };

// Records the directory [start, end) as walked; false, and nothing
// recorded, when it overlaps a directory already walked in this call.
bool ClaimDirectory(ExifScanState& state, int64_t start, int64_t end) {
    auto after = state.Walked.lower_bound(end);  // the first directory starting at or after end
    if (after != state.Walked.begin() && std::prev(after)->second > start) return false;
    state.Walked.emplace_hint(after, start, end);
    return true;
}

Walk WalkDirectory(ExifScanState& state, DirectoryKind kind, int depth, bool* walked);

// The nested directory of an Exif directory pointer: walked at its place in
// the entry order, unless it lies too deep or overlaps a directory already
// walked, in which case the walk simply goes on with the next entry.
Walk WalkNestedDirectory(ExifScanState& state, const ExifEntry& entry, int depth) {
    if (depth >= kMaxNestingDepth) return Walk::GoOn;
    const int64_t resume = state.Stream.Position();
    state.Stream.SeekTo(OffsetTarget(state, LoadU32(entry.ValueOrOffset, state.Order())));
    bool walked = false;
    if (WalkDirectory(state, DirectoryKind::Nested, depth + 1, &walked) == Walk::Stop) return Walk::Stop;
    state.Stream.SeekTo(resume);
    return Walk::GoOn;
}

// Walks the directory whose entry count stands at the current position and
// reports its entries in file order, nested directories at the place of the
// entry pointing to them. *walked is false when the directory overlaps one
// already walked, and nothing was reported. After a walk the position is
// right after the last entry.
Walk WalkDirectory(ExifScanState& state, DirectoryKind kind, int depth, bool* walked) {
    const int64_t start = state.Stream.Position();
    const uint16_t count = ReadU16(state);
    // A directory of the chain ends in its next-directory offset; a nested
    // one's is never read, so it is not part of it.
    const int64_t entriesEnd = start + 2 + static_cast<int64_t>(kEntrySize) * count;
    const int64_t end = entriesEnd + (kind == DirectoryKind::Chain ? 4 : 0);
    *walked = ClaimDirectory(state, start, end);
    if (!*walked) return Walk::GoOn;

    for (uint16_t i = 0; i < count; ++i) {
        uint8_t bytes[kEntrySize];
        state.Stream.Read(bytes, sizeof bytes);
        ExifEntry entry;
        entry.Tag = LoadU16(bytes, state.Order());
        entry.Type = LoadU16(bytes + 2, state.Order());
        entry.Count = LoadU32(bytes + 4, state.Order());
        std::memcpy(entry.ValueOrOffset, bytes + 8, sizeof entry.ValueOrOffset);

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
            const std::string name = ExifTagName(entry.Tag);
            const std::string text = FormatEntryValue(state, entry);
            const TagValue value = MakeTextValue(text.data(), text.size());
            if (!Deliver(state.Callback, name.c_str(), value, state.HostUserData())) return Walk::Stop;
            break;
        }
        }
    }
    return Walk::GoOn;
}

// Walks the directory at the current position and every directory linked
// after it. The chain ends at a next-directory offset of 0, or at a
// directory that overlaps one already walked, as if the offset before it
// had been 0.
Walk WalkDirectoryChain(ExifScanState& state) {
    for (;;) {  // each pass claims bytes of the file that no earlier pass holds
        bool walked = false;
        if (WalkDirectory(state, DirectoryKind::Chain, 0, &walked) == Walk::Stop) return Walk::Stop;
        if (!walked) return Walk::GoOn;
        const uint32_t next = ReadU32(state);
        if (next == 0) return Walk::GoOn;
        state.Stream.SeekTo(OffsetTarget(state, next));
    }
}

// ---- Thumbnail ----

// Hands the thumbnail's bytes to the host as "SubImage". The answer is not
// examined: this is the last item of the call.
void DeliverThumbnail(ExifScanState& state) {
    if (state.ThumbLength < 0) Fail("A negative thumbnail length.");
    const int64_t target = OffsetTarget(state, state.ThumbOffset);
    state.Stream.SeekTo(target);
    TagValue value = MakeByteArrayValue(state.Stream, static_cast<uint64_t>(state.ThumbLength));
    value.Unlock();  // the host's callback may lock it for itself
    Deliver(state.Callback, "SubImage", value, state.HostUserData());
}

// ---- The body of EnumExifTags ----

// True when the 6 identifier bytes, up to the first zero among them, read
// exactly "Exif".
bool IsExifIdentifier(const uint8_t* header) {
    const void* zero = std::memchr(header, 0, 6);
    const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - header) : 6;
    return length == 4 && std::memcmp(header, "Exif", 4) == 0;
}

EnumResult ReadExif(ExifScanState& state) {
    if (!IsJpegFile(state)) return ZARVO_NOT_JPEG;
    if (!FindExifSegment(state)) return ZARVO_NO_EXIF;

    state.TiffBase = state.Stream.Position() + 6;
    uint8_t header[kExifHeaderSize];
    state.Stream.Read(header, sizeof header);
    if (!IsExifIdentifier(header)) return ZARVO_BAD_EXIF_HEADER;
    state.BigEndian = header[6] == 'M' && header[7] == 'M';
    if (LoadU16(header + 8, state.Order()) != 42) return ZARVO_BAD_EXIF_HEADER;

    state.Stream.SeekTo(OffsetTarget(state, LoadU32(header + 10, state.Order())));
    if (WalkDirectoryChain(state) == Walk::Stop) return ZARVO_OK;
    if (state.ThumbOffset != 0 && state.ThumbLength != 0) DeliverThumbnail(state);
    return ZARVO_OK;
}

}  // namespace
}  // namespace zarvo

extern "C" ZARVO_API EnumResult ZARVO_CALL EnumExifTags(const char* fileName, TagEnumCallback callback,
                                                        int32_t userData) {
    return zarvo::RunEnumeration(fileName, [&](zarvo::FileReader& reader) -> EnumResult {
        zarvo::ExifScanState state(reader, callback, userData, zarvo::platform::DecimalSeparator());
        return zarvo::ReadExif(state);
    });
}
