// libexif: the whole Exif block loaded, then every entry of IFD0, the Exif
// directory and IFD1 as its value text, and the thumbnail's bytes.
#include <cstring>

#include <libexif/exif-data.h>

#include "Readers.h"

namespace bench {

bool LibexifRead(const char* path) {
    ExifData* data = exif_data_new_from_file(path);
    if (data == nullptr) return false;
    // The buffer size of libexif's own command-line tool.
    char text[1024];
    for (const ExifIfd ifd : {EXIF_IFD_0, EXIF_IFD_EXIF, EXIF_IFD_1}) {
        const ExifContent* content = data->ifd[ifd];
        if (content == nullptr) continue;
        for (unsigned int i = 0; i < content->count; ++i) {
            if (exif_entry_get_value(content->entries[i], text, sizeof text) != nullptr) {
                Touch(text, std::strlen(text));
            }
        }
    }
    if (data->data != nullptr && data->size != 0) TouchBytes(data->data, data->size);
    exif_data_unref(data);
    return true;
}

}  // namespace bench
