// The names under which --extract writes byte-array items. A name is made
// from the file's path and the item's name, both of which may come from a
// hostile file, so it is reduced to one plain file name of its own:
//   - only A-Z, a-z, 0-9, '.', '_' and '-'; every other byte becomes '_';
//   - no run of dots (so never ".."), no dot at the start of a part;
//   - never empty, never a Windows device name (CON, NUL, COM1, ...);
//   - bounded in length.
// Such a name has no directory part, so DIR/name always lies inside DIR.
#ifndef ZARVO_DUMP_EXTRACT_NAMES_H
#define ZARVO_DUMP_EXTRACT_NAMES_H

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace zdump {

// One part of a name: the bytes reduced as above, at most maxLength
// characters (the end kept, where a file's own name is), fallback when
// nothing is left.
std::string SafeNamePart(std::string_view raw, size_t maxLength, std::string_view fallback);

// The file part: the path's components (split at '/' and '\'), the empty
// ones, "." and ".." left out, joined by '_' and reduced.
std::string SafeFilePart(std::string_view path);

// Hands out the names of one run, each unique without regard to case:
//   <file part>[-<n>].<item number>.<item part>.bin
// where the item number counts the file's items from 1, and -<n> (from 2 on)
// tells apart files whose parts come out the same.
class ExtractNamer {
public:
    // The file part to use for the next file (call once per file).
    std::string FileKey(std::string_view path);
    // The name of the itemNumber-th item (of name itemName) of that file.
    static std::string ItemName(const std::string& fileKey, size_t itemNumber, std::string_view itemName);

private:
    std::set<std::string> usedKeys_;  // lower case
};

// True when name is a single plain file name as described above; the last
// check before a file is written.
bool IsSafeFileName(std::string_view name);

}  // namespace zdump

#endif  // ZARVO_DUMP_EXTRACT_NAMES_H
