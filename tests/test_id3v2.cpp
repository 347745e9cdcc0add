// The ID3v2 walk: tag header, footer and extended header, the frames and
// the remaining count, and files that end too early.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Id3Builder.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using zarvo_test::ByteBuilder;
using zarvo_test::Item;
using zarvo_test::Recorder;
using zarvo_test::TempFile;
namespace id3 = zarvo_test::id3;

using Names = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Files are padded with zero bytes to at least this size, so that the
// trailer step can read its 128 bytes and finds no trailer.
constexpr size_t kMinimumFile = 256;

Bytes Content(size_t size, uint8_t seed = 1) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

struct Outcome {
    EnumResult result;
    std::vector<Item> items;
    Names names;
};

Outcome Walk(const ByteBuilder& bytes, size_t stopAt = Recorder::kNever) {
    TempFile file(bytes);
    Recorder rec(stopAt);
    EnumResult result = EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData());
    return {result, rec.Items(), rec.Names()};
}

// A tag header followed by the given frames, padded to kMinimumFile.
ByteBuilder Tag(uint8_t version, uint8_t flags, uint32_t tagSize, const std::vector<ByteBuilder>& frames) {
    ByteBuilder b = id3::TagHeader(version, flags, tagSize);
    for (const ByteBuilder& frame : frames) b.Append(frame);
    return b.PadTo(kMinimumFile);
}

TEST(Id3v2, FramesArriveAsStoredBytes) {
    const Bytes title = {0x03, 'S', 'o', 'n', 'g'};
    const Bytes picture = Content(100, 7);
    Outcome out = Walk(Tag(4, 0, 200, {id3::Frame("TIT2", title), id3::Frame("APIC", picture)}));
    EXPECT_EQ(out.result, ZARVO_OK);
    ASSERT_EQ(out.names, (Names{"TIT2", "APIC"}));
    for (const Item& item : out.items) {
        EXPECT_TRUE(item.IsBytes()) << item.name;
        EXPECT_EQ(item.dims, 1u) << item.name;
        EXPECT_EQ(item.elementSize, 1u) << item.name;
        EXPECT_EQ(item.lower, 0) << item.name;
    }
    EXPECT_EQ(out.items[0].bytes, title);
    EXPECT_EQ(out.items[0].upper, 4);
    EXPECT_EQ(out.items[1].bytes, picture);
    EXPECT_EQ(out.items[1].upper, 99);
}

// Neither the unsynchronisation flag nor the frame flags change the bytes.
TEST(Id3v2, NothingIsDecoded) {
    const Bytes raw = {0xFF, 0x00, 0xE0, 0x01, 0xFF, 0x00};
    Outcome out = Walk(Tag(3, 0x80, 100, {id3::Frame("TXXX", raw, 0xFFFF), id3::Frame("TALB", raw, 0x00C0)}));
    EXPECT_EQ(out.result, ZARVO_OK);
    ASSERT_EQ(out.names, (Names{"TXXX", "TALB"}));
    EXPECT_EQ(out.items[0].bytes, raw);
    EXPECT_EQ(out.items[1].bytes, raw);
}

