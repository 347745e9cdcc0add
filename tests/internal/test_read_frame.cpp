// ZarvoRead's frame with readers made for the purpose, so that every way a
// reader can end is shown whatever the real readers deliver: which reader
// the content chooses, what each kind of failure a reader raises becomes in
// the result and status, warnings, a host that answers stop, and a callback
// that an exception leaves (a C++ exception here, a structured exception on
// Windows), after which the file is closed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <unistd.h>
#endif

#include "ByteBuilder.h"
#include "FileReader.h"
#include "ItemSink.h"
#include "ReadFrame.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using namespace zarvo_test;

// ---- The scripted readers ----

// What the readers do in the current test: deliver `items` items, then run
// `then`. They record which of them ran and what they saw.
struct Script {
    int items = 0;
    std::function<void(zarvo::FileReader&, zarvo::ItemSink&)> then;

    std::vector<std::string> ran;
    int delivered = 0;  // items the host accepted
    bool stopped = false;
    bool finished = false;  // `then` returned
    uint64_t maxValueBytes = 0;

    // Room for the record made while the call runs, so that the call's
    // allocations are the library's and the reader's alone.
    Script() { ran.reserve(2); }
};

thread_local Script* tScript = nullptr;

void RunScript(const char* reader, zarvo::FileReader& file, zarvo::ItemSink& sink) {
    Script& script = *tScript;
    script.ran.push_back(reader);
    script.maxValueBytes = sink.MaxValueBytes();
    for (int i = 0; i < script.items; ++i) {
        ZarvoItem item;
        std::memset(&item, 0xEE, sizeof item);  // the sink sets size itself
        item.group = reader;
        item.name = "Item";
        item.offset = i;
        item.data = nullptr;
        item.text = nullptr;
        if (!sink.Deliver(item)) {
            script.stopped = true;
            return;
        }
        ++script.delivered;
    }
    if (script.then) script.then(file, sink);
    script.finished = true;
}

void ScriptedExif(zarvo::FileReader& file, zarvo::ItemSink& sink) { RunScript("exif", file, sink); }
void ScriptedId3(zarvo::FileReader& file, zarvo::ItemSink& sink) { RunScript("id3", file, sink); }

constexpr zarvo::ItemReaders kScripted{ScriptedExif, ScriptedId3};

// What the host's callback saw.
struct Host {
    int items = 0;
    int stopAfter = -1;  // answer stop to this item (counted from 1); -1: never
    bool raise = false;  // raise an exception at the first item
    uint32_t lastSize = 0;
};

#if defined(_WIN32)
// An MSVC C++ throw as the system sees it.
constexpr DWORD kMsvcException = 0xE06D7363;
#endif

int ZARVO_CALL HostCallback(const ZarvoItem* item, void* user) {
    Host& host = *static_cast<Host*>(user);
    ++host.items;
    host.lastSize = item->size;
    if (host.raise) {
#if defined(_WIN32)
        RaiseException(kMsvcException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
        throw std::runtime_error("the host's own error");
#endif
    }
    return host.items == host.stopAfter ? 0 : 1;
}

struct Outcome {
    int32_t result = 0;
    ZarvoStatus status{};
};

Outcome ReadScripted(const std::string& path, Script& script, Host& host, const ZarvoOptions* options = nullptr,
                 uint32_t statusSize = sizeof(ZarvoStatus)) {
    Outcome run;
    run.status.size = statusSize;
    tScript = &script;
    run.result = zarvo::ReadWithReaders(kScripted, path.c_str(), options, HostCallback, &host, &run.status);
    tScript = nullptr;
    return run;
}

std::string Utf8(const std::filesystem::path& path) { return path.u8string(); }

// True when the process holds the file open no more.
bool NotHeldOpen(const std::filesystem::path& path) {
#if defined(_WIN32)
    // Only a file nobody holds opens without sharing anything.
    const HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
#else
    std::error_code error;
    const std::filesystem::path wanted = std::filesystem::canonical(path, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == wanted) return false;
    }
    return true;
#endif
}

// ---- The reader chosen ----

Bytes Filled(std::initializer_list<uint8_t> start, size_t size) {
    Bytes bytes(start);
    bytes.resize(size, 0x20);
    return bytes;
}

Bytes WithTagAt(size_t size, size_t tagAt) {
    Bytes bytes(size, 0x20);
    std::memcpy(bytes.data() + tagAt, "TAG", 3);
    return bytes;
}

