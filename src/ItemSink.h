// What the readers behind ZarvoRead share: the failure that ends a call
// with a result code of its own, and the sink every item goes through on
// its way to the host's callback, which also keeps the call's status.
#pragma once

#include <cstdint>
#include <string>

#include "Internal.h"
#include "Platform.h"
#include "Zarvo.h"

namespace zarvo {

class FileReader;

// Ends a ZarvoRead call with code (a ZARVO_E_ value) and the file offset
// concerned (-1: none). The items delivered before it stand.
class ReadFailure : public Error {
public:
    ReadFailure(int32_t code, int64_t offset, const char* message);
    int32_t Code() const noexcept { return code_; }
    int64_t Offset() const noexcept { return offset_; }

private:
    int32_t code_;
    int64_t offset_;
};

[[noreturn]] void FailRead(int32_t code, int64_t offset, const char* message);

// Calls the host's code (call with context) under the platform's guard;
// false when an error left it, a C++ exception as well as what the guard
// catches. The host's item callback through it, its answer in *answer.
bool CallHostContained(platform::GuardedCall call, void* context);
bool CallItemContained(ZarvoItemCallback callback, const ZarvoItem& item, void* user, int* answer);

// The host of one ZarvoRead call, as the readers see it.
class ItemSink {
public:
    ItemSink(ZarvoItemCallback callback, void* user, uint64_t maxValueBytes) noexcept
        : callback_(callback), user_(user), maxValueBytes_(maxValueBytes) {}

    // Byte values larger than this are delivered unread (ZARVO_ITEM_NOT_READ).
    uint64_t MaxValueBytes() const noexcept { return maxValueBytes_; }
    bool WantsBytes(uint64_t size) const noexcept { return size <= maxValueBytes_; }

    // Hands one item to the host, with item.size set by the sink; false when
    // the host answered stop. An error that leaves the callback raises
    // ReadFailure(ZARVO_E_CALLBACK).
    bool Deliver(ZarvoItem& item);

    // Notes a damaged part that was skipped while the walk goes on.
    void Warn(int64_t offset, const char* message);

    uint32_t Warnings() const noexcept { return warnings_; }
    int64_t FirstWarningOffset() const noexcept { return firstWarningOffset_; }
    const std::string& FirstWarning() const noexcept { return firstWarning_; }

private:
    ZarvoItemCallback callback_;
    void* user_;
    uint64_t maxValueBytes_;
    uint32_t warnings_ = 0;
    int64_t firstWarningOffset_ = -1;
    std::string firstWarning_;
};

// The readers. Each reads the open file, delivers its items to sink in
// file order and returns when the walk is complete or the host answered
// stop; failures are raised (ReadFailure, Error from the file reader,
// std::bad_alloc) and turned into the call's result by ZarvoRead.
void ReadExifItems(FileReader& file, ItemSink& sink);
void ReadId3Items(FileReader& file, ItemSink& sink);

}  // namespace zarvo
