// ZarvoRead on JPEG files: the container as cameras and editors write it,
// every directory with its group and exiftool's names, the item records,
// max_value_bytes, and damaged directories and entries that are skipped
// with a warning while the rest stands. Every fixture is built in both
// byte orders from one description.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExifBuilder.h"
#include "ReadRecorder.h"

#ifndef ZARVO_CORPUS_DIR
// The build can pass the directory; this fallback keeps the file compiling without it. The test of
// real files at the end passes over a root that it cannot open as a directory.
#  define ZARVO_CORPUS_DIR ""
#endif
#ifndef ZARVO_REGRESSIONS_DIR
#  define ZARVO_REGRESSIONS_DIR ""
#endif

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
using Lines = std::vector<std::string>;

// Tests loop over both orders and build the fixture anew for each, so a value read with the wrong
// byte order shows up in one of the two rounds.
const Order kOrders[] = {Order::Little, Order::Big};

// Forces the Exif reader, unlike a plain ReadFile(), which detects the kind. stopAt is the index
// of the item at which the recorder answers stop; the default lets the call run to its end.
ReadRun ReadExif(const Bytes& file, uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES,
                 size_t stopAt = ReadRecorder::kNever) {
    return ReadFile(file, ZARVO_READER_EXIF, maxValueBytes, stopAt);
}

// ---- The JPEG container ----

Bytes Segment(uint8_t marker, const Bytes& data) {
    ByteBuilder out{0xFF, marker};
    // The length counts its own two bytes but not the marker: the 14 data bytes of kApp0 are
    // stored as 16. Data beyond 65533 bytes would not fit the field and would be cut by the cast.
    out.U16(static_cast<uint16_t>(data.size() + 2)).Bytes(data);
    return out.Data();
}

// The identifier is built with its length of 6, because a string made from the literal alone would
// end at the first zero. The TIFF header then stands 10 bytes into the segment: marker 2, length
// 2, identifier 6.
Bytes ExifSegment(const Bytes& tiff, const std::string& identifier = std::string("Exif\0\0", 6)) {
    ByteBuilder data;
    data.Str(identifier).Bytes(tiff);
    return Segment(0xE1, data.Data());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kEoi = {0xFF, 0xD9};
const Bytes kApp0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
// The scan data after the SOS header holds FF 00, the stuffed form of a plain FF byte, which is
// not a marker. A reader that went on looking for segments in there could be misled.
const Bytes kScan = Concat({Segment(0xDA, {1, 1, 0, 0, 0x3F, 0}), {0x12, 0x34, 0xFF, 0x00, 0x56}});
// XMP uses the same marker E1 as Exif, so the identifier alone tells them apart. The length of 41
// is given because a zero byte stands between the identifier and the packet.
const Bytes kXmp = Segment(0xE1, ByteBuilder().Str(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)).Data());

