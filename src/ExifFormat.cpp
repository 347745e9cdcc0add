// The pure Exif formatting: value texts of directory entries, the tag-name
// table and the integer form of a value text. Nothing here reads a file or
// keeps state.
#include "ExifFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

namespace zarvo {
namespace exif {

// ---- Field types and value texts ----

namespace {

int32_t AsSigned32(uint32_t bits) noexcept {
    int32_t number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

// The magnitude of a signed element, exact for the most negative one too.
uint32_t Magnitude(int32_t number) noexcept {
    return number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
}

constexpr unsigned DigitCount(uint32_t number) noexcept {
    if (number < 10) return 1;
    if (number < 100) return 2;
    if (number < 1000) return 3;
    if (number < 10000) return 4;
    if (number < 100000) return 5;
    if (number < 1000000) return 6;
    if (number < 10000000) return 7;
    if (number < 100000000) return 8;
    if (number < 1000000000) return 9;
    return 10;
}

// The digit tables, one for each kind of character written: a byte's
// digits followed by ';' (4 characters, the unused ones zero), and the two
// digits of every number below 100.
template <class Unit>
struct DigitTables {
    Unit byteTexts[256][4];
    Unit pairs[100][2];
};

template <class Unit>
constexpr DigitTables<Unit> BuildDigitTables() {
    DigitTables<Unit> tables{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        const unsigned digits = DigitCount(byte);
        unsigned rest = byte;
        for (unsigned i = digits; i > 0; --i) {
            tables.byteTexts[byte][i - 1] = static_cast<Unit>('0' + rest % 10);
            rest /= 10;
        }
        tables.byteTexts[byte][digits] = static_cast<Unit>(';');
    }
    for (unsigned pair = 0; pair < 100; ++pair) {
        tables.pairs[pair][0] = static_cast<Unit>('0' + pair / 10);
        tables.pairs[pair][1] = static_cast<Unit>('0' + pair % 10);
    }
    return tables;
}

template <class Unit>
constexpr DigitTables<Unit> kDigitTables = BuildDigitTables<Unit>();

constexpr auto BuildByteDigitCounts() {
    struct Counts {
        uint8_t digits[256];
    } counts{};
    for (unsigned byte = 0; byte < 256; ++byte) counts.digits[byte] = static_cast<uint8_t>(DigitCount(byte));
    return counts;
}

constexpr auto kByteDigitCounts = BuildByteDigitCounts();

// ---- One element: its length, and its text ----

template <class Unit>
Unit* WriteUnsigned(uint32_t number, Unit* out) noexcept {
    const DigitTables<Unit>& tables = kDigitTables<Unit>;
    Unit* const end = out + DigitCount(number);
    Unit* p = end;
    while (number >= 100) {
        p -= 2;
        std::memcpy(p, tables.pairs[number % 100], sizeof tables.pairs[0]);
        number /= 100;
    }
    if (number >= 10) {
        std::memcpy(p - 2, tables.pairs[number], sizeof tables.pairs[0]);
    } else {
        p[-1] = static_cast<Unit>('0' + number);
    }
    return end;
}

template <class Unit>
Unit* WriteSigned(int32_t number, Unit* out) noexcept {
    if (number < 0) *out++ = static_cast<Unit>('-');
    return WriteUnsigned(Magnitude(number), out);
}

unsigned SignedLength(int32_t number) noexcept { return (number < 0 ? 1 : 0) + DigitCount(Magnitude(number)); }

double FloatingElement(uint16_t type, const uint8_t* element, ByteOrder order) noexcept {
    if (type == kFloat) {
        const uint32_t bits = LoadU32(element, order);
        float single;
        std::memcpy(&single, &bits, sizeof single);
        return static_cast<double>(single);
    }
    const uint64_t bits = LoadU64(element, order);
    double number;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

template <class Unit>
Unit* WriteFloatingElement(double number, Unit separator, Unit* out) {
    char text[kFloatingTextCapacity];
    const size_t length = WriteFloatingText(number, text);
    for (size_t i = 0; i < length; ++i) out[i] = text[i] == '.' ? separator : static_cast<Unit>(text[i]);
    return out + length;
}

// The length of one element's text; every type but ASCII.
uint64_t ElementLength(uint16_t type, const uint8_t* element, ByteOrder order) {
    switch (type) {
    case kByte: case kUndefined: return kByteDigitCounts.digits[element[0]];
    case kSByte: return SignedLength(static_cast<int8_t>(element[0]));
    case kShort: return DigitCount(LoadU16(element, order));
    case kSShort: return SignedLength(static_cast<int16_t>(LoadU16(element, order)));
    case kLong: return DigitCount(LoadU32(element, order));
    case kSLong: return SignedLength(AsSigned32(LoadU32(element, order)));
    case kRational: return DigitCount(LoadU32(element, order)) + 1 + DigitCount(LoadU32(element + 4, order));
    case kSRational:
        return SignedLength(AsSigned32(LoadU32(element, order))) + 1 +
               SignedLength(AsSigned32(LoadU32(element + 4, order)));
    case kFloat: case kDouble: {
        char text[kFloatingTextCapacity];
        return WriteFloatingText(FloatingElement(type, element, order), text);
    }
    default: return 0;
    }
}

template <class Unit>
Unit* WriteElement(uint16_t type, const uint8_t* element, ByteOrder order, Unit separator, Unit* out) {
    switch (type) {
    case kByte: case kUndefined: return WriteUnsigned<Unit>(element[0], out);
    case kSByte: return WriteSigned<Unit>(static_cast<int8_t>(element[0]), out);
    case kShort: return WriteUnsigned<Unit>(LoadU16(element, order), out);
    case kSShort: return WriteSigned<Unit>(static_cast<int16_t>(LoadU16(element, order)), out);
    case kLong: return WriteUnsigned<Unit>(LoadU32(element, order), out);
    case kSLong: return WriteSigned<Unit>(AsSigned32(LoadU32(element, order)), out);
    case kRational:
        out = WriteUnsigned<Unit>(LoadU32(element, order), out);
        *out++ = static_cast<Unit>('/');
        return WriteUnsigned<Unit>(LoadU32(element + 4, order), out);
    case kSRational:
        out = WriteSigned<Unit>(AsSigned32(LoadU32(element, order)), out);
        *out++ = static_cast<Unit>('/');
        return WriteSigned<Unit>(AsSigned32(LoadU32(element + 4, order)), out);
    case kFloat: case kDouble: return WriteFloatingElement<Unit>(FloatingElement(type, element, order), separator, out);
    default: return out;
    }
}

// ---- Whole lists ----

// A byte list, the bulk of a maker note. Each element is its table entry,
// digits and ';'. While two more elements follow, at least 4 characters
// of the text remain from an element's start on, so its whole 4-character
// entry is copied and the text moves on by its length, four elements to a
// step; the last two are copied exactly.
template <class Unit>
Unit* WriteByteList(uint32_t count, const uint8_t* bytes, Unit* out) noexcept {
    const DigitTables<Unit>& tables = kDigitTables<Unit>;
    const auto copyEntry = [&tables, &out](uint8_t value) {
        std::memcpy(out, tables.byteTexts[value], sizeof tables.byteTexts[0]);
        out += kByteDigitCounts.digits[value] + 1;
    };
    const uint8_t* byte = bytes;
    const uint8_t* const end = bytes + count;
    for (; end - byte > 5; byte += 4) {
        copyEntry(byte[0]);
        copyEntry(byte[1]);
        copyEntry(byte[2]);
        copyEntry(byte[3]);
    }
    for (; end - byte > 2; ++byte) copyEntry(*byte);
    for (; byte != end; ++byte) {
        const size_t length = kByteDigitCounts.digits[*byte] + (end - byte > 1 ? 1 : 0);
        std::memcpy(out, tables.byteTexts[*byte], length * sizeof(Unit));
        out += length;
    }
    return out;
}

// For each of the eight bytes of word, 1 when it is at least bound (1 to
// 128), else 0, in the byte's lowest bit: below 128, bound added to the
// byte's complement to 128 carries into its top bit; from 128 on the top
// bit is set already. No byte carries into the next.
constexpr uint64_t BytesAtLeast(uint64_t word, unsigned bound) noexcept {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kTop = 0x8080808080808080ull;
    constexpr uint64_t kEach = 0x0101010101010101ull;
    return ((((word & kLow7) + (128 - bound) * kEach) | word) & kTop) >> 7;
}

// The digits of a byte list: one for each byte, and one more for each of
// 10 and 100 it reaches, eight bytes to a step.
uint64_t ByteListDigits(uint32_t count, const uint8_t* bytes) noexcept {
    constexpr uint64_t kEach = 0x0101010101010101ull;
    uint64_t digits = count;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        // Each byte holds 0 to 2; the product's top byte is their sum.
        digits += ((BytesAtLeast(word, 10) + BytesAtLeast(word, 100)) * kEach) >> 56;
    }
    for (; i < count; ++i) digits += kByteDigitCounts.digits[bytes[i]] - 1u;
    return digits;
}

template <class Unit>
Unit* WriteNumberList(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order, Unit separator,
                      Unit* out) {
    const size_t elementSize = FieldElementSize(type);
    if (elementSize == 0 || type == kAscii || count == 0) return out;
    if (type == kByte || type == kUndefined) {
        return WriteByteList<Unit>(count, payload, out);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) *out++ = static_cast<Unit>(';');
        out = WriteElement<Unit>(type, payload + static_cast<size_t>(i) * elementSize, order, separator, out);
    }
    return out;
}

}  // namespace

size_t WriteFloatingText(double value, char* out) {
    char* p = out;
    auto append = [&p](const char* text, size_t length) {
        std::memcpy(p, text, length);
        p += length;
    };
    if (std::isnan(value)) {
        append("NAN", 3);
        return 3;
    }
    if (std::isinf(value)) {
        if (value < 0) *p++ = '-';
        append("INF", 3);
        return static_cast<size_t>(p - out);
    }
    if (value == 0) {
        *p = '0';
        return 1;
    }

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
    for (const char* q = exact + 21; q < converted.ptr; ++q) power = power * 10 + (*q - '0');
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

    if (value < 0) *p++ = '-';
    if (power >= -4 && power <= 14) {
        if (power >= 0) {
            const size_t whole = static_cast<size_t>(power) + 1;
            if (kept <= whole) {
                append(digits, kept);
                std::memset(p, '0', whole - kept);
                p += whole - kept;
            } else {
                append(digits, whole);
                *p++ = '.';
                append(digits + whole, kept - whole);
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            std::memset(p, '0', static_cast<size_t>(-power - 1));
            p += -power - 1;
            append(digits, kept);
        }
    } else {
        *p++ = digits[0];
        if (kept > 1) {
            *p++ = '.';
            append(digits + 1, kept - 1);
        }
        *p++ = 'E';
        if (power < 0) *p++ = '-';
        p = WriteUnsigned<char>(static_cast<uint32_t>(power < 0 ? -power : power), p);
    }
    return static_cast<size_t>(p - out);
}

std::string FormatFloatingText(double value, char separator) {
    char text[kFloatingTextCapacity];
    return std::string(text, WriteFloatingElement<char>(value, separator, text));
}

uint64_t NumberTextLength(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order) {
    const size_t elementSize = FieldElementSize(type);
    if (elementSize == 0 || type == kAscii || count == 0) return 0;
    const uint64_t separators = count - uint64_t{1};
    if (type == kByte || type == kUndefined) return ByteListDigits(count, payload) + separators;
    uint64_t length = separators;
    for (uint32_t i = 0; i < count; ++i) {
        length += ElementLength(type, payload + static_cast<size_t>(i) * elementSize, order);
    }
    return length;
}

uint64_t MostNumberTextLength(uint16_t type, uint32_t count) noexcept {
    if (type == kAscii || count == 0) return 0;
    // The longest text of an element: "255", "-128", "65535", "-32768",
    // "4294967295", "-2147483648", a pair of those around '/', a FLOAT or
    // DOUBLE element.
    constexpr uint8_t kLongest[] = {0, 3, 0, 5, 10, 21, 4, 3, 6, 11, 23, kFloatingTextCapacity, kFloatingTextCapacity};
    if (type >= std::size(kLongest)) return 0;
    return uint64_t{count} * kLongest[type] + (count - uint64_t{1});
}

char* WriteNumberText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order, char separator,
                      char* out) {
    return WriteNumberList<char>(type, count, payload, order, separator, out);
}

OLECHAR* WriteNumberText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                         OLECHAR separator, OLECHAR* out) {
    return WriteNumberList<OLECHAR>(type, count, payload, order, separator, out);
}

char* WriteDecimal(uint32_t number, char* out) noexcept { return WriteUnsigned<char>(number, out); }

size_t AsciiTextLength(const uint8_t* payload, uint32_t count) noexcept {
    const void* zero = std::memchr(payload, 0, count);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - payload) : count;
}

