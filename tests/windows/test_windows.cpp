// Cases that only the real Windows system shows: how the library's open
// shares the file with other handles, what FindFirstFileA would take as a
// pattern, and file names in the ANSI code page. (The value cases of the
// other suites run here against the real oleaut32.)
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Id3Builder.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using zarvo_test::ByteBuilder;
using zarvo_test::Recorder;
using zarvo_test::TempDir;
using zarvo_test::TempFile;
namespace id3 = zarvo_test::id3;

// A Win32 handle, closed when the object goes away.
class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    ~Handle() {
        if (IsValid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool IsValid() const noexcept { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

private:
    HANDLE handle_;
};

HANDLE OpenWith(const std::string& name, DWORD access, DWORD share) {
    return CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True when nothing else holds the file open: only then does an open that
// shares nothing succeed.
bool NobodyHolds(const std::string& name) {
    return Handle(OpenWith(name, GENERIC_READ | GENERIC_WRITE, 0)).IsValid();
}

// An MP3 file of an ID3v2.3 tag with two frames, then an ID3v1 trailer:
// nine items.
constexpr size_t kItemCount = 9;

std::vector<uint8_t> Mp3File() {
    ByteBuilder frames;
    frames.Append(id3::Frame("TIT2", std::string("\0Frame title", 12))).Append(id3::Frame("PRIV", std::vector<uint8_t>{}));
    ByteBuilder file = id3::TagHeader(3, 0, static_cast<uint32_t>(frames.Size()));
    file.Append(frames);
    id3::Trailer trailer;
    trailer.title = "Title";
    trailer.artist = "Artist";
    trailer.album = "Album";
    trailer.year = "2024";
    trailer.genre = 17;
    file.Append(trailer.Build());
    return file.Data();
}

// ---- Sharing the file with other handles ----

struct HolderCase {
    const char* label;
    DWORD access;  // of the handle that holds the file during the enumeration
    DWORD share;
    bool enumerationRuns;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.label; }

class SharingTest : public ::testing::TestWithParam<HolderCase> {};

TEST_P(SharingTest, RunsExactlyWhenTheHolderSharesWhatTheLibraryNeeds) {
    const HolderCase& c = GetParam();
    TempFile file(Mp3File(), "held.mp3");
    {
        Handle holder(OpenWith(file.Name(), c.access, c.share));
        ASSERT_TRUE(holder.IsValid()) << "the holder cannot open the file: error " << GetLastError();

        Recorder id3Items;
        EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), id3Items.UserData()),
                  c.enumerationRuns ? ZARVO_OK : ZARVO_ERROR);
        EXPECT_EQ(id3Items.Count(), c.enumerationRuns ? kItemCount : 0u);

        Recorder exifItems;
        EXPECT_EQ(EnumExifTags(file.c_str(), Recorder::Callback(), exifItems.UserData()),
                  c.enumerationRuns ? ZARVO_NOT_JPEG : ZARVO_ERROR);
        EXPECT_EQ(exifItems.Count(), 0u);
    }
    EXPECT_TRUE(NobodyHolds(file.Name())) << "the library left the file open";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SharingTest,
    ::testing::Values(
        // The library's read access needs the holder to share reading.
        HolderCase{"ReaderSharingNothing", GENERIC_READ, 0, false},
        HolderCase{"WriterSharingNothing", GENERIC_WRITE, 0, false},
        HolderCase{"WriterSharingOnlyWriting", GENERIC_WRITE, FILE_SHARE_WRITE, false},
        // A holder with delete access needs the library to share deletion,
        // which it does not.
        HolderCase{"DeleterSharingReadingAndWriting", DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        // The library shares writing, so a writer may hold the file.
        HolderCase{"WriterSharingReading", GENERIC_WRITE, FILE_SHARE_READ, true},
        HolderCase{"ReaderWriterSharingBoth", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        // The library asks for reading only, so a holder that refuses
        // writers does not stop it.
        HolderCase{"ReaderSharingOnlyReading", GENERIC_READ, FILE_SHARE_READ, true}),
    [](const ::testing::TestParamInfo<HolderCase>& param) { return std::string(param.param.label); });

// ---- Names ----

class WildcardTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WildcardTest, NamesNoFileEvenWhenFilesMatchIt) {
    TempDir dir;
    dir.Write("song.mp3", Mp3File());
    dir.Write("sing.mp3", Mp3File());
    const std::string name = dir.NameOf(GetParam());

