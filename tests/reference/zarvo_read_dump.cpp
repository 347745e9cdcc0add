// Prints what ZarvoRead hands to its host, one JSON object a file in one
// array, for the comparison with exiftool (compare_read_with_exiftool.py):
//
//   zarvo_read_dump [--max-value-bytes N] [--bytes] FILE...
//
//   [{"file": "a.jpg", "result": 0, "warnings": 0, "message": "",
//     "items": [{"group": "IFD0", "name": "Make", "tag": 271, "type": 2,
//                "count": 6, "order": 2, "offset": 146, "size": 6,
//                "flags": 0, "text": "Canon"}, ...]}]
//
// "text" is null where the item has none; with --bytes every item that was
// read also has "data", its bytes in lower-case hexadecimal. A host of the
// public header only.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Zarvo.h"

namespace {

struct Dump {
    std::string out;
    bool firstItem = true;
    bool withBytes = false;
};

// A UTF-8 text as a JSON string: quotes, backslashes and control
// characters escaped, everything else as it stands.
void AppendJsonString(std::string& out, const char* text, size_t size) {
    out += '"';
    for (size_t i = 0; i < size; ++i) {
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

void AppendHex(std::string& out, const uint8_t* bytes, uint64_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (uint64_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    out += '"';
}

int ZARVO_CALL DumpItem(const ZarvoItem* item, void* user) {
    Dump& dump = *static_cast<Dump*>(user);
    std::string& out = dump.out;
    out += dump.firstItem ? "\n   {\"group\": " : ",\n   {\"group\": ";
    dump.firstItem = false;
    AppendJsonString(out, item->group, std::strlen(item->group));
    out += ", \"name\": ";
    AppendJsonString(out, item->name, std::strlen(item->name));
    char numbers[256];
    std::snprintf(numbers, sizeof numbers,
                  ", \"tag\": %" PRIu32 ", \"type\": %u, \"count\": %" PRIu32 ", \"order\": %u, \"offset\": %" PRId64
                  ", \"size\": %" PRIu64 ", \"flags\": %" PRIu32 ", \"text\": ",
                  item->tag, static_cast<unsigned>(item->type), item->count, static_cast<unsigned>(item->byte_order),
                  item->offset, item->data_size, item->flags);
    out += numbers;
    if (item->text != nullptr) {
        AppendJsonString(out, item->text, static_cast<size_t>(item->text_size));
    } else {
        out += "null";
    }
    if (dump.withBytes && item->data != nullptr) {
        out += ", \"data\": ";
        AppendHex(out, item->data, item->data_size);
    }
    out += '}';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    Dump dump;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--bytes") == 0) {
            dump.withBytes = true;
        } else if (std::strcmp(argv[first], "--max-value-bytes") == 0 && first + 1 < argc) {
            options.max_value_bytes = std::strtoull(argv[++first], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: zarvo_read_dump [--max-value-bytes N] [--bytes] FILE...\n");
            return 2;
        }
    }
    std::string& out = dump.out;
    out += '[';
    for (int i = first; i < argc; ++i) {
        ZarvoStatus status{};
        status.size = sizeof status;
        out += i == first ? "\n  {\"file\": " : ",\n  {\"file\": ";
        AppendJsonString(out, argv[i], std::strlen(argv[i]));
        out += ", \"items\": [";
        dump.firstItem = true;
        const int32_t result = ZarvoRead(argv[i], &options, DumpItem, &dump, &status);
        char numbers[96];
        std::snprintf(numbers, sizeof numbers, "], \"result\": %" PRId32 ", \"warnings\": %" PRIu32 ", \"message\": ",
                      result, status.warnings);
        out += numbers;
        AppendJsonString(out, status.message, std::strlen(status.message));
        out += '}';
    }
    out += "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
