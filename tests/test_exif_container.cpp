// EnumExifTags on the JPEG container and the Exif header: which files are
// not JPEG files (2), hold no APP1 segment (3), have a bad Exif header (4),
// or break off where a read must succeed (-1).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExifBuilder.h"
#include "Recorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A TIFF structure whose IFD0 holds Make = "abc" (inline).
Bytes SmallTiff(Order order = Order::Little) {
    Tiff tiff;
    tiff.order = order;
    tiff.directories = {Directory{{AsciiEntry(0x010F, "abc")}}};
    return tiff.Build();
}

// An APP1 segment: marker, the given length field, then data.
Bytes App1(const Bytes& data, int length = -1) {
    ByteBuilder out{0xFF, 0xE1};
    out.U16(static_cast<uint16_t>(length >= 0 ? static_cast<size_t>(length) : data.size() + 2));
    return Cat({out, data});
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};
const Bytes kExifId = {'E', 'x', 'i', 'f', 0, 0};

struct ContainerCase {
    const char* name;
    Bytes file;
    EnumResult result;
    std::vector<std::string> lines;
};

void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class ExifContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ExifContainer, GivesItsResult) {
    const ContainerCase& c = GetParam();
    const Outcome run = EnumerateExif(c.file);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.lines, c.lines);
}

const std::vector<std::string> kMake = {"Make=abc"};

std::vector<ContainerCase> ContainerCases() {
    const Bytes tiff = SmallTiff();
    const Bytes segment = App1(Cat({kExifId, tiff}));
    // A segment of another kind, 4 bytes of data.
    const Bytes app0 = {0xFF, 0xE0, 0x00, 0x06, 0x11, 0x22, 0x33, 0x44};
    return {
        {"EmptyFile", {}, -1, {}},
        {"OneByte", {0xFF}, -1, {}},
        {"OnlyStartMarker", {0xFF, 0xD8}, 2, {}},  // its last two bytes are FF D8
        {"StartAndEndMarkerOnly", {0xFF, 0xD8, 0xFF, 0xD9}, -1, {}},  // the first marker read finds 2 bytes
        {"NoStartMarker", Cat({{0xFF, 0xD9}, segment, kEoi}), 2, {}},
        {"NoEndMarker", Cat({kSoi, segment, {0x00, 0x00}}), 2, {}},
        {"TruncatedBeforeEndMarker", Cat({kSoi, segment}), 2, {}},
        {"Valid", Cat({kSoi, segment, kEoi}), 0, kMake},
        {"ValidAfterOtherSegments", Cat({kSoi, app0, app0, segment, kEoi}), 0, kMake},
        {"NoApp1", Cat({kSoi, app0, {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00}, kEoi}), 3, {}},
        // After the APP0 segment exactly 3 bytes are left: the marker read runs short.
        {"ThreeBytesLeftAtAMarker", Cat({kSoi, app0, {0x00}, kEoi}), -1, {}},
        // Two bytes left: the walk ends without a read.
        {"TwoBytesLeftAtAMarker", Cat({kSoi, app0, kEoi}), 3, {}},
        // Length 0: the next marker is read at the length field itself,
        // whose bytes 00 02 are followed by a length of 2.
        {"SegmentLengthZero", Cat({kSoi, {0xFF, 0xE0, 0x00, 0x00, 0x00, 0x02}, segment, kEoi}), 0, kMake},
        // A fill byte is not skipped: FF FF is the marker, E1 xx its length,
        // which leads beyond the end of the file.
        {"FillByteBeforeApp1", Cat({kSoi, {0xFF}, segment, kEoi}), 3, {}},
        // The length of the APP1 segment is never used.
        {"App1LengthTooSmall", Cat({kSoi, App1(Cat({kExifId, tiff}), 2), kEoi}), 0, kMake},
        {"App1LengthZero", Cat({kSoi, App1(Cat({kExifId, tiff}), 0), kEoi}), 0, kMake},
        // The first APP1 segment is taken, whatever it holds.
        {"XmpBeforeExif",
         Cat({kSoi, App1(Cat({Text("http://ns.adobe.com/xap/1.0/"), {0}, Text("<x/>")})), segment, kEoi}), 4, {}},
        {"IdentifierWithAnyPadByte", Cat({kSoi, App1(Cat({{'E', 'x', 'i', 'f', 0, 0xAB}, tiff})), kEoi}), 0, kMake},
        {"IdentifierLetterBeforeZero", Cat({kSoi, App1(Cat({{'E', 'x', 'i', 'f', 'X', 0}, tiff})), kEoi}), 4, {}},
        {"IdentifierWithoutZero", Cat({kSoi, App1(Cat({{'E', 'x', 'i', 'f', 'X', 'Y'}, tiff})), kEoi}), 4, {}},
        {"IdentifierInCapitals", Cat({kSoi, App1(Cat({{'E', 'X', 'I', 'F', 0, 0}, tiff})), kEoi}), 4, {}},
        {"IdentifierShort", Cat({kSoi, App1(Cat({{'E', 'x', 'i', 0, 0, 0}, tiff})), kEoi}), 4, {}},
        {"LittleEndianMarkWithBigEndian42",
         Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x00, 0x2A, 8, 0, 0, 0}})), kEoi}), 4, {}},
        {"BigEndianMarkWithLittleEndian42",
         Cat({kSoi, App1(Cat({kExifId, {'M', 'M', 0x2A, 0x00, 0, 0, 0, 8}})), kEoi}), 4, {}},
        {"Not42", Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x2B, 0x00, 8, 0, 0, 0}})), kEoi}), 4, {}},
        // Anything but "MM" is little-endian.
        {"NoByteOrderMarkIsLittleEndian",
         Cat({kSoi, App1(Cat({kExifId, {'X', 'Y'}, Bytes(tiff.begin() + 2, tiff.end())})), kEoi}), 0, kMake},
        {"HalfABigEndianMarkIsLittleEndian",
         Cat({kSoi, App1(Cat({kExifId, {'M', 'I'}, Bytes(tiff.begin() + 2, tiff.end())})), kEoi}), 0, kMake},
        // Fewer than 14 bytes after the length field.
        {"HeaderCutShort", Cat({kSoi, App1(Cat({kExifId, {'I', 'I'}})), kEoi}), -1, {}},
        {"HeaderCutShortBadIdentifier", Cat({kSoi, App1(Text("Exif")), kEoi}), -1, {}},
        // The first directory outside the file.
        {"FirstDirectoryPastEnd",
         Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x2A, 0x00, 0x00, 0x10, 0, 0}})), kEoi}), -1, {}},
        {"FirstDirectoryAtEndOfFile",
         Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x2A, 0x00, 10, 0, 0, 0}})), kEoi}), -1, {}},
        // 0xFFFFFFF8 would wrap in 32 bits to a position before the TIFF header.
        {"FirstDirectoryOffsetWraps",
         Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x2A, 0x00, 0xF8, 0xFF, 0xFF, 0xFF}})), kEoi}), -1, {}},
        {"FirstDirectoryOffsetMaximal",
         Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}})), kEoi}), -1, {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ExifContainer, ::testing::ValuesIn(ContainerCases()),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) { return info.param.name; });