// The tag size is sync-safe with the top bits ignored: a frame of exactly
// the decoded size uses up the tag, so a frame after it is not walked.
TEST(Id3v2, TagSizeIsDecodedFromSyncSafeForm) {
    struct Case {
        std::vector<uint8_t> sizeBytes;
        size_t firstFrame;  // header and content
        Names expected;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x00, 0x02, 0x01}, 257, {"AAAA"}},          // 257, not 513
        {{0x00, 0x00, 0x02, 0x01}, 256, {"AAAA", "BBBB"}},  // one byte left
        {{0x80, 0x80, 0x82, 0x81}, 257, {"AAAA"}},          // top bits ignored
        {{0x7F, 0x7F, 0x7F, 0x7F}, 257, {"AAAA", "BBBB"}},  // 268435455
        {{0xFF, 0xFF, 0xFF, 0xFF}, 257, {"AAAA", "BBBB"}},  // the same 268435455
    };
    for (const Case& c : cases) {
        ByteBuilder b = id3::TagHeaderRawSize(4, 0, {c.sizeBytes[0], c.sizeBytes[1], c.sizeBytes[2], c.sizeBytes[3]});
        b.Append(id3::Frame("AAAA", Content(c.firstFrame - 10))).Append(id3::Frame("BBBB", "b")).PadTo(kMinimumFile * 2);
        Outcome out = Walk(b);
        EXPECT_EQ(out.result, ZARVO_OK) << "first frame " << c.firstFrame;
        EXPECT_EQ(out.names, c.expected) << "size bytes " << std::hex << int{c.sizeBytes[0]} << " "
                                         << int{c.sizeBytes[1]} << " " << int{c.sizeBytes[2]} << " "
                                         << int{c.sizeBytes[3]} << ", first frame " << std::dec << c.firstFrame;
    }
}

TEST(Id3v2, VersionsUpToFourAreWalkedAlike) {
    for (int version = 0; version <= 255; ++version) {
        // Version 2 and lower keep the 10-byte frame header with a 4-byte identifier.
        Outcome out = Walk(Tag(static_cast<uint8_t>(version), 0, 100,
                               {id3::Frame("TT2", "a"), id3::Frame("TIT2", "b")}));
        EXPECT_EQ(out.result, ZARVO_OK) << "version " << version;
        if (version <= 4) {
            EXPECT_EQ(out.names, (Names{"TT2", "TIT2"})) << "version " << version;
        } else {
            EXPECT_TRUE(out.names.empty()) << "version " << version;
        }
    }
}

TEST(Id3v2, MissingIdentifierMeansNoTag) {
    for (const std::string start : {"id3", "ID2", "XD3", "Id3"}) {
        ByteBuilder b = Tag(3, 0, 100, {id3::Frame("TIT2", "a")});
        for (size_t i = 0; i < 3; ++i) b[i] = static_cast<uint8_t>(start[i]);
        Outcome out = Walk(b);
        EXPECT_EQ(out.result, ZARVO_OK) << start;
        EXPECT_TRUE(out.names.empty()) << start;
    }
    // A tag not at offset 0 is not looked for.
    ByteBuilder shifted;
    shifted.U8(0).Append(Tag(3, 0, 100, {id3::Frame("TIT2", "a")}));
    Outcome out = Walk(shifted);
    EXPECT_EQ(out.result, ZARVO_OK);
    EXPECT_TRUE(out.names.empty());
}

TEST(Id3v2, FooterShortensTheTagByTen) {
    const std::vector<ByteBuilder> twoEmpty = {id3::Frame("AAAA", Bytes{}), id3::Frame("BBBB", Bytes{})};
    EXPECT_EQ(Walk(Tag(4, 0x10, 10, twoEmpty)).names, Names{});
    EXPECT_EQ(Walk(Tag(4, 0x10, 20, twoEmpty)).names, Names{"AAAA"});
    EXPECT_EQ(Walk(Tag(4, 0x10, 21, twoEmpty)).names, (Names{"AAAA", "BBBB"}));
    EXPECT_EQ(Walk(Tag(4, 0x00, 20, twoEmpty)).names, (Names{"AAAA", "BBBB"}));
    EXPECT_EQ(Walk(Tag(4, 0x10, 5, twoEmpty)).result, ZARVO_OK);
}

// Flag bits other than footer and extended header are ignored: the first
// frame header is read right after the tag header.
TEST(Id3v2, OtherFlagsSkipNothing) {
    for (uint8_t flags : {0x80, 0x20, 0xA0, 0x8F, 0x01}) {
        Outcome out = Walk(Tag(3, flags, 100, {id3::Frame("TIT2", "a")}));
        EXPECT_EQ(out.result, ZARVO_OK) << "flags " << int{flags};
        EXPECT_EQ(out.names, Names{"TIT2"}) << "flags " << int{flags};
    }
}

