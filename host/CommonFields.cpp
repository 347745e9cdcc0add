/*
 * Gathers the photo and song fields of one file from its items and writes them as one JSON object.
 * Add takes the items one by one and sorts them by group: EXIF items go to photo_, while the MPEG
 * duration, the ID3v1 fields and the ID3v2 frames are kept here almost raw. Photo, Song and Json
 * change nothing and work out their answer from what has been kept so far, so they are called
 * after the last Add. Song is where ID3v2 frames are weighed against ID3v1 fields.
 */
#include "CommonFields.h"

#include <cstdlib>
#include <cstring>

#include "DumpText.h"
#include "ExifValues.h"
#include "Id3Frames.h"

namespace zhost {
namespace {

// The frames the song fields read.
constexpr const char* kKeptFrames[] = {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TPOS",
                                       "TDRC", "TYER", "TDAT", "TIME", "TCON", "COMM"};

// A frame whose id is not listed never reaches frames_, so a song field that reads a new frame
// needs its id in the list too.
bool IsKeptFrame(const std::string& id) {
    for (const char* kept : kKeptFrames) {
        if (id == kept) return true;
    }
    return false;
}

constexpr uint8_t kFrontCover = 3;

// The exact length matters as much as the digits: RecordingDate cuts the text at fixed places
// after this test.
bool AllDigits(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Strips only spaces and tabs, so line breaks stay; a text of blanks alone becomes empty, which
// the callers take as no value.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    return text.substr(start);
}

// A duration item's seconds: its text as a decimal number, or its value.
std::optional<double> DurationOf(const ItemView& item) {
    if (item.text != nullptr && item.textSize > 0) {
        // Copied because strtod needs a terminating zero, and the item gives its text as pointer
        // and size.
        const std::string text(item.text, item.textSize);
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // The whole text must be a number: "12.5" gives 12.5, but "12.5 s" stops at the space and
        // gives nothing. The item's value is not tried after that. NaN fails the comparison too.
        if (end != nullptr && *end == '\0' && seconds >= 0) return seconds;
        return std::nullopt;
    }
    double seconds = 0;
    if (item.type != 0 && ExifStoredValue(item).ToNumber(seconds) && seconds >= 0) return seconds;
    return std::nullopt;
}

// Builds one object in the order of the calls. An empty optional or list writes neither key nor
// value, so callers pass fields unchecked. The form is held by reference and must outlive the
// object.
class JsonObject {
public:
    explicit JsonObject(const JsonForm& form) : form_(form) {}

    void Key(const char* key) {
        // The first key opens the brace and later ones put the comma, so no member has to know
        // whether another follows.
        out_ += first_ ? "{" : form_.comma;
        first_ = false;
        form_.appendString(out_, key);
        out_ += form_.colon;
    }
    void Text(const char* key, const std::optional<std::string>& text) {
        if (!text) return;
        Key(key);
        form_.appendString(out_, *text);
    }
    void Texts(const char* key, const std::vector<std::string>& texts) {
        if (texts.empty()) return;
        Key(key);
        out_ += '[';
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) out_ += form_.comma;
            form_.appendString(out_, texts[i]);
        }
        out_ += ']';
    }
    void Whole(const char* key, const std::optional<uint64_t>& number) {
        if (!number) return;
        Key(key);
        out_ += std::to_string(*number);
    }
    void Number(const char* key, const std::optional<double>& number) {
        if (!number) return;
        const std::string text = ShortestDouble(*number);
        // Tested before Key, since a key once written could not be taken back and would stand
        // without a value.
        if (text.empty()) return;
        Key(key);
        form_.appendDecimal(out_, *number, text);
    }
    // json goes in unescaped, so it must already be a complete value, such as another object's
    // Close.
    void Raw(const char* key, const std::string& json) {
        Key(key);
        out_ += json;
    }
    // The opening brace comes only with the first key, hence the separate answer for an object
    // without any.
    std::string Close() { return first_ ? "{}" : out_ + "}"; }

private:
    const JsonForm& form_;
    std::string out_;
    bool first_ = true;
};

}  // namespace

