// Zarvo as a host uses it: one enumeration per file, every value read in
// the callback through the OLE Automation functions (a byte array as every
// host of ours reads it, host/DeliveredBytes.h).
#include "DeliveredBytes.h"
#include "Readers.h"
#include "Zarvo.h"

namespace bench {
namespace {

unsigned char ZARVO_CALL Consume(const char* name, VARIANT value, int64_t userData) {
    (void)name;
    (void)userData;
    if (value.vt == VT_BSTR) {
        Touch(value.bstrVal, SysStringLen(value.bstrVal));
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
        try {
            const zhost::DeliveredBytes bytes(value.parray);
            TouchBytes(bytes.Data(), bytes.Size());
        } catch (const zhost::DeliveredValueError&) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

bool ZarvoExif(const char* path) { return EnumExifTags(path, Consume, 0) == ZARVO_OK; }

bool ZarvoId3(const char* path) { return EnumID3Tags(path, Consume, 0) == ZARVO_OK; }

}  // namespace bench
