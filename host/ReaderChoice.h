// Which reader a host of ours (zarvo-dump, the Python package) hands a
// file to, when no reader is forced (--exif, --id3, reader=).
//
// The default reading (ZarvoRead) goes by content first, as the library's
// own choice does (platform/FileKinds.h): a file whose first bytes are a
// JPEG's goes to Exif, one of the other containers of Exif to its reader
// (TIFF and the RAW formats on it, RAF, HEIF, CR3, PNG, WebP, JPEG XL), one
// that starts with "ID3" or an MPEG audio frame header, or whose last 128
// bytes start with "TAG", to ID3. A kind the library recognises and does
// not read (FLAC, Ogg, MP4, WAV, AVI, PSD, MRW, X3F) is read by none, and
// named. Only what the content does not settle goes by the name: a JPEG
// ending forces Exif (the library then says the file is not a JPEG), .mp3
// forces ID3 (an MP3 whose first frame does not start the file); any other
// is read by none, of no kind known.
//
// The compat reading (the seven exports) keeps the rule of 0.1:
//
//   Exif  when the file starts with the bytes FF D8, or its name ends in
//         .jpg, .jpeg, .jpe or .jfif;
//   ID3   otherwise, when it starts with "ID3", or its last 128 bytes start
//         with "TAG", or its name ends in .mp3;
//   none  otherwise.
//
// The endings are compared without regard to ASCII case and against the
// end of the path as given (so "a.JPG" is a JPEG name, "a.jpg.txt" is
// not). In the compat rule the Exif test comes first: a damaged photo
// named .jpg is read for Exif and reported as such, never shown as an
// empty ID3 block.
#ifndef ZARVO_HOST_READER_CHOICE_H
#define ZARVO_HOST_READER_CHOICE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "FileKinds.h"

namespace zhost {

// Which reader a file goes to: one of the library's (Exif is JPEG's, the
// others after it each a container's), or None for a file that no reader
// fits. Auto, as a host's request, asks the rules above.
enum class Reader : uint8_t { Auto, Id3, Exif, Tiff, Raf, Heif, Cr3, Png, Webp, Jxl, None };

// Whether the reader's items are Exif's: every reader but ID3.
bool ReadsExif(Reader reader);

// What the first bytes and the last 128 bytes of a file show.
struct FileSigns {
    zarvo::kinds::Head head;  // the first bytes
    bool jpegStart = false;   // FF D8
    bool id3Start = false;    // "ID3"
    bool tagTrailer = false;  // the last 128 bytes start with "TAG"
};

// The default reading's choice: the reader, and for a file that none
// reads, the name of its kind ("FLAC", "MP4", ...; null for no kind known).
struct ContentChoice {
    Reader reader = Reader::None;
    const char* kind = nullptr;
};

// True when the path ends in one of the JPEG endings, or in .mp3.
bool HasJpegName(std::string_view path);
bool HasMp3Name(std::string_view path);

// Reads the signs of a plain file: its first bytes and the first three of
// its last 128. False when the path is not a plain file or cannot be
// opened.
bool ReadFileSigns(const std::string& path, FileSigns& signs);

// The compat rule above: Exif, Id3 or None.
Reader ReaderOf(std::string_view path, const FileSigns& signs);

// The default reading's rule above.
ContentChoice ReaderByContent(std::string_view path, const FileSigns& signs);

// The first step of ReaderByContent: the choice the first bytes make when
// they show a kind; false when they show none (the rest of the rule then
// looks at the trailer and the name).
bool ReaderByHead(const zarvo::kinds::Head& head, ContentChoice& choice);

// The reader of a path that is not a plain file that can be opened: the
// one its name suggests, ID3 when it suggests none, so that the library
// the file goes to reports what is wrong with it.
Reader ReaderOfUnopened(std::string_view path);

}  // namespace zhost

#endif  // ZARVO_HOST_READER_CHOICE_H
