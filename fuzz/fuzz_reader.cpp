// libFuzzer target: the bounded reader (zarvo::FileReader) against a model.
// The input chooses a file size around the 64 KiB windows and a sequence of
// seeks and reads; every read must deliver exactly the file's bytes or,
// when it would run past the end, raise zarvo::Error and leave the position
// alone. This exercises the window refills (whole, small, growing) that the
// Exif and ID3 targets, with inputs below 64 KiB, never reach.
#include <cstdint>
#include <cstring>
#include <vector>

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
    int64_t position = 0;  // the model's
    std::vector<uint8_t> buffer;
    for (int steps = 0; size >= 2 && steps < 200; ++steps) {
        const uint8_t op = *data++;
        --size;
        const uint32_t argument = Take32(data, size);
        bool failed = false;
        try {
            switch (op % 5) {
            case 0:  // to an absolute position, near the end or a window edge
                position = static_cast<int64_t>(argument % static_cast<uint32_t>(fileSize + 2 * kWindow + 1));
                reader.SeekTo(position);
                break;
            case 1: {  // back or forth by a signed amount
                const int64_t delta = static_cast<int32_t>(argument) % (3 * kWindow);
                if (position + delta < 0) {
                    failed = true;
                    reader.SeekBy(delta);
                    break;
                }
                reader.SeekBy(delta);
                position += delta;
                break;
            }
            case 2: {  // from the end
                const int64_t back = static_cast<int64_t>(argument % static_cast<uint32_t>(fileSize + 64));
                if (back > fileSize) {
                    failed = true;
                    reader.SeekFromEnd(back);
                    break;
                }
                reader.SeekFromEnd(back);
                position = fileSize - back;
                break;
            }
            default: {  // a read: mostly small, sometimes a window or more
                const size_t count = (op & 0x80) ? argument % static_cast<uint32_t>(3 * kWindow)
                                                 : argument % 600;
                buffer.assign(count, 0xEE);
                // Nothing to read always succeeds, wherever the position.
                const bool fits = count == 0 || (position <= fileSize && static_cast<int64_t>(count) <= fileSize - position);
                failed = !fits;
                reader.Read(buffer.data(), count);
                for (size_t i = 0; i < count; ++i) {
                    if (buffer[i] != PatternAt(position + static_cast<int64_t>(i))) {
                        zarvo_fuzz::Broken("a read delivered other bytes than the file's");
                    }
                }
                position += static_cast<int64_t>(count);
                break;
            }
            }
            if (failed) zarvo_fuzz::Broken("a seek or read that should fail succeeded");
        } catch (const zarvo::Error&) {
            if (!failed) zarvo_fuzz::Broken("a seek or read that should succeed failed");
        }
        if (reader.Position() != position) zarvo_fuzz::Broken("the reader's position is not the model's");
    }
    return 0;
}
