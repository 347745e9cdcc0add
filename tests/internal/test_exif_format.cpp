// The pure parts of the Exif reader: floating-point texts (with any decimal
// separator), element texts from payload bytes, tag names, and the integer
// form of the thumbnail tags' texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ExifFormat.h"
#include "ExifItemNames.h"
#include "ExifNames.h"

namespace {

using zarvo::ByteOrder;
using zarvo::exif::ExifTagName;
using zarvo::exif::FormatFloatingText;
using zarvo::exif::FormatPayloadText;
using zarvo::exif::ParseDecimalInt32;

// Copying the bytes with memcpy keeps the exact bit pattern and is well defined, where reading
// through a cast pointer would break the aliasing rules. The table needs it for
// 0x7FF0000000000001: an exponent of all ones, a nonzero fraction and its top bit clear, which is
// a signalling NaN.
double FromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The 32-bit counterpart. 0x7F800001 gives a signalling NaN and 0xFFC00000 a quiet one with the
// sign bit set; both must come out as a plain "NAN".
float FloatFromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct FloatingCase {
    double value;
    const char* text;
};

// The rows pin down one rule: round to 15 significant digits, drop trailing zeros, then choose the
// notation from the rounded value. Decimal exponents from -4 to 14 are written in fixed notation,
// others with E. So 999999999999999.875 rounds up to 1E15 and leaves fixed notation, while
// 9.999999999999999e-5 rounds up to 0.0001 and enters it. The sign is dropped for zero and NaN but
// kept for infinity.
TEST(ExifFloatingText, DoubleValues) {
    const FloatingCase cases[] = {
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {3.141592653589793, "3.14159265358979"},
        {-2.5, "-2.5"},
        {100, "100"},
        {1, "1"},
        {123456789012345, "123456789012345"},
        {1e14, "100000000000000"},
        {1e15, "1E15"},
        {999999999999999.875, "1E15"},       // the carry through all 15 digits
        {99999999999999.98, "100000000000000"},  // a carry that stays in fixed notation
        {2.5e20, "2.5E20"},
        {0.0001, "0.0001"},
        {0.000123, "0.000123"},
        {9.999999999999999e-5, "0.0001"},    // carried up into fixed notation
        {0.00001, "1E-5"},
        {1.5e-7, "1.5E-7"},
        {-1e-300, "-1E-300"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {9223372036854775808.0, "9.22337203685478E18"},
        // 4.58919485902627|4997... : the 18-digit step makes the 16th digit
        // a 5, so the cut to 15 digits rounds up; rounding the exact value
        // straight to 15 digits would not.
        {4.589194859026275, "4.58919485902628"},
        {0.0, "0"},
        {-0.0, "0"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {FromBits(0x7FF0000000000001ull), "NAN"},  // signalling
    };
    for (const FloatingCase& c : cases) {
        // The expected text is also the failure message, because a row has no other name and
        // several values print alike in a failure report.
        EXPECT_EQ(FormatFloatingText(c.value, '.'), c.text) << c.text;
    }
}

// A FLOAT is shown from its exact stored value, not from its shortest text.
TEST(ExifFloatingText, FloatValuesWidenedExactly) {
    const struct {
        // The literals carry an f suffix so that rounding to float happens here. 0.1f holds
        // 0.10000000149011612 and so on, which 15 digits show as 0.100000001490116; a double 0.1
        // would give "0.1".
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.100000001490116"},
        {1.5f, "1.5"},
        {3.14159265f, "3.14159274101257"},
        {std::numeric_limits<float>::max(), "3.40282346638529E38"},
        {std::numeric_limits<float>::min(), "1.17549435082229E-38"},
        {16777216.0f, "16777216"},
        {-0.0f, "0"},
        {FloatFromBits(0x7F800001u), "NAN"},  // signalling
        {FloatFromBits(0xFFC00000u), "NAN"},
    };
    for (const auto& c : cases) {
        // Widening a float to double is exact, so the digits checked are those of the stored
        // float. A NaN stays a NaN through the conversion.
        EXPECT_EQ(FormatFloatingText(static_cast<double>(c.value), '.'), c.text) << c.text;
    }
}

// The separator shows up only where a fraction is written: 1E-5 and 100 have none and must read
// the same under either separator.
TEST(ExifFloatingText, DecimalSeparatorIsTheGivenOne) {
    EXPECT_EQ(FormatFloatingText(1.5, ','), "1,5");
    EXPECT_EQ(FormatFloatingText(-0.000123, ','), "-0,000123");
    EXPECT_EQ(FormatFloatingText(2.5e20, ','), "2,5E20");
    EXPECT_EQ(FormatFloatingText(1e-5, ','), "1E-5");
    EXPECT_EQ(FormatFloatingText(100, ','), "100");
    // No thousands separator, ever.
    EXPECT_EQ(FormatFloatingText(123456789012.5, ','), "123456789012,5");
}

// ---- Element texts ----

TEST(ExifPayloadText, FloatPairWithCommaSeparator) {
    const uint8_t little[] = {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x20, 0x40};  // 1.5, 2.5
    const uint8_t big[] = {0x3F, 0xC0, 0x00, 0x00, 0x40, 0x20, 0x00, 0x00};
    // Elements are joined by a semicolon whatever the decimal separator is, so "1,5;2,5" still
    // splits into two values. The byte order applies within each 4-byte element and leaves the
    // order of the elements alone.
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kFloat, 2, little, ByteOrder::Little, ','), "1,5;2,5");
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kFloat, 2, big, ByteOrder::Big, ','), "1,5;2,5");
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kFloat, 2, little, ByteOrder::Little, '.'), "1.5;2.5");
}

