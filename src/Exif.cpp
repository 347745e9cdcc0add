// The Exif reader (being written): until it lands, the frame runs and every
// existing file gives ZARVO_ERROR.
#include "Internal.h"

extern "C" ZARVO_API EnumResult ZARVO_CALL EnumExifTags(const char* fileName, TagEnumCallback, int32_t) {
    return zarvo::RunEnumeration(fileName, [](zarvo::FileReader&) -> EnumResult {
        zarvo::Fail("The Exif reader is not built yet.");
    });
}
