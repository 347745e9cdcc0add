/*
 * Turns the raw bytes of one ID3v2 frame into an Id3Frame, and turns genre, picture-type and
 * "number/total" values into words and numbers. DecodeId3Frame takes the version from the item's
 * group, maps a three-letter ID3v2.2 name to its four-letter one, picks a kind and hands the bytes
 * to that kind's decoder, which walks them with a position that the Read helpers advance. A
 * decoder that returns false may leave the frame half filled, so DecodeId3Frame discards it.
 * Binary data in a frame points into the item's buffer, which must outlive the frame. Genre texts
 * are a separate step: Id3Genres works on strings that are already decoded.
 */
#include "Id3Frames.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "DumpText.h"
#include "Id3Text.h"

namespace zhost {
namespace {

// A three-letter ID3v2.2 identifier and the four-letter one it is treated as. Some of the
// four-letter ones, such as TYER and IPLS, belong to ID3v2.3 and were dropped in ID3v2.4.
struct IdentifierPair {
    const char* v22;
    const char* v24;
};

// The genre names of ID3v1 codes and of TCON's numbers, as mutagen lists them (mutagen._constants.GENRES).
constexpr const char* kGenres[] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alt. Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta Rap",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychedelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk-Rock",
    "National Folk",
    "Swing",
    "Fast-Fusion",
    "Bebop",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Cappella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Afro-Punk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "Synthpop",
    "Abstract",
    "Art Rock",
    "Baroque",
    "Bhangra",
    "Big Beat",
    "Breakbeat",
    "Chillout",
    "Downtempo",
    "Dub",
    "EBM",
    "Eclectic",
    "Electro",
    "Electroclash",
    "Emo",
    "Experimental",
    "Garage",
    "Global",
    "IDM",
    "Illbient",
    "Industro-Goth",
    "Jam Band",
    "Krautrock",
    "Leftfield",
    "Lounge",
    "Math Rock",
    "New Romantic",
    "Nu-Breakz",
    "Post-Punk",
    "Post-Rock",
    "Psytrance",
    "Shoegaze",
    "Space Rock",
    "Trop Rock",
    "World Music",
    "Neoclassical",
    "Audiobook",
    "Audio Theatre",
    "Neue Deutsche Welle",
    "Podcast",
    "Indie Rock",
    "G-Funk",
    "Dubstep",
    "Garage Rock",
    "Psybient",
};
// Indexed by the picture type byte, so the order is the meaning: type 3 is COVER_FRONT. The 21
// entries cover types 0 to 20.
constexpr const char* kPictureTypes[] = {
    "OTHER",
    "FILE_ICON",
    "OTHER_FILE_ICON",
    "COVER_FRONT",
    "COVER_BACK",
    "LEAFLET_PAGE",
    "MEDIA",
    "LEAD_ARTIST",
    "ARTIST",
    "CONDUCTOR",
    "BAND",
    "COMPOSER",
    "LYRICIST",
    "RECORDING_LOCATION",
    "DURING_RECORDING",
    "DURING_PERFORMANCE",
    "SCREEN_CAPTURE",
    "FISH",
    "ILLUSTRATION",
    "BAND_LOGOTYPE",
    "PUBLISHER_LOGOTYPE",
};
// Also lists identifiers that KindOf then refuses, such as IPLS or GRP1; an entry here does not
// mean that the frame gets decoded. The lookup is linear, so the order carries no meaning.
constexpr IdentifierPair kVersion22Identifiers[] = {
    {"BUF", "RBUF"},
    {"CNT", "PCNT"},
    {"COM", "COMM"},
    {"CRA", "AENC"},
    {"ETC", "ETCO"},
    {"GEO", "GEOB"},
    {"GP1", "GRP1"},
    {"IPL", "IPLS"},
    {"LNK", "LINK"},
    {"MCI", "MCDI"},
    {"MLL", "MLLT"},
    {"MVI", "MVIN"},
    {"MVN", "MVNM"},
    {"PIC", "APIC"},
    {"POP", "POPM"},
    {"REV", "RVRB"},
    {"RVA", "RVAD"},
    {"SLT", "SYLT"},
    {"STC", "SYTC"},
    {"TAL", "TALB"},
    {"TBP", "TBPM"},
    {"TCM", "TCOM"},
    {"TCO", "TCON"},
    {"TCP", "TCMP"},
    {"TCR", "TCOP"},
    {"TDA", "TDAT"},
    {"TDY", "TDLY"},
    {"TEN", "TENC"},
    {"TFT", "TFLT"},
    {"TIM", "TIME"},
    {"TKE", "TKEY"},
    {"TLA", "TLAN"},
    {"TLE", "TLEN"},
    {"TMT", "TMED"},
    {"TOA", "TOPE"},
    {"TOF", "TOFN"},
    {"TOL", "TOLY"},
    {"TOR", "TORY"},
    {"TOT", "TOAL"},
    {"TP1", "TPE1"},
    {"TP2", "TPE2"},
    {"TP3", "TPE3"},
    {"TP4", "TPE4"},
    {"TPA", "TPOS"},
    {"TPB", "TPUB"},
    {"TRC", "TSRC"},
    {"TRD", "TRDA"},
    {"TRK", "TRCK"},
    {"TS2", "TSO2"},
    {"TSA", "TSOA"},
    {"TSC", "TSOC"},
    {"TSI", "TSIZ"},
    {"TSP", "TSOP"},
    {"TSS", "TSSE"},
    {"TST", "TSOT"},
    {"TT1", "TIT1"},
    {"TT2", "TIT2"},
    {"TT3", "TIT3"},
    {"TXT", "TEXT"},
    {"TXX", "TXXX"},
    {"TYE", "TYER"},
    {"UFI", "UFID"},
    {"ULT", "USLT"},
    {"WAF", "WOAF"},
    {"WAR", "WOAR"},
    {"WAS", "WOAS"},
    {"WCM", "WCOM"},
    {"WCP", "WCOP"},
    {"WPB", "WPUB"},
    {"WXX", "WXXX"},
};

// The version changes three things here: V22 identifiers are mapped, a V22 picture has a
// fixed-width image format, and only V24 reads string lists on through trailing zero bytes.
enum class Version : uint8_t { V22, V23, V24 };

// Matches the group name exactly; for any other group it returns false and leaves version unset,
// so the caller must test the result first.
bool VersionOf(std::string_view group, Version& version) {
    if (group == "ID3v2_2") version = Version::V22;
    else if (group == "ID3v2_3") version = Version::V23;
    else if (group == "ID3v2_4") version = Version::V24;
    else return false;
    return true;
}

// Also true when from is at or past size, so ReadStrings stops the same way at the end of the data
// as at zero padding.
bool AllZero(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i < size; ++i) {
        if (data[i] != 0) return false;
    }
    return true;
}

