// The wraps behind Counting.h.
#include "Counting.h"

#include <malloc.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <cstdlib>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t __real_preadv2(int fd, const struct iovec* parts, int partCount, off_t offset, int flags);
}

namespace zarvo_counting {
namespace {

struct State {
    bool active = false;
    int64_t failAt = -1;
    Counts counts;
};

// Trivially constructed, so using it inside malloc needs no allocation.
thread_local State tState;

// Counts one request; false when it is the one to fail. A request that is
// not sized by the file (the page-rounded windows) leaves largestRequest.
bool Admit(uint64_t bytes, bool sizedByTheFile = true) noexcept {
    State& s = tState;
    if (!s.active) return true;
    const int64_t index = s.counts.allocations++;
    if (sizedByTheFile) s.counts.largestRequest = std::max(s.counts.largestRequest, bytes);
    if (index == s.failAt) {
        s.failAt = -1;
        return false;
    }
    return true;
}

void Obtained(void* block) noexcept {
    State& s = tState;
    if (!s.active || block == nullptr) return;
    s.counts.liveBytes += static_cast<int64_t>(malloc_usable_size(block));
    s.counts.peakBytes = std::max(s.counts.peakBytes, s.counts.liveBytes);
}

void Released(void* block) noexcept {
    State& s = tState;
    if (!s.active || block == nullptr) return;
    s.counts.liveBytes -= static_cast<int64_t>(malloc_usable_size(block));
}

}  // namespace

void Start() noexcept {
    tState.counts = Counts();
    tState.failAt = -1;
    tState.active = true;
}

Counts Stop() noexcept {
    tState.active = false;
    tState.failAt = -1;
    return tState.counts;
}

void FailAllocation(int64_t n) noexcept { tState.failAt = n; }

bool CountsOperatorNew() noexcept {
    Start();
    // Called directly: a new-expression paired with its delete may be
    // elided. The compiler may also take operator new to leave the counters
    // alone, so they are read again after the barrier.
    ::operator delete(::operator new(1));
    asm volatile("" ::: "memory");
    return Stop().allocations == 1;
}

Tally& CurrentTally() noexcept {
    thread_local Tally tally;
    return tally;
}

unsigned char ZARVO_CALL TallyItem(const char*, VARIANT value, int64_t) {
    Tally& tally = CurrentTally();
    ++tally.items;
    if (value.vt == VT_BSTR) {
        const uint32_t length = SysStringLen(value.bstrVal);
        tally.units += length;
        for (uint32_t i = 0; i < length; ++i) tally.sum += value.bstrVal[i];
    } else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr) {
        void* data = nullptr;
        if (SafeArrayAccessData(value.parray, &data) == S_OK) {
            const uint32_t length = value.parray->rgsabound[0].cElements;
            tally.units += length;
            for (uint32_t i = 0; i < length; ++i) tally.sum += static_cast<const uint8_t*>(data)[i];
            SafeArrayUnaccessData(value.parray);
        }
    }
    return 1;
}

namespace {

void TallyBytes(Tally& tally, const uint8_t* bytes, uint64_t size) noexcept {
    if (bytes == nullptr) return;
    tally.units += size;
    for (uint64_t i = 0; i < size; ++i) tally.sum += bytes[i];
}

void TallyText(Tally& tally, const char* text) noexcept {
    if (text == nullptr) return;
    for (const char* c = text; *c != '\0'; ++c) tally.sum += static_cast<unsigned char>(*c);
}

}  // namespace

int ZARVO_CALL TallyZarvoItem(const ZarvoItem* item, void*) {
    Tally& tally = CurrentTally();
    ++tally.items;
    TallyText(tally, item->group);
    TallyText(tally, item->name);
    TallyBytes(tally, reinterpret_cast<const uint8_t*>(item->text), item->text != nullptr ? item->text_size : 0);
    TallyBytes(tally, item->data, item->data != nullptr ? item->data_size : 0);
    return 1;
}

}  // namespace zarvo_counting

using zarvo_counting::Admit;
using zarvo_counting::Obtained;
using zarvo_counting::Released;

extern "C" {

void* __wrap_malloc(size_t size) {
    if (!Admit(size)) return nullptr;
    void* block = __real_malloc(size);
    Obtained(block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size) {
    const uint64_t bytes = size != 0 && count > UINT64_MAX / size ? UINT64_MAX : uint64_t{count} * size;
    if (!Admit(bytes)) return nullptr;
    void* block = __real_calloc(count, size);
    Obtained(block);
    return block;
}

void* __wrap_realloc(void* block, size_t size) {
    if (!Admit(size)) return nullptr;
    Released(block);
    void* moved = __real_realloc(block, size);
    Obtained(moved != nullptr ? moved : (size != 0 ? block : nullptr));
    return moved;
}

void __wrap_free(void* block) {
    Released(block);
    __real_free(block);
}

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
    if (zarvo_counting::tState.active) {
        ++zarvo_counting::tState.counts.reads;
        zarvo_counting::tState.counts.bytesRead += count;
    }
    return __real_pread(fd, buffer, count, offset);
}

// The reader's first read of a file, which asks for bytes in memory only,
// counts as a read of what it asked for.
ssize_t __wrap_preadv2(int fd, const struct iovec* parts, int partCount, off_t offset, int flags) {
    if (zarvo_counting::tState.active) {
        ++zarvo_counting::tState.counts.reads;
        for (int i = 0; i < partCount; ++i) zarvo_counting::tState.counts.bytesRead += parts[i].iov_len;
    }
    return __real_preadv2(fd, parts, partCount, offset, flags);
}

}  // extern "C"

// The global operator new and delete, through the wrapped malloc and free.
void* operator new(size_t size) {
    if (void* block = malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* block = malloc(size != 0 ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

// The aligned forms (the bounded reader's page-aligned windows, whole pages
// of at most a window each), counted and failed like the others, but not
// taken for the largest request; the blocks are freed through the wrapped
// free.
namespace {

void* AlignedBlock(size_t size, std::align_val_t alignment) noexcept {
    if (!Admit(size, false)) return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, static_cast<size_t>(alignment), size != 0 ? size : 1) != 0) return nullptr;
    Obtained(block);
    return block;
}

}  // namespace

void* operator new(size_t size, std::align_val_t alignment) {
    if (void* block = AlignedBlock(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment) {
    if (void* block = AlignedBlock(size, alignment)) return block;
    throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AlignedBlock(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AlignedBlock(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