struct ChoiceCase {
    const char* name;
    Bytes content;
    int32_t reader;        // the options' reader
    const char* expected;  // the reader that runs; null: none, ZARVO_E_UNKNOWN_KIND
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

const ChoiceCase kChoiceCases[] = {
    {"JPEG start", Filled({0xFF, 0xD8, 0xFF, 0xE1}, 100), ZARVO_READER_AUTO, "exif"},
    {"JPEG start alone", {0xFF, 0xD8}, ZARVO_READER_AUTO, "exif"},
    {"ID3v2 header", Filled({'I', 'D', '3', 4, 0}, 100), ZARVO_READER_AUTO, "id3"},
    {"MPEG audio frame", Filled({0xFF, 0xFB, 0x90}, 100), ZARVO_READER_AUTO, "id3"},
    {"eleven set bits, no more", Filled({0xFF, 0xE0}, 100), ZARVO_READER_AUTO, "id3"},
    {"ten set bits", Filled({0xFF, 0xC0}, 100), ZARVO_READER_AUTO, nullptr},
    {"ID3v1 trailer", WithTagAt(1000, 1000 - 128), ZARVO_READER_AUTO, "id3"},
    {"ID3v1 trailer alone", WithTagAt(128, 0), ZARVO_READER_AUTO, "id3"},
    {"TAG one byte early", WithTagAt(1000, 1000 - 129), ZARVO_READER_AUTO, nullptr},
    {"TAG in a file shorter than a trailer", WithTagAt(127, 0), ZARVO_READER_AUTO, nullptr},
    {"two bytes of an ID3v2 header", {'I', 'D'}, ZARVO_READER_AUTO, nullptr},
    {"one byte", {0xFF}, ZARVO_READER_AUTO, nullptr},
    {"nothing", {}, ZARVO_READER_AUTO, nullptr},
    {"text", Filled({'t', 'e', 'x', 't'}, 300), ZARVO_READER_AUTO, nullptr},
    {"JPEG read for Exif", Filled({0xFF, 0xD8}, 100), ZARVO_READER_EXIF, "exif"},
    {"ID3v2 read for Exif", Filled({'I', 'D', '3', 4, 0}, 100), ZARVO_READER_EXIF, nullptr},
    {"nothing read for Exif", {}, ZARVO_READER_EXIF, nullptr},
    {"JPEG read for ID3", Filled({0xFF, 0xD8}, 100), ZARVO_READER_ID3, "id3"},
    {"text read for ID3", Filled({'t', 'e', 'x', 't'}, 300), ZARVO_READER_ID3, "id3"},
    {"nothing read for ID3", {}, ZARVO_READER_ID3, "id3"},
};

class ReaderChoiceTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ReaderChoiceTest, RunsTheReaderTheContentOrTheOptionsChoose) {
    const ChoiceCase& c = GetParam();
    const TempFile file(c.content);
    Script script;
    Host host;
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = c.reader;
    const Outcome run = ReadScripted(Utf8(file.Path()), script, host, &options);
    if (c.expected == nullptr) {
        EXPECT_EQ(run.result, ZARVO_E_UNKNOWN_KIND);
        EXPECT_TRUE(script.ran.empty());
    } else {
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(script.ran, std::vector<std::string>{c.expected});
    }
}

INSTANTIATE_TEST_SUITE_P(Contents, ReaderChoiceTest, testing::ValuesIn(kChoiceCases));

// ---- What a reader raises ----

using Action = std::function<void(zarvo::FileReader&, zarvo::ItemSink&)>;

struct RaisedCase {
    const char* name;
    Action then;
    int32_t code;
    int64_t offset;
    const char* message;  // null: the code's own message
    uint32_t warnings;
};

void PrintTo(const RaisedCase& c, std::ostream* os) { *os << c.name; }

const RaisedCase kRaisedCases[] = {
    {"nothing", nullptr, 0, -1, "", 0},
    {"a failure of its own code",
     [](zarvo::FileReader&, zarvo::ItemSink&) { zarvo::FailRead(ZARVO_E_LIMIT, 1234, "Too many frames."); },
     ZARVO_E_LIMIT, 1234, "Too many frames.", 0},
    {"an error of the file's structure", [](zarvo::FileReader&, zarvo::ItemSink&) { zarvo::Fail("A bad directory."); },
     ZARVO_E_DAMAGED, -1, "A bad directory.", 0},
    {"a read past the end of the file",
     [](zarvo::FileReader& file, zarvo::ItemSink&) {
         uint8_t byte;
         file.ReadAt(file.Size(), &byte, 1);
     },
     ZARVO_E_DAMAGED, -1, "A read past the end of the file.", 0},
    {"memory running out", [](zarvo::FileReader&, zarvo::ItemSink&) { throw std::bad_alloc(); }, ZARVO_E_NO_MEMORY,
     -1, nullptr, 0},
    {"a standard library error", [](zarvo::FileReader&, zarvo::ItemSink&) { throw std::length_error("vector"); },
     ZARVO_E_DAMAGED, -1, nullptr, 0},
    {"something that is no exception class", [](zarvo::FileReader&, zarvo::ItemSink&) { throw 42; },
     ZARVO_E_DAMAGED, -1, nullptr, 0},
    {"two warnings",
     [](zarvo::FileReader&, zarvo::ItemSink& sink) {
         sink.Warn(10, "A damaged frame was skipped.");
         sink.Warn(20, "Another one.");
     },
     0, 10, "A damaged frame was skipped.", 2},
    {"a warning, then a failure",
     [](zarvo::FileReader&, zarvo::ItemSink& sink) {
         sink.Warn(10, "A damaged frame was skipped.");
         zarvo::FailRead(ZARVO_E_DAMAGED, 99, "The tag ends inside a frame.");
     },
     ZARVO_E_DAMAGED, 99, "The tag ends inside a frame.", 1},
};

