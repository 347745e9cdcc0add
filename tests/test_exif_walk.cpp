// EnumExifTags over the directories: the order of the reports, the tags the
// walk keeps for itself, stop answers, empty and truncated directories, and
// files whose offsets loop back or nest without end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ExifBuilder.h"
#include "Recorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
using Lines = std::vector<std::string>;

const Order kOrders[] = {Order::Little, Order::Big};

// IFD0: Make, Model, the Exif pointer; the Exif directory: ExposureTime and
// FNumber; IFD1: Compression and the two thumbnail tags; then the thumbnail.
Tiff TypicalPhoto(Order order) {
    Tiff tiff;
    tiff.order = order;
    Directory ifd0{{AsciiEntry(0x010F, "Canon"), AsciiEntry(0x0110, "EOS"), ExifPointer(2)}};
    ifd0.next = 1;
    Directory ifd1{{ShortEntry(0x0103, {6}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(40)}};
    Directory exif{{RationalEntry(0x829A, {{1, 60}}), RationalEntry(0x829D, {{28, 10}})}};
    tiff.directories = {ifd0, ifd1, exif};
    tiff.thumbnail = Thumbnail(40);
    return tiff;
}

const Lines kTypicalLines = {"Make=Canon",        "Model=EOS",     "ExposureTime=1/60",
                             "FNumber=28/10",     "Compression=6", "SubImage=<40 bytes>"};

TEST(ExifWalk, OneCallFromStartToEnd) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        const Tiff tiff = TypicalPhoto(order);
        size_t tiffBase = 0;
        Layout layout;
        const Bytes file = ExifFile(tiff, &tiffBase, &layout);
        const Outcome run = EnumerateExif(file, SIZE_MAX, 77);

        EXPECT_EQ(run.result, 0);
        ASSERT_EQ(run.lines, kTypicalLines);
        for (size_t i = 0; i + 1 < run.items.size(); ++i) {
            EXPECT_EQ(run.items[i].vt, VT_BSTR);
            EXPECT_EQ(run.items[i].userData, 77);
        }
        const Item& thumb = run.items.back();
        EXPECT_EQ(thumb.vt, VT_ARRAY | VT_UI1);
        EXPECT_EQ(thumb.lower, 0);
        EXPECT_EQ(thumb.upper, 39);
        EXPECT_FALSE(thumb.locked);
        EXPECT_EQ(thumb.userData, 77);
        const auto from = file.begin() + static_cast<ptrdiff_t>(tiffBase + layout.thumbnail);
        EXPECT_EQ(thumb.bytes, Bytes(from, from + 40));
        EXPECT_EQ(thumb.bytes, tiff.thumbnail);
    }
}

// A stop answer at any item ends the call with 0: no further callback, no
// thumbnail, wherever the item stands (chain, nested directory, thumbnail).
TEST(ExifWalk, StopAtEveryItemEndsTheCall) {
    for (Order order : kOrders) {
        const Bytes file = ExifFile(TypicalPhoto(order));
        for (size_t stop = 0; stop < kTypicalLines.size(); ++stop) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", stop at " + kTypicalLines[stop]);
            const Outcome run = EnumerateExif(file, stop);
            EXPECT_EQ(run.result, 0);
            const Lines expected(kTypicalLines.begin(), kTypicalLines.begin() + static_cast<ptrdiff_t>(stop) + 1);
            EXPECT_EQ(run.lines, expected);
        }
    }
}

TEST(ExifWalk, NestedDirectoryIsReportedAtThePlaceOfItsPointer) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        Directory ifd0{{ShortEntry(0x0112, {1}), ExifPointer(1), AsciiEntry(0x0131, "Soft")}};
        ifd0.next = 2;
        Directory exif{{ShortEntry(0x8827, {200}), LongEntry(0xA002, {640})}};
        Directory ifd1{{ShortEntry(0x0128, {2})}};
        tiff.directories = {ifd0, exif, ifd1};
        const Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, (Lines{"Orientation=1", "ISOSpeedRatings=200", "ExifImageWidth=640",
                                    "Software=Soft", "ResolutionUnit=2"}));
    }
}