// IFD0: Make, Model; IFD1: Compression and the thumbnail.
Tiff SmallPhoto(Order order) {
    Tiff tiff;
    tiff.order = order;
    // "EOS" and its zero fill the 4-byte value field exactly, while the Make text needs 6 bytes
    // and goes to an offset. ItemRecords relies on this difference.
    Directory ifd0{{AsciiEntry(0x010F, "Canon"), AsciiEntry(0x0110, "EOS")}};
    ifd0.next = 1;
    // The length given here must match the size of tiff.thumbnail below. The offset is filled in
    // by Build(), which knows where the thumbnail goes.
    Directory ifd1{{ShortEntry(0x0103, {6}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(16)}};
    tiff.directories = {ifd0, ifd1};
    tiff.thumbnail = Thumbnail(16);
    return tiff;
}

// The offset line repeats the number stored in the file, which depends on the layout, so it is
// taken from the Build() that made the file. The image itself comes last; it has no entry of its
// own and follows from the two tags before it.
Lines SmallPhotoLines(const Layout& layout) {
    return {"IFD0:Make=Canon",
            "IFD0:Model=EOS",
            "IFD1:Compression=6",
            "IFD1:ThumbnailOffset=" + std::to_string(layout.thumbnail),
            "IFD1:ThumbnailLength=16",
            "IFD1:ThumbnailImage=<16 bytes>"};
}

// file receives the finished Exif segment and places it among others, so one table serves both
// byte orders. Of the warnings just their presence is compared, not the number.
struct ContainerCase {
    const char* what;
    std::function<Bytes(const Bytes& exifSegment)> file;
    bool exifFound;
    bool warned;
};

// The search for Exif ends at SOS or EOI, so a segment after either is passed over without a
// warning. A JPEG without Exif is a success with no items, and a file cut off before its Exif is
// one with a warning. Of two Exif segments the first counts.
const ContainerCase kContainerCases[] = {
    {"APP0, Exif, scan, EOI", [](const Bytes& e) { return Concat({kSoi, kApp0, e, kScan, kEoi}); }, true, false},
    {"Exif right after SOI", [](const Bytes& e) { return Concat({kSoi, e, kScan, kEoi}); }, true, false},
    {"a trailer after EOI",
     [](const Bytes& e) { return Concat({kSoi, kApp0, e, kScan, kEoi, ByteBuilder().Str("SEFH....SEFT").Data()}); },
     true, false},
    {"zero padding after EOI",
     [](const Bytes& e) { return Concat({kSoi, kApp0, e, kScan, kEoi, Bytes(4096, 0)}); }, true, false},
    {"no EOI", [](const Bytes& e) { return Concat({kSoi, kApp0, e, kScan}); }, true, false},
    {"cut off in the scan",
     [](const Bytes& e) { return Concat({kSoi, kApp0, e, Bytes(kScan.begin(), kScan.begin() + 9)}); }, true, false},
    {"nothing after the Exif segment", [](const Bytes& e) { return Concat({kSoi, e}); }, true, false},
    {"XMP before Exif", [](const Bytes& e) { return Concat({kSoi, kApp0, kXmp, e, kScan, kEoi}); }, true, false},
    {"fill bytes before markers",
     [](const Bytes& e) { return Concat({kSoi, {0xFF, 0xFF, 0xFF}, kApp0, {0xFF, 0xFF}, e, kScan, kEoi}); }, true,
     false},
    {"standalone markers before Exif",
     [](const Bytes& e) { return Concat({kSoi, {0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xD7}, kApp0, e, kEoi}); }, true, false},
    {"other segments before Exif",
     [](const Bytes& e) { return Concat({kSoi, kApp0, Segment(0xFE, {'h', 'i'}), Segment(0xDB, Bytes(65, 1)), e}); },
     true, false},
    {"garbage between segments",
     [](const Bytes& e) { return Concat({kSoi, kApp0, {0x00, 0x12, 0x34}, e, kEoi}); }, true, true},
    {"a second Exif segment is not read",
     [](const Bytes& e) { return Concat({kSoi, e, ExifSegment(Tiff{Order::Big, {Directory{{AsciiEntry(0x0131, "2nd")}}}}.Build()), kEoi}); },
     true, false},
    {"SOS before any APP1", [](const Bytes& e) { return Concat({kSoi, kApp0, kScan, e, kEoi}); }, false, false},
    {"EOI before APP1", [](const Bytes& e) { return Concat({kSoi, kApp0, kEoi, e}); }, false, false},
    {"no Exif at all", [](const Bytes&) { return Concat({kSoi, kApp0, kXmp, kScan, kEoi}); }, false, false},
    {"only SOI", [](const Bytes&) { return kSoi; }, false, false},
    {"cut off in a length field", [](const Bytes&) { return Concat({kSoi, kApp0, {0xFF, 0xE1, 0x00}}); }, false, true},
    {"cut off in a segment before Exif",
     [](const Bytes&) { return Concat({kSoi, Bytes(kApp0.begin(), kApp0.begin() + 8)}); }, false, true},
};

TEST(ReadExifContainer, SegmentsAsWritersLayThemOut) {
    for (Order order : kOrders) {
        Layout layout;
        const Bytes exifSegment = ExifSegment(SmallPhoto(order).Build(&layout));
        for (const ContainerCase& c : kContainerCases) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", " + c.what);
            // The kind is detected here, not forced, so even a file of just FF D8 must be taken
            // for a JPEG.
            const ReadRun run = ReadFile(c.file(exifSegment));
            EXPECT_EQ(run.result, 0) << run.status.message;
            EXPECT_EQ(run.status.code, 0);
            EXPECT_EQ(run.Lines(), c.exifFound ? SmallPhotoLines(layout) : Lines{});
            // Both sides are turned into bool first, so one warning and several count alike.
            EXPECT_EQ(run.status.warnings != 0, c.warned) << run.status.message;
        }
    }
}

// The identifier is "Exif" and a zero byte; the TIFF header stands 6 bytes
// into the segment whatever the sixth byte is.
TEST(ReadExifContainer, ExifIdentifier) {
    struct Case {
        std::string identifier;
        bool read;
    };
    // The strings carry their length because of the zeros inside them. The fifth byte has to be
    // zero, which rules out "ExifMM"; the sixth may be anything, as the FF case shows.
    const Case cases[] = {
        {std::string("Exif\0\0", 6), true},
        {std::string("Exif\0\xFF", 6), true},
        {std::string("EXIF\0\0", 6), false},
        {std::string("Exif\xFF\0", 6), false},
        {std::string("ExifMM", 6), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        Layout layout;
        const Bytes tiff = SmallPhoto(Order::Big).Build(&layout);
        const ReadRun run = ReadFile(Concat({kSoi, ExifSegment(tiff, c.identifier), kEoi}));
        // A segment with another identifier is somebody else's data, not damage, so the call
        // succeeds with no items.
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.Lines(), c.read ? SmallPhotoLines(layout) : Lines{});
    }
}

TEST(ReadExifContainer, FilesThatCannotBeRead) {
    struct Case {
        const char* what;
        Bytes file;
        int32_t result;
    };
    const Bytes tiff = SmallPhoto(Order::Little).Build();
    Bytes badOrder = tiff;
    // The structure is little-endian, so byte 2 is the low byte of the magic number and 43 takes
    // the place of 42, leaving the byte order mark intact.
    badOrder[0] = 'X';
    Bytes badMagic = tiff;
    badMagic[2] = 43;
    // Where Exif cannot even be started the call fails, unlike damage further in, which is
    // skipped. A segment length of 1 is impossible, as the field itself takes 2 bytes. The IFD0
    // offset 0x10000 lies beyond what a 16-bit segment length can cover.
    const Case cases[] = {
        {"no FF D8", Concat({{0xFF, 0xD9}, ExifSegment(tiff)}), ZARVO_E_UNKNOWN_KIND},
        {"empty", {}, ZARVO_E_UNKNOWN_KIND},
        {"a segment length of 1", Concat({kSoi, {0xFF, 0xE0, 0x00, 0x01}, ExifSegment(tiff)}), ZARVO_E_DAMAGED},
        {"no byte order mark", Concat({kSoi, ExifSegment(badOrder)}), ZARVO_E_DAMAGED},
        {"not 42", Concat({kSoi, ExifSegment(badMagic)}), ZARVO_E_DAMAGED},
        {"no TIFF header", Concat({kSoi, ExifSegment({'I', 'I', 42, 0})}), ZARVO_E_DAMAGED},
        {"IFD0 outside the segment",
         Concat({kSoi, ExifSegment(Tiff{Order::Little, {Directory{}}, {}, 0x10000}.Build())}), ZARVO_E_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A forced reader still checks the start of the file: without FF D8, or with no bytes at
        // all, it answers ZARVO_E_UNKNOWN_KIND.
        const ReadRun run = ReadExif(c.file);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.status.code, c.result);
        EXPECT_STRNE(run.status.message, "");
        EXPECT_TRUE(run.items.empty());
    }
}