// An extended header of 12 bytes: the first frame header lies at offset 22
// and the tag has 12 bytes less for frames.
TEST(Id3v2, ExtendedHeaderIsSkippedByItsOwnSize) {
    for (uint8_t version : {3, 4}) {
        auto build = [&](uint32_t tagSize) {
            ByteBuilder b = id3::TagHeader(version, 0x40, tagSize);
            // The rest of the extended header looks like a frame header.
            b.SyncSafe32(12).Str("JUNK").U32(0);
            EXPECT_EQ(b.Size(), 22u);
            b.Append(id3::Frame("AAAA", "12345")).Append(id3::Frame("BBBB", Bytes{}));
            return b.PadTo(kMinimumFile);
        };
        Outcome exact = Walk(build(12 + 15));
        EXPECT_EQ(exact.result, ZARVO_OK);
        EXPECT_EQ(exact.names, Names{"AAAA"}) << "version " << int{version};
        Outcome more = Walk(build(12 + 16));
        EXPECT_EQ(more.names, (Names{"AAAA", "BBBB"})) << "version " << int{version};
        ASSERT_FALSE(more.items.empty());
        EXPECT_EQ(more.items[0].bytes, (Bytes{'1', '2', '3', '4', '5'}));
    }
}

// An extended header size below 4 moves the position back: the walk goes on
// at offset 10 + size, inside the size field itself.
TEST(Id3v2, ExtendedHeaderSmallerThanItsSizeFieldMovesBack) {
    {
        // Size 0: the frame header is the size field at offset 10.
        ByteBuilder b = id3::TagHeader(4, 0x40, 100);
        b.Bytes({0x80, 0x80, 0x80, 0x80}).U32(3).U16(0).Str("abc");
        Outcome out = Walk(b.PadTo(kMinimumFile));
        EXPECT_EQ(out.result, ZARVO_OK);
        ASSERT_EQ(out.names, Names{"\x80\x80\x80\x80"});
        EXPECT_EQ(out.items[0].bytes, (Bytes{'a', 'b', 'c'}));
    }
    {
        // Size 2: the frame header starts at offset 12, two bytes into the size field.
        ByteBuilder b = id3::TagHeader(4, 0x40, 100);
        b.Bytes({0x00, 0x00, 0x80, 0x82}).Str("AB").U32(2).U16(0).Str("xy");
        Outcome out = Walk(b.PadTo(kMinimumFile));
        EXPECT_EQ(out.result, ZARVO_OK);
        ASSERT_EQ(out.names, Names{"\x80\x82" "AB"});
        EXPECT_EQ(out.items[0].bytes, (Bytes{'x', 'y'}));
    }
    {
        // The count loses only the 2: a tag of 2 + 12 bytes holds that frame and
        // one empty frame, a tag of 2 + 22 also the next.
        auto build = [](uint32_t tagSize) {
            ByteBuilder b = id3::TagHeader(4, 0x40, tagSize);
            b.Bytes({0x00, 0x00, 0x80, 0x82}).Str("AB").U32(2).U16(0).Str("xy");
            b.Append(id3::Frame("CCCC", Bytes{})).Append(id3::Frame("DDDD", Bytes{}));
            return b.PadTo(kMinimumFile);
        };
        EXPECT_EQ(Walk(build(2 + 12)).names, Names{"\x80\x82" "AB"});
        EXPECT_EQ(Walk(build(2 + 22)).names, (Names{"\x80\x82" "AB", "CCCC"}));
        EXPECT_EQ(Walk(build(2 + 23)).names, (Names{"\x80\x82" "AB", "CCCC", "DDDD"}));
    }
}

