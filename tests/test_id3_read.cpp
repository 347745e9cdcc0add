// ID3 through ZarvoRead: the frames of ID3v2.2, ID3v2.3 and ID3v2.4 tags,
// each by its version's rules, and the ID3v1 trailer, from files built in
// code.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Deflate.h"
#include "Id3Builder.h"
#include "ReadRecorder.h"
#include "Zarvo.h"

namespace {

using zarvo_test::ByteBuilder;
using zarvo_test::Deflated;
namespace id3 = zarvo_test::id3;
using Bytes = std::vector<uint8_t>;

using zarvo_test::ReadRun;

// The file read by the ID3 reader; the host stops at the item of index
// stopAt (counted from 0).
ReadRun Read(const Bytes& bytes, uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES,
             size_t stopAt = zarvo_test::ReadRecorder::kNever) {
    return zarvo_test::ReadFile(bytes, ZARVO_READER_ID3, maxValueBytes, stopAt);
}

// The leading zero is the ID3 encoding byte for Latin-1, so the result is one byte longer than the
// string: Text("Title") is 6 bytes. The expected offsets below count on this.
Bytes Text(const std::string& text) {
    Bytes bytes{0x00};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Each byte is 13 more than the one before, modulo 256. As 13 is odd, 256 bytes pass before the
// pattern repeats, so data read from a slightly wrong offset does not compare equal.
Bytes Content(size_t size, uint8_t seed = 1) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

// Joins raw byte runs in the order given. It adds no sizes or headers, so a caller that needs a
// size field writes it as one of the parts.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Gives the frames back to back without a tag header, which is what id3::Tag takes as the tag's
// content and what the tag-level unsynchronisation is applied to.
Bytes Body(std::initializer_list<ByteBuilder> frames) {
    ByteBuilder b;
    for (const ByteBuilder& frame : frames) b.Append(frame);
    return b.Data();
}

// ---- The frames of each version ----

TEST(Id3Read, Version22FramesHaveSixByteHeaders) {
    // A v2.2 frame header is a 3-byte identifier and a 3-byte size with no flags, so two frames of
    // "Title" and "Artist" take 12 and 13 bytes after the 10-byte tag header.
    const Bytes file = id3::Tag(2, 0, Body({id3::Frame22("TT2", Text("Title")), id3::Frame22("TP1", Text("Artist"))}), 20);
    const ReadRun r = Read(file);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.Names(), (std::vector<std::string>{"ID3v2_2:TT2", "ID3v2_2:TP1"}));
    // The three identifier characters are packed with the first one highest: 'T' is 0x54 and '2'
    // is 0x32, which gives 0x545432.
    EXPECT_EQ(r.items[0].tag, 0x545432u);
    EXPECT_EQ(r.items[0].flags, 0u);
    EXPECT_EQ(r.items[0].data, Text("Title"));
    EXPECT_EQ(r.items[0].offset, 16);
    // The first content starts at 10 + 6 = 16. Its 6 bytes and the 6-byte header of TP1 put the
    // second content at 28. A reader that used the 10-byte headers of later versions would miss
    // it.
    EXPECT_EQ(r.items[1].offset, 16 + 6 + 6);
    EXPECT_FALSE(r.items[0].hasText);
    EXPECT_EQ(r.status.warnings, 0u);
}

// extendedHeader holds the header complete with its size field. It may be empty, for a tag that
// sets the flag and has frames straight after the tag header.
struct ExtendedHeaderCase {
    const char* what;
    uint8_t version;
    Bytes extendedHeader;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const ExtendedHeaderCase& c, std::ostream* os) { *os << c.what; }

class Id3ReadExtendedHeader : public testing::TestWithParam<ExtendedHeaderCase> {};

// ID3v2.3 counts the extended header's size without its four size bytes,
// ID3v2.4 with them, in sync-safe form.
TEST_P(Id3ReadExtendedHeader, FramesFollowIt) {
    const ExtendedHeaderCase& c = GetParam();
    // The two builders differ in how they write the size. The content is 5 bytes, and below 128
    // the sync-safe and the plain form are the same four bytes, so this test depends on the
    // extended header alone.
    const ByteBuilder frame = c.version == 4 ? id3::Frame24("TIT2", Text("Song")) : id3::Frame("TIT2", Text("Song"));
    // Tag flag 0x40 announces an extended header.
    const Bytes file = id3::Tag(c.version, 0x40, Join({c.extendedHeader, frame.Data()}), 10);
    const ReadRun r = Read(file);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.items.size(), 1u) << c.what;
    EXPECT_EQ(r.items[0].data, Text("Song"));
    // Tag header, extended header and frame header come before the content. The cases give 10 + 10
    // + 10 = 30, 10 + 14 + 10 = 34, 10 + 6 + 10 = 26 and, with no extended header, 20.
    EXPECT_EQ(r.items[0].offset, static_cast<int64_t>(10 + c.extendedHeader.size() + 10));
}

