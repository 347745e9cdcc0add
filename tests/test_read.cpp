// ZarvoRead's frame as a host sees it: what each kind of call comes to
// (arguments, files that cannot be opened, files of no known kind), the
// status written only as far as its size reaches, the message of every
// code, and calls on many threads at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#  include <fcntl.h>
#  include <sys/socket.h>
#  include <sys/stat.h>
#  include <sys/un.h>
#  include <sys/wait.h>
#  include <unistd.h>
#  include <chrono>
#  include <future>
#endif

#include "ExifBuilder.h"
#include "Id3Builder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using namespace zarvo_test;
namespace id3 = zarvo_test::id3;

// The tests pass this callback wherever one is wanted. It reads neither the item nor the user
// pointer, so the null user pointer handed to ZarvoRead is harmless here.
int ZARVO_CALL GoOn(const ZarvoItem*, void*) { return 1; }

// The path of a file or directory as ZarvoRead takes it: UTF-8.
std::string Utf8(const std::filesystem::path& path) { return path.u8string(); }

// An Exif file of one directory with a single text entry, enough for the automatic choice of
// reader and for ZARVO_READER_EXIF to give 0.
Bytes Jpeg() {
    exif::Tiff tiff;
    tiff.directories = {exif::Directory{{exif::AsciiEntry(0x010F, "Maker")}}};
    return exif::ExifFile(tiff);
}

// The frames are built before the header because the header takes their total size. The title's
// length is given as 8 since its first byte is zero: a string made from the bare literal would end
// there and come out empty.
Bytes Mp3WithTag() {
    ByteBuilder frames;
    frames.Append(id3::Frame("TIT2", std::string("\0A title", 8)));
    ByteBuilder file = id3::TagHeader(3, 0, static_cast<uint32_t>(frames.Size()));
    file.Append(frames);
    return file.Data();
}

// Four header bytes and 400 zeros, 404 bytes with no tag at the front or the end. The outcome
// table still expects 0: audio without tags is a known kind with nothing wrong.
Bytes MpegAudioOnly() {
    ByteBuilder file{0xFF, 0xFB, 0x90, 0x64};
    file.Repeat(0, 400);
    return file.Data();
}

// An ID3v1 tag sits at the end of a file, so 300 spaces go before it. The start of the file gives
// no hint of its kind; only a look at the end can find it.
Bytes Id3v1Only() {
    ByteBuilder file;
    file.Repeat(0x20, 300).Append(id3::Trailer("Title", "Artist").Build());
    return file.Data();
}

// Content that fits no reader. The chosen reader decides the outcome: ZARVO_E_UNKNOWN_KIND by
// default and for Exif, but 0 when ID3 is asked for.
Bytes Text() {
    ByteBuilder file;
    file.Str("Neither a photograph nor a song.\n");
    return file.Data();
}

// The size member is a claim that may differ from the real struct, which lets a case pose as an
// older or newer host. The object returned is still a whole ZarvoOptions; WithOptions cuts or
// extends the bytes to match the claim.
ZarvoOptions OptionsOf(int32_t reader, uint32_t size = sizeof(ZarvoOptions)) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.size = size;
    options.reader = reader;
    return options;
}

// ---- Outcomes ----

// What a case gives ZarvoRead: the path, options (or none), and whether the
// callback is there.
struct Call {
    std::string path;
    // A null path and an empty one are different cases. Without hasPath the call passes null and
    // expects ZARVO_E_ARGUMENT; a default Call passes "" and expects ZARVO_E_NOT_FOUND.
    bool hasPath = true;
    bool hasOptions = false;
    // Held as bytes rather than as a ZarvoOptions so that the block can be shorter or longer than
    // the struct. It is exactly as long as the case asks, so a memory checker can notice a read
    // past its end.
    std::vector<uint8_t> options;  // the options' bytes as the host holds them
    bool hasCallback = true;
};

