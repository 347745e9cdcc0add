// The values handed to the host: the two forms, what the host may do with
// them during and after its callback, the user value, and the answers.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Id3Builder.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using zarvo_test::ArrayBound;
using zarvo_test::ByteBuilder;
using zarvo_test::BytesOf;
using zarvo_test::Item;
using zarvo_test::kByteArrayType;
using zarvo_test::Recorder;
using zarvo_test::TempFile;
using zarvo_test::TextOf;
namespace id3 = zarvo_test::id3;

using Bytes = std::vector<uint8_t>;

const Bytes kPicture = [] {
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 5);
    return bytes;
}();

// A trailer with one empty field, and frames of 3, 0 and 1000 bytes.
ByteBuilder ValuesFile() {
    ByteBuilder frames;
    frames.Append(id3::Frame("TIT2", Bytes{0x00, 'A', 'B'})).Append(id3::Frame("TPE1", Bytes{}))
        .Append(id3::Frame("APIC", kPicture));
    ByteBuilder b = id3::TagHeader(3, 0, static_cast<uint32_t>(frames.Size() + 50));
    b.Append(frames).PadTo(1200).Append(id3::Trailer{"Title text", "", "Album", "1987", "Comment", 147}.Build());
    return b;
}

constexpr size_t kItems = 10;

TEST(Values, TextAndByteArrayForms) {
    TempFile file(ValuesFile());
    Recorder rec;
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Count(), kItems);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(rec[i].vt, VT_BSTR) << rec[i].name;
    }
    EXPECT_EQ(rec[0].text, u"Title text");
    EXPECT_FALSE(rec[0].nullText);
    EXPECT_TRUE(rec[1].nullText) << "an empty text is a null BSTR";
    EXPECT_EQ(rec[5].text, u"Synthpop");
    EXPECT_EQ(rec[6].text, u"147");
    const std::vector<Bytes> frames = {{0x00, 'A', 'B'}, {}, kPicture};
    for (size_t i = 0; i < 3; ++i) {
        const Item& item = rec[7 + i];
        EXPECT_EQ(item.vt, kByteArrayType) << item.name;
        EXPECT_EQ(item.dims, 1u) << item.name;
        EXPECT_EQ(item.elementSize, 1u) << item.name;
        EXPECT_EQ(item.lower, 0) << item.name;
        EXPECT_EQ(item.upper, static_cast<ArrayBound>(frames[i].size()) - 1) << item.name;
        EXPECT_EQ(item.bytes, frames[i]) << item.name;
    }
}

// A frame's array is locked through its callback: the host cannot destroy
// it, and the array is unharmed by the attempt.
TEST(Values, FrameArrayIsLockedDuringItsCallback) {
    TempFile file(ValuesFile());
    Recorder rec;
    std::vector<HRESULT> destroyResults;
    std::vector<Bytes> bytesAfterAttempt;
    rec.onItem = [&](const Item& item, const VARIANT& value, size_t) {
        if (!item.IsBytes()) return;
        destroyResults.push_back(SafeArrayDestroy(value.parray));
        bytesAfterAttempt.push_back(BytesOf(value.parray));
    };
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Count(), kItems);
    for (size_t i = 7; i < kItems; ++i) EXPECT_TRUE(rec[i].locked) << rec[i].name;
    EXPECT_EQ(destroyResults, (std::vector<HRESULT>{DISP_E_ARRAYISLOCKED, DISP_E_ARRAYISLOCKED, DISP_E_ARRAYISLOCKED}));
    EXPECT_EQ(bytesAfterAttempt, (std::vector<Bytes>{{0x00, 'A', 'B'}, {}, kPicture}));
}

