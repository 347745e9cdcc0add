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

bool CallHostContained(platform::GuardedCall call, void* context) {
    try {
        return platform::CallGuarded(call, context);
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is being cancelled: that unwind must go on
#endif
    } catch (...) {
        return false;
    }
}

bool CallItemContained(ZarvoItemCallback callback, const ZarvoItem& item, void* user, int* answer) {
    struct Call {
        ZarvoItemCallback callback;
        const ZarvoItem& item;
        void* user;
        int* answer;
    } call{callback, item, user, answer};
    return CallHostContained(
        [](void* context) {
            auto& c = *static_cast<Call*>(context);
            *c.answer = platform::CallHostFunction(c.callback, &c.item, c.user);
        },
        &call);
}

bool ItemSink::Deliver(ZarvoItem& item) {
    item.size = sizeof(ZarvoItem);
    int answer = 0;
    if (!CallItemContained(callback_, item, user_, &answer)) {
        FailRead(ZARVO_E_CALLBACK, item.offset, "An error left the callback.");
    }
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
