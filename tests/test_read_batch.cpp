// ZarvoReadBatch: every file delivered as ZarvoRead delivers it, in the
// order of the input, on the caller's thread, whatever the number of
// threads; a stop or an error of any callback ends the batch cleanly; the
// files read ahead stay within their bound; the workers' descriptor tables
// are their own; ZarvoRead itself starts no thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>
#endif

#include "ReadRecorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

namespace fs = std::filesystem;
using zarvo_test::Bytes;
using zarvo_test::ReadItem;
using zarvo_test::ReadRecorder;
using zarvo_test::ReadRun;
using zarvo_test::TempDir;

Bytes SampleBytes(const char* name) {
    std::ifstream in(fs::path(ZARVO_SAMPLES_DIR) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the batch handed over for one file.
struct BatchFile {
    uint64_t index = 0;
    std::string path;
    bool started = false;
    bool ended = false;
    int32_t code = 0;
    ZarvoStatus status{};
    std::vector<ReadItem> items;
    // What file_start and file_end told of the reader run and the first bytes.
    int32_t reader = -1;
    std::string head;
    bool sameAtBothEnds = true;
};

std::string HeadOf(const ZarvoBatchFile& file) {
    return file.head != nullptr ? std::string(reinterpret_cast<const char*>(file.head), file.head_size) : std::string();
}

// Where a recorder answers stop (or raises): the file's index, and the
// callback.
enum class At { Nowhere, FileStart, Item, FileEnd, Source };

// Records a batch's callbacks, checks they all come on the thread that
// started the batch, and answers stop or raises where it is told to.
struct BatchRecorder {
    std::vector<BatchFile> files;
    std::thread::id caller = std::this_thread::get_id();
    bool onOtherThread = false;
    bool callbackAfterStop = false;
    bool stopped = false;
    At stopAt = At::Nowhere;
    uint64_t stopFile = 0;
    bool raise = false;  // raise a C++ exception instead of answering stop
    // An endless source of one path, with the look-ahead seen at each call.
    std::string endlessPath;
    uint64_t sourceCalls = 0;
    uint64_t mostAhead = 0;

    int Answer(At at, uint64_t index) {
        if (std::this_thread::get_id() != caller) onOtherThread = true;
        if (stopped) callbackAfterStop = true;
        if (at != stopAt || index != stopFile) return 1;
        stopped = true;
        if (raise) throw std::runtime_error("the host's error");
        return 0;
    }

    static int ZARVO_CALL Start(const ZarvoBatchFile* file, void* user) {
        auto& self = *static_cast<BatchRecorder*>(user);
        BatchFile record;
        record.index = file->index;
        record.path = file->path != nullptr ? file->path : "(null)";
        record.started = file->status == nullptr && file->code == 0 && file->size == sizeof(ZarvoBatchFile);
        record.reader = file->reader;
        record.head = HeadOf(*file);
        self.files.push_back(record);
        return self.Answer(At::FileStart, file->index);
    }
    static int ZARVO_CALL Item(const ZarvoItem* item, void* user) {
        auto& self = *static_cast<BatchRecorder*>(user);
        ReadItem copy = zarvo_test::CopyOf(*item);
        if (self.files.empty()) return 0;
        self.files.back().items.push_back(std::move(copy));
        return self.Answer(At::Item, self.files.back().index);
    }
    static int ZARVO_CALL End(const ZarvoBatchFile* file, void* user) {
        auto& self = *static_cast<BatchRecorder*>(user);
        if (self.files.empty() || self.files.back().index != file->index || file->status == nullptr) return 0;
        BatchFile& record = self.files.back();
        record.ended = true;
        record.sameAtBothEnds = record.reader == file->reader && record.head == HeadOf(*file);
        record.code = file->code;
        record.status = *file->status;
        return self.Answer(At::FileEnd, file->index);
    }
    static const char* ZARVO_CALL Endless(void* user) {
        auto& self = *static_cast<BatchRecorder*>(user);
        const uint64_t ended = static_cast<uint64_t>(
            std::count_if(self.files.begin(), self.files.end(), [](const BatchFile& f) { return f.ended; }));
        ++self.sourceCalls;
        self.mostAhead = std::max(self.mostAhead, self.sourceCalls - ended);
        if (self.Answer(At::Source, self.sourceCalls - 1) == 0) return nullptr;
        return self.endlessPath.c_str();
    }
};

// A batch whose callbacks all go to recorder; its paths still to be given.
ZarvoBatch RecordingBatch(uint32_t threads, BatchRecorder& recorder) {
    ZarvoBatch batch{};
    batch.size = sizeof batch;
    batch.threads = threads;
    batch.file_start = BatchRecorder::Start;
    batch.item_callback = BatchRecorder::Item;
    batch.file_end = BatchRecorder::End;
    batch.user = &recorder;
    return batch;
}

ZarvoBatch BatchOf(const std::vector<const char*>& paths, uint32_t threads, BatchRecorder& recorder,
                   const ZarvoOptions* options = nullptr) {
    ZarvoBatch batch = RecordingBatch(threads, recorder);
    batch.paths = paths.data();
    batch.path_count = paths.size();
    batch.options = options;
    return batch;
}

void ExpectSameItem(const ReadItem& got, const ReadItem& want, const std::string& where) {
    EXPECT_EQ(got.size, want.size) << where;
    EXPECT_EQ(got.flags, want.flags) << where;
    EXPECT_EQ(got.group, want.group) << where;
    EXPECT_EQ(got.name, want.name) << where;
    EXPECT_EQ(got.tag, want.tag) << where;
    EXPECT_EQ(got.type, want.type) << where;
    EXPECT_EQ(got.byteOrder, want.byteOrder) << where;
    EXPECT_EQ(got.count, want.count) << where;
    EXPECT_EQ(got.reserved, want.reserved) << where;
    EXPECT_EQ(got.hasData, want.hasData) << where;
    EXPECT_EQ(got.data, want.data) << where;
    EXPECT_EQ(got.dataSize, want.dataSize) << where;
    EXPECT_EQ(got.offset, want.offset) << where;
    EXPECT_EQ(got.hasText, want.hasText) << where;
    EXPECT_EQ(got.text, want.text) << where;
    EXPECT_EQ(got.textSize, want.textSize) << where;
}

// Every file in order, each as ZarvoRead reads it with the same options.
void ExpectAsZarvoRead(const BatchRecorder& recorder, const std::vector<const char*>& paths,
                       const ZarvoOptions* options) {
    EXPECT_FALSE(recorder.onOtherThread) << "a callback came on a thread of the library's";
    ASSERT_EQ(recorder.files.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const BatchFile& got = recorder.files[i];
        const std::string where = "file " + std::to_string(i) + " " + paths[i];
        ReadRecorder single;
        const ReadRun want = single.Read(paths[i], options);
        EXPECT_EQ(got.index, i) << where;
        EXPECT_EQ(got.path, paths[i]) << where;
        EXPECT_TRUE(got.started && got.ended) << where;
        EXPECT_EQ(got.code, want.result) << where;
        EXPECT_EQ(got.status.code, want.status.code) << where;
        EXPECT_EQ(got.status.system_error, want.status.system_error) << where;
        EXPECT_EQ(got.status.warnings, want.status.warnings) << where;
        EXPECT_EQ(got.status.offset, want.status.offset) << where;
        EXPECT_STREQ(got.status.message, want.status.message) << where;
        ASSERT_EQ(got.items.size(), want.items.size()) << where;
        for (size_t k = 0; k < want.items.size(); ++k) {
            ExpectSameItem(got.items[k], want.items[k], where + " item " + std::to_string(k));
        }
    }
}

// Files of every outcome: good ones of both kinds, missing, a directory,
// damaged, cut short, of no known kind, and a large photo whose Exif lies in
// its first bytes.
class MixedFiles {
public:
    MixedFiles() {
        const Bytes jpeg = SampleBytes("sample.jpg");
        const Bytes mp3 = SampleBytes("sample.mp3");
        Bytes big = jpeg;
        big.resize(3 * 1024 * 1024, 0x5A);
        Bytes damaged = jpeg;
        if (damaged.size() > 40) damaged[30] ^= 0xFF, damaged[31] ^= 0xFF;
        const Bytes cut(jpeg.begin(), jpeg.begin() + std::min<size_t>(jpeg.size(), 600));
        names_ = {dir_.Write("good.jpg", jpeg),   dir_.Write("good.mp3", mp3),  dir_.NameOf("missing.jpg"),
                  dir_.Name(),                     dir_.Write("damaged.jpg", damaged), dir_.Write("cut.jpg", cut),
                  dir_.Write("text.txt", Bytes{'h', 'i', '\n'}), dir_.Write("big.jpg", big)};
        for (int round = 0; round < 4; ++round) {
            for (const std::string& name : names_) paths_.push_back(name.c_str());
        }
    }
    const std::vector<const char*>& Paths() const noexcept { return paths_; }

private:
    TempDir dir_;
    std::vector<std::string> names_;
    std::vector<const char*> paths_;
};

struct ThreadsCase {
    uint32_t threads;
    uint64_t maxValueBytes;
};

// Printed by its members: GoogleTest would print the bytes of the object,
// the padding after threads among them.
void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.threads << " threads, " << c.maxValueBytes; }

class ReadBatchOrderTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ReadBatchOrderTest, DeliversEveryFileInOrderAsZarvoReadDoes) {
    const MixedFiles files;
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.max_value_bytes = GetParam().maxValueBytes;
    BatchRecorder recorder;
    const ZarvoBatch batch = BatchOf(files.Paths(), GetParam().threads, recorder, &options);
    EXPECT_EQ(ZarvoReadBatch(&batch), 0);
    ExpectAsZarvoRead(recorder, files.Paths(), &options);
}