// The thumbnail tags and the two directory pointers are never reported.
// The interoperability pointer is not followed (it leads outside the file
// here, which would end the call if it were), the GPS pointer is reported
// like any entry and its directory is not walked.
TEST(ExifWalk, PointerAndThumbnailTagsAreHandledApart) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        Directory ifd0{{PointerEntry(0x8825, 2), ExifPointer(1), ThumbnailLengthEntry(4)}};
        Directory exif{{OffsetEntry(0xA005, kLong, 1, 0xFFFFFF00), ShortEntry(0xA001, {1})}};
        Directory gps{{LongEntry(0x0001, {1}), LongEntry(0x0002, {2})}};
        tiff.directories = {ifd0, exif, gps};
        Layout layout;
        tiff.Build(&layout);
        const Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, (Lines{"Unknow:$8825=" + std::to_string(layout.directories[2]), "ColorSpace=1"}));
    }
}

TEST(ExifWalk, EmptyDirectories) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        // An empty IFD0 whose next-directory offset follows its count.
        Tiff tiff;
        tiff.order = order;
        Directory ifd0;
        ifd0.next = 1;
        Directory ifd1{{ShortEntry(0x0103, {6}), ExifPointer(2)}};
        Directory emptyExif;
        tiff.directories = {ifd0, ifd1, emptyExif};
        Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, Lines{"Compression=6"});

        // Nothing at all to report.
        run = EnumerateExif(ExifFile(Tiff{order, {Directory{}}}));
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.lines.empty());
    }
}

// A nested directory ends after its last entry: whatever follows it is not
// a next-directory offset and is never followed, even when it would lead
// to a directory or outside the file.
TEST(ExifWalk, NestedDirectoryHasNoNextOffset) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        Tiff tiff;
        tiff.order = order;
        Directory exif{{ShortEntry(0x8822, {2})}};
        exif.next = 2;
        Directory unlinked{{ShortEntry(0x9207, {5})}};
        tiff.directories = {Directory{{ExifPointer(1)}}, exif, unlinked};
        Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, Lines{"ExposureProgram=2"});

        tiff.directories[1].storedNext = 0xFFFFFFF0;
        run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, Lines{"ExposureProgram=2"});

        // The Exif directory as the last bytes before FF D9, without room
        // for an offset after it.
        tiff.directories = {Directory{{ExifPointer(1)}}, exif};
        tiff.directories[1].omitNext = true;
        run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.lines, Lines{"ExposureProgram=2"});
    }
}

TEST(ExifWalk, FailuresComeAfterTheEntriesBeforeThem) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        // A next-directory offset beyond the end of the file.
        Tiff tiff;
        tiff.order = order;
        Directory ifd0{{ShortEntry(0x0112, {1})}};
        ifd0.storedNext = 0x00100000;
        tiff.directories = {ifd0};
        Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.lines, Lines{"Orientation=1"});

        // A next-directory offset that wraps around 2^32 to the TIFF header.
        tiff.directories[0].storedNext = 0xFFFFFFFF;
        run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.lines, Lines{"Orientation=1"});

        // A directory of 3 entries cut short after its second one.
        Directory cut{{ShortEntry(0x0112, {1}), ShortEntry(0x0128, {2})}};
        cut.storedCount = 3;
        cut.omitNext = true;
        run = EnumerateExif(ExifFile(Tiff{order, {cut}}));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.lines, (Lines{"Orientation=1", "ResolutionUnit=2"}));

        // The next-directory offset itself cut short.
        Directory noNext{{ShortEntry(0x0112, {1})}};
        noNext.omitNext = true;
        run = EnumerateExif(ExifFile(Tiff{order, {noNext}}));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.lines, Lines{"Orientation=1"});

        // An Exif pointer outside the file.
        run = EnumerateExif(ExifFile(Tiff{order, {Directory{{ShortEntry(0x0112, {1}),
                                                          OffsetEntry(0x8769, kLong, 1, 0x7FFFFFF0),
                                                          ShortEntry(0x0128, {2})}}}}));
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.lines, Lines{"Orientation=1"});
    }
}

