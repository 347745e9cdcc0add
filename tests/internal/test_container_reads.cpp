// What ZarvoRead's container readers cost in reads of the file: each
// container holds its Exif (a TIFF structure of some 40 KB, walked in many
// small reads) behind a megabyte of image data, and the reader must bring
// in the range it walks with one read where the container says where it
// lies, instead of a small read at each new place. Reads are counted
// through the wraps of Counting.h.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "Counting.h"
#include "ExifBuilder.h"
#include "Id3Builder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::container;
namespace ex = zarvo_test::exif;

constexpr size_t kImageData = 1024 * 1024;
constexpr size_t kTexts = 800;  // IFD0 entries, each with a 40-byte text after the directory

// IFD0 of kTexts ASCII entries (of private tags, none a pointer) whose texts follow the directory: some 42 KB.
Bytes LargeTiff() {
    ex::Directory ifd0;
    for (size_t i = 0; i < kTexts; ++i) {
        ifd0.entries.push_back(ex::AsciiEntry(static_cast<uint16_t>(0xE000 + i), std::string(39, 'a' + i % 26)));
    }
    ex::Tiff tiff;
    tiff.directories = {ifd0};
    return tiff.Build();
}

// A TIFF file whose IFD0 holds kEntries entries with their values in place
// (some 24 KB of directory), after image data.
constexpr size_t kEntries = 2000;
Bytes TiffWithLargeDirectory() {
    ex::Directory ifd0;
    for (size_t i = 0; i < kEntries; ++i) ifd0.entries.push_back(ex::ShortEntry(static_cast<uint16_t>(0xF000 + i), {7}));
    ex::Tiff tiff;
    tiff.directories = {ifd0};
    tiff.storedFirst = static_cast<uint32_t>(8 + kImageData);
    Bytes directory = tiff.Build();  // header, then the directory at 8
    Bytes file(directory.begin(), directory.begin() + 8);
    file.resize(8 + kImageData, 0x55);
    file.insert(file.end(), directory.begin() + 8, directory.end());
    return file;
}

Bytes Png(const Bytes& tiff) {
    return Join({PngSignature(), PngChunk("IHDR", Bytes(13, 0)), PngChunk("IDAT", Bytes(kImageData, 0x55)),
                 PngChunk("eXIf", tiff), PngChunk("IEND", {})});
}

Bytes WebP(const Bytes& tiff) {
    return Webp({RiffChunk("VP8X", Bytes(10, 0)), RiffChunk("VP8 ", Bytes(kImageData, 0x55)), RiffChunk("EXIF", tiff)});
}

Bytes Jxl(const Bytes& tiff) {
    return Join({Box("JXL ", {0x0D, 0x0A, 0x87, 0x0A}), Ftyp("jxl ", {"jxl "}), Box("jxlc", Bytes(kImageData, 0x55)),
                 Box("Exif", ExifBlock(tiff))});
}

// HEIF whose Exif item lies in mdat, after the image data.
Bytes Heif(const Bytes& tiff) {
    const Bytes block = ExifBlock(tiff);
    const Bytes ftyp = Ftyp("heic", {"mif1", "heic"});
    const auto metaOf = [&](uint32_t exifAt) {
        return FullBox("meta", 0,
                       Join({Iinf({{1, "hvc1"}, {2, "Exif"}}), Iloc(2, 0, {{exifAt, static_cast<uint32_t>(block.size())}})}));
    };
    const auto exifAt = static_cast<uint32_t>(ftyp.size() + metaOf(0).size() + 8 + kImageData);
    return Join({ftyp, metaOf(exifAt), Box("mdat", Join({Bytes(kImageData, 0x55), block}))});
}

// CR3 whose Canon box (CMT1) comes after a track of image data.
Bytes Cr3(const Bytes& tiff) {
    static const Bytes kUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    return Join({Ftyp("crx ", {"crx ", "isom"}),
                 Box("moov", Join({Box("trak", Bytes(kImageData, 0x55)), Box("uuid", Join({kUuid, Box("CMT1", tiff)}))}))});
}

struct ReadsCase {
    const char* name;
    Bytes file;
    int64_t items;
    int64_t mostReads;
};

void PrintTo(const ReadsCase& c, std::ostream* os) { *os << c.name; }

class ContainerReads : public ::testing::TestWithParam<ReadsCase> {};

int ZARVO_CALL CountItem(const ZarvoItem*, void* user) {
    ++*static_cast<int64_t*>(user);
    return 1;
}

// What one ZarvoRead call of the file costs; its result must be 0 and its
// items as many as expected.
zarvo_counting::Counts CountedRead(const Bytes& bytes, int64_t expectedItems) {
    const TempFile file(bytes);
    int64_t items = 0;
    zarvo_counting::Start();
    const int32_t result = ZarvoRead(file.c_str(), nullptr, CountItem, &items, nullptr);
    const zarvo_counting::Counts counts = zarvo_counting::Stop();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(items, expectedItems);
    return counts;
}

