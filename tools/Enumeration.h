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
#include <string_view>
#include <vector>

#include "FileRead.h"
#include "Paths.h"
#include "Zarvo.h"

namespace zdump {

// The most files read at once.
constexpr int kMaxJobs = 256;

using zhost::Reader;

// What of the items' reading (ItemValues.h) is kept for the output.
enum class Reading {
    None,     // nothing: --compat, --json (the JSON record reads the items itself)
    Beside,   // the default output's words or value beside the stored text
    Numbers,  // -n: the value's text in place of the stored text
};

// What is kept of the items.
struct EnumerationSettings {
    Reader reader = Reader::Auto;  // Auto: chosen by the file (ReaderChoice.h)
    bool compat = false;           // read through the seven exports, not ZarvoRead
    bool decodeText = false;       // ID3v2 text frames decoded into Item::text
    bool keepAllBytes = false;     // every byte of every array, else the first shownBytes
    bool keepThumbnail = false;    // every byte of an Exif "SubImage"
    size_t shownBytes = 0;         // 0: all
    Reading reading = Reading::None;
    bool keepValueBytes = false;   // the bytes of items with a text too (for the JSON record's reading)
};

// One item as the tool keeps it. A compat read fills only the name and the
// value; group, tag, type, count and offset come with ZarvoRead's items.
struct Item : zhost::ItemMeta {  // ZarvoRead: the item's metadata
    std::string rawName;          // as delivered: 8-bit (compat) or UTF-8 (ZarvoRead)
    std::string group;            // ZarvoRead: "IFD0", "ID3v2_3", ...
    bool isBytes = false;         // a byte value: compat, a byte array; ZarvoRead, an item without text
    std::string text;             // UTF-8: the text value, or a decoded ID3v2 text frame
    bool decoded = false;
    uint64_t byteCount = 0;
    std::vector<uint8_t> bytes;   // every byte, or the first ones to show
    // Reading::Beside: what the default line adds in parentheses; Numbers:
    // the value's text shown in place of the stored text. Empty: nothing.
    std::string reading;
};

// What became of a file.
enum class Outcome {
    Read,     // handed to the library
    Skipped,  // found by -r, of no kind a reader fits: left out
    Refused,  // named on the command line, of no kind a reader fits
};

struct FileResult {
    Outcome outcome = Outcome::Read;
    bool readable = false;  // the file could be opened: its block is printed
    bool exif = false;      // read for Exif (JPEG or another container)
    Reader reader = Reader::Id3;  // the reader run (a path that cannot be read: ID3)
    const char* kind = nullptr;   // Skipped, Refused: the kind its content shows, null for none known
    bool compat = false;    // read through the seven exports
    int32_t result = 0;     // ZarvoRead's code, or the exports' EnumResult when compat
    ZarvoStatus status = zhost::FileRead::EmptyStatus();  // ZarvoRead's status
    const char* toolError = nullptr;  // a failure of the tool itself (static text)
    std::vector<Item> items;
    // What the tool prints of the file, made on the thread that read it
    // (see FileFormatter); formatted false: not made there.
    bool formatted = false;
    std::string dump;
};

// Whether the item is the thumbnail: "SubImage" of the exports,
// ZarvoRead's "ThumbnailImage" of IFD1 or of HEIF's thumbnail item. The
// item is of an Exif read.
bool IsThumbnail(const Item& item, bool compat);


// Receives the result of the index-th file, in the order of the files.
using ResultSink = std::function<void(size_t index, const FileResult& result)>;

// Runs on the thread that read the index-th file, right after: turns the
// result into what is printed (FileResult::dump), so that the formatting of
// many files runs at once and the sink only writes. Called on many threads
// at once: it must touch nothing but the result and what is read-only.
using FileFormatter = std::function<void(size_t index, FileResult& result)>;

// Reads every file, jobs of them at once (1 to kMaxJobs), formats each
// with format (when given) on the thread that read it, and hands each
// result to sink on the calling thread, file after file. Workers run at
// most a few files ahead of the sink, which bounds the items held; each
// worker takes a descriptor table of its own at its start.
void RunFiles(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, int jobs,
              const FileFormatter& format, const ResultSink& sink);

}  // namespace zdump

#endif  // ZARVO_DUMP_ENUMERATION_H