// ---- Loops and overlaps ----

struct LoopCase {
    const char* name;
    Tiff tiff;
    Lines lines;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

std::vector<LoopCase> LoopCases(Order order) {
    std::vector<LoopCase> cases;
    auto add = [&](const char* name, std::vector<Directory> directories, Lines lines) {
        Tiff tiff;
        tiff.order = order;
        tiff.directories = std::move(directories);
        tiff.thumbnail = Thumbnail(8);
        cases.push_back({name, tiff, std::move(lines)});
    };
    {
        // IFD0 links to itself: its entries once, then the thumbnail.
        Directory ifd0{{ShortEntry(0x0112, {1}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(8)}};
        ifd0.next = 0;
        add("ChainLinksToItself", {ifd0}, {"Orientation=1", "SubImage=<8 bytes>"});
    }
    {
        Directory ifd0{{ShortEntry(0x0112, {1})}};
        ifd0.next = 1;
        Directory ifd1{{ShortEntry(0x0103, {6})}};
        ifd1.next = 0;
        add("ChainLinksBackToIfd0", {ifd0, ifd1}, {"Orientation=1", "Compression=6"});
    }
    {
        // The next directory starts inside IFD0, at its first entry.
        Directory ifd0{{ShortEntry(0x0112, {1}), ShortEntry(0x0128, {2})}};
        ifd0.next = 0;
        ifd0.nextAdjust = 2;
        add("ChainLinksIntoIfd0", {ifd0}, {"Orientation=1", "ResolutionUnit=2"});
    }
    {
        // The next directory starts 2 bytes before IFD1 ends and runs on.
        Directory ifd0{{ShortEntry(0x0112, {1})}};
        ifd0.next = 1;
        Directory ifd1{{ShortEntry(0x0103, {6})}};
        ifd1.next = 1;
        ifd1.nextAdjust = 2 + 12 + 2;
        add("ChainOverlapsTheTailOfIfd1", {ifd0, ifd1}, {"Orientation=1", "Compression=6"});
    }
    {
        // The chain leads to the directory already walked as the Exif one.
        Directory ifd0{{ShortEntry(0x0112, {1}), ExifPointer(1)}};
        ifd0.next = 1;
        Directory exif{{ShortEntry(0x8827, {100})}};
        add("ChainLinksToTheExifDirectory", {ifd0, exif}, {"Orientation=1", "ISOSpeedRatings=100"});
    }
    {
        Directory ifd0{{ExifPointer(1), ShortEntry(0x0112, {1})}};
        Directory exif{{ShortEntry(0x8827, {100}), ExifPointer(1), ShortEntry(0x9207, {5})}};
        add("ExifDirectoryPointsToItself", {ifd0, exif},
            {"ISOSpeedRatings=100", "MeteringMode=5", "Orientation=1"});
    }
    {
        Directory ifd0{{ExifPointer(1), ShortEntry(0x0112, {1})}};
        Directory exif{{ShortEntry(0x8827, {100}), ExifPointer(0), ShortEntry(0x9207, {5})}};
        add("ExifDirectoryPointsToIfd0", {ifd0, exif},
            {"ISOSpeedRatings=100", "MeteringMode=5", "Orientation=1"});
    }
    {
        Directory ifd0{{ExifPointer(1), ExifPointer(1), ExifPointer(1, 2), ShortEntry(0x0112, {1})}};
        Directory exif{{ShortEntry(0x8827, {100}), ShortEntry(0x9207, {5})}};
        add("SameExifDirectoryThreeTimes", {ifd0, exif},
            {"ISOSpeedRatings=100", "MeteringMode=5", "Orientation=1"});
    }
    {
        // Directories 1 to 10 nest one inside the other; depth 8 is the
        // deepest walked, the pointer to depth 9 is passed over.
        std::vector<Directory> dirs = {Directory{{ExifPointer(1), ShortEntry(0x0112, {1})}}};
        for (int depth = 1; depth <= 10; ++depth) {
            Directory d{{LongEntry(static_cast<uint16_t>(0x1000 + depth), {static_cast<uint64_t>(depth)})}};
            if (depth < 10) d.entries.push_back(ExifPointer(depth + 1));
            d.entries.push_back(LongEntry(static_cast<uint16_t>(0x2000 + depth), {static_cast<uint64_t>(depth)}));
            dirs.push_back(d);
        }
        Lines lines;
        auto line = [](int tag, int depth) { return "Unknow:$" + std::to_string(tag) + "=" + std::to_string(depth); };
        for (int depth = 1; depth <= 8; ++depth) lines.push_back(line(1000 + depth, depth));
        for (int depth = 8; depth >= 1; --depth) lines.push_back(line(2000 + depth, depth));
        lines.push_back("Orientation=1");
        add("NestingDeeperThanEight", dirs, lines);
    }
    return cases;
}

TEST(ExifWalk, LoopsAndOverlapsAreWalkedOnce) {
    for (Order order : kOrders) {
        for (const LoopCase& c : LoopCases(order)) {
            SCOPED_TRACE(std::string(OrderName(order)) + ", " + c.name);
            const Outcome run = EnumerateExif(ExifFile(c.tiff));
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.lines, c.lines);
        }
    }
}

// A file whose directories all point at one another, through the chain and
// through Exif pointers: every directory is walked once, so every entry is
// reported exactly once.
TEST(ExifWalk, TangledOffsetsReportEachEntryOnce) {
    for (Order order : kOrders) {
        SCOPED_TRACE(OrderName(order));
        constexpr int kDirectories = 12;
        Tiff tiff;
        tiff.order = order;
        for (int i = 0; i < kDirectories; ++i) {
            Directory d;
            for (int j = 0; j < kDirectories; ++j) {
                d.entries.push_back(LongEntry(static_cast<uint16_t>(0x3000 + i), {static_cast<uint64_t>(j)}));
                d.entries.push_back(ExifPointer((i * 5 + j) % kDirectories));
            }
            d.next = (i * 7 + 3) % kDirectories;
            tiff.directories.push_back(d);
        }
        const Outcome run = EnumerateExif(ExifFile(tiff));
        EXPECT_EQ(run.result, 0);
        std::set<std::string> seen;
        for (const std::string& line : run.lines) EXPECT_TRUE(seen.insert(line).second) << line;
        EXPECT_EQ(run.lines.size(), static_cast<size_t>(kDirectories * kDirectories));
    }
}

// Offsets anywhere in and around the TIFF structure, at directory starts,
// into entries, past the end: the call ends with 0 or -1, and never reports
// more entries than the file has 12-byte pieces.
TEST(ExifWalk, ArbitraryOffsetsStayBounded) {
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 300; ++round) {
        const Order order = round % 2 == 0 ? Order::Little : Order::Big;
        Tiff tiff;
        tiff.order = order;
        const int directories = 1 + static_cast<int>(random(5));
        for (int i = 0; i < directories; ++i) {
            Directory d;
            const int entries = static_cast<int>(random(6));
            for (int j = 0; j < entries; ++j) {
                if (random(2) == 0) {
                    d.entries.push_back(ShortEntry(static_cast<uint16_t>(0x4000 + j), {random(9)}));
                } else {
                    d.entries.push_back(OffsetEntry(0x8769, kLong, 1, 0));
                }
            }
            d.storedNext = 0;
            tiff.directories.push_back(d);
        }
        const uint32_t size = static_cast<uint32_t>(tiff.Build().size());
        for (Directory& d : tiff.directories) {
            for (Entry& e : d.entries) {
                if (e.storedNumber) e.storedNumber = random(size + 8);
            }
            if (random(3) != 0) d.storedNext = random(size + 8);
        }
        const Bytes file = ExifFile(tiff);
        const Outcome run = EnumerateExif(file);
        SCOPED_TRACE(round);
        EXPECT_TRUE(run.result == 0 || run.result == -1) << run.result;
        EXPECT_LE(run.lines.size(), file.size() / 12);
    }
}

}  // namespace
