// The host side shared by the fuzz targets: each input becomes the contents
// of one memory-backed file, which is enumerated through its /proc/self/fd
// name; the callback reads every byte of every value and checks what a host
// may rely on, and answers stop at the item picked by the input's last byte.
//
// A broken promise aborts, so libFuzzer keeps the input as a crash:
//   - a name that is null, empty or not zero-terminated within 64 bytes;
//   - a value that is neither a text value nor a one-dimensional byte array
//     with lower bound 0 and one-byte elements;
//   - a callback after the host answered stop, or a result other than 0
//     after a stop;
//   - more items than the file has bytes for (an Exif entry takes 12 bytes
//     of the file, an ID3v2 frame 10);
//   - a BSTR or array of the library still allocated after the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "Platform.h"
#include "Zarvo.h"

namespace zarvo_fuzz {

[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "zarvo fuzz: %s\n", what);
    std::abort();
}

// One memory-backed file for the whole run, rewritten for every input.
class MemoryFile {
public:
    MemoryFile() {
        fd_ = memfd_create("zarvo-fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) Broken("memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const char* Hold(const uint8_t* data, size_t size) {
        if (ftruncate(fd_, 0) != 0) Broken("ftruncate failed");
        size_t done = 0;
        while (done < size) {
            const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (wrote <= 0) Broken("pwrite failed");
            done += static_cast<size_t>(wrote);
        }
        return path_.c_str();
    }

private:
    int fd_ = -1;
    std::string path_;
};

struct Run {
    size_t stopAt = 0;    // index of the item answered with stop
    size_t items = 0;     // callbacks received
    bool stopped = false;
    uint64_t checksum = 0;  // every byte read ends up here
};

// Keeps the reads of the callback from being optimised away.
inline volatile uint64_t gSink = 0;

inline Run*& CurrentRun() {
    static Run* run = nullptr;
    return run;
}

inline unsigned char ZARVO_CALL Touch(const char* name, VARIANT value, int64_t /*userData*/) {
    Run& run = *CurrentRun();
    if (run.stopped) Broken("a callback after the host answered stop");
    if (name == nullptr || name[0] == '\0') Broken("a null or empty name");
    if (std::memchr(name, 0, 64) == nullptr) Broken("a name without a zero within 64 bytes");
    for (const char* p = name; *p != '\0'; ++p) run.checksum += static_cast<unsigned char>(*p);

    if (value.vt == VT_BSTR) {
        const uint32_t units = SysStringLen(value.bstrVal);
        if (value.bstrVal != nullptr && units == 0) Broken("an empty text that is not a null BSTR");
        for (uint32_t i = 0; i < units; ++i) run.checksum += value.bstrVal[i];
        if (units != 0 && value.bstrVal[units] != 0) Broken("a BSTR without its terminating zero");
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        SAFEARRAY* array = value.parray;
        if (array == nullptr) Broken("a byte-array value without an array");
        if (array->cDims != 1 || array->cbElements != 1) Broken("an array that is not one-dimensional bytes");
        LONG lower = -1, upper = -2;
        if (SafeArrayGetLBound(array, 1, &lower) != S_OK || SafeArrayGetUBound(array, 1, &upper) != S_OK) {
            Broken("an array whose bounds cannot be read");
        }
        if (lower != 0 || upper < -1) Broken("an array with bounds other than 0 to count - 1");
        void* data = nullptr;
        if (SafeArrayAccessData(array, &data) != S_OK) Broken("an array that cannot be locked");
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (int64_t i = 0; i <= upper; ++i) run.checksum += bytes[i];
        if (SafeArrayUnaccessData(array) != S_OK) Broken("an array lock that does not balance");
    } else {
        Broken("a value of neither form");
    }

    const size_t index = run.items++;
    if (index == run.stopAt) {
        run.stopped = true;
        return 0;
    }
    return 1;
}

// Enumerates the input with enumerate(path, callback, runPointer) and checks
// the outcome. perItemBytes is the least number of file bytes an item takes;
// fixedItems the items that need no bytes of their own.
template <typename Enumerate>
int FuzzOne(const uint8_t* data, size_t size, size_t perItemBytes, size_t fixedItems, Enumerate&& enumerate) {
    static MemoryFile file;
    const char* path = file.Hold(data, size);
    Run run;
    run.stopAt = size != 0 ? data[size - 1] : 0;
    CurrentRun() = &run;
    const EnumResult result = enumerate(path, &Touch);
    CurrentRun() = nullptr;

    if (run.stopped && result != ZARVO_OK) Broken("a stop answer did not give 0");
    if (result != ZARVO_OK && result != ZARVO_ERROR && result != ZARVO_NOT_JPEG && result != ZARVO_NO_EXIF &&
        result != ZARVO_BAD_EXIF_HEADER) {
        Broken("an unknown result");
    }
    if (run.items > fixedItems + size / perItemBytes) Broken("more items than the file has room for");
    if (zarvo::platform::LiveValueAllocations() != 0) Broken("a value left allocated after the call");
    gSink = run.checksum;
    return 0;
}

}  // namespace zarvo_fuzz
