// The reader registry: which readers this build holds, by format.
#include "Readers.h"

namespace bench {

namespace {

struct Registered {
    Reader reader;        // reader.read null: left out of this build
    const char* package;  // the Debian package that brings a peer
};

// By format, the floor first and Zarvo second, then the floor with Zarvo's
// output, ZarvoRead, then the peers.
const Registered kRegistry[] = {
    {{"floor", Format::Exif, FloorJpeg}, ""},
    {{"Zarvo", Format::Exif, ZarvoExif}, ""},
    {{kFloorWithOutput, Format::Exif, FloorJpegWithOutput, PrepareJpegOutput}, ""},
    {{kZarvoRead, Format::Exif, ZarvoReadExif}, ""},
    {{kZarvoReadSmall, Format::Exif, ZarvoReadExifSmall}, ""},
    {{"libexif", Format::Exif, LibexifRead}, "libexif-dev"},
    {{"exiv2", Format::Exif, Exiv2Read}, "libexiv2-dev"},
    {{"floor", Format::Id3, FloorMp3}, ""},
    {{"Zarvo", Format::Id3, ZarvoId3}, ""},
    {{kFloorWithOutput, Format::Id3, FloorMp3WithOutput, PrepareMp3Output}, ""},
    {{kZarvoRead, Format::Id3, ZarvoReadId3}, ""},
    {{kZarvoReadSmall, Format::Id3, ZarvoReadId3Small}, ""},
    {{"TagLib", Format::Id3, TagLibRead}, "libtag1-dev"},
    {{"libid3tag", Format::Id3, Id3tagRead}, "libid3tag0-dev"},
};

}  // namespace

std::vector<Reader> ReadersFor(Format format, std::vector<std::string>* notes) {
    std::vector<Reader> readers;
    for (const Registered& entry : kRegistry) {
        if (entry.reader.format != format) continue;
        if (entry.reader.read != nullptr) {
            readers.push_back(entry.reader);
        } else if (notes != nullptr) {
            notes->push_back(std::string(entry.reader.name) + " left out: " + entry.package +
                             " was not found when the benchmark was built");
        }
    }
    return readers;
}

void QuietPeers() {
    if (QuietExiv2 != nullptr) QuietExiv2();
    if (QuietTagLib != nullptr) QuietTagLib();
}

const Reader* FindReader(const std::vector<Reader>& readers, const std::string& name) {
    for (const Reader& reader : readers) {
        if (name == reader.name) return &reader;
    }
    return nullptr;
}

}  // namespace bench