INSTANTIATE_TEST_SUITE_P(Threads, ReadBatchOrderTest,
                         ::testing::Values(ThreadsCase{1, ZARVO_ALL_VALUE_BYTES}, ThreadsCase{2, ZARVO_ALL_VALUE_BYTES},
                                           ThreadsCase{3, 16}, ThreadsCase{8, ZARVO_ALL_VALUE_BYTES},
                                           ThreadsCase{0, 0},  // one a processor
                                           ThreadsCase{1000000, ZARVO_ALL_VALUE_BYTES}),  // capped
                         [](const ::testing::TestParamInfo<ThreadsCase>& param) {
                             return "Threads" + std::to_string(param.param.threads) + "MaxValueBytes" +
                                    (param.param.maxValueBytes == ZARVO_ALL_VALUE_BYTES
                                         ? std::string("All")
                                         : std::to_string(param.param.maxValueBytes));
                         });

TEST(ReadBatch, CorpusAsZarvoRead) {
    const fs::path corpus = fs::path(ZARVO_CORPUS_DIR);
    std::vector<std::string> names;
    std::error_code error;
    if (fs::is_directory(corpus, error)) {
        for (const auto& entry : fs::recursive_directory_iterator(corpus, error)) {
            if (entry.is_regular_file(error)) names.push_back(entry.path().u8string());
        }
    }
    if (names.empty()) GTEST_SKIP() << "no sample corpus at " << corpus.string();
    std::sort(names.begin(), names.end());
    std::vector<const char*> paths;
    for (const std::string& name : names) paths.push_back(name.c_str());
    BatchRecorder recorder;
    const ZarvoBatch batch = BatchOf(paths, 0, recorder);
    EXPECT_EQ(ZarvoReadBatch(&batch), 0);
    ExpectAsZarvoRead(recorder, paths, nullptr);
}