// One string of encoding from pos, as mutagen reads each string: UTF-16
// without a byte-order mark as little-endian, whatever the strings before,
// and a lone byte at the end of the frame as though a zero byte followed.
std::string ReadString(Id3Encoding encoding, const uint8_t* data, size_t size, size_t& pos) {
    bool bigEndian = encoding == kUtf16Be;
    return ReadId3String(encoding, data, size, pos, bigEndian, kLoneByteZeroPadded);
}

// The strings from pos to the end: in ID3v2.2 and ID3v2.3 zero bytes after
// a string end the list.
std::vector<std::string> ReadStrings(Id3Encoding encoding, Version version, const uint8_t* data, size_t size,
                                     size_t pos) {
    // The loop relies on each ReadString moving pos forward. Callers check HasPart first, so the
    // list holds at least one string.
    std::vector<std::string> strings;
    while (pos < size) {
        strings.push_back(ReadString(encoding, data, size, pos));
        // Without this, the zero padding of an ID3v2.2 or ID3v2.3 frame would be read as further,
        // empty strings. The test comes after the first string, so a frame of nothing but zeros
        // still gives one.
        if (version != Version::V24 && AllZero(data, size, pos)) break;
    }
    return strings;
}

// A Latin-1 string up to its zero byte, pos past it.
std::string ReadLatin1(const uint8_t* data, size_t size, size_t& pos) {
    const size_t start = pos;
    while (pos < size && data[pos] != 0) ++pos;
    std::string text = Latin1ToUtf8(data + start, pos - start);
    // Skips the zero byte only if there is one; a string that runs to the end of the frame leaves
    // pos at size. For "ab", 0, "c" the text is "ab" and pos ends at 3.
    if (pos < size) ++pos;
    return text;
}

