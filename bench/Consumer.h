// The consumer that every reader of the benchmark hands its values to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench {

// What a reader delivered on this thread. Every reader adds each value it
// produces (the elements of a text, the bytes of a byte array) to the sum,
// so that no reader can skip work that a host would pay for.
struct Sink {
    uint64_t sum = 0;
    uint64_t units = 0;      // elements touched
    uint64_t values = 0;     // values delivered
    uint64_t bigValues = 0;  // byte arrays of kBigValue bytes or more
};

// Byte arrays of this size or more are read by Zarvo straight into the
// array's storage, one system call each, instead of through its read window.
constexpr size_t kBigValue = 64 * 1024;

inline Sink& ThreadSink() {
    thread_local Sink sink;
    return sink;
}

template <typename T>
inline void Touch(const T* elements, size_t count) {
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += static_cast<uint64_t>(elements[i]);
    Sink& sink = ThreadSink();
    sink.sum += total;
    sink.units += count;
    sink.values += 1;
}

// Bytes are added up eight at a time, four words to a step, so that
// touching a 5 MiB picture costs less than reading it from the page cache
// and does not hide what the readers themselves cost.
inline void TouchBytes(const void* bytes, size_t count) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    uint64_t lanes[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + sizeof lanes <= count; i += sizeof lanes) {
        uint64_t words[4];
        std::memcpy(words, in + i, sizeof words);
        for (int k = 0; k < 4; ++k) lanes[k] += words[k];
    }
    for (; i < count; ++i) lanes[0] += in[i];
    Sink& sink = ThreadSink();
    sink.sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    sink.units += count;
    sink.values += 1;
    if (count >= kBigValue) sink.bigValues += 1;
}

}  // namespace bench
