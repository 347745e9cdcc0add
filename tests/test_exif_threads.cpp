// Every EnumExifTags call keeps its state to itself: calls on two threads
// at once, and a call started from inside another call's callback, each
// see exactly their own file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

#include "ExifBuilder.h"
#include "Recorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
using Lines = std::vector<std::string>;

// Runs both functions at once, each on a thread of its own.
template <typename First, typename Second>
void RunTogether(First first, Second second) {
#if defined(_WIN32)
    struct Job {
        static DWORD WINAPI Start(LPVOID parameter) {
            (*static_cast<First*>(parameter))();
            return 0;
        }
        static DWORD WINAPI StartSecond(LPVOID parameter) {
            (*static_cast<Second*>(parameter))();
            return 0;
        }
    };
    HANDLE threads[2] = {CreateThread(nullptr, 0, &Job::Start, &first, 0, nullptr),
                         CreateThread(nullptr, 0, &Job::StartSecond, &second, 0, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
#else
    std::thread a(first);
    std::thread b(second);
    a.join();
    b.join();
#endif
}

// Two files that differ in everything the state holds: byte order, TIFF
// base, thumbnail place and length.
Bytes FirstFile() {
    Tiff tiff;
    tiff.order = Order::Little;
    Directory ifd0{{AsciiEntry(0x010F, "First maker"), ExifPointer(2), ShortEntry(0x0112, {1})}};
    ifd0.next = 1;
    Directory ifd1{{ThumbnailOffsetEntry(), ThumbnailLengthEntry(32)}};
    Directory exif{{RationalEntry(0x829A, {{1, 125}}), DoubleEntry(0x9999, {0.1})}};
    tiff.directories = {ifd0, ifd1, exif};
    tiff.thumbnail = Bytes(32, 0x11);
    return ExifFile(tiff);
}

Bytes SecondFile() {
    Tiff tiff;
    tiff.order = Order::Big;
    Directory ifd0{{ShortEntry(0x0128, {3}), ThumbnailLengthEntry(7), ThumbnailOffsetEntry(),
                    AsciiEntry(0x0131, "Second")}};
    tiff.directories = {ifd0};
    tiff.thumbnail = Bytes(7, 0x22);
    Jpeg jpeg;
    jpeg.app0 = false;
    return jpeg.Build(tiff.Build());
}

const Lines kFirstLines = {"Make=First maker", "ExposureTime=1/125", "Unknow:$9999=0.1", "Orientation=1",
                           "SubImage=<32 bytes>"};
const Lines kSecondLines = {"ResolutionUnit=3", "Software=Second", "SubImage=<7 bytes>"};

TEST(ExifThreads, TwoCallsAtOnce) {
    const TempFile first(FirstFile());
    const TempFile second(SecondFile());
    constexpr int kRounds = 200;
    int firstFailures = 0;
    int secondFailures = 0;
    auto run = [](const TempFile& file, const Lines& expected, int* failures) {
        return [&file, &expected, failures] {
            for (int i = 0; i < kRounds; ++i) {
                Recorder recorder;
                const EnumResult result = EnumExifTags(file.c_str(), Recorder::Callback(), recorder.UserData());
                bool good = result == 0 && recorder.Lines() == expected;
                for (const Item& item : recorder.Items()) good = good && item.userData == recorder.UserData();
                if (!good) ++*failures;
            }
        };
    };
    RunTogether(run(first, kFirstLines, &firstFailures), run(second, kSecondLines, &secondFailures));
    EXPECT_EQ(firstFailures, 0);
    EXPECT_EQ(secondFailures, 0);
}

// A callback that starts another Exif enumeration halfway through: both
// calls deliver their own items, the outer one its thumbnail too.
TEST(ExifThreads, EnumerationFromInsideACallback) {
    const TempFile first(FirstFile());
    static const TempFile* inner = nullptr;
    static Lines innerLines;
    static EnumResult innerResult = 99;
    const TempFile second(SecondFile());
    inner = &second;
    innerLines.clear();

    Recorder outer(Recorder::UserValue{5});
    outer.onItem = [](const Item&, const VARIANT&, size_t index) {
        if (index != 1) return;
        Recorder nested(Recorder::UserValue{-7});
        innerResult = EnumExifTags(inner->c_str(), Recorder::Callback(), -7);
        innerLines = nested.Lines();
    };
    EXPECT_EQ(EnumExifTags(first.c_str(), Recorder::Callback(), 5), 0);
    EXPECT_EQ(outer.Lines(), kFirstLines);
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(innerLines, kSecondLines);
    for (const Item& item : outer.Items()) EXPECT_EQ(item.userData, 5);
}

}  // namespace