// Files that come from the disk, not from memory: a worker then claims
// files beyond the one it reads and has their heads fetched meanwhile. Each
// is still delivered, in order, as ZarvoRead reads it: large photos and
// MP3s (read with read-ahead off, their trailer announced), small ones, and
// paths that open nothing, in a set of distinct files longer than the ring.
TEST(ReadBatch, FilesFromTheDiskAsZarvoRead) {
    const Bytes jpeg = SampleBytes("sample.jpg");
    const Bytes mp3 = SampleBytes("sample.mp3");
    Bytes bigJpeg = jpeg;
    bigJpeg.resize(300 * 1024, 0x5A);
    Bytes bigMp3 = mp3;
    bigMp3.resize(1024 * 1024 - 128, 0);
    const std::string trailer = "TAG" + std::string(30, 'T') + std::string(90, 'x') + "1999";
    bigMp3.insert(bigMp3.end(), trailer.begin(), trailer.end());
    bigMp3.push_back(12);
    const TempDir dir;
    std::vector<std::string> names;
    std::vector<std::string> written;
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        const std::pair<std::string, const Bytes*> kinds[] = {
            {"big" + n + ".jpg", &bigJpeg}, {"big" + n + ".mp3", &bigMp3}, {"small" + n + ".mp3", &mp3}};
        for (const auto& [name, bytes] : kinds) {
            written.push_back(dir.Write(name, *bytes));
            names.push_back(written.back());
        }
        names.push_back(i % 2 == 0 ? dir.NameOf("missing" + n + ".jpg") : dir.Name());
    }
    std::vector<const char*> paths;
    for (const std::string& name : names) paths.push_back(name.c_str());
    bool evicted = true;
    for (const uint32_t threads : {1u, 2u, 4u, 64u}) {  // 64: each claims fewer files ahead
        for (const std::string& name : written) {
            evicted = zarvo_test::EvictFromMemory(zarvo_test::PathFromAnsi(name)) && evicted;
        }
        BatchRecorder recorder;
        const ZarvoBatch batch = BatchOf(paths, threads, recorder);
        EXPECT_EQ(ZarvoReadBatch(&batch), 0) << threads << " threads";
        ExpectAsZarvoRead(recorder, paths, nullptr);
    }
    if (!evicted) std::cout << "(the files could not be dropped from memory here: they were read from memory)\n";
}

