// What a hostile file can make the library spend: memory (no allocation
// larger than the file, whatever size it declares), items (each entry of the
// file reported at most once), stack (nesting stops at a fixed depth) and
// reads (work in proportion to the bytes walked). Allocations and reads are
// counted through the wraps of Counting.h; nothing here measures time.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Counting.h"
#include "ExifBuilder.h"
#include "ExifNames.h"
#include "Id3Builder.h"
#include "Platform.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
using zarvo_counting::Counts;
namespace id3 = zarvo_test::id3;

struct Measured {
    EnumResult result = 0;
    int64_t items = 0;
    Counts counts;
};

enum class Reader { Exif, Id3 };

class Bounds : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zarvo_counting::CountsOperatorNew())
            << "operator new does not reach the counters (under valgrind, run with "
               "--soname-synonyms=somalloc=nouserintercepts)";
    }
};

// Enumerates the bytes as a file and counts what the call obtained.
Measured MeasureFile(Reader reader, const Bytes& bytes) {
    const TempFile file(bytes);
    zarvo_counting::CurrentTally() = zarvo_counting::Tally();
    Measured m;
    zarvo_counting::Start();
    m.result = reader == Reader::Exif ? EnumExifTags(file.c_str(), zarvo_counting::TallyItem, 0)
                                      : EnumID3Tags(file.c_str(), zarvo_counting::TallyItem, 0);
    m.counts = zarvo_counting::Stop();
    m.items = zarvo_counting::CurrentTally().items;
    return m;
}

// ---- Declared sizes far beyond the file ----

// A 1 KiB file declaring a value of about 2 GiB or more: the call ends with
// -1 at once, no request for memory is larger than the file, and what is
// held at any moment stays within a small multiple of the file's size.
struct HugeCase {
    const char* name;
    Reader reader;
    Bytes file;
    int64_t itemsBefore;  // items reported before the huge one
};

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

Bytes Mp3WithFrame(uint32_t declared) {
    ByteBuilder b = id3::TagHeader(3, 0, 0x0FFFFFFF);
    b.Append(id3::Frame("TIT2", std::string("\0small", 6))).Append(id3::FrameHeader("APIC", declared));
    b.PadTo(1024 - 128, 0xAA);
    b.Append(id3::Trailer("t").Build());
    return b.Data();
}

Bytes JpegWith(const std::vector<Entry>& entries, const Bytes& thumbnail = {}) {
    Tiff tiff;
    tiff.directories = {Directory{entries}};
    tiff.thumbnail = thumbnail;
    Jpeg jpeg;
    jpeg.trailer.assign(1024, 0x55);  // the file is some 1 KiB long
    return ExifFile(tiff, nullptr, nullptr, jpeg);
}

std::vector<HugeCase> HugeCases() {
    std::vector<HugeCase> cases;
    for (uint32_t declared : {0x7FFFFFF0u, 0x80000000u, 0xFFFFFFFFu}) {
        cases.push_back({"Id3FrameOf2GiB", Reader::Id3, Mp3WithFrame(declared), 8});
    }
    const Entry ascii = AsciiEntry(0x010F, "Make");
    // Payload sizes of 2 GiB - 1, 2 GiB, 8 GiB and 16 GiB at offset 8.
    cases.push_back({"ByteEntryOf2GiB", Reader::Exif, JpegWith({ascii, OffsetEntry(0x1000, kByte, 0x7FFFFFFF, 8)}), 1});
    cases.push_back({"ShortEntryOf2GiB", Reader::Exif, JpegWith({ascii, OffsetEntry(0x1000, kShort, 0x40000000, 8)}), 1});
    cases.push_back({"LongEntryOf8GiB", Reader::Exif, JpegWith({ascii, OffsetEntry(0x1000, kLong, 0x7FFFFFFF, 8)}), 1});
    cases.push_back({"DoubleEntryOf16GiB", Reader::Exif, JpegWith({ascii, OffsetEntry(0x1000, kDouble, 0x7FFFFFFF, 8)}), 1});
    cases.push_back({"ThumbnailOf2GiB", Reader::Exif,
                     JpegWith({ascii, ThumbnailOffsetEntry(), LongEntry(0x0202, {0x7FFFFFFF})}, Bytes(16, 0xD8)), 1});
    {
        // A directory declaring 65535 entries, of which the file holds 80.
        Tiff tiff;
        Directory d;
        for (uint16_t i = 0; i < 80; ++i) d.entries.push_back(ShortEntry(static_cast<uint16_t>(0x5000 + i), {i}));
        d.storedCount = 0xFFFF;
        tiff.directories = {d};
        cases.push_back({"DirectoryOf65535Entries", Reader::Exif, ExifFile(tiff), 80});
    }
    return cases;
}

