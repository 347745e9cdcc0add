// zarvo-dump: prints the raw ID3 items of MP3 files and the Exif items of
// JPEG files, as the library delivers them. A host of the library like any
// other: it uses the public header and the exports only.
//
// Each file is enumerated into a list of copied items, then written out in
// the order of the paths, so that -j N gives the same output as -j 1. The
// enumerations of different files run on different threads; the library
// keeps all state of an enumeration in the call.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <sys/stat.h>
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

#include "DumpText.h"
#include "ExtractNames.h"
#include "Id3Text.h"
#include "ReaderChoice.h"
#include "Zarvo.h"

#ifndef ZARVO_VERSION
#  define ZARVO_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace zdump {
namespace {

constexpr const char* kProgram = "zarvo-dump";
constexpr size_t kDefaultShownBytes = 16;
constexpr int kMaxJobs = 256;
constexpr size_t kMaxShownBytes = 1u << 30;
// A run of at least this many files shows its progress on a terminal.
constexpr size_t kProgressMinimumFiles = 50;
// How many files the workers may be ahead of the output, per worker: bounds
// the items held in memory.
constexpr size_t kWindowPerJob = 4;

enum class Reader { Auto, Id3, Exif };

struct Options {
    Reader reader = Reader::Auto;
    bool raw = false;
    bool json = false;
    bool recursive = false;
    size_t shownBytes = kDefaultShownBytes;  // 0: all
    int jobs = 1;
    bool dump = false;  // with --thumbnail or --extract: print the dump as well
    bool thumbnail = false;
    std::string thumbnailPath;
    bool extract = false;
    bool overwrite = false;
    std::string extractDir;
    std::vector<std::string> paths;

    // The dump goes to standard output unless only files are asked for.
    bool PrintsDump() const { return dump || !(thumbnail || extract); }
};

// One job per processor, as many as the system says it has.
int DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(processors, 1, kMaxJobs));
}

// ---- Paths between the library's 8-bit names and the file system ----

#if defined(_WIN32)
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty() || text.size() > 0x7FFFFFFF) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], units) != units) return std::wstring();
    return wide;
}

fs::path ToFsPath(const std::string& name) { return fs::path(AnsiToWide(name)); }

// The ANSI name of a path found by walking; false when the code page cannot
// spell it (the library takes ANSI names only).
bool FromFsPath(const fs::path& path, std::string& name) {
    const std::wstring& wide = path.native();
    if (wide.empty() || wide.size() > 0x7FFFFFFF) return false;
    const int length = static_cast<int>(wide.size());
    const bool utf8 = GetACP() == CP_UTF8;  // no default character then
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault) return false;
    name.assign(static_cast<size_t>(size), '\0');
    return WideCharToMultiByte(CP_ACP, flags, wide.data(), length, &name[0], size, nullptr,
                               utf8 ? nullptr : &usedDefault) == size &&
           !usedDefault;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }
#else
fs::path ToFsPath(const std::string& name) { return fs::path(name); }

bool FromFsPath(const fs::path& path, std::string& name) {
    name = path.native();
    return !name.empty();
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }
#endif

// How a file is written when its name is taken already.
enum class WriteMode {
    Replace,          // the file named is replaced, or a link in its place followed
    ReplacePlain,     // only a plain file is replaced; a symbolic link is not written through
    CreateNew,        // nothing is replaced: an existing file, or a link, is a failure
};

// The message for an open that failed with errno.
std::string OpenError(WriteMode mode) {
    if (errno == EEXIST && mode == WriteMode::CreateNew) return "exists already, not overwritten (--overwrite replaces it)";
#if !defined(_WIN32)
    if (errno == ELOOP) return "is a symbolic link, not written through";
#endif
    return std::strerror(errno);
}