// One row of the outcome table. The make function runs inside the test body with that test's own
// directory, so no file is created while the table itself is set up.
struct OutcomeCase {
    const char* name;
    std::function<Call(const TempDir&)> make;
    int32_t code;
    // Only whether the number is nonzero is compared, since its value belongs to the system.
    bool systemError;  // a system error number comes with the code
};

// GoogleTest finds this by argument lookup and shows the case's name in place of a dump of the
// struct's bytes.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

// The file has the same name whatever it holds, so differing outcomes among these cases come from
// the bytes and the options, not from the file's ending.
Call FileCall(const TempDir& dir, const Bytes& bytes) {
    Call call;
    call.path = Utf8(dir.Path() / "file.bin");
    WriteFile(dir.Path() / "file.bin", bytes);
    return call;
}

// Options of the given size: the known members, then bytes a newer host's
// larger struct would hold.
Call WithOptions(Call call, ZarvoOptions options, size_t bytes) {
    // The filler goes in first and the struct over it, limited to the shorter of the two lengths.
    // With 8 bytes only the first 8 of the struct are kept; with sizeof(ZarvoOptions) + 64 the
    // whole struct is followed by 64 bytes of 0xEE.
    call.hasOptions = true;
    call.options.assign(bytes, 0xEE);
    std::memcpy(call.options.data(), &options, std::min(bytes, sizeof options));
    return call;
}

Call WithReader(Call call, int32_t reader) { return WithOptions(std::move(call), OptionsOf(reader), sizeof(ZarvoOptions)); }

// The offset just past max_value_bytes, which is the smallest options size the table expects to be
// accepted. One byte less must give ZARVO_E_ARGUMENT.
constexpr uint32_t kFirstThreeMembers = offsetof(ZarvoOptions, max_value_bytes) + sizeof(uint64_t);