// In v2.3 a size of 6 means 4 + 6 = 10 bytes and a size of 10 means 14, the last four being the
// CRC. In v2.4 a size of 6 is the whole header. In the last case the four bytes where a size would
// stand are the identifier TIT2, and the walk has to start there.
INSTANTIATE_TEST_SUITE_P(Cases, Id3ReadExtendedHeader,
                         testing::Values(ExtendedHeaderCase{"v2.3, 6 bytes after the size", 3, {0, 0, 0, 6, 0, 0, 0, 0, 0, 0}},
                                         ExtendedHeaderCase{"v2.3 with CRC", 3, {0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4}},
                                         ExtendedHeaderCase{"v2.4, 6 bytes in all", 4, {0, 0, 0, 6, 1, 0}},
                                         ExtendedHeaderCase{"flag set, no header (mutagen)", 3, {}}));

// The fault the old walk had: a v2.4 frame of 128 bytes or more read with
// a plain size swallows what follows. Older iTunes wrote v2.4 tags with
// plain sizes; the reading that meets more valid frames decides.
TEST(Id3Read, Version24SizesSyncSafeOrPlain) {
    // syncSafe picks the builder of the frames, and pictureSize has to be 128 or more, since
    // smaller sizes look the same in both forms.
    struct SizeCase {
        const char* what;
        bool syncSafe;
        size_t pictureSize;
    };
    // 5000 in sync-safe form is 00 00 27 08, which read as a plain number is 9992, past the end of
    // the tag. 300 as a plain number is 00 00 01 2C, which read as sync-safe is 128 + 44 = 172, a
    // place inside the picture. No byte of either has its top bit set, so one size field alone
    // cannot tell the forms apart.
    for (const SizeCase& c : {SizeCase{"sync-safe", true, 5000}, SizeCase{"plain, as iTunes wrote", false, 300}}) {
        SCOPED_TRACE(c.what);
        const auto frame = [&c](const std::string& id, const Bytes& content) {
            return c.syncSafe ? id3::Frame24(id, content) : id3::Frame(id, content);
        };
        const Bytes picture = Content(c.pictureSize, 3);
        const Bytes file =
            id3::Tag(4, 0, Body({frame("TIT2", Text("Song")), frame("APIC", picture), frame("TALB", Text("Album"))}), 64);
        const ReadRun r = Read(file);
        ASSERT_EQ(r.result, 0);
        ASSERT_EQ(r.Names(), (std::vector<std::string>{"ID3v2_4:TIT2", "ID3v2_4:APIC", "ID3v2_4:TALB"}));
        EXPECT_EQ(r.items[1].data, picture);
        // Tag header 10, the TIT2 frame 10 + 5, and the header of APIC 10.
        EXPECT_EQ(r.items[1].offset, 10 + 15 + 10);
        // The album is found just when the picture's size was read in the right form, because its
        // header lies directly behind the picture.
        EXPECT_EQ(r.items[2].data, Text("Album"));
    }
}