#if defined(_WIN32)
int OpenForWriting(const fs::path& path, WriteMode mode, std::string& error) {
    if (mode == WriteMode::ReplacePlain) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
            error = "exists and is not a plain file";
            return -1;
        }
    }
    const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (mode == WriteMode::CreateNew ? _O_EXCL : _O_TRUNC);
    const int fd = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) error = OpenError(mode);
    return fd;
}
int WriteSome(int fd, const uint8_t* data, size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}
int CloseFile(int fd) { return _close(fd); }
#else
int OpenForWriting(const fs::path& path, WriteMode mode, std::string& error) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // O_EXCL refuses an existing name, a symbolic link included.
    if (mode == WriteMode::CreateNew) flags |= O_EXCL;
    if (mode != WriteMode::CreateNew) flags |= O_TRUNC;
    if (mode == WriteMode::ReplacePlain) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) error = OpenError(mode);
    return fd;
}
ssize_t WriteSome(int fd, const uint8_t* data, size_t size) { return ::write(fd, data, size); }
int CloseFile(int fd) { return ::close(fd); }
#endif

// Writes bytes to a file as the mode says.
bool WriteWholeFile(const fs::path& path, const uint8_t* data, size_t size, WriteMode mode, std::string& error) {
    const int fd = OpenForWriting(path, mode, error);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const auto n = WriteSome(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "write failed";
            CloseFile(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (CloseFile(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// ---- One file's enumeration ----

struct Item {
    std::string rawName;          // the 8-bit name as delivered
    bool isBytes = false;
    std::string text;             // UTF-8: the text value, or a decoded ID3v2 text frame
    bool decoded = false;
    uint64_t byteCount = 0;
    std::vector<uint8_t> bytes;   // every byte, or the first ones to show
};

// What became of a file.
enum class Outcome {
    Read,     // handed to the library
    Skipped,  // found by -r, neither a JPEG nor an MP3 file: left out
    Refused,  // named on the command line, neither a JPEG nor an MP3 file
};

struct FileResult {
    Outcome outcome = Outcome::Read;
    bool readable = false;  // the file could be opened: its block is printed
    bool exif = false;
    EnumResult result = ZARVO_OK;
    const char* toolError = nullptr;  // a failure of the tool itself (static text)
    std::vector<Item> items;
};

struct FileTask {
    std::string path;       // as given or as walked: the name handed to the library
    std::string shownPath;  // UTF-8
    bool isDirectory = false;
    bool isRegular = false;
    bool fromWalk = false;
    const char* problem = nullptr;  // set when the file cannot be handed to the library
};

// What the callback needs; one per thread, found through the user value.
struct CallContext {
    bool exif = false;
    bool decodeText = false;
    bool keepAllBytes = false;
    bool keepThumbnail = false;
    size_t shownBytes = kDefaultShownBytes;
    FileResult* result = nullptr;
};

// The user value of an enumeration is the index of its thread's slot: a
// pointer does not fit the 32-bit user value of EnumExifTags on 64-bit
// systems. Each slot is written and read by its own thread only.
CallContext* g_slots[kMaxJobs] = {};

struct ItemError {
    const char* message;
};

#if defined(_WIN32)
using Bound = LONG;
#else
using Bound = int32_t;
#endif

// A balanced lock of the host's own on a delivered array.
class ArrayAccess {
public:
    explicit ArrayAccess(SAFEARRAY* array) : array_(array) {
        if (FAILED(SafeArrayAccessData(array_, &data_)) || data_ == nullptr) throw ItemError{"a byte array cannot be read"};
    }
    ~ArrayAccess() { SafeArrayUnaccessData(array_); }
    ArrayAccess(const ArrayAccess&) = delete;
    ArrayAccess& operator=(const ArrayAccess&) = delete;
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(data_); }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
};

Item CopyItem(const CallContext& context, const char* name, const VARIANT& value) {
    Item item;
    item.rawName = name != nullptr ? name : "";
    if (value.vt == VT_BSTR) {
        const auto* units = reinterpret_cast<const uint16_t*>(value.bstrVal);
        const size_t count = value.bstrVal != nullptr ? SysStringLen(value.bstrVal) : 0;
        item.text = Utf16ToUtf8(units, count);
        return item;
    }
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) throw ItemError{"an item of an unknown value type"};

    item.isBytes = true;
    SAFEARRAY* array = value.parray;
    Bound lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        throw ItemError{"the bounds of a byte array cannot be read"};
    }
    const int64_t count = int64_t{upper} - int64_t{lower} + 1;
    if (count <= 0) return item;
    item.byteCount = static_cast<uint64_t>(count);

    const ArrayAccess access(array);
    const uint8_t* bytes = access.Bytes();
    const auto total = static_cast<size_t>(count);
    size_t kept = total;
    const bool thumbnail = context.keepThumbnail && context.exif && item.rawName == "SubImage";
    if (!context.keepAllBytes && !thumbnail && context.shownBytes != 0) kept = std::min(total, context.shownBytes);
    item.bytes.assign(bytes, bytes + kept);
    if (context.decodeText && !context.exif) {
        item.decoded = DecodeId3TextFrame(item.rawName, bytes, total, item.text);
    }
    return item;
}

unsigned char ZARVO_CALL OnItem(const char* name, VARIANT value, int64_t userData) {
    if (userData < 0 || userData >= kMaxJobs || g_slots[userData] == nullptr) return 0;
    CallContext& context = *g_slots[userData];
    // Nothing may leave the callback: an answer of 0 stops the enumeration
    // and the reason is kept.
    try {
        context.result->items.push_back(CopyItem(context, name, value));
        return 1;
    } catch (const ItemError& error) {
        context.result->toolError = error.message;
    } catch (const std::bad_alloc&) {
        context.result->toolError = "out of memory while copying an item";
    } catch (...) {
        context.result->toolError = "an item could not be copied";
    }
    return 0;
}

// Chooses the reader of the file and whether it is read at all. Only a
// plain file is opened to look at: anything else goes to the reader its
// name suggests (ID3 when it suggests none), whose result says what is
// wrong with it.
void ChooseReader(const FileTask& task, const Options& options, FileResult& result) {
    FileSigns signs;
    result.readable = task.isRegular && ReadFileSigns(task.path, signs);
    if (options.reader != Reader::Auto) {
        result.exif = options.reader == Reader::Exif;
        return;
    }
    if (!result.readable) {
        result.exif = HasJpegName(task.path);
        return;
    }
    switch (KindOf(task.path, signs)) {
    case FileKind::Jpeg: result.exif = true; break;
    case FileKind::Mp3: result.exif = false; break;
    case FileKind::Neither: result.outcome = task.fromWalk ? Outcome::Skipped : Outcome::Refused; break;
    }
}

FileResult RunFile(const FileTask& task, const Options& options, int slot) {
    FileResult result;
    if (task.problem != nullptr) {
        result.result = ZARVO_NO_FILE;
        result.toolError = task.problem;
        return result;
    }
    ChooseReader(task, options, result);
    if (result.outcome != Outcome::Read) return result;
    CallContext context;
    context.exif = result.exif;
    context.decodeText = !options.raw && !options.json;
    context.keepAllBytes = options.json || options.extract;
    context.keepThumbnail = options.thumbnail;
    context.shownBytes = options.shownBytes;
    context.result = &result;

    struct SlotGuard {
        int slot;
        ~SlotGuard() { g_slots[slot] = nullptr; }
    } guard{slot};
    g_slots[slot] = &context;
    result.result = result.exif ? EnumExifTags(task.path.c_str(), OnItem, static_cast<int32_t>(slot))
                                : EnumID3Tags(task.path.c_str(), OnItem, static_cast<int64_t>(slot));
    if (result.result == ZARVO_NO_FILE) result.readable = false;
    return result;
}

// Never throws: a failure of the tool becomes the file's failure.
void RunFileInto(const FileTask& task, const Options& options, int slot, FileResult& out) noexcept {
    try {
        out = RunFile(task, options, slot);
    } catch (...) {
        out.items.clear();
        out.toolError = "out of memory";
    }
}

// ---- Output ----

std::string LibraryMessage(EnumResult code) {
    char message[64] = {};
    ErrCodeToString(code, message, static_cast<int32_t>(sizeof message - 1));
    return AnsiToUtf8(message);
}

// A progress line on a terminal's standard error, redrawn at most ten times
// a second and erased before anything else is written there.
class Progress {
public:
    Progress(bool enabled, size_t total) : enabled_(enabled), total_(total) {}

    void Update(size_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ != 0 && done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        char line[96];
        const int length = std::snprintf(line, sizeof line, "\r%s: %zu/%zu files", kProgram, done, total_);
        if (length <= 0) return;
        std::fputs(line, stderr);
        const auto width = static_cast<size_t>(length - 1);
        if (width < shown_) std::fprintf(stderr, "%*s", static_cast<int>(shown_ - width), "");
        std::fflush(stderr);
        shown_ = std::max(shown_, width);
    }

    void Clear() {
        if (!enabled_ || shown_ == 0) return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
        std::fflush(stderr);
        shown_ = 0;
    }

private:
    bool enabled_;
    size_t total_;
    size_t shown_ = 0;  // width of the line on screen, 0 when none
    std::chrono::steady_clock::time_point last_{};
};

// A text of Exif integers: at least two elements, each an optional '-' and
// decimal digits, separated by single ';' (BYTE, SHORT, LONG, SBYTE,
// SSHORT, SLONG and UNDEFINED values of more than one element). Returns
// the number of elements, 0 for any other text.
size_t CountListElements(std::string_view text) {
    size_t elements = 1;
    bool digits = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '-' && (i == 0 || text[i - 1] == ';')) {
            continue;
        } else if (c == ';' && digits) {
            ++elements;
            digits = false;
        } else {
            return 0;
        }
    }
    return digits && elements >= 2 ? elements : 0;
}