// Rows run from bad arguments through paths that cannot be opened to file kinds and chosen
// readers. Failures to open carry a system error; bad arguments and unknown kinds do not. A path
// that goes on below a plain file, such as file.bin/file.jpg, counts as not found.
const OutcomeCase kOutcomeCases[] = {
    {"null path", [](const TempDir& d) { Call c = FileCall(d, Jpeg()); c.hasPath = false; return c; },
     ZARVO_E_ARGUMENT, false},
    {"null callback", [](const TempDir& d) { Call c = FileCall(d, Jpeg()); c.hasCallback = false; return c; },
     ZARVO_E_ARGUMENT, false},
    {"options of size 0", [](const TempDir& d) { return WithOptions(FileCall(d, Jpeg()), OptionsOf(0, 0), 4); },
     ZARVO_E_ARGUMENT, false},
    {"options without max_value_bytes",
     [](const TempDir& d) { return WithOptions(FileCall(d, Jpeg()), OptionsOf(0, 8), 8); }, ZARVO_E_ARGUMENT, false},
    {"options one byte short",
     [](const TempDir& d) {
         // Claimed size and real length shrink together, so the last byte of max_value_bytes is
         // truly absent and not merely unclaimed.
         return WithOptions(FileCall(d, Jpeg()), OptionsOf(0, kFirstThreeMembers - 1), kFirstThreeMembers - 1);
     },
     ZARVO_E_ARGUMENT, false},
    {"options of the first three members only",
     [](const TempDir& d) {
         return WithOptions(FileCall(d, Jpeg()), OptionsOf(0, kFirstThreeMembers), kFirstThreeMembers);
     },
     0, false},
    {"options larger than this library knows",
     [](const TempDir& d) {
         // The 64 bytes beyond the known struct are 0xEE, not zero. The call must succeed
         // regardless of them, so that a host built with a larger struct still works.
         return WithOptions(FileCall(d, Jpeg()), OptionsOf(0, sizeof(ZarvoOptions) + 64), sizeof(ZarvoOptions) + 64);
     },
     0, false},
    {"an unknown reader", [](const TempDir& d) { return WithReader(FileCall(d, Jpeg()), ZARVO_READER_JXL + 1); }, ZARVO_E_ARGUMENT, false},
    {"a negative reader", [](const TempDir& d) { return WithReader(FileCall(d, Jpeg()), -1); }, ZARVO_E_ARGUMENT,
     false},
    {"a missing file", [](const TempDir& d) { Call c; c.path = Utf8(d.Path() / "missing.jpg"); return c; },
     ZARVO_E_NOT_FOUND, true},
    {"a file in a missing directory",
     [](const TempDir& d) { Call c; c.path = Utf8(d.Path() / "missing" / "file.jpg"); return c; }, ZARVO_E_NOT_FOUND,
     true},
    {"a file taken for a directory",
     [](const TempDir& d) { Call c = FileCall(d, Jpeg()); c.path += "/file.jpg"; return c; }, ZARVO_E_NOT_FOUND, true},
    {"an empty path", [](const TempDir&) { return Call{}; }, ZARVO_E_NOT_FOUND, true},
    {"a directory", [](const TempDir& d) { Call c; c.path = Utf8(d.Path()); return c; }, ZARVO_E_DIRECTORY, true},
    {"a JPEG file", [](const TempDir& d) { return FileCall(d, Jpeg()); }, 0, false},
    {"an MP3 file", [](const TempDir& d) { return FileCall(d, Mp3WithTag()); }, 0, false},
    {"MPEG audio without tags", [](const TempDir& d) { return FileCall(d, MpegAudioOnly()); }, 0, false},
    {"an ID3v1 trailer only", [](const TempDir& d) { return FileCall(d, Id3v1Only()); }, 0, false},
    {"an empty file", [](const TempDir& d) { return FileCall(d, {}); }, ZARVO_E_UNKNOWN_KIND, false},
    {"a text file", [](const TempDir& d) { return FileCall(d, Text()); }, ZARVO_E_UNKNOWN_KIND, false},
    {"one byte of a JPEG start", [](const TempDir& d) { return FileCall(d, {0xFF}); }, ZARVO_E_UNKNOWN_KIND, false},
    {"a text file read for ID3", [](const TempDir& d) { return WithReader(FileCall(d, Text()), ZARVO_READER_ID3); },
     0, false},
    {"an empty file read for ID3", [](const TempDir& d) { return WithReader(FileCall(d, {}), ZARVO_READER_ID3); }, 0,
     false},
    {"a text file read for Exif",
     [](const TempDir& d) { return WithReader(FileCall(d, Text()), ZARVO_READER_EXIF); }, ZARVO_E_UNKNOWN_KIND, false},
    {"an MP3 file read for Exif",
     [](const TempDir& d) { return WithReader(FileCall(d, Mp3WithTag()), ZARVO_READER_EXIF); },
     ZARVO_E_UNKNOWN_KIND, false},
    {"an empty file read for Exif",
     [](const TempDir& d) { return WithReader(FileCall(d, {}), ZARVO_READER_EXIF); }, ZARVO_E_UNKNOWN_KIND, false},
    {"a JPEG file read for Exif", [](const TempDir& d) { return WithReader(FileCall(d, Jpeg()), ZARVO_READER_EXIF); },
     0, false},
#if !defined(_WIN32)
    {"a character device", [](const TempDir&) { Call c; c.path = "/dev/null"; return c; }, ZARVO_E_NOT_FILE, false},
    {"a socket",
     [](const TempDir& d) {
         Call c;
         c.path = Utf8(d.Path() / "socket");
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a fixed array and strcpy also writes the closing zero, so a path as long as
         // the array is already one byte too long. That is why the test is >= and not >.
         if (c.path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
         std::strcpy(address.sun_path, c.path.c_str());
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         // It is bind that creates the entry in the directory. Opening that entry as a file fails,
         // so this row expects a system error, while /dev/null can be opened and its row expects
         // none.
         if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
             throw std::runtime_error("cannot make a socket");
         }
         close(s);  // the socket's entry stays in the directory
         return c;
     },
     ZARVO_E_NOT_FILE, true},
#endif
};

class OutcomeTest : public testing::TestWithParam<OutcomeCase> {};

