// The frame of ZarvoRead with its readers as a parameter, so that the
// frame's handling of what a reader raises can be exercised with readers
// made for the purpose. ZarvoRead is ReadWithReaders over the library's
// two readers.
#pragma once

#include <cstdint>

#include "Zarvo.h"

namespace zarvo {

class FileReader;
class ItemSink;

using ItemReader = void (*)(FileReader& file, ItemSink& sink);

struct ItemReaders {
    ItemReader exif;
    ItemReader id3;
};

int32_t ReadWithReaders(const ItemReaders& readers, const char* path, const ZarvoOptions* options,
                        ZarvoItemCallback callback, void* user, ZarvoStatus* status);

}  // namespace zarvo
