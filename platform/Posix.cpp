// Files on POSIX systems. A name is taken literally: '*' and '?' are
// ordinary characters here.
#include <cerrno>
#include <clocale>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Platform.h"

namespace zarvo::platform {

bool IsExistingFile(const char* name, int32_t* systemError) noexcept {
    *systemError = 0;
    if (name == nullptr || name[0] == '\0') return false;
    struct stat status;
    if (stat(name, &status) != 0) {
        *systemError = errno;
        return false;
    }
    if (!S_ISDIR(status.st_mode)) return true;
    *systemError = EISDIR;
    return false;
}

void SetLastSystemError(int32_t systemError) noexcept { errno = systemError; }

void File::Close() noexcept {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = -1;
}

bool File::IsOpen() const noexcept { return handle_ >= 0; }

bool File::Open(const char* name) noexcept {
    Close();
    // Non-blocking, so that naming a FIFO cannot hang the open; it then
    // fails at the size, since a FIFO cannot be positioned.
    const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        systemError_ = errno;
        return false;
    }
    handle_ = fd;
    return true;
}

namespace {

OpenError OpenErrorOf(int error) noexcept {
    switch (error) {
    case ENOENT:
    case ENOTDIR:       // a part of the path is no directory
    case ENAMETOOLONG:  // no file can have the name
    case ELOOP:         // the links of the path never end at a file
        return OpenError::NotFound;
    case EISDIR:
        return OpenError::Directory;
    case EACCES:
    case EPERM:
        return OpenError::Access;
    case ENXIO:   // a socket, or a device without its driver
    case ENODEV:
        return OpenError::NotFile;
    default:
        return OpenError::Io;
    }
}

}  // namespace

// A FIFO opened without O_NONBLOCK would wait for a writer, so the open never
// blocks; what it opened is then told by fstat, and only a plain file stays
// open. (Linux opens a directory for reading; fstat tells it too.)
// O_NOCTTY: naming a terminal must not make it the process's.
OpenResult File::OpenUtf8ForRead(const char* path) {
    Close();
    systemError_ = 0;
    OpenResult result;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.systemError = errno;
        result.error = OpenErrorOf(result.systemError);
        return result;
    }
    handle_ = fd;
    struct stat status;
    if (fstat(fd, &status) != 0) {
        result.systemError = errno;
        result.error = OpenError::Io;
    } else if (S_ISDIR(status.st_mode)) {
        result.systemError = EISDIR;
        result.error = OpenError::Directory;
    } else if (!S_ISREG(status.st_mode)) {
        result.error = OpenError::NotFile;
    } else {
        result.size = static_cast<int64_t>(status.st_size);
        return result;
    }
    Close();
    return result;
}

bool File::Seek(int64_t offset, SeekOrigin origin, int64_t* newPosition) noexcept {
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : SEEK_END;
    const off_t reached = lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    if (reached < 0) {
        systemError_ = errno;
        return false;
    }
    if (newPosition != nullptr) *newPosition = static_cast<int64_t>(reached);
    return true;
}

bool File::ReadAt(int64_t offset, void* destination, size_t count) noexcept {
    auto* bytes = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const size_t chunk = count < static_cast<size_t>(SSIZE_MAX) ? count : static_cast<size_t>(SSIZE_MAX);
        const ssize_t got = pread(static_cast<int>(handle_), bytes, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) systemError_ = errno;
        if (got <= 0) return false;  // an error, or the end of the file came first
        bytes += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// preadv2 with RWF_NOWAIT (Linux 4.14) fails with EAGAIN, or comes up
// short, where a part of the range would have to come from the disk. A
// kernel or file system without it answers EOPNOTSUPP or EINVAL: Unknown.
File::MemoryRead File::ReadInMemoryAt(int64_t offset, void* destination, size_t count) noexcept {
#if defined(__linux__) && defined(RWF_NOWAIT)
    if (count > static_cast<size_t>(SSIZE_MAX)) return MemoryRead::Unknown;
    iovec part{destination, count};
    for (;;) {
        const ssize_t got = preadv2(static_cast<int>(handle_), &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        if (got < 0 && errno == EINTR) continue;
        if (got >= 0) return static_cast<size_t>(got) == count ? MemoryRead::Done : MemoryRead::WouldWait;
        return errno == EAGAIN ? MemoryRead::WouldWait : MemoryRead::Unknown;
    }
#else
    (void)offset;
    (void)destination;
    (void)count;
    return MemoryRead::Unknown;
#endif
}

bool File::Size(int64_t* size) noexcept { return Seek(0, SeekOrigin::End, size); }

void File::AdviseRandomAccess() noexcept {
#if defined(POSIX_FADV_RANDOM)
    (void)posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_RANDOM);  // advice only: a failure costs nothing
#endif
}

void File::AdviseWillRead(int64_t offset, uint64_t count) noexcept {
#if defined(POSIX_FADV_WILLNEED)
    if (offset < 0 || count > static_cast<uint64_t>(INT64_MAX)) return;
    // advice only: a failure costs nothing
    (void)posix_fadvise(static_cast<int>(handle_), static_cast<off_t>(offset), static_cast<off_t>(count),
                        POSIX_FADV_WILLNEED);
#else
    (void)offset;
    (void)count;
#endif
}

namespace {

char ReadDecimalSeparator() noexcept {
    const std::lconv* conventions = std::localeconv();
    if (conventions == nullptr || conventions->decimal_point == nullptr) return '.';
    const char separator = conventions->decimal_point[0];
    return separator != '\0' ? separator : '.';
}

// Read once, while the library is loaded.
const char gDecimalSeparator = ReadDecimalSeparator();

}  // namespace

char DecimalSeparator() noexcept { return gDecimalSeparator; }

}  // namespace zarvo::platform
