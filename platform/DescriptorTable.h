// A descriptor table of the calling thread's own, for the threads the
// library and its hosts start to read many files: opening and closing a
// file on a thread that shares the process's table takes a lock every other
// thread of the process takes too. Header-only, so that the hosts (which
// link the library's exports only) take it the same way the library does.
#ifndef ZARVO_PLATFORM_DESCRIPTOR_TABLE_H
#define ZARVO_PLATFORM_DESCRIPTOR_TABLE_H

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace zarvo::platform {

// Gives the calling thread a descriptor table of its own, without the
// process's descriptors from 3 on. Linux only (elsewhere nothing: a Windows
// process has one handle table, and opening a file takes no lock of it
// worth avoiding). Call it only at the start of a thread the caller itself
// started, since it leaves the thread unable to use the descriptors it had:
// never on a thread that runs other work (a Dask worker's).
// ThreadSanitizer keeps one record of descriptors for the whole process:
// two tables that give the same number to two files would look to it like
// a race on one file, so a build under it keeps the shared table.
#if defined(__SANITIZE_THREAD__)
#define ZARVO_SHARED_DESCRIPTOR_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZARVO_SHARED_DESCRIPTOR_TABLE 1
#endif
#endif

inline void TakeOwnDescriptorTable() noexcept {
#if defined(__linux__) && !defined(ZARVO_SHARED_DESCRIPTOR_TABLE)
    // close_range's CLOSE_RANGE_UNSHARE (Linux 5.9) copies only descriptors
    // 0 to 2; where the kernel or the C library lacks it, unshare copies
    // them all, which is as good for the lock. Either failing leaves the
    // thread on the shared table: slower, never wrong.
#if defined(SYS_close_range)
    constexpr unsigned kCloseRangeUnshare = 1u << 1;
    if (syscall(SYS_close_range, 3u, ~0u, kCloseRangeUnshare) == 0) return;
#endif
    (void)unshare(CLONE_FILES);
#endif
}

}  // namespace zarvo::platform

#endif  // ZARVO_PLATFORM_DESCRIPTOR_TABLE_H