// Checks the frame's leading encoding byte, where kUtf8 is the highest value accepted. It moves no
// position: callers go on from byte 1 themselves.
bool ReadEncoding(const uint8_t* data, size_t size, Id3Encoding& encoding) {
    if (size == 0 || data[0] > kUtf8) return false;
    encoding = static_cast<Id3Encoding>(data[0]);
    return true;
}

// COMM's and USLT's language: up to three characters, ASCII only.
bool ReadLanguage(const uint8_t* data, size_t size, size_t& pos, std::string& language) {
    // With fewer than three bytes left, the language is simply shorter; it is not a failure.
    // DecodePicture uses the same reader for the image format of ID3v2.2.
    const size_t end = std::min(size, pos + 3);
    for (size_t i = pos; i < end; ++i) {
        if (data[i] >= 0x80) return false;
    }
    language.assign(reinterpret_cast<const char*>(data + pos), end - pos);
    pos = end;
    return true;
}

// Whether a part of the frame starts at pos: as mutagen reads frames, every
// part but the closing binary data needs at least one byte, and a frame
// that ends before one of them is no frame.
bool HasPart(size_t pos, size_t size) { return pos < size; }

// These two may occur several times in one tag, so the URL is made part of the key to tell one
// frame from the next.
bool IsUrlFrameKeyedByUrl(std::string_view id) { return id == "WCOM" || id == "WOAR"; }

// Reads the encoding byte, for TXXX a description, then the list of strings. With encoding 0, the
// bytes "a", 0, "b" give the description "a", the text "b" and the key "TXXX:a"; a plain text
// frame's key is its identifier alone.
bool DecodeText(Id3Frame& frame, Version version, const uint8_t* data, size_t size) {
    Id3Encoding encoding;
    if (!ReadEncoding(data, size, encoding)) return false;
    size_t pos = 1;
    if (frame.kind == Id3FrameKind::UserText) {
        if (!HasPart(pos, size)) return false;
        frame.description = ReadString(encoding, data, size, pos);
    }
    // Needed again after the description: a TXXX frame that ends there has no value and is
    // refused.
    if (!HasPart(pos, size)) return false;
    frame.text = ReadStrings(encoding, version, data, size, pos);
    frame.key = frame.kind == Id3FrameKind::UserText ? frame.id + ":" + frame.description : frame.id;
    return true;
}

// Only WXXX has an encoding byte, and it applies to the description alone; the URL itself is read
// as Latin-1 in either kind.
bool DecodeUrl(Id3Frame& frame, const uint8_t* data, size_t size) {
    size_t pos = 0;
    if (frame.kind == Id3FrameKind::UserUrl) {
        Id3Encoding encoding;
        if (!ReadEncoding(data, size, encoding)) return false;
        pos = 1;
        if (!HasPart(pos, size)) return false;
        frame.description = ReadString(encoding, data, size, pos);
    }
    if (!HasPart(pos, size)) return false;
    frame.url = ReadLatin1(data, size, pos);
    // The key is built last because for WCOM and WOAR it contains the URL just read.
    if (frame.kind == Id3FrameKind::UserUrl) frame.key = frame.id + ":" + frame.description;
    else frame.key = IsUrlFrameKeyedByUrl(frame.id) ? frame.id + ":" + frame.url : frame.id;
    return true;
}