TEST(ExifPayloadText, DoubleInBothOrders) {
    // 1.5 is 0x3FF8000000000000 as a double, and the little-endian form reverses all eight bytes,
    // not each 4-byte half.
    const uint8_t big[] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    const uint8_t little[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kDouble, 1, big, ByteOrder::Big, '.'), "1.5");
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kDouble, 1, little, ByteOrder::Little, ','), "1,5");
}

// A rational is two 32-bit numbers, numerator first in both byte orders. Swapping all eight bytes
// as one number would exchange the halves and give 100/10. The fraction is also not reduced:
// 10/100 stays as stored.
TEST(ExifPayloadText, RationalHalvesInTheFileOrder) {
    const uint8_t big[] = {0, 0, 0, 0x0A, 0, 0, 0, 0x64};
    const uint8_t little[] = {0x0A, 0, 0, 0, 0x64, 0, 0, 0};
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kRational, 1, big, ByteOrder::Big, '.'), "10/100");
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kRational, 1, little, ByteOrder::Little, '.'), "10/100");
    // Four 0xFF bytes are -1 only when read as signed; read as unsigned, the numerator would be
    // 4294967295.
    const uint8_t negative[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0, 0, 0};
    EXPECT_EQ(FormatPayloadText(zarvo::exif::kSRational, 1, negative, ByteOrder::Little, '.'), "-1/3");
}

TEST(ExifPayloadText, TypesOutsideTheTableGiveNothing) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 0 and 13 lie just outside the type numbers 1 to 12, and 0xFFFF is the largest value the
    // field can hold. An index into the table without a range check would fail on one of them.
    for (uint16_t type : {uint16_t{0}, uint16_t{13}, uint16_t{0xFFFF}}) {
        EXPECT_EQ(zarvo::exif::FieldElementSize(type), 0u);
        EXPECT_EQ(FormatPayloadText(type, 1, bytes, ByteOrder::Little, '.'), "");
    }
}