// Runs a row twice, with a status and without, to show that the result does not depend on the host
// asking for details.
TEST_P(OutcomeTest, GivesItsCodeInResultAndStatus) {
    const OutcomeCase& c = GetParam();
    TempDir dir;
    // This object must outlive both reads, because the path and options pointers passed to
    // ZarvoRead point into it.
    const Call call = c.make(dir);
    ZarvoStatus status;
    // A pattern that matches no expected value makes a member left unwritten show up as a
    // mismatch. The size has to be set after the fill, or it would be overwritten by the pattern.
    std::memset(&status, 0x5A, sizeof status);
    status.size = sizeof status;
    const int32_t result = ZarvoRead(call.hasPath ? call.path.c_str() : nullptr,
                                     call.hasOptions ? reinterpret_cast<const ZarvoOptions*>(call.options.data()) : nullptr,
                                     call.hasCallback ? GoOn : nullptr, nullptr, &status);
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.system_error != 0, c.systemError) << "system error " << status.system_error;
    EXPECT_EQ(status.warnings, 0u);
    // For ZARVO_E_UNKNOWN_KIND the offset is compared with itself, so any value passes there.
    // Every other outcome must give -1.
    EXPECT_EQ(status.offset, c.code == ZARVO_E_UNKNOWN_KIND ? status.offset : -1);
    // This has to stop the test on failure: the string comparisons below would otherwise read past
    // the end of the message.
    ASSERT_NE(std::memchr(status.message, 0, sizeof status.message), nullptr) << "message without its zero";
    if (c.code == 0) {
        EXPECT_STREQ(status.message, "");
    } else {
        EXPECT_STRNE(status.message, "");
    }
    // Without a status, the same result.
    EXPECT_EQ(ZarvoRead(call.hasPath ? call.path.c_str() : nullptr,
                        call.hasOptions ? reinterpret_cast<const ZarvoOptions*>(call.options.data()) : nullptr,
                        call.hasCallback ? GoOn : nullptr, nullptr, nullptr),
              c.code);
}

INSTANTIATE_TEST_SUITE_P(Calls, OutcomeTest, testing::ValuesIn(kOutcomeCases));

#if !defined(_WIN32)

