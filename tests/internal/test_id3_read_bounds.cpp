// What a hostile MP3 can make ZarvoRead's ID3 reader spend: no inflation
// beyond a frame's declared size (nor beyond what its compressed bytes
// can honestly hold), no allocation beyond the file for sizes it declares,
// and no read of a value the host declined through max_value_bytes.
// Allocations and reads are counted through the wraps of Counting.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Counting.h"
#include "Deflate.h"
#include "Id3Builder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using namespace zarvo_test;
using zarvo_counting::Counts;
namespace id3 = zarvo_test::id3;

struct Measured {
    int32_t result = 0;
    int64_t items = 0;
    uint32_t warnings = 0;
    Counts counts;
};

int ZARVO_CALL CountItem(const ZarvoItem*, void* user) {
    ++*static_cast<int64_t*>(user);
    return 1;
}

Measured MeasureRead(const Bytes& bytes, uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES) {
    const TempFile file(bytes);
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = ZARVO_READER_ID3;
    options.max_value_bytes = maxValueBytes;
    ZarvoStatus status{};
    status.size = sizeof status;
    Measured m;
    zarvo_counting::Start();
    m.result = ZarvoRead(file.c_str(), &options, CountItem, &m.items, &status);
    m.counts = zarvo_counting::Stop();
    m.warnings = status.warnings;
    return m;
}

class Id3ReadBounds : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(zarvo_counting::CountsOperatorNew())
            << "operator new does not reach the counters (under valgrind, run with "
               "--soname-synonyms=somalloc=nouserintercepts)";
    }
};

Bytes CompressedFrameTag(uint8_t version, uint32_t declared, const Bytes& stream) {
    ByteBuilder stored;
    if (version == 4) stored.SyncSafe32(declared);
    else stored.U32(declared);
    stored.Bytes(stream);
    const ByteBuilder frame = version == 4 ? id3::Frame24("PRIV", stored.Data(), 0x0009)
                                           : id3::Frame("PRIV", stored.Data(), 0x0080);
    return id3::Tag(version, 0, frame.Data(), 16).Data();
}

constexpr uint64_t kMiB = 1024 * 1024;

// A stream of 16 MiB of zeros (16 KiB of file) declared as 100 bytes:
// inflation stops at the declared size; nothing near the stream's real
// size is ever asked for.
TEST_F(Id3ReadBounds, ZipBombInflatesNoFurtherThanDeclared) {
    const Bytes bomb = Deflated(Bytes(16 * kMiB, 0));
    for (uint8_t version : {3, 4}) {
        SCOPED_TRACE(int(version));
        const Measured m = MeasureRead(CompressedFrameTag(version, 100, bomb));
        EXPECT_EQ(m.result, 0);
        EXPECT_EQ(m.items, 1);
        EXPECT_EQ(m.warnings, 1u);
        EXPECT_LT(m.counts.largestRequest, 1 * kMiB);
        EXPECT_LT(static_cast<uint64_t>(m.counts.peakBytes), 1 * kMiB);
    }
}

// The largest size the library inflates to, declared by a stream of a few
// bytes: the buffer is sized by what those bytes can inflate to.
TEST_F(Id3ReadBounds, DeclaredSizeBeyondTheStreamObtainsNothingForIt) {
    const Bytes small = Deflated(Bytes(10, 'x'));
    const Measured m = MeasureRead(CompressedFrameTag(3, ZARVO_MAX_INFLATED_BYTES, small));
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.items, 1);
    EXPECT_LT(m.counts.largestRequest, 1 * kMiB);
}

// A tag declaring 256 MiB, with tag-level unsynchronisation (read whole),
// in a file of a few KiB: nothing larger than the file is asked for.
TEST_F(Id3ReadBounds, UnsynchronisedTagObtainsNoMoreThanTheFile) {
    ByteBuilder b = id3::TagHeader(3, 0x80, 0x0FFFFFFF);
    b.Append(id3::Frame("TIT2", std::string("\0title", 6))).PadTo(4096, 0x11);
    const Measured m = MeasureRead(b.Data());
    EXPECT_EQ(m.result, 0);
    EXPECT_LE(m.counts.largestRequest, 64 * 1024u + 4096u);
}

// A 4 MiB picture over the host's bound is neither read nor held, and the
// frame after it still comes.
TEST_F(Id3ReadBounds, ValueOverTheBoundIsNeverRead) {
    const Bytes file = id3::Tag(4, 0,
                                [] {
                                    ByteBuilder body;
                                    body.Append(id3::Frame24("TIT2", std::string("\0Song", 5)))
                                        .Append(id3::Frame24("APIC", Bytes(4 * kMiB, 0x5A)))
                                        .Append(id3::Frame24("TALB", std::string("\0Album", 6)));
                                    return body.Data();
                                }(),
                                64)
                           .Data();
    const Measured m = MeasureRead(file, 1000);
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.items, 3);
    EXPECT_LT(m.counts.bytesRead, 512 * 1024u);
    EXPECT_LT(m.counts.largestRequest, 512 * 1024u);
}

}  // namespace
