// A stand-in for ZarvoRead's Exif reader, which delivers nothing; the reader
// itself replaces this file.
#include "ItemSink.h"

namespace zarvo {

void ReadExifItems(FileReader&, ItemSink&) {}

}  // namespace zarvo
