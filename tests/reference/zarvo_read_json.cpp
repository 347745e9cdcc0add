// Prints what ZarvoRead hands to its host, one JSON object a file, one a
// line, for the comparisons with the peer readers:
//
//   zarvo_read_json [--reader auto|exif|id3] [--max-value-bytes N] FILE...
//
//   {"path": "a.mp3", "result": 0, "warnings": 0, "message": "", "items": [
//    {"group": "ID3v2_4", "name": "TIT2", "tag": 1414091826, "type": 0,
//     "count": 0, "flags": 0, "offset": 20, "size": 5, "data": "00536f6e67",
//     "text": null}, ...]}
//
// data is lower-case hexadecimal (null when not delivered); texts are
// UTF-8 with every byte outside printable ASCII escaped as \u00XX of the
// byte, so that the reader of the output decodes them as Latin-1 and then
// as UTF-8. A host of the public header only.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Zarvo.h"

namespace {

void AppendEscaped(std::string& out, const char* text, uint64_t size) {
    out += '"';
    for (uint64_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendHex(std::string& out, const uint8_t* bytes, uint64_t size) {
    static const char kDigits[] = "0123456789abcdef";
    out += '"';
    for (uint64_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    out += '"';
}

struct Listing {
    std::string out;
    bool first = true;
};

int ZARVO_CALL AppendItem(const ZarvoItem* item, void* user) {
    Listing& listing = *static_cast<Listing*>(user);
    std::string& out = listing.out;
    out += listing.first ? "{" : ", {";
    listing.first = false;
    out += "\"group\": ";
    AppendEscaped(out, item->group, std::strlen(item->group));
    out += ", \"name\": ";
    AppendEscaped(out, item->name, std::strlen(item->name));
    char numbers[200];
    std::snprintf(numbers, sizeof numbers,
                  ", \"tag\": %" PRIu32 ", \"type\": %u, \"count\": %" PRIu32 ", \"flags\": %" PRIu32
                  ", \"offset\": %" PRId64 ", \"size\": %" PRIu64,
                  item->tag, static_cast<unsigned>(item->type), item->count, item->flags, item->offset,
                  item->data_size);
    out += numbers;
    out += ", \"data\": ";
    if (item->data) AppendHex(out, item->data, item->data_size);
    else out += "null";
    out += ", \"text\": ";
    if (item->text) AppendEscaped(out, item->text, item->text_size);
    else out += "null";
    out += '}';
    return 1;
}

int32_t ReaderNamed(const char* name) {
    if (std::strcmp(name, "exif") == 0) return ZARVO_READER_EXIF;
    if (std::strcmp(name, "id3") == 0) return ZARVO_READER_ID3;
    if (std::strcmp(name, "auto") == 0) return ZARVO_READER_AUTO;
    std::fprintf(stderr, "zarvo_read_json: no reader %s\n", name);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reader") == 0 && i + 1 < argc) {
            options.reader = ReaderNamed(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--max-value-bytes") == 0 && i + 1 < argc) {
            options.max_value_bytes = std::strtoull(argv[++i], nullptr, 10);
            continue;
        }
        Listing listing;
        ZarvoStatus status;
        std::memset(&status, 0, sizeof status);
        status.size = sizeof status;
        const int32_t result = ZarvoRead(argv[i], &options, AppendItem, &listing, &status);
        std::string line = "{\"path\": ";
        AppendEscaped(line, argv[i], std::strlen(argv[i]));
        char numbers[120];
        std::snprintf(numbers, sizeof numbers, ", \"result\": %" PRId32 ", \"warnings\": %" PRIu32 ", \"message\": ",
                      result, status.warnings);
        line += numbers;
        AppendEscaped(line, status.message, std::strlen(status.message));
        line += ", \"items\": [" + listing.out + "]}\n";
        std::fputs(line.c_str(), stdout);
        ++files;
    }
    if (files == 0) {
        std::fputs("usage: zarvo_read_json [--reader auto|exif|id3] [--max-value-bytes N] FILE...\n", stderr);
        return 2;
    }
    return 0;
}
