/*
 * Turns the coded numbers of Exif tags into the words exiftool prints for them. A tag number
 * selects a table, and the value's code is then looked up in that table; a code without an entry
 * still gets a text of the form "Unknown (...)". An empty optional is kept for tags without a
 * table and for values that are not integers. ComponentsConfiguration goes a separate way, since
 * its words are made element by element and joined. The tables are constant and the functions keep
 * no state, so calls can come in any order.
 */
#include "ExifWords.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <vector>

namespace zhost {
namespace {

// One row of a table. The rows need not be sorted or without gaps, because FindWord compares them
// one after another.
struct Word {
    uint32_t code;
    const char* word;
};

// Ties a tag to its rows. The word arrays differ in length, so a table holds a pointer and a count
// instead of the array itself.
struct WordTable {
    uint32_t tag;
    bool hexadecimal;  // exiftool's PrintHex: unknown codes shown as 0xN
    const Word* words;
    // Must be the length of the array behind words: the rows have no end marker, and FindWord
    // reads exactly this many.
    size_t count;
};

// Compression
constexpr Word kCompression[] = {
    {1, "Uncompressed"},
    {2, "CCITT 1D"},
    {3, "T4/Group 3 Fax"},
    {4, "T6/Group 4 Fax"},
    {5, "LZW"},
    {6, "JPEG (old-style)"},
    {7, "JPEG"},
    {8, "Adobe Deflate"},
    {9, "JBIG B&W"},
    {10, "JBIG Color"},
    {99, "JPEG"},
    {262, "Kodak 262"},
    {32766, "Next"},
    {32767, "Sony ARW Compressed"},
    {32769, "Packed RAW"},
    {32770, "Samsung SRW Compressed"},
    {32771, "CCIRLEW"},
    {32772, "Samsung SRW Compressed 2"},
    {32773, "PackBits"},
    {32809, "Thunderscan"},
    {32867, "Kodak KDC Compressed"},
    {32895, "IT8CTPAD"},
    {32896, "IT8LW"},
    {32897, "IT8MP"},
    {32898, "IT8BL"},
    {32908, "PixarFilm"},
    {32909, "PixarLog"},
    {32946, "Deflate"},
    {32947, "DCS"},
    {33003, "Aperio JPEG 2000 YCbCr"},
    {33005, "Aperio JPEG 2000 RGB"},
    {34661, "JBIG"},
    {34676, "SGILog"},
    {34677, "SGILog24"},
    {34712, "JPEG 2000"},
    {34713, "Nikon NEF Compressed"},
    {34715, "JBIG2 TIFF FX"},
    {34718, "Microsoft Document Imaging (MDI) Binary Level Codec"},
    {34719, "Microsoft Document Imaging (MDI) Progressive Transform Codec"},
    {34720, "Microsoft Document Imaging (MDI) Vector"},
    {34887, "ESRI Lerc"},
    {34892, "Lossy JPEG"},
    {34925, "LZMA2"},
    {34926, "Zstd"},
    {34927, "WebP"},
    {34933, "PNG"},
    {34934, "JPEG XR"},
    {65000, "Kodak DCR Compressed"},
    {65535, "Pentax PEF Compressed"},
};
// Orientation
constexpr Word kOrientation[] = {
    {1, "Horizontal (normal)"},
    {2, "Mirror horizontal"},
    {3, "Rotate 180"},
    {4, "Mirror vertical"},
    {5, "Mirror horizontal and rotate 270 CW"},
    {6, "Rotate 90 CW"},
    {7, "Mirror horizontal and rotate 90 CW"},
    {8, "Rotate 270 CW"},
};
// ResolutionUnit
constexpr Word kResolutionUnit[] = {
    {1, "None"},
    {2, "inches"},
    {3, "cm"},
};
// YCbCrPositioning
constexpr Word kYCbCrPositioning[] = {
    {1, "Centered"},
    {2, "Co-sited"},
};
// ExposureProgram
constexpr Word kExposureProgram[] = {
    {0, "Not Defined"},
    {1, "Manual"},
    {2, "Program AE"},
    {3, "Aperture-priority AE"},
    {4, "Shutter speed priority AE"},
    {5, "Creative (Slow speed)"},
    {6, "Action (High speed)"},
    {7, "Portrait"},
    {8, "Landscape"},
    {9, "Bulb"},
};
// MeteringMode
constexpr Word kMeteringMode[] = {
    {0, "Unknown"},
    {1, "Average"},
    {2, "Center-weighted average"},
    {3, "Spot"},
    {4, "Multi-spot"},
    {5, "Multi-segment"},
    {6, "Partial"},
    {255, "Other"},
};
// LightSource
constexpr Word kLightSource[] = {
    {0, "Unknown"},
    {1, "Daylight"},
    {2, "Fluorescent"},
    {3, "Tungsten (Incandescent)"},
    {4, "Flash"},
    {9, "Fine Weather"},
    {10, "Cloudy"},
    {11, "Shade"},
    {12, "Daylight Fluorescent"},
    {13, "Day White Fluorescent"},
    {14, "Cool White Fluorescent"},
    {15, "White Fluorescent"},
    {16, "Warm White Fluorescent"},
    {17, "Standard Light A"},
    {18, "Standard Light B"},
    {19, "Standard Light C"},
    {20, "D55"},
    {21, "D65"},
    {22, "D75"},
    {23, "D50"},
    {24, "ISO Studio Tungsten"},
    {255, "Other"},
};
// Flash
constexpr Word kFlash[] = {
    {0, "No Flash"},
    {1, "Fired"},
    {5, "Fired, Return not detected"},
    {7, "Fired, Return detected"},
    {8, "On, Did not fire"},
    {9, "On, Fired"},
    {13, "On, Return not detected"},
    {15, "On, Return detected"},
    {16, "Off, Did not fire"},
    {20, "Off, Did not fire, Return not detected"},
    {24, "Auto, Did not fire"},
    {25, "Auto, Fired"},
    {29, "Auto, Fired, Return not detected"},
    {31, "Auto, Fired, Return detected"},
    {32, "No flash function"},
    {48, "Off, No flash function"},
    {65, "Fired, Red-eye reduction"},
    {69, "Fired, Red-eye reduction, Return not detected"},
    {71, "Fired, Red-eye reduction, Return detected"},
    {73, "On, Red-eye reduction"},
    {77, "On, Red-eye reduction, Return not detected"},
    {79, "On, Red-eye reduction, Return detected"},
    {80, "Off, Red-eye reduction"},
    {88, "Auto, Did not fire, Red-eye reduction"},
    {89, "Auto, Fired, Red-eye reduction"},
    {93, "Auto, Fired, Red-eye reduction, Return not detected"},
    {95, "Auto, Fired, Red-eye reduction, Return detected"},
};
// ColorSpace
constexpr Word kColorSpace[] = {
    {1, "sRGB"},
    {2, "Adobe RGB"},
    {65533, "Wide Gamut RGB"},
    {65534, "ICC Profile"},
    {65535, "Uncalibrated"},
};
// FocalPlaneResolutionUnit
constexpr Word kFocalPlaneResolutionUnit[] = {
    {1, "None"},
    {2, "inches"},
    {3, "cm"},
    {4, "mm"},
    {5, "um"},
};
// SensingMethod
constexpr Word kSensingMethod[] = {
    {1, "Not defined"},
    {2, "One-chip color area"},
    {3, "Two-chip color area"},
    {4, "Three-chip color area"},
    {5, "Color sequential area"},
    {7, "Trilinear"},
    {8, "Color sequential linear"},
};
// SceneType
constexpr Word kSceneType[] = {
    {1, "Directly photographed"},
};
// FileSource
constexpr Word kFileSource[] = {
    {1, "Film Scanner"},
    {2, "Reflection Print Scanner"},
    {3, "Digital Camera"},
};
// CustomRendered
constexpr Word kCustomRendered[] = {
    {0, "Normal"},
    {1, "Custom"},
    {2, "HDR (no original saved)"},
    {3, "HDR (original saved)"},
    {4, "Original (for HDR)"},
    {6, "Panorama"},
    {7, "Portrait HDR"},
    {8, "Portrait"},
};
// ExposureMode
constexpr Word kExposureMode[] = {
    {0, "Auto"},
    {1, "Manual"},
    {2, "Auto bracket"},
};
// WhiteBalance
constexpr Word kWhiteBalance[] = {
    {0, "Auto"},
    {1, "Manual"},
};
// SceneCaptureType
constexpr Word kSceneCaptureType[] = {
    {0, "Standard"},
    {1, "Landscape"},
    {2, "Portrait"},
    {3, "Night"},
    {4, "Other"},
};
// GainControl
constexpr Word kGainControl[] = {
    {0, "None"},
    {1, "Low gain up"},
    {2, "High gain up"},
    {3, "Low gain down"},
    {4, "High gain down"},
};
// Contrast
constexpr Word kContrast[] = {
    {0, "Normal"},
    {1, "Low"},
    {2, "High"},
};
// Saturation
constexpr Word kSaturation[] = {
    {0, "Normal"},
    {1, "Low"},
    {2, "High"},
};
// Sharpness
constexpr Word kSharpness[] = {
    {0, "Normal"},
    {1, "Soft"},
    {2, "Hard"},
};
// SubjectDistanceRange
constexpr Word kSubjectDistanceRange[] = {
    {0, "Unknown"},
    {1, "Macro"},
    {2, "Close"},
    {3, "Distant"},
};

// The index FindTable searches. A new coded tag needs its word array above and a row here;
// HasExifWords and ExifWord then pick it up without further changes. std::size takes the count
// from the array, so adding a word cannot leave the count behind. The order of the rows has no
// effect as long as each tag appears once, since the first match wins.
constexpr WordTable kTables[] = {
    {0x0103, false, kCompression, std::size(kCompression)},
    {0x0112, false, kOrientation, std::size(kOrientation)},
    {0x0128, false, kResolutionUnit, std::size(kResolutionUnit)},
    {0x0213, false, kYCbCrPositioning, std::size(kYCbCrPositioning)},
    {0x8822, false, kExposureProgram, std::size(kExposureProgram)},
    {0x9207, false, kMeteringMode, std::size(kMeteringMode)},
    {0x9208, false, kLightSource, std::size(kLightSource)},
    {0x9209, true, kFlash, std::size(kFlash)},
    {0xa001, true, kColorSpace, std::size(kColorSpace)},
    {0xa210, false, kFocalPlaneResolutionUnit, std::size(kFocalPlaneResolutionUnit)},
    {0xa217, false, kSensingMethod, std::size(kSensingMethod)},
    {0xa301, false, kSceneType, std::size(kSceneType)},
    {0xa300, false, kFileSource, std::size(kFileSource)},
    {0xa401, false, kCustomRendered, std::size(kCustomRendered)},
    {0xa402, false, kExposureMode, std::size(kExposureMode)},
    {0xa403, false, kWhiteBalance, std::size(kWhiteBalance)},
    {0xa406, false, kSceneCaptureType, std::size(kSceneCaptureType)},
    {0xa407, false, kGainControl, std::size(kGainControl)},
    {0xa408, false, kContrast, std::size(kContrast)},
    {0xa409, false, kSaturation, std::size(kSaturation)},
    {0xa40a, false, kSharpness, std::size(kSharpness)},
    {0xa40c, false, kSubjectDistanceRange, std::size(kSubjectDistanceRange)},
};

// Kept out of kTables because ExifWord treats a list as one unknown value, while here each element
// has its own word. HasExifWords is therefore false for this tag, which lets ExifPrintOf go on to
// ComponentsWords.
constexpr Word kComponents[] = {{0, "-"}, {1, "Y"}, {2, "Cb"}, {3, "Cr"}, {4, "R"}, {5, "G"}, {6, "B"}};

// The code stays 64 bits wide and the row's code is widened for the comparison, so 4294967297 does
// not match a row for 1, as it would if cut to 32 bits. The result points to a string literal and
// stays valid for the whole run; null means no row has the code.
const char* FindWord(const Word* words, size_t count, uint64_t code) {
    for (size_t i = 0; i < count; ++i) {
        if (words[i].code == code) return words[i].word;
    }
    return nullptr;
}

// Looks at the tag number alone and knows nothing of the item's group. ExifPrintOf deals with GPS
// items before it asks, so their tag numbers do not reach this search.
const WordTable* FindTable(uint32_t tag) {
    for (const WordTable& table : kTables) {
        if (table.tag == tag) return &table;
    }
    return nullptr;
}

// A whole number of the value, or false.
bool WholeNumber(const Value& value, uint64_t& number) {
    // The kind decides, not the amount: a fraction such as 2/1 or a real 2.0 is refused although
    // it is whole. On false, number is left as it was.
    if (value.kind() == Value::Kind::Unsigned) {
        number = value.AsUnsigned();
        return true;
    }
    // The sign is tested before the cast, since -1 would otherwise become 18446744073709551615.
    if (value.kind() == Value::Kind::Signed && value.AsSigned() >= 0) {
        number = static_cast<uint64_t>(value.AsSigned());
        return true;
    }
    return false;
}

// Decimal text of an integer with its sign kept, for codes that have no word.
std::string SignedText(const Value& value) {
    return value.kind() == Value::Kind::Signed ? std::to_string(value.AsSigned()) : std::to_string(value.AsUnsigned());
}

}  // namespace

// When this is true, ExifPrintOf returns ExifWord's answer as final, even an empty one, and does
// not try its number formats.
bool HasExifWords(uint32_t tag) { return FindTable(tag) != nullptr; }

std::optional<std::string> ExifWord(uint32_t tag, const Value& value) {
    const WordTable* table = FindTable(tag);
    if (table == nullptr) return std::nullopt;
    // The elements are not looked up singly: an Orientation stored as 1 and 6 gives "Unknown (1
    // 6)". One element that is no integer leaves the whole list without words.
    if (value.kind() == Value::Kind::List) {
        std::string joined;
        for (const Value& element : value.AsList()) {
            if (element.kind() != Value::Kind::Unsigned && element.kind() != Value::Kind::Signed) return std::nullopt;
            if (!joined.empty()) joined += ' ';
            joined += SignedText(element);
        }
        // An empty list gets no print instead of "Unknown ()".
        if (joined.empty()) return std::nullopt;
        return "Unknown (" + joined + ")";
    }
    uint64_t code = 0;
    if (!WholeNumber(value, code)) {
        // A Signed value that WholeNumber refused is negative, so -1 gives "Unknown (-1)".
        // Fractions, reals, bytes and texts get no words.
        if (value.kind() == Value::Kind::Signed) return "Unknown (" + SignedText(value) + ")";
        return std::nullopt;
    }
    if (const char* word = FindWord(table->words, table->count, code)) return std::string(word);
    // Zero is left to the decimal form below: ColorSpace 3 gives "Unknown (0x3)", but ColorSpace 0
    // gives "Unknown (0)".
    if (table->hexadecimal && code != 0) {
        // Room for the longest case: 11 characters up to "0x", 16 hex digits, the bracket and the
        // final zero make 29.
        char text[32];
        std::snprintf(text, sizeof text, "Unknown (0x%llx)", static_cast<unsigned long long>(code));
        return std::string(text);
    }
    return "Unknown (" + std::to_string(code) + ")";
}

// Elements 1, 2, 3, 0 give "Y, Cb, Cr, -", and a 7 among them gives "Err (7)" in its place without
// stopping the rest. An empty list gives an empty string.
std::string ComponentsWords(const Value& value) {
    std::vector<Value> elements;
    // A single number is wrapped as a list of one, so that one loop serves both shapes.
    if (value.kind() == Value::Kind::List) elements = value.AsList();
    else elements.push_back(value);
    std::string words;
    for (const Value& element : elements) {
        // Testing for an empty string is enough to find the first element, because every element
        // adds at least one character.
        if (!words.empty()) words += ", ";
        uint64_t code = 0;
        const char* word = WholeNumber(element, code) ? FindWord(kComponents, std::size(kComponents), code) : nullptr;
        words += word != nullptr ? std::string(word) : "Err (" + SignedText(element) + ")";
    }
    return words;
}

}  // namespace zhost
