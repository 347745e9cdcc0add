// Threads, a lock and a condition for the library's own worker threads
// (ZarvoReadBatch's). On Windows they are the system's own (CreateThread,
// slim reader/writer locks and condition variables, Windows Vista and
// later): Zarvo.dll links the C++ run-time of the win32 thread model, which
// has no std::thread, std::mutex or std::condition_variable, and a thread
// library of its own would keep thread-local storage after the DLL is
// freed. Elsewhere they are the standard library's.
#pragma once

#include <chrono>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif

namespace zarvo::platform {

// The number of processors the process may run on; at least 1.
unsigned ProcessorCount() noexcept;
// Tells the processor that the thread spins, waiting for another.
inline void CpuRelax() noexcept {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Looks at done() without sleeping for at most limit; whether it held.
// Cheaper than sleeping when another thread is about to make it hold: on a
// virtual machine a sleeping thread takes tens of microseconds to wake.
template <typename Done>
bool SpinUntil(Done done, std::chrono::microseconds limit) noexcept {
    constexpr int kLooksPerClock = 64;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (int look = 0; look < kLooksPerClock; ++look) {
            if (done()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= end) return done();
    }
}

// A thread of the library's, joined when the object goes away. It stays
// where it is made: the thread may read its start from the object.
class Thread {
public:
    using Body = void (*)(void* context);

    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs body(context) on a new thread; false when the system gives none.
    // An exception that leaves body ends the process.
    bool Start(Body body, void* context) noexcept;
    // Waits for the thread to end; nothing when none was started.
    void Join() noexcept;

private:
#if defined(_WIN32)
    struct Started {
        Body body;
        void* context;
    };
    static DWORD WINAPI Run(void* started) noexcept;
    HANDLE handle_ = nullptr;
    Started started_{};
#else
    std::thread thread_;
#endif
};

class Mutex;

// Holds a mutex locked for its lifetime.
class Locked {
public:
    explicit Locked(Mutex& mutex) noexcept;
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    friend class Condition;
    Mutex& mutex_;
#if !defined(_WIN32)
    std::unique_lock<std::mutex> lock_;
#endif
};

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    friend class Locked;
    friend class Condition;
#if defined(_WIN32)
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    std::mutex mutex_;
#endif
};

// A condition variable: threads wait under a Locked until another wakes
// them.
class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Waits until done() holds; locked is released while the thread sleeps.
    template <typename Done>
    void WaitUntil(Locked& locked, Done done) noexcept {
        while (!done()) Wait(locked);
    }
    void WakeOne() noexcept;
    void WakeAll() noexcept;

private:
    // Sleeps until woken, or for no reason (the caller looks again).
    void Wait(Locked& locked) noexcept;
#if defined(_WIN32)
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
#else
    std::condition_variable condition_;
#endif
};

#if defined(_WIN32)

inline unsigned ProcessorCount() noexcept {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
}

inline DWORD WINAPI Thread::Run(void* started) noexcept {
    const Started& what = *static_cast<const Started*>(started);
    what.body(what.context);
    return 0;
}
inline bool Thread::Start(Body body, void* context) noexcept {
    if (handle_ != nullptr) return false;
    started_ = Started{body, context};
    handle_ = CreateThread(nullptr, 0, &Thread::Run, &started_, 0, nullptr);
    return handle_ != nullptr;
}
inline void Thread::Join() noexcept {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
}

inline Locked::Locked(Mutex& mutex) noexcept : mutex_(mutex) { AcquireSRWLockExclusive(&mutex_.lock_); }
inline Locked::~Locked() { ReleaseSRWLockExclusive(&mutex_.lock_); }

inline void Condition::Wait(Locked& locked) noexcept {
    SleepConditionVariableSRW(&condition_, &locked.mutex_.lock_, INFINITE, 0);
}
inline void Condition::WakeOne() noexcept { WakeConditionVariable(&condition_); }
inline void Condition::WakeAll() noexcept { WakeAllConditionVariable(&condition_); }

#else

inline unsigned ProcessorCount() noexcept {
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? processors : 1;
}

inline bool Thread::Start(Body body, void* context) noexcept {
    if (thread_.joinable()) return false;
    try {
        thread_ = std::thread([body, context]() noexcept { body(context); });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
inline void Thread::Join() noexcept {
    if (thread_.joinable()) thread_.join();
}

inline Locked::Locked(Mutex& mutex) noexcept : mutex_(mutex), lock_(mutex.mutex_) {}
inline Locked::~Locked() = default;

inline void Condition::Wait(Locked& locked) noexcept { condition_.wait(locked.lock_); }
inline void Condition::WakeOne() noexcept { condition_.notify_one(); }
inline void Condition::WakeAll() noexcept { condition_.notify_all(); }

#endif

}  // namespace zarvo::platform
