// Zarvo as a host uses it: one enumeration per file, every value read in
// the callback through the OLE Automation functions (a byte array as every
// host of ours reads it, host/DeliveredBytes.h); and one ZarvoRead call
// per file, each item's text or else its bytes read in the callback.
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

int ZARVO_CALL ConsumeItem(const ZarvoItem* item, void* user) {
    (void)user;
    if (item->text != nullptr) {
        Touch(reinterpret_cast<const unsigned char*>(item->text), static_cast<size_t>(item->text_size));
    } else if (item->data != nullptr) {
        TouchBytes(item->data, static_cast<size_t>(item->data_size));
    }
    return 1;
}

bool ReadWith(const char* path, int32_t reader, uint64_t maxValueBytes) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = reader;
    options.max_value_bytes = maxValueBytes;
    return ZarvoRead(path, &options, ConsumeItem, nullptr, nullptr) == 0;
}

}  // namespace

bool ZarvoReadExif(const char* path) { return ReadWith(path, ZARVO_READER_EXIF, ZARVO_ALL_VALUE_BYTES); }
bool ZarvoReadId3(const char* path) { return ReadWith(path, ZARVO_READER_ID3, ZARVO_ALL_VALUE_BYTES); }
bool ZarvoReadExifSmall(const char* path) { return ReadWith(path, ZARVO_READER_EXIF, kSmallValueBytes); }
bool ZarvoReadId3Small(const char* path) { return ReadWith(path, ZARVO_READER_ID3, kSmallValueBytes); }

bool ZarvoExif(const char* path) { return EnumExifTags(path, Consume, 0) == ZARVO_OK; }

bool ZarvoId3(const char* path) { return EnumID3Tags(path, Consume, 0) == ZARVO_OK; }

}  // namespace bench
