// host/'s value decoders on items built in code: the typed Exif values and
// their words in both byte orders, the composites of several items, the ID3
// frames read for people, the common fields, and what hostile bytes give
// (a clear value or none).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ByteBuilder.h"
#include "ExifBuilder.h"
#include "CommonFields.h"
#include "Composite.h"
#include "ExifValues.h"
#include "Id3Frames.h"
#include "ItemValues.h"
#include "ItemView.h"
#include "Value.h"

namespace {

using zarvo_test::ByteBuilder;
using zarvo_test::Order;

using zarvo_test::exif::DoubleBits;
using zarvo_test::exif::FloatBits;
using zarvo_test::exif::kAscii;
using zarvo_test::exif::kByte;
using zarvo_test::exif::kDouble;
using zarvo_test::exif::kFloat;
using zarvo_test::exif::kLong;
using zarvo_test::exif::kRational;
using zarvo_test::exif::kSByte;
using zarvo_test::exif::kShort;
using zarvo_test::exif::kSLong;
using zarvo_test::exif::kSRational;
using zarvo_test::exif::kSShort;
using zarvo_test::exif::kUndefined;

// Turns the builder's byte order into the constant an item carries, so that the bytes written and
// the order declared cannot drift apart within one test item.
uint16_t OrderOf(Order order) { return order == Order::Little ? ZARVO_ORDER_LITTLE : ZARVO_ORDER_BIG; }

// An item and the storage its view points into.
struct TestItem {
    std::string group, name;
    uint32_t tag = 0;
    uint16_t type = 0;
    // Exif items get their order from ExifItem; ID3 and audio items keep this default.
    uint16_t order = ZARVO_ORDER_NONE;
    uint32_t count = 0;
    std::vector<uint8_t> data;
    // No text and an empty text differ: without one the view's text fields keep their defaults,
    // while an empty string gives a pointer to a terminating zero and a size of 0.
    std::optional<std::string> text;