// An Exif segment that the file cuts off is read as far as the file holds
// it, with a warning.
TEST(ReadExifContainer, ExifSegmentCutOffByTheEndOfTheFile) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        // Each directory's values follow it directly, so the end of the data belongs to IFD1 and
        // IFD0 stays whole whatever is cut off there.
        tiff.valuesAfterEachDirectory = true;
        Directory ifd0{{AsciiEntry(0x010F, "Canon")}};
        ifd0.next = 1;
        Directory ifd1{{AsciiEntry(0x0131, "a long software name")}};
        tiff.directories = {ifd0, ifd1};
        Bytes file = Concat({kSoi, ExifSegment(tiff.Build())});
        // The software text takes 21 bytes with its zero, so losing the last 8 bytes of the file
        // cuts into it. The file ends within the segment, whose length field still claims the full
        // size.
        file.resize(file.size() - 8);
        const ReadRun run = ReadExif(file);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.Lines(), Lines{"IFD0:Make=Canon"});
        EXPECT_EQ(run.status.warnings, 2u) << "the cut segment, and the value it cuts";
    }
}

// ---- Directories, groups and names ----

// IFD0 -> Exif -> Interop, IFD0 -> GPS, IFD1 with the thumbnail, IFD2.
Tiff EveryDirectory(Order order) {
    Tiff tiff;
    tiff.order = order;
    // The numbers in the pointers are indexes into tiff.directories below: 2 is Exif, 3 Interop
    // and 4 GPS. Artist stands after both pointers to show that the walk comes back to IFD0 once
    // the directories below it are done.
    Directory ifd0{{AsciiEntry(0x010F, "Canon"), ExifPointer(2), PointerEntry(0x8825, 4), AsciiEntry(0x013B, "Me")}};
    ifd0.next = 1;
    Directory ifd1{{ShortEntry(0x0103, {6}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(24)}};
    ifd1.next = 5;
    Directory exif{{RationalEntry(0x829A, {{1, 60}}), PointerEntry(0xA005, 3), AsciiEntry(0xA434, "EF50")}};
    Directory interop{{AsciiEntry(0x0001, "R98"), ByteEntry(0x0002, {'0', '1', '0', '0'}, kUndefined)}};
    Directory gps{{ByteEntry(0x0000, {2, 3, 0, 0}), AsciiEntry(0x0001, "N"),
                   RationalEntry(0x0002, {{52, 1}, {30, 1}, {1234, 100}})}};
    Directory ifd2{{LongEntry(0x0100, {4000})}};
    // The order in this list fixes the indexes used above and in the tests; moving a directory
    // means changing each reference to it.
    tiff.directories = {ifd0, ifd1, exif, interop, gps, ifd2};
    tiff.thumbnail = Thumbnail(24);
    return tiff;
}

TEST(ReadExifDirectories, EveryDirectoryInOrderWithItsGroup) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Layout layout;
        const Bytes file = ExifFile(EveryDirectory(order), nullptr, &layout);
        const ReadRun run = ReadExif(file);
        EXPECT_EQ(run.result, 0) << run.status.message;
        EXPECT_EQ(run.status.warnings, 0u);
        // Pointer items give the stored offset as decimal text, so the expected lines take it from
        // the layout.
        const auto at = [&layout](size_t directory) { return std::to_string(layout.directories[directory]); };
        // The walk goes into a directory right after the item of its pointer and then continues
        // with the next entry. InteropIFD thus stands between two items of ExifIFD. The chain
        // IFD1, IFD2 comes after everything below IFD0.
        EXPECT_EQ(run.Lines(), (Lines{
                                   "IFD0:Make=Canon",
                                   "IFD0:ExifOffset=" + at(2),
                                   "ExifIFD:ExposureTime=1/60",
                                   "ExifIFD:InteropOffset=" + at(3),
                                   "InteropIFD:InteropIndex=R98",
                                   "InteropIFD:InteropVersion=48;49;48;48",
                                   "ExifIFD:LensModel=EF50",
                                   "IFD0:GPSInfo=" + at(4),
                                   "GPS:GPSVersionID=2;3;0;0",
                                   "GPS:GPSLatitudeRef=N",
                                   "GPS:GPSLatitude=52/1;30/1;1234/100",
                                   "IFD0:Artist=Me",
                                   "IFD1:Compression=6",
                                   "IFD1:ThumbnailOffset=" + std::to_string(layout.thumbnail),
                                   "IFD1:ThumbnailLength=24",
                                   "IFD1:ThumbnailImage=<24 bytes>",
                                   "IFD2:ImageWidth=4000",
                               }));
    }
}

// A directory at the very end of the Exif data, without room for a
// next-directory offset, ends the chain.
TEST(ReadExifDirectories, LastDirectoryWithoutNextOffset) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        // Two SHORTs fit into their entries, so no payload follows and the data ends with the
        // second entry. The four bytes for the next offset are simply not there.
        Directory ifd0{{ShortEntry(0x0112, {1}), ShortEntry(0x0128, {2})}};
        ifd0.omitNext = true;
        const ReadRun run = ReadExif(ExifFile(Tiff{order, {ifd0}}));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.Lines(), (Lines{"IFD0:Orientation=1", "IFD0:ResolutionUnit=2"}));
        EXPECT_EQ(run.status.warnings, 0u);
    }
}

