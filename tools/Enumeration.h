// One file's enumeration in zarvo-dump: the reader chosen, every item the
// library delivers copied out of its callback, and the files of a run
// spread over threads with their results handed on in the order of the
// files.
#ifndef ZARVO_DUMP_ENUMERATION_H
#define ZARVO_DUMP_ENUMERATION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileRead.h"
#include "Paths.h"
#include "Zarvo.h"

namespace zdump {

// The most files read at once.
constexpr int kMaxJobs = 256;

using zhost::Reader;

// What is kept of the items.
struct EnumerationSettings {
    Reader reader = Reader::Auto;  // Auto: chosen by the file (ReaderChoice.h)
    bool decodeText = false;       // ID3v2 text frames decoded into Item::text
    bool keepAllBytes = false;     // every byte of every array, else the first shownBytes
    bool keepThumbnail = false;    // every byte of an Exif "SubImage"
    size_t shownBytes = 0;         // 0: all
};

struct Item {
    std::string rawName;          // the 8-bit name as delivered
    bool isBytes = false;
    std::string text;             // UTF-8: the text value, or a decoded ID3v2 text frame
    bool decoded = false;
    uint64_t byteCount = 0;
    std::vector<uint8_t> bytes;   // every byte, or the first ones to show
};

// What became of a file.
enum class Outcome {
    Read,     // handed to the library
    Skipped,  // found by -r, neither a JPEG nor an MP3 file: left out
    Refused,  // named on the command line, neither a JPEG nor an MP3 file
};

struct FileResult {
    Outcome outcome = Outcome::Read;
    bool readable = false;  // the file could be opened: its block is printed
    bool exif = false;
    EnumResult result = ZARVO_OK;
    const char* toolError = nullptr;  // a failure of the tool itself (static text)
    std::vector<Item> items;
};

// Receives the result of the index-th file, in the order of the files.
using ResultSink = std::function<void(size_t index, const FileResult& result)>;

// Reads every file, jobs of them at once (1 to kMaxJobs), and hands each
// result to sink on the calling thread, file after file. Workers run at
// most a few files ahead of the sink, which bounds the items held.
void RunFiles(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, int jobs,
              const ResultSink& sink);

}  // namespace zdump

#endif  // ZARVO_DUMP_ENUMERATION_H