    // The view's data and text point into this item, so the item must outlive it. A view of a
    // temporary, as in Add(Ascii(...).View()), is good until the end of that full expression and
    // no longer.
    zhost::ItemView View() const {
        zhost::ItemView view;
        view.group = group;
        view.name = name;
        view.tag = tag;
        view.type = type;
        view.order = order;
        view.count = count;
        // An item without bytes shows a null pointer, not whatever data() of an empty vector
        // happens to return, so it looks the same to the decoders each time.
        view.data = data.empty() ? nullptr : data.data();
        view.size = data.size();
        if (text) {
            view.text = text->c_str();
            view.textSize = text->size();
        }
        return view;
    }
};

// The name is the same "Tag" for each Exif item, so the results expected below can rest only on
// the group, the tag number, the type and the bytes.
TestItem ExifItem(const char* group, uint32_t tag, uint16_t type, Order order) {
    TestItem item;
    item.group = group;
    item.name = "Tag";
    item.tag = tag;
    item.type = type;
    item.order = OrderOf(order);
    return item;
}

// An Exif item of numbers of `unit` bytes each, in the given order.
TestItem ExifNumbers(const char* group, uint32_t tag, uint16_t type, unsigned unit, const std::vector<uint64_t>& units,
                     Order order, std::optional<uint32_t> count = std::nullopt) {
    TestItem item = ExifItem(group, tag, type, order);
    ByteBuilder bytes(order);
    // Each number is written on its own in the item's order. A rational is therefore two numbers,
    // numerator first, each with its bytes in that order, and not one number of 8 bytes.
    for (uint64_t u : units) bytes.Number(u, unit);
    item.data = bytes.Data();
    // Two numbers make one rational: {14, 5} gives a count of 1, and the six numbers of a GPS
    // latitude give 3. An explicit count overrides this, so a test can claim more elements than
    // there are bytes.
    const unsigned perElement = (type == kRational || type == kSRational) ? 2 : 1;
    item.count = count ? *count : static_cast<uint32_t>(units.size() / perElement);
    return item;
}

// The count is the number of bytes, which is right for the one-byte types. Given a wider type, as
// the bounds test does, it claims more than the bytes hold.
TestItem ExifBytes(const char* group, uint32_t tag, uint16_t type, const std::string& bytes, Order order) {
    TestItem item = ExifItem(group, tag, type, order);
    item.data.assign(bytes.begin(), bytes.end());
    item.count = static_cast<uint32_t>(bytes.size());
    if (type == kAscii) item.text = std::string(bytes.c_str());  // up to the first zero, as the library gives it
    return item;
}

// The two's complement of a negative number in its lowest bytes, as the file stores it: Neg(-3, 4)
// is 0xFFFFFFFD and Neg(-128, 1) is 0x80. Eight bytes have a branch of their own, because shifting
// a 64-bit number by 64 is undefined.
uint64_t Neg(int64_t value, unsigned bytes) {
    return static_cast<uint64_t>(value) & (bytes == 8 ? ~uint64_t{0} : ((uint64_t{1} << (8 * bytes)) - 1));
}

// Each TEST_P of this suite runs once per byte order, and its items are built in that order while
// the expected results stay the same. A decoder that ignores the item's order fails in one of the
// two runs.
class ByteOrders : public ::testing::TestWithParam<Order> {};
INSTANTIATE_TEST_SUITE_P(Exif, ByteOrders, ::testing::Values(Order::Little, Order::Big),
                         [](const auto& info) { return info.param == Order::Little ? "Intel" : "Motorola"; });

// ---- Typed values and words of Exif items ----------------------------------

struct NumberCase {
    const char* what;
    const char* group;
    uint32_t tag;
    uint16_t type;
    // The bytes of one number written, not of one element: a rational has a unit of 4, since its
    // numerator and denominator are listed separately in units.
    unsigned unit;
    std::vector<uint64_t> units;
    const char* value;  // JSON
    const char* print;  // nullptr: none
};

// Builds each row in the run's order and checks both halves of ReadItem's answer: the typed value
// as JSON and the wording for people. A number outside a tag's table keeps its value and is worded
// as unknown, in hexadecimal for flash: 0x63 gives the value 99 and "Unknown (0x63)".
TEST_P(ByteOrders, NumbersAreTypedAndWordedAsExiftoolShowsThem) {
    // The APEX rows worked out: a shutter speed of 6/1 is 2^-6 = 0.015625 seconds, worded 1/64;
    // the bits of -1 stored as unsigned are read signed, so 2^1 = 2 seconds; an aperture of 3/1 is
    // 2^1.5 = 2.828..., worded 2.8. A denominator of 0 gives null for an aperture but 0 for a
    // shutter speed.
    const NumberCase cases[] = {
        {"orientation", "IFD0", 0x0112, kShort, 2, {6}, "6", "Rotate 90 CW"},
        {"orientation outside the table", "IFD0", 0x0112, kShort, 2, {9}, "9", "Unknown (9)"},
        {"orientation of two values", "IFD0", 0x0112, kShort, 2, {1, 2}, "[1, 2]", "Unknown (1 2)"},
        {"flash", "ExifIFD", 0x9209, kShort, 2, {9}, "9", "On, Fired"},
        {"flash outside the table, in hexadecimal", "ExifIFD", 0x9209, kShort, 2, {0x63}, "99", "Unknown (0x63)"},
        {"color space", "ExifIFD", 0xA001, kShort, 2, {65535}, "65535", "Uncalibrated"},
        {"resolution unit", "IFD1", 0x0128, kShort, 2, {2}, "2", "inches"},
        {"compression", "IFD1", 0x0103, kShort, 2, {6}, "6", "JPEG (old-style)"},
        {"exposure program", "ExifIFD", 0x8822, kShort, 2, {3}, "3", "Aperture-priority AE"},
        {"metering mode", "ExifIFD", 0x9207, kShort, 2, {5}, "5", "Multi-segment"},
        {"light source", "ExifIFD", 0x9208, kShort, 2, {3}, "3", "Tungsten (Incandescent)"},
        {"scene capture type", "ExifIFD", 0xA406, kShort, 2, {3}, "3", "Night"},
        {"custom rendered", "ExifIFD", 0xA401, kShort, 2, {0}, "0", "Normal"},
        {"focal plane unit", "ExifIFD", 0xA210, kShort, 2, {4}, "4", "mm"},
        {"f-number", "ExifIFD", 0x829D, kRational, 4, {14, 5}, "2.8", "2.8"},
        {"f-number below 1", "ExifIFD", 0x829D, kRational, 4, {9, 10}, "0.9", "0.90"},
        {"exposure time below a quarter second", "ExifIFD", 0x829A, kRational, 4, {1, 60}, "0.016666666666666666", "1/60"},
        {"exposure time of seconds", "ExifIFD", 0x829A, kRational, 4, {2, 1}, "2", "2"},
        {"exposure time of tenths", "ExifIFD", 0x829A, kRational, 4, {3, 10}, "0.3", "0.3"},
        {"exposure time over a denominator of 0", "ExifIFD", 0x829A, kRational, 4, {1, 0}, "null", nullptr},
        {"rational 0/0", "ExifIFD", 0x9204, kSRational, 4, {0, 0}, "null", nullptr},
        {"focal length", "ExifIFD", 0x920A, kRational, 4, {35, 1}, "35", "35.0 mm"},
        {"signed rational", "ExifIFD", 0x9204, kSRational, 4, {Neg(-3, 4), 10}, "-0.3", nullptr},
        {"signed long", "ExifIFD", 0x9999, kSLong, 4, {Neg(-5, 4)}, "-5", nullptr},
        {"signed short", "ExifIFD", 0x9999, kSShort, 2, {Neg(-2, 2)}, "-2", nullptr},
        {"signed byte", "ExifIFD", 0x9999, kSByte, 1, {Neg(-128, 1)}, "-128", nullptr},
        {"long of all bits", "IFD0", 0x9999, kLong, 4, {0xFFFFFFFFu}, "4294967295", nullptr},
        {"list of longs", "IFD0", 0x9999, kLong, 4, {1, 2, 3}, "[1, 2, 3]", nullptr},
        {"float", "IFD0", 0x9999, kFloat, 4, {FloatBits(1.5f)}, "1.5", nullptr},
        {"double", "IFD0", 0x9999, kDouble, 8, {DoubleBits(-0.25)}, "-0.25", nullptr},
        {"GPS version", "GPS", 0x0000, kByte, 1, {2, 3, 0, 0}, "[2, 3, 0, 0]", "2.3.0.0"},
        {"components", "ExifIFD", 0x9101, kUndefined, 1, {1, 2, 3, 0}, "[1, 2, 3, 0]", "Y, Cb, Cr, -"},
        {"components outside the table", "ExifIFD", 0x9101, kUndefined, 1, {4, 9, 6, 0}, "[4, 9, 6, 0]",
         "R, Err (9), B, -"},
        {"scene type", "ExifIFD", 0xA301, kUndefined, 1, {1}, "1", "Directly photographed"},
        {"file source", "ExifIFD", 0xA300, kUndefined, 1, {3}, "3", "Digital Camera"},
        {"other undefined data", "ExifIFD", 0xA302, kUndefined, 1, {1, 2}, "null", nullptr},
        // APEX: 2^-v seconds, 2^(v/2) f-numbers, as exiftool -n shows them.
        {"shutter speed", "ExifIFD", 0x9201, kSRational, 4, {6, 1}, "0.015625", "1/64"},
        {"shutter speed stored unsigned, read signed", "ExifIFD", 0x9201, kRational, 4, {Neg(-1, 4), 1}, "2", "2"},
        {"shutter speed over a denominator of 0", "ExifIFD", 0x9201, kSRational, 4, {6, 0}, "0", "0"},
        {"shutter speed beyond 100 stops", "ExifIFD", 0x9201, kSRational, 4, {200, 1}, "0", "0"},
        {"aperture", "ExifIFD", 0x9202, kRational, 4, {3, 1}, "2.8284271247461903", "2.8"},
        {"max aperture", "ExifIFD", 0x9205, kRational, 4, {4, 1}, "4", "4.0"},
        {"aperture over a denominator of 0", "ExifIFD", 0x9202, kRational, 4, {3, 0}, "null", nullptr},
        // 0x0112 of the GPS directory is no orientation.
        {"GPS tag of an Exif tag's number", "GPS", 0x0112, kShort, 2, {6}, "6", nullptr},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TestItem item = ExifNumbers(c.group, c.tag, c.type, c.unit, c.units, GetParam());
        const zhost::ItemReading reading = zhost::ReadItem(item.View());
        // The JSON is compared as text, so the form of a number counts too: 35/1 has to come out
        // as 35 and 1/60 with all its digits.
        EXPECT_EQ(zhost::ValueJson(reading.value), c.value);
        if (c.print == nullptr) {
            // The message after << is evaluated only when the check fails, which is when print
            // holds a value, so the dereference is good there.
            EXPECT_FALSE(reading.print.has_value()) << *reading.print;
        } else {
            // A missing wording shows up as "(none)" in the failure message instead of an empty
            // optional being dereferenced.
            EXPECT_EQ(reading.print.value_or("(none)"), c.print);
        }
    }
}

// A rational has to stay a pair of integers. 4294967295/3 is expected as those two numbers and not
// as 1431655765, and the numerator has to be read unsigned, since as a signed 32-bit number it
// would be -1.
TEST_P(ByteOrders, RationalsStayExact) {
    const TestItem item = ExifNumbers("ExifIFD", 0x829D, kRational, 4, {0xFFFFFFFFu, 3}, GetParam());
    const zhost::Value value = zhost::ExifValue(item.View());
    // A value of another kind ends the test here, before AsFraction is asked of it.
    ASSERT_EQ(value.kind(), zhost::Value::Kind::Fraction);
    EXPECT_EQ(value.AsFraction(), (zhost::Rational{0xFFFFFFFF, 3}));
    // In a signed rational both halves carry a sign. The denominator is the lowest 32-bit number,
    // 0x80000000 in the file; it has to come back as -2147483648, still negative, with the
    // numerator still -7.
    const TestItem negative = ExifNumbers("ExifIFD", 0x9204, kSRational, 4, {Neg(-7, 4), Neg(-2147483647 - 1, 4)},
                                          GetParam());
    EXPECT_EQ(zhost::ExifValue(negative.View()).AsFraction(), (zhost::Rational{-7, -2147483648LL}));
}

// The count is only a claim, and the bytes decide: elements that lie wholly inside them are given,
// and where no whole element is left the value is null.
TEST_P(ByteOrders, CountsBeyondTheBytesGiveTheElementsPresent) {
    struct Case {
        const char* what;
        TestItem item;
        const char* value;
    };
    // Two longs make 8 bytes while the count says 3, which would need 12; the two present are
    // expected as [1, 2].
    TestItem cut = ExifNumbers("IFD0", 0x9999, kLong, 4, {1, 2}, GetParam(), 3);
    // One number of 4 bytes is only the numerator of a rational, which needs 8, so there is no
    // whole element and the value is null.
    TestItem halfRational = ExifNumbers("IFD0", 0x829D, kRational, 4, {5}, GetParam(), 1);
    TestItem none = ExifNumbers("IFD0", 0x9999, kShort, 2, {}, GetParam(), 0);
    TestItem unknownType = ExifNumbers("IFD0", 0x9999, 14, 4, {1}, GetParam(), 1);
    // Built without bytes, so the view's pointer is null although the count says 4. A decoder that
    // goes by the count alone would read through the null pointer.
    TestItem notRead = ExifNumbers("IFD0", 0x9999, kLong, 4, {}, GetParam(), 4);
    const Case cases[] = {{"a count of 3 over 8 bytes", cut, "[1, 2]"},
                          {"half a rational", halfRational, "null"},
                          {"a count of 0", none, "null"},
                          {"a field type beyond 13", unknownType, "null"},
                          {"an item not read", notRead, "null"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zhost::ValueJson(zhost::ExifValue(c.item.View())), c.value);
    }
}

struct TextCase {
    const char* what;
    const char* group;
    uint32_t tag;
    uint16_t type;
    std::string bytes;
    std::optional<std::string> text;  // none: no text value (bytes or nothing)
};

// A comment's bytes start with a code of 8 bytes that names its character set, and the text
// follows. The rows go through the codes, the blanks and zeros that end a text, and tags that are
// text only in their own directory: tag 2 is a version in InteropIFD and plain bytes in IFD0.
TEST_P(ByteOrders, TextsAndDecodedUndefinedData) {
    const bool little = GetParam() == Order::Little;
    // "Hi" in UTF-16 of the file's order, and of the other order.
    const std::string hiInOrder = little ? std::string("H\0i\0", 4) : std::string("\0H\0i", 4);
    // The same two letters with the bytes of each unit swapped. The expected text is still "Hi",
    // so the item's declared order alone cannot settle how a Unicode comment is read; the text's
    // own bytes have to count.
    const std::string hiOtherOrder = little ? std::string("\0H\0i", 4) : std::string("H\0i\0", 4);
    const TextCase cases[] = {
        {"ASCII without its terminator", "IFD0", 0x010F, kAscii, std::string("Canon\0", 6), "Canon"},
        {"exif version", "ExifIFD", 0x9000, kUndefined, "0232", "0232"},
        {"flashpix version with a zero at the end", "ExifIFD", 0xA000, kUndefined, std::string("010\0", 4), "010"},
        {"interop version", "InteropIFD", 0x0002, kUndefined, "0100", "0100"},
        {"tag 2 outside the interop directory", "IFD0", 0x0002, kUndefined, "0100", std::nullopt},
        {"comment in ASCII", "ExifIFD", 0x9286, kUndefined, std::string("ASCII\0\0\0Hello  \0junk", 21), "Hello"},
        {"comment of undefined code", "ExifIFD", 0x9286, kUndefined, std::string(8, '\0') + "    ", ""},
        {"comment code of blanks", "ExifIFD", 0x9286, kUndefined, std::string(8, ' ') + "Text", "Text"},
        {"comment in Unicode of the file's order", "ExifIFD", 0x9286, kUndefined,
         std::string("UNICODE\0", 8) + hiInOrder, "Hi"},
        {"comment in Unicode of the other order", "ExifIFD", 0x9286, kUndefined,
         std::string("UNICODE\0", 8) + hiOtherOrder, "Hi"},
        {"comment in Unicode with a byte-order mark", "ExifIFD", 0x9286, kUndefined,
         std::string("UNICODE\0\xFE\xFF\0O\0K", 14), "OK"},
        {"comment in Unicode of an odd length", "ExifIFD", 0x9286, kUndefined,
         std::string("UNICODE\0", 8) + hiInOrder + "x", "Hi"},
        {"comment in JIS stays bytes", "ExifIFD", 0x9286, kUndefined, std::string("JIS\0\0\0\0\0\x30\x21", 10),
         std::nullopt},
        {"comment of an unknown code: all of it", "ExifIFD", 0x9286, kUndefined, "FOOBAR12text ", "FOOBAR12text"},
        {"comment shorter than its code", "ExifIFD", 0x9286, kUndefined, "ASC", std::nullopt},
        {"comment stored as ASCII", "ExifIFD", 0x9286, kAscii, std::string("ASCII\0\0\0Hi", 10), "Hi"},
        {"ASCII not UTF-8: Latin-1", "IFD0", 0x9999, kUndefined, "0232", std::nullopt},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TestItem item = ExifBytes(c.group, c.tag, c.type, c.bytes, GetParam());
        const zhost::Value value = zhost::ExifValue(item.View());
        // A row without a text asks only that the value is not of the Text kind. Whether it is
        // bytes or nothing at all is left open.
        if (c.text) {
            // The kind is asserted before AsText is called, so a value of another kind ends the
            // test with a clear message.
            ASSERT_EQ(value.kind(), zhost::Value::Kind::Text);
            EXPECT_EQ(value.AsText(), *c.text);
        } else {
            EXPECT_NE(value.kind(), zhost::Value::Kind::Text);
        }
    }
}

TEST_P(ByteOrders, ReadingBesideTheStoredTextAndNumbersOnly) {
    // What zarvo-dump adds in parentheses, and its -n text, as exiftool -n
    // writes values.
    const struct {
        const char* what;
        TestItem item;
        // The item's text as the library would hand it over, with list elements joined by
        // semicolons. It is set by hand because the builders give a text to ASCII items only.
        const char* stored;
        const char* numbers;  // ValueText
        const char* beside;   // nullptr: nothing added
    } cases[] = {
        {"f-number", ExifNumbers("ExifIFD", 0x829D, kRational, 4, {14, 5}, GetParam()), "14/5", "2.8", "2.8"},
        {"exposure time", ExifNumbers("ExifIFD", 0x829A, kRational, 4, {1, 60}, GetParam()), "1/60",
         "0.01666666667", nullptr},
        {"orientation", ExifNumbers("IFD0", 0x0112, kShort, 2, {1}, GetParam()), "1", "1", "Horizontal (normal)"},
        {"plain number", ExifNumbers("IFD0", 0x9999, kShort, 2, {7}, GetParam()), "7", "7", nullptr},
        {"list", ExifNumbers("IFD0", 0x9999, kShort, 2, {7, 8}, GetParam()), "7;8", "7 8", nullptr},
        {"rational list", ExifNumbers("GPS", 2, kRational, 4, {1, 2, 3, 4}, GetParam()), "1/2;3/4", "0.5 0.75",
         "0.5 0.75"},
        {"version", ExifBytes("ExifIFD", 0x9000, kUndefined, "0232", GetParam()), "48;50;51;50", "0232", "0232"},
        {"denominator of 0", ExifNumbers("ExifIFD", 0x9204, kSRational, 4, {1, 0}, GetParam()), "1/0", "inf", "inf"},
        {"bytes", ExifBytes("ExifIFD", 0x927C, kUndefined, "ab", GetParam()), "97;98", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const, so the item is copied before its text is set. The copy lives to the
        // end of the loop body, and the views taken from it stay good until then.
        TestItem item = c.item;
        item.text = c.stored;
        const zhost::ItemReading reading = zhost::ReadItem(item.View());
        EXPECT_EQ(zhost::ValueText(reading.value), c.numbers);
        // Something is added only where it tells more than the stored text. Orientation 1 gains
        // "Horizontal (normal)" and 14/5 gains 2.8, but 1/60 is already worded so, and 7;8 against
        // 7 8 differs only in its separator.
        const std::optional<std::string> beside = zhost::ReadingBesideText(item.View(), reading);
        if (c.beside == nullptr) {
            EXPECT_FALSE(beside.has_value()) << *beside;
        } else {
            EXPECT_EQ(beside.value_or("(none)"), c.beside);
        }
    }
}

TEST(ExifPrint, ExposureTimesAndFNumbersAsExiftoolRoundsThem) {
    // The change from fractions to tenths lies just above a quarter of a second: 0.25 is still
    // 1/4, while 0.26 and 1/3 both round to 0.3. Whole seconds carry no decimals, so 1 stays "1"
    // and 30 stays "30".
    const struct {
        double seconds;
        const char* text;
    } times[] = {{1.0 / 60, "1/60"}, {1.0 / 3, "0.3"}, {0.25, "1/4"}, {0.26, "0.3"}, {1, "1"}, {2.5, "2.5"},
                 {1.0 / 8000, "1/8000"}, {0, "0"}, {30, "30"}};
    for (const auto& t : times) EXPECT_EQ(zhost::ExposureTimeText(t.seconds), t.text) << t.seconds;
    // Below 1 an f-number keeps two decimals (0.95), from 1 on it has one (22 gives 22.0), and 0
    // is a plain "0". 1.05 becomes 1.1 because the nearest double lies slightly above 1.05.
    const struct {
        double fNumber;
        const char* text;
    } fNumbers[] = {{2.8, "2.8"}, {0.95, "0.95"}, {22, "22.0"}, {1.05, "1.1"}, {0, "0"}};
    for (const auto& f : fNumbers) EXPECT_EQ(zhost::FNumberText(f.fNumber), f.text) << f.fNumber;
}

// The results themselves are not checked here, since most combinations of tag, type and count make
// no sense. What counts is that each call comes back, stays inside the item's bytes and gives
// something that can be written as JSON.
TEST_P(ByteOrders, EveryTypeCountAndSizeStaysWithinItsBytes) {
    // The tags with decoded forms and the composites' tags, read with every
    // field type, counts beyond the bytes and every size up to 24, each on
    // a heap block of exactly its size, so that the sanitizers see any read
    // past it; the answer is a value or none.
    const struct {
        const char* group;
        uint32_t tag;
    } tags[] = {{"ExifIFD", 0x9286}, {"ExifIFD", 0x9000}, {"InteropIFD", 0x0002}, {"ExifIFD", 0x9101},
                {"ExifIFD", 0xA300}, {"ExifIFD", 0x9201}, {"ExifIFD", 0x9202}, {"ExifIFD", 0x829A},
                {"ExifIFD", 0x829D}, {"IFD0", 0x0112}, {"ExifIFD", 0x9209}, {"GPS", 0x0000}, {"GPS", 2},
                {"GPS", 1}, {"GPS", 6}, {"GPS", 7}, {"GPS", 0x1D}, {"ExifIFD", 0x9003}, {"ExifIFD", 0xA432}};
    std::string pattern = std::string("UNICODE\0ASCII\0\0\0", 16) + "\xFF\xFE\x01\x80\x7F\x00\x20\x41";
    for (const auto& t : tags) {
        // Types 0 and 14 stand just outside the field types 1 to 13, so the lookup of an element's
        // size is tried past both of its ends.
        for (uint16_t type = 0; type <= 14; ++type) {
            // The largest count is there for size calculations: multiplied by 8 bytes per element
            // it no longer fits 32 bits and would wrap to 0xFFFFFFF8, and with other element sizes
            // to other wrong totals.
            for (uint32_t count : {0u, 1u, 2u, 3u, 4u, 9u, 0xFFFFFFFFu}) {
                // One collector takes the same tag at all the sizes in turn, so it also sees a tag
                // repeated with longer contents. The composites are asked for once after that.
                zhost::PhotoComposites composites;
                for (size_t size = 0; size <= 24; ++size) {
                    TestItem item = ExifBytes(t.group, t.tag, type, pattern.substr(0, size), GetParam());
                    item.count = count;
                    // Spare capacity behind the last byte would belong to the same heap block, and
                    // a read just past the data could go unnoticed there.
                    item.data.shrink_to_fit();
                    const zhost::ItemReading reading = zhost::ReadItem(item.View());
                    EXPECT_FALSE(zhost::ItemReadingJson(reading).empty());
                    composites.Add(item.View());
                }
                (void)composites.Position();
                (void)composites.GpsTime();
                (void)composites.Taken();
                (void)composites.FocalRange();
            }
        }
    }
}

// ---- Composites ----------------------------------------------------------------

TestItem Ascii(const char* group, uint32_t tag, const std::string& text, Order order) {
    // Adds the terminating zero that Exif counts as part of an ASCII value: "N" becomes 2 bytes
    // with a count of 2, while the item's text is "N" alone.
    return ExifBytes(group, tag, kAscii, text + std::string(1, '\0'), order);
}

// The numbers alternate between numerator and denominator: {33, 1, 51, 1, 2154, 100} is 33, 51 and
// 21.54.
TestItem Rationals(const char* group, uint32_t tag, const std::vector<uint64_t>& halves, Order order) {
    return ExifNumbers(group, tag, kRational, 4, halves, order);
}

// Feeds the items in the order given and returns the collector by value. Some callers pass a list
// of temporaries and question the result in a later statement, so the checks there rely on the
// composites keeping no pointer into the items.
zhost::PhotoComposites CompositesOf(const std::vector<TestItem>& items) {
    zhost::PhotoComposites composites;
    for (const TestItem& item : items) composites.Add(item.View());
    return composites;
}

// Latitude, longitude and altitude each need a value and a reference tag, the UTC time needs a
// date and a time tag. The cases then take these pairs apart to show which result goes missing and
// which stays.
TEST_P(ByteOrders, GpsPositionInSignedDegrees) {
    const Order o = GetParam();
    // South, west and an altitude reference of 1 each make their number negative. 33 degrees 51
    // minutes 21.54 seconds is 33 + (51 + 0.359) / 60, about -33.85598; 151 degrees 12 minutes 30
    // seconds is about -151.20833; and 5/2 metres below sea level is -2.5.
    const std::vector<TestItem> south = {
        Ascii("GPS", 1, "S", o), Rationals("GPS", 2, {33, 1, 51, 1, 2154, 100}, o),
        Ascii("GPS", 3, "W", o), Rationals("GPS", 4, {151, 1, 12, 1, 3000, 100}, o),
        ExifNumbers("GPS", 5, kByte, 1, {1}, o), Rationals("GPS", 6, {5, 2}, o),
        Ascii("GPS", 0x1D, "2009:10:17", o), Rationals("GPS", 7, {12, 1, 34, 1, 565, 10}, o)};
    const zhost::PhotoComposites photo = CompositesOf(south);
    // Asserted, because the lines after it dereference the position.
    ASSERT_TRUE(photo.Position().has_value());
    EXPECT_DOUBLE_EQ(photo.Position()->latitude, -(33 + (51 + 21.54 / 60) / 60));
    EXPECT_DOUBLE_EQ(photo.Position()->longitude, -(151 + (12 + 30.0 / 60) / 60));
    EXPECT_DOUBLE_EQ(photo.Position()->altitude.value_or(0), -2.5);
    ASSERT_TRUE(photo.GpsTime().has_value());
    // The seconds are 565/10, and their fraction is kept as .5 without padding zeros.
    EXPECT_EQ(photo.GpsTime()->Iso(), "2009-10-17T12:34:56.5Z");
    // Minutes and seconds beyond 59 are carried upwards: 10:58 and 125 seconds is 10:58:00 plus
    // 2:05, so 11:00:05, and 10:75 is 11:15. Hours are not carried into the date, so 25 gives no
    // time, just as a denominator of 0 or 30 February gives none.
    const struct {
        const char* what;
        std::vector<uint64_t> time;
        const char* date;
        const char* iso;  // nullptr: none
    } times[] = {
        {"seconds beyond 59 carried", {10, 1, 58, 1, 125, 1}, "2009:10:17", "2009-10-17T11:00:05Z"},
        {"a fraction of nine digits at most", {0, 1, 0, 1, 1, 3}, "2009:10:17", "2009-10-17T00:00:00.333333333Z"},
        {"minutes beyond 59 carried", {10, 1, 75, 1, 0, 1}, "2009:10:17", "2009-10-17T11:15:00Z"},
        {"a day of 25 hours", {25, 1, 0, 1, 0, 1}, "2009:10:17", nullptr},
        {"a denominator of 0", {12, 0, 0, 1, 0, 1}, "2009:10:17", nullptr},
        {"a date of other separators", {1, 1, 2, 1, 3, 1}, "2009-10-17", "2009-10-17T01:02:03Z"},
        {"no such date", {1, 1, 2, 1, 3, 1}, "2009:02:30", nullptr},
    };
    for (const auto& t : times) {
        SCOPED_TRACE(t.what);
        // Only the date and the time are handed in, so the time is shown not to depend on a
        // position being there.
        const std::optional<zhost::DateTimeParts> utc =
            CompositesOf({Ascii("GPS", 0x1D, t.date, o), Rationals("GPS", 7, t.time, o)}).GpsTime();
        // Both sides have to agree on whether there is a time at all. A mismatch ends the test
        // here, before the null iso of a row could be compared with a text.
        ASSERT_EQ(utc.has_value(), t.iso != nullptr);
        if (utc) EXPECT_EQ(utc->Iso(), t.iso);
    }

    struct Case {
        const char* what;
        std::vector<TestItem> items;
        // Which of the three are expected. They are listed apart because one bad reference must
        // not take the others with it: latitude reference "X" loses the latitude and leaves the
        // longitude.
        bool latitude, longitude, altitude;
    };
    // Besides wrong references, the rows cover a zero denominator in the minutes, which voids the
    // whole latitude, an altitude whose reference is 2 or missing, and tags 1 and 2 in IFD0, which
    // have the numbers of the GPS tags but not their meaning.
    const Case cases[] = {
        {"north and east, above sea level",
         {Ascii("GPS", 1, "N", o), Rationals("GPS", 2, {10, 1, 0, 1, 0, 1}, o), Ascii("GPS", 3, "E", o),
          Rationals("GPS", 4, {20, 1, 0, 1, 0, 1}, o), ExifNumbers("GPS", 5, kByte, 1, {0}, o),
          Rationals("GPS", 6, {100, 1}, o)},
         true, true, true},
        {"a reference of another letter",
         {Ascii("GPS", 1, "X", o), Rationals("GPS", 2, {10, 1, 0, 1, 0, 1}, o), Ascii("GPS", 3, "E", o),
          Rationals("GPS", 4, {20, 1, 0, 1, 0, 1}, o)},
         false, true, false},
        {"no reference",
         {Rationals("GPS", 2, {10, 1, 0, 1, 0, 1}, o)}, false, false, false},
        {"a denominator of 0",
         {Ascii("GPS", 1, "N", o), Rationals("GPS", 2, {10, 1, 5, 0, 0, 1}, o)}, false, false, false},
        {"an altitude reference of 2", {ExifNumbers("GPS", 5, kByte, 1, {2}, o), Rationals("GPS", 6, {1, 1}, o)},
         false, false, false},
        {"an altitude without its reference", {Rationals("GPS", 6, {1, 1}, o)}, false, false, false},
        {"the tags outside the GPS directory",
         {Ascii("IFD0", 1, "N", o), Rationals("IFD0", 2, {10, 1, 0, 1, 0, 1}, o)}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zhost::PhotoComposites composites = CompositesOf(c.items);
        EXPECT_EQ(composites.Latitude().has_value(), c.latitude);
        EXPECT_EQ(composites.Longitude().has_value(), c.longitude);
        EXPECT_EQ(composites.Altitude().has_value(), c.altitude);
        // A position needs both coordinates and does without an altitude, so its presence follows
        // from the two flags.
        EXPECT_EQ(composites.Position().has_value(), c.latitude && c.longitude);
    }
}

// A capture time is put together from up to three tags: the date, a fraction of a second and an
// offset from UTC. An unusable fraction or offset belongs to an optional part, but without a
// usable date there is no time at all.
TEST_P(ByteOrders, CaptureTimesWithFractionAndOffset) {
    const Order o = GetParam();
    struct Case {
        const char* what;
        std::vector<TestItem> items;
        std::optional<std::string> taken;
    };
    // The fraction is copied digit for digit, so "50" gives .50, with blanks after it cut. The
    // offset "local" is dropped and the time stays. Blank, zero or short dates, hour 24, second 60
    // and 29 February 2023 give nothing, while 29 February 2024 is a real day. The fraction in
    // 0x9292 belongs to the digitized time and must not appear here.
    const Case cases[] = {
        {"with fraction and offset",
         {Ascii("ExifIFD", 0x9003, "2003:12:04 06:46:52", o), Ascii("ExifIFD", 0x9291, "50", o),
          Ascii("ExifIFD", 0x9011, "+01:00", o)},
         "2003-12-04T06:46:52.50+01:00"},
        {"a negative offset", {Ascii("ExifIFD", 0x9003, "2020:01:02 03:04:05", o), Ascii("ExifIFD", 0x9011, "-05:30", o)},
         "2020-01-02T03:04:05-05:30"},
        {"a fraction with blanks after it",
         {Ascii("ExifIFD", 0x9003, "2020:01:02 03:04:05", o), Ascii("ExifIFD", 0x9291, "123  ", o)},
         "2020-01-02T03:04:05.123"},
        {"no zone: local time", {Ascii("ExifIFD", 0x9003, "2020:01:02 03:04:05", o)}, "2020-01-02T03:04:05"},
        {"an offset that is no offset",
         {Ascii("ExifIFD", 0x9003, "2020:01:02 03:04:05", o), Ascii("ExifIFD", 0x9011, "local", o)},
         "2020-01-02T03:04:05"},
        {"a blank date", {Ascii("ExifIFD", 0x9003, "    :  :     :  :  ", o)}, std::nullopt},
        {"a date of zeros", {Ascii("ExifIFD", 0x9003, "0000:00:00 00:00:00", o)}, std::nullopt},
        {"a date cut short", {Ascii("ExifIFD", 0x9003, "2020:01:02", o)}, std::nullopt},
        {"29 February of a leap year", {Ascii("ExifIFD", 0x9003, "2024:02:29 23:59:59", o)}, "2024-02-29T23:59:59"},
        {"29 February of another year", {Ascii("ExifIFD", 0x9003, "2023:02:29 12:00:00", o)}, std::nullopt},
        {"hour 24", {Ascii("ExifIFD", 0x9003, "2023:01:01 24:00:00", o)}, std::nullopt},
        {"a leap second", {Ascii("ExifIFD", 0x9003, "2016:12:31 23:59:60", o)}, std::nullopt},
        {"the digitized time's fraction is not the original's",
         {Ascii("ExifIFD", 0x9003, "2020:01:02 03:04:05", o), Ascii("ExifIFD", 0x9292, "7", o)},
         "2020-01-02T03:04:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<zhost::DateTimeParts> taken = CompositesOf(c.items).Taken();
        // Checked as an assertion, since the next line needs both optionals to be filled together.
        ASSERT_EQ(taken.has_value(), c.taken.has_value());
        if (taken) EXPECT_EQ(taken->Iso(), *c.taken);
    }
    // Each of the three times has fraction and offset tags of its own. The modified time stands in
    // IFD0 while its fraction and offset stand in ExifIFD, so the parts have to be joined across
    // directories.
    const zhost::PhotoComposites times = CompositesOf(
        {Ascii("IFD0", 0x0132, "2021:05:06 07:08:09", o), Ascii("ExifIFD", 0x9290, "5", o),
         Ascii("ExifIFD", 0x9010, "+02:00", o), Ascii("ExifIFD", 0x9004, "2021:05:06 07:08:00", o),
         Ascii("ExifIFD", 0x9292, "25", o)});
    EXPECT_EQ(times.Modified()->Iso(), "2021-05-06T07:08:09.5+02:00");
    // No offset was given for the digitized time, so none appears, although the modified time of
    // the same photo has one.
    EXPECT_EQ(times.Digitized()->Iso(), "2021-05-06T07:08:00.25");
    // The digits are a decimal fraction and not a number of units: "25" is 0.25 seconds, so 250000
    // microseconds.
    EXPECT_EQ(times.Digitized()->Microseconds(), 250000);
}

TEST_P(ByteOrders, SizeAndLens) {
    const Order o = GetParam();
    // The image size is given twice, and the one in ExifIFD wins over IFD0's: 1600 by 1200, not
    // 4000 by 3000. Widths and heights come as shorts and as longs, and both types have to be
    // accepted.
    const zhost::PhotoComposites both = CompositesOf(
        {ExifNumbers("IFD0", 0x0100, kLong, 4, {4000}, o), ExifNumbers("IFD0", 0x0101, kShort, 2, {3000}, o),
         ExifNumbers("ExifIFD", 0xA002, kShort, 2, {1600}, o), ExifNumbers("ExifIFD", 0xA003, kLong, 4, {1200}, o),
         Rationals("ExifIFD", 0xA432, {24, 1, 70, 1, 28, 10, 28, 10}, o), Ascii("ExifIFD", 0xA434, "EF24-70mm ", o)});
    EXPECT_EQ(both.Width().value_or(0), 1600u);
    EXPECT_EQ(both.Height().value_or(0), 1200u);
    ASSERT_TRUE(both.FocalRange().has_value());
    // The lens tag holds four rationals; the first two, 24/1 and 70/1, are the focal range, and
    // the 28/10 pair after them plays no part in it.
    EXPECT_EQ(both.FocalRange()->first, 24);
    EXPECT_EQ(both.FocalRange()->second, 70);
    // The blank after the stored name is cut off.
    EXPECT_EQ(both.LensModel().value_or(""), "EF24-70mm");
    // Without a size in ExifIFD the one in IFD0 counts. The 0xA002 here stands in IFD1, the
    // thumbnail's directory, so its 160 must not be taken for the photo's width.
    const zhost::PhotoComposites ifd0 = CompositesOf(
        {ExifNumbers("IFD0", 0x0100, kLong, 4, {4000}, o), ExifNumbers("IFD0", 0x0101, kShort, 2, {3000}, o),
         ExifNumbers("IFD1", 0xA002, kShort, 2, {160}, o),
         Rationals("ExifIFD", 0xA432, {0, 0, 0, 0, 0, 0, 0, 0}, o)});
    EXPECT_EQ(ifd0.Width().value_or(0), 4000u);
    EXPECT_EQ(ifd0.Height().value_or(0), 3000u);
    // Focal lengths of 0/0 are unknown, so there is no range at all, instead of one from 0 to 0.
    EXPECT_FALSE(ifd0.FocalRange().has_value());
}

// ---- ID3 frames ---------------------------------------------------------------

TestItem Frame(const char* group, const char* name, const std::string& content) {
    // Only the group, the name and the bytes are set, so the decoder has to work from these three.
    // The group tells the ID3v2 version, which changes both the identifiers and how zeros are
    // read.
    TestItem item;
    item.group = group;
    item.name = name;
    item.data.assign(content.begin(), content.end());
    return item;
}

// The size is given because the contents hold zeros, at which a plain C string would end. It has
// to match the literal. A digit right after \0 would be taken into the escape, so such literals
// are split, or the zero is written with three digits: "\0003/12" of size 5 is a zero byte and
// then 3/12.
std::string S(const char* bytes, size_t size) { return std::string(bytes, size); }

struct FrameCase {
    const char* what;
    const char* group;
    const char* name;
    // The frame's content without its header. For text frames the first byte is the encoding: 0
    // for Latin-1, 1 for UTF-16 with a mark, 2 for UTF-16BE and 3 for UTF-8.
    std::string content;
    const char* json;  // nullptr: no frame
};

// Each row is one frame and the JSON expected from it, or none where a required part is missing.
// The key tells frames of one identifier apart by their description, language, owner or address.
TEST(Id3Frames, DecodedAsMutagenReadsThem) {
    // The same zeros mean different things by version: after a value they are padding in ID3v2.3,
    // while in ID3v2.4 one ends the value and a second adds an empty one. In the popularimeter the
    // byte 0xFF is the rating 255, and the four bytes after it, high byte first, are the count 5.
    // An ID3v2.2 picture has a format of three letters where later versions have a MIME type that
    // ends in a zero.
    const FrameCase cases[] = {
        {"Latin-1 text", "ID3v2_4", "TIT2", S("\0Song", 5), R"({"id": "TIT2", "key": "TIT2", "text": ["Song"]})"},
        {"ID3v2.4 values split by zeros", "ID3v2_4", "TPE1", S("\0A\0B", 4),
         R"({"id": "TPE1", "key": "TPE1", "text": ["A", "B"]})"},
        {"ID3v2.4: a zero after the last value ends it", "ID3v2_4", "TPE1", S("\0A\0", 3),
         R"({"id": "TPE1", "key": "TPE1", "text": ["A"]})"},
        {"ID3v2.4: two zeros give an empty value", "ID3v2_4", "TPE1", S("\0A\0\0", 4),
         R"({"id": "TPE1", "key": "TPE1", "text": ["A", ""]})"},
        {"ID3v2.3: zeros after a value are padding", "ID3v2_3", "TPE1", S("\0A\0\0\0", 5),
         R"({"id": "TPE1", "key": "TPE1", "text": ["A"]})"},
        {"ID3v2.3: zeros between values separate them", "ID3v2_3", "TPE1", S("\0A\0B", 4),
         R"({"id": "TPE1", "key": "TPE1", "text": ["A", "B"]})"},
        {"ID3v2.3: a slash is no separator", "ID3v2_3", "TPE1", S("\0A/B", 4),
         R"({"id": "TPE1", "key": "TPE1", "text": ["A/B"]})"},
        {"a text frame of its encoding alone", "ID3v2_4", "TIT2", S("\0", 1), nullptr},
        {"an empty text", "ID3v2_4", "TIT2", S("\0\0", 2), R"({"id": "TIT2", "key": "TIT2", "text": [""]})"},
        {"user text without a value", "ID3v2_4", "TXXX", S("\0desc\0", 6), nullptr},
        {"UTF-16 with a little-endian mark", "ID3v2_3", "TIT2", S("\1\xFF\xFE\xE9\0\0\0", 7),
         R"({"id": "TIT2", "key": "TIT2", "text": ["é"]})"},
        {"UTF-16 with a big-endian mark", "ID3v2_3", "TIT2", S("\1\xFE\xFF\0\xE9", 5),
         R"({"id": "TIT2", "key": "TIT2", "text": ["é"]})"},
        {"UTF-16 without a mark: little-endian", "ID3v2_3", "TIT2", S("\1A\0", 3),
         R"({"id": "TIT2", "key": "TIT2", "text": ["A"]})"},
        {"UTF-16 of an odd length", "ID3v2_4", "TIT2", S("\1\xFF\xFE" "A\0B", 6),
         R"({"id": "TIT2", "key": "TIT2", "text": ["AB"]})"},
        {"UTF-16BE", "ID3v2_4", "TIT2", S("\2\0A\0B", 5), R"({"id": "TIT2", "key": "TIT2", "text": ["AB"]})"},
        {"UTF-8", "ID3v2_4", "TIT2", S("\3\xC3\xA9t\xC3\xA9", 6), R"({"id": "TIT2", "key": "TIT2", "text": ["été"]})"},
        {"UTF-8 that is not", "ID3v2_4", "TIT2", S("\3\xFF", 2), R"({"id": "TIT2", "key": "TIT2", "text": ["�"]})"},
        {"ID3v2.2 identifier", "ID3v2_2", "TT2", S("\0Song", 5), R"({"id": "TIT2", "key": "TIT2", "text": ["Song"]})"},
        {"genres", "ID3v2_3", "TCON", S("\0(52)Electronic", 15),
         R"({"id": "TCON", "key": "TCON", "text": ["(52)Electronic"], "genres": ["Electronic"]})"},
        {"user text keyed by its description", "ID3v2_4", "TXXX", S("\0replaygain_track_gain\0-0.61 dB", 31),
         R"({"id": "TXXX", "key": "TXXX:replaygain_track_gain", "desc": "replaygain_track_gain", "text": ["-0.61 dB"]})"},
        {"comment", "ID3v2_3", "COMM", S("\0engDesc\0Hello", 14),
         R"({"id": "COMM", "key": "COMM:Desc:eng", "desc": "Desc", "lang": "eng", "text": ["Hello"]})"},
        {"comment in UTF-16, each string with its mark", "ID3v2_3", "COMM",
         S("\1eng\xFF\xFE\0\0\xFF\xFEH\0i\0", 14),
         R"({"id": "COMM", "key": "COMM::eng", "desc": "", "lang": "eng", "text": ["Hi"]})"},
        {"comment without a text", "ID3v2_3", "COMM", S("\0engDesc", 8), nullptr},
        {"comment without a description", "ID3v2_3", "COMM", S("\0eng", 4), nullptr},
        {"comment of a language not ASCII", "ID3v2_3", "COMM", S("\0\xE9ngx\0y", 7), nullptr},
        {"lyrics: one text", "ID3v2_4", "USLT", S("\0deu\0La\0la", 10),
         R"({"id": "USLT", "key": "USLT::deu", "desc": "", "lang": "deu", "text": ["La"]})"},
        {"user URL", "ID3v2_3", "WXXX", S("\0home\0http://x.org", 18),
         R"({"id": "WXXX", "key": "WXXX:home", "desc": "home", "url": "http://x.org"})"},
        {"URL keyed by it", "ID3v2_3", "WCOM", S("http://shop", 11),
         R"({"id": "WCOM", "key": "WCOM:http://shop", "url": "http://shop"})"},
        {"picture", "ID3v2_3", "APIC", S("\0image/png\0\3cover\0DATA", 22),
         R"({"id": "APIC", "key": "APIC:cover", "mime": "image/png", "type": 3, "type_name": "COVER_FRONT", "desc": "cover", "data": "44415441"})"},
        {"picture of ID3v2.2", "ID3v2_2", "PIC", S("\0JPG\4\0D", 7),
         R"({"id": "APIC", "key": "APIC:", "mime": "JPG", "type": 4, "type_name": "COVER_BACK", "desc": "", "data": "44"})"},
        {"picture type beyond the list", "ID3v2_3", "APIC", S("\0\0\x63\0", 4),
         R"({"id": "APIC", "key": "APIC:", "mime": "", "type": 99, "desc": "", "data": ""})"},
        {"picture cut short of its type", "ID3v2_3", "APIC", S("\0image/png\0", 11), nullptr},
        {"picture cut short of its description", "ID3v2_3", "APIC", S("\0image/png\0\3", 12), nullptr},
        {"picture cut short in its MIME type", "ID3v2_3", "APIC", S("\0image/pn", 9), nullptr},
        {"picture of ID3v2.2 cut short in its format", "ID3v2_2", "PIC", S("\0JP", 3), nullptr},
        {"popularimeter", "ID3v2_3", "POPM", S("a@b\0\xFF\0\0\0\5", 9),
         R"({"id": "POPM", "key": "POPM:a@b", "email": "a@b", "rating": 255, "count": 5})"},
        {"popularimeter without a counter", "ID3v2_3", "POPM", S("a@b\0\x80", 5),
         R"({"id": "POPM", "key": "POPM:a@b", "email": "a@b", "rating": 128})"},
        {"popularimeter without a rating", "ID3v2_3", "POPM", S("a@b\0", 4), nullptr},
        {"unique file identifier", "ID3v2_4", "UFID", S("http://mb\0id", 12),
         R"({"id": "UFID", "key": "UFID:http://mb", "owner": "http://mb", "data": "6964"})"},
        {"private frame without data", "ID3v2_3", "PRIV", S("WM/x\0", 5),
         R"({"id": "PRIV", "key": "PRIV:WM/x:", "owner": "WM/x", "data": ""})"},
        {"URL frame without a URL", "ID3v2_3", "WXXX", S("\0\0", 2), nullptr},
        {"private frame", "ID3v2_3", "PRIV", S("WM/x\0\x41\x42", 7),
         R"({"id": "PRIV", "key": "PRIV:WM/x:AB", "owner": "WM/x", "data": "4142"})"},
        {"an encoding byte above 3", "ID3v2_4", "TIT2", S("\4abc", 4), nullptr},
        {"an empty frame", "ID3v2_4", "TIT2", "", nullptr},
        {"a frame of no known layout", "ID3v2_4", "MCDI", S("\1\2", 2), nullptr},
        {"an ID3v2.2 identifier of no later name", "ID3v2_2", "XYZ", S("\0a", 2), nullptr},
        {"not an ID3v2 group", "ID3v1", "TIT2", S("\0a", 2), nullptr},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TestItem item = Frame(c.group, c.name, c.content);
        const std::optional<zhost::Id3Frame> frame = zhost::DecodeId3Frame(item.View());
        if (c.json == nullptr) {
            // Reached with a frame only when the check has failed, so the unexpected frame is
            // shown in the message.
            EXPECT_FALSE(frame.has_value()) << zhost::Id3FrameJson(*frame);
        } else {
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(zhost::Id3FrameJson(*frame), c.json);
        }
    }
}

// A UTF-16 string that ends the frame in a lone byte, as mutagen 1.46 reads
// it: as though a zero byte followed, so the byte is the low one of a last
// unit in little-endian text and the high one in big-endian text, and a lone
// zero is a terminator. Each case in a text frame, as the value after a TXXX
// description, and as a COMM's text after an empty description.
TEST(Id3Frames, OddLengthUtf16AsMutagenRepairsIt) {
    // Worked for "A" and a lone "B" (0x42): in little-endian text the missing byte is the high
    // one, so the unit is 0x0042, the letter B. In big-endian text it is the low one, so the unit
    // is 0x4200, whose UTF-8 is E4 88 80. The same character comes up where two zeros lie side by
    // side but in different units, which is no terminator.
    const struct {
        const char* what;
        const char* group;
        std::string text;  // the encoding byte (1 or 2), then the strings
        std::vector<std::string> values;
    } cases[] = {
        {"little-endian mark, a lone letter", "ID3v2_4", S("\1\xFF\xFE" "A\0B", 6), {"AB"}},
        {"no mark (little-endian), a lone letter", "ID3v2_3", S("\1" "A\0B", 4), {"AB"}},
        {"big-endian mark, a lone byte is a high byte", "ID3v2_3", S("\1\xFE\xFF\0" "AB", 6), {"A\xE4\x88\x80"}},
        {"UTF-16BE, a lone byte is a high byte", "ID3v2_4", S("\2\0" "AB", 4), {"A\xE4\x88\x80"}},
        {"little-endian mark, a lone zero ends the string", "ID3v2_3", S("\1\xFF\xFE" "A\0\0", 6), {"A"}},
        {"big-endian mark, a lone zero ends the string", "ID3v2_4", S("\1\xFE\xFF\0" "A\0", 6), {"A"}},
        {"UTF-16BE, a lone zero ends the string", "ID3v2_3", S("\2\0" "A\0", 4), {"A"}},
        {"a lone byte alone", "ID3v2_3", S("\1" "B", 2), {"B"}},
        {"a mark and a lone byte", "ID3v2_4", S("\1\xFF\xFE" "B", 4), {"B"}},
        {"a lone byte after a terminated value", "ID3v2_4", S("\1" "A\0\0\0" "B", 6), {"A", "B"}},
        {"ID3v2.3: a terminator and a lone zero are padding", "ID3v2_3", S("\1" "A\0\0\0\0", 6), {"A"}},
        {"ID3v2.4: a lone zero after a terminator is an empty value", "ID3v2_4", S("\1" "A\0\0\0\0", 6), {"A", ""}},
        {"zeros across units are no terminator", "ID3v2_3", S("\1" "A\0\0" "B\0", 6), {"A\xE4\x88\x80"}},
        {"each string with its own mark", "ID3v2_4", S("\1\xFF\xFE" "A\0\0\0\xFF\xFE" "B\0C", 12), {"A", "BC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One encoding byte at the front holds for all strings of a frame, so it is split off here
        // and put before each layout's own fields.
        const std::string encoding = c.text.substr(0, 1);
        const std::string strings = c.text.substr(1);
        // A terminator in UTF-16 is a whole unit, so an empty description takes two zero bytes.
        const std::string emptyString = S("\0\0", 2);
        // The description "d" and its terminator without a mark: big-endian for encoding 2, and
        // little-endian for encoding 1, which is how text without a mark is read. A description of
        // even length keeps the strings after it on the same unit boundaries as in the text frame.
        const std::string userDescription = encoding == "\2" ? S("\0d\0\0", 4) : S("d\0\0\0", 4);
        // The same strings follow three different beginnings, and the values must not change. This
        // shows that the lone byte is handled for the last string of a frame, wherever in the
        // frame that string starts.
        const struct {
            const char* name;
            std::string content;
        } layouts[] = {{"TIT2", c.text}, {"TXXX", encoding + userDescription + strings},
                       {"COMM", encoding + "eng" + emptyString + strings}};
        for (const auto& layout : layouts) {
            SCOPED_TRACE(layout.name);
            const TestItem item = Frame(c.group, layout.name, layout.content);
            const std::optional<zhost::Id3Frame> frame = zhost::DecodeId3Frame(item.View());
            ASSERT_TRUE(frame.has_value());
            EXPECT_EQ(frame->text, c.values);
        }
    }
}

TEST(Id3Frames, GenresByMutagensRules) {
    // A number in parentheses is looked up, and text after it is added unless it repeats the name:
    // (52)Electronic gives one genre, (52)Techno two. Two opening parentheses stand for one real
    // one, so ((Foo) gives (Foo). Numbers without a name give Unknown, but a bare number above 255
    // stays text, so 256 comes back as it is. Empty texts are dropped, and only the first line of
    // a text counts.
    const struct {
        std::vector<std::string> texts;
        std::vector<std::string> genres;
    } cases[] = {
        {{"(52)"}, {"Electronic"}},
        {{"52"}, {"Electronic"}},
        {{"0052"}, {"Electronic"}},
        {{"(52)Electronic"}, {"Electronic"}},
        {{"(52)Techno"}, {"Electronic", "Techno"}},
        {{"(51)(39)"}, {"Techno-Industrial", "Noise"}},
        {{"RX"}, {"Remix"}},
        {{"CR"}, {"Cover"}},
        {{"(RX)(CR)"}, {"Remix", "Cover"}},
        {{"(("}, {"("}},
        {{"((Foo)"}, {"(Foo)"}},
        {{"(52"}, {"(52"}},
        {{"()"}, {"()"}},
        {{"(300)"}, {"Unknown"}},
        {{"200"}, {"Unknown"}},
        {{"256"}, {"256"}},
        {{"Rock", "(17)"}, {"Rock", "Rock"}},
        {{"", "Jazz"}, {"Jazz"}},
        {{"99999999999999999999999"}, {"99999999999999999999999"}},
        {{"Line\nbreak"}, {"Line"}},
    };
    for (const auto& c : cases) {
        // The first text names the failing row, so each row needs at least one.
        EXPECT_EQ(zhost::Id3Genres(c.texts), c.genres) << c.texts[0];
    }
}

TEST(Id3Frames, NumbersAndTotalsAndTheTrailersGenre) {
    // Either half may be missing without harming the other: /12 has only a total. Blanks around a
    // number are ignored. A number too large for 64 bits gives nothing instead of a wrapped one,
    // and in 1/2/3 the total would be "2/3", which is no number.
    const struct {
        const char* text;
        std::optional<uint64_t> number, total;
    } numbers[] = {{"3/12", 3, 12}, {"3", 3, std::nullopt}, {"/12", std::nullopt, 12}, {" 4 / 9 ", 4, 9},
                   {"a/b", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
                   {"99999999999999999999999", std::nullopt, std::nullopt}, {"1/2/3", 1, std::nullopt}};
    for (const auto& n : numbers) {
        const zhost::NumberAndTotal parsed = zhost::ParseNumberAndTotal(n.text);
        EXPECT_EQ(parsed.number, n.number) << n.text;
        EXPECT_EQ(parsed.total, n.total) << n.text;
    }
    // The trailer's genre is a number as text. 200 is a number without a name and gives Unknown,
    // but 255 stands for no genre and gives nothing, as does a text that is no number.
    EXPECT_EQ(zhost::Id3v1GenreName("0").value_or(""), "Blues");
    EXPECT_EQ(zhost::Id3v1GenreName("17").value_or(""), "Rock");
    EXPECT_EQ(zhost::Id3v1GenreName("200").value_or(""), "Unknown");
    EXPECT_FALSE(zhost::Id3v1GenreName("255").has_value());
    EXPECT_FALSE(zhost::Id3v1GenreName("x").has_value());
}

TEST(Id3Frames, TruncationsOfEveryFrameNeverReadPastTheirBytes) {
    // Every prefix of each frame, on a heap block of exactly its size, so
    // that the sanitizers see any read beyond it.
    const FrameCase frames[] = {
        {"", "ID3v2_3", "APIC", S("\1image/png\0\3\xFF\xFEx\0\0\0DATA", 20), ""},
        {"", "ID3v2_2", "PIC", S("\1PNG\3\xFF\xFEx\0\0\0DA", 14), ""},
        {"", "ID3v2_4", "COMM", S("\1eng\xFF\xFEx\0\0\0\xFF\xFEy\0", 14), ""},
        {"", "ID3v2_4", "TXXX", S("\2\0d\0\0\0v", 7), ""},
        {"", "ID3v2_3", "POPM", S("e\0\1\0\0\0\0\0\0\0\0\1", 12), ""},
        {"", "ID3v2_3", "WXXX", S("\1\xFF\xFEx\0\0\0u", 8), ""},
        {"", "ID3v2_4", "TCON", S("\0((\0(52)(", 10), ""},
    };
    for (const FrameCase& f : frames) {
        // From the empty frame up to the whole one, so the cut falls once in each field, including
        // inside a mark, between the two bytes of a unit and inside a counter.
        for (size_t size = 0; size <= f.content.size(); ++size) {
            TestItem item = Frame(f.group, f.name, f.content.substr(0, size));
            item.data.shrink_to_fit();
            const zhost::ItemReading reading = zhost::ReadItem(item.View());
            // Whether a prefix still makes a frame is left open, because a text cut short is often
            // a shorter valid text. If it does, it has to be writable as JSON.
            if (const auto frame = zhost::DecodeId3Frame(item.View())) EXPECT_FALSE(zhost::Id3FrameJson(*frame).empty());
            (void)reading;
        }
    }
}

// ---- Common fields ----------------------------------------------------------------

TEST_P(ByteOrders, PhotoFieldsAsOneObject) {
    // The bytes differ between the two runs while the JSON expected below is one and the same.
    const Order o = GetParam();
    zhost::CommonFields common;
    const std::vector<TestItem> items = {
        Ascii("IFD0", 0x010F, "Canon ", o), Ascii("IFD0", 0x0110, "EOS 5D", o),
        ExifNumbers("IFD0", 0x0112, kShort, 2, {6}, o), Rationals("ExifIFD", 0x829A, {1, 200}, o),
        Rationals("ExifIFD", 0x829D, {56, 10}, o), ExifNumbers("ExifIFD", 0x8827, kShort, 2, {400}, o),
        Ascii("ExifIFD", 0x9003, "2010:07:08 09:10:11", o), Rationals("ExifIFD", 0x920A, {50, 1}, o),
        ExifNumbers("ExifIFD", 0xA002, kLong, 4, {1024}, o), ExifNumbers("ExifIFD", 0xA003, kLong, 4, {768}, o),
        Ascii("ExifIFD", 0xA434, "EF50mm", o), Ascii("GPS", 1, "N", o), Rationals("GPS", 2, {45, 1, 30, 1, 0, 1}, o),
        Ascii("GPS", 3, "E", o), Rationals("GPS", 4, {7, 1, 15, 1, 0, 1}, o)};
    for (const TestItem& item : items) common.Add(item.View());
    // The fields come in a fixed order, whatever the order of the items. The make loses its blank,
    // 45 degrees 30 minutes becomes 45.5, 7 degrees 15 minutes 7.25, 1/200 becomes 0.005 and 56/10
    // becomes 5.6. Orientation stays the number 6, without its wording.
    EXPECT_EQ(common.Json(),
              R"({"make": "Canon", "model": "EOS 5D", "lens": "EF50mm", "taken_at": "2010-07-08T09:10:11", )"
              R"("position": {"latitude": 45.5, "longitude": 7.25}, "width": 1024, "height": 768, "orientation": 6, )"
              R"("exposure_time": 0.005, "f_number": 5.6, "iso": 400, "focal_length": 50})");
    // The JSON shows a decimal, but the field behind it keeps the exact fraction.
    EXPECT_EQ(common.Photo().exposureTime, (zhost::Rational{1, 200}));

    // What cannot be told is left out and not written as null: an f-number of 0/0, and a latitude
    // reference without its latitude. The items are temporaries, gone before Json is called, so
    // the fields have to keep what they need.
    zhost::CommonFields sparse;
    sparse.Add(Ascii("IFD0", 0x0110, "Model", o).View());
    sparse.Add(Rationals("ExifIFD", 0x829D, {0, 0}, o).View());
    sparse.Add(Ascii("GPS", 1, "Q", o).View());
    EXPECT_EQ(sparse.Json(), R"({"model": "Model"})");
}

// Shows how several frames are merged into one field and which frame wins where several compete,
// then how the ID3v1 trailer fills gaps.
TEST(CommonFields, SongFieldsFromFramesTheTrailerAndTheAudio) {
    zhost::CommonFields song;
    // The date is put together from three frames: the year 2004, the day and month 2103 (21 March)
    // and the time 1005, so 2004-03-21T10:05:00. The comment described as iTunNORM is passed over
    // for the one without a description. Of the three pictures the first of type 3 becomes the
    // cover, ahead of the type 0 picture before it and the second type 3 after it.
    const std::vector<TestItem> items = {
        Frame("ID3v2_3", "TIT2", S("\0Title", 6)),
        Frame("ID3v2_3", "TPE1", S("\0A\0B", 4)),
        Frame("ID3v2_3", "TALB", S("\0Album", 6)),
        Frame("ID3v2_3", "TPE2", S("\0Band", 5)),
        Frame("ID3v2_3", "TRCK", S("\0003/12", 5)),
        Frame("ID3v2_3", "TPOS", S("\0" "1/2", 4)),
        Frame("ID3v2_3", "TYER", S("\0" "2004", 5)),
        Frame("ID3v2_3", "TDAT", S("\0" "2103", 5)),
        Frame("ID3v2_3", "TIME", S("\0" "1005", 5)),
        Frame("ID3v2_3", "TCON", S("\0(52)", 5)),
        Frame("ID3v2_3", "COMM", S("\0engiTunNORM\0 0000", 18)),
        Frame("ID3v2_3", "COMM", S("\0eng\0Nice", 9)),
        Frame("ID3v2_3", "APIC", S("\0image/jpeg\0\0\0AB", 16)),
        Frame("ID3v2_3", "APIC", S("\0image/png\0\3front\0CD", 20)),
        Frame("ID3v2_3", "APIC", S("\0image/gif\0\3second\0EF", 21)),
    };
    for (const TestItem& item : items) song.Add(item.View());
    TestItem duration;
    duration.group = "MPEG";
    duration.name = "Duration";
    duration.type = kDouble;  // whatever its type, an item of the audio is no Exif item
    duration.text = "215.5";
    song.Add(duration.View());
    // The cover is described by its size only; the bytes themselves are not part of the JSON and
    // are checked through Song below.
    EXPECT_EQ(song.Json(),
              R"({"title": "Title", "artists": ["A", "B"], "album": "Album", "album_artist": "Band", "track": 3, )"
              R"("track_total": 12, "disc": 1, "disc_total": 2, "date": "2004-03-21T10:05:00", )"
              R"("genres": ["Electronic"], "comment": "Nice", "duration": 215.5, )"
              R"("cover": {"mime": "image/png", "type": 3, "type_name": "COVER_FRONT", "description": "front", "size": 2}})");
    const zhost::SongFields fields = song.Song();
    // Asserted before the cover's data is read through the optional.
    ASSERT_TRUE(fields.cover.has_value());
    EXPECT_EQ(fields.cover->data, (std::vector<uint8_t>{'C', 'D'}));

    // The trailer fills what no frame holds; empty fields stay absent.
    zhost::CommonFields merged;
    // The frame is added before the trailer's fields. Its title has to stay when the trailer's
    // Title arrives, while the artist, which no frame gave, is taken from the trailer.
    merged.Add(Frame("ID3v2_4", "TIT2", S("\0Frame title", 12)).View());
    // Trailer fields come as texts without bytes. The empty Album and Comment must not turn into
    // empty strings in the JSON, track 7 comes without a total, the year alone makes the date, and
    // genre 17 is written by its name, Rock.
    for (const auto& field : std::vector<std::pair<const char*, const char*>>{
             {"Title", "Trailer title"}, {"Artist", "Trailer artist"}, {"Album", ""}, {"Year", "1999"},
             {"Comment", ""}, {"Track", "7"}, {"Genre", "17"}}) {
        TestItem item;
        item.group = "ID3v1";
        item.name = field.first;
        item.text = field.second;
        merged.Add(item.View());
    }
    EXPECT_EQ(merged.Json(), R"({"title": "Frame title", "artists": ["Trailer artist"], "track": 7, )"
                             R"("date": "1999", "genres": ["Rock"]})");

    // The encoding byte 4 makes the frame undecodable, so it adds no field and the result is an
    // empty object.
    zhost::CommonFields none;
    none.Add(Frame("ID3v2_4", "TIT2", S("\4bad", 4)).View());
    EXPECT_EQ(none.Json(), "{}");
}

TEST(ItemValues, Id3ItemsValueAndPrint) {
    // The value keeps the stored strings, 17 and (52), and only the print turns them into names,
    // joined by a semicolon.
    const zhost::ItemReading genre = zhost::ReadItem(Frame("ID3v2_4", "TCON", S("\0" "17\0(52)", 8)).View());
    // The raw string needs a delimiter of its own here, because the text holds a closing
    // parenthesis right before a quote, which would end a plain one.
    EXPECT_EQ(zhost::ItemReadingJson(genre), R"j("value": ["17", "(52)"], "print": "Rock; Electronic")j");
    TestItem v1Genre;
    v1Genre.group = "ID3v1";
    v1Genre.name = "Genre";
    v1Genre.text = "17";
    // The trailer's genre is text in the item but a number in the value, so 17 stands without
    // quotes.
    EXPECT_EQ(zhost::ItemReadingJson(zhost::ReadItem(v1Genre.View())), R"("value": 17, "print": "Rock")");
    const zhost::ItemReading picture =
        zhost::ReadItem(Frame("ID3v2_3", "APIC", S("\0image/png\0\3\0D", 14)).View());
    // A picture's bytes are not given as a value; its reading is null, with the name of the
    // picture's type as the print.
    EXPECT_EQ(zhost::ItemReadingJson(picture), R"("value": null, "print": "COVER_FRONT")");
}

}  // namespace