std::string FormatPayloadText(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                              char separator) {
    if (FieldElementSize(type) == 0 || count == 0) return std::string();
    if (type == kAscii) return std::string(reinterpret_cast<const char*>(payload), AsciiTextLength(payload, count));
    const uint64_t length = NumberTextLength(type, count, payload, order);
    if (length > std::numeric_limits<size_t>::max() / 2) Fail("A value text too long to hold.");
    std::string text(static_cast<size_t>(length), '\0');
    WriteNumberText(type, count, payload, order, separator, text.data());
    return text;
}

namespace {

// The text value of a type other than ASCII. One object is returned on
// every path, so it is made in the caller's place.
TagValue MakeNumberTextValue(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                             OLECHAR separator) {
    OLECHAR* storage = nullptr;
    TagValue value = MakeTextValueOfLength(NumberTextLength(type, count, payload, order), &storage);
    if (storage != nullptr) WriteNumberText(type, count, payload, order, separator, storage);
    return value;
}

}  // namespace

TagValue MakePayloadTextValue(uint16_t type, uint32_t count, const uint8_t* payload, ByteOrder order,
                              OLECHAR separator) {
    if (type == kAscii) {
        return MakeTextValue(reinterpret_cast<const char*>(payload), count == 0 ? 0 : AsciiTextLength(payload, count));
    }
    return MakeNumberTextValue(type, count, payload, order, separator);
}