// An integer list of more than shown elements, shortened as byte arrays
// are: "<N elements> " and the first shown ones, then " ...". Any other
// text, or shown 0, as it is.
std::string ShortenedList(const std::string& text, size_t shown) {
    const size_t elements = CountListElements(text);
    if (shown == 0 || elements <= shown) return text;
    size_t end = 0;
    for (size_t i = 0; i < shown; ++i) end = text.find(';', end) + 1;
    return "<" + std::to_string(elements) + " elements> " + text.substr(0, end - 1) + " ...";
}

class Emitter {
public:
    Emitter(const Options& options, size_t total)
        : options_(options),
          progress_(IsTerminal(stderr) && total >= kProgressMinimumFiles, total),
          stdoutIsTerminal_(IsTerminal(stdout)) {
        if (options_.json && options_.PrintsDump()) Write("[\n");
    }

    // Reports a failure on standard error and marks the run as failed.
    // Standard output is flushed first, so that with both on one stream
    // no line is cut by a message.
    void Fail(const std::string& message) {
        failed_ = true;
        progress_.Clear();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    }

    void Emit(const FileTask& task, const FileResult& result) {
        if (result.outcome == Outcome::Read) {
            if (options_.PrintsDump()) WriteDump(task, result);
            ReportFailure(task, result);
            if (options_.extract) Extract(task, result);
            if (options_.thumbnail) WriteThumbnail(task, result);
        } else if (result.outcome == Outcome::Skipped) {
            ++skipped_;
        } else {
            Fail(task.shownPath + ": neither a JPEG nor an MP3 file (see --help); --exif or --id3 reads it all the same");
        }
        ++done_;
        progress_.Update(done_);
    }

