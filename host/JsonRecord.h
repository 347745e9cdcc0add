// The JSON object of one file read: what zarvo-dump --json writes for it,
// python3 -m zarvo writes for it and Tags.to_dict() holds, built here only.
//
//   {
//     "path": ..., "reader": "exif", "id3" or null, "result": N or null,
//     "message": ..., ["error": ...,] "items": [{"name": ..., "text": ...}
//     or {"name": ..., "bytes": BASE64}, ...]
//   }
//
// laid out one member a line, an item a line, indented for its place in
// the array of a run.
#ifndef ZARVO_HOST_JSON_RECORD_H
#define ZARVO_HOST_JSON_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FileRead.h"

namespace zhost {

// The message of a file that no reader fits (the Python package reads
// such files and says so; zarvo-dump refuses them).
constexpr const char* kNoReaderMessage =
    "neither a JPEG nor an MP3 file; reader='exif' or 'id3' reads it all the same";

class JsonRecord {
public:
    // path: as shown, UTF-8. Reader None: no reader was run (result null).
    JsonRecord(std::string_view path, Reader reader, int32_t result, const char* toolError);

    // Names and texts in UTF-8.
    void AddText(std::string_view name, std::string_view text);
    void AddBytes(std::string_view name, const uint8_t* bytes, size_t count);

    // The object up to its closing line, which is kClosing.
    std::string TakeOpen();
    static constexpr const char* kClosing = "  }";

private:
    void StartItem(std::string_view name);

    std::string out_;
    size_t items_ = 0;
};

}  // namespace zhost

#endif  // ZARVO_HOST_JSON_RECORD_H
