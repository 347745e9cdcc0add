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
}  // namespace zarvo