// ---- Stopping ----

struct StopCase {
    const char* label;
    At at;
    bool raise;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

class ReadBatchStopTest : public ::testing::TestWithParam<StopCase> {};

// Answered at file 5 of a source with more: nothing follows, and the batch
// returns 0 (ZARVO_E_CALLBACK for an error that left the callback).
TEST_P(ReadBatchStopTest, EndsTheBatchAtOnce) {
#if defined(_WIN32)
    if (GetParam().raise) GTEST_SKIP() << "C++ exceptions do not cross Zarvo.dll; see windows/";
#endif
    const MixedFiles files;
    for (const uint32_t threads : {1u, 4u}) {
        BatchRecorder recorder;
        recorder.stopAt = GetParam().at;
        recorder.stopFile = 5;
        recorder.raise = GetParam().raise;
        ZarvoBatch batch = BatchOf(files.Paths(), threads, recorder);
        if (GetParam().at == At::Source) {
            recorder.endlessPath = files.Paths()[0];
            batch.paths = nullptr;
            batch.path_count = 0;
            batch.next_path = BatchRecorder::Endless;
        }
        EXPECT_EQ(ZarvoReadBatch(&batch), GetParam().raise ? ZARVO_E_CALLBACK : 0) << threads << " threads";
        EXPECT_TRUE(recorder.stopped);
        if (GetParam().at == At::Source && !GetParam().raise) {
            // The end of the source: the files before it are all delivered.
            ASSERT_EQ(recorder.files.size(), 5u);
            EXPECT_TRUE(recorder.files.back().ended);
            continue;
        }
        EXPECT_FALSE(recorder.callbackAfterStop) << threads << " threads";
        if (GetParam().at != At::Source) {
            ASSERT_EQ(recorder.files.size(), 6u);
            EXPECT_EQ(recorder.files.back().ended, GetParam().at == At::FileEnd);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, ReadBatchStopTest,
    ::testing::Values(StopCase{"StopAtFileStart", At::FileStart, false}, StopCase{"StopAtAnItem", At::Item, false},
                      StopCase{"StopAtFileEnd", At::FileEnd, false}, StopCase{"EndOfTheSource", At::Source, false},
                      StopCase{"RaiseAtFileStart", At::FileStart, true}, StopCase{"RaiseAtAnItem", At::Item, true},
                      StopCase{"RaiseAtFileEnd", At::FileEnd, true}, StopCase{"RaiseInTheSource", At::Source, true}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.label); });

// An endless source, stopped after N files: never more than
// ZARVO_BATCH_FILES_AHEAD files a thread asked for beyond those delivered.
TEST(ReadBatch, EndlessSourceStaysWithinItsLookAhead) {
    const TempDir dir;
    const std::string photo = dir.Write("photo.jpg", SampleBytes("sample.jpg"));
    for (const uint32_t threads : {1u, 3u, 16u}) {
        BatchRecorder recorder;
        recorder.endlessPath = photo;
        recorder.stopAt = At::FileEnd;
        recorder.stopFile = 200;
        ZarvoBatch batch = RecordingBatch(threads, recorder);
        batch.next_path = BatchRecorder::Endless;
        batch.item_callback = nullptr;
        EXPECT_EQ(ZarvoReadBatch(&batch), 0);
        EXPECT_EQ(recorder.files.size(), 201u);
        EXPECT_LE(recorder.mostAhead, uint64_t{threads} * ZARVO_BATCH_FILES_AHEAD) << threads << " threads";
        EXPECT_GE(recorder.sourceCalls, 201u);
        EXPECT_LE(recorder.sourceCalls, 201u + uint64_t{threads} * ZARVO_BATCH_FILES_AHEAD);
    }
}

// The reader run and the first bytes, which a host that chooses by content
// takes instead of opening the file to look: none for a file not opened,
// the bytes but no reader for one of no kind read.
TEST(ReadBatch, TellsTheReaderRunAndTheFirstBytes) {
    const TempDir dir;
    const Bytes jpeg = SampleBytes("sample.jpg");
    const Bytes mp3 = SampleBytes("sample.mp3");
    const Bytes text{'h', 'i', '\n'};
    struct Case {
        std::string path;
        ZarvoOptions options;
        int32_t reader;
        std::string head;  // the first bytes expected
    };
    const auto first = [](const Bytes& bytes) {
        return std::string(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), ZARVO_BATCH_HEAD_BYTES));
    };
    const ZarvoOptions automatic = ZARVO_OPTIONS_INIT;
    ZarvoOptions forcedId3 = ZARVO_OPTIONS_INIT;
    forcedId3.reader = ZARVO_READER_ID3;
    ZarvoOptions forcedExif = ZARVO_OPTIONS_INIT;
    forcedExif.reader = ZARVO_READER_EXIF;
    const std::vector<Case> cases = {
        {dir.Write("photo.jpg", jpeg), automatic, ZARVO_READER_EXIF, first(jpeg)},
        {dir.Write("song.mp3", mp3), automatic, ZARVO_READER_ID3, first(mp3)},
        {dir.Write("note.txt", text), automatic, ZARVO_READER_AUTO, first(text)},
        {dir.Write("empty.mp3", Bytes{}), automatic, ZARVO_READER_AUTO, ""},
        {dir.NameOf("missing.jpg"), automatic, ZARVO_READER_AUTO, ""},
        {dir.Name(), automatic, ZARVO_READER_AUTO, ""},
        {dir.Write("photo-as-id3.jpg", jpeg), forcedId3, ZARVO_READER_ID3, first(jpeg)},
        {dir.Write("song-as-exif.mp3", mp3), forcedExif, ZARVO_READER_AUTO, first(mp3)},
    };
    for (const Case& c : cases) {
        const std::vector<const char*> paths(40, c.path.c_str());
        BatchRecorder recorder;
        const ZarvoBatch batch = BatchOf(paths, 3, recorder, &c.options);
        EXPECT_EQ(ZarvoReadBatch(&batch), 0) << c.path;
        ASSERT_EQ(recorder.files.size(), paths.size()) << c.path;
        for (const BatchFile& file : recorder.files) {
            EXPECT_EQ(file.reader, c.reader) << c.path;
            EXPECT_EQ(file.head, c.head) << c.path;
            EXPECT_TRUE(file.sameAtBothEnds) << c.path;
        }
    }
}