    // Ends the output; the exit status of the run.
    int Finish() {
        if (options_.json && options_.PrintsDump()) Write(jsonOpen_ ? "  }\n]\n" : "]\n");
        progress_.Clear();
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "%s: the output cannot be written\n", kProgram);
            return 1;
        }
        if (skipped_ != 0) {
            std::fprintf(stderr, "%s: %zu file%s below the directories skipped: neither JPEG nor MP3 (--exif or --id3 reads them)\n",
                         kProgram, skipped_, skipped_ == 1 ? "" : "s");
        }
        return failed_ ? 1 : 0;
    }

private:
    void Write(const std::string& text) {
        if (stdoutIsTerminal_) progress_.Clear();
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (stdoutIsTerminal_) std::fflush(stdout);
    }

    void WriteDump(const FileTask& task, const FileResult& result) {
        std::string out;
        if (options_.json) {
            // An object's closing line is written once the next object or
            // the end follows, so that the output always ends a line.
            if (jsonOpen_) out += "  },\n";
            AppendJson(out, task, result);
            jsonOpen_ = true;
        } else if (result.readable) {
            AppendLines(out, task, result);
        }
        Write(out);
    }

    static std::string ShownName(const Item& item) {
        std::string name;
        AppendDisplayText(name, AnsiToUtf8(item.rawName));
        return name;
    }

    std::string ShownValue(const Item& item, bool exif) const {
        std::string value;
        if (!item.isBytes || item.decoded) {
            AppendDisplayText(value, exif && !item.isBytes ? ShortenedList(item.text, options_.shownBytes) : item.text);
            return value;
        }
        value = "<" + std::to_string(item.byteCount) + " bytes>";
        size_t shown = item.bytes.size();
        if (options_.shownBytes != 0) shown = std::min(shown, options_.shownBytes);
        char hex[4];
        for (size_t i = 0; i < shown; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", item.bytes[i]);
            value += hex;
        }
        if (shown < item.byteCount) value += " ...";
        return value;
    }

    void AppendLines(std::string& out, const FileTask& task, const FileResult& result) const {
        AppendDisplayText(out, task.shownPath);
        out += '\n';
        std::vector<std::string> names;
        names.reserve(result.items.size());
        size_t width = 0;
        for (const Item& item : result.items) {
            names.push_back(ShownName(item));
            width = std::max(width, CountCodePoints(names.back()));
        }
        for (size_t i = 0; i < result.items.size(); ++i) {
            out += "  ";
            out += names[i];
            const std::string value = ShownValue(result.items[i], result.exif);
            if (!value.empty()) {
                out.append(width - CountCodePoints(names[i]) + 2, ' ');
                out += value;
            }
            out += '\n';
        }
    }

    // The object of one file, without its closing line.
    static void AppendJson(std::string& out, const FileTask& task, const FileResult& result) {
        out += "  {\n    \"path\": ";
        AppendJsonString(out, task.shownPath);
        out += ",\n    \"reader\": ";
        out += result.exif ? "\"exif\"" : "\"id3\"";
        out += ",\n    \"result\": " + std::to_string(result.result);
        out += ",\n    \"message\": ";
        AppendJsonString(out, LibraryMessage(result.result));
        if (result.toolError != nullptr) {
            out += ",\n    \"error\": ";
            AppendJsonString(out, result.toolError);
        }
        out += ",\n    \"items\": [";
        for (size_t i = 0; i < result.items.size(); ++i) {
            const Item& item = result.items[i];
            out += i == 0 ? "\n      {\"name\": " : ",\n      {\"name\": ";
            AppendJsonString(out, AnsiToUtf8(item.rawName));
            if (item.isBytes) {
                out += ", \"bytes\": \"" + Base64(item.bytes.data(), item.bytes.size()) + "\"}";
            } else {
                out += ", \"text\": ";
                AppendJsonString(out, item.text);
                out += "}";
            }
        }
        out += result.items.empty() ? "]\n" : "\n    ]\n";
    }

    void ReportFailure(const FileTask& task, const FileResult& result) {
        if (result.result != ZARVO_OK) {
            const std::string message = LibraryMessage(result.result);
            std::string line = task.shownPath + ": " + (message.empty() ? "failed" : message) + " (result " +
                               std::to_string(result.result) + ")";
            if (result.toolError != nullptr) line += ": " + std::string(result.toolError);
            if (task.isDirectory) line += "; it is a directory (-r walks it)";
            Fail(line);
        } else if (result.toolError != nullptr) {
            Fail(task.shownPath + ": " + result.toolError);
        }
    }

    void Extract(const FileTask& task, const FileResult& result) {
        const std::string key = namer_.FileKey(task.path);
        const WriteMode mode = options_.overwrite ? WriteMode::ReplacePlain : WriteMode::CreateNew;
        for (size_t i = 0; i < result.items.size(); ++i) {
            const Item& item = result.items[i];
            if (!item.isBytes) continue;
            const std::string name = ExtractNamer::ItemName(key, i + 1, item.rawName);
            if (!IsSafeFileName(name)) {  // cannot happen; checked all the same before writing
                Fail(task.shownPath + ": no safe name for item " + std::to_string(i + 1));
                continue;
            }
            const fs::path target = ToFsPath(options_.extractDir) / fs::path(name);
            std::string error;
            if (!WriteWholeFile(target, item.bytes.data(), item.bytes.size(), mode, error)) {
                Fail(PathToUtf8(options_.extractDir) + "/" + name + ": cannot be written: " + error);
            }
        }
    }

    void WriteThumbnail(const FileTask& task, const FileResult& result) {
        for (const Item& item : result.items) {
            if (!result.exif || !item.isBytes || item.rawName != "SubImage") continue;
            std::string error;
            if (!WriteWholeFile(ToFsPath(options_.thumbnailPath), item.bytes.data(), item.bytes.size(),
                                WriteMode::Replace, error)) {
                Fail(PathToUtf8(options_.thumbnailPath) + ": cannot be written: " + error);
            }
            return;
        }
        if (result.result == ZARVO_OK) Fail(task.shownPath + ": holds no thumbnail (no \"SubImage\" item)");
    }

    const Options& options_;
    Progress progress_;
    bool stdoutIsTerminal_;
    bool failed_ = false;
    bool jsonOpen_ = false;  // an object's closing line is still to be written
    size_t done_ = 0;
    size_t skipped_ = 0;
    ExtractNamer namer_;
};

