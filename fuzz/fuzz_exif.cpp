// libFuzzer target: EnumExifTags on the input as a JPEG file.
#include "FuzzHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every entry reported takes 12 bytes of the file; "SubImage" comes on top.
    return zarvo_fuzz::FuzzOne(data, size, 12, 1, [](const char* path, TagEnumCallback callback) {
        return EnumExifTags(path, callback, -7);
    });
}