TEST(Id3v2, ExtendedHeaderLargerThanTheTagEndsTheWalk) {
    ByteBuilder b = id3::TagHeader(3, 0x40, 20);
    b.SyncSafe32(30).Repeat(0, 26).Append(id3::Frame("TIT2", "a"));
    Outcome out = Walk(b.PadTo(kMinimumFile));
    EXPECT_EQ(out.result, ZARVO_OK);
    EXPECT_TRUE(out.names.empty());
}

TEST(Id3v2, ExtendedHeaderBeyondTheFileIsAnError) {
    ByteBuilder b = id3::TagHeader(4, 0x40, 0x0FFFFFFF);
    b.SyncSafe32(0x0FFFFF00).Append(id3::Frame("TIT2", "a"));
    Outcome out = Walk(b.PadTo(kMinimumFile));
    EXPECT_EQ(out.result, ZARVO_ERROR);
    EXPECT_TRUE(out.names.empty());
}

TEST(Id3v2, VersionFourFrameSizeIsPlainNotSyncSafe) {
    const Bytes content = Content(256);
    Outcome out = Walk(Tag(4, 0, 266 + 11, {id3::Frame("APIC", content), id3::Frame("TIT2", "t")}));
    EXPECT_EQ(out.result, ZARVO_OK);
    ASSERT_EQ(out.names, (Names{"APIC", "TIT2"}));
    EXPECT_EQ(out.items[0].bytes.size(), 256u);
    EXPECT_EQ(out.items[0].bytes, content);
    EXPECT_EQ(out.items[1].bytes, Bytes{'t'});
}

TEST(Id3v2, EmptyFrameIsAnEmptyArray) {
    Outcome out = Walk(Tag(3, 0, 100, {id3::Frame("TIT2", Bytes{}), id3::Frame("TPE1", "p")}));
    EXPECT_EQ(out.result, ZARVO_OK);
    ASSERT_EQ(out.names, (Names{"TIT2", "TPE1"}));
    const Item& empty = out.items[0];
    EXPECT_TRUE(empty.IsBytes());
    EXPECT_EQ(empty.dims, 1u);
    EXPECT_EQ(empty.lower, 0);
    EXPECT_EQ(empty.upper, -1);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(out.items[1].bytes, Bytes{'p'});
}

TEST(Id3v2, IdentifierEndsAtItsFirstZeroByte) {
    ByteBuilder b = id3::TagHeader(3, 0, 200);
    b.Bytes({'A', 'B', 0, 0}).U32(1).U16(0).U8('1');
    b.Bytes({'A', 0, 'C', 'D'}).U32(1).U16(0).U8('2');
    b.Bytes({0x01, 0xFF, ' ', '~'}).U32(1).U16(0).U8('3');
    b.Bytes({0, 'B', 'C', 'D'}).U32(1).U16(0).U8('4');  // ends the walk
    b.Append(id3::Frame("TIT2", "5"));
    Outcome out = Walk(b.PadTo(kMinimumFile));
    EXPECT_EQ(out.result, ZARVO_OK);
    EXPECT_EQ(out.names, (Names{"AB", "A", "\x01\xFF ~"}));
}

TEST(Id3v2, TagSizeZeroHoldsNoFrame) {
    for (uint32_t size : {0u, 1u}) {
        Outcome out = Walk(Tag(3, 0, size, {id3::Frame("TIT2", "a")}));
        EXPECT_EQ(out.result, ZARVO_OK);
        // A size of 1 still lets the first frame be read: the count is above zero.
        EXPECT_EQ(out.names, size == 0 ? Names{} : Names{"TIT2"}) << "size " << size;
    }
}

TEST(Id3v2, FramesFillingTheTagExactly) {
    // Right after the tag: a frame header that must not be walked.
    Outcome out = Walk(Tag(4, 0, 3 * 12, {id3::Frame("AAAA", "aa"), id3::Frame("BBBB", "bb"),
                                           id3::Frame("CCCC", "cc"), id3::Frame("DDDD", "dd")}));
    EXPECT_EQ(out.result, ZARVO_OK);
    EXPECT_EQ(out.names, (Names{"AAAA", "BBBB", "CCCC"}));
}

