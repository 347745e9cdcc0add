// Counting what the library obtains from the system during one call, for
// the resource tests: every heap allocation (the C++ run-time's, the
// vectors and strings of the readers, the BSTRs and arrays of the platform
// layer, the bounded reader's aligned windows) and every read of a file. The
// executable is linked with -Wl,--wrap for malloc, calloc, realloc, free,
// pread and preadv2, and replaces the global operator new and delete,
// aligned forms included, so that they pass through those wraps.
//
// Only the thread that called Start is counted, and only until Stop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Zarvo.h"

namespace zarvo_counting {

struct Counts {
    int64_t allocations = 0;   // attempts, failed ones included
    int64_t liveBytes = 0;     // obtained and not yet given back (usable sizes)
    int64_t peakBytes = 0;     // the most that was live at any moment
    uint64_t largestRequest = 0;  // the largest single request, granted or not,
                                  // the bounded reader's windows aside (whole
                                  // pages, at most kWindowSize each)
    int64_t reads = 0;         // pread calls
    uint64_t bytesRead = 0;    // bytes those calls asked for
};

// Starts counting on this thread, from zero.
void Start() noexcept;
// Stops counting and gives what was counted.
Counts Stop() noexcept;
// Makes the allocation of index n (counted from 0 since Start) fail, once;
// -1 fails none.
void FailAllocation(int64_t n) noexcept;
// True when allocations made through operator new reach the counters (they
// do not when a tool such as valgrind replaces operator new).
bool CountsOperatorNew() noexcept;

// A host callback that obtains nothing, so that the counts are the
// library's own: it counts the items of the thread's current tally and
// reads every code unit and byte of each value. It answers go on.
struct Tally {
    int64_t items = 0;
    uint64_t units = 0;  // code units of texts and bytes of arrays
    uint64_t sum = 0;
};
Tally& CurrentTally() noexcept;  // reset it before a call
unsigned char ZARVO_CALL TallyItem(const char* name, VARIANT value, int64_t userData);
// The same for ZarvoRead's items: the bytes of every name, text and value.
int ZARVO_CALL TallyZarvoItem(const ZarvoItem* item, void* user);

}  // namespace zarvo_counting
