// Which reader a host of ours (zarvo-dump, the Python package) hands a
// file to, when no reader is forced (--exif, --id3, reader=):
//
//   Exif  when the file starts with the bytes FF D8, or its name ends in
//         .jpg, .jpeg, .jpe or .jfif;
//   ID3   otherwise, when it starts with "ID3", or its last 128 bytes start
//         with "TAG", or its name ends in .mp3;
//   none  otherwise.
//
// The endings are compared without regard to ASCII case and against the
// end of the path as given (so "a.JPG" is a JPEG name, "a.jpg.txt" is
// not). The Exif test comes first: a damaged photo named .jpg is read for
// Exif and reported as such, never shown as an empty ID3 block.
#ifndef ZARVO_HOST_READER_CHOICE_H
#define ZARVO_HOST_READER_CHOICE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zhost {

// Which reader a file goes to: Exif, ID3, or None for a file that no
// reader fits. Auto, as a host's request, asks the rule above.
enum class Reader : uint8_t { Auto, Id3, Exif, None };

// What the first bytes and the last 128 bytes of a file show.
struct FileSigns {
    bool jpegStart = false;   // FF D8
    bool id3Start = false;    // "ID3"
    bool tagTrailer = false;  // the last 128 bytes start with "TAG"
};

// True when the path ends in one of the JPEG endings, or in .mp3.
bool HasJpegName(std::string_view path);
bool HasMp3Name(std::string_view path);

// Reads the signs of a plain file: its first three bytes and the first
// three of its last 128. False when the file cannot be opened.
bool ReadFileSigns(const std::string& path, FileSigns& signs);

// The rule above: Exif, Id3 or None.
Reader ReaderOf(std::string_view path, const FileSigns& signs);

// The reader of a path that is not a plain file that can be opened: the
// one its name suggests, ID3 when it suggests none, so that the library
// the file goes to reports what is wrong with it.
Reader ReaderOfUnopened(std::string_view path);

}  // namespace zhost

#endif  // ZARVO_HOST_READER_CHOICE_H