// ---- Unsynchronisation ----

const Bytes kFalseSyncs = {0x01, 0xFF, 0xE7, 0x02, 0xFF, 0x00, 0x03, 0xFF};

// The sample holds the patterns that matter: FF before a byte from E0 on, FF before a zero that
// belongs to the data, and FF as the last byte.
TEST(Id3Read, TagLevelUnsynchronisationIsUndoneBeforeTheWalk) {
    for (uint8_t version : {2, 3}) {
        SCOPED_TRACE(int(version));
        const ByteBuilder first = version == 2 ? id3::Frame22("PIC", kFalseSyncs) : id3::Frame("APIC", kFalseSyncs);
        const ByteBuilder second = version == 2 ? id3::Frame22("TT2", Text("T")) : id3::Frame("TIT2", Text("T"));
        // The frames are built first and the whole body is unsynchronised afterwards, so the frame
        // sizes count the 8 original bytes and not the longer stored run. A walk over the stored
        // bytes would look for the second frame too early.
        const Bytes file = id3::Tag(version, 0x80, id3::Unsynchronised(Body({first, second})), 8);
        const ReadRun r = Read(file);
        ASSERT_EQ(r.result, 0);
        ASSERT_EQ(r.items.size(), 2u);
        EXPECT_EQ(r.items[0].data, kFalseSyncs);
        EXPECT_TRUE(r.items[0].flags & ZARVO_ITEM_UNSYNCHRONISED);
        // An offset of -1 says that the data is not one run of bytes in the file: the stored form
        // has extra zeros in it.
        EXPECT_EQ(r.items[0].offset, -1);
        EXPECT_EQ(r.items[1].data, Text("T"));
    }
}

// Some writers set the flag on bytes never unsynchronised (an FF before a
// byte from E0 on): mutagen then takes the bytes as stored, and so does
// the reader.
TEST(Id3Read, UnsynchronisationFlagOnPlainBytesLeavesThemAsStored) {
    // FF FB cannot occur in unsynchronised data, which shows that the flag is wrong here. FF 00 is
    // the pair that would lose its zero if the flag were followed anyway, so equal data proves
    // that nothing was removed.
    const Bytes plain = {0x01, 0xFF, 0xFB, 0xFF, 0x00, 0x02};
    const Bytes file = id3::Tag(3, 0x80, Body({id3::Frame("PRIV", plain)}), 4);
    const ReadRun r = Read(file);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].data, plain);
    EXPECT_FALSE(r.items[0].flags & ZARVO_ITEM_UNSYNCHRONISED);
    EXPECT_EQ(r.items[0].offset, 20);
}

TEST(Id3Read, Version24FrameUnsynchronisationAndDataLengthAreUndone) {
    ByteBuilder stored;
    // The data length comes first and gives the size after decoding, 8, while the frame's own size
    // counts the stored bytes, including these four and the inserted zeros.
    stored.SyncSafe32(static_cast<uint32_t>(kFalseSyncs.size())).Bytes(id3::Unsynchronised(kFalseSyncs));
    // Frame flag 0x0002 stands for unsynchronisation and 0x0001 for the data length in front of
    // the content. The walk reaches TIT2 by the stored size.
    const Bytes file = id3::Tag(4, 0, Body({id3::Frame24("PRIV", stored.Data(), 0x0003), id3::Frame24("TIT2", Text("T"))}), 8);
    const ReadRun r = Read(file);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.items.size(), 2u);
    EXPECT_EQ(r.items[0].data, kFalseSyncs);
    // The frame's own flags stay in the item as stored, and the library adds its own bits to them.
    EXPECT_EQ(r.items[0].flags, 0x0003u | ZARVO_ITEM_UNSYNCHRONISED);
    EXPECT_EQ(r.items[0].offset, -1);
    EXPECT_EQ(r.items[1].data, Text("T"));
}

