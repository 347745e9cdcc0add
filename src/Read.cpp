// ZarvoRead and ZarvoMessage: the frame every reading of the second
// interface runs in. It checks the arguments, opens the file by its UTF-8
// path, chooses the reader, runs it with the host's callback behind an
// ItemSink, and turns whatever the reader raised into the result code and
// the status. All state is on the stack of the call.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "Containers.h"
#include "FileReader.h"
#include "Internal.h"
#include "ItemSink.h"
#include "Platform.h"
#include "ReadAhead.h"
#include "ReadFrame.h"

namespace zarvo {
namespace {

constexpr CodeText kMessages[] = {
    {ZARVO_E_ARGUMENT, "Invalid argument: a null path or callback, or options too small."},
    {ZARVO_E_NOT_FOUND, "No such file or directory."},
    {ZARVO_E_DIRECTORY, "The path names a directory."},
    {ZARVO_E_ACCESS, "Access to the file was denied."},
    {ZARVO_E_NOT_FILE, "Not a plain file: a device, pipe or socket."},
    {ZARVO_E_IO, "The file could not be opened or read."},
    {ZARVO_E_UNKNOWN_KIND, "Not a kind of file the reader knows."},
    {ZARVO_E_DAMAGED, "The file's structure is damaged."},
    {ZARVO_E_LIMIT, "A limit of the library was reached."},
    {ZARVO_E_NO_MEMORY, "Out of memory."},
    {ZARVO_E_CALLBACK, "An error left the callback."},
};

const char* MessageOf(int32_t code) noexcept { return TextOfCode(kMessages, code); }

// How many bytes of text fit in room bytes with a zero after them, cut
// before a character's continuation bytes so that the text stays UTF-8.
size_t FittingLength(const char* text, size_t room) noexcept {
    if (room == 0) return 0;
    size_t length = std::strlen(text);
    if (length < room) return length;
    length = room - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

// What a call came to, kept until it is written into the host's status.
struct Outcome {
    int32_t code = 0;
    int32_t systemError = 0;
    uint32_t warnings = 0;
    int64_t offset = -1;
    char message[sizeof(ZarvoStatus::message)] = {};

    void SetMessage(const char* text) noexcept {
        const size_t length = FittingLength(text, sizeof message);
        std::memcpy(message, text, length);
        message[length] = '\0';
    }
};

Outcome Failure(int32_t code, int32_t systemError = 0, int64_t offset = -1, const char* message = nullptr) noexcept {
    Outcome outcome;
    outcome.code = code;
    outcome.systemError = systemError;
    outcome.offset = offset;
    outcome.SetMessage(message != nullptr && message[0] != '\0' ? message : MessageOf(code));
    return outcome;
}

// ---- Arguments ----

// The options every caller must give when it gives any: size, reader and
// max_value_bytes.
constexpr uint32_t kFirstOptionsBytes = offsetof(ZarvoOptions, max_value_bytes) + sizeof(uint64_t);

int32_t CodeOf(platform::OpenError error) noexcept {
    switch (error) {
    case platform::OpenError::None: return 0;
    case platform::OpenError::NotFound: return ZARVO_E_NOT_FOUND;
    case platform::OpenError::Directory: return ZARVO_E_DIRECTORY;
    case platform::OpenError::Access: return ZARVO_E_ACCESS;
    case platform::OpenError::NotFile: return ZARVO_E_NOT_FILE;
    case platform::OpenError::Io: break;
    }
    return ZARVO_E_IO;
}

// ---- The reader's choice ----

template <size_t N>
bool HoldsAt(FileReader& file, int64_t offset, const uint8_t (&expected)[N]) {
    if (!file.Holds(offset, N)) return false;
    uint8_t bytes[N];
    file.ReadAt(offset, bytes, N);
    return std::memcmp(bytes, expected, N) == 0;
}

constexpr uint8_t kJpegStart[] = {0xFF, 0xD8};
constexpr uint8_t kId3v2Start[] = {'I', 'D', '3'};
constexpr uint8_t kId3v1Start[] = {'T', 'A', 'G'};
constexpr int64_t kId3v1Size = 128;

bool StartsAsJpeg(FileReader& file) { return HoldsAt(file, 0, kJpegStart); }

// An MPEG audio frame header starts with eleven set bits.
bool StartsAsMpegAudio(FileReader& file) {
    if (!file.Holds(0, 2)) return false;
    uint8_t bytes[2];
    file.ReadAt(0, bytes, sizeof bytes);
    return bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

bool EndsWithId3v1(FileReader& file) {
    return file.Size() >= kId3v1Size && HoldsAt(file, file.Size() - kId3v1Size, kId3v1Start);
}

// JPEG first, then the other containers of Exif by their first bytes, then
// MP3 (whose ID3v1 trailer is the only mark some files have), then the
// kinds known and not read, each named in the message.
int32_t ReaderByContent(FileReader& file) {
    if (StartsAsJpeg(file)) return ZARVO_READER_EXIF;
    if (const int32_t container = ContainerByContent(file)) return container;
    if (HoldsAt(file, 0, kId3v2Start) || StartsAsMpegAudio(file) || EndsWithId3v1(file)) return ZARVO_READER_ID3;
    const char* kind = UnreadKindOf(file);
    FailRead(ZARVO_E_UNKNOWN_KIND, -1, kind != nullptr ? kind : "Not a kind of file the library reads.");
}

// The file's first bytes into facts: the first bytes every reader reads,
// so this adds no read of its own, and fails as the reader would.
void KeepHead(FileReader& file, FileFacts& facts) {
    const auto size = static_cast<uint32_t>(std::min<int64_t>(file.Size(), ZARVO_BATCH_HEAD_BYTES));
    if (size == 0) return;
    file.ReadAt(0, facts.head, size);
    facts.headSize = size;
}

void RunReader(const ItemReaders& readers, FileReader& file, int32_t reader, ItemSink& sink, FileFacts& facts) {
    KeepHead(file, facts);
    if (reader == ZARVO_READER_AUTO) reader = ReaderByContent(file);
    if (reader == ZARVO_READER_EXIF && !StartsAsJpeg(file)) {
        FailRead(ZARVO_E_UNKNOWN_KIND, 0, "Not a JPEG file: it does not start with FF D8.");
    }
    facts.reader = reader;
    if (reader == ZARVO_READER_EXIF) {
        readers.exif(file, sink);
    } else if (reader == ZARVO_READER_ID3) {
        readers.id3(file, sink);
    } else {
        ReadContainer(file, sink, reader);
    }
}

// Runs the reader and turns what it raised into the outcome. A read the
// system failed is an I/O error; a read past the end of the file, where the
// file's structure pointed, is damage.
Outcome ReadOpenFile(const ItemReaders& readers, FileReader& file, int32_t reader, ItemSink& sink,
                     FileFacts& facts) {
    try {
        RunReader(readers, file, reader, sink, facts);
    } catch (const ReadFailure& failure) {
        return Failure(failure.Code(), 0, failure.Offset(), failure.what());
    } catch (const std::bad_alloc&) {
        return Failure(ZARVO_E_NO_MEMORY);
    } catch (const Error& error) {
        if (file.SystemError() != 0) return Failure(ZARVO_E_IO, file.SystemError(), -1, error.what());
        return Failure(ZARVO_E_DAMAGED, 0, -1, error.what());
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is being cancelled: that unwind must go on
#endif
    } catch (...) {
        // The callback's errors were turned into ReadFailure by the sink,
        // so anything else came from reading the file.
        return Failure(ZARVO_E_DAMAGED);
    }
    Outcome outcome;
    if (sink.Warnings() != 0) {
        outcome.offset = sink.FirstWarningOffset();
        outcome.SetMessage(sink.FirstWarning().c_str());
    }
    return outcome;
}

Outcome Read(const ItemReaders& readers, const char* path, const ZarvoOptions* givenOptions, ZarvoItemCallback callback,
             void* user, FileFacts& facts) {
    ZarvoOptions options;
    if (path == nullptr || callback == nullptr || !TakeOptions(givenOptions, options)) {
        return Failure(ZARVO_E_ARGUMENT);
    }
    platform::File file;
    platform::OpenResult opened;
    try {
        opened = file.OpenUtf8ForRead(path);
    } catch (const std::bad_alloc&) {
        return Failure(ZARVO_E_NO_MEMORY);
    }
    if (opened.error != platform::OpenError::None) return Failure(CodeOf(opened.error), opened.systemError);
    // The system's read-ahead would fetch far more of a large file than the
    // head and the metadata that are read from it.
    if (opened.size > kReadAheadOffAbove) file.AdviseRandomAccess();
    FileReader reader(std::move(file), opened.size, FileReader::Fill::Exact);
    ItemSink sink(callback, user, options.max_value_bytes);
    Outcome outcome = ReadOpenFile(readers, reader, options.reader, sink, facts);
    facts.cold = reader.WasCold();
    outcome.warnings = sink.Warnings();
    return outcome;
}

}  // namespace

// A large file is read with read-ahead off, from its head on (one exact
// fill); a small one with read-ahead on, which takes in the whole file at
// the first read: so the whole of it is asked for. Of a large file, only the
// head, and where the file is likely an MP3 its ID3v1 trailer, which ends
// the file and is read once the head has shown the kind. (A JPEG's Exif
// segment is not fetched with the head: its length is not known before the
// head is read, and fetching a whole window instead was slower on a cold
// disk than fetching the head alone.)
void AnnounceFileStart(const char* path, int32_t likelyReader) noexcept {
    platform::File file;
    platform::OpenResult opened;
    try {
        opened = file.OpenUtf8ForRead(path);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (opened.error != platform::OpenError::None || opened.size <= 0) return;
    if (opened.size <= kReadAheadOffAbove) {
        file.AdviseWillRead(0, static_cast<uint64_t>(opened.size));
        return;
    }
    file.AdviseWillRead(0, FileReader::kHeadFill);
    if (likelyReader == ZARVO_READER_ID3) file.AdviseWillRead(opened.size - kId3v1Size, kId3v1Size);
}

namespace {

// ---- The status ----

// Writes value into the member at offset when the host's status covers it.
template <typename T>
void Put(ZarvoStatus* status, size_t offset, const T& value) noexcept {
    if (offset <= status->size && sizeof(T) <= status->size - offset) {
        std::memcpy(reinterpret_cast<char*>(status) + offset, &value, sizeof(T));
    }
}

void WriteStatus(ZarvoStatus* status, const Outcome& outcome) noexcept {
    if (status == nullptr) return;
    Put(status, offsetof(ZarvoStatus, code), outcome.code);
    Put(status, offsetof(ZarvoStatus, system_error), outcome.systemError);
    Put(status, offsetof(ZarvoStatus, warnings), outcome.warnings);
    Put(status, offsetof(ZarvoStatus, offset), outcome.offset);
    constexpr size_t kMessageAt = offsetof(ZarvoStatus, message);
    if (status->size <= kMessageAt) return;
    const size_t room = std::min<size_t>(status->size - kMessageAt, sizeof status->message);
    const size_t length = FittingLength(outcome.message, room);
    std::memcpy(status->message, outcome.message, length);
    status->message[length] = '\0';
}

}  // namespace

// The caller's first options->size bytes over the defaults, so that an
// older host's shorter struct and a newer host's longer one both work.
bool TakeOptions(const ZarvoOptions* given, ZarvoOptions& options) noexcept {
    options = ZarvoOptions ZARVO_OPTIONS_INIT;
    if (given == nullptr) return true;
    const uint32_t size = given->size;
    if (size < kFirstOptionsBytes) return false;
    std::memcpy(&options, given, std::min<size_t>(size, sizeof options));
    return options.reader == ZARVO_READER_AUTO || options.reader == ZARVO_READER_EXIF ||
           options.reader == ZARVO_READER_ID3 || IsContainerReader(options.reader);
}

int32_t ReadWithReaders(const ItemReaders& readers, const char* path, const ZarvoOptions* options,
                        ZarvoItemCallback callback, void* user, ZarvoStatus* status, FileFacts* facts) {
    FileFacts unused;
    const Outcome outcome = Read(readers, path, options, callback, user, facts != nullptr ? *facts : unused);
    WriteStatus(status, outcome);
    return outcome.code;
}

int32_t ReadWithReaders(const ItemReaders& readers, const char* path, const ZarvoOptions* options,
                        ZarvoItemCallback callback, void* user, ZarvoStatus* status) {
    return ReadWithReaders(readers, path, options, callback, user, status, nullptr);
}

}  // namespace zarvo

extern "C" ZARVO_API int32_t ZARVO_CALL ZarvoRead(const char* path, const ZarvoOptions* options,
                                                  ZarvoItemCallback callback, void* user, ZarvoStatus* status) {
    return zarvo::ReadWithReaders({zarvo::ReadExifItems, zarvo::ReadId3Items}, path, options, callback, user, status);
}

extern "C" ZARVO_API const char* ZARVO_CALL ZarvoMessage(int32_t code) { return zarvo::MessageOf(code); }

extern "C" ZARVO_API const char* ZARVO_CALL ZarvoVersion(void) { return ZARVO_VERSION; }