// A FIFO without a writer: an open that waited for one would never return.
// Should it wait, the test's own writer lets it go, so that the failure is
// reported instead of hanging the suite.
TEST(ReadFifo, IsNotAFileAndDoesNotWaitForAWriter) {
    // The directory, path and status are declared before the future and so are destroyed after it.
    // The future's destructor waits for the thread, which uses the path and the status until it
    // ends.
    TempDir dir;
    const std::string path = Utf8(dir.Path() / "fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    ZarvoStatus status = {sizeof status};
    // The async policy is needed. Left to choose, the library might defer the call until get(),
    // and wait_for would then report it as deferred instead of timing it.
    std::future<int32_t> result =
        std::async(std::launch::async, [&] { return ZarvoRead(path.c_str(), nullptr, GoOn, nullptr, &status); });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "ZarvoRead waits for a writer of the FIFO";
        // Opening the writing end releases a reader that is blocked in its own open. Without this
        // the future could not finish and the test could not end.
        const int writer = open(path.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        result.wait();
        close(writer);
    }
    // get() also makes sure the other thread is done with the status before the next line reads
    // it.
    EXPECT_EQ(result.get(), ZARVO_E_NOT_FILE);
    EXPECT_EQ(status.code, ZARVO_E_NOT_FILE);
}

// A file the caller may not read. Root reads any file whatever its mode, so
// as root the call runs in a child process that gave up root for an
// ordinary user; the status comes back through a pipe.
TEST(ReadAccess, AFileThatMayNotBeReadIsAccessDenied) {
    TempDir dir;
    const std::string path = Utf8(dir.Path() / "secret.mp3");
    WriteFile(dir.Path() / "secret.mp3", Mp3WithTag());
    // Mode 0 takes away all permissions, the owner's included, so an ordinary user is refused even
    // on a file of their own.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ZarvoStatus status = {sizeof status};
    if (geteuid() != 0) {
        ASSERT_EQ(ZarvoRead(path.c_str(), nullptr, GoOn, nullptr, &status), ZARVO_E_ACCESS);
    } else {
        // The child's new user must be able to pass through the directory. Otherwise the refusal
        // would come from the directory and say nothing about the file's own mode.
        ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            constexpr uid_t kNobody = 65534;
            // The group goes first, because a process that has given up root may no longer change
            // its group. Exit code 2 tells the parent that the change of user was impossible,
            // which leads to a skip and not a failure.
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
            ZarvoStatus childStatus = {sizeof childStatus};
            ZarvoRead(path.c_str(), nullptr, GoOn, nullptr, &childStatus);
            const bool written = write(channel[1], &childStatus, sizeof childStatus) == sizeof childStatus;
            // _exit runs no destructors or exit handlers, so the child does not remove the
            // directory the parent still uses, nor print the parent's buffered output a second
            // time.
            _exit(written ? 0 : 3);
        }
        // The parent must close its own copy of the writing end before reading. If the child ends
        // without writing, read then returns 0; with the copy open it would block forever.
        close(channel[1]);
        const ssize_t got = read(channel[0], &status, sizeof status);
        close(channel[0]);
        int exitStatus = 0;
        ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
        ASSERT_TRUE(WIFEXITED(exitStatus));
        // Checked before the byte count, because a child that could not change user wrote nothing
        // and the count would fail the test.
        if (WEXITSTATUS(exitStatus) == 2) GTEST_SKIP() << "running as root, and root cannot become another user here";
        // The whole status came through the pipe. (The child's own exit
        // status says no more: under valgrind it is valgrind's verdict on the
        // forked copy of this test program, which _exit leaves unreleased.)
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof status));
    }
    // Both branches meet here: the status was filled either by the direct call or from the child's
    // bytes.
    EXPECT_EQ(status.code, ZARVO_E_ACCESS);
    EXPECT_EQ(status.system_error, EACCES);
    EXPECT_STREQ(status.message, ZarvoMessage(ZARVO_E_ACCESS));
}

#endif  // !_WIN32

// ---- The status ----

constexpr uint8_t kCanary = 0xC3;

// A status of the given size inside a larger buffer of canaries.
struct StatusBuffer {
    // The alignment makes the cast in Status() valid for the struct's members. The 32 spare bytes
    // match the largest size tested, sizeof(ZarvoStatus) + 32.
    alignas(ZarvoStatus) uint8_t bytes[sizeof(ZarvoStatus) + 32];

    explicit StatusBuffer(uint32_t size) {
        std::memset(bytes, kCanary, sizeof bytes);
        // The size is the status's first member, so copying it to the front of the buffer sets it
        // and leaves canaries everywhere else.
        std::memcpy(bytes, &size, sizeof size);
    }
    ZarvoStatus* Status() { return reinterpret_cast<ZarvoStatus*>(bytes); }
};

class StatusSizeTest : public testing::TestWithParam<uint32_t> {};

