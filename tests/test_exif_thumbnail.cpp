// The embedded thumbnail: "SubImage", the last item of an Exif enumeration,
// and the texts of the two thumbnail tags that locate it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExifBuilder.h"
#include "Recorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
using Lines = std::vector<std::string>;

const Order kOrders[] = {Order::Little, Order::Big};

Bytes Pattern(size_t size, uint8_t first) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 13);
    return bytes;
}

// IFD0 with Orientation, linked to IFD1 holding Compression and the given
// entries, the thumbnail bytes after the directories.
Tiff WithIfd1(Order order, std::vector<Entry> ifd1Entries, Bytes thumbnail) {
    Tiff tiff;
    tiff.order = order;
    Directory ifd0{{ShortEntry(0x0112, {1})}};
    ifd0.next = 1;
    Directory ifd1{{ShortEntry(0x0103, {6})}};
    for (Entry& e : ifd1Entries) ifd1.entries.push_back(std::move(e));
    tiff.directories = {ifd0, ifd1};
    tiff.thumbnail = std::move(thumbnail);
    return tiff;
}

TEST(ExifThumbnail, DeliveredLastWithTheFileBytes) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        const Tiff tiff = WithIfd1(order, {ThumbnailOffsetEntry(), ThumbnailLengthEntry(5000)}, Pattern(5000, 0xFF));
        size_t tiffBase = 0;
        Layout layout;
        const Bytes file = ExifFile(tiff, &tiffBase, &layout);
        const Outcome run = EnumerateExif(file);
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.lines, (Lines{"Orientation=1", "Compression=6", "SubImage=<5000 bytes>"}));
        const Item& thumb = run.items.back();
        EXPECT_EQ(thumb.vt, VT_ARRAY | VT_UI1);
        EXPECT_EQ(thumb.lower, 0);
        EXPECT_EQ(thumb.upper, 4999);
        EXPECT_FALSE(thumb.locked);
        const auto from = file.begin() + static_cast<ptrdiff_t>(tiffBase + layout.thumbnail);
        EXPECT_EQ(thumb.bytes, Bytes(from, from + 5000));
    }
}

// The thumbnail is the last item however the host answers it.
TEST(ExifThumbnail, StopAnswerToTheThumbnailChangesNothing) {
    const Bytes file =
        ExifFile(WithIfd1(Order::Little, {ThumbnailOffsetEntry(), ThumbnailLengthEntry(16)}, Pattern(16, 1)));
    const Outcome run = EnumerateExif(file, 2);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, (Lines{"Orientation=1", "Compression=6", "SubImage=<16 bytes>"}));
}

struct ThumbCase {
    const char* name;
    std::vector<Entry> entries;  // after Compression in IFD1
    EnumResult result;
    bool delivered;
};

void PrintTo(const ThumbCase& c, std::ostream* os) { *os << c.name; }

// The thumbnail is 16 bytes; the entries locate it, or fail to.
std::vector<ThumbCase> ThumbCases() {
    auto ascii = [](uint16_t tag, const char* text) { return AsciiEntry(tag, text); };
    auto offsetAt = [](int64_t adjust) { return ThumbnailOffsetEntry(adjust); };
    return {
        {"Both", {offsetAt(0), ThumbnailLengthEntry(16)}, 0, true},
        {"LengthFirst", {ThumbnailLengthEntry(16), offsetAt(0)}, 0, true},
        {"LengthMissing", {offsetAt(0)}, 0, false},
        {"OffsetMissing", {ThumbnailLengthEntry(16)}, 0, false},
        {"OffsetZero", {LongEntry(0x0201, {0}), ThumbnailLengthEntry(16)}, 0, false},
        {"LengthZero", {offsetAt(0), ThumbnailLengthEntry(0)}, 0, false},
        {"ShortTypes", {ShortEntry(0x0202, {16}), offsetAt(0)}, 0, true},
        {"AsciiLength", {offsetAt(0), ascii(0x0202, "16")}, 0, true},
        {"AsciiLengthLeadingZeros", {offsetAt(0), ascii(0x0202, "0016")}, 0, true},
        // A FLOAT of a whole number has the text of an integer.
        {"FloatLengthOfAWholeNumber", {offsetAt(0), FloatEntry(0x0202, {16.0f})}, 0, true},
        {"LengthReachesPastTheEnd", {offsetAt(0), ThumbnailLengthEntry(16 + 2 + 10)}, -1, false},
        {"LengthExactlyToTheEnd", {offsetAt(0), ThumbnailLengthEntry(16 + 2)}, 0, true},  // FF D9 included
        {"LengthLargest", {offsetAt(0), ThumbnailLengthEntry(0x7FFFFFFF)}, -1, false},
        {"LengthNegative", {offsetAt(0), LongEntry(0x0202, {static_cast<uint32_t>(-5)}, kSLong)}, -1, false},
        {"LengthAsciiNegative", {offsetAt(0), ascii(0x0202, "-5")}, -1, false},
        {"OffsetPastTheEnd", {LongEntry(0x0201, {0x100000}), ThumbnailLengthEntry(16)}, -1, false},
        {"OffsetLargest", {LongEntry(0x0201, {0x7FFFFFFF}), ThumbnailLengthEntry(16)}, -1, false},
        // Texts that are not one decimal integer of 32 bits.
        {"OffsetTwoToThe31", {LongEntry(0x0201, {0x80000000}), ThumbnailLengthEntry(16)}, -1, false},
        {"OffsetThreeBillion", {LongEntry(0x0201, {3000000000u}), ThumbnailLengthEntry(16)}, -1, false},
        {"OffsetCountZero", {OffsetEntry(0x0201, kLong, 0, 0), ThumbnailLengthEntry(16)}, -1, false},
        {"OffsetTwoValues", {LongEntry(0x0201, {1, 2}), ThumbnailLengthEntry(16)}, -1, false},
        {"OffsetRational", {RationalEntry(0x0201, {{40, 1}}), ThumbnailLengthEntry(16)}, -1, false},
        {"OffsetUnknownType", {OffsetEntry(0x0201, 13, 1, 40), ThumbnailLengthEntry(16)}, -1, false},
        {"LengthFraction", {offsetAt(0), FloatEntry(0x0202, {16.5f})}, -1, false},
        {"LengthExponent", {offsetAt(0), DoubleEntry(0x0202, {1e20})}, -1, false},
        {"LengthPlusSign", {offsetAt(0), ascii(0x0202, "+16")}, -1, false},
        {"LengthLeadingBlank", {offsetAt(0), ascii(0x0202, " 16")}, -1, false},
        {"LengthTrailingBlank", {offsetAt(0), ascii(0x0202, "16 ")}, -1, false},
        {"LengthDecimalPoint", {offsetAt(0), ascii(0x0202, "16.0")}, -1, false},
        {"LengthThousands", {offsetAt(0), ascii(0x0202, "1,000")}, -1, false},
        {"LengthOnlyMinus", {offsetAt(0), ascii(0x0202, "-")}, -1, false},
        {"LengthHex", {offsetAt(0), ascii(0x0202, "0x10")}, -1, false},
        {"LengthEmptyText", {offsetAt(0), ascii(0x0202, "")}, -1, false},
    };
}

