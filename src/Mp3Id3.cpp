// The ID3 reader: the ID3v1 trailer at the end of an MP3 file, then the
// frames of an ID3v2 tag at its start. All state lives in the call.
#include <cstring>
#include <string>

#include "FileReader.h"
#include "Internal.h"
#include "Values.h"

namespace zarvo {
namespace {

constexpr const char* kGenreNames[] = {
    "Blues", "ClassicRock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "NewAge", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "DeathMetal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk",
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "SoundClip", "Gospel", "Noise",
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "InstrumentalPop", "InstrumentalRock",
    "Ethnic", "Gothic",
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "SouthernRock",
    "Comedy", "Cult", "Gangsta",
    "Top40", "ChristianRap", "Pop/Funk", "Jungle", "NativeAmerican", "Cabaret", "NewWave", "Psychadelic",
    "Rave", "Showtunes",
    "Trailer", "Lo-Fi", "Tribal", "AcidPunk", "AcidJazz", "Polka", "Retro", "Musical", "Rock&Roll", "HardRock",
    "Folk", "Folk-Rock", "NationalFolk", "Swing", "FastFusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass",
    "Avantgarde", "GothicRock", "ProgessiveRock", "PsychedelicRock", "SymphonicRock", "SlowRock", "BigBand",
    "Chorus", "EasyListening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "ChamberMusic", "Sonata", "Symphony", "BootyBass", "Primus",
    "PornGroove",
    "Satire", "SlowJam", "Club", "Tango", "Samba", "Folklore", "Ballad", "PowerBallad", "RhythmicSoul",
    "Freestyle",
    "Duet", "PunkRock", "DrumSolo", "Acapella", "Euro-House", "DanceHall", "Goa", "Drum&Bass", "Club-House",
    "Hardcore",
    "Terror", "Indie", "BritPop", "Negerpunk", "PolskPunk", "Beat", "ChristianGangstaRap", "HeavyMetal",
    "BlackMetal", "Crossover",
    "ContemporaryChristian", "ChristianRock", "Merengue", "Salsa", "TrashMetal", "Anime", "JPop", "Synthpop",
};
static_assert(sizeof(kGenreNames) / sizeof(kGenreNames[0]) == 148, "one name for each code 0 to 147");

const char* Id3GenreName(uint8_t code) {
    return code < sizeof(kGenreNames) / sizeof(kGenreNames[0]) ? kGenreNames[code] : "";
}

// The length of the text in a fixed-width field: up to its first zero byte.
size_t FieldTextLength(const uint8_t* field, size_t width) {
    const void* zero = std::memchr(field, 0, width);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - field) : width;
}

// ---- ID3v1 ----

constexpr size_t kTrailerSize = 128;

struct TrailerField {
    const char* name;
    size_t offset;
    size_t width;
};

constexpr TrailerField kTrailerTextFields[] = {
    {"Title", 3, 30}, {"Artist", 33, 30}, {"Album", 63, 30}, {"Year", 93, 4}, {"Comment", 97, 30},
};
constexpr size_t kGenreOffset = 127;

// Reports the seven trailer values; false when the host answered stop.
bool ReadId3v1Trailer(FileReader& file, const Host& host) {
    uint8_t trailer[kTrailerSize];
    file.ReadAt(file.Size() - static_cast<int64_t>(kTrailerSize), trailer, sizeof trailer);
    if (std::memcmp(trailer, "TAG", 3) != 0) return true;

    for (const TrailerField& field : kTrailerTextFields) {
        const uint8_t* text = trailer + field.offset;
        if (!host.DeliverText(field.name, reinterpret_cast<const char*>(text), FieldTextLength(text, field.width))) {
            return false;
        }
    }
    const uint8_t genre = trailer[kGenreOffset];
    const char* genreName = Id3GenreName(genre);
    if (!host.DeliverText("Genre", genreName, std::strlen(genreName))) return false;
    const std::string genreId = std::to_string(genre);
    return host.DeliverText("GenreID", genreId.data(), genreId.size());
}

// ---- ID3v2 ----

constexpr size_t kHeaderSize = 10;
constexpr uint8_t kHighestVersion = 4;
constexpr uint8_t kFlagFooter = 0x10;
constexpr uint8_t kFlagExtendedHeader = 0x40;
constexpr int64_t kFooterSize = 10;
constexpr size_t kIdentifierSize = 4;

// Reports every frame of an ID3v2 tag at the start of the file. Each pass
// moves on by at least a frame header, which must lie in the file, so the
// walk ends within the file.
void WalkId3v2Tag(FileReader& file, const Host& host) {
    uint8_t header[kHeaderSize];
    file.ReadAt(0, header, sizeof header);
    if (std::memcmp(header, "ID3", 3) != 0) return;
    if (header[3] > kHighestVersion) return;
    const uint8_t flags = header[5];

    // Where the frames end: after the tag's size, less a footer's; 64 bits,
    // so nothing below can wrap.
    int64_t tagEnd = static_cast<int64_t>(kHeaderSize) + DecodeSyncSafe32(header + 6);
    if (flags & kFlagFooter) tagEnd -= kFooterSize;
    int64_t offset = kHeaderSize;
    if (flags & kFlagExtendedHeader) {
        uint8_t sizeBytes[4];
        file.ReadAt(offset, sizeBytes, sizeof sizeBytes);
        // The frames follow the extended header, whose size counts its own
        // four bytes; a smaller size leads back into them.
        offset += DecodeSyncSafe32(sizeBytes);
    }

    while (offset < tagEnd) {
        uint8_t frameHeader[kHeaderSize];
        file.ReadAt(offset, frameHeader, sizeof frameHeader);
        char name[kIdentifierSize + 1] = {};
        std::memcpy(name, frameHeader, kIdentifierSize);
        if (name[0] == '\0') return;  // the tag's zero padding
        const uint32_t frameSize = LoadU32(frameHeader + 4, ByteOrder::Big);
        const int64_t payload = offset + static_cast<int64_t>(kHeaderSize);

        TagValue value = MakeByteArrayValue(file, payload, frameSize);
        const bool goOn = host.Deliver(name, value);
        value.Unlock();
        if (!goOn) return;
        offset = payload + frameSize;
    }
}

EnumResult ReadId3Tags(FileReader& file, const Host& host) {
    if (ReadId3v1Trailer(file, host)) WalkId3v2Tag(file, host);
    return ZARVO_OK;
}

}  // namespace
}  // namespace zarvo

extern "C" ZARVO_API EnumResult ZARVO_CALL EnumID3Tags(const char* fileName, TagEnumCallback callback,
                                                       int64_t userData) {
    return zarvo::RunEnumeration(fileName, zarvo::Host{callback, userData}, zarvo::ReadId3Tags);
}
