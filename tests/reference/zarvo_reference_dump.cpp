// Prints what one enumerator hands to its host, as one JSON object, for the
// comparison with exiftool (compare_with_exiftool.py):
//
//   zarvo_reference_dump exif|id3 FILE
//
//   {"result": 0, "items": [{"name": "Make", "text": "Canon"},
//                           {"name": "SubImage", "bytes": "ffd8..."}]}
//
// Texts are written with every code unit outside printable ASCII escaped
// as \uXXXX; byte arrays as lower-case hexadecimal. A host of the public
// header only.
#include <cstdio>
#include <cstring>
#include <string>

#include "Zarvo.h"

namespace {

// Gathers the enumerated values in one growing text and prints it when the enumeration is over.
// main picks the enumerator by its first argument and passes Dump as the callback. Each call of
// Dump adds one JSON object to gOut, and gFirst tells whether a comma is due. Both globals start
// fresh only with the process, which suits one file a run.
std::string gOut;
bool gFirst = true;

void AppendEscaped(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        char escaped[8];
        if (c == '"' || c == '\\') {
            gOut += '\\';
            gOut += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            gOut += escaped;
        } else {
            gOut += static_cast<char>(c);
        }
    }
}

unsigned char ZARVO_CALL Dump(const char* name, VARIANT value, int64_t) {
    gOut += gFirst ? "\n  {\"name\": \"" : ",\n  {\"name\": \"";
    gFirst = false;
    AppendEscaped(name);
    gOut += '"';
    char piece[8];
    if (value.vt == VT_BSTR) {
        gOut += ", \"text\": \"";
        // The BSTR's stored length, not a search for a zero, bounds the loop, so embedded zeros
        // are kept and a null BSTR gives an empty text.
        const uint32_t length = SysStringLen(value.bstrVal);
        for (uint32_t i = 0; i < length; ++i) {
            const unsigned unit = value.bstrVal[i];
            if (unit == '"' || unit == '\\') {
                gOut += '\\';
                gOut += static_cast<char>(unit);
            } else if (unit >= 0x20 && unit < 0x7F) {
                gOut += static_cast<char>(unit);
            } else {
                std::snprintf(piece, sizeof piece, "\\u%04x", unit);
                gOut += piece;
            }
        }
        gOut += "\"}";
    } else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr) {
        // These starting bounds describe an empty array; if the bounds can't be read, "bytes"
        // stays an empty string.
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value.parray, 1, &lower);
        SafeArrayGetUBound(value.parray, 1, &upper);
        void* data = nullptr;
        gOut += ", \"bytes\": \"";
        if (upper >= lower && SafeArrayAccessData(value.parray, &data) == S_OK) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            // The data pointer is at the first element whatever the lower bound is, so bounds 1 to
            // 3 are read at indices 0 to 2.
            for (LONG i = 0; i <= upper - lower; ++i) {
                std::snprintf(piece, sizeof piece, "%02x", bytes[i]);
                gOut += piece;
            }
            SafeArrayUnaccessData(value.parray);
        }
        gOut += "\"}";
    } else {
        std::snprintf(piece, sizeof piece, "%u", static_cast<unsigned>(value.vt));
        gOut += ", \"vt\": ";
        gOut += piece;
        gOut += '}';
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "exif") != 0 && std::strcmp(argv[1], "id3") != 0)) {
        std::fprintf(stderr, "usage: zarvo_reference_dump exif|id3 FILE\n");
        return 2;
    }
    // Must run before the printf, which needs both the result and the finished gOut.
    const EnumResult result =
        std::strcmp(argv[1], "exif") == 0 ? EnumExifTags(argv[2], Dump, 0) : EnumID3Tags(argv[2], Dump, 0);
    std::printf("{\"result\": %d, \"items\": [%s\n]}\n", static_cast<int>(result), gOut.c_str());
    return 0;
}
