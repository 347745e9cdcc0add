// Replays hostile and real files through both enumerators: every file of
// tests/regressions/ (inputs that once broke a reader), every file of the
// sample corpus, and every file of the directories named in the environment
// variable ZARVO_REPLAY_DIRS (separated by ':', on Windows by ';'), for
// instance a fuzzing campaign's corpus. Each file goes through EnumExifTags
// and EnumID3Tags alike, whatever its kind. Under the sanitizer build a read
// out of bounds or a leak fails here; in every build the checks below hold:
//
//   - the result is one the enumerator can give;
//   - every item has a name and a value of one of the two forms, byte arrays
//     with lower bound 0 (an ID3v2 frame's locked during its callback);
//   - no more items than the file has room for: an Exif entry takes 12
//     bytes of the file, an ID3v2 frame at least 10;
//   - a second call gives the same items (nothing carries over);
//   - a stop answer at an item ends the call with 0 right after that item.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "Zarvo.h"

#ifndef ZARVO_CORPUS_DIR
#  define ZARVO_CORPUS_DIR ""
#endif
#ifndef ZARVO_REGRESSIONS_DIR
#  define ZARVO_REGRESSIONS_DIR ""
#endif

namespace {

namespace fs = std::filesystem;
using zarvo_test::Item;
using zarvo_test::Recorder;

enum class Reader { Exif, Id3 };

const char* ReaderName(Reader reader) { return reader == Reader::Exif ? "EnumExifTags" : "EnumID3Tags"; }

struct Run {
    EnumResult result = 0;
    std::vector<Item> items;
};

Run Enumerate(Reader reader, const fs::path& file, size_t stopAt = Recorder::kNever) {
    Recorder recorder(stopAt);
    const std::string name = file.string();
    Run run;
    run.result = reader == Reader::Exif ? EnumExifTags(name.c_str(), Recorder::Callback(), recorder.UserData())
                                        : EnumID3Tags(name.c_str(), Recorder::Callback(), recorder.UserData());
    run.items = recorder.Items();
    return run;
}

bool SameItem(const Item& a, const Item& b) {
    return a.name == b.name && a.vt == b.vt && a.nullText == b.nullText && a.text == b.text && a.bytes == b.bytes &&
           a.lower == b.lower && a.upper == b.upper;
}

// The indexes at which a stop answer is tried: all of them for a short run,
// else the first, some in between and the last.
std::vector<size_t> StopPoints(size_t items) {
    std::vector<size_t> points;
    if (items <= 24) {
        for (size_t i = 0; i < items; ++i) points.push_back(i);
    } else {
        for (size_t i : {size_t{0}, size_t{1}, items / 4, items / 2, items - 2, items - 1}) points.push_back(i);
    }
    return points;
}

void CheckFile(Reader reader, const fs::path& file) {
    SCOPED_TRACE(std::string(ReaderName(reader)) + " on " + file.string());
    std::error_code error;
    const auto size = static_cast<uint64_t>(fs::file_size(file, error));
    ASSERT_FALSE(error) << error.message();

    const Run full = Enumerate(reader, file);
    if (reader == Reader::Exif) {
        EXPECT_TRUE(full.result == ZARVO_OK || full.result == ZARVO_ERROR || full.result == ZARVO_NOT_JPEG ||
                    full.result == ZARVO_NO_EXIF || full.result == ZARVO_BAD_EXIF_HEADER)
            << "result " << full.result;
        if (full.result != ZARVO_OK && full.result != ZARVO_ERROR) EXPECT_TRUE(full.items.empty());
        EXPECT_LE(full.items.size(), size / 12 + 1) << "more entries than 12-byte places in the file";
    } else {
        EXPECT_TRUE(full.result == ZARVO_OK || full.result == ZARVO_ERROR) << "result " << full.result;
        EXPECT_LE(full.items.size(), 7 + size / 10) << "more frames than 10-byte headers in the file";
    }
    const std::vector<std::string> trailerNames = {"Title", "Artist", "Album", "Year", "Comment", "Genre", "GenreID"};
    for (size_t i = 0; i < full.items.size(); ++i) {
        const Item& item = full.items[i];
        EXPECT_FALSE(item.name.empty()) << "item " << i;
        // Exif: text values, then perhaps "SubImage" as bytes, last and not
        // locked. ID3: the seven trailer values as text first, then the
        // frames as bytes, each locked during its callback.
        const bool bytes = reader == Reader::Exif ? item.name == "SubImage" : i >= 7 || !full.items[0].IsText();
        if (bytes) {
            EXPECT_TRUE(item.IsBytes()) << item.name;
            EXPECT_EQ(item.dims, 1u) << item.name;
            EXPECT_EQ(item.elementSize, 1u) << item.name;
            EXPECT_EQ(item.lower, 0) << item.name;
            EXPECT_EQ(static_cast<int64_t>(item.upper) + 1, static_cast<int64_t>(item.bytes.size())) << item.name;
            EXPECT_EQ(item.locked, reader == Reader::Id3) << item.name;
            if (reader == Reader::Exif) EXPECT_EQ(i + 1, full.items.size()) << "the thumbnail comes last";
        } else {
            EXPECT_TRUE(item.IsText()) << item.name;
            if (reader == Reader::Id3) EXPECT_EQ(item.name, trailerNames.at(i));
        }
    }

    const Run again = Enumerate(reader, file);
    EXPECT_EQ(again.result, full.result);
    ASSERT_EQ(again.items.size(), full.items.size()) << "a second call gives other items";
    for (size_t i = 0; i < full.items.size(); ++i) {
        EXPECT_TRUE(SameItem(again.items[i], full.items[i])) << "item " << i << " differs on a second call";
    }

    for (size_t stop : StopPoints(full.items.size())) {
        const Run stopped = Enumerate(reader, file, stop);
        EXPECT_EQ(stopped.result, ZARVO_OK) << "stop at item " << stop;
        ASSERT_EQ(stopped.items.size(), stop + 1) << "stop at item " << stop;
        for (size_t i = 0; i <= stop; ++i) {
            EXPECT_TRUE(SameItem(stopped.items[i], full.items[i])) << "stop at " << stop << ", item " << i;
        }
    }
}

std::vector<fs::path> FilesUnder(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(dir, error)) return files;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error) && it->path().extension() != ".md") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void ReplayAll(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        for (Reader reader : {Reader::Exif, Reader::Id3}) {
            CheckFile(reader, file);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(Replay, RegressionFiles) {
    const std::vector<fs::path> files = FilesUnder(ZARVO_REGRESSIONS_DIR);
    if (files.empty()) GTEST_SKIP() << "no regression files in " << ZARVO_REGRESSIONS_DIR;
    ReplayAll(files);
}

TEST(Replay, CorpusFiles) {
    const std::vector<fs::path> files = FilesUnder(ZARVO_CORPUS_DIR);
    if (files.empty()) GTEST_SKIP() << "no sample corpus at " << ZARVO_CORPUS_DIR;
    ReplayAll(files);
}

TEST(Replay, DirectoriesFromTheEnvironment) {
    const char* dirs = std::getenv("ZARVO_REPLAY_DIRS");
    if (dirs == nullptr || dirs[0] == '\0') GTEST_SKIP() << "ZARVO_REPLAY_DIRS is not set";
#if defined(_WIN32)
    const char separator = ';';
#else
    const char separator = ':';
#endif
    std::vector<fs::path> files;
    std::stringstream list(dirs);
    std::string dir;
    while (std::getline(list, dir, separator)) {
        if (dir.empty()) continue;
        const std::vector<fs::path> found = FilesUnder(dir);
        EXPECT_FALSE(found.empty()) << "no files in " << dir;
        files.insert(files.end(), found.begin(), found.end());
    }
    ReplayAll(files);
}

}  // namespace