// Every member of the record, for an entry stored inline, one stored at an
// offset, and the thumbnail.
TEST(ReadExifDirectories, ItemRecords) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff = SmallPhoto(order);
        // This becomes entry 2 of IFD0, the index used with layout.payloads below. Its 8 bytes are
        // too many for the value field.
        tiff.directories[0].entries.push_back(RationalEntry(0x011A, {{72, 1}}));
        // The position of the TIFF header in the file. Layout offsets count from that header and
        // item offsets from the start of the file, so tiffBase has to be added to each of them.
        size_t tiffBase = 0;
        Layout layout;
        const Bytes file = ExifFile(tiff, &tiffBase, &layout);
        const ReadRun run = ReadExif(file);
        ASSERT_EQ(run.result, 0);
        const uint16_t byteOrder = order == Order::Big ? ZARVO_ORDER_BIG : ZARVO_ORDER_LITTLE;
        // Takes the expected bytes from the file itself, which makes the check hold in both byte
        // orders.
        const auto bytesAt = [&file](int64_t offset, size_t size) {
            return Bytes(file.begin() + offset, file.begin() + offset + static_cast<ptrdiff_t>(size));
        };

        const ReadItem* model = run.Find("IFD0", "Model");  // "EOS\0": inline
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->size, sizeof(ZarvoItem));
        EXPECT_EQ(model->flags, 0u);
        EXPECT_EQ(model->tag, 0x0110u);
        EXPECT_EQ(model->type, kAscii);
        // The count includes the closing zero, which data keeps as well; the text and its textSize
        // of 3 leave it out.
        EXPECT_EQ(model->count, 4u);
        EXPECT_EQ(model->byteOrder, byteOrder);
        EXPECT_EQ(model->reserved, 0u);
        EXPECT_EQ(model->dataSize, 4u);
        // Model is the second entry: the 2-byte count and one entry of 12 bytes come before it.
        // Its value field starts another 8 bytes in, so with IFD0 at 8 the value stands at 30 from
        // the TIFF header.
        const int64_t modelEntry = static_cast<int64_t>(tiffBase + layout.directories[0] + 2 + 12);
        EXPECT_EQ(model->offset, modelEntry + 8);
        EXPECT_EQ(model->data, (Bytes{'E', 'O', 'S', 0}));
        EXPECT_EQ(model->text, "EOS");
        EXPECT_EQ(model->textSize, 3u);

        const ReadItem* resolution = run.Find("IFD0", "XResolution");  // 8 bytes at an offset
        ASSERT_NE(resolution, nullptr);
        EXPECT_EQ(resolution->type, kRational);
        EXPECT_EQ(resolution->count, 1u);
        EXPECT_EQ(resolution->dataSize, 8u);
        EXPECT_EQ(resolution->offset, static_cast<int64_t>(tiffBase + layout.payloads[0][2]));
        EXPECT_EQ(resolution->data, bytesAt(resolution->offset, 8));
        EXPECT_EQ(resolution->text, "72/1");

        const ReadItem* thumbnail = run.Find("IFD1", "ThumbnailImage");
        ASSERT_NE(thumbnail, nullptr);
        // The image borrows the tag of the entry that gives its offset. Its bytes are a file of
        // their own, so the item has no byte order and no text.
        EXPECT_EQ(thumbnail->tag, 0x0201u);
        EXPECT_EQ(thumbnail->type, kUndefined);
        EXPECT_EQ(thumbnail->count, 16u);
        EXPECT_EQ(thumbnail->byteOrder, ZARVO_ORDER_NONE);
        EXPECT_EQ(thumbnail->offset, static_cast<int64_t>(tiffBase + layout.thumbnail));
        EXPECT_EQ(thumbnail->data, tiff.thumbnail);
        EXPECT_FALSE(thumbnail->hasText);
    }
}