// In v2.4 the tag's flag stands for every frame's.
TEST(Id3Read, Version24TagFlagUnsynchronisesEveryFrame) {
    // The content is unsynchronised inside the frame, so the frame size counts stored bytes,
    // unlike in v2.3, where the whole body is treated after the sizes are set. No frame flag is
    // passed here, so the tag flag 0x80 is the one sign of it.
    const Bytes file = id3::Tag(4, 0x80, Body({id3::Frame24("PRIV", id3::Unsynchronised(kFalseSyncs))}), 8);
    const ReadRun r = Read(file);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].data, kFalseSyncs);
}

// ---- Format flags: grouping, compression, encryption ----

struct FlagCase {
    const char* what;
    uint8_t version;
    uint16_t flags;
    // This includes the extra fields that the flags call for, such as a group byte or a size, in
    // the order of the version.
    Bytes stored;      // the frame's content as stored
    // Equal to stored when the content is encrypted or cannot be inflated, and without the extra
    // fields otherwise.
    Bytes expected;    // the item's data
    // The bits that the library adds to the frame's own flags; zero when the content was not
    // inflated or found encrypted.
    uint32_t libraryFlags;
    // It is 21 when a group byte is left out in front, and -1 when the data was inflated and so
    // lies nowhere in the file.
    int64_t offset;    // the item's: 20 is the content's first byte
    uint32_t warnings;
};

// The constants from here on are built from one another, and objects at namespace scope in one
// file are initialised from top to bottom. Moving kDeflated or kValueSize above kValue would use
// it before it is constructed.
const Bytes kValue = Text("A value long enough to be worth compressing, compressing, compressing.");
const Bytes kDeflated = Deflated(kValue);
// Half of the stream is cut off, so inflating runs out of input before the stream's end.
const Bytes kDamagedStream = [] {
    Bytes bytes = kDeflated;
    bytes.resize(bytes.size() / 2);
    return bytes;
}();

// v2.3 writes the size before a compressed content as a plain number, v2.4 in sync-safe form.
// kValue is 71 bytes with its encoding byte, so here both give 00 00 00 47.
Bytes U32(uint32_t value) { return ByteBuilder().U32(value).Data(); }
Bytes SyncSafe(uint32_t value) { return ByteBuilder().SyncSafe32(value).Data(); }
const uint32_t kValueSize = static_cast<uint32_t>(kValue.size());

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.what; }

class Id3ReadFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(Id3ReadFlags, ContentIsDecodedByTheFlags) {
    const FlagCase& c = GetParam();
    const ByteBuilder frame = c.version == 4 ? id3::Frame24("TXXX", c.stored, c.flags) : id3::Frame("TXXX", c.stored, c.flags);
    // The TIT2 frame behind the tested one shows that the walk moves on by the stored size,
    // whether or not the content could be decoded.
    const Bytes file = id3::Tag(c.version, 0, Body({frame, c.version == 4 ? id3::Frame24("TIT2", Text("T")) : id3::Frame("TIT2", Text("T"))}), 4);
    const ReadRun r = Read(file);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.items.size(), 2u) << c.what;
    EXPECT_EQ(r.items[0].data, c.expected) << c.what;
    EXPECT_EQ(r.items[0].flags, c.flags | c.libraryFlags) << c.what;
    EXPECT_EQ(r.items[0].offset, c.offset) << c.what;
    EXPECT_EQ(r.status.warnings, c.warnings) << c.what;
    EXPECT_EQ(r.items[1].data, Text("T")) << c.what;
}

