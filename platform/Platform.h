// The thin layer between the readers and the operating system: file access
// and the ANSI-to-UTF-16 conversion. On Windows it forwards to Win32; on
// other systems it is our own small implementation of the same behaviour.
// The OLE Automation value functions are called by their Windows names on
// every platform (declared by Zarvo.h where Windows does not supply them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Zarvo.h"

namespace zarvo::platform {

// True when name names an existing entry that is not a directory. A null or
// empty name names nothing. When false, *systemError is the system's error
// number behind the answer (for a directory EISDIR, on Windows ERROR_DIRECTORY). Never fails.
bool IsExistingFile(const char* name, int32_t* systemError) noexcept;
// Sets the thread's last system error (GetLastError on Windows, errno
// elsewhere) to the number a failure left, 0 for none.
void SetLastSystemError(int32_t systemError) noexcept;

enum class SeekOrigin { Begin, End };

// Why a file could not be opened for reading, by what the host can do about
// it.
enum class OpenError {
    None,       // opened: a plain file
    NotFound,   // no such file (or a part of the path is missing)
    Directory,  // the path names a directory
    Access,     // the system denied access
    NotFile,    // a device, pipe or socket: nothing a reader can position in
    Io          // any other failure of the system
};

// The outcome of File::OpenUtf8ForRead.
struct OpenResult {
    OpenError error = OpenError::None;
    int32_t systemError = 0;  // errno or GetLastError behind error; 0 when none
    int64_t size = 0;         // the file's size, when opened
};

// An open file, read-only, sharing reading and writing with others. Closed
// when the object goes away.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : handle_(other.handle_), systemError_(other.systemError_) { other.handle_ = -1; }
    File& operator=(File&&) = delete;

    // Opens an existing file for reading; false when it cannot be opened,
    // with the system's error number in SystemError().
    // The name is 8-bit text as the seven enumerating exports take it (on
    // Windows in the ANSI code page).
    bool Open(const char* name) noexcept;
    // Opens the file at path, UTF-8 on every system, for reading, and
    // learns its size. Only a plain file opens: a directory, device, pipe
    // or socket gives its error with the file closed. Never waits for a
    // writer of a pipe. On Windows the path goes to the system's wide
    // functions, made absolute and given the long-path prefix when it is
    // too long for the others; the conversion may raise std::bad_alloc.
    OpenResult OpenUtf8ForRead(const char* path);
    bool IsOpen() const noexcept;
    // Reads exactly count bytes starting at offset; false when fewer came.
    bool ReadAt(int64_t offset, void* destination, size_t count) noexcept;
    // What ReadInMemoryAt came to.
    enum class MemoryRead {
        Done,       // all count bytes read, from the system's memory
        WouldWait,  // some of them are on the disk only: nothing is known of destination
        Unknown     // the system cannot tell without waiting: nothing was read
    };
    // Reads count bytes at offset only where the system holds them all in
    // memory already, without waiting for the disk; otherwise the system
    // may start fetching them. Leaves SystemError() as it was.
    MemoryRead ReadInMemoryAt(int64_t offset, void* destination, size_t count) noexcept;
    // The file's size.
    bool Size(int64_t* size) noexcept;
    // Tells the system that the file is read at a few places, not from
    // start to end, so that it reads no more ahead than is asked for.
    // Nothing where the system has no such advice.
    void AdviseRandomAccess() noexcept;
    // Asks the system to start fetching count bytes from offset into
    // memory and returns at once, so that a later read of them does not
    // wait for the disk (or waits less). Nothing where the system has no
    // such advice.
    void AdviseWillRead(int64_t offset, uint64_t count) noexcept;
    // The system's error number (errno, GetLastError) of the last read or
    // seek that failed with one; 0 when none did.
    int32_t SystemError() const noexcept { return systemError_; }

private:
    // The system's positioned primitives, for systems without a positioned
    // read: moving the file position, and reading at it.
    bool Seek(int64_t offset, SeekOrigin origin, int64_t* newPosition) noexcept;
    bool Read(void* destination, size_t count) noexcept;
    void Close() noexcept;
    intptr_t handle_ = -1;
    int32_t systemError_ = 0;
};

// The ANSI code page's decimal separator, read once when the library loads
// ('.' when it cannot be read).
char DecimalSeparator() noexcept;

// Call the host's code. CallHostCallback calls the seven exports'
// TagEnumCallback and stores its answer; CallGuarded runs any other call of
// the host's (a thunk with its context: ZarvoRead's and ZarvoReadBatch's
// callbacks). On Windows each call runs under an exception guard of the
// library's own (on x86 a registration in the thread's structured-exception
// chain, on x64 a handler in the unwind table of the calling function): when
// an exception leaves the host's code, its stack frames are unwound (their
// destructors and finally blocks run) and the result is false. Elsewhere a
// C++ exception of the callback passes on to the caller.
using GuardedCall = void (*)(void* context);
#if defined(_WIN32)
bool CallGuarded(GuardedCall call, void* context) noexcept;
bool CallHostCallback(TagEnumCallback callback, const char* name, const VARIANT& value, int64_t userData,
                      unsigned char* answer) noexcept;
#else
inline bool CallGuarded(GuardedCall call, void* context) {
    call(context);
    return true;
}
inline bool CallHostCallback(TagEnumCallback callback, const char* name, const VARIANT& value, int64_t userData,
                             unsigned char* answer) {
    *answer = callback(name, value, userData);
    return true;
}
#endif

#if defined(_WIN32) && defined(__i386__)
// Calls function with the argument bytes laid out as cdecl lays them on the
// stack and gives back EAX, the stack pointer put back afterwards whoever
// removed the arguments: a callback declared stdcall works as a cdecl one.
uint32_t CallHost(const void* function, const void* arguments, uint32_t bytes) noexcept;
#endif

// Calls a host function whose arguments are each one pointer, as
// CallHost does on 32-bit Windows (so that a function declared stdcall works
// too) and plainly elsewhere, where there is one calling convention. Meant to
// be called inside CallGuarded's thunk.
template <typename Result, typename... Args>
Result CallHostFunction(Result(ZARVO_CALL* function)(Args...), typename std::common_type<Args>::type... args) {
#if defined(_WIN32) && defined(__i386__)
    static_assert(((std::is_pointer<Args>::value) && ...), "one pointer an argument");
    const void* slots[] = {static_cast<const void*>(args)...};
    const uint32_t result = CallHost(reinterpret_cast<const void*>(function), slots, sizeof slots);
    if constexpr (std::is_pointer<Result>::value) {
        return reinterpret_cast<Result>(static_cast<uintptr_t>(result));
    } else {
        return static_cast<Result>(result);
    }
#else
    return function(args...);
#endif
}


}  // namespace zarvo::platform

#if !defined(_WIN32)
// Windows' conversion from 8-bit text to UTF-16. The only code page is the
// ANSI one, which here is Windows-1252; flags must be 0. Returns the number
// of code units written (or needed, when wideLength is 0), 0 on failure.
constexpr unsigned int CP_ACP = 0;
int MultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* text, int textLength,
                        OLECHAR* wide, int wideLength) noexcept;
#endif

#if !defined(_WIN32)
namespace zarvo::platform {
// For tests, counted on the calling thread: how many BSTR and array blocks
// it has allocated and not yet freed, and making the allocation after its
// next `allocations` ones fail (-1: none).
int64_t LiveValueAllocations() noexcept;
void FailValueAllocationAfter(int64_t allocations) noexcept;
}  // namespace zarvo::platform
#endif
