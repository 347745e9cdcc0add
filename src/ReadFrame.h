// The frame of ZarvoRead with its readers as a parameter, so that the
// frame's handling of what a reader raises can be exercised with readers
// made for the purpose. ZarvoRead is ReadWithReaders over the library's
// two readers.
#pragma once

#include <cstddef>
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

// The options of a call: the caller's first options->size bytes over the
// defaults; false when they are too short or name no reader.
bool TakeOptions(const ZarvoOptions* given, ZarvoOptions& options) noexcept;

// ZarvoReadBatch over the given readers, and how many files a worker
// thread of it may have in flight at most: the window of files read ahead
// of the one delivered holds this many a thread.
constexpr size_t kFilesAheadPerThread = ZARVO_BATCH_FILES_AHEAD;
int32_t ReadBatchWithReaders(const ItemReaders& readers, const ZarvoBatch* batch);

int32_t ReadWithReaders(const ItemReaders& readers, const char* path, const ZarvoOptions* options,
                        ZarvoItemCallback callback, void* user, ZarvoStatus* status);

// What a read learnt of the file besides its items: the reader run
// (ZARVO_READER_AUTO: none) and the file's first bytes.
struct FileFacts {
    int32_t reader = ZARVO_READER_AUTO;
    uint32_t headSize = 0;
    uint8_t head[ZARVO_BATCH_HEAD_BYTES] = {};
    bool cold = false;  // its first read had to wait for the disk
};
int32_t ReadWithReaders(const ItemReaders& readers, const char* path, const ZarvoOptions* options,
                        ZarvoItemCallback callback, void* user, ZarvoStatus* status, FileFacts* facts);

// Asks the system to start fetching the first bytes a read of the file at
// path takes, and returns without waiting for them: for a thread that reads
// other files before this one while reads wait for the disk. likelyReader
// is the reader the file is likely to need (ZARVO_READER_AUTO: not known),
// such as the last one run on a file of the same collection: for some it
// adds the bytes that reader reads next. Nothing when the file does not
// open as a plain file.
void AnnounceFileStart(const char* path, int32_t likelyReader) noexcept;

}  // namespace zarvo
