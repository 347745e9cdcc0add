// Files on Windows. The seven exports take 8-bit names in the ANSI code
// page, converted as the system's 8-bit functions convert them, and
// ZarvoRead UTF-8 paths; both go to the wide family of the Win32 file
// functions, which takes names of any length. Text conversion and the OLE Automation values are the
// system's own (MultiByteToWideChar, oleaut32) and need nothing here.
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "Platform.h"

namespace zarvo::platform {

namespace {

HANDLE AsHandle(intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

// The largest piece handed to one ReadFile call: a DWORD count, kept well
// below its limit.
constexpr size_t kReadChunk = size_t{1} << 30;

}  // namespace

namespace {

// Paths of this many UTF-16 code units or more need the long-path prefix.
constexpr size_t kLongPath = MAX_PATH;

// The UTF-8 path as UTF-16; false when it is not valid UTF-8.
bool WidePath(const char* path, std::wstring& wide) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (units <= 0) return false;
    wide.resize(static_cast<size_t>(units));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], units) != units) return false;
    wide.resize(static_cast<size_t>(units) - 1);  // the terminating zero
    return true;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) noexcept {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The path as CreateFileW takes it at any length: a path that is long, or
// becomes long once made absolute, goes in absolute form behind "\\?\"
// ("\\?\UNC\" for a share), which the system takes literally, so it is
// made absolute (and "." and ".." resolved, "/" turned into "\") first.
// Paths that already carry a prefix are left as they are.
std::wstring LongPathForm(const std::wstring& wide) {
    if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
    if (written == 0 || written >= needed) return wide;
    full.resize(written);
    if (full.size() < kLongPath) return wide;
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

OpenError OpenErrorOf(DWORD error) noexcept {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_NO_UNICODE_TRANSLATION:
        return OpenError::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return OpenError::Access;
    default:
        return OpenError::Io;
    }
}

}  // namespace

namespace {

// The 8-bit name as UTF-16, converted through the ANSI code page as the
// system's 8-bit functions convert it, and in the form the wide functions
// take at any length: a name of MAX_PATH characters or more goes behind the
// long-path prefix (LongPathForm); a shorter one goes as it is, so that it
// behaves exactly as it does through the 8-bit functions. False, with the
// system's error number, when the name cannot be converted.
bool AnsiNameForWide(const char* name, std::wstring& wide, int32_t* systemError) noexcept {
    try {
        const int units = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
        if (units <= 0) {
            *systemError = static_cast<int32_t>(GetLastError());
            return false;
        }
        wide.resize(static_cast<size_t>(units));
        if (MultiByteToWideChar(CP_ACP, 0, name, -1, &wide[0], units) != units) {
            *systemError = static_cast<int32_t>(GetLastError());
            return false;
        }
        wide.resize(static_cast<size_t>(units) - 1);  // the terminating zero
        if (wide.size() >= kLongPath) wide = LongPathForm(wide);
        return true;
    } catch (const std::bad_alloc&) {
        *systemError = static_cast<int32_t>(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

bool IsLongPrefixed(const char* name) noexcept { return std::strncmp(name, "\\\\?\\", 4) == 0; }

}  // namespace

bool IsExistingFile(const char* name, int32_t* systemError) noexcept {
    *systemError = static_cast<int32_t>(ERROR_INVALID_NAME);
    if (name == nullptr || name[0] == '\0') return false;
    // FindFirstFileW takes its argument as a pattern. A name holding a
    // wildcard ('*', '?', or the DOS wildcards '<', '>', '"', none of which
    // a file name may hold) names no file, whatever the pattern matches. A
    // long name may carry the long-path prefix, whose '?' is none.
    const char* pattern = std::strlen(name) >= kLongPath && IsLongPrefixed(name) ? name + 4 : name;
    if (std::strpbrk(pattern, "*?<>\"") != nullptr) return false;
    std::wstring wide;
    if (!AnsiNameForWide(name, wide, systemError)) return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        *systemError = static_cast<int32_t>(GetLastError());
        return false;
    }
    FindClose(search);
    *systemError = static_cast<int32_t>(ERROR_DIRECTORY);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void SetLastSystemError(int32_t systemError) noexcept { SetLastError(static_cast<DWORD>(systemError)); }

void File::Close() noexcept {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

// INVALID_HANDLE_VALUE is -1, the value of a closed File.
bool File::IsOpen() const noexcept { return AsHandle(handle_) != INVALID_HANDLE_VALUE; }

bool File::Open(const char* name) noexcept {
    Close();
    std::wstring wide;
    if (!AnsiNameForWide(name, wide, &systemError_)) return false;
    // Read access; others may go on reading and writing the file meanwhile.
    const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        systemError_ = static_cast<int32_t>(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(opened);
    return true;
}

// Others may go on reading, writing, renaming and deleting the file
// meanwhile. Opening a directory fails with "access denied", so only after
// such a failure do its attributes tell a directory from a file the system
// keeps from us.
OpenResult File::OpenUtf8ForRead(const char* path) {
    Close();
    systemError_ = 0;
    OpenResult result;
    std::wstring wide;
    if (!WidePath(path, wide)) {
        result.systemError = static_cast<int32_t>(ERROR_NO_UNICODE_TRANSLATION);
        result.error = OpenError::NotFound;
        return result;
    }
    wide = LongPathForm(wide);
    const HANDLE opened = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        result.systemError = static_cast<int32_t>(error);
        result.error = OpenErrorOf(error);
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                result.error = OpenError::Directory;
            }
        }
        return result;
    }
    handle_ = reinterpret_cast<intptr_t>(opened);
    LARGE_INTEGER size;
    if (GetFileType(opened) != FILE_TYPE_DISK) {
        result.error = OpenError::NotFile;
    } else if (!GetFileSizeEx(opened, &size)) {
        result.systemError = static_cast<int32_t>(GetLastError());
        result.error = OpenError::Io;
    } else {
        result.size = static_cast<int64_t>(size.QuadPart);
        return result;
    }
    Close();
    return result;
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
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        systemError_ = static_cast<int32_t>(GetLastError());
        return false;
    }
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
        if (!ReadFile(AsHandle(handle_), bytes, chunk, &got, nullptr)) {
            systemError_ = static_cast<int32_t>(GetLastError());
            return false;
        }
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

// Windows has no read that refuses to wait for the disk.
File::MemoryRead File::ReadInMemoryAt(int64_t, void*, size_t) noexcept { return MemoryRead::Unknown; }

// The advice is given at the open, if at all (FILE_FLAG_RANDOM_ACCESS).
void File::AdviseRandomAccess() noexcept {}

// No advice of a range to come: a read waits for its bytes.
void File::AdviseWillRead(int64_t, uint64_t) noexcept {}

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
