// libFuzzer target: ZarvoRead on the input, both readers. The first byte
// chooses the call's options and the host's stop; the rest is the file.
//
//   bits 0-1  the reader: 0 and 3 chosen by content, 1 Exif, 2 ID3
//   bits 2-4  max_value_bytes, from kValueLimits
//   bits 5-7  the item answered with stop: 7 none, else 3 times the value
//
// Built with ZARVO_FUZZ_CONTAINERS, it is fuzz_containers, the same checks
// over the containers of Exif besides JPEG:
//
//   bits 0-2  the reader, from kContainerReaders (0 chosen by content)
//   bits 3-4  max_value_bytes, from kContainerValueLimits
//   bits 5-7  the stop, as above
//
// There a zTXt chunk may inflate (by deflate's best ratio, 1032) into the
// Exif walked, so the bound on the items grows by that ratio.
//
// A broken promise aborts, so libFuzzer keeps the input as a crash:
//   - an item whose size is not the library's, whose group or name is null,
//     empty or not zero-terminated within 64 bytes, whose byte order is
//     unknown or whose reserved member is not 0;
//   - a text that is not zero-terminated at text_size or not valid UTF-8;
//   - a value marked unread that is not over max_value_bytes, or that
//     comes with its bytes; bytes missing where the value has some; a value
//     read from the file whose bytes reach past the file's end;
//   - a callback after the host answered stop, or a result other than 0
//     after a stop;
//   - a result the call cannot give for a readable plain file, or a status
//     that disagrees with the result;
//   - more items than the file has bytes for (every item takes at least
//     six bytes of the file, beside the few of an ID3v1 trailer).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzHost.h"
#include "Utf8Text.h"
#include "Zarvo.h"

namespace {

using zarvo_fuzz::Broken;

#if defined(ZARVO_FUZZ_CONTAINERS)
constexpr int32_t kContainerReaders[8] = {ZARVO_READER_AUTO, ZARVO_READER_TIFF, ZARVO_READER_RAF, ZARVO_READER_HEIF,
                                          ZARVO_READER_CR3,  ZARVO_READER_PNG,  ZARVO_READER_WEBP, ZARVO_READER_JXL};
constexpr uint64_t kContainerValueLimits[4] = {ZARVO_ALL_VALUE_BYTES, 0, 16, 4096};
int32_t ReaderOf(uint8_t control) { return kContainerReaders[control & 7]; }
uint64_t ValueLimitOf(uint8_t control) { return kContainerValueLimits[(control >> 3) & 3]; }
constexpr size_t kInflation = 1032;
#else
constexpr uint64_t kValueLimits[8] = {ZARVO_ALL_VALUE_BYTES, 0, 1, 3, 16, 100, 4096, 65535};
int32_t ReaderOf(uint8_t control) { return (control & 3) == 3 ? ZARVO_READER_AUTO : control & 3; }
uint64_t ValueLimitOf(uint8_t control) { return kValueLimits[(control >> 2) & 7]; }
constexpr size_t kInflation = 1;
#endif
constexpr size_t kNoStop = SIZE_MAX;

struct ReadRun {
    uint64_t maxValueBytes = ZARVO_ALL_VALUE_BYTES;
    int64_t fileSize = 0;
    size_t stopAt = kNoStop;
    size_t items = 0;
    bool stopped = false;
    uint64_t checksum = 0;
};

ReadRun* gRun = nullptr;

void CheckName(const char* text, const char* what) {
    if (text == nullptr || text[0] == '\0') Broken(what);
    if (std::memchr(text, 0, 64) == nullptr) Broken(what);
}

void Sum(ReadRun& run, const uint8_t* bytes, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) run.checksum += bytes[i];
}

void CheckValue(ReadRun& run, const ZarvoItem& item) {
    const bool unread = (item.flags & ZARVO_ITEM_NOT_READ) != 0;
    if (unread) {
        if (item.data != nullptr) Broken("an unread value with bytes");
        if (item.data_size <= run.maxValueBytes) Broken("a value left unread within max_value_bytes");
    } else if (item.data == nullptr && item.data_size != 0) {
        Broken("a value without its bytes");
    }
    if (item.offset >= 0) {
        if (item.offset > run.fileSize || item.data_size > static_cast<uint64_t>(run.fileSize - item.offset)) {
            Broken("a value whose bytes reach past the end of the file");
        }
    } else if (item.offset != -1) {
        Broken("a negative offset other than -1");
    }
    if (item.data != nullptr) Sum(run, item.data, item.data_size);
}

void CheckText(ReadRun& run, const ZarvoItem& item) {
    if (item.text == nullptr) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(item.text);
    if (item.text[item.text_size] != '\0') Broken("a text not zero-terminated at text_size");
    if (std::memchr(item.text, 0, item.text_size) != nullptr) Broken("a text with a zero inside");
    if (!zarvo::IsValidUtf8(bytes, item.text_size)) Broken("a text that is not UTF-8");
    Sum(run, bytes, item.text_size);
}

int ZARVO_CALL TouchItem(const ZarvoItem* item, void*) {
    ReadRun& run = *gRun;
    if (run.stopped) Broken("a callback after the host answered stop");
    if (item == nullptr || item->size != sizeof(ZarvoItem)) Broken("an item of another size");
    CheckName(item->group, "a null, empty or unterminated group");
    CheckName(item->name, "a null, empty or unterminated name");
    if (item->byte_order > ZARVO_ORDER_BIG) Broken("an unknown byte order");
    if (item->reserved != 0) Broken("a reserved member that is not 0");
    CheckValue(run, *item);
    CheckText(run, *item);
    const size_t index = run.items++;
    if (index == run.stopAt) {
        run.stopped = true;
        return 0;
    }
    return 1;
}

bool PossibleForAPlainFile(int32_t result) {
    return result == 0 || result == ZARVO_E_UNKNOWN_KIND || result == ZARVO_E_DAMAGED || result == ZARVO_E_LIMIT ||
           result == ZARVO_E_NO_MEMORY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static zarvo_fuzz::MemoryFile file;
    const uint8_t control = data[0];
    const char* path = file.Hold(data + 1, size - 1);

    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    options.reader = ReaderOf(control);
    options.max_value_bytes = ValueLimitOf(control);
    ReadRun run;
    run.maxValueBytes = options.max_value_bytes;
    run.fileSize = static_cast<int64_t>(size - 1);
    run.stopAt = (control >> 5) == 7 ? kNoStop : size_t{3} * (control >> 5);

    ZarvoStatus status = {sizeof status};
    gRun = &run;
    const int32_t result = ZarvoRead(path, &options, TouchItem, nullptr, &status);
    gRun = nullptr;

    if (!PossibleForAPlainFile(result)) Broken("a result a readable plain file cannot give");
    if (run.stopped && result != 0) Broken("a stop answer did not give 0");
    if (status.code != result) Broken("a status whose code is not the result");
    if (std::memchr(status.message, 0, sizeof status.message) == nullptr) Broken("an unterminated message");
    if (!zarvo::IsValidUtf8(reinterpret_cast<const uint8_t*>(status.message), std::strlen(status.message))) {
        Broken("a message that is not UTF-8");
    }
    if (result != 0 && status.message[0] == '\0') Broken("a failure without a message");
    if (run.items > 8 + kInflation * (size - 1) / 6) Broken("more items than the file has room for");
    zarvo_fuzz::gSink = run.checksum;
    return 0;
}