// ---- Running the files ----

void RunSequential(const std::vector<FileTask>& tasks, const Options& options, Emitter& emitter) {
    for (const FileTask& task : tasks) {
        FileResult result;
        RunFileInto(task, options, 0, result);
        emitter.Emit(task, result);
    }
}

// N workers take the files in order; the main thread writes each result as
// soon as all before it are written. A worker runs at most a window of
// files ahead of the output.
void RunParallel(const std::vector<FileTask>& tasks, const Options& options, int jobs, Emitter& emitter) {
    const size_t window = static_cast<size_t>(jobs) * kWindowPerJob;
    // A ring of window places: file i goes to place i % window, which the
    // file window places before it has left, since no worker runs more than
    // a window ahead of the output.
    std::vector<FileResult> results(window);
    std::vector<char> ready(window, 0);
    std::mutex mutex;
    std::condition_variable workAllowed, resultReady;
    size_t next = 0;
    size_t written = 0;

    const auto worker = [&](int slot) {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workAllowed.wait(lock, [&] { return next >= tasks.size() || next < written + window; });
                if (next >= tasks.size()) return;
                index = next++;
            }
            FileResult result;
            RunFileInto(tasks[index], options, slot, result);
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[index % window] = std::move(result);
                ready[index % window] = 1;
            }
            resultReady.notify_one();
        }
    };

    std::vector<std::thread> threads;
    for (int slot = 0; slot < jobs; ++slot) {
        try {
            threads.emplace_back(worker, slot);
        } catch (const std::system_error&) {
            break;  // run with the threads there are
        }
    }
    if (threads.empty()) {
        RunSequential(tasks, options, emitter);
        return;
    }
    const auto stopWorkers = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            next = tasks.size();
        }
        workAllowed.notify_all();
        for (std::thread& thread : threads) thread.join();
    };
    try {
        for (size_t i = 0; i < tasks.size(); ++i) {
            FileResult result;
            {
                std::unique_lock<std::mutex> lock(mutex);
                resultReady.wait(lock, [&] { return ready[i % window] != 0; });
                result = std::move(results[i % window]);
                ready[i % window] = 0;
                written = i + 1;
            }
            workAllowed.notify_all();
            emitter.Emit(tasks[i], result);
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
}

// The files to read: the paths in the order given, each directory (with -r)
// replaced by the plain files below it, sorted by path.
std::vector<FileTask> CollectFiles(const Options& options, std::vector<std::string>& errors) {
    std::vector<FileTask> tasks;
    for (const std::string& path : options.paths) {
        const fs::path fsPath = ToFsPath(path);
        std::error_code ec;
        const fs::file_status status = fs::status(fsPath, ec);
        const bool isDirectory = !ec && fs::is_directory(status);
        if (!isDirectory || !options.recursive) {
            FileTask task;
            task.path = path;
            task.shownPath = PathToUtf8(path);
            task.isDirectory = isDirectory;
            task.isRegular = !ec && fs::is_regular_file(status);
            tasks.push_back(std::move(task));
            continue;
        }

        std::vector<FileTask> found;
        fs::recursive_directory_iterator walk(fsPath, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
            std::error_code typeError;
            if (!walk->is_regular_file(typeError)) continue;  // symbolic links count by their target
            FileTask task;
            task.isRegular = true;
            task.fromWalk = true;
            if (!FromFsPath(walk->path(), task.path)) {
                task.problem = "the name cannot be given in the ANSI code page";
#if defined(_WIN32)
                const std::wstring& wide = walk->path().native();
                task.shownPath = Utf16ToUtf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size());
#endif
            } else {
#if defined(_WIN32)
                // The walk joins with '\\'; a path given with '/' keeps it.
                if (path.find('/') != std::string::npos && path.find('\\') == std::string::npos &&
                    task.path.compare(0, path.size(), path) == 0) {
                    std::replace(task.path.begin() + static_cast<std::ptrdiff_t>(path.size()), task.path.end(), '\\', '/');
                }
#endif
                task.shownPath = PathToUtf8(task.path);
            }
            found.push_back(std::move(task));
        }
        if (ec) errors.push_back(PathToUtf8(path) + ": cannot be walked: " + ec.message());
        std::sort(found.begin(), found.end(),
                  [](const FileTask& a, const FileTask& b) { return a.path != b.path ? a.path < b.path : a.shownPath < b.shownPath; });
        for (FileTask& task : found) tasks.push_back(std::move(task));
    }
    return tasks;
}

