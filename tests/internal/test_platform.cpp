// The non-Windows platform layer: Windows-1252 conversion, the OLE
// Automation values as Windows behaves, the bounded reader, and failed
// allocations inside an enumeration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileReader.h"
#include "Internal.h"
#include "Platform.h"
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
