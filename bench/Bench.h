// What the parts of the benchmark share: the consumer that every reader
// hands its values to, the readers under comparison, and the workloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// ---- The consumer ----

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

// ---- Readers ----

enum class Format { Exif, Id3 };

// Reads one file and hands everything it delivers to the consumer; true when
// the library read the file without reporting a failure.
using ReadFile = bool (*)(const char* path);

struct Reader {
    const char* name;
    Format format;
    ReadFile read;
};

// The floor: existence test, open, size, the bytes the format needs, close.
bool FloorJpeg(const char* path);
bool FloorMp3(const char* path);

bool ZarvoExif(const char* path);
bool ZarvoId3(const char* path);

// The peers; each is built only when its package was found.
bool LibexifRead(const char* path);
bool Exiv2Read(const char* path);
bool TagLibRead(const char* path);
bool Id3tagRead(const char* path);

// Called once before any file is read, for peers that want a quiet log.
void QuietExiv2();
void QuietTagLib();

// Every reader of the format that this build holds, the floor first and
// Zarvo second; notes gets one line for each peer left out.
std::vector<Reader> ReadersFor(Format format, std::vector<std::string>* notes);

// ---- Workloads ----

struct Workload {
    std::string key;    // as named on the command line
    std::string title;  // for the table
    Format format;
    std::vector<std::string> files;
    std::string note;   // why it is empty, when it is
};

// The generated sets, by key, in the order of the table.
extern const char* const kGeneratedSets[4];

// Writes count files of every generated set below directory (unless a set
// of that count is already there); false, with a message, on failure.
bool GenerateWorkloads(const std::string& directory, int count);

// The workloads named by keys ("all" for every one): the corpus's JPEG and
// MP3 files and the generated sets.
std::vector<Workload> LoadWorkloads(const std::string& corpus, const std::string& generated,
                                    const std::vector<std::string>& keys);

}  // namespace bench
