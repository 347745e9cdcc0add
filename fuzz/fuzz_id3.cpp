// libFuzzer target: EnumID3Tags on the input as an MP3 file.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The seven trailer values, then frames of at least 10 header bytes each.
    return zarvo_fuzz::FuzzOne(data, size, 10, 7, [](const char* path, TagEnumCallback callback) {
        return EnumID3Tags(path, callback, INT64_MIN);
    });
}