class RaisedTest : public testing::TestWithParam<RaisedCase> {};

TEST_P(RaisedTest, BecomesTheResultAndTheStatusAfterTheItemsBeforeIt) {
    const RaisedCase& c = GetParam();
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    Script script;
    script.items = 3;
    script.then = c.then;
    Host host;
    const Outcome run = ReadScripted(Utf8(file.Path()), script, host);
    EXPECT_EQ(run.result, c.code);
    EXPECT_EQ(run.status.code, c.code);
    EXPECT_EQ(run.status.system_error, 0);
    EXPECT_EQ(run.status.offset, c.offset);
    EXPECT_STREQ(run.status.message, c.message != nullptr ? c.message : ZarvoMessage(c.code));
    EXPECT_EQ(run.status.warnings, c.warnings);
    EXPECT_EQ(host.items, 3) << "the items before the failure stand";
}

INSTANTIATE_TEST_SUITE_P(Raised, RaisedTest, testing::ValuesIn(kRaisedCases));

// ---- The host ----

TEST(ReadFrameHost, AnsweringStopEndsTheWalkWithSuccess) {
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    Script script;
    script.items = 10;
    Host host;
    host.stopAfter = 4;
    const Outcome run = ReadScripted(Utf8(file.Path()), script, host);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.status.code, 0);
    EXPECT_EQ(host.items, 4);
    EXPECT_TRUE(script.stopped) << "the sink told the reader to stop";
    EXPECT_FALSE(script.finished);
}

TEST(ReadFrameHost, EveryItemCarriesTheLibrarysSizeAndTheOptionsLimitReachesTheReader) {
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    Script script;
    script.items = 2;
    Host host;
    ASSERT_EQ(ReadScripted(Utf8(file.Path()), script, host).result, 0);
    EXPECT_EQ(host.lastSize, sizeof(ZarvoItem));
    EXPECT_EQ(script.maxValueBytes, ZARVO_ALL_VALUE_BYTES) << "no options: every value";

    // Options as an older host's, of the first three members only.
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.size = offsetof(ZarvoOptions, max_value_bytes) + sizeof options.max_value_bytes;
    options.max_value_bytes = 100;
    Script limited;
    ASSERT_EQ(ReadScripted(Utf8(file.Path()), limited, host, &options).result, 0);
    EXPECT_EQ(limited.maxValueBytes, 100u);
}

// An exception leaving the callback: the result says so, the reader goes no
// further, the items before stand, and the file is closed.
TEST(ReadFrameHost, AnExceptionLeavingTheCallbackIsACallbackError) {
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    Script script;
    script.items = 5;
    Host host;
    host.raise = true;
    const Outcome run = ReadScripted(Utf8(file.Path()), script, host);
    EXPECT_EQ(run.result, ZARVO_E_CALLBACK);
    EXPECT_EQ(run.status.code, ZARVO_E_CALLBACK);
    EXPECT_EQ(run.status.offset, 0) << "the offset of the item being delivered";
    EXPECT_STREQ(run.status.message, ZarvoMessage(ZARVO_E_CALLBACK));
    EXPECT_EQ(host.items, 1);
    EXPECT_EQ(script.delivered, 0);
    EXPECT_FALSE(script.finished);
    EXPECT_TRUE(NotHeldOpen(file.Path()));
    EXPECT_TRUE(file.Remove());
}

