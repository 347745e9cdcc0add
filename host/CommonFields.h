// One small set of fields with one name each, whatever the container: the
// photo fields from the Exif items, the song fields from the ID3 items
// (ID3v2 frames first; an ID3v1 field where no frame holds it, as mutagen
// merges the trailer; the MPEG audio properties' "Duration" item where the
// reader delivers one). A field the file does not hold is absent, never a
// guess.
//
//   photos: make, model (IFD0's, trailing blanks dropped), lens
//           (LensModel), taken_at (DateTimeOriginal with its fraction and
//           offset), position (latitude, longitude, altitude where
//           stored), width, height (ExifImageWidth/Height, else IFD0's),
//           orientation, exposure_time, f_number, iso (the first value of
//           ISO), focal_length (mm); a number that is no measure (an
//           f-number or focal length of 0) is absent
//   songs:  title (TIT2), artists (TPE1, every value; repeated frames
//           merged), album (TALB), album_artist (TPE2), track, track_total
//           (TRCK), disc, disc_total (TPOS), date (TDRC, else TYER+TDAT+TIME
//           as mutagen joins them), genres (TCON's), comment (the first
//           COMM without a description: named ones such as iTunNORM are
//           data), duration (seconds), cover (APIC or PIC: the front cover,
//           else the first picture)
//
// CommonFields takes every item of a file in turn (it copies what it keeps)
// and then answers.
#ifndef ZARVO_HOST_COMMON_FIELDS_H
#define ZARVO_HOST_COMMON_FIELDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Composite.h"
#include "ItemView.h"
#include "Value.h"

namespace zhost {

struct PhotoFields {
    std::optional<std::string> make, model, lens;
    std::optional<DateTimeParts> takenAt;       // DateTimeOriginal with its fraction and offset
    std::optional<GpsPosition> position;
    std::optional<uint64_t> width, height, orientation, iso;
    std::optional<Rational> exposureTime;       // seconds, exact
    std::optional<double> fNumber, focalLength;  // focal length in mm
};

struct Picture {
    std::string mime;         // APIC's MIME type, PIC's image format
    uint8_t type = 0;         // picture type (3: front cover)
    std::string description;
    std::vector<uint8_t> data;
};

struct SongFields {
    std::optional<std::string> title, album, albumArtist, date, comment;
    std::vector<std::string> artists, genres;  // empty: absent
    std::optional<uint64_t> track, trackTotal, disc, discTotal;
    std::optional<double> duration;            // seconds
    std::optional<Picture> cover;              // the front cover, else the first picture
};

class CommonFields {
public:
    void Add(const ItemView& item);

    bool HasPhotoItems() const noexcept { return sawExif_; }
    bool HasSongItems() const noexcept { return sawId3_; }
    PhotoFields Photo() const;
    SongFields Song() const;
    const PhotoComposites& Composites() const noexcept { return photo_; }

    // The fields as one JSON object, present fields only, in the order of
    // the lists above: the photo fields for a file with Exif items, the
    // song fields for one with ID3 items. taken_at and date are ISO 8601
    // texts, position an object of numbers, exposure_time a number of
    // seconds, cover an object of mime, type, type_name, description and
    // size (its bytes stay with the host). In the hosts' form unless told.
    std::string Json(const JsonForm& form = HostJsonForm()) const;

private:
    struct KeptFrame {
        std::string id;
        std::string description;
        std::vector<std::string> text;
    };
    const KeptFrame* Frame(const char* id) const;
    std::optional<std::string> FirstText(const char* id) const;
    std::optional<std::string> V1(const char* name) const;
    std::optional<std::string> RecordingDate() const;

    PhotoComposites photo_;
    std::vector<KeptFrame> frames_;
    std::vector<std::pair<std::string, std::string>> v1_;
    std::optional<Picture> cover_;
    std::optional<double> duration_;
    bool sawExif_ = false;
    bool sawId3_ = false;
};

}  // namespace zhost

#endif  // ZARVO_HOST_COMMON_FIELDS_H
