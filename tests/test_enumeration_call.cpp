// The enumeration call both enumerators share: which names find a file, the
// results 0, 1 and -1, the null callback, errors thrown by the host, and the
// file being closed again on every path.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#  include <sys/stat.h>
#endif

#include "Id3Builder.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using zarvo_test::ByteBuilder;
using zarvo_test::Item;
using zarvo_test::Recorder;
using zarvo_test::TempDir;
using zarvo_test::TempFile;
using zarvo_test::U16;
namespace id3 = zarvo_test::id3;

using Names = std::vector<std::string>;

// Seven trailer values and three frames.
ByteBuilder TaggedFile() {
    // The frames are built first because the tag header, which comes before them, has to state
    // their size.
    ByteBuilder frames;
    // The literal for "artist" is split because a hex escape takes in every hex digit that
    // follows: "\x03artist" would read \x03a as one character. "title" can stay whole, since t is
    // no hex digit.
    frames.Append(id3::Frame("TIT2", "\x03title")).Append(id3::Frame("TPE1", "\x03" "artist"))
        .Append(id3::Frame("APIC", std::vector<uint8_t>(300, 0xAB)));
    // The declared tag size is 100 bytes more than the frames need, so the tag ends inside the
    // padding and not right at its last frame.
    ByteBuilder b = id3::TagHeader(4, 0, static_cast<uint32_t>(frames.Size() + 100));
    b.Append(frames).PadTo(600).Append(id3::Trailer{"Song", "Band", "Record", "2001", "Note", 17}.Build());
    return b;
}

// The order is that of delivery, not of the file: the trailer stands at the end of the file, yet
// its values come first, at indices 0 to 6, and the frames follow at 7 to 9. The tests below use
// these indices as numbers, so a change here or in TaggedFile must be carried over to them.
const Names kTaggedNames = {"Title", "Artist", "Album", "Year", "Comment", "Genre", "GenreID", "TIT2", "TPE1", "APIC"};

// Three frames, the last of which runs past the end of the file.
ByteBuilder TruncatedFile() {
    // The tag claims 5000 bytes, so the 4000 bytes of the last frame fit the tag and only the real
    // file size of 400 rules them out. There is no trailer, which leaves TIT2 and TPE1 as the only
    // items delivered.
    ByteBuilder b = id3::TagHeader(3, 0, 5000);
    b.Append(id3::Frame("TIT2", "a")).Append(id3::Frame("TPE1", "b")).Append(id3::FrameHeader("APIC", 4000));
    return b.PadTo(400);
}

using Enumerator = EnumResult (*)(const char*, TagEnumCallback, Recorder&);

// RunId3 and RunExif give both calls the one signature of Enumerator, so that a test can loop over
// them. The recorder travels as the user data of the call.
EnumResult RunId3(const char* name, TagEnumCallback callback, Recorder& rec) {
    return EnumID3Tags(name, callback, rec.UserData());
}
EnumResult RunExif(const char* name, TagEnumCallback callback, Recorder& rec) {
    return EnumExifTags(name, callback, rec.UserData());
}