// Calls on many threads at once, each with readers, host and status of its
// own: each comes to what it comes to alone.
TEST(ReadFrameHost, CallsOnManyThreadsKeepTheirOwnState) {
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    const std::string path = Utf8(file.Path());
    constexpr int kThreads = 8;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 100; ++round) {
                Script script;
                script.items = 5 + t;
                const bool fails = round % 3 == 0;
                if (fails) {
                    script.then = [t](zarvo::FileReader&, zarvo::ItemSink& sink) {
                        sink.Warn(t, "A warning.");
                        zarvo::FailRead(ZARVO_E_LIMIT, 100 + t, "A limit.");
                    };
                }
                Host host;
                host.stopAfter = round % 5 == 0 ? 2 : -1;
                const Outcome run = ReadScripted(path, script, host);
                const bool stopped = host.stopAfter == 2;
                const bool right = stopped ? run.result == 0 && host.items == 2
                                   : fails ? run.result == ZARVO_E_LIMIT && run.status.offset == 100 + t &&
                                                 run.status.warnings == 1 && host.items == 5 + t
                                           : run.result == 0 && run.status.warnings == 0 && host.items == 5 + t;
                if (!right) ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

// ---- The message ----

// A reader's message longer than the status holds is cut before a
// character, never inside one.
TEST(ReadFrameMessage, ALongMessageIsCutBetweenCharacters) {
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    std::string message;
    for (int i = 0; i < 200; ++i) message += "\xC3\xA9";  // U+00E9, two bytes
    Script script;
    script.then = [&](zarvo::FileReader&, zarvo::ItemSink&) { zarvo::FailRead(ZARVO_E_DAMAGED, 7, message.c_str()); };
    Host host;
    const Outcome whole = ReadScripted(Utf8(file.Path()), script, host);
    EXPECT_EQ(std::string(whole.status.message), message.substr(0, 254)) << "127 characters and the zero";

    // A status whose message has room for 6 bytes: two characters and the zero.
    const uint32_t size = static_cast<uint32_t>(offsetof(ZarvoStatus, message)) + 6;
    const Outcome cut = ReadScripted(Utf8(file.Path()), script, host, nullptr, size);
    EXPECT_EQ(std::string(cut.status.message, 5), std::string("\xC3\xA9\xC3\xA9") + '\0');
}

}  // namespace

#if !defined(_WIN32)
// ---- Memory ----
// Natively the test counts the library's allocations (Counting.h).
#include "Counting.h"

namespace {

// A reader that obtains memory as the real ones do: a text and a buffer for
// each item, and the sink's copy of a warning.
void AllocatingItems(zarvo::FileReader&, zarvo::ItemSink& sink) {
    sink.Warn(3, "A damaged entry was skipped, and this message is longer than a short string.");
    for (int i = 0; i < 4; ++i) {
        const std::string text(40, static_cast<char>('a' + i));
        const std::vector<uint8_t> data(100, static_cast<uint8_t>(i));
        ZarvoItem item{};
        item.group = "IFD0";
        item.name = "Item";
        item.text = text.c_str();
        item.text_size = text.size();
        item.data = data.data();
        item.data_size = data.size();
        if (!sink.Deliver(item)) return;
    }
}

TEST(ReadFrameMemory, EveryAllocationFailedInTurnGivesNoMemoryAndKeepsNothing) {
    ASSERT_TRUE(zarvo_counting::CountsOperatorNew());
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    const std::string path = Utf8(file.Path());
    Script script;
    script.then = AllocatingItems;
    Host host;
    zarvo_counting::Start();
    ASSERT_EQ(ReadScripted(path, script, host).result, 0);
    const zarvo_counting::Counts clean = zarvo_counting::Stop();
    ASSERT_GE(clean.allocations, 9) << "the warning, and two blocks an item";
    EXPECT_EQ(clean.liveBytes, 0);

    for (int64_t n = 0; n < clean.allocations; ++n) {
        Script failing;
        failing.then = AllocatingItems;
        Host counted;
        zarvo_counting::Start();
        zarvo_counting::FailAllocation(n);
        const Outcome run = ReadScripted(path, failing, counted);
        const zarvo_counting::Counts counts = zarvo_counting::Stop();
        EXPECT_EQ(run.result, ZARVO_E_NO_MEMORY) << "allocation " << n;
        EXPECT_STREQ(run.status.message, ZarvoMessage(ZARVO_E_NO_MEMORY)) << "allocation " << n;
        EXPECT_EQ(counts.liveBytes, 0) << "memory kept after allocation " << n << " failed";
    }
}

// The host's exception leaves the reader's memory behind it no more than a
// success does.
TEST(ReadFrameMemory, AnExceptionFromTheCallbackKeepsNothing) {
    ASSERT_TRUE(zarvo_counting::CountsOperatorNew());
    const TempFile file(Filled({0xFF, 0xD8}, 100));
    Script script;
    script.then = AllocatingItems;
    Host host;
    host.raise = true;
    zarvo_counting::Start();
    const Outcome run = ReadScripted(Utf8(file.Path()), script, host);
    const zarvo_counting::Counts counts = zarvo_counting::Stop();
    EXPECT_EQ(run.result, ZARVO_E_CALLBACK);
    EXPECT_EQ(counts.liveBytes, 0);
}

}  // namespace
#endif  // !_WIN32