TEST(ReadExifDirectories, TagNames) {
    struct Case {
        int directory;  // 0: IFD0, 1: IFD1, 2: Exif, 3: GPS, 4: Interop
        uint16_t tag;
        const char* group;
        const char* name;
    };
    // The same tag can have different names: 0x0201 is ThumbnailOffset in IFD1 but OtherImageStart
    // in IFD0. Numbers without a name get Exif_ or GPS_ and four lower-case hex digits. Inside
    // GPS, 0x8769 is such a number and not a pointer.
    const Case cases[] = {
        {0, 0x0132, "IFD0", "ModifyDate"},
        {0, 0x0201, "IFD0", "OtherImageStart"},
        {0, 0x0202, "IFD0", "OtherImageLength"},
        {0, 0x0001, "IFD0", "InteropIndex"},
        {0, 0xA4FF, "IFD0", "Exif_0xa4ff"},
        {0, 0x0000, "IFD0", "Exif_0x0000"},
        {1, 0x0201, "IFD1", "ThumbnailOffset"},
        {1, 0x0117, "IFD1", "StripByteCounts"},
        {2, 0x8827, "ExifIFD", "ISO"},
        {2, 0x9010, "ExifIFD", "OffsetTime"},
        {2, 0x9004, "ExifIFD", "CreateDate"},
        {2, 0xA460, "ExifIFD", "CompositeImage"},
        {2, 0x927C, "ExifIFD", "MakerNotes"},
        {2, 0xFFFF, "ExifIFD", "Exif_0xffff"},
        {3, 0x0000, "GPS", "GPSVersionID"},
        {3, 0x0001, "GPS", "GPSLatitudeRef"},
        {3, 0x001F, "GPS", "GPSHPositioningError"},
        {3, 0x0020, "GPS", "GPS_0x0020"},
        {3, 0x8769, "GPS", "GPS_0x8769"},
        {4, 0x0001, "InteropIFD", "InteropIndex"},
        {4, 0x0002, "InteropIFD", "InteropVersion"},
        {4, 0x1001, "InteropIFD", "RelatedImageWidth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.name);
        Tiff tiff;
        tiff.order = Order::Big;
        Directory ifd0{{ExifPointer(2), PointerEntry(0x8825, 3)}};
        ifd0.next = 1;
        Directory exif{{PointerEntry(0xA005, 4)}};
        // The places in this list match the numbers in Case::directory. IFD1, GPS and Interop
        // start out empty and get nothing but the entry under test.
        tiff.directories = {ifd0, Directory{}, exif, Directory{}, Directory{}};
        // A SHORT of 0: neither a pointer nor a thumbnail whatever the tag.
        Entry entry = ShortEntry(c.tag, {0}, kSShort);
        auto& entries = tiff.directories[static_cast<size_t>(c.directory)].entries;
        // Put at the front, the entry is met before the pointers of its directory, so the Find()
        // below gets it first.
        entries.insert(entries.begin(), entry);
        const ReadRun run = ReadExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        const ReadItem* item = run.Find(c.group, c.name);
        ASSERT_NE(item, nullptr) << ::testing::PrintToString(run.Lines());
        EXPECT_EQ(item->tag, c.tag);
    }
}

// ---- Value texts ----

TEST(ReadExifValues, Texts) {
    struct Case {
        const char* what;
        Entry entry;
        const char* text;
    };
    // Signed values are given as raw unsigned bits: 0x80 as SBYTE is -128, and 0xFFFFFFFD as
    // SRATIONAL is -3. Fractions are neither reduced nor divided, so 0/0 stays as it is. The FLOAT
    // 0.1 shows its rounding because it is written with the digits of a double. A third argument
    // to AsciiEntry sets the count.
    const Case cases[] = {
        {"BYTE", ByteEntry(0x0001, {0, 7, 255}), "0;7;255"},
        {"UNDEFINED", ByteEntry(0x9000, {'0', '2', '3', '2'}, kUndefined), "48;50;51;50"},
        {"SBYTE", ByteEntry(0x0001, {0x80, 0x7F, 0xFF}, kSByte), "-128;127;-1"},
        {"SHORT", ShortEntry(0x0001, {1, 65535}), "1;65535"},
        {"SSHORT", ShortEntry(0x0001, {0x8000, 5}, kSShort), "-32768;5"},
        {"LONG", LongEntry(0x0001, {4294967295u}), "4294967295"},
        {"SLONG", LongEntry(0x0001, {0x80000000u, 1}, kSLong), "-2147483648;1"},
        {"RATIONAL", RationalEntry(0x0001, {{1, 3}, {0, 0}}), "1/3;0/0"},
        {"SRATIONAL", RationalEntry(0x0001, {{0xFFFFFFFDu, 10}}, kSRational), "-3/10"},
        {"FLOAT", FloatEntry(0x0001, {0.1f, -2.5f}), "0.100000001490116;-2.5"},
        {"DOUBLE", DoubleEntry(0x0001, {1e15, 0.0001}), "1E15;0.0001"},
        {"IFD (13) as LONG", LongEntry(0x0001, {77}, 13), "77"},
        {"ASCII up to its first zero", AsciiEntry(0x0001, std::string("ab\0cd", 5)), "ab"},
        {"ASCII without a zero", AsciiEntry(0x0001, "abcdef", 6), "abcdef"},
        {"ASCII in UTF-8", AsciiEntry(0x0001, "K\xC3\xB6ln"), "K\xC3\xB6ln"},
        {"ASCII in Latin-1", AsciiEntry(0x0001, "K\xF6ln"), "K\xC3\xB6ln"},
        {"ASCII of count 0", AsciiEntry(0x0001, "", 0), ""},
        {"SHORT of count 0", ShortEntry(0x0001, {}), ""},
    };
    for (Order order : kOrders) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", " + c.what);
            Tiff tiff;
            tiff.order = order;
            tiff.directories = {Directory{{c.entry}}};
            const ReadRun run = ReadExif(ExifFile(tiff));
            ASSERT_EQ(run.result, 0);
            ASSERT_EQ(run.items.size(), 1u);
            const ReadItem& item = run.items[0];
            EXPECT_TRUE(item.hasText);
            EXPECT_EQ(item.text, c.text);
            EXPECT_EQ(item.count, c.entry.count);
            // The size follows from the entry: two SHORTs of 2 bytes give 4.
            EXPECT_EQ(item.dataSize, c.entry.units.size() * c.entry.unit);
            // A count of 0 gives an item with an empty text and no data. An empty text is thus
            // something other than no text, and hasText tells the two apart.
            EXPECT_EQ(item.hasData, item.dataSize != 0);
        }
    }
}

// ---- max_value_bytes ----

