/*
 * Turns the library's 8-bit names into file system paths and back, builds the list of files to
 * read, and writes byte buffers to disk. CollectFiles resolves a given path with ToFsPath, and
 * names met in a directory walk come back through FromFsPath, so a walked task holds either a
 * converted name or a problem text. WriteWholeFile opens with OpenForWriting, which turns the
 * WriteMode into open flags, then loops over WriteSome and ends with CloseFile. These helpers have
 * a Windows and a POSIX form that WriteWholeFile uses alike.
 */
#include "Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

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

namespace fs = std::filesystem;

namespace zdump {
using namespace zhost;

#if defined(_WIN32)
namespace {

// The first call measures, the second converts into a buffer of exactly that size. Failure gives
// an empty string, as empty input does. The size limit keeps the cast to int from overflowing.
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty() || text.size() > 0x7FFFFFFF) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), length, &wide[0], units) != units) return std::wstring();
    return wide;
}

}  // namespace

fs::path ToFsPath(const std::string& name) { return fs::path(AnsiToWide(name)); }

bool FromFsPath(const fs::path& path, std::string& name) {
    const std::wstring& wide = path.native();
    if (wide.empty() || wide.size() > 0x7FFFFFFF) return false;
    const int length = static_cast<int>(wide.size());
    // For CP_UTF8 the call fails if it is given WC_NO_BEST_FIT_CHARS or a pointer for usedDefault,
    // so both are dropped.
    const bool utf8 = GetACP() == CP_UTF8;  // no default character then
    // Without this flag a character outside the code page could turn into a lookalike without
    // setting usedDefault, and the name would point to another file.
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, flags, wide.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &usedDefault);
    if (size <= 0 || usedDefault) return false;
    name.assign(static_cast<size_t>(size), '\0');
    return WideCharToMultiByte(CP_ACP, flags, wide.data(), length, &name[0], size, nullptr,
                               utf8 ? nullptr : &usedDefault) == size &&
           !usedDefault;
}

#else
fs::path ToFsPath(const std::string& name) { return fs::path(name); }

// Names are plain bytes here, so nothing is converted and only an empty path fails.
bool FromFsPath(const fs::path& path, std::string& name) {
    name = path.native();
    return !name.empty();
}

#endif

namespace {

// The message for an open that failed with errno.
std::string OpenError(WriteMode mode) {
    // errno must still be the one left by the failed open, so call this before anything else that
    // may set it.
    if (errno == EEXIST && mode == WriteMode::CreateNew) return kExistsAlready;
#if !defined(_WIN32)
    if (errno == ELOOP) return "is a symbolic link, not written through";
#endif
    return std::strerror(errno);
}

#if defined(_WIN32)
int OpenForWriting(const fs::path& path, WriteMode mode, std::string& error) {
    if (mode == WriteMode::ReplacePlain) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link to a plain file is refused too, while
        // a name not yet taken passes.
        const fs::file_status status = fs::symlink_status(path, ec);
        if (!ec && fs::exists(status) && !fs::is_regular_file(status)) {
            error = "exists and is not a plain file";
            return -1;
        }
    }
    // _O_BINARY keeps the bytes as they are; in text mode each 0x0A would be written as 0D 0A.
    const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (mode == WriteMode::CreateNew ? _O_EXCL : _O_TRUNC);
    const int fd = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) error = OpenError(mode);
    return fd;
}
int WriteSome(int fd, const uint8_t* data, size_t size) {
    // _write takes an unsigned count but returns an int, so one call is capped at 1 GiB; 3 GiB
    // need at least three rounds of the caller's loop.
    return _write(fd, data, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
}
int CloseFile(int fd) { return _close(fd); }
#else
int OpenForWriting(const fs::path& path, WriteMode mode, std::string& error) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    // O_EXCL refuses an existing name, a symbolic link included.
    if (mode == WriteMode::CreateNew) flags |= O_EXCL;
    // Without O_TRUNC, 10 bytes written over a file of 25 would leave its last 15 in place.
    if (mode != WriteMode::CreateNew) flags |= O_TRUNC;
    // With O_NOFOLLOW a link as the last part of the path makes open fail with ELOOP, which
    // OpenError puts into words.
    if (mode == WriteMode::ReplacePlain) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) error = OpenError(mode);
    return fd;
}
ssize_t WriteSome(int fd, const uint8_t* data, size_t size) { return ::write(fd, data, size); }
int CloseFile(int fd) { return ::close(fd); }
#endif

}  // namespace

bool WriteWholeFile(const fs::path& path, const uint8_t* data, size_t size, WriteMode mode, std::string& error) {
    const int fd = OpenForWriting(path, mode, error);
    if (fd < 0) return false;
    size_t done = 0;
    // A call may take fewer bytes than offered, so done moves on by what was taken. With size 0
    // the loop is skipped and an empty file results.
    while (done < size) {
        const auto n = WriteSome(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since retrying without progress could loop forever. The
        // error text is made before CloseFile, which may change errno.
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "write failed";
            CloseFile(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so success waits for its result.
    if (CloseFile(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<FileTask> CollectFiles(const std::vector<std::string>& paths, bool recursive,
                                   std::vector<std::string>& errors) {
    std::vector<FileTask> tasks;
    for (const std::string& path : paths) {
        const fs::path fsPath = ToFsPath(path);
        std::error_code ec;
        const fs::file_status status = fs::status(fsPath, ec);
        const bool isDirectory = !ec && fs::is_directory(status);
        // Missing paths and directories without recursive still become tasks, with their flags
        // telling them apart; a path given twice gives two tasks.
        if (!isDirectory || !recursive) {
            FileTask task;
            task.path = path;
            task.shownPath = PathToUtf8(path);
            task.isDirectory = isDirectory;
            task.isRegular = !ec && fs::is_regular_file(status);
            tasks.push_back(std::move(task));
            continue;
        }

        // Collected per directory, so that sorting does not disturb the order of the given paths.
        std::vector<FileTask> found;
        fs::recursive_directory_iterator walk(fsPath, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
            std::error_code typeError;
            // typeError is separate from ec, so one entry whose type cannot be read is passed over
            // without ending the walk.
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
                    // Only the part after the given prefix changes: for "D:/m", the walked
                    // "D:/m\a\b.mp3" becomes "D:/m/a/b.mp3".
                    std::replace(task.path.begin() + static_cast<std::ptrdiff_t>(path.size()), task.path.end(), '\\', '/');
                }
#endif
                task.shownPath = PathToUtf8(task.path);
            }
            found.push_back(std::move(task));
        }
        if (ec) errors.push_back(PathToUtf8(path) + ": cannot be walked: " + ec.message());
        // Directory order is unspecified, so sorting makes the output repeatable. shownPath
        // decides between equal paths, such as the empty ones of names that could not be
        // converted.
        std::sort(found.begin(), found.end(),
                  [](const FileTask& a, const FileTask& b) { return a.path != b.path ? a.path < b.path : a.shownPath < b.shownPath; });
        for (FileTask& task : found) tasks.push_back(std::move(task));
    }
    return tasks;
}

}  // namespace zdump