// ---- Command line ----

void PrintHelp() {
    std::printf(
        "Usage: %s [OPTION]... PATH...\n"
        "Prints the ID3 items of MP3 files and the Exif items of JPEG files as the\n"
        "Zarvo library reads them. A file is read for Exif when it starts with the\n"
        "bytes FF D8 or its name ends in .jpg, .jpeg, .jpe or .jfif (any case); else\n"
        "for ID3 when it starts with \"ID3\", its last 128 bytes start with \"TAG\" or\n"
        "its name ends in .mp3. Any other file named is an error; one found by -r is\n"
        "skipped.\n"
        "\n"
        "  --exif             read every file for Exif\n"
        "  --id3              read every file for ID3\n"
        "  --raw              show ID3v2 text frames as bytes too, not decoded\n"
        "  --bytes N          show the first N bytes of a byte array, and the first N\n"
        "                     elements of an Exif list of integers (default %zu,\n"
        "                     0 for all of them)\n"
        "  --json             write one JSON document for the whole run: an array with\n"
        "                     an object per file, bytes in base64, texts whole\n"
        "  --thumbnail FILE   write the thumbnail (\"SubImage\") of the one JPEG PATH\n"
        "                     to FILE\n"
        "  --extract DIR      write every byte-array item of every file into DIR,\n"
        "                     as FILE.N.ITEM.bin (N counts the file's items from 1);\n"
        "                     an existing file is not replaced\n"
        "  --overwrite        with --extract: replace existing files\n"
        "  --dump             with --thumbnail or --extract: print the dump as well\n"
        "  -r, --recursive    read the files below directories, sorted by path\n"
        "  -j, --jobs N       read N files at once (output keeps the order of the\n"
        "                     paths; default: the number of processors)\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n"
        "\n"
        "Text is written as UTF-8. In the default output control characters are\n"
        "shown as escapes (\\n, \\t, \\xNN, \\uNNNN); --json holds the exact texts.\n"
        "Exit status: 0 when every file was read, 1 when any failed, 2 for a usage\n"
        "error.\n",
        kProgram, kDefaultShownBytes);
}