// The same bit differs by version: 0x0040 is encryption in v2.3 and grouping in v2.4. The order
// differs too: with 0x00A0 the v2.3 content starts with the size and then the group byte, with
// 0x0049 the v2.4 content starts with the group byte. An encrypted frame keeps its method byte
// 0x81 in the data. When inflating fails, or gives more than the declared 70 of 71 bytes, the item
// is the stored content with its size field, at offset 20, with one warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3ReadFlags,
    testing::Values(
        FlagCase{"v2.3 grouped", 3, 0x0020, Join({{0x07}, kValue}), kValue, 0, 21, 0},
        FlagCase{"v2.4 grouped", 4, 0x0040, Join({{0x07}, kValue}), kValue, 0, 21, 0},
        FlagCase{"v2.3 compressed", 3, 0x0080, Join({U32(kValueSize), kDeflated}), kValue, ZARVO_ITEM_INFLATED, -1, 0},
        FlagCase{"v2.4 compressed", 4, 0x0009, Join({SyncSafe(kValueSize), kDeflated}), kValue, ZARVO_ITEM_INFLATED, -1, 0},
        FlagCase{"v2.4 compressed, grouped", 4, 0x0049, Join({{0x07}, SyncSafe(kValueSize), kDeflated}), kValue,
                 ZARVO_ITEM_INFLATED, -1, 0},
        FlagCase{"v2.3 compressed and grouped", 3, 0x00A0, Join({U32(kValueSize), {0x07}, kDeflated}), kValue,
                 ZARVO_ITEM_INFLATED, -1, 0},
        FlagCase{"v2.3 encrypted", 3, 0x0040, Join({{0x81}, kValue}), Join({{0x81}, kValue}), ZARVO_ITEM_ENCRYPTED, 20, 0},
        FlagCase{"v2.4 encrypted", 4, 0x0004, Join({{0x81}, kValue}), Join({{0x81}, kValue}), ZARVO_ITEM_ENCRYPTED, 20, 0},
        FlagCase{"v2.3 damaged stream", 3, 0x0080, Join({U32(kValueSize), kDamagedStream}),
                 Join({U32(kValueSize), kDamagedStream}), 0, 20, 1},
        FlagCase{"v2.4 damaged stream", 4, 0x0009, Join({SyncSafe(kValueSize), kDamagedStream}),
                 Join({SyncSafe(kValueSize), kDamagedStream}), 0, 20, 1},
        FlagCase{"v2.3 stream longer than declared", 3, 0x0080, Join({U32(kValueSize - 1), kDeflated}),
                 Join({U32(kValueSize - 1), kDeflated}), 0, 20, 1},
        FlagCase{"v2.3 declared beyond the library's bound", 3, 0x0080,
                 Join({U32(ZARVO_MAX_INFLATED_BYTES + 1u), kDeflated}),
                 Join({U32(ZARVO_MAX_INFLATED_BYTES + 1u), kDeflated}), 0, 20, 1}));

// A small declared size over a stream that inflates to a megabyte: the
// reader stops at the declared size and delivers the frame as stored.
TEST(Id3Read, ZipBombIsCappedAtTheDeclaredSize) {
    // A megabyte of zeros deflates to a small stream, so the file stays small while the output
    // would be over ten thousand times the 100 bytes declared below.
    const Bytes bomb = Deflated(Bytes(1 << 20, 0));
    for (uint8_t version : {3, 4}) {
        SCOPED_TRACE(int(version));
        const Bytes stored = Join({version == 4 ? SyncSafe(100) : U32(100), bomb});
        const ByteBuilder frame = version == 4 ? id3::Frame24("PRIV", stored, 0x0009) : id3::Frame("PRIV", stored, 0x0080);
        const ReadRun r = Read(id3::Tag(version, 0, frame.Data(), 4));
        ASSERT_EQ(r.result, 0);
        ASSERT_EQ(r.items.size(), 1u);
        EXPECT_EQ(r.items[0].data, stored);
        // The frame's own compression flag is still set; the missing library flag is what tells a
        // host that the data is the stored stream.
        EXPECT_FALSE(r.items[0].flags & ZARVO_ITEM_INFLATED);
        EXPECT_EQ(r.status.warnings, 1u);
    }
}

