// The floor with Zarvo's output: the floor's reads, then every value Zarvo
// delivers for the file written into memory obtained for it and handed to
// the consumer, as a host receives it. For files whose values are long
// texts the floor alone is not the limit: nobody can hand a host 800 KB of
// UTF-16 without writing it. What Zarvo delivers for each file (how many
// values, their sizes and forms) is recorded once, before anything is timed.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Readers.h"
#include "Zarvo.h"

namespace bench {
namespace {

// One delivered value: its bytes, as a text (UTF-16 units) or a byte array.
struct OutputValue {
    size_t bytes;
    bool text;
};

using FileOutput = std::vector<OutputValue>;

// By the address of the path in the workload's list of files, which every
// pass reads through; filled before the timed passes, only read during them.
std::mutex gOutputsFilling;
std::unordered_map<const char*, FileOutput> gOutputs;

thread_local FileOutput* tRecording = nullptr;

unsigned char ZARVO_CALL Record(const char* name, VARIANT value, int64_t userData) {
    (void)name;
    (void)userData;
    if (value.vt == VT_BSTR) {
        tRecording->push_back({SysStringLen(value.bstrVal) * sizeof(OLECHAR), true});
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        LONG upper = -1;
        if (SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper))) {
            tRecording->push_back({static_cast<size_t>(upper + 1), false});
        }
    }
    return 1;
}

void RecordOutputs(Format format, const std::vector<std::string>& files) {
    const std::lock_guard<std::mutex> filling(gOutputsFilling);
    for (const std::string& file : files) {
        FileOutput& output = gOutputs[file.c_str()];
        if (!output.empty()) continue;
        tRecording = &output;
        if (format == Format::Exif) {
            EnumExifTags(file.c_str(), Record, 0);
        } else {
            EnumID3Tags(file.c_str(), Record, 0);
        }
        tRecording = nullptr;
    }
}

void WriteOutput(const char* path) {
    const auto found = gOutputs.find(path);
    if (found == gOutputs.end()) return;
    for (const OutputValue& value : found->second) {
        void* block = std::malloc(value.bytes != 0 ? value.bytes : 1);
        if (block == nullptr) return;
        std::memset(block, '0', value.bytes);
        if (value.text) {
            Touch(static_cast<const uint16_t*>(block), value.bytes / sizeof(uint16_t));
        } else {
            TouchBytes(block, value.bytes);
        }
        std::free(block);
    }
}

}  // namespace

void PrepareJpegOutput(const std::vector<std::string>& files) { RecordOutputs(Format::Exif, files); }

void PrepareMp3Output(const std::vector<std::string>& files) { RecordOutputs(Format::Id3, files); }

bool FloorJpegWithOutput(const char* path) {
    const bool read = FloorJpeg(path);
    WriteOutput(path);
    return read;
}

bool FloorMp3WithOutput(const char* path) {
    const bool read = FloorMp3(path);
    WriteOutput(path);
    return read;
}

}  // namespace bench