// A source that pauses now and then for longer than an idle worker looks
// for files before it sleeps: the workers fall asleep, and the paths that
// follow must wake them; every file still comes, in order, as ZarvoRead
// reads it.
struct PausingSource : BatchRecorder {
    std::vector<std::string> names;
    size_t next = 0;

    static const char* ZARVO_CALL Next(void* user) {
        auto& self = static_cast<PausingSource&>(*static_cast<BatchRecorder*>(user));
        if (self.next == self.names.size()) return nullptr;
        if (self.next % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return self.names[self.next++].c_str();
    }
};

TEST(ReadBatch, WorkersAsleepForPathsAreWokenByTheNextOnes) {
    const TempDir dir;
    const std::string photo = dir.Write("photo.jpg", SampleBytes("sample.jpg"));
    const std::string song = dir.Write("song.mp3", SampleBytes("sample.mp3"));
    for (const uint32_t threads : {1u, 2u, 16u}) {
        PausingSource source;
        for (int i = 0; i < 120; ++i) source.names.push_back(i % 3 == 0 ? song : photo);
        std::vector<const char*> paths;
        for (const std::string& name : source.names) paths.push_back(name.c_str());
        ZarvoBatch batch = RecordingBatch(threads, source);
        batch.next_path = PausingSource::Next;
        EXPECT_EQ(ZarvoReadBatch(&batch), 0) << threads << " threads";
        ExpectAsZarvoRead(source, paths, nullptr);
    }
}

// ---- Arguments ----

const char* ZARVO_CALL NoPaths(void*) { return nullptr; }

TEST(ReadBatch, RefusesWhatItCannotRead) {
    const char* one[] = {"x"};
    const ZarvoOptions tooShort = {4, ZARVO_READER_AUTO, 0};
    const ZarvoOptions noReader = {sizeof(ZarvoOptions), ZARVO_READER_JXL + 1, 0};
    ZarvoBatch batch{};
    batch.size = sizeof batch;
    EXPECT_EQ(ZarvoReadBatch(nullptr), ZARVO_E_ARGUMENT);
    EXPECT_EQ(ZarvoReadBatch(&batch), ZARVO_E_ARGUMENT) << "neither paths nor a source";
    batch.paths = one;
    batch.path_count = 1;
    batch.next_path = NoPaths;
    EXPECT_EQ(ZarvoReadBatch(&batch), ZARVO_E_ARGUMENT) << "both";
    batch.next_path = nullptr;
    batch.options = &tooShort;
    EXPECT_EQ(ZarvoReadBatch(&batch), ZARVO_E_ARGUMENT);
    batch.options = &noReader;
    EXPECT_EQ(ZarvoReadBatch(&batch), ZARVO_E_ARGUMENT);
    batch.options = nullptr;
    batch.size = 8;
    EXPECT_EQ(ZarvoReadBatch(&batch), ZARVO_E_ARGUMENT) << "a size below user";
    // Nothing to read, and no callbacks at all: fine.
    batch.size = sizeof batch;
    batch.path_count = 0;
    EXPECT_EQ(ZarvoReadBatch(&batch), 0);
    batch.paths = nullptr;
    batch.next_path = NoPaths;
    EXPECT_EQ(ZarvoReadBatch(&batch), 0);
}

// A null entry of the array is that file's ZARVO_E_ARGUMENT, as ZarvoRead
// gives it; the batch goes on.
TEST(ReadBatch, NullPathIsThatFilesArgumentError) {
    const TempDir dir;
    const std::string photo = dir.Write("photo.jpg", SampleBytes("sample.jpg"));
    const std::vector<const char*> paths = {photo.c_str(), nullptr, photo.c_str()};
    BatchRecorder recorder;
    const ZarvoBatch batch = BatchOf(paths, 2, recorder);
    EXPECT_EQ(ZarvoReadBatch(&batch), 0);
    ASSERT_EQ(recorder.files.size(), 3u);
    EXPECT_EQ(recorder.files[1].path, "(null)");
    EXPECT_EQ(recorder.files[1].code, ZARVO_E_ARGUMENT);
    EXPECT_EQ(recorder.files[2].code, 0);
    EXPECT_EQ(recorder.files[2].items.size(), recorder.files[0].items.size());
}

// ---- Threads and descriptors ----

#if defined(__linux__) || defined(_WIN32)
#if defined(__linux__)
size_t ThreadsOfProcess() {
    size_t threads = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}
#else
size_t ThreadsOfProcess() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("no snapshot of the threads");
    size_t threads = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
    }
    CloseHandle(snapshot);
    return threads;
}
#endif

