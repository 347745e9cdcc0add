// When the system's read-ahead is turned off for a file: the library's
// reading (src/Read.cpp) and the hosts' look at a file's first and last
// bytes (host/ReaderChoice.cpp) go by the same size, so that a host's look
// costs a cold disk no more than the read that follows it.
#ifndef ZARVO_PLATFORM_READ_AHEAD_H
#define ZARVO_PLATFORM_READ_AHEAD_H

#include <cstdint>

namespace zarvo {

// Files larger than this are read without the system's read-ahead: a
// reader needs their head and a segment or tag of at most a few windows,
// where read-ahead would fetch far more of them from the disk.
inline constexpr int64_t kReadAheadOffAbove = 256 * 1024;

}  // namespace zarvo

#endif