    Recorder id3Items;
    EXPECT_EQ(EnumID3Tags(name.c_str(), Recorder::Callback(), id3Items.UserData()), ZARVO_NO_FILE);
    EXPECT_EQ(id3Items.Count(), 0u);
    Recorder exifItems;
    EXPECT_EQ(EnumExifTags(name.c_str(), Recorder::Callback(), exifItems.UserData()), ZARVO_NO_FILE);
    EXPECT_EQ(exifItems.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Patterns, WildcardTest,
                         ::testing::Values("*", "*.mp3", "s?ng.mp3", "song.mp?", "song.mp3*", "?ong.mp3",
                                           // The system's DOS wildcards, which no file name may hold.
                                           "song.mp<", "song.mp>", "song\".mp3", "s<"));

TEST(WildcardControl, TheExactNameIsFound) {
    TempDir dir;
    const std::string name = dir.Write("song.mp3", Mp3File());
    Recorder items;
    EXPECT_EQ(EnumID3Tags(name.c_str(), Recorder::Callback(), items.UserData()), ZARVO_OK);
    EXPECT_EQ(items.Count(), kItemCount);
}

// The ANSI form of a UTF-16 text, or "" when the ANSI code page lacks one of
// its characters.
std::string ToAnsi(const std::wstring& wide) {
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) return {};
    std::string ansi(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), &ansi[0], length,
                        nullptr, &usedDefault);
    return usedDefault ? std::string() : ansi;
}

struct AnsiNameCase {
    const char* label;
    const wchar_t* directory;  // inside the temporary directory
    const wchar_t* file;
    const char* cp1252;        // the same names joined as code page 1252 bytes
};

void PrintTo(const AnsiNameCase& c, std::ostream* out) { *out << c.label; }

class AnsiNameTest : public ::testing::TestWithParam<AnsiNameCase> {};

TEST_P(AnsiNameTest, IsFoundAndOpened) {
    const AnsiNameCase& c = GetParam();
    const std::string directory = ToAnsi(c.directory);
    const std::string leaf = ToAnsi(c.file);
    if (directory.empty() || leaf.empty()) {
        GTEST_SKIP() << "the ANSI code page " << GetACP() << " lacks a character of the name";
    }
    const std::string relative = directory + "\\" + leaf;
    if (GetACP() == 1252) {
        EXPECT_EQ(relative, c.cp1252);
    }

    // Created through the UTF-16 name, so the test does not lean on the
    // 8-bit functions it checks.
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.Path() / c.directory));
    zarvo_test::WriteFile(dir.Path() / c.directory / c.file, Mp3File());
    const std::string name = dir.NameOf(relative);

    Recorder id3Items;
    EXPECT_EQ(EnumID3Tags(name.c_str(), Recorder::Callback(), id3Items.UserData()), ZARVO_OK);
    EXPECT_EQ(id3Items.Count(), kItemCount);
    Recorder exifItems;
    EXPECT_EQ(EnumExifTags(name.c_str(), Recorder::Callback(), exifItems.UserData()), ZARVO_NOT_JPEG);
    // The directory itself is no file, whatever its name.
    Recorder directoryItems;
    EXPECT_EQ(EnumID3Tags(dir.NameOf(directory).c_str(), Recorder::Callback(), directoryItems.UserData()),
              ZARVO_NO_FILE);
}

// In code page 1252 the euro sign is the byte 80 but U+20AC: a name taken
// as Latin-1 instead of through the ANSI code page would miss the file.
INSTANTIATE_TEST_SUITE_P(
    Names, AnsiNameTest,
    ::testing::Values(AnsiNameCase{"LatinSmallEAcute", L"r\u00E9pertoire", L"caf\u00E9.mp3", "r\xE9pertoire\\caf\xE9.mp3"},
                      AnsiNameCase{"EuroSignAndUmlauts", L"\u00C4\u00D6\u00DC", L"\u20AC 5.mp3", "\xC4\xD6\xDC\\\x80 5.mp3"}),

    [](const ::testing::TestParamInfo<AnsiNameCase>& param) { return std::string(param.param.label); });

}  // namespace