// The room given for a text written at once: the longest elements of
// each type take all of it, and never more.
TEST(ExifPayloadText, LongestElementsFitTheMostLength) {
    struct Longest {
        uint16_t type;
        std::vector<uint8_t> element;  // little-endian
    };
    // For the integer types these are the values with the most characters: 0xFF gives "255", the
    // signed minimum 0x80 gives "-128", and two halves of 0x80000000 give
    // "-2147483648/-2147483648", 23 characters.
    const Longest cases[] = {
        {zarvo::exif::kByte, {0xFF}},
        {zarvo::exif::kUndefined, {0xC8}},
        {zarvo::exif::kSByte, {0x80}},
        {zarvo::exif::kShort, {0xFF, 0xFF}},
        {zarvo::exif::kSShort, {0x00, 0x80}},
        {zarvo::exif::kLong, {0xFF, 0xFF, 0xFF, 0xFF}},
        {zarvo::exif::kSLong, {0x00, 0x00, 0x00, 0x80}},
        {zarvo::exif::kRational, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {zarvo::exif::kSRational, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80}},
        {zarvo::exif::kFloat, {0x01, 0x00, 0x80, 0x80}},                          // -1.17549449e-38
        {zarvo::exif::kFloat, {0x01, 0x00, 0x00, 0x80}},                          // the smallest negative subnormal
        {zarvo::exif::kDouble, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},  // -4.94065645841247E-324
        {zarvo::exif::kDouble, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xFF}},  // the most negative finite
    };
    for (const Longest& c : cases) {
        SCOPED_TRACE(c.type);
        // One element has no separator, two have one and seven have six, so a bound that miscounts
        // the separators fails at one of these counts.
        for (uint32_t count : {1u, 2u, 7u}) {
            std::vector<uint8_t> payload;
            for (uint32_t i = 0; i < count; ++i) payload.insert(payload.end(), c.element.begin(), c.element.end());
            // The exact length depends on the payload, the bound on type and count alone, which is
            // what lets room be set aside before the values are looked at.
            const uint64_t length = zarvo::exif::NumberTextLength(c.type, count, payload.data(), ByteOrder::Little);
            EXPECT_LE(length, zarvo::exif::MostNumberTextLength(c.type, count)) << count;
            // Floating-point rows are held to the upper bound only; for the other types the bound
            // must be reached exactly, so it can be neither too small nor wasteful.
            if (c.type != zarvo::exif::kFloat && c.type != zarvo::exif::kDouble) {
                EXPECT_EQ(length, zarvo::exif::MostNumberTextLength(c.type, count)) << count;
            }
        }
    }
    // Text has no number form, so its bound is zero. A count of 0 must give 0 too, which a formula
    // adding count - 1 separators would miss.
    EXPECT_EQ(zarvo::exif::MostNumberTextLength(zarvo::exif::kAscii, 5), 0u);
    EXPECT_EQ(zarvo::exif::MostNumberTextLength(zarvo::exif::kLong, 0), 0u);
    EXPECT_EQ(zarvo::exif::MostNumberTextLength(13, 1), 0u);
}

// ---- Tag names ----

