// Memory that runs out in the middle of an enumeration: for a few rich
// files, every allocation of the call is made to fail in turn (the
// platform's BSTRs and arrays, the readers' payload buffers and texts, the
// bounded reader's windows, the directory bookkeeping), and each time the
// call ends with -1, without a crash, and gives back everything it took.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "Counting.h"
#include "Deflate.h"
#include "ExifBuilder.h"
#include "Id3Builder.h"
#include "Platform.h"
#include "TempFile.h"
#include "Zarvo.h"

#ifndef ZARVO_CORPUS_DIR
#  define ZARVO_CORPUS_DIR ""
#endif

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
namespace id3 = zarvo_test::id3;
namespace fs = std::filesystem;

enum class Reader { Exif, Id3 };

struct Sample {
    std::string name;
    Reader reader;
    Bytes bytes;
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

Bytes RichMp3() {
    ByteBuilder frames;
    frames.Append(id3::Frame("TIT2", std::string("\0A title", 8)))
        .Append(id3::Frame("TPE1", std::string("\x01\xFF\xFE" "a\0b\0", 7)))
        .Append(id3::Frame("APIC", std::vector<uint8_t>(3000, 0x5A)))
        .Append(id3::Frame("TXXX", std::string()))
        .Append(id3::Frame("PRIV", std::vector<uint8_t>(70000, 0x11)));  // larger than a window
    ByteBuilder file = id3::TagHeader(4, 0x40, static_cast<uint32_t>(frames.Size() + 12 + 64));
    file.SyncSafe32(12).Repeat(0, 8).Append(frames).Repeat(0, 64);
    file.Append(id3::Trailer("Title", "Artist", "Album", "1999", "Comment", 17).Build());
    return file.Data();
}

Bytes RichJpeg(Order order) {
    Tiff tiff;
    tiff.order = order;
    Directory ifd0{{AsciiEntry(0x010F, "Maker"), AsciiEntry(0x0110, "A model name longer than short"),
                    RationalEntry(0x011A, {{72, 1}}), ExifPointer(2), ShortEntry(0x0112, {6})}};
    ifd0.next = 1;
    Directory ifd1{{ShortEntry(0x0103, {6}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(900)}};
    Directory exif{{RationalEntry(0x829A, {{1, 250}}), DoubleEntry(0x9206, {0.1, 2.5}), FloatEntry(0x920A, {5.8f}),
                    ByteEntry(0x927C, std::vector<uint64_t>(400, 7), kUndefined), LongEntry(0xA002, {4000}),
                    ShortEntry(0x8827, {100, 200, 400}), RationalEntry(0x9204, {{0xFFFFFFFF, 3}}, kSRational)}};
    tiff.directories = {ifd0, ifd1, exif};
    tiff.thumbnail.assign(900, 0xC3);
    return ExifFile(tiff);
}

std::vector<Sample> Samples() {
    std::vector<Sample> samples = {
        {"rich MP3", Reader::Id3, RichMp3()},
        {"rich little-endian JPEG", Reader::Exif, RichJpeg(Order::Little)},
        {"rich big-endian JPEG", Reader::Exif, RichJpeg(Order::Big)},
    };
    // Two real files when the corpus is there: a camera's photograph with
    // a maker note and a thumbnail, and an MP3 with both kinds of tag.
    const fs::path corpus = ZARVO_CORPUS_DIR;
    const std::pair<const char*, Reader> real[] = {
        {"jpeg/exif-samples/jpg/Canon_40D.jpg", Reader::Exif},
        {"mp3/mutagen/tests/data/id3v1v2-combined.mp3", Reader::Id3},
    };
    for (const auto& [path, reader] : real) {
        std::error_code error;
        if (!fs::is_regular_file(corpus / path, error)) continue;
        std::ifstream in(corpus / path, std::ios::binary);
        samples.push_back({path, reader, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return samples;
}

EnumResult RunSample(const Sample& sample, const std::string& path) {
    zarvo_counting::CurrentTally() = zarvo_counting::Tally();
    return sample.reader == Reader::Exif ? EnumExifTags(path.c_str(), zarvo_counting::TallyItem, 0)
                                         : EnumID3Tags(path.c_str(), zarvo_counting::TallyItem, 0);
}

class AllocationFailureWalk : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zarvo_counting::CountsOperatorNew())
            << "operator new does not reach the counters (under valgrind, run with "
               "--soname-synonyms=somalloc=nouserintercepts)";
    }
};

// Every allocation the call makes, of any kind, failed in turn.
TEST_F(AllocationFailureWalk, EveryAllocationOfTheCallFailsCleanly) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        const TempFile file(sample.bytes);
        ASSERT_EQ(RunSample(sample, file.Name()), ZARVO_OK);
        const int64_t items = zarvo_counting::CurrentTally().items;
        ASSERT_GT(items, 5);

        zarvo_counting::Start();
        ASSERT_EQ(RunSample(sample, file.Name()), ZARVO_OK);
        const zarvo_counting::Counts clean = zarvo_counting::Stop();
        ASSERT_GT(clean.allocations, items) << "every item takes at least one allocation";
        EXPECT_EQ(clean.liveBytes, 0) << "a clean call keeps memory";

        for (int64_t n = 0; n < clean.allocations; ++n) {
            zarvo_counting::Start();
            zarvo_counting::FailAllocation(n);
            const EnumResult result = RunSample(sample, file.Name());
            const zarvo_counting::Counts counts = zarvo_counting::Stop();
            EXPECT_EQ(result, ZARVO_ERROR) << "allocation " << n << " of " << clean.allocations;
            EXPECT_LT(zarvo_counting::CurrentTally().items, items) << "allocation " << n;
            EXPECT_EQ(counts.liveBytes, 0) << "memory kept after allocation " << n << " failed";
            EXPECT_EQ(zarvo::platform::LiveValueAllocations(), 0) << "allocation " << n;
            if (HasFailure()) return;
        }
    }
}