// COMM and USLT share one layout: encoding, language, description, text. An empty description
// still keeps its place in the key, as in "COMM::eng".
bool DecodeComment(Id3Frame& frame, Version version, const uint8_t* data, size_t size) {
    Id3Encoding encoding;
    if (!ReadEncoding(data, size, encoding)) return false;
    size_t pos = 1;
    if (!HasPart(pos, size) || !ReadLanguage(data, size, pos, frame.language)) return false;
    if (!HasPart(pos, size)) return false;
    frame.description = ReadString(encoding, data, size, pos);
    if (!HasPart(pos, size)) return false;
    if (frame.kind == Id3FrameKind::Comment) {
        frame.text = ReadStrings(encoding, version, data, size, pos);
    } else {
        // Lyrics are one string, so whatever follows it in the frame is ignored, where a comment
        // takes the rest as a list.
        frame.text.push_back(ReadString(encoding, data, size, pos));
    }
    frame.key = frame.id + ":" + frame.description + ":" + frame.language;
    return true;
}

// The fields must be read in this order, since each one starts where the one before ended. The
// picture type is stored as found, without a range check; PictureTypeName deals with values
// outside its table.
bool DecodePicture(Id3Frame& frame, Version version, const uint8_t* data, size_t size) {
    Id3Encoding encoding;
    if (!ReadEncoding(data, size, encoding)) return false;
    size_t pos = 1;
    if (!HasPart(pos, size)) return false;
    if (version == Version::V22) {
        // PIC: a three-character image format instead of a MIME type.
        if (!ReadLanguage(data, size, pos, frame.mime)) return false;
    } else {
        frame.mime = ReadLatin1(data, size, pos);
    }
    if (!HasPart(pos, size)) return false;  // cut short of the picture type
    frame.pictureType = data[pos++];
    if (!HasPart(pos, size)) return false;
    frame.description = ReadString(encoding, data, size, pos);
    // A view into the item's bytes, not a copy. No HasPart check comes before it, so a picture of
    // zero bytes is still a frame, with dataSize 0.
    frame.data = data + pos;
    frame.dataSize = size - pos;
    frame.key = frame.id + ":" + frame.description;
    return true;
}

// The owner and the rating are required; the play counter is optional.
bool DecodePopularimeter(Id3Frame& frame, const uint8_t* data, size_t size) {
    size_t pos = 0;
    if (!HasPart(pos, size)) return false;
    frame.owner = ReadLatin1(data, size, pos);
    if (!HasPart(pos, size)) return false;  // no rating
    frame.rating = data[pos++];
    // The counter is big-endian and of any length up to the eight bytes that fit a uint64_t: 01 02
    // gives 1 * 256 + 2 = 258. If it is absent or longer, count is not set and the frame is still
    // accepted.
    if (pos < size && size - pos <= 8) {
        uint64_t count = 0;
        for (size_t i = pos; i < size; ++i) count = (count << 8) | data[i];
        frame.count = count;
    }
    frame.key = frame.id + ":" + frame.owner;
    return true;
}

// UFID and PRIV are an owner string followed by binary data. The data may be empty and is a view
// into the item's bytes.
bool DecodeOwned(Id3Frame& frame, const uint8_t* data, size_t size) {
    size_t pos = 0;
    if (!HasPart(pos, size)) return false;
    frame.owner = ReadLatin1(data, size, pos);
    frame.data = data + pos;
    frame.dataSize = size - pos;
    frame.key = frame.id + ":" + frame.owner;
    // Several PRIV frames may share an owner, so the data goes into the key too, each byte turned
    // into a character as Latin-1. The key therefore grows with the data.
    if (frame.kind == Id3FrameKind::Private) frame.key += ":" + Latin1ToUtf8(frame.data, frame.dataSize);
    return true;
}

