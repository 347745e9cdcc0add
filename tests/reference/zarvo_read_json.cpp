// Prints what ZarvoRead hands to its host, one JSON object a file, one a
// line, for the comparisons with exiftool (compare_read_with_exiftool.py)
// and mutagen (compare_read_with_mutagen.py):
//
//   zarvo_read_json [--reader auto|exif|id3] [--max-value-bytes N] [--bytes] FILE...
//
//   {"path": "a.jpg", "result": 0, "warnings": 0, "message": "", "items": [
//    {"group": "IFD0", "name": "Make", "tag": 271, "type": 2, "count": 6,
//     "order": 2, "offset": 146, "size": 6, "flags": 0, "text": "Canon"}, ...]}
//
// "text" is null where the item has none; texts are UTF-8 as the library
// gives them, with quotes, backslashes and control characters escaped. With
// --bytes every item also has "data": its bytes in lower-case hexadecimal,
// or null where they were not delivered. A host of the public header only.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Zarvo.h"

namespace {

constexpr char kUsage[] = "usage: zarvo_read_json [--reader auto|exif|id3] [--max-value-bytes N] [--bytes] FILE...\n";

struct Listing {
    std::string out;
    bool firstItem = true;
    bool withBytes = false;
};

// A UTF-8 text as a JSON string: quotes, backslashes and control
// characters escaped, everything else as it stands.
void AppendJsonString(std::string& out, const char* text, uint64_t size) {
    out += '"';
    for (uint64_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendJsonString(std::string& out, const char* text) { AppendJsonString(out, text, std::strlen(text)); }

void AppendHex(std::string& out, const uint8_t* bytes, uint64_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (uint64_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    out += '"';
}

int ZARVO_CALL AppendItem(const ZarvoItem* item, void* user) {
    Listing& listing = *static_cast<Listing*>(user);
    std::string& out = listing.out;
    out += listing.firstItem ? "{\"group\": " : ", {\"group\": ";
    listing.firstItem = false;
    AppendJsonString(out, item->group);
    out += ", \"name\": ";
    AppendJsonString(out, item->name);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  ", \"tag\": %" PRIu32 ", \"type\": %u, \"count\": %" PRIu32 ", \"order\": %u, \"offset\": %" PRId64
                  ", \"size\": %" PRIu64 ", \"flags\": %" PRIu32 ", \"text\": ",
                  item->tag, static_cast<unsigned>(item->type), item->count, static_cast<unsigned>(item->byte_order),
                  item->offset, item->data_size, item->flags);
    out += numbers;
    if (item->text != nullptr) {
        AppendJsonString(out, item->text, item->text_size);
    } else {
        out += "null";
    }
    if (listing.withBytes) {
        out += ", \"data\": ";
        if (item->data != nullptr) AppendHex(out, item->data, item->data_size);
        else out += "null";
    }
    out += '}';
    return 1;
}

bool ReaderNamed(const char* name, int32_t& reader) {
    if (std::strcmp(name, "exif") == 0) reader = ZARVO_READER_EXIF;
    else if (std::strcmp(name, "id3") == 0) reader = ZARVO_READER_ID3;
    else if (std::strcmp(name, "auto") == 0) reader = ZARVO_READER_AUTO;
    else return false;
    return true;
}

void PrintFile(const char* path, const ZarvoOptions& options, bool withBytes) {
    Listing listing;
    listing.withBytes = withBytes;
    ZarvoStatus status;
    std::memset(&status, 0, sizeof status);
    status.size = sizeof status;
    const int32_t result = ZarvoRead(path, &options, AppendItem, &listing, &status);
    std::string line = "{\"path\": ";
    AppendJsonString(line, path);
    char numbers[120];
    std::snprintf(numbers, sizeof numbers, ", \"result\": %" PRId32 ", \"warnings\": %" PRIu32 ", \"message\": ",
                  result, status.warnings);
    line += numbers;
    AppendJsonString(line, status.message);
    line += ", \"items\": [" + listing.out + "]}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    bool withBytes = false;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--bytes") == 0) {
            withBytes = true;
        } else if (std::strcmp(argv[first], "--max-value-bytes") == 0 && first + 1 < argc) {
            options.max_value_bytes = std::strtoull(argv[++first], nullptr, 10);
        } else if (std::strcmp(argv[first], "--reader") == 0 && first + 1 < argc &&
                   ReaderNamed(argv[first + 1], options.reader)) {
            ++first;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (first == argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (int i = first; i < argc; ++i) PrintFile(argv[i], options, withBytes);
    return 0;
}
