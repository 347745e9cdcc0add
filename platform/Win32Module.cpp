// Zarvo.dll's life in a process: what it takes when it is loaded, and gives
// back when it is freed, so that a host may load and free it any number of
// times (plug-in hosts do).
//
// The C++ run-time keeps, per thread, the exceptions being thrown and caught
// (__cxa_get_globals). The statically linked libstdc++ holds that state in
// emulated thread-local storage, whose key takes a system TLS slot (directly,
// or through winpthreads) the first time a thread throws, and never gives it
// back: every load of the DLL that throws once (the library throws on every
// failing read) would keep one slot and its blocks, until TlsAlloc fails
// after about a thousand loads. So the DLL brings its own __cxa_get_globals,
// which the linker takes instead of libstdc++'s: one TLS slot taken at
// process attach and freed at process detach, a zeroed block per thread
// that needs one, freed when the thread ends (thread detach) or, for the
// threads still alive, when the DLL is freed.
//
// libstdc++ also takes, when the DLL is loaded, an emergency pool from which
// it throws when memory runs out (some 19 KiB under 32 bits), and keeps it
// for the life of the process; __gnu_cxx::__freeres gives it back, and is
// called when the DLL is freed.
//
// Only the DLL links this file: a program linked with the static library
// keeps libstdc++'s own state.
#include <windows.h>

#include <exception>

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// libstdc++'s per-thread exception state (unwind-cxx.h): the stack of
// caught exceptions and the count of exceptions thrown and not yet caught.
struct ExceptionGlobals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

// One thread's block, in the list of every block not yet given back.
struct ThreadBlock {
    ExceptionGlobals globals;
    ThreadBlock* previous;
    ThreadBlock* next;
};

DWORD gSlot = TLS_OUT_OF_INDEXES;
SRWLOCK gBlocksLock = SRWLOCK_INIT;
ThreadBlock* gBlocks = nullptr;

class BlocksLocked {
public:
    BlocksLocked() noexcept { AcquireSRWLockExclusive(&gBlocksLock); }
    ~BlocksLocked() { ReleaseSRWLockExclusive(&gBlocksLock); }
    BlocksLocked(const BlocksLocked&) = delete;
    BlocksLocked& operator=(const BlocksLocked&) = delete;
};

ThreadBlock* NewThreadBlock() noexcept {
    auto* block = static_cast<ThreadBlock*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadBlock)));
    if (block == nullptr) return nullptr;
    BlocksLocked locked;
    block->next = gBlocks;
    if (gBlocks != nullptr) gBlocks->previous = block;
    gBlocks = block;
    return block;
}

void FreeThreadBlock(ThreadBlock* block) noexcept {
    {
        BlocksLocked locked;
        if (block->previous != nullptr) block->previous->next = block->next;
        else gBlocks = block->next;
        if (block->next != nullptr) block->next->previous = block->previous;
    }
    HeapFree(GetProcessHeap(), 0, block);
}

// The calling thread's block; made on first use. TlsGetValue and
// TlsSetValue leave the thread's last error as it was when they succeed,
// which an error of the system awaiting its caller needs.
ExceptionGlobals* ThreadGlobals() noexcept {
    const DWORD saved = GetLastError();
    auto* block = static_cast<ThreadBlock*>(TlsGetValue(gSlot));
    if (block == nullptr) {
        block = NewThreadBlock();
        // Without memory for the state nothing can be thrown or caught.
        if (block == nullptr || !TlsSetValue(gSlot, block)) std::terminate();
    }
    SetLastError(saved);
    return &block->globals;
}

void ThreadEnds() noexcept {
    if (gSlot == TLS_OUT_OF_INDEXES) return;
    auto* block = static_cast<ThreadBlock*>(TlsGetValue(gSlot));
    if (block == nullptr) return;
    TlsSetValue(gSlot, nullptr);
    FreeThreadBlock(block);
}

void GiveEverythingBack() noexcept {
    while (gBlocks != nullptr) FreeThreadBlock(gBlocks);
    TlsFree(gSlot);
    gSlot = TLS_OUT_OF_INDEXES;
    __gnu_cxx::__freeres();
}

}  // namespace

extern "C" ExceptionGlobals* __cxa_get_globals() noexcept { return ThreadGlobals(); }
extern "C" ExceptionGlobals* __cxa_get_globals_fast() noexcept { return ThreadGlobals(); }

// Called by the MinGW-w64 start-up code of the DLL.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        gSlot = TlsAlloc();
        return gSlot != TLS_OUT_OF_INDEXES;
    case DLL_THREAD_DETACH:
        ThreadEnds();
        return TRUE;
    case DLL_PROCESS_DETACH:
        // At the end of the process (reserved not null) the other threads
        // are gone without detaching, and the process's memory goes as a
        // whole: nothing to give back then.
        if (reserved == nullptr) GiveEverythingBack();
        return TRUE;
    default:
        return TRUE;
    }
}
