// The bytes of a byte-array value handed to a host callback, read the way
// any host may read them: its bounds, then a balanced SafeArrayAccessData /
// SafeArrayUnaccessData pair for as long as the object lives. Shared by the
// hosts built here (zarvo-dump and the Python package), which use only the
// public header.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "Zarvo.h"

namespace zhost {

// Raised when an array cannot be read as a host reads it; the message says
// why.
struct DeliveredValueError {
    const char* message;
};

class DeliveredBytes {
public:
    explicit DeliveredBytes(SAFEARRAY* array) : array_(array) {
        if (array_ == nullptr) throw DeliveredValueError{"a byte array without storage"};
        LONG lower = 0, upper = -1;
        if (FAILED(SafeArrayGetLBound(array_, 1, &lower)) || FAILED(SafeArrayGetUBound(array_, 1, &upper))) {
            throw DeliveredValueError{"the bounds of a byte array cannot be read"};
        }
        const int64_t count = int64_t{upper} - int64_t{lower} + 1;
        if (count <= 0) return;
        if (FAILED(SafeArrayAccessData(array_, &data_)) || data_ == nullptr) {
            data_ = nullptr;
            throw DeliveredValueError{"a byte array cannot be read"};
        }
        size_ = static_cast<size_t>(count);
    }
    ~DeliveredBytes() {
        if (data_ != nullptr) SafeArrayUnaccessData(array_);
    }
    DeliveredBytes(const DeliveredBytes&) = delete;
    DeliveredBytes& operator=(const DeliveredBytes&) = delete;

    const uint8_t* Data() const noexcept { return static_cast<const uint8_t*>(data_); }
    size_t Size() const noexcept { return size_; }

private:
    SAFEARRAY* array_;
    void* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace zhost
