// What ZarvoRead's Exif reader spends: with max_value_bytes below a
// value's size, its bytes are neither read from the file nor given memory;
// and memory that runs out at any allocation of a call ends it with
// ZARVO_E_NO_MEMORY, keeping nothing. Reads and allocations are counted
// through the wraps of Counting.h; nothing here measures time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Counting.h"
#include "ExifBuilder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;

struct Measured {
    int32_t result = 0;
    int64_t items = 0;
    int64_t notRead = 0;
    zarvo_counting::Counts counts;
};

// Counts the items and those not read, obtaining nothing itself.
int ZARVO_CALL CountItem(const ZarvoItem* item, void* user) {
    auto& m = *static_cast<Measured*>(user);
    ++m.items;
    if ((item->flags & ZARVO_ITEM_NOT_READ) != 0) ++m.notRead;
    return 1;
}

Measured MeasureRead(const Bytes& bytes, uint64_t maxValueBytes) {
    const TempFile file(bytes);
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.max_value_bytes = maxValueBytes;
    Measured m;
    zarvo_counting::Start();
    m.result = ZarvoRead(file.c_str(), &options, CountItem, &m, nullptr);
    m.counts = zarvo_counting::Stop();
    return m;
}

class ReadExifBounds : public testing::Test {
protected:
    void SetUp() override {
        if (!zarvo_counting::CountsOperatorNew()) GTEST_SKIP() << "operator new does not reach the counters";
    }
};

// A thumbnail of 2 MiB standing 4 MiB into the file, and a maker note of
// 60000 bytes in the segment.
Bytes PhotoWithLargeValues(size_t* thumbnailAt) {
    constexpr uint32_t kThumbnail = 2 * 1024 * 1024;
    constexpr uint32_t kThumbnailOffset = 4 * 1024 * 1024;  // from the TIFF header
    Tiff tiff;
    tiff.order = Order::Little;
    Directory ifd0{{ExifPointer(2)}};
    ifd0.next = 1;
    Directory ifd1{{LongEntry(0x0201, {kThumbnailOffset}), ThumbnailLengthEntry(kThumbnail)}};
    Directory exif{{ByteEntry(0x927C, std::vector<uint64_t>(60000, 0x42), kUndefined)}};
    tiff.directories = {ifd0, ifd1, exif};
    size_t tiffBase = 0;
    Bytes file = ExifFile(tiff, &tiffBase);
    *thumbnailAt = tiffBase + kThumbnailOffset;
    file.resize(*thumbnailAt, 0);
    file.resize(*thumbnailAt + kThumbnail, 0xD8);
    return file;
}

TEST_F(ReadExifBounds, ValuesOverTheLimitAreNeitherReadNorHeld) {
    size_t thumbnailAt = 0;
    const Bytes file = PhotoWithLargeValues(&thumbnailAt);

    const Measured all = MeasureRead(file, ZARVO_ALL_VALUE_BYTES);
    ASSERT_EQ(all.result, 0);
    EXPECT_EQ(all.notRead, 0);
    EXPECT_GE(all.counts.bytesRead, 2u * 1024 * 1024);

    const Measured limited = MeasureRead(file, 1000);
    ASSERT_EQ(limited.result, 0);
    EXPECT_EQ(limited.items, all.items);
    EXPECT_EQ(limited.notRead, 2) << "the maker note and the thumbnail";
    // The segment's window and the file's size; nothing near the thumbnail.
    EXPECT_LT(limited.counts.bytesRead, 200u * 1024);
    EXPECT_LT(limited.counts.largestRequest, 60000u);
    EXPECT_LT(limited.counts.peakBytes, 400 * 1024);
}

// Every allocation of a call over every directory kind, with payloads at
// offsets, a warning and the thumbnail, failed in turn.
TEST_F(ReadExifBounds, EveryAllocationOfTheCallFailsCleanly) {
    Tiff tiff;
    tiff.order = Order::Big;
    Directory ifd0{{AsciiEntry(0x010F, "A maker of cameras"), ExifPointer(2), PointerEntry(0x8825, 3),
                    OffsetEntry(0x0131, kAscii, 30, 0xFFFFFF00u)}};
    ifd0.next = 1;
    Directory ifd1{{RationalEntry(0x011A, {{72, 1}}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(300)}};
    Directory exif{{ByteEntry(0x927C, std::vector<uint64_t>(400, 7), kUndefined), PointerEntry(0xA005, 4)}};
    Directory gps{{RationalEntry(0x0002, {{52, 1}, {30, 1}, {0, 1}})}};
    Directory interop{{AsciiEntry(0x0001, "R98")}};
    tiff.directories = {ifd0, ifd1, exif, gps, interop};
    tiff.thumbnail = Thumbnail(300);
    const Bytes bytes = ExifFile(tiff);

    const Measured clean = MeasureRead(bytes, ZARVO_ALL_VALUE_BYTES);
    ASSERT_EQ(clean.result, 0);
    ASSERT_GT(clean.items, 10);
    ASSERT_GT(clean.counts.allocations, 0);
    EXPECT_EQ(clean.counts.liveBytes, 0);
    for (int64_t n = 0; n < clean.counts.allocations; ++n) {
        const TempFile file(bytes);
        Measured m;
        zarvo_counting::Start();
        zarvo_counting::FailAllocation(n);
        m.result = ZarvoRead(file.c_str(), nullptr, CountItem, &m, nullptr);
        m.counts = zarvo_counting::Stop();
        EXPECT_EQ(m.result, ZARVO_E_NO_MEMORY) << "allocation " << n << " of " << clean.counts.allocations;
        EXPECT_LT(m.items, clean.items) << "allocation " << n;
        EXPECT_EQ(m.counts.liveBytes, 0) << "memory kept after allocation " << n << " failed";
        if (HasFailure()) return;
    }
}

}  // namespace