// The order of the tests matters: TXXX and WXXX must come before the tests of the first letter,
// which would take them for plain text and URL frames. Any other four-character identifier
// starting with T or W is accepted, known or not.
bool KindOf(std::string_view id, Id3FrameKind& kind) {
    if (id.size() != 4) return false;
    if (id == "TXXX") kind = Id3FrameKind::UserText;
    else if (id[0] == 'T') kind = Id3FrameKind::Text;
    else if (id == "WXXX") kind = Id3FrameKind::UserUrl;
    else if (id[0] == 'W') kind = Id3FrameKind::Url;
    else if (id == "COMM") kind = Id3FrameKind::Comment;
    else if (id == "USLT") kind = Id3FrameKind::Lyrics;
    else if (id == "APIC") kind = Id3FrameKind::Picture;
    else if (id == "POPM") kind = Id3FrameKind::Popularimeter;
    else if (id == "UFID") kind = Id3FrameKind::UniqueId;
    else if (id == "PRIV") kind = Id3FrameKind::Private;
    else return false;
    return true;
}

// A whole number of at most 19 digits.
bool ParseWhole(std::string_view text, uint64_t& number) {
    // The largest number of 19 digits, just under 10^19, is below the limit of uint64_t (about 1.8
    // * 10^19), so the loop cannot overflow. An empty text is no number. On failure number may
    // hold the digits read so far, so callers must not use it.
    if (text.empty() || text.size() > 19) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Strips spaces and tabs only; a text of nothing else becomes empty, which ParseWhole then
// refuses.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A number past the end of the table still gives a word, so callers that want to reject a number
// must do it beforehand.
const char* GenreOfNumber(uint64_t number) {
    return number < std::size(kGenres) ? kGenres[number] : "Unknown";
}

// Compares exactly, including case, and keeps the order of first appearance.
void AppendOnce(std::vector<std::string>& list, const std::string& name) {
    for (const std::string& have : list) {
        if (have == name) return;
    }
    list.push_back(name);
}

// One TCON text of references and a name, as mutagen's pattern
// ((?:\((?P<id>[0-9]+|RX|CR)\))*)(?P<str>.+)? reads it.
void ParseGenreText(std::string_view value, std::vector<std::string>& genres) {
    // Collected apart from genres so that the duplicate check below looks only at this text's own
    // references, not at genres from earlier texts.
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos < value.size() && value[pos] == '(') {
        // Takes one "(...)" reference per turn. An unclosed parenthesis or contents that are no
        // reference end the loop with pos still on the "(", so that the rest is read as a name:
        // "(17" stays "(17".
        const size_t close = value.find(')', pos + 1);
        if (close == std::string_view::npos) break;
        const std::string_view reference = value.substr(pos + 1, close - pos - 1);
        uint64_t number = 0;
        const bool digits = !reference.empty() && reference.find_first_not_of("0123456789") == std::string_view::npos;
        if (!digits && reference != "RX" && reference != "CR") break;
        if (reference == "RX") found.push_back("Remix");
        else if (reference == "CR") found.push_back("Cover");
        else if (ParseWhole(reference, number) && number < std::size(kGenres)) found.push_back(kGenres[number]);
        else found.push_back("Unknown");
        pos = close + 1;
    }
    std::string_view name = value.substr(pos);
    name = name.substr(0, name.find('\n'));  // "." of the pattern stops at a line break
    if (!name.empty()) {
        std::string text(name);
        if (text.compare(0, 2, "((") == 0) text.erase(0, 1);  // "((" escapes a name's first parenthesis
        // "(17)Rock" gives "Rock" once, as the name repeats its reference, while "(4)Eurodisco"
        // gives "Disco" and "Eurodisco". Repeated references are not merged: "(17)(17)" gives
        // "Rock" twice.
        AppendOnce(found, text);
    }
    genres.insert(genres.end(), found.begin(), found.end());
}

}  // namespace

// An empty view means that the table lacks the identifier. Otherwise the view is of a string
// literal and stays valid for good.
std::string_view Id3v24Identifier(std::string_view v22) {
    for (const IdentifierPair& pair : kVersion22Identifiers) {
        if (v22 == pair.v22) return pair.v24;
    }
    return {};
}

