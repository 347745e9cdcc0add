// Cases that only the real Windows system shows: how the library's open
// shares the file with other handles, what FindFirstFileA would take as a
// pattern, file names in the ANSI code page, and ZarvoRead's UTF-8 paths
// (any character, any length) through the wide functions. (The value cases
// of the other suites run here against the real oleaut32.)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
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

// ---- ZarvoRead: UTF-8 paths through the wide functions ----

int ZARVO_CALL GoOn(const ZarvoItem*, void*) { return 1; }

int32_t ReadPath(const std::string& utf8, ZarvoStatus* status = nullptr) {
    return ZarvoRead(utf8.c_str(), nullptr, GoOn, nullptr, status);
}

std::wstring WideOf(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                           nullptr, 0);
    if (length <= 0) throw std::runtime_error("WideOf: not UTF-8");
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string Utf8Of(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

struct Utf8NameCase {
    const char* label;
    const char* name;  // UTF-8
};

void PrintTo(const Utf8NameCase& c, std::ostream* out) { *out << c.label; }

class Utf8NameTest : public ::testing::TestWithParam<Utf8NameCase> {};

// Names no ANSI code page of Western Europe holds: ZarvoRead opens them, and
// a name one character away is no such file.
TEST_P(Utf8NameTest, OpensTheFileOfThatName) {
    const Utf8NameCase& c = GetParam();
    TempDir dir;
    const std::wstring leaf = WideOf(c.name);
    zarvo_test::WriteFile(dir.Path() / leaf, Mp3File());
    const std::string path = Utf8Of(dir.Path().wstring() + L"\\" + leaf);

    ZarvoStatus status = {sizeof status};
    EXPECT_EQ(ReadPath(path, &status), 0) << "system error " << status.system_error;
    EXPECT_EQ(ReadPath(path + "x"), ZARVO_E_NOT_FOUND);
    // The same bytes through the ANSI functions name no file there.
    Recorder items;
    EXPECT_EQ(EnumID3Tags(path.c_str(), Recorder::Callback(), items.UserData()), ZARVO_NO_FILE);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Utf8NameTest,
    ::testing::Values(Utf8NameCase{"Cyrillic", "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3"},  // Песня
                      Utf8NameCase{"Japanese", "\xE6\xAD\x8C\xE3\x81\xAE\xE6\x9B\xB2.mp3"},      // 歌の曲
                      Utf8NameCase{"BeyondTheBasicPlane", "song \xF0\x9F\x8E\xB5.mp3"}),               // U+1F3B5
    [](const ::testing::TestParamInfo<Utf8NameCase>& param) { return std::string(param.param.label); });

// A directory tree under the temporary directory whose paths run past
// MAX_PATH, made and removed through the long-path prefix.
class LongTree {
public:
    explicit LongTree(const std::filesystem::path& base) {
        std::wstring path = base.wstring();
        for (int level = 0; level < 6; ++level) {
            path += L"\\" + std::wstring(50, static_cast<wchar_t>(L'a' + level));
            if (!CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr)) {
                throw std::runtime_error("LongTree: cannot create a directory");
            }
            directories_.push_back(path);
        }
        file_ = path + L"\\song.mp3";
        const HANDLE handle = CreateFileW((L"\\\\?\\" + file_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("LongTree: cannot create the file");
        const std::vector<uint8_t> bytes = Mp3File();
        DWORD written = 0;
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(handle);
    }
    ~LongTree() {
        DeleteFileW((L"\\\\?\\" + file_).c_str());
        for (auto d = directories_.rbegin(); d != directories_.rend(); ++d) RemoveDirectoryW((L"\\\\?\\" + *d).c_str());
    }
    LongTree(const LongTree&) = delete;
    LongTree& operator=(const LongTree&) = delete;

    const std::wstring& File() const noexcept { return file_; }
    const std::wstring& Deepest() const noexcept { return directories_.back(); }
    const std::wstring& Level(size_t level) const { return directories_.at(level); }

private:
    std::vector<std::wstring> directories_;
    std::wstring file_;
};

TEST(ZarvoReadLongPath, OpensAFileWhosePathIsLongerThanMaxPath) {
    TempDir dir;
    const LongTree tree(dir.Path());
    ASSERT_GT(tree.File().size(), 300u);
    const std::string path = Utf8Of(tree.File());

    ZarvoStatus status = {sizeof status};
    EXPECT_EQ(ReadPath(path, &status), 0) << "system error " << status.system_error;
    // With '/' between the names, and with a "." and a ".." on the way,
    // which the long-path form does not resolve by itself.
    std::string slashed = path;
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    EXPECT_EQ(ReadPath(slashed), 0);
    const std::wstring deepest = tree.Deepest();
    const std::wstring parent = deepest.substr(0, deepest.rfind(L'\\'));
    const std::wstring leaf = deepest.substr(deepest.rfind(L'\\') + 1);
    EXPECT_EQ(ReadPath(Utf8Of(parent + L"\\.\\" + leaf + L"\\..\\" + leaf + L"\\song.mp3")), 0);
    // Already in the long-path form.
    EXPECT_EQ(ReadPath(Utf8Of(L"\\\\?\\" + tree.File())), 0);
    // Missing, and a directory, at that length.
    EXPECT_EQ(ReadPath(path + ".missing"), ZARVO_E_NOT_FOUND);
    EXPECT_EQ(ReadPath(Utf8Of(tree.Deepest())), ZARVO_E_DIRECTORY);
}

// A relative path that is short but long once made absolute.
TEST(ZarvoReadLongPath, OpensARelativePathThatIsLongOnceAbsolute) {
    TempDir dir;
    const LongTree tree(dir.Path());
    const std::wstring start = tree.Level(2);
    ASSERT_LT(start.size(), 240u) << "the current directory must stay short";
    const std::wstring relative = tree.File().substr(start.size() + 1);
    ASSERT_LT(relative.size(), static_cast<size_t>(MAX_PATH));

    wchar_t saved[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
    ZarvoStatus status = {sizeof status};
    const int32_t result = ReadPath(Utf8Of(relative), &status);
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(result, 0) << "system error " << status.system_error;
}

TEST(ZarvoReadDirectory, ADirectoryIsADirectoryWithTheSystemsError) {
    TempDir dir;
    ZarvoStatus status = {sizeof status};
    EXPECT_EQ(ReadPath(dir.Path().u8string(), &status), ZARVO_E_DIRECTORY);
    EXPECT_EQ(status.system_error, static_cast<int32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadPath(dir.Path().u8string() + "\\"), ZARVO_E_DIRECTORY);
    EXPECT_EQ(ReadPath(dir.Path().u8string() + "\\missing.mp3"), ZARVO_E_NOT_FOUND);
}

// A path that is not UTF-8 names no file: its bytes are not taken as ANSI.
TEST(ZarvoReadPathText, APathThatIsNotUtf8NamesNoFile) {
    TempDir dir;
    const std::string latin1 = dir.Write("caf\xE9.mp3", Mp3File());  // the ANSI name, "é" as one byte
    ZarvoStatus status = {sizeof status};
    EXPECT_EQ(ReadPath(latin1, &status), ZARVO_E_NOT_FOUND);
    EXPECT_EQ(status.system_error, static_cast<int32_t>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(ReadPath(dir.Path().u8string() + "\\caf\xC3\xA9.mp3"), 0) << "the same name in UTF-8";
}

struct ReadHolderCase {
    const char* label;
    DWORD access;
    DWORD share;
    int32_t result;
};

void PrintTo(const ReadHolderCase& c, std::ostream* out) { *out << c.label; }

class ZarvoReadSharingTest : public ::testing::TestWithParam<ReadHolderCase> {};

// ZarvoRead shares reading, writing and deletion with other handles, and a
// holder that shares nothing denies it access.
TEST_P(ZarvoReadSharingTest, OpensExactlyWhenTheHolderAllows) {
    const ReadHolderCase& c = GetParam();
    TempFile file(Mp3File(), "held.mp3");
    {
        Handle holder(OpenWith(file.Name(), c.access, c.share));
        ASSERT_TRUE(holder.IsValid()) << "the holder cannot open the file: error " << GetLastError();
        ZarvoStatus status = {sizeof status};
        EXPECT_EQ(ReadPath(file.Path().u8string(), &status), c.result);
        if (c.result == ZARVO_E_ACCESS) EXPECT_EQ(status.system_error, static_cast<int32_t>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(NobodyHolds(file.Name())) << "the library left the file open";
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ZarvoReadSharingTest,
    ::testing::Values(ReadHolderCase{"ReaderSharingNothing", GENERIC_READ, 0, ZARVO_E_ACCESS},
                      ReadHolderCase{"DeleterSharingEverything", DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
                      ReadHolderCase{"WriterSharingEverything", GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0}),
    [](const ::testing::TestParamInfo<ReadHolderCase>& param) { return std::string(param.param.label); });

}  // namespace

namespace {

// ---- The seven exports at any length, and the system's reason ----

// The 8-bit name of the long tree's file (its letters are ASCII, so the
// ANSI code page holds them).
std::string AnsiOf(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

TEST(EnumLongPath, FindsAndOpensAFileWhoseNameIsLongerThanMaxPath) {
    TempDir dir;
    const LongTree tree(dir.Path());
    const std::string name = AnsiOf(tree.File());
    ASSERT_GT(name.size(), 300u);
    for (const std::string& form : {name, "\\\\?\\" + name}) {
        Recorder items;
        EXPECT_EQ(EnumID3Tags(form.c_str(), Recorder::Callback(), items.UserData()), ZARVO_OK) << form;
        EXPECT_EQ(items.Count(), kItemCount) << form;
        Recorder exifItems;
        EXPECT_EQ(EnumExifTags(form.c_str(), Recorder::Callback(), exifItems.UserData()), ZARVO_NOT_JPEG) << form;
    }
    Recorder none;
    EXPECT_EQ(EnumID3Tags((name + ".missing").c_str(), Recorder::Callback(), none.UserData()), ZARVO_NO_FILE);
    EXPECT_EQ(EnumID3Tags(AnsiOf(tree.Deepest()).c_str(), Recorder::Callback(), none.UserData()), ZARVO_NO_FILE);
    EXPECT_EQ(none.Count(), 0u);
}

struct LastErrorCase {
    const char* label;
    const char* leaf;   // the name below a temporary directory holding song.mp3
    DWORD holderShare;  // a reader holding song.mp3 shares this; ~0u: no holder
    EnumResult result;
    DWORD lastError;
};

void PrintTo(const LastErrorCase& c, std::ostream* out) { *out << c.label; }

class LastErrorTest : public ::testing::TestWithParam<LastErrorCase> {};

// After 1 or -1 the thread's last error is the system's reason, whatever
// it was before the call; after a read that the file's content ended, 0.
TEST_P(LastErrorTest, HoldsTheSystemsReasonAfterTheResult) {
    const LastErrorCase& c = GetParam();
    TempDir dir;
    const std::string song = dir.Write("song.mp3", Mp3File());
    const std::string name = (dir.Path() / c.leaf).string();
    Handle holder(c.holderShare == ~0u ? INVALID_HANDLE_VALUE : OpenWith(song, GENERIC_READ, c.holderShare));
    for (const bool id3 : {true, false}) {
        Recorder items;
        SetLastError(ERROR_INVALID_FUNCTION);
        const EnumResult result = id3 ? EnumID3Tags(name.c_str(), Recorder::Callback(), items.UserData())
                                      : EnumExifTags(name.c_str(), Recorder::Callback(), items.UserData());
        const DWORD lastError = GetLastError();
        EXPECT_EQ(result, c.result) << (id3 ? "EnumID3Tags" : "EnumExifTags");
        EXPECT_EQ(lastError, c.lastError) << (id3 ? "EnumID3Tags" : "EnumExifTags");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LastErrorTest,
    ::testing::Values(LastErrorCase{"MissingFile", "missing.mp3", ~0u, ZARVO_NO_FILE, ERROR_FILE_NOT_FOUND},
                      LastErrorCase{"MissingDirectory", "missing\\song.mp3", ~0u, ZARVO_NO_FILE, ERROR_PATH_NOT_FOUND},
                      LastErrorCase{"Wildcard", "s*ng.mp3", ~0u, ZARVO_NO_FILE, ERROR_INVALID_NAME},
                      LastErrorCase{"Directory", ".", ~0u, ZARVO_NO_FILE, ERROR_DIRECTORY},
                      LastErrorCase{"HeldSharingNothing", "song.mp3", 0, ZARVO_ERROR, ERROR_SHARING_VIOLATION}),
    [](const ::testing::TestParamInfo<LastErrorCase>& param) { return std::string(param.param.label); });

}  // namespace