TEST(Id3v2, FramePastTheEndOfTheTagIsReportedInFull) {
    const Bytes content = Content(100);
    Outcome out = Walk(Tag(3, 0, 20, {id3::Frame("APIC", content), id3::Frame("TIT2", "t")}));
    EXPECT_EQ(out.result, ZARVO_OK);
    ASSERT_EQ(out.names, Names{"APIC"});
    EXPECT_EQ(out.items[0].bytes, content);
}

TEST(Id3v2, FramePastTheEndOfTheFileIsAnErrorAfterEarlierFrames) {
    ByteBuilder b = Tag(3, 0, 5000, {id3::Frame("TIT2", "t"), id3::FrameHeader("APIC", 1000)});
    ASSERT_LT(b.Size(), 1000u);
    Outcome out = Walk(b);
    EXPECT_EQ(out.result, ZARVO_ERROR);
    EXPECT_EQ(out.names, Names{"TIT2"});

    // Content one byte short of the declared size, at the very end of the file.
    ByteBuilder exact = id3::TagHeader(3, 0, 5000);
    exact.Append(id3::Frame("TIT2", "t")).Append(id3::FrameHeader("APIC", 300)).Bytes(Content(299));
    Outcome shortByOne = Walk(exact);
    EXPECT_EQ(shortByOne.result, ZARVO_ERROR);
    EXPECT_EQ(shortByOne.names, Names{"TIT2"});

    // The same content complete: reported, then the next header cannot be read.
    ByteBuilder complete = id3::TagHeader(3, 0, 5000);
    complete.Append(id3::Frame("TIT2", "t")).Append(id3::Frame("APIC", Content(300)));
    Outcome headerCut = Walk(complete);
    EXPECT_EQ(headerCut.result, ZARVO_ERROR);
    EXPECT_EQ(headerCut.names, (Names{"TIT2", "APIC"}));

    // A frame header cut off by the end of the file.
    ByteBuilder partial = complete;
    partial.Bytes({'T', 'P', 'E', '1', 0});
    Outcome partialHeader = Walk(partial);
    EXPECT_EQ(partialHeader.result, ZARVO_ERROR);
    EXPECT_EQ(partialHeader.names, (Names{"TIT2", "APIC"}));
}

#if defined(__linux__)
// The peak of the process's virtual memory, in kB.
long VmPeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}
#endif

// A declared size far beyond the file fails at once, without memory being
// obtained for it.
TEST(Id3v2, HugeDeclaredFrameSizeInASmallFile) {
#if defined(__linux__)
    const long peakBefore = VmPeakKb();
#endif
    for (uint32_t size : {0x7FFFFFF0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x10000000u}) {
        Outcome out = Walk(Tag(4, 0, 0x0FFFFFFF, {id3::Frame("TIT2", "t"), id3::FrameHeader("APIC", size)}));
        EXPECT_EQ(out.result, ZARVO_ERROR) << "size 0x" << std::hex << size;
        EXPECT_EQ(out.names, Names{"TIT2"}) << "size 0x" << std::hex << size;
    }
#if defined(__linux__)
    const long peakAfter = VmPeakKb();
    ASSERT_GT(peakBefore, 0);
    EXPECT_LT(peakAfter - peakBefore, 200L * 1024) << "virtual memory grew by " << (peakAfter - peakBefore) << " kB";
#endif
}

TEST(Id3v2, StopAtTheFirstFrame) {
    Outcome out = Walk(Tag(3, 0, 100, {id3::Frame("TIT2", "a"), id3::Frame("TPE1", "b")}), 0);
    EXPECT_EQ(out.result, ZARVO_OK);
    EXPECT_EQ(out.names, Names{"TIT2"});
}

}  // namespace
