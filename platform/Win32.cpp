// Files on Windows, through the 8-bit (ANSI code page) family of the Win32
// file functions, so that a name reaches the system exactly as the host
// gave it. Text conversion and the OLE Automation values are the system's
// own (MultiByteToWideChar, oleaut32) and need nothing here.
#include <cstring>

#include "Platform.h"

namespace zarvo::platform {

namespace {

HANDLE AsHandle(intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// The largest piece handed to one ReadFile call: a DWORD count, kept well
// below its limit.
constexpr size_t kReadChunk = size_t{1} << 30;

}  // namespace

bool IsExistingFile(const char* name) noexcept {
    if (name == nullptr || name[0] == '\0') return false;
    // FindFirstFileA takes its argument as a pattern. A name holding a
    // wildcard ('*', '?', or the DOS wildcards '<', '>', '"', none of which
    // a file name may hold) names no file, whatever the pattern matches.
    if (std::strpbrk(name, "*?<>\"") != nullptr) return false;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(name, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void File::Close() noexcept {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

// INVALID_HANDLE_VALUE is -1, the value of a closed File.
bool File::IsOpen() const noexcept { return AsHandle(handle_) != INVALID_HANDLE_VALUE; }

bool File::Open(const char* name) noexcept {
    Close();
    // Read access; others may go on reading and writing the file meanwhile.
    const HANDLE opened = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(opened);
    return true;
}

bool File::Seek(int64_t offset, SeekOrigin origin, int64_t* newPosition) noexcept {
    if (!IsOpen()) return false;
    const DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : FILE_END;
    const uint64_t distance = static_cast<uint64_t>(offset);
    LONG high = static_cast<LONG>(static_cast<uint32_t>(distance >> 32));
    // INVALID_SET_FILE_POINTER is also a valid low half; only the error code
    // tells a failure from it.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(AsHandle(handle_), static_cast<LONG>(static_cast<uint32_t>(distance)), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    const uint64_t reached = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
    if (newPosition != nullptr) *newPosition = static_cast<int64_t>(reached);
    return true;
}

bool File::Read(void* destination, size_t count) noexcept {
    if (!IsOpen()) return false;
    auto* bytes = static_cast<unsigned char*>(destination);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(count < kReadChunk ? count : kReadChunk);
        DWORD got = 0;
        if (!ReadFile(AsHandle(handle_), bytes, chunk, &got, nullptr)) return false;
        if (got == 0 || got > chunk) return false;  // the end of the file came first
        bytes += got;
        count -= got;
    }
    return true;
}

bool File::ReadAt(int64_t offset, void* destination, size_t count) noexcept {
    int64_t reached = 0;
    return Seek(offset, SeekOrigin::Begin, &reached) && reached == offset && Read(destination, count);
}

bool File::Size(int64_t* size) noexcept { return Seek(0, SeekOrigin::End, size); }

namespace {

char ReadDecimalSeparator() noexcept {
    char separator[8] = {};
    // The count includes the terminating zero; a separator is one character.
    const int length = GetLocaleInfoA(GetThreadLocale(), LOCALE_SDECIMAL, separator, static_cast<int>(sizeof separator));
    if (length < 2 || separator[0] == '\0') return '.';
    return separator[0];
}

// Read once, while the library is loaded.
const char gDecimalSeparator = ReadDecimalSeparator();

}  // namespace

char DecimalSeparator() noexcept { return gDecimalSeparator; }

}  // namespace zarvo::platform