TEST(EnumerationCall, NamesOfNoFileGiveOneWithoutCallback) {
    TempDir dir;
    // These two files give the patterns below something to match: a name expanded by a directory
    // search would find a.mp3 or b.jpg and not give ZARVO_NO_FILE.
    dir.Write("a.mp3", ByteBuilder{}.PadTo(200));
    dir.Write("b.jpg", ByteBuilder{0xFF, 0xD8, 0xFF, 0xD9});
    std::filesystem::create_directory(dir.Path() / "sub");
    // preferred_separator is a wchar_t on Windows, hence the cast to char.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));

    struct NameCase {
        const char* what;
        std::string name;
        // A std::string cannot hold a null pointer, so this flag selects nullptr in place of the
        // name.
        bool null;
    };
    const std::vector<NameCase> cases = {
        {"null", "", true},
        {"empty", "", false},
        {"directory", dir.Name(), false},
        {"directory with separator", dir.Name() + separator, false},
        {"sub-directory", dir.NameOf("sub"), false},
        {"missing file", dir.NameOf("missing.mp3"), false},
        {"missing directory", dir.NameOf("missing") + separator + "a.mp3", false},
        {"asterisk pattern", dir.NameOf("*.mp3"), false},
        {"question mark pattern", dir.NameOf("?.mp3"), false},
        {"asterisk pattern, jpeg", dir.NameOf("*.jpg"), false},
    };
    for (Enumerator run : {&RunId3, &RunExif}) {
        const char* which = run == &RunId3 ? "EnumID3Tags" : "EnumExifTags";
        for (const NameCase& c : cases) {
            Recorder rec;
            EXPECT_EQ(run(c.null ? nullptr : c.name.c_str(), Recorder::Callback(), rec), ZARVO_NO_FILE)
                << which << ", " << c.what;
            EXPECT_EQ(rec.Count(), 0u) << which << ", " << c.what;
            // A null callback makes no difference when no file is found.
            EXPECT_EQ(run(c.null ? nullptr : c.name.c_str(), nullptr, rec), ZARVO_NO_FILE) << which << ", " << c.what;
        }
    }
}

TEST(EnumerationCall, FileWithoutTagsGivesZeroWithoutCallback) {
    // 128 is the smallest size that succeeds here; a file of 127 bytes gives ZARVO_ERROR in the
    // tests below. The 0xFF filling keeps the bytes from spelling a tag identifier.
    for (size_t size : {128, 129, 4096}) {
        TempFile file(ByteBuilder{}.PadTo(size, 0xFF));
        Recorder rec;
        EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK) << size;
        EXPECT_EQ(rec.Count(), 0u) << size;
    }
}

TEST(EnumerationCall, RelativeNameCountsFromTheCurrentDirectory) {
    TempFile file(TaggedFile(), "relative.mp3");
    // The directory is saved when the object is made, so it must be declared before the change
    // below. Being declared after the file, it is destroyed first, and the process has left the
    // temporary directory by the time the file object goes.
    struct RestoreDirectory {
        std::filesystem::path saved = std::filesystem::current_path();
        ~RestoreDirectory() { std::filesystem::current_path(saved); }
    } restore;
    std::filesystem::current_path(file.Dir().Path());
    Recorder rec;
    EXPECT_EQ(EnumID3Tags("relative.mp3", Recorder::Callback(), rec.UserData()), ZARVO_OK);
    EXPECT_EQ(rec.Names(), kTaggedNames);
    const std::string dot = std::string(".") + static_cast<char>(std::filesystem::path::preferred_separator);
    Recorder again;
    EXPECT_EQ(EnumID3Tags((dot + "relative.mp3").c_str(), Recorder::Callback(), again.UserData()), ZARVO_OK);
    EXPECT_EQ(again.Count(), kTaggedNames.size());
}

TEST(EnumerationCall, NameWithEightBitCharactersIsFound) {
#if defined(_WIN32)
    // The name below is given as single bytes, and which characters they stand for on Windows
    // depends on the ANSI code page.
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
#endif
    TempFile file(TaggedFile(), "caf\xE9 \xC4.mp3");
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    EXPECT_EQ(rec.Names(), kTaggedNames);
}

TEST(EnumerationCall, NullCallbackFailsOnlyWhenThereIsAnItem) {
    ByteBuilder trailerOnly;
    trailerOnly.PadTo(100).Append(id3::Trailer{"t"}.Build());
    ByteBuilder framesOnly = id3::TagHeader(3, 0, 100);
    framesOnly.Append(id3::Frame("TIT2", "a")).PadTo(300);
    // Apart from the version number this equals framesOnly. That it gives ZARVO_OK with a null
    // callback shows that its frame is not taken as an item.
    ByteBuilder versionFive = id3::TagHeader(5, 0, 100);
    versionFive.Append(id3::Frame("TIT2", "a")).PadTo(300);

    struct Case {
        const char* what;
        ByteBuilder bytes;
        EnumResult expected;
    };
    // The last case has no item either: it fails because of its size, not because of the null
    // callback.
    const std::vector<Case> cases = {
        {"nothing to deliver", ByteBuilder{}.PadTo(300), ZARVO_OK},
        {"version 5 tag", versionFive, ZARVO_OK},
        {"trailer", trailerOnly, ZARVO_ERROR},
        {"frame", framesOnly, ZARVO_ERROR},
        {"127 bytes", ByteBuilder{}.PadTo(127), ZARVO_ERROR},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        EXPECT_EQ(EnumID3Tags(file.c_str(), nullptr, 0), c.expected) << c.what;
    }
}

