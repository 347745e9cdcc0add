// The non-Windows platform layer: Windows-1252 conversion, the OLE
// Automation values as Windows behaves, the bounded reader, and failed
// allocations inside an enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "FileReader.h"
#include "Internal.h"
#include "Platform.h"
#include "ReadFrame.h"
#include "TempFile.h"

namespace {

using zarvo_test::TempFile;

TEST(Windows1252, MapsEveryByteAsWindowsDoes) {
    // The 0x80-0x9F row, the only one that differs from Latin-1.
    const uint16_t expected[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    char all[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all, 256, nullptr, 0), 256);
    OLECHAR wide[256];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all, 256, wide, 256), 256);
    for (int i = 0; i < 256; ++i) {
        const uint16_t want = (i >= 0x80 && i < 0xA0) ? expected[i - 0x80] : static_cast<uint16_t>(i);
        EXPECT_EQ(wide[i], want) << "byte " << i;
    }
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, all, 4, wide, 3), 0) << "too small a buffer fails";
}

TEST(OleValues, BstrKeepsLengthAndTerminator) {
    const OLECHAR text[] = {'a', 0, 'b'};  // an embedded zero counts
    BSTR bstr = SysAllocStringLen(text, 3);
    ASSERT_NE(bstr, nullptr);
    EXPECT_EQ(SysStringLen(bstr), 3u);
    EXPECT_EQ(bstr[2], 'b');
    EXPECT_EQ(bstr[3], 0);
    SysFreeString(bstr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(OleValues, ArrayLocksRefuseDestroyAndClear) {
    SAFEARRAYBOUND bound{3, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(array, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = array;
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1) << "a refused clear changes nothing";
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(OleValues, EmptyArrayHasUpperBoundMinusOne) {
    SAFEARRAYBOUND bound{0, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    ASSERT_NE(array, nullptr);
    int32_t lower = 7, upper = 7;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(OleValues, VariantCopyIsDeep) {
    SAFEARRAYBOUND bound{2, 0};
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_ARRAY | VT_UI1;
    source.parray = SafeArrayCreate(VT_UI1, 1, &bound);
    static_cast<uint8_t*>(source.parray->pvData)[1] = 0xAB;
    void* locked = nullptr;
    ASSERT_EQ(SafeArrayAccessData(source.parray, &locked), S_OK);  // copying a locked array is allowed

    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.parray, source.parray);
    EXPECT_EQ(copy.parray->cLocks, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(copy.parray->pvData)[1], 0xAB);
    SafeArrayUnaccessData(source.parray);
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(static_cast<uint8_t*>(copy.parray->pvData)[1], 0xAB);

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK) << "the destination is cleared first";
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_EQ(copy.bstrVal, nullptr);
    EXPECT_EQ(zarvo::platform::LiveValueAllocations(), 0);
}

TEST(FileReader, ReadsExactlyOrFails) {
    TempFile file({1, 2, 3, 4, 5});
    zarvo::FileReader reader(file.c_str());
    EXPECT_EQ(reader.Size(), 5);
    uint8_t bytes[4] = {};
    reader.ReadAt(reader.Size() - 2, bytes, 2);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_TRUE(reader.Holds(5, 0));
    EXPECT_FALSE(reader.Holds(5, 1));
    EXPECT_THROW(reader.ReadAt(5, bytes, 1), zarvo::Error);
    reader.ReadAt(1, bytes, 4);
    EXPECT_EQ(bytes[3], 5);
    // Past the end nothing is held, and nothing is all that can be read.
    EXPECT_TRUE(reader.Holds(100, 0));
    EXPECT_FALSE(reader.Holds(100, 1));
    reader.ReadAt(100, bytes, 0);
    EXPECT_THROW(reader.ReadAt(100, bytes, 1), zarvo::Error);
    // Before the start nothing is held, not even nothing.
    EXPECT_FALSE(reader.Holds(-1, 0));
    EXPECT_THROW(reader.ReadAt(-1, bytes, 0), zarvo::Error);
    EXPECT_THROW(reader.ReadAt(reader.Size() - 6, bytes, 1), zarvo::Error);
    EXPECT_THROW(reader.ReadAt(INT64_MIN, bytes, 1), zarvo::Error);
    EXPECT_FALSE(reader.Holds(INT64_MAX, 4)) << "no wrap";
    EXPECT_THROW(reader.ReadAt(INT64_MAX, bytes, 4), zarvo::Error) << "no wrap";
    EXPECT_THROW(reader.U32At(INT64_MAX - 1, zarvo::ByteOrder::Big), zarvo::Error) << "no wrap";
}

TEST(FileReader, TypedReadsTakeTheFilesByteOrder) {
    TempFile file({1, 2, 3, 4, 5});
    zarvo::FileReader reader(file.c_str());
    EXPECT_EQ(reader.U16At(1, zarvo::ByteOrder::Big), 0x0203);
    EXPECT_EQ(reader.U16At(1, zarvo::ByteOrder::Little), 0x0302);
    EXPECT_EQ(reader.U32At(1, zarvo::ByteOrder::Big), 0x02030405u);
    EXPECT_EQ(reader.U32At(1, zarvo::ByteOrder::Little), 0x05040302u);
    EXPECT_THROW(reader.U32At(2, zarvo::ByteOrder::Little), zarvo::Error);
    EXPECT_THROW(reader.U16At(4, zarvo::ByteOrder::Big), zarvo::Error);
}

TEST(FileReader, OpeningWhatCannotBeOpenedFails) {
    EXPECT_THROW(zarvo::FileReader("/nonexistent/zarvo"), zarvo::Error);
}

// ---- Files that must come from the disk ----

// A file of size bytes, each byte telling its place, so that a read from
// the wrong place or a copy of stale bytes shows.
std::vector<uint8_t> NumberedBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

zarvo::platform::File Opened(const TempFile& file, int64_t* size) {
    zarvo::platform::File opened;
    const zarvo::platform::OpenResult result = opened.OpenUtf8ForRead(file.c_str());
    EXPECT_EQ(result.error, zarvo::platform::OpenError::None);
    *size = result.size;
    return opened;
}

using Memory = zarvo::platform::File::MemoryRead;

// Whether the system can tell the bytes it holds in memory: asked of a
// file just written, which it holds.
bool TellsBytesInMemory(const TempFile& file) {
    int64_t size = 0;
    zarvo::platform::File opened = Opened(file, &size);
    uint8_t byte = 0;
    return size > 0 && opened.ReadInMemoryAt(0, &byte, 1) != Memory::Unknown;
}

// How many of the pages holding count bytes of the file from offset the
// system holds in memory, and how many pages those are. Looked at through a
// map of the file, which, unlike a read, never starts fetching what is
// missing.
std::pair<size_t, size_t> PagesInMemory(const TempFile& file, int64_t offset, size_t count) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {0, 1};
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t first = static_cast<size_t>(offset) / page * page;
    const size_t length = static_cast<size_t>(offset) + count - first;
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(first));
    close(fd);
    if (map == MAP_FAILED) return {0, 1};
    std::vector<unsigned char> resident((length + page - 1) / page);
    const bool known = mincore(map, length, resident.data()) == 0;
    munmap(map, length);
    if (!known) return {0, 1};
    const auto held = static_cast<size_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
    return {held, resident.size()};
}

bool HeldInMemory(const TempFile& file, int64_t offset, size_t count) {
    const auto [held, pages] = PagesInMemory(file, offset, count);
    return held == pages;
}

// Drops the file from memory, or says why the test cannot run here. The
// system may keep a page it was still handling: asked again a few times.
bool MadeCold(const TempFile& file, std::string& why) {
    if (!TellsBytesInMemory(file)) {
        why = "the system cannot tell the bytes it holds in memory (no RWF_NOWAIT)";
        return false;
    }
    const auto size = static_cast<size_t>(std::filesystem::file_size(file.Path()));
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!zarvo_test::EvictFromMemory(file.Path())) break;
        if (PagesInMemory(file, 0, size).first == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    why = "the temporary file cannot be dropped from memory here";
    return false;
}

TEST(FileFromDisk, ReadInMemoryTellsHeldBytesFromBytesOnTheDisk) {
    const std::vector<uint8_t> bytes = NumberedBytes(3 * 4096);
    TempFile file(bytes);
    std::string why;
    if (!MadeCold(file, why)) GTEST_SKIP() << why;
    int64_t size = 0;
    zarvo::platform::File opened = Opened(file, &size);
    std::vector<uint8_t> got(bytes.size());
    EXPECT_EQ(opened.ReadInMemoryAt(0, got.data(), got.size()), Memory::WouldWait);
    EXPECT_EQ(opened.SystemError(), 0) << "a read that would wait is no failure";
    ASSERT_TRUE(opened.ReadAt(0, got.data(), got.size()));
    EXPECT_EQ(got, bytes);
    std::fill(got.begin(), got.end(), uint8_t{0});
    EXPECT_EQ(opened.ReadInMemoryAt(0, got.data(), got.size()), Memory::Done) << "held once read";
    EXPECT_EQ(got, bytes);
}

// The exact fill's first read, wherever it falls and however long it is,
// gives the file's bytes whether the file was in memory or not, and tells
// which it was; announcing later reads, inside the file, across its end or
// outside it, changes no byte read and raises nothing.
struct FirstReadCase {
    const char* name;
    int64_t offset;  // from the end when negative
    size_t count;    // a window's size or more goes straight to the destination
};

const FirstReadCase kFirstReads[] = {
    {"Head", 0, 16},
    {"Trailer", -128, 128},
    {"LongerThanAWindow", 100, zarvo::FileReader::kWindowSize + 5000},
};

// Ranges announced, by offset from the start (or from the end, fromEnd).
struct Announcement {
    int64_t offset;
    bool fromEnd;
    uint64_t count;
};

const Announcement kAnnouncements[] = {
    {128, true, 128},  {10, true, 4096},  // the trailer, and a range across the end
    {0, false, 0},     {0, false, UINT64_MAX}, {-1, false, 10}, {INT64_MAX, false, UINT64_MAX},
    {1 << 20, false, 1},  // past the end
};

void PrintTo(const FirstReadCase& c, std::ostream* os) { *os << c.name; }

class FirstReadTest : public ::testing::TestWithParam<FirstReadCase> {};

TEST_P(FirstReadTest, GivesTheFilesBytesFromMemoryOrFromTheDisk) {
    const std::vector<uint8_t> bytes = NumberedBytes(300 * 1024);
    TempFile file(bytes);
    const auto fileSize = static_cast<int64_t>(bytes.size());
    const int64_t at = GetParam().offset < 0 ? fileSize + GetParam().offset : GetParam().offset;
    for (const bool cold : {false, true}) {
        const std::string where = std::string(GetParam().name) + (cold ? ", from the disk" : ", in memory");
        std::string why;
        if (cold && !MadeCold(file, why)) GTEST_SKIP() << why;
        int64_t size = 0;
        zarvo::platform::File opened = Opened(file, &size);
        zarvo::FileReader reader(std::move(opened), size, zarvo::FileReader::Fill::Exact);
        std::vector<uint8_t> got(GetParam().count);
        reader.ReadAt(at, got.data(), got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + at)) << where;
        EXPECT_EQ(reader.WasCold(), cold) << where;
        for (const Announcement& a : kAnnouncements) {
            const int64_t offset = a.fromEnd ? fileSize - a.offset : a.offset;
            reader.WillReadLater(offset, a.count);
        }
        std::vector<uint8_t> all(bytes.size());
        for (size_t done = 0; done < all.size(); done += 1000) {
            reader.ReadAt(static_cast<int64_t>(done), all.data() + done, std::min<size_t>(1000, all.size() - done));
        }
        EXPECT_EQ(all, bytes) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, FirstReadTest, ::testing::ValuesIn(kFirstReads),
                         [](const ::testing::TestParamInfo<FirstReadCase>& param) { return param.param.name; });

// The seven exports' fill reads as it always did: it never asks what is in
// memory, so it never calls a file cold.
TEST(FileFromDisk, TheWindowsFillNeverTellsAColdFile) {
    TempFile file(NumberedBytes(300 * 1024));
    std::string why;
    if (!MadeCold(file, why)) GTEST_SKIP() << why;
    zarvo::FileReader reader(file.c_str());
    uint8_t head[16];
    reader.ReadAt(0, head, sizeof head);
    EXPECT_FALSE(reader.WasCold());
}

// Waits, a few seconds at the most, until the system holds count bytes of
// the file from offset in memory; it fetches them in the background.
bool ComesIntoMemory(const TempFile& file, int64_t offset, size_t count) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (HeldInMemory(file, offset, count)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Announcing a file's start fetches what its read takes first: the head of
// a large file, with an MP3's trailer where the file is likely one, and
// nothing else of it; all of a small file.
struct AnnounceCase {
    const char* name;
    size_t size;
    int32_t likelyReader;
    std::vector<std::pair<int64_t, size_t>> fetched;  // ranges that come into memory
    std::vector<std::pair<int64_t, size_t>> left;     // and ranges that do not
};

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kWindow = zarvo::FileReader::kWindowSize;

const AnnounceCase kAnnounceCases[] = {
    {"LargeOfNoKnownKind", kMiB, ZARVO_READER_AUTO, {{0, zarvo::FileReader::kHeadFill}},
     {{kWindow - 4096, 4096}, {kMiB - 128, 128}}},
    {"LargeJpeg", kMiB, ZARVO_READER_EXIF, {{0, zarvo::FileReader::kHeadFill}},
     {{kWindow - 4096, 4096}, {kMiB - 128, 128}}},
    {"LargeMp3", kMiB, ZARVO_READER_ID3, {{0, zarvo::FileReader::kHeadFill}, {kMiB - 128, 128}},
     {{kWindow - 4096, 4096}, {kMiB / 2, 4096}}},
    {"Small", 40 * 1024, ZARVO_READER_ID3, {{0, 40 * 1024}}, {}},
};

void PrintTo(const AnnounceCase& c, std::ostream* os) { *os << c.name; }

class AnnounceTest : public ::testing::TestWithParam<AnnounceCase> {};

TEST_P(AnnounceTest, FetchesWhatTheReadTakesFirst) {
    const AnnounceCase& c = GetParam();
    TempFile file(NumberedBytes(c.size));
    std::string why;
    if (!MadeCold(file, why)) GTEST_SKIP() << why;
    zarvo::AnnounceFileStart(file.c_str(), c.likelyReader);
    for (const auto& [offset, count] : c.fetched) {
        EXPECT_TRUE(ComesIntoMemory(file, offset, count)) << count << " bytes at " << offset;
    }
    for (const auto& [offset, count] : c.left) {
        EXPECT_FALSE(HeldInMemory(file, offset, count)) << count << " bytes at " << offset;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AnnounceTest, ::testing::ValuesIn(kAnnounceCases),
                         [](const ::testing::TestParamInfo<AnnounceCase>& param) { return param.param.name; });

TEST(FileFromDisk, AnnouncingWhatIsNoPlainFileDoesNothing) {
    const TempFile empty({});
    for (const std::string& path : {empty.Dir().NameOf("missing.jpg"), empty.Dir().Name(), empty.Name()}) {
        for (const int32_t reader : {ZARVO_READER_AUTO, ZARVO_READER_EXIF, ZARVO_READER_ID3}) {
            zarvo::AnnounceFileStart(path.c_str(), reader);
        }
    }
    zarvo::FileReader reader(empty.c_str());
    EXPECT_EQ(reader.Size(), 0);
}

// An MP3 with a trailer and a two-frame tag: every allocation of the values
// made to fail in turn gives -1, and nothing stays allocated.
TEST(AllocationFailure, EveryValueAllocationFailsCleanly) {
    std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 30};
    for (const char* id : {"TIT2", "TPE1"}) {
        bytes.insert(bytes.end(), id, id + 4);
        bytes.insert(bytes.end(), {0, 0, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd'});
    }
    bytes.resize(200, 0);
    std::vector<uint8_t> trailer(128, 0);
    trailer[0] = 'T', trailer[1] = 'A', trailer[2] = 'G', trailer[3] = 'x', trailer[127] = 3;
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    TempFile file(bytes);

    auto count = [](const char*, VARIANT, int64_t user) -> unsigned char {
        ++*reinterpret_cast<int*>(static_cast<intptr_t>(user));
        return 1;
    };
    int items = 0;
    ASSERT_EQ(EnumID3Tags(file.c_str(), count, reinterpret_cast<intptr_t>(&items)), ZARVO_OK);
    ASSERT_EQ(items, 9);
    // A trailer of one non-empty title, genre and id: 3 BSTRs; 2 frames of two blocks each.
    for (int64_t failAt = 0; failAt < 7; ++failAt) {
        zarvo::platform::FailValueAllocationAfter(failAt);
        items = 0;
        EXPECT_EQ(EnumID3Tags(file.c_str(), count, reinterpret_cast<intptr_t>(&items)), ZARVO_ERROR)
            << "allocation " << failAt;
        zarvo::platform::FailValueAllocationAfter(-1);
        EXPECT_EQ(zarvo::platform::LiveValueAllocations(), 0);
    }
    zarvo::platform::FailValueAllocationAfter(7);
    EXPECT_EQ(EnumID3Tags(file.c_str(), count, reinterpret_cast<intptr_t>(&items)), ZARVO_OK);
    zarvo::platform::FailValueAllocationAfter(-1);
}

}  // namespace