int ZARVO_CALL CountThreads(const ZarvoItem*, void* user) {
    auto& most = *static_cast<size_t*>(user);
    most = std::max(most, ThreadsOfProcess());
    return 1;
}

// The threads of the process once those that earlier tests joined are gone:
// a joined thread's entry may outlive the join by a moment while the system
// reaps it. The count is taken when it has held for 50 ms, or after 2 s.
size_t SettledThreadsOfProcess() {
    size_t threads = ThreadsOfProcess();
    for (int look = 0, same = 0; look < 200 && same < 5; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const size_t now = ThreadsOfProcess();
        same = now == threads ? same + 1 : 0;
        threads = now;
    }
    return threads;
}

TEST(ReadBatchThreads, ZarvoReadStartsNoThreadAndTheBatchLeavesNone) {
    const TempDir dir;
    const std::string photo = dir.Write("photo.jpg", SampleBytes("sample.jpg"));
    const size_t before = SettledThreadsOfProcess();
    size_t most = 0;
    ASSERT_EQ(ZarvoRead(photo.c_str(), nullptr, CountThreads, &most, nullptr), 0);
    EXPECT_EQ(most, before) << "threads while ZarvoRead ran";

    const std::vector<const char*> paths(20, photo.c_str());
    ZarvoBatch batch{};
    batch.size = sizeof batch;
    batch.threads = 4;
    batch.paths = paths.data();
    batch.path_count = paths.size();
    batch.item_callback = CountThreads;
    batch.user = &most;
    most = 0;
    ASSERT_EQ(ZarvoReadBatch(&batch), 0);
    EXPECT_EQ(most, before + 4) << "threads while the batch ran";
    // A joined thread's entry may outlive the join by a moment while the
    // system reaps it.
    size_t after = ThreadsOfProcess();
    for (int look = 0; look < 200 && after != before; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = ThreadsOfProcess();
    }
    EXPECT_EQ(after, before) << "threads after the batch";
}
#endif

