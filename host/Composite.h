// Values made of several Exif items of one photo: the GPS position in
// signed decimal degrees, the altitude in metres, the GPS time in UTC, the
// capture times with their fraction of a second and offset from UTC, the
// image size, the lens, as exiftool's composite tags make them.
//
// PhotoComposites takes every Exif item of a file in turn (Add keeps a
// copy of the few it needs, so the items need not outlive the call) and
// then answers. What the file does not hold, or holds in a form that
// cannot be read (a reference letter other than N/S or E/W, a
// denominator of 0, a date that is not "YYYY:MM:DD HH:MM:SS"), gives
// nothing: never a guess.
#ifndef ZARVO_HOST_COMPOSITE_H
#define ZARVO_HOST_COMPOSITE_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ItemView.h"
#include "Value.h"

namespace zhost {

struct GpsPosition {
    double latitude = 0;   // degrees, negative south
    double longitude = 0;  // degrees, negative west
    std::optional<double> altitude;  // metres, negative below sea level
};

// A date and time of day with what is known about it: fraction digits
// ("50" of 06:46:52.50) and offset from UTC in minutes where stored.
struct DateTimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string fraction;                // the digits after the point; "" for none
    std::optional<int> offsetMinutes;    // east of UTC positive; none: local time of no known zone
    bool utc = false;                    // the time is UTC (the GPS time)

    // ISO 8601: "2003-12-04T06:46:52.50+01:00", "...52Z" for UTC, no zone
    // when none is known.
    std::string Iso() const;
    // Microseconds of the fraction, its first six digits.
    int Microseconds() const;
};

class PhotoComposites {
public:
    void Add(const ItemView& item);

    std::optional<double> Latitude() const;
    std::optional<double> Longitude() const;
    std::optional<double> Altitude() const;
    // Latitude and longitude together (each needs the other), altitude where stored.
    std::optional<GpsPosition> Position() const;
    // GPSDateStamp and GPSTimeStamp as one UTC time.
    std::optional<DateTimeParts> GpsTime() const;

    // DateTimeOriginal with SubSecTimeOriginal and OffsetTimeOriginal;
    // CreateDate (0x9004) with the Digitized ones; ModifyDate (0x0132)
    // with SubSecTime and OffsetTime.
    std::optional<DateTimeParts> Taken() const;
    std::optional<DateTimeParts> Digitized() const;
    std::optional<DateTimeParts> Modified() const;

    // ExifImageWidth/ExifImageHeight, else IFD0's ImageWidth/ImageHeight.
    std::optional<uint64_t> Width() const;
    std::optional<uint64_t> Height() const;

    std::optional<std::string> Make() const;       // trailing blanks dropped
    std::optional<std::string> Model() const;
    std::optional<std::string> LensMake() const;
    std::optional<std::string> LensModel() const;
    // The shortest and longest focal length of LensInfo, in mm.
    std::optional<std::pair<double, double>> FocalRange() const;

    // Single values the common fields use (ExifValue's value).
    std::optional<uint64_t> Orientation() const;
    std::optional<Rational> ExposureTime() const;
    std::optional<double> FNumber() const;
    std::optional<uint64_t> Iso() const;
    std::optional<double> FocalLength() const;

private:
    struct Kept {
        uint8_t directory;  // which directory (see Composite.cpp)
        uint32_t tag;
        Value value;
    };
    const Value* Find(uint8_t directory, uint32_t tag) const;
    std::optional<DateTimeParts> TimeOf(uint8_t directory, uint32_t dateTag, uint32_t subSecTag,
                                        uint32_t offsetTag) const;
    std::optional<double> Coordinate(uint32_t valueTag, uint32_t refTag, char positive, char negative) const;

    std::vector<Kept> kept_;
};

// "YYYY:MM:DD HH:MM:SS" (the Exif form) into its parts; false for any
// other text, or a day the calendar lacks or a time of day beyond
// 23:59:59 (exiftool takes any digits; every date given here is one a
// host can make a date and time of).
bool ParseExifDateTime(std::string_view text, DateTimeParts& parts);

}  // namespace zhost

#endif  // ZARVO_HOST_COMPOSITE_H