TEST_F(Bounds, DeclaredSizesBeyondTheFileObtainNothingForThem) {
    for (const HugeCase& c : HugeCases()) {
        SCOPED_TRACE(c.name);
        const auto size = static_cast<uint64_t>(c.file.size());
        ASSERT_LE(size, 2048u);
        const Measured m = MeasureFile(c.reader, c.file);
        EXPECT_EQ(m.result, ZARVO_ERROR);
        EXPECT_EQ(m.items, c.itemsBefore);
        EXPECT_LE(m.counts.largestRequest, size + 64) << "an allocation larger than the file";
        EXPECT_LE(m.counts.peakBytes, static_cast<int64_t>(4 * size + 16 * 1024)) << "peak memory";
        EXPECT_EQ(m.counts.liveBytes, 0) << "memory kept after the call";
        EXPECT_EQ(zarvo::platform::LiveValueAllocations(), 0);
    }
}

// ---- Entries reported once ----

// Directories whose offsets point anywhere, at directory starts, into
// entries at any alignment, into the header, past the end: every entry of
// the file carries a tag and value of its own, so an entry reported twice
// shows as a repeated item; and no file yields more items than it has
// 12-byte pieces.
TEST_F(Bounds, NoEntryIsReportedTwiceWhateverTheOffsets) {
    uint32_t seed = 2024;
    auto random = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 1500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Tiff tiff;
        tiff.order = round % 2 == 0 ? Order::Little : Order::Big;
        uint16_t unique = 0x4000;
        const int directories = 1 + static_cast<int>(random(6));
        for (int i = 0; i < directories; ++i) {
            Directory d;
            const int entries = static_cast<int>(random(7));
            for (int j = 0; j < entries; ++j) {
                if (random(3) == 0) {
                    d.entries.push_back(OffsetEntry(0x8769, kLong, 1, 0));  // aimed below
                } else {
                    d.entries.push_back(ShortEntry(unique, {unique}));
                    ++unique;
                }
            }
            d.storedNext = 0;
            tiff.directories.push_back(d);
        }
        Layout layout;
        const uint32_t size = static_cast<uint32_t>(tiff.Build(&layout).size());
        // Targets: directory starts, any even or odd offset, entry starts.
        auto target = [&]() -> uint32_t {
            switch (random(4)) {
            case 0: return layout.directories[random(static_cast<uint32_t>(layout.directories.size()))];
            case 1: return random(size + 16);
            case 2: return layout.directories[random(static_cast<uint32_t>(layout.directories.size()))] + 2 +
                           12 * random(4);
            default: return layout.directories[random(static_cast<uint32_t>(layout.directories.size()))] + 2 +
                            random(40);
            }
        };
        for (Directory& d : tiff.directories) {
            for (Entry& e : d.entries) {
                if (e.storedNumber) e.storedNumber = target();
            }
            if (random(4) != 0) d.storedNext = target();
        }
        const Bytes file = ExifFile(tiff);
        const Outcome run = EnumerateExif(file);
        EXPECT_TRUE(run.result == 0 || run.result == -1) << run.result;
        EXPECT_LE(run.lines.size(), file.size() / 12);
        // Bytes read at a skewed alignment make entries of their own, which
        // may well repeat; the file's own entries are those whose value is
        // their tag.
        std::set<std::string> seen;
        for (const Item& item : run.items) {
            const int32_t tag = TagOfName(item.name);
            if (tag < 0x4000 || item.Narrow() != std::to_string(tag)) continue;
            EXPECT_TRUE(seen.insert(item.name).second) << "reported twice: " << item.name;
        }
        if (HasFailure()) return;
    }
}

// ---- Nesting ----

// A file whose Exif directories nest `depth` deep: directory i holds an
// entry of its own and the pointer to directory i + 1.
Bytes NestedFile(int depth) {
    Tiff tiff;
    for (int i = 0; i <= depth; ++i) {
        Directory d{{LongEntry(0x6000, {static_cast<uint64_t>(i)})}};
        if (i < depth) d.entries.push_back(ExifPointer(i + 1));
        d.omitNext = i > 0;
        tiff.directories.push_back(d);
    }
    return ExifFile(tiff);
}