// ZarvoRead's names: every tag of the table is found, each kind of
// directory naming its own, and every other tag has exiftool's form for an
// unknown one.
TEST(ExifItemNames, EveryTagNumberOfEveryKindOfDirectory) {
    using zarvo::exif::ItemNameText;
    using zarvo::exif::TagNames;
    // Lowercase digits here, unlike the uppercase ones ExifTagName is tested against below.
    static const char kHex[] = "0123456789abcdef";
    for (TagNames names : {TagNames::Thumbnail, TagNames::Image, TagNames::Gps}) {
        SCOPED_TRACE(static_cast<int>(names));
        const std::string prefix = names == TagNames::Gps ? "GPS_0x" : "Exif_0x";
        size_t known = 0;
        // The counter is wider than a tag on purpose: a uint16_t would wrap from 0xFFFF to 0 and
        // the loop would not end.
        for (uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
            std::string unknown = prefix;
            // Shifts of 12, 8, 4 and 0 give four digits with leading zeros kept, so tag 0x0020
            // becomes "0020".
            for (int shift = 12; shift >= 0; shift -= 4) unknown += kHex[(tag >> shift) & 0xF];
            const std::string name = ItemNameText(static_cast<uint16_t>(tag), names).c_str();
            ASSERT_FALSE(name.empty()) << tag;
            if (name != unknown) ++known;
        }
        // A table entry that the lookup cannot reach, for example one out of order or repeated,
        // leaves the count short of the table's size.
        EXPECT_EQ(known, zarvo::exif::KnownNameCount(names));
    }
    // The same number can mean different things by directory, so the rows name the kind as well.
    // 0x001F and 0x0020 stand on either side of the end of the GPS names.
    const struct {
        uint16_t tag;
        TagNames names;
        const char* name;
    } named[] = {
        {0x010F, TagNames::Image, "Make"},
        {0x0201, TagNames::Thumbnail, "ThumbnailOffset"},
        {0x0202, TagNames::Image, "OtherImageLength"},
        {0x927C, TagNames::Image, "MakerNotes"},
        {0xA434, TagNames::Image, "LensModel"},
        {0x0000, TagNames::Gps, "GPSVersionID"},
        {0x001F, TagNames::Gps, "GPSHPositioningError"},
        {0x0020, TagNames::Gps, "GPS_0x0020"},
        {0xA4FF, TagNames::Image, "Exif_0xa4ff"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
    // addresses.
    for (const auto& n : named) EXPECT_STREQ(ItemNameText(n.tag, n.names).c_str(), n.name) << n.tag;
}


TEST(ExifTagNames, EveryTagNumber) {
    std::map<uint16_t, std::string> named;
    for (const zarvo_test::exif::NamedTag& t : zarvo_test::exif::NamedTags()) named[t.tag] = t.name;
    // The map merges repeated tags, so a tag listed twice would lower the count and stop the test
    // here.
    ASSERT_EQ(named.size(), 72u);
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
        std::string expected;
        const auto found = named.find(static_cast<uint16_t>(tag));
        if (found != named.end()) {
            expected = found->second;
        } else {
            expected = "Unknow:$";
            for (int shift = 12; shift >= 0; shift -= 4) expected += kHex[(tag >> shift) & 0xF];
        }
        // ASSERT rather than EXPECT ends the test at the first wrong tag instead of reporting up
        // to 65536 of them.
        ASSERT_EQ(ExifTagName(static_cast<uint16_t>(tag)), expected) << tag;
    }
}

// These literals do not come from NamedTags, so a mistake made in both that list and the table
// still shows. Spellings such as "StripByteConunts" and "Unknow" are the expected output;
// correcting them here breaks the match. 0x8769 and 0xA005, which point to other directories, have
// no name of their own.
TEST(ExifTagNames, NamesAsTheHostSeesThem) {
    EXPECT_EQ(ExifTagName(0x0117), "StripByteConunts");
    EXPECT_EQ(ExifTagName(0x9101), "ComponentConfiguration");
    EXPECT_EQ(ExifTagName(0x0100), "SubImageWidth");
    EXPECT_EQ(ExifTagName(0xA40C), "SubjectDistanceRange");
    EXPECT_EQ(ExifTagName(0x00FF), "Unknow:$00FF");
    EXPECT_EQ(ExifTagName(0xA40D), "Unknow:$A40D");
    EXPECT_EQ(ExifTagName(0x0104), "Unknow:$0104");
    EXPECT_EQ(ExifTagName(0x8825), "Unknow:$8825");
    EXPECT_EQ(ExifTagName(0x8769), "Unknow:$8769");
    EXPECT_EQ(ExifTagName(0xA005), "Unknow:$A005");
    EXPECT_EQ(ExifTagName(0xA420), "Unknow:$A420");
    EXPECT_EQ(ExifTagName(0xFFFF), "Unknow:$FFFF");
    EXPECT_EQ(ExifTagName(0), "Unknow:$0000");
}

// ---- Value text to integer ----

TEST(ExifThumbnailNumber, OneDecimalIntegerOnly) {
    const struct {
        const char* text;
        bool accepted;
        // Compared only in accepted rows; the 0 in the others is filler.
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"5", true, 5},
        {"4000", true, 4000},
        {"007", true, 7},
        {"-5", true, -5},
        {"-0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<int32_t>::min()},
        {"00000000000000000000002147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967295", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"5.0", false, 0},
        {"5,0", false, 0},
        {"1,000", false, 0},
        {"1E3", false, 0},
        {"5;6", false, 0},
        {"10/1", false, 0},
        {"0x10", false, 0},
        {"--5", false, 0},
        {"5-", false, 0},
        {"INF", false, 0},
    };
    for (const auto& c : cases) {
        // 12345 is the value of no row, so a parser that returns true without storing a result is
        // caught.
        int32_t value = 12345;
        EXPECT_EQ(ParseDecimalInt32(c.text, &value), c.accepted) << '"' << c.text << '"';
        if (c.accepted) EXPECT_EQ(value, c.value) << c.text;
    }
    // A zero byte inside the text is no digit.
    int32_t value = 0;
    // The explicit length of 2 keeps the zero byte in the string. Built from the literal alone it
    // would stop there and be "5", which is accepted.
    EXPECT_FALSE(ParseDecimalInt32(std::string("5\0", 2), &value));
}

}  // namespace