// ---- max_value_bytes ----

TEST(Id3Read, LargeFramesAreLeftUnreadAndTheWalkGoesOn) {
    const Bytes picture = Content(5000, 3);
    const Bytes file = id3::Tag(4, 0,
                                Body({id3::Frame24("TIT2", Text("Song")), id3::Frame24("APIC", picture),
                                      id3::Frame24("TALB", Text("Album"))}),
                                10);
    // The bound of 1000 lies between the text frames of 5 and 6 bytes and the picture of 5000.
    const ReadRun r = Read(file, 1000);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.items.size(), 3u);
    EXPECT_TRUE(r.items[0].hasData);
    EXPECT_FALSE(r.items[1].hasData);
    EXPECT_EQ(r.items[1].flags, ZARVO_ITEM_NOT_READ);
    // The size is still reported for a value that was not read, and the offset 10 + 15 + 10 = 35
    // tells where it lies, so a host can fetch it by itself.
    EXPECT_EQ(r.items[1].dataSize, 5000u);
    EXPECT_EQ(r.items[1].offset, 35);
    EXPECT_EQ(r.items[2].data, Text("Album"));
}

// A compressed frame whose inflated size is over the bound is not
// inflated: its stored content, which is within the bound, is delivered as
// stored (every unread value is over the bound, whatever its kind).
TEST(Id3Read, CompressedFrameOverTheBoundIsNotInflated) {
    const Bytes stored = Join({U32(kValueSize), kDeflated});
    // The bound is 70, one less than the inflated size of 71. The case needs the size field and
    // the stream together to fit in 70 bytes, which the repeated words in kValue make possible; a
    // less regular text could break it.
    const ReadRun r = Read(id3::Tag(3, 0, id3::Frame("TXXX", stored, 0x0080).Data(), 4), kValueSize - 1);
    ASSERT_EQ(r.items.size(), 1u);
    // Neither the inflated bit nor the not-read bit is added.
    EXPECT_EQ(r.items[0].flags, 0x0080u);
    EXPECT_TRUE(r.items[0].hasData);
    EXPECT_EQ(r.items[0].data, stored);
    EXPECT_EQ(r.items[0].dataSize, stored.size());
    EXPECT_EQ(r.items[0].offset, 20);
}

// ---- Damage and the walk's end ----

struct DamageCase {
    const char* what;
    Bytes file;
    // The names of the items in order, with the ID3v1 fields last where the file has a trailer.
    std::vector<std::string> names;
    uint32_t warnings;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }

class Id3ReadDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(Id3ReadDamage, FramesBeforeTheDamageStand) {
    const DamageCase& c = GetParam();
    const ReadRun r = Read(c.file);
    // Damage is told through the warnings count; the read itself still succeeds.
    EXPECT_EQ(r.result, 0) << c.what;
    EXPECT_EQ(r.Names(), c.names) << c.what;
    EXPECT_EQ(r.status.warnings, c.warnings) << c.what;
}

