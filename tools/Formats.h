// The two forms of zarvo-dump's output, as text: the default lines (a
// header line, one aligned line per item, control characters escaped) and
// the JSON document (one object per file, exact texts, bytes in base64),
// and the lines of its messages. Formatting only: nothing here writes.
#ifndef ZARVO_DUMP_FORMATS_H
#define ZARVO_DUMP_FORMATS_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Enumeration.h"
#include "Paths.h"

namespace zdump {

// The block of one file in the default output: the header line and a line
// per item. Byte arrays show their first shownBytes bytes in hex, Exif
// integer lists of more than shownBytes elements their first ones (0: all).
// showGroup: each name after its group ("IFD0:Make"), for ZarvoRead's items.
std::string FormatBlock(const FileTask& task, const FileResult& result, size_t shownBytes, bool showGroup);

// The object of one file in the JSON document, without its closing line.
std::string JsonObject(const FileTask& task, const FileResult& result);

// The JSON document of a run, object after object. Each object's closing
// line is given with what follows it, the next object or the end, so that
// the text handed out always ends a line.
class JsonArray {
public:
    static std::string Begin() { return "[\n"; }
    // object: the file's JsonObject.
    std::string Add(const std::string& object);
    std::string End() const;

private:
    bool open_ = false;  // an object's closing line is still to come
};

// The message of a file the library failed on or the tool could not copy;
// empty when there is none.
std::string FailureMessage(const FileTask& task, const FileResult& result);

// The note on the damaged parts ZarvoRead skipped in a file it read to the
// end; empty when there were none.
std::string WarningMessage(const FileTask& task, const FileResult& result);

// The message of a file named that no reader fits: its kind, when its
// content shows one (with --compat: neither a JPEG nor an MP3 file).
std::string RefusedMessage(const FileTask& task, const FileResult& result);

// The files that -r found and skipped, counted by their kind.
class SkippedFiles {
public:
    void Add(const FileResult& result);
    size_t Count() const { return total_; }
    // The note on them: "3 files below the directories skipped: 2 FLAC, 1
    // of no kind known (...)", the kinds most skipped first and "of no kind
    // known" last; with --compat, the note of 0.1 without the kinds.
    std::string Message() const;

private:
    std::vector<std::pair<std::string, size_t>> kinds_;  // in the order first seen; "" for none known
    size_t total_ = 0;
    bool compat_ = false;
};

}  // namespace zdump

#endif  // ZARVO_DUMP_FORMATS_H