#if defined(__linux__)
// A worker reads through a table of its own: a descriptor of the caller's,
// named through /proc/thread-self, names nothing there, while the caller
// (and ZarvoRead on it) reads the file through it.
TEST(ReadBatchThreads, WorkersHaveDescriptorTablesOfTheirOwn) {
    const TempDir dir;
    const std::string photo = dir.Write("photo.jpg", SampleBytes("sample.jpg"));
    const int opened = open(photo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    const int high = fcntl(opened, F_DUPFD_CLOEXEC, 900);
    close(opened);
    ASSERT_GE(high, 900);
    const std::string throughTable = "/proc/thread-self/fd/" + std::to_string(high);
    ReadRecorder single;
    const ReadRun onCaller = single.Read(throughTable, nullptr);
    EXPECT_EQ(onCaller.result, 0);
    EXPECT_FALSE(onCaller.items.empty());

    const std::vector<const char*> paths(8, throughTable.c_str());
    for (const uint32_t threads : {1u, 4u}) {
        BatchRecorder recorder;
        const ZarvoBatch batch = BatchOf(paths, threads, recorder);
        EXPECT_EQ(ZarvoReadBatch(&batch), 0);
        ASSERT_EQ(recorder.files.size(), paths.size());
        for (const BatchFile& file : recorder.files) {
            EXPECT_EQ(file.code, ZARVO_E_NOT_FOUND) << "file " << file.index << ", " << threads << " threads";
            EXPECT_TRUE(file.items.empty());
        }
    }
    close(high);
}
#endif

}  // namespace
