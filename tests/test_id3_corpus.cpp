// EnumID3Tags over real MP3 files. The expected identifiers were checked
// against ExifTool's listing of the same files (exiftool -v3).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Recorder.h"
#include "Zarvo.h"

#ifndef ZARVO_CORPUS_DIR
// A definition from the build takes precedence; this one keeps the file compiling without it.
#  define ZARVO_CORPUS_DIR ""
#endif

namespace {

using zarvo_test::Recorder;
using zarvo_test::U16;

using Names = std::vector<std::string>;

// In the order the trailer's items are reported, ahead of the frames. TrailerAndFrameContents
// relies on these positions for its indexes.
const Names kTrailerNames = {"Title", "Artist", "Album", "Year", "Comment", "Genre", "GenreID"};

std::filesystem::path Mp3Dir() {
    return std::filesystem::path(ZARVO_CORPUS_DIR) / "mp3" / "mutagen" / "tests" / "data";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would run on. The error_code overload makes a missing
// directory a plain false instead of an exception.
#define REQUIRE_CORPUS()                                                                      \
    do {                                                                                      \
        std::error_code error_;                                                               \
        if (!std::filesystem::is_directory(Mp3Dir(), error_))                                 \
            GTEST_SKIP() << "no MP3 corpus at " << Mp3Dir().string();                         \
    } while (0)

TEST(Id3Corpus, EveryFileEnumeratesWithoutCrashing) {
    REQUIRE_CORPUS();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(Mp3Dir()))
        if (entry.path().extension() == ".mp3") files.push_back(entry.path());
    // Directory iteration has no specified order, so sorting keeps the failure output the same
    // from run to run.
    std::sort(files.begin(), files.end());
    // A corpus directory without MP3 files fails here instead of passing with nothing tested.
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        Recorder rec;
        EnumResult result = EnumID3Tags(path.string().c_str(), Recorder::Callback(), rec.UserData());
        // Damaged files may end with ZARVO_ERROR, but any other code fails. The items reported
        // before an error are checked as well.
        EXPECT_TRUE(result == ZARVO_OK || result == ZARVO_ERROR) << path.filename().string() << ": " << result;
        for (const auto& item : rec.Items()) {
            EXPECT_FALSE(item.name.empty()) << path.filename().string();
            EXPECT_TRUE(item.IsText() || item.IsBytes()) << path.filename().string() << " " << item.name;
        }
    }
}

// frames lists only the identifiers from the tag; trailer says whether the seven trailer names are
// expected before them.
struct CorpusCase {
    const char* file;
    EnumResult result;
    bool trailer;
    Names frames;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its file name.
std::ostream& operator<<(std::ostream& os, const CorpusCase& c) { return os << c.file; }

class Id3CorpusFile : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Id3CorpusFile, FrameIdentifiersInOrder) {
    REQUIRE_CORPUS();
    const CorpusCase& c = GetParam();
    const std::filesystem::path path = Mp3Dir() / c.file;
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(path.string().c_str(), Recorder::Callback(), rec.UserData()), c.result);
    // For silence-44-s.mp3 this gives 7 trailer names and then 9 frames, 16 in all. Repeated
    // identifiers such as its two TPE1 frames each count, and their order matters.
    Names expected = c.trailer ? kTrailerNames : Names{};
    expected.insert(expected.end(), c.frames.begin(), c.frames.end());
    EXPECT_EQ(rec.Names(), expected);
}

// An empty list does not imply a failure: no-tags.mp3 and emptyfile.mp3 both report nothing, and
// only the result tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Mutagen, Id3CorpusFile,
    ::testing::Values(
        CorpusCase{"vbri.mp3", ZARVO_OK, false,
                   {"TRCK", "TENC", "WXXX", "TCOP", "TOPE", "TCOM", "COMM", "TCON", "TYER", "TALB", "TPE1", "TIT2"}},
        CorpusCase{"silence-44-s.mp3", ZARVO_OK, true,
                   {"TYER", "TCON", "TLEN", "TALB", "TPE1", "TPE1", "TIT2", "TRCK", "TIT1"}},
        CorpusCase{"bad-POPM-frame.mp3", ZARVO_OK, false,
                   {"TENC", "WXXX", "TCOP", "TIT2", "TRCK", "TDRC", "TCON", "TALB", "POPM", "TCOM", "TOPE", "TPE1",
                    "COMM"}},
        CorpusCase{"id3v1v2-combined.mp3", ZARVO_OK, true,
                   {"TIT2", "TPE1", "TRCK", "TYER", "TENC", "COMM", "COMM", "COMM", "COMM"}},
        CorpusCase{"97-unknown-23-update.mp3", ZARVO_OK, true, {"TIT2", "TPE1"}},
        CorpusCase{"silence-44-s-v1.mp3", ZARVO_OK, true, {}},
        CorpusCase{"no-tags.mp3", ZARVO_OK, false, {}},
        // An ID3v2.2 tag walked with 10-byte frame headers: the first frame's
        // size field takes in the start of its text and reaches past the file.
        CorpusCase{"id3v22-test.mp3", ZARVO_ERROR, false, {}},
        CorpusCase{"emptyfile.mp3", ZARVO_ERROR, false, {}}));

TEST(Id3Corpus, TrailerAndFrameContents) {
    REQUIRE_CORPUS();
    Recorder rec;
    ASSERT_EQ(EnumID3Tags((Mp3Dir() / "silence-44-s-v1.mp3").string().c_str(), Recorder::Callback(), rec.UserData()),
              ZARVO_OK);
    // An assertion, because the lines below index items 0 to 6 and would run past the end of a
    // shorter list.
    ASSERT_EQ(rec.Names(), kTrailerNames);
    EXPECT_EQ(rec[0].text, u"Silence");
    EXPECT_EQ(rec[1].text, u"piman");
    EXPECT_EQ(rec[2].text, u"Quod Libet Test Data");
    EXPECT_EQ(rec[3].text, u"2004");
    EXPECT_EQ(rec[4].text, u"");  // ID3v1.1: the track number 2 follows a zero byte
    EXPECT_EQ(rec[5].text, u"Darkwave");
    // GenreID is the genre number as text, and Genre above is the name ID3v1 gives that number.
    EXPECT_EQ(rec[6].text, u"50");

    Recorder frames;
    ASSERT_EQ(EnumID3Tags((Mp3Dir() / "vbri.mp3").string().c_str(), Recorder::Callback(), frames.UserData()), ZARVO_OK);
    // This file has no trailer, so index 0 is its first frame. Frame contents arrive as raw bytes,
    // with the leading 01 that states the text encoding still in place.
    ASSERT_GE(frames.Count(), 1u);
    // TRCK: UTF-16 with byte-order mark, "01".
    EXPECT_EQ(frames[0].bytes, (std::vector<uint8_t>{0x01, 0xFF, 0xFE, 0x30, 0x00, 0x31, 0x00}));
}

}  // namespace