// A deep copy made during the callback outlives the enumeration and is the
// host's to release.
TEST(Values, VariantCopyKeepsTheValue) {
    TempFile file(ValuesFile());
    std::vector<VARIANT> copies;
    Recorder rec;
    rec.onItem = [&](const Item&, const VARIANT& value, size_t) {
        VARIANT copy;
        VariantInit(&copy);
        VARIANT source = value;  // Windows declares the source non-const
        EXPECT_EQ(VariantCopy(&copy, &source), S_OK);
        copies.push_back(copy);
    };
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(copies.size(), kItems);
    ASSERT_EQ(rec.Count(), kItems);
    for (size_t i = 0; i < kItems; ++i) {
        const Item& item = rec[i];
        VARIANT& copy = copies[i];
        EXPECT_EQ(copy.vt, item.vt) << item.name;
        if (item.IsText()) {
            EXPECT_EQ(TextOf(copy), item.text) << item.name;
        } else {
            ASSERT_NE(copy.parray, nullptr) << item.name;
            ArrayBound lower = -5;
            ArrayBound upper = -5;
            EXPECT_EQ(SafeArrayGetLBound(copy.parray, 1, &lower), S_OK);
            EXPECT_EQ(SafeArrayGetUBound(copy.parray, 1, &upper), S_OK);
            EXPECT_EQ(lower, 0) << item.name;
            EXPECT_EQ(upper, item.upper) << item.name;
            EXPECT_EQ(BytesOf(copy.parray), item.bytes) << item.name;
        }
        // The copy carries no lock of the library's: it clears.
        EXPECT_EQ(VariantClear(&copy), S_OK) << item.name;
        EXPECT_EQ(copy.vt, VT_EMPTY) << item.name;
    }
}

// The user value reaches every callback unchanged, high half included.
thread_local std::vector<int64_t> tReceivedUserData;

unsigned char ZARVO_CALL RecordUserData(const char*, VARIANT, int64_t userData) {
    tReceivedUserData.push_back(userData);
    return 1;
}

TEST(Values, UserValuePassesUnchanged) {
    TempFile file(ValuesFile());
    for (int64_t userData : {int64_t{0}, int64_t{1}, int64_t{-1}, INT64_MIN, INT64_MAX,
                             static_cast<int64_t>(0x123456789ABCDEF0ull), int64_t{0x100000000},
                             static_cast<int64_t>(0xFFFFFFFF00000000ull), int64_t{0x00000000FFFFFFFF},
                             int64_t{0x7FFFFFFF}, int64_t{0x80000000}}) {
        tReceivedUserData.clear();
        ASSERT_EQ(EnumID3Tags(file.c_str(), &RecordUserData, userData), ZARVO_OK);
        ASSERT_EQ(tReceivedUserData.size(), kItems);
        for (int64_t received : tReceivedUserData)
            ASSERT_EQ(received, userData) << std::hex << "sent 0x" << userData << ", received 0x" << received;
    }
}

// Only the low byte of the answer counts. A host function declared to return
// a wider integer is called through the callback type, as a host in another
// language would be; the user value carries the answer to give.
thread_local size_t tWideCalls = 0;

int ZARVO_CALL WideAnswer(const char*, VARIANT, int64_t userData) {
    ++tWideCalls;
    return static_cast<int>(userData);
}

TEST(Values, OnlyTheLowByteOfTheAnswerCounts) {
    TempFile file(ValuesFile());
    struct Case {
        int answer;
        size_t calls;
    };
    for (const Case& c : {Case{1, kItems}, Case{2, kItems}, Case{0x80, kItems}, Case{0xFF, kItems},
                          Case{0x101, kItems}, Case{-1, kItems}, Case{256, 1}, Case{0x200, 1},
                          Case{static_cast<int>(0xFFFFFF00u), 1}, Case{0, 1}}) {
        tWideCalls = 0;
        auto callback = reinterpret_cast<TagEnumCallback>(reinterpret_cast<void (*)()>(&WideAnswer));
        EXPECT_EQ(EnumID3Tags(file.c_str(), callback, c.answer), ZARVO_OK) << "answer " << c.answer;
        EXPECT_EQ(tWideCalls, c.calls) << "answer 0x" << std::hex << c.answer;
    }
}

TEST(Values, StopAtAnyItemEndsTheEnumeration) {
    TempFile file(ValuesFile());
    for (size_t stopAt = 0; stopAt < kItems; ++stopAt) {
        Recorder rec(stopAt);
        EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK) << "stop at " << stopAt;
        EXPECT_EQ(rec.Count(), stopAt + 1) << "stop at " << stopAt;
    }
}

}  // namespace
