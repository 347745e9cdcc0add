// The JSON object of one file read: what zarvo-dump --json writes for it,
// python3 -m zarvo writes for it and Tags.to_dict() holds, built here only.
//
// A read through ZarvoRead (the default):
//
//   {
//     "path": ..., "reader": "exif", "id3" or null, "result": N or null,
//     "message": ..., "warnings": N, ["error": ...,] "items": [
//       {"group": ..., "name": ..., "tag": N or null, "type": N or null,
//        "count": N or null, "offset": N or null, "text": ...,
//        "value": ..., ["print": ...]}
//       or the same with "bytes": BASE64 or null, "size": N, ...]
//   }
//
//   result    ZarvoRead's code: 0 or a ZARVO_E_ code (negative);
//   message   the status's message: what failed, else the first warning,
//             else "";
//   warnings  the damaged parts skipped (ZarvoStatus::warnings);
//   tag       Exif: the tag number; ID3v2: the frame identifier's bytes,
//             first byte highest; ID3v1: null;
//   type, count  Exif: the field type and count as stored; ID3: null;
//   offset    where the value's bytes stand in the file; null when they
//             exist only decoded;
//   text      the item's text (Exif entries, ID3v1 fields); an item
//             without one has "bytes" (base64; null when the value was not
//             read: over the bytes asked for) and "size";
//   value     the item's typed value (ItemValues.h): a number, a string,
//             an array of these, or null (bytes, nothing to read);
//   print     the words of a coded value, where they exist.
//
// A read through the seven exports (compat), as before ZarvoRead:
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
#include "JsonForm.h"

namespace zhost {

// The message of a file that no reader fits (the Python package reads such
// files and says so; zarvo-dump refuses them): NoReaderText (FileRead.h),
// which the default reading's status holds, and how to read it all the same.
std::string NoReaderMessage(bool compat, std::string_view statusMessage);

// One item of a ZarvoRead read as the JSON object that JsonRecord's items
// array holds, in the given form.
void AppendItemJson(std::string& out, const ItemRecord& item, const JsonForm& form);

// The "message" of a ZarvoRead read that a reader was run on: its
// status's, else its result's.
std::string_view ReadMessage(int32_t result, const ZarvoStatus& status);

class JsonRecord {
public:
    // A compat read. path: as shown, UTF-8. Reader None: no reader was run
    // (result null).
    JsonRecord(std::string_view path, Reader reader, int32_t result, const char* toolError);
    // A ZarvoRead read: its result and the status it filled.
    JsonRecord(std::string_view path, Reader reader, int32_t result, const ZarvoStatus& status,
               const char* toolError);

    // Items of a compat read. Names and texts in UTF-8.
    void AddText(std::string_view name, std::string_view text);
    void AddBytes(std::string_view name, const uint8_t* bytes, size_t count);
    // An item of a ZarvoRead read.
    void AddItem(const ItemRecord& item);

    // The object up to its closing line, which is kClosing.
    std::string TakeOpen();
    static constexpr const char* kClosing = "  }";

private:
    void Begin(std::string_view path, Reader reader, int32_t result, std::string_view message);
    void End(const char* toolError);
    void StartItem(std::string_view name);

    std::string out_;
    size_t items_ = 0;
};

}  // namespace zhost

#endif  // ZARVO_HOST_JSON_RECORD_H