class ExifThumbnailCases : public ::testing::TestWithParam<ThumbCase> {};

TEST_P(ExifThumbnailCases, LocateOrFail) {
    const ThumbCase& c = GetParam();
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        const Bytes thumbnail = Pattern(16, 0x21);  // does not begin with FF D8, delivered all the same
        const Outcome run = EnumerateExif(ExifFile(WithIfd1(order, c.entries, thumbnail)));
        EXPECT_EQ(run.result, c.result);
        Lines expected = {"Orientation=1", "Compression=6"};
        if (c.delivered) {
            const Item& last = run.items.back();
            EXPECT_EQ(last.name, "SubImage");
            ASSERT_GE(last.bytes.size(), 16u);
            EXPECT_EQ(Bytes(last.bytes.begin(), last.bytes.begin() + 16), thumbnail);
            expected.push_back("SubImage=<" + std::to_string(last.bytes.size()) + " bytes>");
        }
        EXPECT_EQ(run.lines, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExifThumbnailCases, ::testing::ValuesIn(ThumbCases()),
                         [](const ::testing::TestParamInfo<ThumbCase>& info) { return info.param.name; });

// A negative offset counts back from the TIFF header: down to the start of
// the file it is read from there, one byte further it ends the call.
TEST(ExifThumbnail, NegativeOffsets) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        size_t tiffBase = 0;
        ExifFile(WithIfd1(order, {}, {}), &tiffBase);
        const auto base = static_cast<uint32_t>(tiffBase);

        auto withOffset = [order](uint32_t offset) {
            return ExifFile(WithIfd1(order, {LongEntry(0x0201, {offset}, kSLong), ThumbnailLengthEntry(4)}, {}));
        };
        Outcome run = EnumerateExif(withOffset(0u - base));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.items.size(), 3u);
        EXPECT_EQ(run.items[2].bytes, (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));

        run = EnumerateExif(withOffset(0u - base - 1));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.lines, (Lines{"Orientation=1", "Compression=6"}));

        run = EnumerateExif(withOffset(0x80000000u));
        EXPECT_EQ(run.result, -1);
    }
}

// The tags are taken wherever they stand; when they occur more than once,
// the value met last in walk order counts.
TEST(ExifThumbnail, LastValuesInWalkOrderCount) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        Directory ifd0{{ThumbnailOffsetEntry(4), ThumbnailLengthEntry(3), ExifPointer(2)}};
        ifd0.next = 1;
        Directory ifd1{{ThumbnailOffsetEntry(0), ShortEntry(0x0103, {6})}};
        Directory exif{{ThumbnailLengthEntry(10)}};
        tiff.directories = {ifd0, ifd1, exif};
        tiff.thumbnail = Pattern(16, 0x40);
        const Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.lines, (Lines{"Compression=6", "SubImage=<10 bytes>"}));
        EXPECT_EQ(run.items.back().bytes, Bytes(tiff.thumbnail.begin(), tiff.thumbnail.begin() + 10));
    }
}

// Nothing found in one call carries over to the next.
TEST(ExifThumbnail, TwoCallsInARow) {
    const Bytes withThumb =
        ExifFile(WithIfd1(Order::Little, {ThumbnailOffsetEntry(), ThumbnailLengthEntry(8)}, Pattern(8, 1)));
    const Bytes withoutThumb = ExifFile(WithIfd1(Order::Big, {}, {}));
    const Bytes lengthOnly = ExifFile(WithIfd1(Order::Little, {ThumbnailLengthEntry(8)}, Pattern(8, 1)));
    const Bytes offsetOnly = ExifFile(WithIfd1(Order::Little, {ThumbnailOffsetEntry()}, Pattern(8, 1)));

    EXPECT_EQ(EnumerateExif(withThumb).lines.back(), "SubImage=<8 bytes>");
    Outcome run = EnumerateExif(withoutThumb);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.lines, (Lines{"Orientation=1", "Compression=6"}));

    EXPECT_EQ(EnumerateExif(lengthOnly).lines.size(), 2u);
    EXPECT_EQ(EnumerateExif(offsetOnly).lines.size(), 2u);
    EXPECT_EQ(EnumerateExif(lengthOnly).lines.size(), 2u);
    EXPECT_EQ(EnumerateExif(withThumb).lines.size(), 3u);
}

}  // namespace