struct UsageError {
    std::string message;
};

bool ParseCount(const std::string& text, size_t low, size_t high, size_t& value) {
    if (text.empty() || text.size() > 10) return false;
    size_t parsed = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        parsed = parsed * 10 + static_cast<size_t>(c - '0');
    }
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

enum class Action { Run, Help, Version };

Action ParseArguments(int argc, char** argv, Options& options) {
    bool onlyPaths = false;
    bool sawExif = false, sawId3 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        // An option's value: "--name=value", "-jN", or the next argument.
        std::string name = arg, value;
        bool hasValue = false;
        if (arg.compare(0, 2, "--") == 0 && arg.find('=') != std::string::npos) {
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            hasValue = true;
        } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            name = "-j";
            value = arg.substr(2);
            hasValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
            return argv[++i];
        };
        const auto noValue = [&] {
            if (hasValue) throw UsageError{"option " + name + " takes no value"};
        };

        if (name == "-h" || name == "--help") {
            noValue();
            return Action::Help;
        } else if (name == "--version") {
            noValue();
            return Action::Version;
        } else if (name == "--exif") {
            noValue();
            sawExif = true;
        } else if (name == "--id3") {
            noValue();
            sawId3 = true;
        } else if (name == "--raw") {
            noValue();
            options.raw = true;
        } else if (name == "--json") {
            noValue();
            options.json = true;
        } else if (name == "--dump") {
            noValue();
            options.dump = true;
        } else if (name == "--overwrite") {
            noValue();
            options.overwrite = true;
        } else if (name == "-r" || name == "--recursive") {
            noValue();
            options.recursive = true;
        } else if (name == "-j" || name == "--jobs") {
            const std::string text = takeValue();
            size_t jobs = 0;
            if (!ParseCount(text, 1, kMaxJobs, jobs)) {
                throw UsageError{"the number of jobs must be 1 to " + std::to_string(kMaxJobs) + ", not '" + text + "'"};
            }
            options.jobs = static_cast<int>(jobs);
        } else if (name == "--bytes") {
            const std::string text = takeValue();
            if (!ParseCount(text, 0, kMaxShownBytes, options.shownBytes)) {
                throw UsageError{"--bytes takes a count of bytes, not '" + text + "'"};
            }
        } else if (name == "--thumbnail") {
            options.thumbnail = true;
            options.thumbnailPath = takeValue();
            if (options.thumbnailPath.empty()) throw UsageError{"--thumbnail needs a file name"};
        } else if (name == "--extract") {
            options.extract = true;
            options.extractDir = takeValue();
            if (options.extractDir.empty()) throw UsageError{"--extract needs a directory"};
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }

    if (sawExif && sawId3) throw UsageError{"--exif and --id3 exclude each other"};
    options.reader = sawExif ? Reader::Exif : sawId3 ? Reader::Id3 : Reader::Auto;
    if (options.paths.empty()) throw UsageError{"no PATH given"};
    if (options.overwrite && !options.extract) throw UsageError{"--overwrite goes with --extract"};
    if (options.thumbnail) {
        if (options.paths.size() != 1 || options.recursive) throw UsageError{"--thumbnail takes exactly one JPEG file"};
        if (sawId3) throw UsageError{"--thumbnail reads a JPEG file; --id3 does not go with it"};
        options.reader = Reader::Exif;
    }
    return Action::Run;
}