// Nothing comes back for a group that is not ID3v2, a frame of no decoded kind, or bytes that do
// not fit the kind's layout.
std::optional<Id3Frame> DecodeId3Frame(const ItemView& item) {
    Version version;
    // Null data with a size means that the value exists but its bytes are not at hand, so there is
    // nothing to decode. Null data of size 0 goes on as an empty frame, which each decoder
    // refuses.
    if (!VersionOf(item.group, version) || (item.data == nullptr && item.size != 0)) return std::nullopt;
    Id3Frame frame;
    // From here on an ID3v2.2 frame goes by its four-letter identifier, so its id and key look
    // like those of the later versions: "TT2" becomes "TIT2".
    frame.id = std::string(version == Version::V22 ? Id3v24Identifier(item.name) : item.name);
    if (frame.id.empty() || !KindOf(frame.id, frame.kind)) return std::nullopt;
    const uint8_t* data = item.data;
    const size_t size = item.data != nullptr ? item.size : 0;
    bool decoded = false;
    switch (frame.kind) {
        case Id3FrameKind::Text:
        case Id3FrameKind::UserText: decoded = DecodeText(frame, version, data, size); break;
        case Id3FrameKind::Url:
        case Id3FrameKind::UserUrl: decoded = DecodeUrl(frame, data, size); break;
        case Id3FrameKind::Comment:
        case Id3FrameKind::Lyrics: decoded = DecodeComment(frame, version, data, size); break;
        case Id3FrameKind::Picture: decoded = DecodePicture(frame, version, data, size); break;
        case Id3FrameKind::Popularimeter: decoded = DecodePopularimeter(frame, data, size); break;
        case Id3FrameKind::UniqueId:
        case Id3FrameKind::Private: decoded = DecodeOwned(frame, data, size); break;
    }
    if (!decoded) return std::nullopt;
    return frame;
}

// Each text may add several genres or none, and equal genres from different texts are all kept.
std::vector<std::string> Id3Genres(const std::vector<std::string>& texts) {
    std::vector<std::string> genres;
    for (const std::string& value : texts) {
        uint64_t number = 0;
        const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
        // Accepts a number below 256 with any count of leading zeros: at most the last three
        // digits may be significant, and only the last 19 are parsed, to stay within ParseWhole's
        // limit. In "0017" the first nonzero digit is at 2, not before 4 - 3 = 1, so it is 17,
        // "Rock". "255" is past the table and gives "Unknown"; "256" fails the test and ends up as
        // a name, "256".
        if (digits && (value.size() <= 3 || value.find_first_not_of('0') >= value.size() - 3) &&
            ParseWhole(value.substr(value.size() > 19 ? value.size() - 19 : 0), number) && number < 256) {
            genres.push_back(GenreOfNumber(number));
        } else if (value == "CR") {
            genres.push_back("Cover");
        } else if (value == "RX") {
            genres.push_back("Remix");
        } else if (!value.empty()) {
            ParseGenreText(value, genres);
        }
    }
    return genres;
}

// Takes the code as decimal text. Code 255, the usual mark for no genre, and anything above give
// nothing, while 192 to 254, past the table's end, give "Unknown".
std::optional<std::string> Id3v1GenreName(std::string_view number) {
    uint64_t code = 0;
    if (!ParseWhole(number, code) || code >= 255) return std::nullopt;
    return std::string(GenreOfNumber(code));
}

// Returns nullptr for a type past the table, which the caller must check for.
const char* PictureTypeName(uint8_t type) {
    return type < std::size(kPictureTypes) ? kPictureTypes[type] : nullptr;
}

// Reads texts such as "3/12", giving number 3 and total 12. The two halves are independent: "/12"
// sets only the total, and "3" or "3/x" only the number.
NumberAndTotal ParseNumberAndTotal(std::string_view text) {
    NumberAndTotal result;
    const size_t slash = text.find('/');
    uint64_t number = 0;
    // Without a slash, slash is npos and substr takes the whole text. The shared variable is
    // copied only after a successful parse, so digits left by a failed one never reach the result.
    if (ParseWhole(Trimmed(text.substr(0, slash)), number)) result.number = number;
    if (slash != std::string_view::npos && ParseWhole(Trimmed(text.substr(slash + 1)), number)) result.total = number;
    return result;
}

}  // namespace zhost