// The layout of a typical camera file: APP0 at offsets 2 to 19, APP1 marker
// and length at 20 to 23, the identifier, then the TIFF header at 30. An
// entry whose payload lies at an offset shows that offsets count from 30.
TEST(ExifHeader, OffsetsCountFromTheTiffHeaderInBothOrders) {
    for (Order order : {Order::Little, Order::Big}) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        tiff.directories = {Directory{{AsciiEntry(0x010F, "Maker X"), ShortEntry(0x0112, {6})}}};
        size_t tiffBase = 0;
        Layout layout;
        const Bytes file = ExifFile(tiff, &tiffBase, &layout);
        ASSERT_EQ(tiffBase, 30u);
        ASSERT_EQ(layout.directories[0], 8u);  // IFD0 at file offset 38
        const Bytes expectedHeader = order == Order::Little
            ? Bytes{0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00}
            : Bytes{0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
        ASSERT_EQ(Bytes(file.begin() + 30, file.begin() + 38), expectedHeader);

        const Outcome run = EnumerateExif(file);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, (std::vector<std::string>{"Make=Maker X", "Orientation=6"}));
    }
}

TEST(ExifEnumerationCall, NamesThatNameNoFileGiveOne) {
    Recorder recorder;
    EXPECT_EQ(EnumExifTags(nullptr, Recorder::Callback(), recorder.UserData()), 1);
    EXPECT_EQ(EnumExifTags("", Recorder::Callback(), recorder.UserData()), 1);
    EXPECT_EQ(EnumExifTags(std::filesystem::temp_directory_path().string().c_str(), Recorder::Callback(),
                           recorder.UserData()),
              1);
    const std::string missing = (std::filesystem::temp_directory_path() / "zarvo-exif-no-such-file.jpg").string();
    EXPECT_EQ(EnumExifTags(missing.c_str(), Recorder::Callback(), recorder.UserData()), 1);
    EXPECT_TRUE(recorder.Items().empty());
}

TEST(ExifEnumerationCall, NullCallbackFailsAtTheFirstItemOnly) {
    const TempFile withEntry(ExifFile(Tiff{Order::Little, {Directory{{AsciiEntry(0x010F, "abc")}}}}));
    EXPECT_EQ(EnumExifTags(withEntry.c_str(), nullptr, 0), -1);
    const TempFile empty(ExifFile(Tiff{Order::Little, {Directory{}}}));
    EXPECT_EQ(EnumExifTags(empty.c_str(), nullptr, 0), 0);
}

TEST(ExifEnumerationCall, UserDataIsSignExtended) {
    const Bytes file = ExifFile(Tiff{Order::Little, {Directory{{AsciiEntry(0x010F, "a"), AsciiEntry(0x0110, "b")}}}});
    const struct {
        int32_t given;
        int64_t received;
    } cases[] = {
        {0, 0},
        {-1, -1},
        {INT32_MIN, static_cast<int64_t>(0xFFFFFFFF80000000ull)},
        {0x7FFFFFFF, 0x000000007FFFFFFFll},
    };
    for (const auto& c : cases) {
        const Outcome run = EnumerateExif(file, SIZE_MAX, c.given);
        ASSERT_EQ(run.items.size(), 2u);
        for (const Item& item : run.items) EXPECT_EQ(item.userData, c.received) << c.given;
    }
}

// The file is closed when the call returns, on every path: it can be
// removed at once (on Windows an open file could not be).
TEST(ExifEnumerationCall, FileIsClosedAfterEveryOutcome) {
    const Bytes files[] = {
        ExifFile(Tiff{Order::Little, {Directory{{AsciiEntry(0x010F, "abc")}}}}),
        Cat({kSoi, kSoi}),
        Cat({kSoi, App1(Cat({kExifId, {'I', 'I', 0x2A, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}})), kEoi}),
    };
    for (const Bytes& bytes : files) {
        std::filesystem::path path;
        {
            TempFile file(bytes);
            path = file.Path();
            Recorder recorder(0);
            EnumExifTags(file.c_str(), Recorder::Callback(), recorder.UserData());
            std::error_code error;
            EXPECT_TRUE(std::filesystem::remove(path, error)) << error.message();
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

}  // namespace
