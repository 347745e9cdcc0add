#include "ExifValues.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "DumpText.h"
#include "ExifWords.h"

namespace zhost {
namespace {

enum FieldType : uint16_t {
    kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6, kUndefined = 7,
    kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12, kIfd = 13,
};

// Bytes of one element of each field type; 0 for a type outside 1 to 13.
size_t ElementSize(uint16_t type) {
    static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kSizes ? kSizes[type] : 0;
}

uint64_t ReadUnsigned(const uint8_t* bytes, size_t size, uint16_t order) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        const size_t at = order == ZARVO_ORDER_LITTLE ? size - 1 - i : i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

int64_t ReadSigned(const uint8_t* bytes, size_t size, uint16_t order) {
    const uint64_t value = ReadUnsigned(bytes, size, order);
    const unsigned bits = static_cast<unsigned>(8 * size);
    const uint64_t sign = uint64_t{1} << (bits - 1);
    // Two's complement of the field's width, without a shift into the sign.
    return (value & sign) != 0 ? -static_cast<int64_t>((~value & (sign - 1)) + 1) : static_cast<int64_t>(value);
}

Value ReadElement(const uint8_t* at, uint16_t type, uint16_t order) {
    switch (type) {
        case kByte: case kUndefined: case kShort: case kLong: case kIfd:
            return Value::OfUnsigned(ReadUnsigned(at, ElementSize(type), order));
        case kSByte: case kSShort: case kSLong:
            return Value::OfSigned(ReadSigned(at, ElementSize(type), order));
        case kRational:
            return Value::OfFraction({static_cast<int64_t>(ReadUnsigned(at, 4, order)),
                                      static_cast<int64_t>(ReadUnsigned(at + 4, 4, order))});
        case kSRational:
            return Value::OfFraction({ReadSigned(at, 4, order), ReadSigned(at + 4, 4, order)});
        case kFloat: {
            const auto bits = static_cast<uint32_t>(ReadUnsigned(at, 4, order));
            float number;
            std::memcpy(&number, &bits, sizeof number);
            return Value::OfReal(number);
        }
        case kDouble: {
            const uint64_t bits = ReadUnsigned(at, 8, order);
            double number;
            std::memcpy(&number, &bits, sizeof number);
            return Value::OfReal(number);
        }
        default: return Value();
    }
}

// The elements present: the count as stored, but no more than the bytes hold.
size_t ElementCount(const ItemView& item) {
    const size_t unit = ElementSize(item.type);
    if (unit == 0 || item.data == nullptr) return 0;
    return std::min<size_t>(item.count, item.size / unit);
}

// Text from 8-bit bytes: UTF-8 where they are valid UTF-8, else Latin-1, as
// the library reads Exif texts.
std::string EightBitText(const uint8_t* bytes, size_t size) {
    if (size == 0) return std::string();
    std::string repaired = RepairUtf8(bytes, size);
    if (repaired.size() == size && std::memcmp(repaired.data(), bytes, size) == 0) return repaired;
    return Latin1ToUtf8(bytes, size);
}

std::string AsciiText(const ItemView& item) {
    if (item.text != nullptr) return std::string(item.text, item.textSize);
    size_t end = 0;
    while (end < item.size && item.data[end] != 0) ++end;
    return EightBitText(item.data, end);
}

bool InExifTable(const ItemView& item) { return item.group != "GPS"; }

bool IsTag(const ItemView& item, uint32_t tag) { return InExifTable(item) && item.tag == tag; }

bool IsVersionTag(const ItemView& item) {
    return IsTag(item, exif_tag::kExifVersion) || IsTag(item, exif_tag::kFlashpixVersion) ||
           (item.group == "InteropIFD" && item.tag == exif_tag::kInteropVersion);
}

// "0232": the version's bytes as characters, zero bytes at the end dropped.
Value VersionText(const ItemView& item) {
    size_t end = item.size;
    while (end > 0 && item.data[end - 1] == 0) --end;
    return Value::OfText(EightBitText(item.data, end));
}

// UTF-16 code units read in the byte order exiftool settles on for an
// Exif UNICODE text: a byte-order mark where there is one, else the
// file's order unless the bytes suggest the other (the high bytes of the
// units vary more than the low ones, or are zero less often), since some
// writers store little-endian text in big-endian files.
std::vector<uint16_t> UnicodeCommentUnits(const uint8_t* bytes, size_t size, uint16_t order) {
    bool big = order == ZARVO_ORDER_BIG;
    bool guess = true;
    if (size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
        big = bytes[0] == 0xFE;
        guess = false;
        bytes += 2;
        size -= 2;
    }
    auto read = [&](bool bigEndian) {
        std::vector<uint16_t> units(size / 2);
        for (size_t i = 0; i < units.size(); ++i) {
            const uint8_t a = bytes[2 * i], b = bytes[2 * i + 1];
            units[i] = static_cast<uint16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        }
        return units;
    };
    std::vector<uint16_t> units = read(big);
    if (!guess) return units;
    std::set<unsigned> high, low;
    size_t highZero = 0, lowZero = 0;
    for (uint16_t unit : units) {
        high.insert(unit >> 8);
        low.insert(unit & 0xFFu);
        if ((unit & 0xFF00u) == 0) ++highZero;
        if ((unit & 0x00FFu) == 0) ++lowZero;
    }
    if (high.size() > low.size() || (high.size() == low.size() && lowZero > highZero)) units = read(!big);
    return units;
}

void DropTrailingBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

bool PrefixIs(const uint8_t* prefix, const char* code) {
    const size_t length = std::strlen(code);
    return std::memcmp(prefix, code, length) == 0;
}

bool AllZeroOrBlank(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0 && bytes[i] != ' ') return false;
    }
    return true;
}