// A value larger than the limit comes with its size and offset, no data and
// no text; ASCII texts are always read. Directory pointers are followed and
// the thumbnail is located whatever the limit.
TEST(ReadExifValues, ValuesOverTheLimitAreNotRead) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        // Make has 18 bytes, more than most of the limits tried, and must come through as it is
        // ASCII. XResolution has 8.
        Directory ifd0{{AsciiEntry(0x010F, "A long maker name"), ExifPointer(2), RationalEntry(0x011A, {{72, 1}})}};
        ifd0.next = 1;
        Directory ifd1{{ThumbnailOffsetEntry(), ThumbnailLengthEntry(100)}};
        Directory exif{{ByteEntry(0x927C, std::vector<uint64_t>(300, 9), kUndefined), ShortEntry(0x8827, {100})}};
        tiff.directories = {ifd0, ifd1, exif};
        tiff.thumbnail = Thumbnail(100);
        size_t tiffBase = 0;
        Layout layout;
        const Bytes file = ExifFile(tiff, &tiffBase, &layout);
        // The unlimited run is the reference: each limited run must give the same items in the
        // same order, with the same sizes and offsets.
        const ReadRun all = ReadExif(file);
        ASSERT_EQ(all.result, 0);

        // The limits stand on both sides of the sizes in the file: 7 and 8 around the RATIONAL, 99
        // and 100 around the thumbnail, 299 and 300 around the maker note.
        for (uint64_t limit : {uint64_t{0}, uint64_t{7}, uint64_t{8}, uint64_t{99}, uint64_t{100}, uint64_t{299},
                               uint64_t{300}}) {
            SCOPED_TRACE("max_value_bytes " + std::to_string(limit));
            const ReadRun run = ReadExif(file, limit);
            ASSERT_EQ(run.result, 0);
            ASSERT_EQ(run.items.size(), all.items.size());
            for (size_t i = 0; i < run.items.size(); ++i) {
                const ReadItem& item = run.items[i];
                const ReadItem& full = all.items[i];
                SCOPED_TRACE(full.Line());
                EXPECT_EQ(item.group + item.name, full.group + full.name);
                EXPECT_EQ(item.dataSize, full.dataSize);
                EXPECT_EQ(item.offset, full.offset);
                // The limit is inclusive. At 7 the SHORT and the LONGs are read and the 8-byte
                // RATIONAL is not; at 8 it is.
                const bool read = item.type == kAscii || full.dataSize <= limit;
                EXPECT_EQ(item.NotRead(), !read);
                if (read) {
                    EXPECT_EQ(item.data, full.data);
                    EXPECT_EQ(item.text, full.text);
                    EXPECT_EQ(item.hasText, full.hasText);
                } else {
                    EXPECT_FALSE(item.hasData);
                    EXPECT_FALSE(item.hasText);
                }
            }
        }
        // Even at limit 0, where the pointer and thumbnail entries themselves come unread, the
        // reader uses their values internally and so can still locate the image.
        const ReadRun unread = ReadExif(file, 0);
        const ReadItem* thumbnail = unread.Find("IFD1", "ThumbnailImage");
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->offset, static_cast<int64_t>(tiffBase + layout.thumbnail));
    }
}

// ---- Damage: skipped with a warning, the rest stands ----

struct DamageCase {
    const char* what;
    // Changes the description before it is built, so the damage is written in either byte order.
    std::function<void(Tiff&)> damage;
    Lines lines;  // of directories 0 (IFD0) and 2 (Exif); pointers left out
    // Left empty by most cases. Filling it makes the file longer than the segment, which is needed
    // where an offset must lie in the file but outside the segment.
    Bytes after;  // bytes after the Exif segment
};

// IFD0: Make, the Exif pointer, Model; IFD1: Compression; Exif: ISO, Flash.
Tiff DamageBase(Order order) {
    Tiff tiff;
    tiff.order = order;
    Directory ifd0{{AsciiEntry(0x010F, "Canon"), ExifPointer(2), AsciiEntry(0x0110, "EOS 5D Mark IV")}};
    ifd0.next = 1;
    Directory ifd1{{ShortEntry(0x0103, {6})}};
    Directory exif{{ShortEntry(0x8827, {200}), ShortEntry(0x9209, {16})}};
    // The damage cases address directories and entries by these places: entry 1 of directory 0 is
    // the Exif pointer, and entry 1 of directory 2 is Flash. Reordering them would damage
    // something else.
    tiff.directories = {ifd0, ifd1, exif};
    return tiff;
}

const Lines kAll = {"IFD0:Make=Canon", "ExifIFD:ISO=200", "ExifIFD:Flash=16", "IFD0:Model=EOS 5D Mark IV",
                    "IFD1:Compression=6"};