// A missing file sets every member: code, system error, no warnings, no
// offset and a message. Each is written when the size covers it whole, and
// nothing at or after the size is.
TEST_P(StatusSizeTest, WritesOnlyTheMembersItsSizeCovers) {
    const uint32_t size = GetParam();
    TempDir dir;
    const std::string path = Utf8(dir.Path() / "missing.mp3");
    StatusBuffer buffer(size);
    ASSERT_EQ(ZarvoRead(path.c_str(), nullptr, GoOn, nullptr, buffer.Status()), ZARVO_E_NOT_FOUND);

    ZarvoStatus expected;
    // The expected image starts as canaries too, and only covered members are then filled in.
    // Uncovered members and padding must therefore still hold the canary.
    std::memset(&expected, kCanary, sizeof expected);
    expected.size = size;
    // A member counts only when its last byte lies within the size. Four bytes at offset 4, for
    // instance, are covered by size 8 but not by size 6.
    const auto covers = [&](size_t offset, size_t bytes) { return offset + bytes <= size; };
    if (covers(offsetof(ZarvoStatus, code), sizeof expected.code)) expected.code = ZARVO_E_NOT_FOUND;
    if (covers(offsetof(ZarvoStatus, warnings), sizeof expected.warnings)) expected.warnings = 0;
    if (covers(offsetof(ZarvoStatus, offset), sizeof expected.offset)) expected.offset = -1;
    const std::string message = ZarvoMessage(ZARVO_E_NOT_FOUND);
    const size_t messageAt = offsetof(ZarvoStatus, message);
    // The message is the exception to all or nothing: it is cut to the room left and still closed
    // with a zero. Room is at least 1 here, so room - 1 cannot wrap around.
    if (size > messageAt) {
        const size_t room = std::min<size_t>(size - messageAt, sizeof expected.message);
        // The text has 26 characters. Room for 1 leaves only the zero, room for 5 gives "No s" and
        // a zero, room for 26 loses the final full stop, and room for 27 holds it all.
        const size_t length = std::min(message.size(), room - 1);
        std::memcpy(expected.message, message.data(), length);
        expected.message[length] = '\0';
    }
    // The system error's value is the system's own; only where it lies matters.
    if (covers(offsetof(ZarvoStatus, system_error), sizeof expected.system_error)) {
        // Taken over from the actual status after the check for nonzero, so that the byte
        // comparison below does not depend on the system's number.
        EXPECT_NE(buffer.Status()->system_error, 0);
        expected.system_error = buffer.Status()->system_error;
    }
    for (size_t i = 0; i < sizeof expected; ++i) {
        ASSERT_EQ(buffer.bytes[i], reinterpret_cast<const uint8_t*>(&expected)[i]) << "byte " << i << " of " << size;
    }
    // Even when the claimed size takes in these bytes, as sizeof(ZarvoStatus) + 32 does, they
    // belong to no known member and must stay untouched.
    for (size_t i = sizeof expected; i < sizeof buffer.bytes; ++i) {
        ASSERT_EQ(buffer.bytes[i], kCanary) << "byte " << i << " after the status was written";
    }
}

// Sizes that end on a member's edge are mixed with others that end inside one. Anything above the
// last value would claim more than StatusBuffer holds.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StatusSizeTest,
    testing::Values(0u, 4u, 6u, 8u, 11u, 12u, 16u, 23u, 24u, static_cast<uint32_t>(offsetof(ZarvoStatus, message)) + 1,
                    static_cast<uint32_t>(offsetof(ZarvoStatus, message)) + 5,
                    static_cast<uint32_t>(offsetof(ZarvoStatus, message)) + 26,
                    static_cast<uint32_t>(offsetof(ZarvoStatus, message)) + 27,
                    static_cast<uint32_t>(sizeof(ZarvoStatus)) - 1, static_cast<uint32_t>(sizeof(ZarvoStatus)),
                    static_cast<uint32_t>(sizeof(ZarvoStatus)) + 32));

// A success leaves no trace of an earlier failure in a status reused.
TEST(ReadStatus, ASuccessClearsWhatAFailureLeft) {
    TempDir dir;
    WriteFile(dir.Path() / "song.mp3", Mp3WithTag());
    ZarvoStatus status = {sizeof status};
    // The failure must come first and use the same status, since it leaves the code, system error
    // and message that the success then has to clear.
    ASSERT_EQ(ZarvoRead(Utf8(dir.Path() / "missing.mp3").c_str(), nullptr, GoOn, nullptr, &status), ZARVO_E_NOT_FOUND);
    ASSERT_EQ(ZarvoRead(Utf8(dir.Path() / "song.mp3").c_str(), nullptr, GoOn, nullptr, &status), 0);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.system_error, 0);
    EXPECT_EQ(status.warnings, 0u);
    EXPECT_EQ(status.offset, -1);
    EXPECT_STREQ(status.message, "");
}

// ---- Messages ----

struct MessageCase {
    // The other test file has a struct of this name as well; the unnamed namespaces keep the two
    // apart in one program.
    int32_t code;
    const char* text;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << "code " << c.code; }

class ZarvoMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(ZarvoMessageTest, GivesTheCodesText) { EXPECT_STREQ(ZarvoMessage(GetParam().code), GetParam().text); }

// The codes 1 and 4 have texts in ErrCodeToString but must give an empty string here, so the two
// sets of codes cannot be mixed up unnoticed.
INSTANTIATE_TEST_SUITE_P(
    Codes, ZarvoMessageTest,
    testing::Values(MessageCase{0, ""},
                    MessageCase{ZARVO_E_ARGUMENT, "Invalid argument: a null path or callback, or options too small."},
                    MessageCase{ZARVO_E_NOT_FOUND, "No such file or directory."},
                    MessageCase{ZARVO_E_DIRECTORY, "The path names a directory."},
                    MessageCase{ZARVO_E_ACCESS, "Access to the file was denied."},
                    MessageCase{ZARVO_E_NOT_FILE, "Not a plain file: a device, pipe or socket."},
                    MessageCase{ZARVO_E_IO, "The file could not be opened or read."},
                    MessageCase{ZARVO_E_UNKNOWN_KIND, "Not a kind of file the reader knows."},
                    MessageCase{ZARVO_E_DAMAGED, "The file's structure is damaged."},
                    MessageCase{ZARVO_E_LIMIT, "A limit of the library was reached."},
                    MessageCase{ZARVO_E_NO_MEMORY, "Out of memory."},
                    MessageCase{ZARVO_E_CALLBACK, "An error left the callback."},
                    // Codes the library does not give, the old interface's among them.
                    MessageCase{ZARVO_E_CALLBACK - 1, ""}, MessageCase{1, ""}, MessageCase{4, ""},
                    MessageCase{INT32_MIN, ""}, MessageCase{INT32_MAX, ""}));

// A failure to open gives the code's own message in the status.
TEST(ReadStatus, AnOpeningFailureCarriesItsCodesMessage) {
    TempDir dir;
    ZarvoStatus status = {sizeof status};
    ASSERT_EQ(ZarvoRead(Utf8(dir.Path()).c_str(), nullptr, GoOn, nullptr, &status), ZARVO_E_DIRECTORY);
    EXPECT_STREQ(status.message, ZarvoMessage(ZARVO_E_DIRECTORY));
}

// ---- Threads ----

// Calls of every outcome at once on many threads, each with a status of its
// own, each giving what it gives alone.
TEST(ReadThreads, CallsAtOnceGiveWhatEachGivesAlone) {
    TempDir dir;
    WriteFile(dir.Path() / "photo.jpg", Jpeg());
    WriteFile(dir.Path() / "song.mp3", Mp3WithTag());
    WriteFile(dir.Path() / "note.txt", Text());
    const std::vector<std::string> paths = {Utf8(dir.Path() / "photo.jpg"), Utf8(dir.Path() / "song.mp3"),
                                            Utf8(dir.Path() / "note.txt"), Utf8(dir.Path() / "missing"),
                                            Utf8(dir.Path())};
    // The reference results are gathered before any thread starts and only read afterwards, so the
    // threads can share them without a lock.
    std::vector<int32_t> alone;
    for (const std::string& path : paths) alone.push_back(ZarvoRead(path.c_str(), nullptr, GoOn, nullptr, nullptr));

    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    // One counter per thread, all made before the threads start, so no two threads write the same
    // element and no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it; everything
        // else is shared by reference and must live until the joins.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Adding the thread number staggers the paths: in round 0 thread 0 takes the
                // first, thread 1 the second, and thread 5 the first again. Over 200 rounds each
                // thread reads each of the five paths 40 times.
                const size_t which = static_cast<size_t>(round + t) % paths.size();
                ZarvoStatus status = {sizeof status};
                const int32_t result = ZarvoRead(paths[which].c_str(), nullptr, GoOn, nullptr, &status);
                if (result != alone[which] || status.code != result) ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    // All threads are joined before the counters are read, which makes the counts final and keeps
    // the captured locals alive long enough.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