// Reads each sample through ZarvoRead once cleanly, then with every
// allocation of the call failed in turn: each gives ZARVO_E_NO_MEMORY and
// keeps nothing.
void ExpectEveryAllocationOfZarvoReadFailsCleanly(const std::vector<Sample>& samples) {
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const TempFile file(sample.bytes);
        const std::string path = file.Path().u8string();
        zarvo_counting::CurrentTally() = zarvo_counting::Tally();
        zarvo_counting::Start();
        ASSERT_EQ(ZarvoRead(path.c_str(), nullptr, zarvo_counting::TallyZarvoItem, nullptr, nullptr), 0);
        const zarvo_counting::Counts clean = zarvo_counting::Stop();
        const int64_t items = zarvo_counting::CurrentTally().items;
        EXPECT_EQ(clean.liveBytes, 0) << "a clean call keeps memory";

        for (int64_t n = 0; n < clean.allocations; ++n) {
            zarvo_counting::CurrentTally() = zarvo_counting::Tally();
            ZarvoStatus status = {sizeof status};
            zarvo_counting::Start();
            zarvo_counting::FailAllocation(n);
            const int32_t result = ZarvoRead(path.c_str(), nullptr, zarvo_counting::TallyZarvoItem, nullptr, &status);
            const zarvo_counting::Counts counts = zarvo_counting::Stop();
            EXPECT_EQ(result, ZARVO_E_NO_MEMORY) << "allocation " << n << " of " << clean.allocations;
            EXPECT_EQ(status.code, result);
            EXPECT_LE(zarvo_counting::CurrentTally().items, items) << "allocation " << n;
            EXPECT_EQ(counts.liveBytes, 0) << "memory kept after allocation " << n << " failed";
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// ZarvoRead over the same files.
TEST_F(AllocationFailureWalk, EveryAllocationOfZarvoReadFailsCleanly) {
    ExpectEveryAllocationOfZarvoReadFailsCleanly(Samples());
}

// The containers besides JPEG, built in code where their readers gather
// bytes into memory (several extents, inflated and hex-decoded text), and
// the corpus's RAW files when the corpus is there; and an MP3 whose MPEG
// properties come from a Xing and a LAME header.
std::vector<Sample> ContainerSamples() {
    namespace box = zarvo_test::container;
    Tiff tiff;
    tiff.directories = {Directory{{AsciiEntry(0x010F, "Maker"), AsciiEntry(0x0110, "A model name longer than short"),
                                   RationalEntry(0x011A, {{72, 1}}), ShortEntry(0x0112, {6})}}};
    const Bytes structure = tiff.Build();
    const Bytes block = box::ExifBlock(structure);
    const uint32_t half = static_cast<uint32_t>(block.size() / 2);
    const Bytes ftyp = box::Ftyp("heic", {"mif1"});
    // The item's two extents lie in idat (construction method 1).
    const Bytes heif = box::Join(
        {ftyp, box::FullBox("meta", 0,
                            box::Join({box::Iinf({{2, "Exif"}}),
                                       box::Iloc(2, 1, {{0, half}, {half, static_cast<uint32_t>(block.size()) - half}}),
                                       box::Box("idat", block)}))});
    const Bytes png = box::Join(
        {box::PngSignature(),
         box::PngChunk("zTXt", box::Join({box::Text("Raw profile type exif"), Bytes{0, 0},
                                          zarvo_test::Deflated(box::RawProfileText("exif", structure))})),
         box::PngChunk("IEND", {})});
    box::Xing xing;
    xing.frames = 100;
    xing.bytes = 41700;
    xing.lame = true;
    xing.delay = 576;
    std::vector<Sample> samples = {
        {"HEIF of two extents", Reader::Exif, heif},
        {"PNG with a zTXt raw profile", Reader::Exif, png},
        {"MP3 with Xing and LAME", Reader::Id3, box::Join({xing.Frame(), box::Repeated(box::MpegFrame(), 3)})},
    };
    const fs::path corpus = ZARVO_CORPUS_DIR;
    for (const char* path : {"formats/exiftool/DNG.dng", "formats/exiftool/CanonRaw.cr3", "formats/exiftool/FujiFilm.raf",
                             "formats/exiftool/Panasonic.rw2", "formats/exiftool/RIFF.webp"}) {
        std::error_code error;
        if (!fs::is_regular_file(corpus / path, error)) continue;
        std::ifstream in(corpus / path, std::ios::binary);
        samples.push_back({path, Reader::Exif, Bytes(std::istreambuf_iterator<char>(in), {})});
    }
    return samples;
}

TEST_F(AllocationFailureWalk, EveryAllocationOfZarvoReadFailsCleanlyInTheContainers) {
    ExpectEveryAllocationOfZarvoReadFailsCleanly(ContainerSamples());
}

// The platform layer's own switch: its Nth BSTR or array block fails.
TEST_F(AllocationFailureWalk, EveryValueAllocationFailsCleanly) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        const TempFile file(sample.bytes);
        int64_t n = 0;
        for (;; ++n) {
            ASSERT_LT(n, 100000) << "the value allocations never run out";
            zarvo::platform::FailValueAllocationAfter(n);
            const EnumResult result = RunSample(sample, file.Name());
            zarvo::platform::FailValueAllocationAfter(-1);
            EXPECT_EQ(zarvo::platform::LiveValueAllocations(), 0) << "value allocation " << n;
            if (result == ZARVO_OK) break;  // the call made fewer than n + 1
            EXPECT_EQ(result, ZARVO_ERROR) << "value allocation " << n;
            if (HasFailure()) return;
        }
        EXPECT_GT(n, zarvo_counting::CurrentTally().items / 2) << "values allocated";
    }
}

}  // namespace