// An unknown type 14 costs that entry alone, but a first entry of type 0 costs the whole
// directory. In the first case offset 0x3000 falls into the 0x4000 bytes appended after the
// segment, and is refused all the same. In the last, 14 bytes into IFD0 is the start of its second
// entry, so the new directory would overlap one already read.
const DamageCase kDamageCases[] = {
    {"a value outside the segment, inside the file",
     [](Tiff& t) { t.directories[0].entries[0] = OffsetEntry(0x010F, kAscii, 6, 0x3000); },
     {"ExifIFD:ISO=200", "ExifIFD:Flash=16", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"},
     Bytes(0x4000, 'x')},
    {"a value reaching past the segment",
     [](Tiff& t) { t.directories[2].entries[1] = OffsetEntry(0x9209, kShort, 0x40000000u, 8); },
     {"IFD0:Make=Canon", "ExifIFD:ISO=200", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"an entry of an unknown type",
     [](Tiff& t) { t.directories[2].entries[1].type = 14; },
     {"IFD0:Make=Canon", "ExifIFD:ISO=200", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"a directory starting with an entry of type 0",
     [](Tiff& t) { t.directories[2].entries[0].type = 0; },
     {"IFD0:Make=Canon", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"the Exif pointer outside the segment",
     [](Tiff& t) { t.directories[0].entries[1] = LongEntry(0x8769, {0xFFFFFFF0u}); },
     {"IFD0:Make=Canon", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"the Exif pointer an ASCII text",
     [](Tiff& t) { t.directories[0].entries[1] = AsciiEntry(0x8769, "abc"); },
     {"IFD0:Make=Canon", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"the Exif directory's entries reaching past the segment",
     [](Tiff& t) { t.directories[2].storedCount = 5000; },
     {"IFD0:Make=Canon", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"IFD1 outside the segment", [](Tiff& t) { t.directories[0].storedNext = 0x7FFFFFF0u; },
     {"IFD0:Make=Canon", "ExifIFD:ISO=200", "ExifIFD:Flash=16", "IFD0:Model=EOS 5D Mark IV"}},
    {"IFD1 linked back to IFD0", [](Tiff& t) { t.directories[1].next = 0; }, kAll},
    {"IFD1 linked to itself", [](Tiff& t) { t.directories[1].next = 1; }, kAll},
    {"IFD1 linked into the Exif directory", [](Tiff& t) { t.directories[1].next = 2; }, kAll},
    {"the Exif pointer to IFD0",
     [](Tiff& t) { t.directories[0].entries[1].directory = 0; },
     {"IFD0:Make=Canon", "IFD0:Model=EOS 5D Mark IV", "IFD1:Compression=6"}},
    {"an Exif pointer inside the Exif directory to itself",
     [](Tiff& t) { t.directories[2].entries.push_back(ExifPointer(2)); }, kAll},
    {"IFD1 starting inside IFD0", [](Tiff& t) { t.directories[0].next = 0; t.directories[0].nextAdjust = 14; },
     {"IFD0:Make=Canon", "ExifIFD:ISO=200", "ExifIFD:Flash=16", "IFD0:Model=EOS 5D Mark IV"}},
};

TEST(ReadExifDamage, DamagedPartsAreSkippedAndTheRestStands) {
    for (Order order : kOrders) {
        for (const DamageCase& c : kDamageCases) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", " + c.what);
            Tiff tiff = DamageBase(order);
            c.damage(tiff);
            const Bytes file = Concat({kSoi, ExifSegment(tiff.Build()), c.after, kEoi});
            const ReadRun run = ReadExif(file);
            EXPECT_EQ(run.result, 0) << run.status.message;
            Lines lines;
            for (const ReadItem& item : run.items) {
                // Pointer items are left out because their text is an offset that changes with the
                // layout and the damage.
                if (item.tag != 0x8769) lines.push_back(item.Line());
            }
            EXPECT_EQ(lines, c.lines);
            // Some cases lose no line and still must warn, such as a chain that loops. They are
            // recognised by "link" or "pointer" in their name, so a new case with the lines of
            // kAll needs one of these words if a warning is expected.
            const bool damaged = c.lines != kAll || std::string(c.what).find("link") != std::string::npos ||
                                 std::string(c.what).find("pointer") != std::string::npos;
            EXPECT_EQ(run.status.warnings != 0, damaged);
            if (damaged) {
                EXPECT_STRNE(run.status.message, "");
                // A warning about damage also says where in the file it was met.
                EXPECT_GE(run.status.offset, 0);
            }
        }
    }
}

// A directory with more than ten damaged entries is left after the tenth's
// next entry, as exiftool leaves it.
TEST(ReadExifDamage, DirectoryOfDamagedEntriesIsLeft) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        Directory ifd0{{ShortEntry(0x0112, {1})}};
        // Each of these entries names 100 bytes far outside the data. Twenty are more than the
        // reader puts up with, so the good entry after them is not reached.
        for (int i = 0; i < 20; ++i) ifd0.entries.push_back(OffsetEntry(0x010F, kAscii, 100, 0xFFFF0000u));
        ifd0.entries.push_back(ShortEntry(0x0128, {2}));
        tiff.directories = {ifd0};
        const ReadRun run = ReadExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.Lines(), Lines{"IFD0:Orientation=1"});
        // Eleven entries are warned of, the ten and the next one, and one more warning tells that
        // the directory is left.
        EXPECT_EQ(run.status.warnings, 12u);
    }
}

TEST(ReadExifDamage, NestingStopsAtAFixedDepth) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        tiff.directories.push_back(Directory{{ExifPointer(1)}});
        constexpr int kLevels = 20;
        // Level i holds its number as ISO and a pointer to level i + 1, except for the last. No
        // directory occurs twice, so it is the depth limit that stops the walk and not the check
        // for loops.
        for (int i = 1; i <= kLevels; ++i) {
            Directory d{{ShortEntry(0x8827, {static_cast<uint64_t>(i)})}};
            if (i < kLevels) d.entries.push_back(PointerEntry(0xA005, i + 1));
            tiff.directories.push_back(d);
        }
        const ReadRun run = ReadExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        size_t levels = 0;
        for (const ReadItem& item : run.items) levels += item.tag == 0x8827;
        // Eight directories below IFD0 are read. The pointer to the ninth is refused with the one
        // warning, and nothing deeper is looked at.
        EXPECT_EQ(levels, 8u);
        EXPECT_EQ(run.status.warnings, 1u);
    }
}

TEST(ReadExifDamage, ThumbnailPastTheEndOfTheFile) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff = SmallPhoto(order);
        // The length claims 100000 bytes, far more than the file has. The entry itself is sound
        // and stays in the result; just the image made from it is dropped.
        tiff.directories[1].entries[2] = ThumbnailLengthEntry(100000);
        const ReadRun run = ReadExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.Find("IFD1", "ThumbnailImage"), nullptr);
        EXPECT_NE(run.Find("IFD1", "ThumbnailLength"), nullptr);
        EXPECT_EQ(run.status.warnings, 1u);
    }
}

