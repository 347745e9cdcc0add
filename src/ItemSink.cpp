// The readers' sink: delivery of one item to the host, the warnings of a
// call, and the failure that ends it with a code of its own.
#include "ItemSink.h"

#include <limits>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include "Platform.h"

namespace zarvo {

ReadFailure::ReadFailure(int32_t code, int64_t offset, const char* message)
    : Error(message), code_(code), offset_(offset) {}

void FailRead(int32_t code, int64_t offset, const char* message) { throw ReadFailure(code, offset, message); }

bool ItemSink::Deliver(ZarvoItem& item) {
    item.size = sizeof(ZarvoItem);
    int answer = 0;
    bool returned = false;
    try {
        returned = platform::CallItemCallback(callback_, item, user_, &answer);
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is being cancelled: that unwind must go on
#endif
    } catch (...) {
        returned = false;
    }
    if (!returned) FailRead(ZARVO_E_CALLBACK, item.offset, "An error left the callback.");
    return answer != 0;
}

void ItemSink::Warn(int64_t offset, const char* message) {
    if (warnings_ == 0) {
        firstWarning_ = message;
        firstWarningOffset_ = offset;
    }
    if (warnings_ < std::numeric_limits<uint32_t>::max()) ++warnings_;
}

}  // namespace zarvo