void CommonFields::Add(const ItemView& item) {
    if (IsExifItem(item)) {
        sawExif_ = true;
        photo_.Add(item);
        return;
    }
    if (item.group == "MPEG") {
        // The first duration that can be read wins; an unreadable one leaves the field open for a
        // later item. sawId3_ stays as it was, so a duration alone brings no song fields into
        // Json.
        if (item.name == "Duration" && !duration_) duration_ = DurationOf(item);
        return;
    }
    if (item.group == "ID3v1") {
        sawId3_ = true;
        if (item.text != nullptr) v1_.emplace_back(std::string(item.name), std::string(item.text, item.textSize));
        return;
    }
    if (item.group.substr(0, 5) != "ID3v2") return;
    // Set before decoding, so even a tag with no usable frame counts as seen.
    sawId3_ = true;
    const std::optional<Id3Frame> frame = DecodeId3Frame(item);
    if (!frame) return;
    if (frame->kind == Id3FrameKind::Picture) {
        // The first picture holds the place until a front cover comes, and the first front cover
        // is final: of types 0, 3, 3 the second is kept.
        if (!cover_ || (cover_->type != kFrontCover && frame->pictureType == kFrontCover)) {
            cover_ = Picture{frame->mime, frame->pictureType, frame->description,
                             std::vector<uint8_t>(frame->data, frame->data + frame->dataSize)};
        }
        return;
    }
    if (!IsKeptFrame(frame->id)) return;
    if (frame->id == "COMM" && !frame->description.empty()) return;  // a named comment is not the comment
    // Keeps at most one entry for each id, which lets Frame stop at its first match.
    for (KeptFrame& kept : frames_) {
        if (kept.id != frame->id) continue;
        // A repeated text frame adds its values to the first, as mutagen
        // merges them (two TPE1 frames: two artists); a second comment is
        // not the comment.
        if (frame->kind == Id3FrameKind::Text) kept.text.insert(kept.text.end(), frame->text.begin(), frame->text.end());
        return;
    }
    frames_.push_back({frame->id, frame->description, frame->text});
}

// The pointer leads into frames_, so a later Add may invalidate it. Null means the frame never
// came, which FirstText cannot tell from a blank one.
const CommonFields::KeptFrame* CommonFields::Frame(const char* id) const {
    for (const KeptFrame& frame : frames_) {
        if (frame.id == id) return &frame;
    }
    return nullptr;
}

// Looks at the first value only: if that is blank the answer is empty, even when a second value
// has text.
std::optional<std::string> CommonFields::FirstText(const char* id) const {
    const KeptFrame* frame = Frame(id);
    if (frame == nullptr || frame->text.empty()) return std::nullopt;
    std::string text = Trimmed(frame->text[0]);
    if (text.empty()) return std::nullopt;
    return text;
}

// The first field of that name decides; when it is blank, later ones of the same name are not
// tried.
std::optional<std::string> CommonFields::V1(const char* name) const {
    for (const auto& field : v1_) {
        if (field.first == name) {
            std::string text = Trimmed(field.second);
            if (text.empty()) return std::nullopt;
            return text;
        }
    }
    return std::nullopt;
}

// TDRC, else TYER with TDAT ("DDMM") and TIME ("HHMM"), as mutagen joins
// them ("2004-03-21T10:05:00"), else the ID3v1 year.
std::optional<std::string> CommonFields::RecordingDate() const {
    if (std::optional<std::string> recorded = FirstText("TDRC")) return recorded;
    const std::optional<std::string> year = FirstText("TYER");
    if (year && !year->empty() && year->find_first_not_of("0123456789") == std::string::npos) {
        std::string date = *year;
        const std::optional<std::string> day = FirstText("TDAT");
        if (day && AllDigits(*day, 4)) {
            // TDAT "2103" has the day first, so the month "03" is taken from offset 2 and the day
            // "21" from offset 0. TIME is looked at only here, because a time without a day would
            // make no date.
            date += "-" + day->substr(2, 2) + "-" + day->substr(0, 2);
            const std::optional<std::string> time = FirstText("TIME");
            if (time && AllDigits(*time, 4)) date += "T" + time->substr(0, 2) + ":" + time->substr(2, 2) + ":00";
        }
        return date;
    }
    // A TYER that is blank or not a number still shuts out the ID3v1 year.
    if (Frame("TYER") != nullptr) return std::nullopt;
    return V1("Year");
}

PhotoFields CommonFields::Photo() const {
    PhotoFields fields;
    fields.make = photo_.Make();
    fields.model = photo_.Model();
    fields.lens = photo_.LensModel();
    fields.takenAt = photo_.Taken();
    fields.position = photo_.Position();
    fields.width = photo_.Width();
    fields.height = photo_.Height();
    fields.orientation = photo_.Orientation();
    fields.exposureTime = photo_.ExposureTime();
    fields.fNumber = photo_.FNumber();
    fields.iso = photo_.Iso();
    fields.focalLength = photo_.FocalLength();
    return fields;
}