// The thumbnail may stand after the Exif segment, anywhere in the file.
TEST(ReadExifDirectories, ThumbnailOutsideTheSegment) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff = SmallPhoto(order);
        tiff.thumbnail.clear();
        // A plain LONG holds the place, so this first build has the same size as the final one and
        // can be measured.
        tiff.directories[1].entries[1] = LongEntry(0x0201, {0});
        Layout layout;
        Bytes segment = ExifSegment(tiff.Build(&layout));
        // Taking off the 10 bytes before the TIFF header gives the size of the TIFF, and 200
        // filler bytes follow the segment. A TIFF of 100 bytes would put the thumbnail at 300.
        const uint32_t thumbnailAt = static_cast<uint32_t>(segment.size() - 10 + 200);  // from the TIFF header
        tiff.directories[1].entries[1] = LongEntry(0x0201, {thumbnailAt});
        segment = ExifSegment(tiff.Build());
        Bytes file = Concat({kSoi, segment, Bytes(200, 0), Thumbnail(16), kEoi});
        // An entry's value must lie inside the segment, but the thumbnail may be anywhere in the
        // file, so no warning is due here.
        const ReadRun run = ReadExif(file);
        EXPECT_EQ(run.result, 0);
        const ReadItem* thumbnail = run.Find("IFD1", "ThumbnailImage");
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->data, Thumbnail(16));
        EXPECT_EQ(run.status.warnings, 0u);
    }
}

// Entries that all name one large payload: the payloads read add up to at
// most twice the segment, then the call ends with ZARVO_E_LIMIT.
TEST(ReadExifDamage, PayloadNamedByManyEntriesEndsAtTheLimit) {
    Tiff tiff;
    tiff.order = Order::Little;
    Directory ifd0;
    // The 500 entries share the same 20000 bytes from offset 8, which overlap the directory
    // itself. Each value is valid taken alone; it is the sum, 10 million bytes from a small file,
    // that has to be bounded.
    for (int i = 0; i < 500; ++i) ifd0.entries.push_back(OffsetEntry(0x927C, kUndefined, 20000, 8));
    tiff.directories = {ifd0};
    Bytes data = tiff.Build();
    // The directory takes about 6000 bytes. Filling up to 64000 brings the shared payload inside
    // the segment, whose length still fits 16 bits.
    data.resize(64000, 7);
    const ReadRun run = ReadExif(Concat({kSoi, ExifSegment(data)}));
    // Twice the segment is about 128000 bytes, room for six values of 20000. The items given
    // before the limit was met stay with the caller, though the call fails.
    EXPECT_EQ(run.result, ZARVO_E_LIMIT);
    EXPECT_GT(run.items.size(), 0u);
    EXPECT_LT(run.items.size(), 20u);
    // With the values left unread there is nothing to bound.
    EXPECT_EQ(ReadExif(Concat({kSoi, ExifSegment(data)}), 100).items.size(), 500u);
}

// ---- Stop answers ----

TEST(ReadExifDirectories, StopAtEveryItemEndsTheCall) {
    for (Order order : kOrders) {
        const Bytes file = ExifFile(EveryDirectory(order));
        const Lines all = ReadExif(file).Lines();
        // Tries each item in turn, so the answer to stop is tested in nested directories, in the
        // chain and at the thumbnail.
        for (size_t stop = 0; stop < all.size(); ++stop) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", stop at " + all[stop]);
            const ReadRun run = ReadExif(file, ZARVO_ALL_VALUE_BYTES, stop);
            EXPECT_EQ(run.result, 0);
            // The item that was answered with stop is still recorded, hence the + 1: stopping at
            // index 3 leaves four lines. Stopping is the caller's wish and not an error, so the
            // result is 0.
            EXPECT_EQ(run.Lines(), Lines(all.begin(), all.begin() + static_cast<ptrdiff_t>(stop) + 1));
        }
    }
}

// ---- Hostile and real files ----

// Every regression file and every JPEG of the corpus: a result ZarvoRead
// can give, at most one item for each 12 bytes of the file and the
// thumbnail, and the same items a second time.
TEST(ReadExifFiles, RegressionsAndCorpus) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const char* root : {ZARVO_REGRESSIONS_DIR, ZARVO_CORPUS_DIR}) {
        // The calls that take an error code report a missing or unreadable root through it rather
        // than by an exception, so the other root is still searched.
        std::error_code error;
        if (root[0] == '\0' || !fs::is_directory(root, error)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            const std::string extension = entry.path().extension().string();
            // The comparison is exact, so a file ending in .JPEG or .Jpg is passed over.
            if (entry.is_regular_file() && (extension == ".jpg" || extension == ".JPG" || extension == ".jpeg")) {
                files.push_back(entry.path());
            }
        }
    }
    // Skipping shows in the test report that nothing was read, where an empty loop would count as
    // a pass.
    if (files.empty()) GTEST_SKIP() << "neither the regressions nor the corpus were found";
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        ZarvoOptions options = ZARVO_OPTIONS_INIT;
        options.reader = ZARVO_READER_EXIF;
        // One recorder serves both reads, so the comparison below also shows that nothing of the
        // first run is left in the second.
        ReadRecorder recorder;
        const ReadRun first = recorder.Read(path.string(), &options);
        const ReadRun second = recorder.Read(path.string(), &options);
        EXPECT_TRUE(first.result == 0 || first.result == ZARVO_E_DAMAGED || first.result == ZARVO_E_LIMIT ||
                    first.result == ZARVO_E_UNKNOWN_KIND)
            << first.result << " " << first.status.message;
        // An entry takes 12 bytes, and the one extra is the thumbnail image: a file of 600 bytes
        // may give 51 items. More would mean that some directory was read twice.
        EXPECT_LE(first.items.size(), fs::file_size(path) / 12 + 1);
        EXPECT_EQ(first.Lines(), second.Lines());
        EXPECT_EQ(first.result, second.result);
    }
}

}  // namespace
