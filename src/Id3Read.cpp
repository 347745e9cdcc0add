// A stand-in for ZarvoRead's ID3 reader, which delivers nothing; the reader
// itself replaces this file.
#include "ItemSink.h"

namespace zarvo {

void ReadId3Items(FileReader&, ItemSink&) {}

}  // namespace zarvo