struct NestedRun {
    EnumResult result = 0;
    int64_t items = 0;
};

// Runs EnumExifTags on a thread with a stack of only 128 KiB: a walk that
// recursed once per directory of a 20000-deep file would overrun it.
NestedRun RunOnSmallStack(const std::string& path) {
    struct Job {
        const std::string* path;
        NestedRun run;
    } job{&path, {}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    auto body = [](void* argument) -> void* {
        Job& j = *static_cast<Job*>(argument);
        j.run.result = EnumExifTags(j.path->c_str(), zarvo_counting::TallyItem, 0);
        j.run.items = zarvo_counting::CurrentTally().items;
        return nullptr;
    };
    EXPECT_EQ(pthread_create(&thread, &attributes, body, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return job.run;
}

TEST_F(Bounds, NestingStopsAtAFixedDepth) {
    std::vector<std::pair<int, NestedRun>> runs;
    for (int depth : {3, 40, 20000}) {
        const TempFile file(NestedFile(depth));
        runs.emplace_back(depth, RunOnSmallStack(file.Name()));
    }
    // Shallow nesting is walked whole; deeper nesting stops at the same
    // depth however deep the file goes.
    EXPECT_EQ(runs[0].second.result, ZARVO_OK);
    EXPECT_EQ(runs[0].second.items, 4);
    const int64_t bound = runs[1].second.items;
    EXPECT_EQ(runs[1].second.result, ZARVO_OK);
    EXPECT_GE(bound, 4);
    EXPECT_LE(bound, 33) << "directories walked one inside the other";
    EXPECT_EQ(runs[2].second.result, ZARVO_OK);
    EXPECT_EQ(runs[2].second.items, bound);
}

// ---- Work in proportion to the bytes ----

// Work for a file of `size` bytes walked into `expectedItems` items: the
// reads of the file ask for a bounded multiple of its bytes, in at most one
// call per item beside one per 64 KiB, and the allocations and the memory
// held stay in proportion too. (A reader that fetched a 64 KiB window for
// every jump of an offset would read thousands of times the file.)
void ExpectProportional(const Measured& m, uint64_t size, int64_t expectedItems) {
    EXPECT_EQ(m.items, expectedItems);
    EXPECT_LE(m.counts.bytesRead, 64 * size + 256 * 1024) << "bytes read for a file of " << size;
    EXPECT_LE(m.counts.reads, expectedItems + static_cast<int64_t>(size / (64 * 1024)) + 16) << "reads";
    EXPECT_LE(m.counts.allocations, 4 * expectedItems + 64) << "allocations";
    EXPECT_LE(m.counts.peakBytes, static_cast<int64_t>(2 * size + 256 * 1024)) << "peak memory";
}

TEST_F(Bounds, DirectoryOf65535EntriesIsReadOnce) {
    Tiff tiff;
    Directory d;
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        // Every tag once, but those the walk keeps for itself.
        const bool apart = i == 0x0201 || i == 0x0202 || i == 0x8769 || i == 0xA005;
        const auto tag = static_cast<uint16_t>(apart ? 0x0100 : i);
        d.entries.push_back(i % 3 == 0 ? ShortEntry(tag, {i}) : AsciiEntry(tag, "abc"));
    }
    tiff.directories = {d};
    const Bytes file = ExifFile(tiff);
    const Measured m = MeasureFile(Reader::Exif, file);
    EXPECT_EQ(m.result, ZARVO_OK);
    ExpectProportional(m, file.size(), 0xFFFF);
}

// Thousands of directories in one chain, linked in file order, in reverse
// file order and scattered across the file: each directory is read once,
// wherever the chain leads.
TEST_F(Bounds, ChainOfThousandsOfDirectoriesIsReadOnce) {
    constexpr int kDirectories = 6000;
    struct Linking {
        const char* name;
        int (*position)(int step);  // which directory the step-th link leads to
    };
    const Linking linkings[] = {
        {"in file order", [](int step) { return step; }},
        {"in reverse file order", [](int step) { return kDirectories - 1 - step; }},
        {"scattered", [](int step) { return step % 2 == 0 ? step / 2 : kDirectories - 1 - step / 2; }},
    };
    for (const Linking& order : linkings) {
        SCOPED_TRACE(order.name);
        Tiff tiff;
        tiff.directories.resize(kDirectories);
        // Step s of the chain walks directory position(s), which links to
        // position(s + 1); the first-directory offset names position(0).
        for (int step = 0; step < kDirectories; ++step) {
            Directory& d = tiff.directories[static_cast<size_t>(order.position(step))];
            d.entries = {LongEntry(0x7000, {static_cast<uint64_t>(step)})};
            d.next = step + 1 < kDirectories ? order.position(step + 1) : -1;
        }
        Layout layout;
        tiff.Build(&layout);
        tiff.storedFirst = layout.directories[static_cast<size_t>(order.position(0))];
        const Bytes file = ExifFile(tiff);
        const Measured m = MeasureFile(Reader::Exif, file);
        EXPECT_EQ(m.result, ZARVO_OK);
        ExpectProportional(m, file.size(), kDirectories);
    }
}

// Many entries whose payloads lie at offsets all over the file: fetching
// them costs reads in proportion to the payloads, not a window per entry.
TEST_F(Bounds, ScatteredPayloadsAreReadInProportion) {
    constexpr uint32_t kEntries = 20000;
    Tiff tiff;
    Directory d;
    for (uint32_t i = 0; i < kEntries; ++i) {
        d.entries.push_back(RationalEntry(static_cast<uint16_t>(0x8000 + (i % 0x100)), {{i, 7}}));
    }
    tiff.directories = {d};
    Layout layout;
    ByteBuilder bytes(tiff.order);
    bytes.Bytes(tiff.Build(&layout));
    // The payloads follow the directory in entry order; entry i is pointed
    // at the payload of entry (i * 7919) % n, so consecutive entries jump
    // far across the file.
    for (uint32_t i = 0; i < kEntries; ++i) {
        const size_t valueField = layout.directories[0] + 2 + 12 * size_t{i} + 8;
        bytes.NumberAt(valueField, layout.payloads[0][(i * 7919u) % kEntries], 4);
    }
    const Bytes file = Jpeg().Build(bytes);
    const Measured m = MeasureFile(Reader::Exif, file);
    EXPECT_EQ(m.result, ZARVO_OK);
    ExpectProportional(m, file.size(), kEntries);
}

// Entries that all name the same payload: the text handed over in total
// stays in proportion to the file, however often its bytes are named.
TEST_F(Bounds, PayloadNamedByManyEntriesCostsInProportion) {
    constexpr uint32_t kEntries = 2000;
    constexpr uint32_t kPayload = 30000;
    Tiff tiff;
    Directory d;
    for (uint32_t i = 0; i < kEntries; ++i) d.entries.push_back(OffsetEntry(0x927C, kUndefined, kPayload, 8));
    tiff.directories = {d};
    Bytes bytes = tiff.Build();
    bytes.resize(std::max<size_t>(bytes.size(), 8 + kPayload), 0x99);
    const Bytes file = Jpeg().Build(bytes);
    const Measured m = MeasureFile(Reader::Exif, file);
    EXPECT_TRUE(m.result == ZARVO_OK || m.result == ZARVO_ERROR) << m.result;
    // Each byte becomes at most four characters ("255;").
    const uint64_t units = zarvo_counting::CurrentTally().units;
    EXPECT_LE(units, 16 * static_cast<uint64_t>(file.size()) + 64 * 1024)
        << m.items << " entries of " << kPayload << " bytes each in a file of " << file.size();
}

// An MP3 made of thousands of small frames.
TEST_F(Bounds, ThousandsOfFramesAreReadOnce) {
    ByteBuilder tag;
    constexpr int kFrames = 30000;
    for (int i = 0; i < kFrames; ++i) tag.Append(id3::Frame("TXXX", std::string(static_cast<size_t>(i % 5), 'x')));
    ByteBuilder file = id3::TagHeader(4, 0, static_cast<uint32_t>(tag.Size()));
    file.Append(tag).Append(id3::Trailer("title").Build());
    const Measured m = MeasureFile(Reader::Id3, file.Data());
    EXPECT_EQ(m.result, ZARVO_OK);
    ExpectProportional(m, file.Size(), kFrames + 7);
}

}  // namespace