// The trailer has to be the last 128 bytes of the file, so this is applied to the finished file.
Bytes WithTrailer(Bytes file) {
    const Bytes trailer = id3::Trailer("V1 title").Build();
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

// The trailer gives these six items even when fields are empty, as they are here apart from the
// title. A Track item would come before Genre, but needs the version 1.1 form of the comment.
const std::vector<std::string> kV1 = {"ID3v1:Title", "ID3v1:Artist", "ID3v1:Album", "ID3v1:Year",
                                      "ID3v1:Comment", "ID3v1:Genre"};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// In the first case the tag has 40 bytes: TIT2 takes 12 and the header of TALB 10, which leaves 18
// for a declared 100. The truncated file has two warnings, as both the tag and the frame run past
// its end. A bad identifier is stepped over by its frame's size, while a zero identifier ends the
// walk without a warning, so the TALB behind the padding is not reported. The extended header
// declares 0x60 = 96 bytes in a tag of 16. A tag that is refused does not keep the trailer from
// being read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3ReadDamage,
    testing::Values(
        DamageCase{"frame past the tag",
                   WithTrailer(Join({id3::TagHeader(3, 0, 40).Data(), id3::Frame("TIT2", Text("T")).Data(),
                                     id3::FrameHeader("TALB", 100).Data(), Bytes(40 - 12 - 10, 1)})),
                   Then({"ID3v2_3:TIT2"}, kV1), 1},
        DamageCase{"tag past the file",
                   Join({id3::TagHeader(4, 0, 4000).Data(), id3::Frame24("TIT2", Text("T")).Data(),
                         id3::Frame24("TALB", Text("A")).Data(), Bytes(50, 0)}),
                   {"ID3v2_4:TIT2", "ID3v2_4:TALB"}, 1},
        DamageCase{"truncated inside a frame",
                   Join({id3::TagHeader(3, 0, 4000).Data(), id3::Frame("TIT2", Text("T")).Data(),
                         id3::FrameHeader("APIC", 3000).Data(), Bytes(20, 7)}),
                   {"ID3v2_3:TIT2"}, 2},
        DamageCase{"invalid identifier skipped",
                   WithTrailer(id3::Tag(3, 0,
                                        Body({id3::Frame("TIT2", Text("T")), id3::Frame("ti t", Text("x")),
                                              id3::Frame("TALB", Text("A"))}),
                                        10)),
                   Then({"ID3v2_3:TIT2", "ID3v2_3:TALB"}, kV1), 1},
        DamageCase{"padding ends the walk",
                   id3::Tag(3, 0, Body({id3::Frame("TIT2", Text("T")), ByteBuilder().Repeat(0, 20),
                                        id3::Frame("TALB", Text("A"))})),
                   {"ID3v2_3:TIT2"}, 0},
        DamageCase{"empty frames dropped",
                   id3::Tag(3, 0, Body({id3::FrameHeader("TPE1", 0), id3::Frame("TIT2", Text("T"))}), 4),
                   {"ID3v2_3:TIT2"}, 0},
        DamageCase{"v2.3 frame with a v2.2 name",
                   id3::Tag(3, 0, Body({id3::Frame("TT2", Text("T"))}), 4), {"ID3v2_3:TT2"}, 0},
        DamageCase{"version 2.5 ignored", WithTrailer(id3::Tag(5, 0, Body({id3::Frame("TIT2", Text("T"))}), 4)),
                   kV1, 0},
        DamageCase{"version 2.0 ignored", WithTrailer(id3::Tag(0, 0, Body({id3::Frame("TIT2", Text("T"))}), 4)),
                   kV1, 0},
        DamageCase{"undefined tag flag", WithTrailer(id3::Tag(3, 0x08, Body({id3::Frame("TIT2", Text("T"))}), 4)),
                   kV1, 1},
        DamageCase{"compressed v2.2 tag", WithTrailer(id3::Tag(2, 0x40, Body({id3::Frame22("TT2", Text("T"))}), 4)),
                   kV1, 1},
        DamageCase{"size not sync-safe",
                   WithTrailer(Join({id3::TagHeaderRawSize(3, 0, {0, 0, 0, 0x80}).Data(),
                                     id3::Frame("TIT2", Text("T")).Data(), Bytes(0x80, 0)})),
                   kV1, 1},
        DamageCase{"extended header past the tag",
                   id3::Tag(3, 0x40, Join({{0, 0, 0, 0x60}, id3::Frame("TIT2", Text("T")).Data()})), {}, 1},
        DamageCase{"v2.4 footer after the frames",
                   Join({id3::Tag(4, 0x10, Body({id3::Frame24("TIT2", Text("T"))})).Data(),
                         ByteBuilder().Str("3DI").U8(4).U8(0).U8(0x10).SyncSafe32(15).Data()}),
                   {"ID3v2_4:TIT2"}, 0}));