// UserComment by its 8-byte character code, as exiftool reads it:
// "ASCII" (or a code of zeros or blanks: undefined) gives the text up to
// its first zero; "UNICODE" UTF-16 (see above); "JIS" is left as bytes,
// since JIS X 0208 needs a table of its own; any other code gives the whole
// value as text. Trailing blanks are dropped. Shorter than its code:
// the bytes as they are.
Value UserComment(const ItemView& item) {
    const uint8_t* bytes = item.data;
    const size_t size = item.size;
    if (size < 8) return Value::OfBytes(bytes, size);
    const uint8_t* body = bytes + 8;
    const size_t bodySize = size - 8;
    std::string text;
    const bool asciiCode = PrefixIs(bytes, "ASCII") && (bytes[5] == 0 || AllZeroOrBlank(bytes + 5, 3));
    if (asciiCode || bytes[0] == 0 || AllZeroOrBlank(bytes, 8)) {
        size_t end = 0;
        while (end < bodySize && body[end] != 0) ++end;
        text = EightBitText(body, end);
    } else if (PrefixIs(bytes, "UNICODE") && (bytes[7] == 0 || bytes[7] == ' ')) {
        std::vector<uint16_t> units = UnicodeCommentUnits(body, bodySize, item.order);
        while (!units.empty() && units.back() == 0) units.pop_back();
        text = Utf16ToUtf8(units.data(), units.size());
    } else if (PrefixIs(bytes, "JIS") && AllZeroOrBlank(bytes + 3, 5)) {
        return Value::OfBytes(bytes, size);
    } else {
        text = EightBitText(bytes, size);
    }
    DropTrailingBlanks(text);
    return Value::OfText(std::move(text));
}

// The single number of the item, rounded as exiftool rounds rationals; false
// for a list, a denominator of 0 or no value. signedFraction reads a
// RATIONAL's halves as signed, as exiftool reads ShutterSpeedValue.
bool SingleNumber(const ItemView& item, bool signedFraction, double& number) {
    if (ElementCount(item) != 1) return false;
    Value value = ReadElement(item.data, signedFraction && item.type == kRational ? static_cast<uint16_t>(kSRational) : item.type, item.order);
    if (!value.ToNumber(number)) return false;
    if (value.kind() == Value::Kind::Fraction) number = RoundedAsExiftool(number);
    return true;
}

Value ApexValue(const ItemView& item) {
    double v = 0;
    if (IsTag(item, exif_tag::kShutterSpeedValue)) {
        if (!SingleNumber(item, true, v)) return Value::OfReal(0);  // exiftool: 0 for what is not a number
        return Value::OfReal(std::fabs(v) < 100 ? std::pow(2.0, -v) : 0.0);
    }
    if (!SingleNumber(item, false, v)) return Value();
    return Value::OfReal(std::pow(2.0, v / 2));
}

bool IsApexTag(const ItemView& item) {
    return IsTag(item, exif_tag::kShutterSpeedValue) || IsTag(item, exif_tag::kApertureValue) ||
           IsTag(item, exif_tag::kMaxApertureValue);
}