SongFields CommonFields::Song() const {
    SongFields fields;
    // The presence of the frame decides, not its text: a blank TIT2 gives no title rather than the
    // ID3v1 one. Artists, album, genres and comment follow the same rule, but the track goes by
    // its text, so a blank TRCK does fall back.
    fields.title = Frame("TIT2") ? FirstText("TIT2") : V1("Title");
    if (const KeptFrame* artists = Frame("TPE1")) {
        for (const std::string& artist : artists->text) {
            // Trimming serves only the test; the artist is kept with its blanks.
            if (!Trimmed(artist).empty()) fields.artists.push_back(artist);
        }
    } else if (std::optional<std::string> artist = V1("Artist")) {
        fields.artists.push_back(*artist);
    }
    fields.album = Frame("TALB") ? FirstText("TALB") : V1("Album");
    fields.albumArtist = FirstText("TPE2");
    if (const std::optional<std::string> track = FirstText("TRCK")) {
        const NumberAndTotal parsed = ParseNumberAndTotal(*track);
        fields.track = parsed.number;
        fields.trackTotal = parsed.total;
    } else if (const std::optional<std::string> v1Track = V1("Track")) {
        fields.track = ParseNumberAndTotal(*v1Track).number;
    }
    if (const std::optional<std::string> disc = FirstText("TPOS")) {
        const NumberAndTotal parsed = ParseNumberAndTotal(*disc);
        fields.disc = parsed.number;
        fields.discTotal = parsed.total;
    }
    fields.date = RecordingDate();
    if (const KeptFrame* genre = Frame("TCON")) {
        fields.genres = Id3Genres(genre->text);
    } else if (const std::optional<std::string> v1Genre = V1("Genre")) {
        if (std::optional<std::string> name = Id3v1GenreName(*v1Genre)) fields.genres.push_back(*name);
    }
    if (const KeptFrame* comment = Frame("COMM")) {
        std::string joined;
        // Several values become lines of one comment: "a" and "b" give "a", a line break, "b".
        for (size_t i = 0; i < comment->text.size(); ++i) joined += (i > 0 ? "\n" : "") + comment->text[i];
        if (!joined.empty()) fields.comment = joined;
    } else {
        fields.comment = V1("Comment");
    }
    fields.duration = duration_;
    fields.cover = cover_;
    return fields;
}

// Photo and song keys share one flat object, and a file with both kinds of tags gets both sets, so
// a new key must differ from those of either set.
std::string CommonFields::Json(const JsonForm& form) const {
    JsonObject object(form);
    if (sawExif_) {
        const PhotoFields photo = Photo();
        object.Text("make", photo.make);
        object.Text("model", photo.model);
        object.Text("lens", photo.lens);
        if (photo.takenAt) object.Text("taken_at", photo.takenAt->Iso());
        if (photo.position) {
            JsonObject position(form);
            position.Number("latitude", photo.position->latitude);
            position.Number("longitude", photo.position->longitude);
            position.Number("altitude", photo.position->altitude);
            object.Raw("position", position.Close());
        }
        object.Whole("width", photo.width);
        object.Whole("height", photo.height);
        object.Whole("orientation", photo.orientation);
        if (photo.exposureTime) object.Number("exposure_time", photo.exposureTime->ToDouble());
        object.Number("f_number", photo.fNumber);
        object.Whole("iso", photo.iso);
        object.Number("focal_length", photo.focalLength);
    }
    if (sawId3_) {
        const SongFields song = Song();
        object.Text("title", song.title);
        object.Texts("artists", song.artists);
        object.Text("album", song.album);
        object.Text("album_artist", song.albumArtist);
        object.Whole("track", song.track);
        object.Whole("track_total", song.trackTotal);
        object.Whole("disc", song.disc);
        object.Whole("disc_total", song.discTotal);
        object.Text("date", song.date);
        object.Texts("genres", song.genres);
        object.Text("comment", song.comment);
        object.Number("duration", song.duration);
        if (song.cover) {
            JsonObject cover(form);
            cover.Text("mime", song.cover->mime);
            cover.Whole("type", song.cover->type);
            if (const char* name = PictureTypeName(song.cover->type)) cover.Text("type_name", std::string(name));
            cover.Text("description", song.cover->description);
            // Only the size of the picture is written, not its bytes; those are had through Song.
            cover.Whole("size", song.cover->data.size());
            object.Raw("cover", cover.Close());
        }
    }
    return object.Close();
}

}  // namespace zhost