// ---- ID3v1 ----

TEST(Id3Read, TrailerFieldsAsMutagenReadsThem) {
    // The escape stands at the end of its string because a hex digit after it would become part of
    // it. The byte E9 is Latin-1 and is expected as the UTF-8 pair C3 A9.
    id3::Trailer trailer("Title  ", "Art\xE9", "Album", "1999", "A comment", 17);
    Bytes file = Join({Bytes(200, 0x55), trailer.Build().Data()});
    const ReadRun r = Read(file);
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.Names(), kV1);
    EXPECT_EQ(r.Named("Title").text, "Title");
    // The data is the whole 30-byte field, while the text has its trailing spaces removed. The
    // field starts at 200 + 3, after the identifier.
    EXPECT_EQ(r.Named("Title").dataSize, 30u);
    EXPECT_EQ(r.Named("Title").offset, 203);
    EXPECT_EQ(r.Named("Artist").text, "Art\xC3\xA9");
    EXPECT_EQ(r.Named("Year").text, "1999");
    EXPECT_EQ(r.Named("Comment").text, "A comment");
    EXPECT_EQ(r.Named("Comment").dataSize, 30u);
    EXPECT_EQ(r.Named("Genre").text, "17");
    EXPECT_EQ(r.Named("Genre").data, Bytes{17});
    // The genre is the last byte of the trailer: 200 + 127.
    EXPECT_EQ(r.Named("Genre").offset, 327);
    EXPECT_EQ(r.items[0].tag, 0u);
}

TEST(Id3Read, TrailerTrackNumberOfVersion11) {
    Bytes trailer = id3::Trailer("T", "", "", "", "Comment", 255).Build();
    // The comment field covers bytes 97 to 126. A zero at 125 followed by a nonzero byte at 126
    // marks version 1.1, where byte 126 is the track and the comment shrinks from 30 to 28 bytes.
    trailer[126] = 7;  // comment byte 29 stays zero
    const ReadRun r = Read(Join({Bytes(10, 0), trailer}));
    ASSERT_EQ(r.Names(), (std::vector<std::string>{"ID3v1:Title", "ID3v1:Artist", "ID3v1:Album", "ID3v1:Year",
                                                  "ID3v1:Comment", "ID3v1:Track", "ID3v1:Genre"}));
    EXPECT_EQ(r.Named("Comment").dataSize, 28u);
    EXPECT_EQ(r.Named("Track").text, "7");
    EXPECT_EQ(r.Named("Track").offset, 10 + 126);
    EXPECT_EQ(r.Named("Genre").text, "255");
}

// Items come in file order: the ID3v2 frames, then the trailer.
TEST(Id3Read, FramesComeBeforeTheTrailer) {
    const ReadRun r = Read(WithTrailer(id3::Tag(3, 0, Body({id3::Frame("TIT2", Text("T"))}), 4)));
    EXPECT_EQ(r.Names(), Then({"ID3v2_3:TIT2"}, kV1));
}

TEST(Id3Read, HostCanStop) {
    // The stop comes at item 0, so neither the second frame nor the trailer is delivered, and the
    // result is still success.
    const ReadRun r = Read(WithTrailer(id3::Tag(3, 0, Body({id3::Frame("TIT2", Text("T")), id3::Frame("TALB", Text("A"))}), 4)),
                           ZARVO_ALL_VALUE_BYTES, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"ID3v2_3:TIT2"}));
}

TEST(Id3Read, FileWithoutTagsGivesNoItems) {
    // The sizes are an empty file, one shorter than a tag header, one byte less than a trailer,
    // exactly a trailer's length, and a longer file. The FF filler spells neither identifier.
    for (size_t size : {0, 5, 127, 128, 4000}) {
        const ReadRun r = Read(Bytes(size, 0xFF));
        EXPECT_EQ(r.result, 0) << size;
        EXPECT_TRUE(r.items.empty()) << size;
    }
}

}  // namespace