// An exception out of the callback ends the enumeration with -1; what was
// delivered before it stands.
TEST(EnumerationCall, ExceptionFromTheCallbackGivesError) {
#if defined(_WIN32)
    GTEST_SKIP() << "Zarvo.dll has a C++ run-time of its own: a Windows host's callback must not throw";
#endif
    TempFile file(TaggedFile());
    // The positions are the first trailer value, one in the middle, the last one, the first frame
    // and the last frame.
    for (size_t throwAt : {size_t{0}, size_t{3}, size_t{6}, size_t{7}, size_t{9}}) {
        Recorder rec;
        rec.onItem = [throwAt](const Item&, const VARIANT&, size_t index) {
            if (index == throwAt) throw std::runtime_error("host failure");
        };
        // Starts as the value that is not expected, so a call that throws cannot pass the check of
        // the result.
        EnumResult result = ZARVO_OK;
        EXPECT_NO_THROW(result = EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()))
            << "at item " << throwAt;
        EXPECT_EQ(result, ZARVO_ERROR) << "at item " << throwAt;
        // The recorder notes an item before it calls onItem, so the one that throws is included:
        // with throwAt 3 the names are Title, Artist, Album and Year.
        EXPECT_EQ(rec.Names(), Names(kTaggedNames.begin(), kTaggedNames.begin() + throwAt + 1)) << "at item " << throwAt;
    }
    // Something thrown that is not a standard exception.
    Recorder rec;
    rec.onItem = [](const Item& item, const VARIANT&, size_t) {
        // An int is not caught by a handler for std::exception. TPE1 has index 8, hence the count
        // of 9 below.
        if (item.name == "TPE1") throw 42;
    };
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_ERROR);
    EXPECT_EQ(rec.Count(), 9u);
}

TEST(EnumerationCall, ErrorAfterCallbacksKeepsThem) {
    TempFile file(TruncatedFile());
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_ERROR);
    EXPECT_EQ(rec.Names(), (Names{"TIT2", "TPE1"}));
}

#if defined(__linux__)
// The count includes the descriptor that the directory iterator itself holds open. This does no
// harm as long as two counts are only compared with each other, with no other thread opening files
// in between.
size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}
#endif

// On every path the file is closed when the call returns: no descriptor is
// left open, and the file can be removed at once (which Windows refuses
// while a handle is open).
TEST(EnumerationCall, FileIsClosedOnEveryPath) {
    struct Case {
        const char* what;
        ByteBuilder bytes;
        // Index of the item at which the recorder asks to stop. A stop is a success, so those
        // cases expect ZARVO_OK.
        size_t stopAt;
        bool throwInCallback;
        bool nullCallback;
        EnumResult expected;
    };
    const std::vector<Case> cases = {
        {"ran to its end", TaggedFile(), Recorder::kNever, false, false, ZARVO_OK},
        {"stop at the first item", TaggedFile(), 0, false, false, ZARVO_OK},
        {"stop at a frame", TaggedFile(), 8, false, false, ZARVO_OK},
        {"frame past the end of the file", TruncatedFile(), Recorder::kNever, false, false, ZARVO_ERROR},
        {"file of 127 bytes", ByteBuilder{}.PadTo(127), Recorder::kNever, false, false, ZARVO_ERROR},
        {"empty file", ByteBuilder{}, Recorder::kNever, false, false, ZARVO_ERROR},
        {"exception from the callback", TaggedFile(), Recorder::kNever, true, false, ZARVO_ERROR},
        {"null callback", TaggedFile(), Recorder::kNever, false, true, ZARVO_ERROR},
    };
    for (const Case& c : cases) {
#if defined(_WIN32)
        if (c.throwInCallback) continue;  // a Windows host's callback must not throw (see Zarvo.h)
#endif
        TempFile file(c.bytes);
        Recorder rec(c.stopAt);
        if (c.throwInCallback) {
            rec.onItem = [](const Item& item, const VARIANT&, size_t) {
                if (item.name == "TPE1") throw std::runtime_error("host failure");
            };
        }
#if defined(__linux__)
        // Counted after the file and the recorder are set up, so only what the call leaves open
        // can make a difference.
        const size_t before = OpenDescriptors();
#endif
        EXPECT_EQ(EnumID3Tags(file.c_str(), c.nullCallback ? nullptr : Recorder::Callback(), rec.UserData()), c.expected)
            << c.what;
#if defined(__linux__)
        EXPECT_EQ(OpenDescriptors(), before) << c.what;
#endif
        // The item at which the stop is asked for is recorded too: stopAt 8 gives 9 items. kNever
        // is no index and has no count to compare.
        if (c.stopAt != Recorder::kNever) {
            EXPECT_EQ(rec.Count(), c.stopAt + 1) << c.what;
        }
        EXPECT_TRUE(file.Remove()) << c.what;
    }
}