TEST_P(ContainerReads, BringInTheExifWithOneRead) {
    const ReadsCase& c = GetParam();
    const zarvo_counting::Counts counts = CountedRead(c.file, c.items);
    EXPECT_LE(counts.reads, c.mostReads) << "bytes read: " << counts.bytesRead;
    // Nothing of the image data is read but what the first read takes in.
    EXPECT_LT(counts.bytesRead, c.file.size() - kImageData + 8 * 1024);
}

// The most reads: the file's first bytes; where the Exif lies after the
// image data, the header of its box or chunk there, which takes in a few
// KB of what follows; the rest of the Exif (or of the directory) with one
// more. HEIF's meta box stands in the first bytes: its extent is one read.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerReads,
                         testing::Values(ReadsCase{"TIFF file, large directory", TiffWithLargeDirectory(),
                                                   static_cast<int64_t>(kEntries), 3},
                                         ReadsCase{"PNG eXIf", Png(LargeTiff()), static_cast<int64_t>(kTexts), 3},
                                         ReadsCase{"WebP EXIF", WebP(LargeTiff()), static_cast<int64_t>(kTexts), 3},
                                         ReadsCase{"JPEG XL Exif box", Jxl(LargeTiff()), static_cast<int64_t>(kTexts), 3},
                                         ReadsCase{"HEIF Exif item", Heif(LargeTiff()), static_cast<int64_t>(kTexts), 2},
                                         ReadsCase{"CR3 CMT1", Cr3(LargeTiff()), static_cast<int64_t>(kTexts), 3}),
                         [](const testing::TestParamInfo<ReadsCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

// ---- A photo and an MP3 as users have them ----

// What ZarvoRead reads of them: only the bytes the walk needs, in as few
// reads as their layout allows, with the values handed over where they
// stand in those bytes rather than copied out of them first.
struct TypicalCase {
    const char* name;
    Bytes file;
    int64_t items;
    int64_t reads;
    uint64_t mostBytesRead;
    uint64_t largestRequestBelow;  // no allocation of a value's size
};

void PrintTo(const TypicalCase& c, std::ostream* os) { *os << c.name; }

class TypicalFileReads : public ::testing::TestWithParam<TypicalCase> {};

TEST_P(TypicalFileReads, ReadOnlyWhatTheWalkNeeds) {
    const TypicalCase& c = GetParam();
    const zarvo_counting::Counts counts = CountedRead(c.file, c.items);
    EXPECT_EQ(counts.reads, c.reads) << "bytes read: " << counts.bytesRead;
    EXPECT_LE(counts.bytesRead, c.mostBytesRead);
    if (zarvo_counting::CountsOperatorNew()) EXPECT_LT(counts.largestRequest, c.largestRequestBelow);
}

constexpr size_t kThumbnail = 15000;
constexpr size_t kMakerNote = 900;

// A phone's photo: IFD0, the Exif directory with a maker note, IFD1 and
// its thumbnail, all in one APP1 segment of some 16 KB that the head read
// does not hold whole, then a megabyte of image data.
Bytes Photo() {
    ex::Directory ifd0;
    ifd0.entries = {ex::AsciiEntry(0x010F, "Maker"), ex::ExifPointer(1)};
    ifd0.next = 2;
    ex::Directory exifIfd;
    exifIfd.entries = {ex::RationalEntry(0x829A, {{1, 100}}),
                       ex::ByteEntry(0x927C, std::vector<uint64_t>(kMakerNote, 0x41), ex::kUndefined)};
    ex::Directory ifd1;
    ifd1.entries = {ex::ThumbnailOffsetEntry(), ex::ThumbnailLengthEntry(static_cast<uint32_t>(kThumbnail))};
    ex::Tiff tiff;
    tiff.directories = {ifd0, exifIfd, ifd1};
    tiff.thumbnail = ex::Thumbnail(kThumbnail);
    ex::Jpeg jpeg;
    jpeg.trailer = Bytes(kImageData, 0x55);
    return ex::ExifFile(tiff, nullptr, nullptr, jpeg);
}

// A 128 kbit/s MP3 with a small ID3v2.4 tag, its frames filling a
// megabyte, and an ID3v1 trailer.
Bytes Mp3() {
    const Bytes tag = zarvo_test::id3::Tag(4, 0, zarvo_test::id3::Frame24("TIT2", std::string("\0Song", 5)).Data(), 64).Data();
    return Join({tag, Repeated(MpegFrame(), kImageData / 417), zarvo_test::id3::Trailer("Song", "Artist").Build().Data()});
}

// The photo: its head, then the rest of the segment. The MP3: its head,
// which holds the tag and the first frames, then the trailer.
INSTANTIATE_TEST_SUITE_P(Files, TypicalFileReads,
                         testing::Values(TypicalCase{"Photo", Photo(), 7, 2, 4096 + kThumbnail + kMakerNote + 1024,
                                                     kThumbnail},
                                         TypicalCase{"Mp3", Mp3(), 13, 2, 4096 + 128, 4096}),
                         [](const testing::TestParamInfo<TypicalCase>& info) { return std::string(info.param.name); });

}  // namespace