#if defined(_WIN32)
// UTF-8 on the console for the run, its own code page given back after.
class ConsoleUtf8 {
public:
    ConsoleUtf8() {
        if (IsTerminal(stdout)) {
            previous_ = GetConsoleOutputCP();
            if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
        }
    }
    ~ConsoleUtf8() {
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    ConsoleUtf8(const ConsoleUtf8&) = delete;
    ConsoleUtf8& operator=(const ConsoleUtf8&) = delete;

private:
    UINT previous_ = 0;
};
#endif

int Main(int argc, char** argv) {
    Options options;
    options.jobs = DefaultJobs();
    try {
        switch (ParseArguments(argc, argv, options)) {
        case Action::Help: PrintHelp(); return 0;
        case Action::Version: std::printf("%s %s\n", kProgram, ZARVO_VERSION); return 0;
        case Action::Run: break;
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, error.message.c_str(), kProgram);
        return 2;
    }
#if defined(_WIN32)
    const ConsoleUtf8 console;
#endif

    if (options.extract) {
        std::error_code ec;
        fs::create_directories(ToFsPath(options.extractDir), ec);
        if (!fs::is_directory(ToFsPath(options.extractDir), ec)) {
            std::fprintf(stderr, "%s: %s: not a directory, and cannot be made one\n", kProgram,
                         PathToUtf8(options.extractDir).c_str());
            return 1;
        }
    }

    // The walk comes first: the progress line needs the number of files.
    std::vector<std::string> walkErrors;
    const std::vector<FileTask> tasks = CollectFiles(options, walkErrors);
    Emitter emitter(options, tasks.size());
    for (const std::string& error : walkErrors) emitter.Fail(error);
    const int jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(options.jobs), tasks.size()));
    if (jobs > 1) {
        RunParallel(tasks, options, jobs, emitter);
    } else {
        RunSequential(tasks, options, emitter);
    }
    return emitter.Finish();
}

}  // namespace
}  // namespace zdump

int main(int argc, char** argv) {
    try {
        return zdump::Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", zdump::kProgram);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", zdump::kProgram, error.what());
    }
    return 1;
}