std::string OneDecimal(double value, const char* suffix = "") {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", value, suffix);
    return text;
}

// A number as Perl writes it (15 significant digits).
std::string PerlNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

}  // namespace

double RoundedAsExiftool(double value) {
    if (!std::isfinite(value)) return value;
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return std::strtod(text, nullptr);
}

Value ExifStoredValue(const ItemView& item) {
    // An ASCII text is a text even when empty (a count of 0), as the
    // library's text of it is "".
    if (item.type == kAscii && (item.data != nullptr || item.text != nullptr || item.count == 0)) {
        return Value::OfText(AsciiText(item));
    }
    const size_t count = ElementCount(item);
    if (count == 0) return Value();
    if (item.type == kUndefined) return Value::OfBytes(item.data, std::min<size_t>(item.size, item.count));
    const size_t unit = ElementSize(item.type);
    if (count == 1) return ReadElement(item.data, item.type, item.order);
    std::vector<Value> elements;
    elements.reserve(count);
    for (size_t i = 0; i < count; ++i) elements.push_back(ReadElement(item.data + i * unit, item.type, item.order));
    return Value::OfList(std::move(elements));
}

Value ExifValue(const ItemView& item) {
    if (ElementSize(item.type) == 0) return Value();
    if (item.data == nullptr) return item.type == kAscii ? ExifStoredValue(item) : Value();
    if (IsVersionTag(item) && (item.type == kUndefined || item.type == kAscii)) return VersionText(item);
    // UserComment is read as bytes whatever its stored type, as exiftool reads
    // it: some writers store it as ASCII or BYTE.
    if (IsTag(item, exif_tag::kUserComment)) return UserComment(item);
    if (IsApexTag(item)) return ApexValue(item);
    if (item.type == kUndefined && ElementCount(item) > 0) {
        // Bytes that are numbers: the components' codes, and the one-byte
        // codes of SceneType and FileSource.
        const bool oneByteCode = (IsTag(item, exif_tag::kSceneType) || IsTag(item, exif_tag::kFileSource)) &&
                                 ElementCount(item) == 1;
        if (IsTag(item, exif_tag::kComponentsConfiguration) || oneByteCode) {
            ItemView asBytes = item;
            asBytes.type = kByte;
            return ExifStoredValue(asBytes);
        }
    }
    return ExifStoredValue(item);
}

std::optional<std::string> ExifPrintOf(const ItemView& item, const Value& value) {
    if (value.empty()) return std::nullopt;
    if (item.group == "GPS") {
        if (item.tag != exif_tag::kGpsVersionId || value.kind() != Value::Kind::List) return std::nullopt;
        std::string dotted;
        for (const Value& element : value.AsList()) {
            if (!dotted.empty()) dotted += '.';
            dotted += std::to_string(element.AsUnsigned());
        }
        return dotted;
    }
    if (HasExifWords(item.tag)) return ExifWord(item.tag, value);
    if (item.tag == exif_tag::kComponentsConfiguration && value.kind() != Value::Kind::Bytes) {
        return ComponentsWords(value);
    }
    double number = 0;
    const bool isNumber = value.kind() != Value::Kind::List && value.ToNumber(number);
    if (!isNumber) return std::nullopt;
    if (value.kind() == Value::Kind::Fraction) number = RoundedAsExiftool(number);
    switch (item.tag) {
        case exif_tag::kExposureTime:
        case exif_tag::kShutterSpeedValue: return ExposureTimeText(number);
        case exif_tag::kFNumber: return FNumberText(number);
        case exif_tag::kApertureValue:
        case exif_tag::kMaxApertureValue: return OneDecimal(number);
        case exif_tag::kFocalLength: return OneDecimal(number, " mm");
        default: return std::nullopt;
    }
}

std::optional<std::string> ExifPrint(const ItemView& item) { return ExifPrintOf(item, ExifValue(item)); }

std::string ExposureTimeText(double seconds) {
    if (seconds < 0.25001 && seconds > 0) {
        const double denominator = std::floor(0.5 + 1 / seconds);
        char text[48];
        std::snprintf(text, sizeof text, "1/%.0f", denominator);
        return text;
    }
    std::string text = OneDecimal(seconds);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

std::string FNumberText(double fNumber) {
    if (!(fNumber > 0)) return PerlNumber(fNumber);
    char text[48];
    std::snprintf(text, sizeof text, fNumber < 1 ? "%.2f" : "%.1f", fNumber);
    return text;
}

}  // namespace zhost
