// The value texts of directory entries, every field type, inline and at an
// offset, in both byte orders; and entries whose payload the file does not
// hold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ExifBuilder.h"
#include "Recorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
using Lines = std::vector<std::string>;

struct ValueCase {
    const char* name;
    Entry entry;
    std::string text;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Every entry is built from numbers, so one case serves both byte orders.
std::vector<ValueCase> ValueCases() {
    const float kFloatMax = std::numeric_limits<float>::max();
    const double kInf = std::numeric_limits<double>::infinity();
    return {
        {"ByteInline", ByteEntry(0x1234, {1, 2, 3}), "1;2;3"},
        {"ByteHigh", ByteEntry(0x1234, {255}), "255"},
        {"ByteAtOffset", ByteEntry(0x1234, {1, 2, 3, 4, 5}), "1;2;3;4;5"},
        {"SByte", ByteEntry(0x1234, {0xFF}, kSByte), "-1"},
        {"SByteLimits", ByteEntry(0x1234, {0x80, 0x7F, 0}, kSByte), "-128;127;0"},
        {"SByteAtOffset", ByteEntry(0x1234, {0xFE, 0x01, 0x80, 0xFF, 0x05}, kSByte), "-2;1;-128;-1;5"},
        {"UndefinedIsNumbers", ByteEntry(0x1234, {0x30, 0x32, 0x33, 0x30}, kUndefined), "48;50;51;48"},
        {"UndefinedAtOffset", ByteEntry(0x1234, {0x41, 0x00, 0xFF, 0x20, 0x09}, kUndefined), "65;0;255;32;9"},
        {"ShortOne", ShortEntry(0x1234, {5}), "5"},
        {"ShortTwoInline", ShortEntry(0x1234, {5, 6}), "5;6"},
        {"ShortThreeAtOffset", ShortEntry(0x1234, {1, 2, 3}), "1;2;3"},
        {"ShortHigh", ShortEntry(0x1234, {65535, 256}), "65535;256"},
        {"SShort", ShortEntry(0x1234, {0x8000}, kSShort), "-32768"},
        {"SShortAtOffset", ShortEntry(0x1234, {0xFFFF, 2, 0x7FFF}, kSShort), "-1;2;32767"},
        {"LongHigh", LongEntry(0x1234, {0xFFFFFFFF}), "4294967295"},
        {"LongZero", LongEntry(0x1234, {0}), "0"},
        {"LongAtOffset", LongEntry(0x1234, {1, 0x01020304, 3}), "1;16909060;3"},
        {"SLong", LongEntry(0x1234, {0xFFFFFFFF}, kSLong), "-1"},
        {"SLongAtOffset", LongEntry(0x1234, {0x80000000, 0x7FFFFFFF}, kSLong), "-2147483648;2147483647"},
        {"Rational", RationalEntry(0x1234, {{10, 100}}), "10/100"},
        {"RationalThree", RationalEntry(0x1234, {{35, 1}, {41, 1}, {2847, 100}}), "35/1;41/1;2847/100"},
        {"RationalZeroDenominator", RationalEntry(0x1234, {{1, 0}}), "1/0"},
        {"RationalHigh", RationalEntry(0x1234, {{0xFFFFFFFF, 0x80000000}}), "4294967295/2147483648"},
        {"SRational", RationalEntry(0x1234, {{0xFFFFFFFF, 3}}, kSRational), "-1/3"},
        {"SRationalLimits", RationalEntry(0x1234, {{0x80000000, 0x7FFFFFFF}, {5, 0xFFFFFFFE}}, kSRational),
         "-2147483648/2147483647;5/-2"},
        {"FloatInline", FloatEntry(0x1234, {1.5f}), "1.5"},
        {"FloatExactValue", FloatEntry(0x1234, {0.1f}), "0.100000001490116"},
        {"FloatTwoAtOffset", FloatEntry(0x1234, {1.5f, 2.5f}), "1.5;2.5"},
        {"FloatLargest", FloatEntry(0x1234, {kFloatMax}), "3.40282346638529E38"},
        {"FloatSpecials", FloatEntry(0x1234, {-std::numeric_limits<float>::infinity(), std::nanf(""), -0.0f}),
         "-INF;NAN;0"},
        {"Double", DoubleEntry(0x1234, {1.5}), "1.5"},
        {"DoubleTenth", DoubleEntry(0x1234, {0.1}), "0.1"},
        {"DoubleList", DoubleEntry(0x1234, {1.0 / 3, -2.5, 1e15, 0.00001, kInf}),
         "0.333333333333333;-2.5;1E15;1E-5;INF"},
        {"AsciiInline", AsciiEntry(0x1234, "abc"), "abc"},
        {"AsciiWithoutZero", AsciiEntry(0x1234, "abcd", 4), "abcd"},
        {"AsciiAtOffset", AsciiEntry(0x1234, "Nikon!"), "Nikon!"},
        {"AsciiAtOffsetWithoutZero", AsciiEntry(0x1234, "abcdefgh", 8), "abcdefgh"},
        {"AsciiStopsAtFirstZero", Numbers(0x1234, kAscii, 1, {'a', 0, 'b', 0}, 4), "a"},
        {"AsciiShortInline", AsciiEntry(0x1234, "N"), "N"},
        {"AsciiPaddedWithBlanks", AsciiEntry(0x1234, "Canon   ", 9), "Canon   "},
        {"AsciiOnlyZero", AsciiEntry(0x1234, "", 1), ""},
        {"AsciiOfLatinLetters", AsciiEntry(0x1234, "caf\xE9"), "caf\xE9"},
        // Nothing is read for these, so an offset outside the file is harmless.
        {"CountZero", OffsetEntry(0x1234, kLong, 0, 0xFFFFFFF0), ""},
        {"CountZeroAscii", OffsetEntry(0x1234, kAscii, 0, 0xFFFFFFF0), ""},
        {"CountTwoToThe31", OffsetEntry(0x1234, kByte, 0x80000000, 0xFFFFFFF0), ""},
        {"CountAllOnes", OffsetEntry(0x1234, kDouble, 0xFFFFFFFF, 0xFFFFFFF0), ""},
        {"TypeZero", OffsetEntry(0x1234, 0, 100, 0xFFFFFFF0), ""},
        {"TypeThirteen", OffsetEntry(0x1234, 13, 100, 0xFFFFFFF0), ""},
        {"TypeAllOnes", OffsetEntry(0x1234, 0xFFFF, 1, 0xFFFFFFF0), ""},
    };
}

class ExifValues : public ::testing::TestWithParam<ValueCase> {};

// The entry under test, then an inline entry: the second one is read from
// right after the first, however its payload was fetched.
TEST_P(ExifValues, TextInBothByteOrders) {
    const ValueCase& c = GetParam();
    for (Order order : {Order::Little, Order::Big}) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        tiff.directories = {Directory{{c.entry, ShortEntry(0x0112, {1})}}};
        const Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.items.size(), 2u);
        EXPECT_EQ(run.items[0].name, "Unknow:$1234");
        EXPECT_EQ(run.items[0].vt, VT_BSTR);
        EXPECT_EQ(run.items[0].Narrow(), c.text);
        EXPECT_EQ(run.items[0].nullText, c.text.empty());
        EXPECT_EQ(run.lines[1], "Orientation=1");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExifValues, ::testing::ValuesIn(ValueCases()),
                         [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// Inline payloads are the leading bytes of the field as stored, in either
// byte order; the bytes after them carry nothing.
TEST(ExifValueBytes, InlinePayloadsAreTheLeadingStoredBytes) {
    const struct {
        const char* name;
        Order order;
        uint16_t type;
        uint32_t count;
        std::array<uint8_t, 4> stored;
        const char* text;
    } cases[] = {
        {"ShortLittle", Order::Little, kShort, 1, {0x05, 0x00, 0x00, 0x00}, "5"},
        {"ShortBig", Order::Big, kShort, 1, {0x00, 0x05, 0x00, 0x00}, "5"},
        {"ShortBigTrailingBytesIgnored", Order::Big, kShort, 1, {0x00, 0x05, 0xAB, 0xCD}, "5"},
        {"ShortPairLittle", Order::Little, kShort, 2, {0x05, 0x00, 0x06, 0x00}, "5;6"},
        {"ShortPairBig", Order::Big, kShort, 2, {0x00, 0x05, 0x00, 0x06}, "5;6"},
        {"SShortLittle", Order::Little, kSShort, 1, {0x00, 0x80, 0x00, 0x00}, "-32768"},
        {"LongAllOnes", Order::Little, kLong, 1, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},
        {"SLongAllOnes", Order::Big, kSLong, 1, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"LongBig", Order::Big, kLong, 1, {0x01, 0x02, 0x03, 0x04}, "16909060"},
        {"ByteThree", Order::Big, kByte, 3, {0x01, 0x02, 0x03, 0x00}, "1;2;3"},
        {"SByte", Order::Little, kSByte, 1, {0xFF, 0x00, 0x00, 0x00}, "-1"},
        {"UndefinedVersion", Order::Big, kUndefined, 4, {0x30, 0x32, 0x33, 0x30}, "48;50;51;48"},
        {"AsciiBig", Order::Big, kAscii, 2, {0x4E, 0x00, 0x00, 0x00}, "N"},
        {"AsciiFour", Order::Little, kAscii, 4, {0x61, 0x62, 0x63, 0x64}, "abcd"},
        {"FloatBig", Order::Big, kFloat, 1, {0x3F, 0xC0, 0x00, 0x00}, "1.5"},
        {"FloatLittle", Order::Little, kFloat, 1, {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Tiff tiff{c.order, {Directory{{StoredEntry(0x9999, c.type, c.count, c.stored)}}}};
        const Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, Lines{std::string("Unknow:$9999=") + c.text});
    }
}

// A big-endian DOUBLE at an offset, as its bytes stand in the file.
TEST(ExifValueBytes, BigEndianDoubleAtAnOffset) {
    Tiff tiff;
    tiff.order = Order::Big;
    tiff.directories = {Directory{{OffsetEntry(0x9999, kDouble, 1, 0)}}};
    Layout layout;
    Bytes t = tiff.Build(&layout);
    const uint32_t at = static_cast<uint32_t>(t.size());
    tiff.directories[0].entries[0].storedNumber = at;
    t = tiff.Build();
    const Bytes value = {0x3F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    t.insert(t.end(), value.begin(), value.end());
    const Outcome run = EnumerateExif(Jpeg().Build(t));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, Lines{"Unknow:$9999=1.5"});
}

// Text bytes from 0x80 up reach the host through the ANSI code page.
TEST(ExifValueBytes, TextBytesAreConvertedThroughTheCodePage) {
    const Outcome run = EnumerateExif(ExifFile(Tiff{Order::Little, {Directory{{AsciiEntry(0x010F, "\xE9\x80")}}}}));
    ASSERT_EQ(run.items.size(), 1u);
    EXPECT_EQ(run.items[0].text, (std::u16string{u'\u00E9', u'\u20AC'}));
}

// ---- Payloads the file does not hold ----

struct BadPayloadCase {
    const char* name;
    uint16_t type;
    uint32_t count;
    // The payload's offset, from the size of the TIFF structure and the
    // position of the TIFF header in the file.
    uint32_t (*offset)(uint32_t tiffSize, uint32_t tiffBase);
};

// The payload entry stands between two good ones: the first is reported,
// then the call ends with -1 before the payload entry or the one after it.
TEST(ExifValueBytes, PayloadOutsideTheFileEndsTheCall) {
    const BadPayloadCase cases[] = {
        {"PastTheEnd", kLong, 2, [](uint32_t, uint32_t) -> uint32_t { return 0x00100000; }},
        {"StartsAtTheEnd", kLong, 2, [](uint32_t size, uint32_t) -> uint32_t { return size; }},
        {"RunsPastTheEnd", kAscii, 20, [](uint32_t size, uint32_t) -> uint32_t { return size - 8; }},
        {"OneBytePastTheEnd", kByte, 9, [](uint32_t size, uint32_t) -> uint32_t { return size - 8; }},
        // Would wrap around 2^32 to a position before the TIFF header.
        {"WrapsToTheStart", kByte, 8, [](uint32_t, uint32_t) -> uint32_t { return 0xFFFFFFF0; }},
        {"WrapsToTheFileStart", kByte, 8, [](uint32_t, uint32_t base) -> uint32_t { return 0u - base; }},
        // The target does not fit a signed 32-bit position.
        {"TargetAt2To31", kByte, 8, [](uint32_t, uint32_t base) -> uint32_t { return 0x80000000u - base; }},
        {"TargetJustBelow2To32", kByte, 8, [](uint32_t, uint32_t base) -> uint32_t { return 0xFFFFFFFFu - base; }},
        // Sizes far beyond the file, whose products do not fit 32 bits: no
        // memory is asked for them.
        {"HugeDoubleCount", kDouble, 0x7FFFFFFF, [](uint32_t, uint32_t) -> uint32_t { return 8; }},
        {"HugeByteCount", kByte, 0x7FFFFFFF, [](uint32_t, uint32_t) -> uint32_t { return 8; }},
        {"CountTimesEightIs2To32", kRational, 0x20000000, [](uint32_t, uint32_t) -> uint32_t { return 8; }},
        {"CountTimesFourWraps", kLong, 0x40000001, [](uint32_t, uint32_t) -> uint32_t { return 8; }},
    };
    for (Order order : {Order::Little, Order::Big}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", " + c.name);
            Tiff tiff;
            tiff.order = order;
            tiff.directories = {Directory{{ShortEntry(0x0112, {1}), OffsetEntry(0x9999, c.type, c.count, 0),
                                           ShortEntry(0x0128, {2})}}};
            size_t tiffBase = 0;
            const uint32_t size = static_cast<uint32_t>(ExifFile(tiff, &tiffBase).size() - tiffBase);
            tiff.directories[0].entries[1].storedNumber = c.offset(size, static_cast<uint32_t>(tiffBase));
            const Outcome run = EnumerateExif(ExifFile(tiff));
            EXPECT_EQ(run.result, -1);
            EXPECT_EQ(run.lines, Lines{"Orientation=1"});
        }
    }
}

// A payload that ends exactly at the end of the file is read.
TEST(ExifValueBytes, PayloadEndingAtTheEndOfTheFile) {
    for (Order order : {Order::Little, Order::Big}) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        tiff.directories = {Directory{{OffsetEntry(0x9999, kByte, 7, 0)}}};
        size_t tiffBase = 0;
        const Bytes probe = ExifFile(tiff, &tiffBase);
        tiff.directories[0].entries[0].storedNumber = static_cast<uint32_t>(probe.size() - tiffBase - 7);
        const Bytes file = ExifFile(tiff);
        std::string expected;
        for (size_t i = file.size() - 7; i < file.size(); ++i) {
            expected += (expected.empty() ? "" : ";") + std::to_string(file[i]);
        }
        const Outcome run = EnumerateExif(file);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, Lines{"Unknow:$9999=" + expected});
        EXPECT_EQ(expected.substr(expected.size() - 8), ";255;217");
    }
}

}  // namespace