#if defined(__linux__)
// Entries that exist and are no directory but cannot be read as a file: the
// open must not wait for a writer, and the call fails without a callback.
TEST(EnumerationCall, SpecialFilesGiveErrorWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.NameOf("pipe.mp3");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A blocking open would therefore show as a test that hangs, not as a failed check.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/null")}) {
        Recorder rec;
        const size_t before = OpenDescriptors();
        EXPECT_EQ(EnumID3Tags(name.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_ERROR) << name;
        EXPECT_EQ(rec.Count(), 0u) << name;
        EXPECT_EQ(OpenDescriptors(), before) << name;
    }
}
#endif

TEST(EnumerationCall, FileHeldOpenForWritingByAnotherHandle) {
    TempFile file(TaggedFile());
    // Append mode matters: an ofstream opened for plain output would empty the file before it is
    // enumerated. The writer stays open until the end of the test, so the enumerator has to open
    // the file alongside it.
    std::ofstream writer(file.Path(), std::ios::binary | std::ios::app);
    ASSERT_TRUE(writer.is_open());
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    EXPECT_EQ(rec.Names(), kTaggedNames);
}

TEST(EnumerationCall, EnumerationsRunOnManyThreadsAtOnce) {
    TempFile file(TaggedFile());
    const int kThreads = 8;
    const int kRounds = 25;
    // One element per thread, so the counters need no lock; they are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // rest is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                Recorder rec;
                // The order of the conditions matters: the names are compared first, so items 0
                // and 9 are known to exist when they are indexed.
                if (EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()) != ZARVO_OK ||
                    rec.Names() != kTaggedNames || rec[0].text != u"Song" || rec[9].bytes.size() != 300)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(EnumerationCall, CallbackMayStartAnotherEnumeration) {
    TempFile outer(TaggedFile());
    TempFile inner(TruncatedFile());
    Recorder innerRec;
    std::vector<EnumResult> innerResults;
    Recorder outerRec;
    outerRec.onItem = [&](const Item& item, const VARIANT&, size_t) {
        // Year is a trailer value and TPE1 a frame, so the nested call is made once in either part
        // of the outer enumeration. It fails both times, which must not affect the outer result.
        if (item.name == "Year" || item.name == "TPE1")
            innerResults.push_back(EnumID3Tags(inner.c_str(), Recorder::Callback(), innerRec.UserData()));
    };
    EXPECT_EQ(EnumID3Tags(outer.c_str(), Recorder::Callback(), outerRec.UserData()), ZARVO_OK);
    EXPECT_EQ(outerRec.Names(), kTaggedNames);
    EXPECT_EQ(innerResults, (std::vector<EnumResult>{ZARVO_ERROR, ZARVO_ERROR}));
    // Both nested calls record into the same innerRec, so the two names delivered before the error
    // appear twice.
    EXPECT_EQ(innerRec.Names(), (Names{"TIT2", "TPE1", "TIT2", "TPE1"}));
}

}  // namespace