// ---- Tag names ----

namespace {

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

static_assert(IsSortedByTag(kTagNames), "one entry for each tag, in order");

// The tag table by hash: a tag's slot is the top kSlotBits bits of the
// tag times a multiplier, chosen when the library is built so that no two
// named tags share a slot. A slot holds the index of its tag in kTagNames,
// or kNoTag; a tag is named when its slot's entry is that tag.
constexpr unsigned kSlotBits = 10;
constexpr uint8_t kNoTag = 0xFF;
static_assert(std::size(kTagNames) < kNoTag, "every index fits a slot");

constexpr uint32_t TagSlot(uint16_t tag, uint32_t multiplier) noexcept {
    return static_cast<uint32_t>(tag * multiplier) >> (32 - kSlotBits);
}

struct TagSlots {
    uint32_t multiplier = 0;
    uint8_t index[size_t{1} << kSlotBits] = {};
};

constexpr bool FillTagSlots(TagSlots& slots) {
    for (uint8_t& entry : slots.index) entry = kNoTag;
    for (size_t i = 0; i < std::size(kTagNames); ++i) {
        uint8_t& entry = slots.index[TagSlot(kTagNames[i].tag, slots.multiplier)];
        if (entry != kNoTag) return false;
        entry = static_cast<uint8_t>(i);
    }
    return true;
}

constexpr TagSlots BuildTagSlots() {
    TagSlots slots;
    for (uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
        slots.multiplier = multiplier;
        if (FillTagSlots(slots)) return slots;
    }
}

constexpr TagSlots kTagSlots = BuildTagSlots();

}  // namespace

ExifTagNameText::ExifTagNameText(uint16_t tag) noexcept {
    const uint8_t index = kTagSlots.index[TagSlot(tag, kTagSlots.multiplier)];
    if (index != kNoTag && kTagNames[index].tag == tag) {
        known_ = kTagNames[index].name;
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::memcpy(unknown_, "Unknow:$", 8);
    for (int i = 0; i < 4; ++i) unknown_[8 + i] = kHex[(tag >> (12 - 4 * i)) & 0xF];
    unknown_[12] = '\0';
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
}  // namespace zarvo
