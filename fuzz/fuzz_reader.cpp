// libFuzzer target: the bounded reader (zarvo::FileReader) against a model.
// The input chooses a file size around the 64 KiB windows and a sequence of
// positioned reads; every read must deliver exactly the file's bytes or,
// when it would start before the file or run past its end, raise
// zarvo::Error. This exercises the window refills (whole, small, growing)
// that the Exif and ID3 targets, with inputs below 64 KiB, never reach.
#include <cstdint>
#include <cstring>
#include <vector>

#include "FileReader.h"
#include "FuzzHost.h"
#include "Internal.h"

namespace {

uint8_t PatternAt(int64_t position) {
    return static_cast<uint8_t>((position * 131) ^ (position >> 9) ^ (position >> 17));
}

uint32_t Take32(const uint8_t*& data, size_t& size) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) value = value << 8 | *data;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t kWindow = static_cast<int64_t>(zarvo::FileReader::kWindowSize);
    if (size < 4) return 0;
    // Sizes from 0 to a little over four windows, most of them near a
    // multiple of the window.
    const uint32_t pick = Take32(data, size);
    const int64_t fileSize = (pick & 0x80000000u) ? static_cast<int64_t>(pick % (4 * kWindow + 4096))
                                                  : (static_cast<int64_t>(pick >> 16) % 5) * kWindow +
                                                        static_cast<int64_t>(pick & 0xFF) - 128;
    if (fileSize < 0) return 0;
    std::vector<uint8_t> file(static_cast<size_t>(fileSize));
    for (int64_t i = 0; i < fileSize; ++i) file[static_cast<size_t>(i)] = PatternAt(i);
    static zarvo_fuzz::MemoryFile memory;
    const char* path = memory.Hold(file.data(), file.size());

    zarvo::FileReader reader(path);
    if (reader.Size() != fileSize) zarvo_fuzz::Broken("the reader's size is not the file's");
    int64_t previousEnd = 0;  // where the last read ended, to carry on from
    std::vector<uint8_t> buffer;
    for (int steps = 0; size >= 2 && steps < 200; ++steps) {
        const uint8_t op = *data++;
        --size;
        const uint32_t argument = Take32(data, size);
        // Where the read starts: anywhere up to two windows past the end,
        // carrying on from the last read by a signed amount, or back from
        // the end (before the start when the way back is longer than the file).
        int64_t offset = 0;
        switch (op % 3) {
        case 0:
            offset = static_cast<int64_t>(argument % static_cast<uint32_t>(fileSize + 2 * kWindow + 1));
            break;
        case 1:
            offset = previousEnd + ((op & 0x40) ? static_cast<int32_t>(argument) % (3 * kWindow) : 0);
            break;
        default:
            offset = fileSize - static_cast<int64_t>(argument % static_cast<uint32_t>(fileSize + 64));
            break;
        }
        // Mostly small, sometimes a window or more.
        const size_t count = (op & 0x80) ? (argument >> 8) % static_cast<uint32_t>(3 * kWindow) : (argument >> 8) % 600;
        // Nothing can be read at any offset that is not negative.
        const bool fits = offset >= 0 && (count == 0 || (offset <= fileSize && static_cast<int64_t>(count) <= fileSize - offset));
        if (reader.Holds(offset, count) != fits) zarvo_fuzz::Broken("the reader's Holds is not the model's");
        buffer.assign(count, 0xEE);
        bool failed = false;
        try {
            reader.ReadAt(offset, buffer.data(), count);
        } catch (const zarvo::Error&) {
            failed = true;
        }
        if (failed == fits) zarvo_fuzz::Broken(fits ? "a read that should succeed failed" : "a read that should fail succeeded");
        if (failed) continue;
        for (size_t i = 0; i < count; ++i) {
            if (buffer[i] != PatternAt(offset + static_cast<int64_t>(i))) {
                zarvo_fuzz::Broken("a read delivered other bytes than the file's");
            }
        }
        previousEnd = offset + static_cast<int64_t>(count);
    }
    return 0;
}
