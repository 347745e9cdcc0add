// host/'s look at a file before it is read (ReadFileSigns): the first bytes
// and the trailer's "TAG" on files built here, at the sizes where a bound
// could be off by one, and the paths that are no plain file, which must give
// false at once (a pipe without a writer must not hold the look up).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "ReaderChoice.h"
#include "TempFile.h"

namespace {

using zarvo_test::TempDir;

// size bytes of filler, with text written at offset.
std::vector<uint8_t> BytesWith(size_t size, size_t offset, const std::string& text) {
    std::vector<uint8_t> bytes(size, 0x55);
    if (offset <= size && text.size() <= size - offset) std::memcpy(bytes.data() + offset, text.data(), text.size());
    return bytes;
}

struct SignsCase {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t headSize;
    bool jpegStart;
    bool id3Start;
    bool tagTrailer;
};

TEST(ReadFileSigns, HeadAndTrailerAtTheirBounds) {
    const std::vector<SignsCase> cases = {
        {"empty", {}, 0, false, false, false},
        {"shorter than the head", {0xFF, 0xD8, 0xFF}, 3, true, false, false},
        {"exactly the head", BytesWith(zarvo::kinds::kHeadSize, 0, "ID3"), zarvo::kinds::kHeadSize, false, true, false},
        {"longer than the head", BytesWith(1000, 0, "\xFF\xD8"), zarvo::kinds::kHeadSize, true, false, false},
        // A trailer is the last 128 bytes: a file of 127 has none, even
        // when it starts with "TAG".
        {"127 bytes starting with TAG", BytesWith(127, 0, "TAG"), zarvo::kinds::kHeadSize, false, false, false},
        {"128 bytes starting with TAG", BytesWith(128, 0, "TAG"), zarvo::kinds::kHeadSize, false, false, true},
        {"129 bytes, TAG at 1", BytesWith(129, 1, "TAG"), zarvo::kinds::kHeadSize, false, false, true},
        {"129 bytes, TAG at 0 only", BytesWith(129, 0, "TAG"), zarvo::kinds::kHeadSize, false, false, false},
        {"1 MiB, TAG 128 from the end", BytesWith(1 << 20, (1 << 20) - 128, "TAG"), zarvo::kinds::kHeadSize, false,
         false, true},
        {"1 MiB, TAG 127 from the end", BytesWith(1 << 20, (1 << 20) - 127, "TAG"), zarvo::kinds::kHeadSize, false,
         false, false},
        {"TA at the trailer, cut", BytesWith(128, 0, "TA"), zarvo::kinds::kHeadSize, false, false, false},
    };
    const TempDir dir;
    for (size_t i = 0; i < cases.size(); ++i) {
        const SignsCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("file" + std::to_string(i), c.bytes);
        zhost::FileSigns signs;
        ASSERT_TRUE(zhost::ReadFileSigns(path, signs));
        EXPECT_EQ(signs.head.size, c.headSize);
        const std::vector<uint8_t> head(signs.head.bytes, signs.head.bytes + std::min(signs.head.size, c.headSize));
        EXPECT_EQ(head, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(head.size())));
        EXPECT_EQ(signs.jpegStart, c.jpegStart);
        EXPECT_EQ(signs.id3Start, c.id3Start);
        EXPECT_EQ(signs.tagTrailer, c.tagTrailer);
    }
}

TEST(ReadFileSigns, NoPlainFileGivesFalse) {
    const TempDir dir;
    std::vector<std::pair<const char*, std::string>> paths = {
        {"missing", dir.NameOf("missing.mp3")},
        {"directory", dir.Name()},
    };
#if !defined(_WIN32)
    // Opened as the library opens it, without waiting for a writer.
    const std::string fifo = dir.NameOf("pipe.mp3");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    paths.emplace_back("pipe", fifo);
#endif
    for (const auto& [what, path] : paths) {
        SCOPED_TRACE(what);
        zhost::FileSigns signs;
        signs.jpegStart = signs.id3Start = signs.tagTrailer = true;
        EXPECT_FALSE(zhost::ReadFileSigns(path, signs));
    }
}

}  // namespace
