/*
 * Keeps the few Exif values that photo composites need and builds positions, times, sizes and lens
 * data from them on request. Add filters items by directory and tag, converts them and stores the
 * first non-empty value of each in kept_, where Find looks them up. The answering methods are
 * const: they pass what Find returns through the helpers of the unnamed namespace and give nullopt
 * when a needed part is absent or malformed. Answers are computed anew from kept_ on each call, so
 * they reflect only the items added so far; add the whole file before asking.
 */
#include "Composite.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "ExifValues.h"

namespace zhost {
namespace {

// Half of the lookup key in kept_, because a tag number has its meaning only within a directory.
// GPS tag 2 is a latitude, for example, while the same number elsewhere is something else.
enum Directory : uint8_t { kIfd0, kExifIfd, kGps };

// One directory and tag pair that Add lets through.
struct Wanted {
    uint8_t directory;
    uint32_t tag;
};

// Tags the composites and the common fields read.
namespace tag {
constexpr uint32_t kImageWidth = 0x0100, kImageHeight = 0x0101, kMake = 0x010F, kModel = 0x0110;
constexpr uint32_t kOrientation = 0x0112, kModifyDate = 0x0132;
constexpr uint32_t kIso = 0x8827, kDateTimeOriginal = 0x9003, kCreateDate = 0x9004;
constexpr uint32_t kOffsetTime = 0x9010, kOffsetTimeOriginal = 0x9011, kOffsetTimeDigitized = 0x9012;
constexpr uint32_t kSubSecTime = 0x9290, kSubSecTimeOriginal = 0x9291, kSubSecTimeDigitized = 0x9292;
constexpr uint32_t kExifImageWidth = 0xA002, kExifImageHeight = 0xA003;
constexpr uint32_t kLensInfo = 0xA432, kLensMake = 0xA433, kLensModel = 0xA434;
constexpr uint32_t kLatitudeRef = 1, kLatitude = 2, kLongitudeRef = 3, kLongitude = 4;
constexpr uint32_t kAltitudeRef = 5, kAltitude = 6, kTimeStamp = 7, kDateStamp = 0x1D;
}  // namespace tag

// The filter Add applies. A new getter needs its tag listed here as well: without an entry the
// item is dropped on arrival and Find returns null for it, with no other sign of the mistake.
constexpr Wanted kWanted[] = {
    {kIfd0, tag::kImageWidth}, {kIfd0, tag::kImageHeight}, {kIfd0, tag::kMake}, {kIfd0, tag::kModel},
    {kIfd0, tag::kOrientation}, {kIfd0, tag::kModifyDate},
    {kExifIfd, exif_tag::kExposureTime}, {kExifIfd, exif_tag::kFNumber}, {kExifIfd, tag::kIso},
    {kExifIfd, exif_tag::kFocalLength}, {kExifIfd, tag::kDateTimeOriginal}, {kExifIfd, tag::kCreateDate},
    {kExifIfd, tag::kOffsetTime}, {kExifIfd, tag::kOffsetTimeOriginal}, {kExifIfd, tag::kOffsetTimeDigitized},
    {kExifIfd, tag::kSubSecTime}, {kExifIfd, tag::kSubSecTimeOriginal}, {kExifIfd, tag::kSubSecTimeDigitized},
    {kExifIfd, tag::kExifImageWidth}, {kExifIfd, tag::kExifImageHeight}, {kExifIfd, tag::kLensInfo},
    {kExifIfd, tag::kLensMake}, {kExifIfd, tag::kLensModel},
    {kGps, tag::kLatitudeRef}, {kGps, tag::kLatitude}, {kGps, tag::kLongitudeRef}, {kGps, tag::kLongitude},
    {kGps, tag::kAltitudeRef}, {kGps, tag::kAltitude}, {kGps, tag::kTimeStamp}, {kGps, tag::kDateStamp},
};

// Matches the group name exactly, including case, and leaves directory untouched when it returns
// false. Groups other than these three are refused, so an image size held in IFD1, which describes
// the thumbnail, cannot pass for the photo's.
bool DirectoryOf(std::string_view group, uint8_t& directory) {
    if (group == "IFD0") directory = kIfd0;
    else if (group == "ExifIFD") directory = kExifIfd;
    else if (group == "GPS") directory = kGps;
    else return false;
    return true;
}

bool IsWanted(uint8_t directory, uint32_t tagNumber) {
    for (const Wanted& wanted : kWanted) {
        if (wanted.directory == directory && wanted.tag == tagNumber) return true;
    }
    return false;
}

// False for empty text, so a missing field fails like one with a letter in it. Compares with '0'
// and '9' directly, which keeps the result independent of the locale.
bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Neither checks for digits nor guards against overflow: test the text first and keep it short
// enough for an int. Empty text gives 0.
int Digits(std::string_view text) {
    int number = 0;
    for (char c : text) number = number * 10 + (c - '0');
    return number;
}

std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The number of one element, rounded as exiftool reads rationals; false
// for a denominator of 0.
bool ElementNumber(const Value& element, double& number) {
    if (!element.ToNumber(number)) return false;
    // Rounding is for fractions alone; whole numbers keep the value ToNumber gave.
    if (element.kind() == Value::Kind::Fraction) number = RoundedAsExiftool(number);
    return true;
}

// The numbers of a value that is a list (or one number).
bool Numbers(const Value* value, std::vector<double>& numbers) {
    // Appends to numbers without clearing it, so pass an empty vector. One unreadable element
    // fails the whole value, and numbers may then hold those before it; use it only after true. An
    // empty list is false too.
    if (value == nullptr) return false;
    // A lone value is copied in here so that the loop below serves both shapes.
    std::vector<Value> single;
    const std::vector<Value>* elements = &single;
    if (value->kind() == Value::Kind::List) elements = &value->AsList();
    else single.push_back(*value);
    for (const Value& element : *elements) {
        double number = 0;
        if (!ElementNumber(element, number)) return false;
        numbers.push_back(number);
    }
    return !numbers.empty();
}

// Gives a value as a non-negative whole number, taking the first element of a list: an ISO list of
// 200 and 400 gives 200. A signed -1, a fraction or a text gives nullopt.
std::optional<uint64_t> WholeOf(const Value* value) {
    if (value == nullptr) return std::nullopt;
    // The test for an empty list keeps the index in bounds. Such a list is then examined as
    // itself, matches neither kind below and ends as nullopt.
    const Value& first = value->kind() == Value::Kind::List && !value->AsList().empty() ? value->AsList()[0] : *value;
    if (first.kind() == Value::Kind::Unsigned) return first.AsUnsigned();
    if (first.kind() == Value::Kind::Signed && first.AsSigned() >= 0) return static_cast<uint64_t>(first.AsSigned());
    return std::nullopt;
}

// A text of nothing but blanks counts as absent, so a result is never empty and Coordinate can
// read its first character without a test. Zero bytes at the end are kept here; the two date
// parsers strip them.
std::optional<std::string> TextOf(const Value* value) {
    if (value == nullptr || value->kind() != Value::Kind::Text) return std::nullopt;
    std::string text = WithoutTrailingBlanks(value->AsText());
    if (text.empty()) return std::nullopt;
    return text;
}

// The leading digits of SubSecTime*.
std::string FractionDigits(const Value* value) {
    // Stops at the first character that is no digit, so "50 " gives "50" and " 50" gives "". The
    // digits stay text because leading zeros matter: "05" is five hundredths, not five tenths.
    if (value == nullptr || value->kind() != Value::Kind::Text) return "";
    const std::string& text = value->AsText();
    size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return text.substr(0, end);
}

// OffsetTime*: "+HH:MM" or "-H:MM" at its start, in minutes.
std::optional<int> OffsetMinutes(const Value* value) {
    // "+05:30" gives 5 * 60 + 30 = 330 and "-3:30" gives -210. Whatever follows the two minute
    // digits is ignored.
    if (value == nullptr || value->kind() != Value::Kind::Text) return std::nullopt;
    const std::string& text = value->AsText();
    if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
    const size_t colon = text.find(':', 1);
    // A colon at index 2 or 3 means one or two hour digits after the sign. The length test makes
    // sure two characters follow the colon, which the minutes view below relies on.
    if (colon == std::string::npos || colon < 2 || colon > 3 || text.size() < colon + 3) return std::nullopt;
    const std::string_view hours(text.data() + 1, colon - 1);
    const std::string_view minutes(text.data() + colon + 1, 2);
    if (!IsDigits(hours) || !IsDigits(minutes)) return std::nullopt;
    const int total = Digits(hours) * 60 + Digits(minutes);
    return text[0] == '-' ? -total : total;
}

// A day that the calendar has (no 30 February), in years 1 to 9999, so
// that every host can make a date of it.
bool IsCalendarDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes kDays below.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 29 February passes in 2000, which 400 divides, but not in 1900, where the limit stays 28.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// GPSDateStamp: four, two and two digits with anything but digits between
// them, zero bytes at the end ignored.
bool ParseGpsDate(std::string_view text, DateTimeParts& parts) {
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::vector<std::string_view> groups;
    size_t at = 0;
    // A fourth group already rules the date out, so the scan stops there instead of splitting the
    // rest of a long text. "2023:07:14" and "2023-07-14" both give three groups.
    while (at < text.size() && groups.size() < 4) {
        while (at < text.size() && (text[at] < '0' || text[at] > '9')) ++at;
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at > start) groups.push_back(text.substr(start, at - start));
    }
    if (groups.size() != 3 || groups[0].size() != 4 || groups[1].size() != 2 || groups[2].size() != 2) return false;
    // parts is written before the calendar check, so after false its date may hold rejected
    // numbers.
    parts.year = Digits(groups[0]);
    parts.month = Digits(groups[1]);
    parts.day = Digits(groups[2]);
    return IsCalendarDate(parts.year, parts.month, parts.day);
}

// GPSTimeStamp's hours, minutes and seconds as a time of day, carried as
// exiftool carries them (seconds to nine decimals, trailing zeros dropped).
bool ParseGpsTime(const Value* value, DateTimeParts& parts) {
    std::vector<double> numbers;
    if (!Numbers(value, numbers) || numbers.size() != 3) return false;
    // The three numbers are summed before being split again, so fractions and excess carry over:
    // 12.5, 0, 0 becomes 12:30:00 and 1, 90, 0 becomes 02:30:00.
    double total = (numbers[0] * 60 + numbers[1]) * 60 + numbers[2];
    // Written as a negation so that NaN fails as well. The upper bound keeps the conversions to
    // int below in range.
    if (!(total >= 0) || total >= 86400.0) return false;
    int hours = static_cast<int>(total / 3600);
    total -= hours * 3600.0;
    int minutes = static_cast<int>(total / 60);
    total -= minutes * 60.0;
    char seconds[32];
    // Two digits, a point and nine decimals fill the width of 12: 5.25 becomes "05.250000000".
    std::snprintf(seconds, sizeof seconds, "%012.9f", total);
    std::string text = seconds;
    // Printing can round up to a full minute, so the printed text is tested, not total. With
    // 59.9999999999 seconds left at 10:59 the text reads "60.000000000"; the seconds become "00",
    // the minutes wrap to 0 and the hour becomes 11.
    if (std::strtod(seconds, nullptr) >= 60) {
        text = "00";
        if (++minutes >= 60) {
            minutes -= 60;
            ++hours;
        }
    }
    const size_t point = text.find('.');
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Reached when rounding carries 23:59:59.9999999999 into hour 24. That time would belong to
    // the next day, and the date is not adjusted here.
    if (hours > 23) return false;  // no time of day
    parts.hour = hours;
    parts.minute = minutes;
    // Seconds are the part before the point. After a carry the text is just "00", without a point,
    // and the fraction is empty.
    parts.second = Digits(text.substr(0, point == std::string::npos ? text.size() : point));
    parts.fraction = fraction;
    return true;
}

void AppendTwo(std::string& out, int number) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    out += text;
}

}  // namespace

// Accepts one fixed layout of 19 characters once trailing spaces and zero bytes are gone. The
// length is tested first, which keeps the fixed indexes and the substr calls in bounds.
bool ParseExifDateTime(std::string_view text, DateTimeParts& parts) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return false;
    }
    const std::string_view fields[] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2),
                                       text.substr(11, 2), text.substr(14, 2), text.substr(17, 2)};
    for (std::string_view field : fields) {
        if (!IsDigits(field)) return false;
    }
    // Filled before the ranges are checked, so parts is meaningful only after true. A date of all
    // zeros passes the digit test but fails on year 0, and second 60 is refused.
    parts.year = Digits(fields[0]);
    parts.month = Digits(fields[1]);
    parts.day = Digits(fields[2]);
    parts.hour = Digits(fields[3]);
    parts.minute = Digits(fields[4]);
    parts.second = Digits(fields[5]);
    return IsCalendarDate(parts.year, parts.month, parts.day) && parts.hour <= 23 && parts.minute <= 59 &&
           parts.second <= 59;
}

std::string DateTimeParts::Iso() const {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT", year, month, day);
    std::string out = date;
    AppendTwo(out, hour);
    out += ':';
    AppendTwo(out, minute);
    out += ':';
    AppendTwo(out, second);
    if (!fraction.empty()) out += "." + fraction;
    // utc takes precedence, so an offset set beside it is not written.
    if (utc) {
        out += 'Z';
    } else if (offsetMinutes) {
        // The sign is written on its own and the digits come from the magnitude. For -210 this
        // gives "-03:30"; dividing the negative number would put a second minus sign into the
        // minutes.
        const int minutes = *offsetMinutes < 0 ? -*offsetMinutes : *offsetMinutes;
        out += *offsetMinutes < 0 ? '-' : '+';
        AppendTwo(out, minutes / 60);
        out += ':';
        AppendTwo(out, minutes % 60);
    }
    return out;
}

// Pads on the right, as the digits are decimals: "5" becomes "500000", half a second. More than
// six digits are cut, not rounded, so "1234567" gives 123456.
int DateTimeParts::Microseconds() const {
    std::string digits = fraction.substr(0, 6);
    while (digits.size() < 6) digits += '0';
    return Digits(digits);
}

// The cheap tests run first, so ExifValue converts only items that can be kept.
void PhotoComposites::Add(const ItemView& item) {
    uint8_t directory = 0;
    if (!IsExifItem(item) || !DirectoryOf(item.group, directory) || !IsWanted(directory, item.tag)) return;
    if (Find(directory, item.tag) != nullptr) return;  // the first of a repeated tag counts
    Value value = ExifValue(item);
    // An empty value is not stored, which leaves the place open for a later item with the same
    // tag.
    if (value.empty()) return;
    kept_.push_back({directory, item.tag, std::move(value)});
}

// The pointer leads into kept_ and holds only until the next Add, whose push_back may move the
// elements. Use it at once and do not store it.
const Value* PhotoComposites::Find(uint8_t directory, uint32_t tagNumber) const {
    for (const Kept& kept : kept_) {
        if (kept.directory == directory && kept.tag == tagNumber) return &kept.value;
    }
    return nullptr;
}

// Needs the reference letter as well as one to three numbers; without the letter the hemisphere is
// unknown and nothing is returned.
std::optional<double> PhotoComposites::Coordinate(uint32_t valueTag, uint32_t refTag, char positive,
                                                  char negative) const {
    std::vector<double> numbers;
    const std::optional<std::string> ref = TextOf(Find(kGps, refTag));
    if (!ref || !Numbers(Find(kGps, valueTag), numbers) || numbers.size() > 3) return std::nullopt;
    // Clearing this bit makes 'n' into 'N'. Only the first letter is read, so "North" works as "N"
    // does.
    const char letter = static_cast<char>((*ref)[0] & ~0x20);  // upper case
    if (letter != positive && letter != negative) return std::nullopt;
    // Missing minutes and seconds count as 0, so a lone 40.5 stays 40.5. With 40, 26 and 46.8 the
    // result is about 40.44633, negated for the negative letter.
    numbers.resize(3, 0.0);
    const double degrees = numbers[0] + (numbers[1] + numbers[2] / 60) / 60;
    return letter == negative ? -degrees : degrees;
}

std::optional<double> PhotoComposites::Latitude() const {
    return Coordinate(tag::kLatitude, tag::kLatitudeRef, 'N', 'S');
}

std::optional<double> PhotoComposites::Longitude() const {
    return Coordinate(tag::kLongitude, tag::kLongitudeRef, 'E', 'W');
}

std::optional<double> PhotoComposites::Altitude() const {
    std::vector<double> numbers;
    const std::optional<uint64_t> ref = WholeOf(Find(kGps, tag::kAltitudeRef));
    if (!ref || *ref > 1 || !Numbers(Find(kGps, tag::kAltitude), numbers) || numbers.size() != 1) return std::nullopt;
    // Reference 1 means below sea level. The magnitude is taken first so that a stored -12.5 and a
    // stored 12.5 both give -12.5.
    return *ref == 1 ? -std::fabs(numbers[0]) : numbers[0];
}

std::optional<GpsPosition> PhotoComposites::Position() const {
    const std::optional<double> latitude = Latitude();
    const std::optional<double> longitude = Longitude();
    if (!latitude || !longitude) return std::nullopt;
    // A missing altitude leaves the position valid.
    return GpsPosition{*latitude, *longitude, Altitude()};
}

std::optional<DateTimeParts> PhotoComposites::GpsTime() const {
    const std::optional<std::string> date = TextOf(Find(kGps, tag::kDateStamp));
    DateTimeParts parts;
    // The two parsers fill different members of the same parts, the date first and then the time.
    // Both must succeed, since neither alone fixes a moment.
    if (!date || !ParseGpsDate(*date, parts) || !ParseGpsTime(Find(kGps, tag::kTimeStamp), parts)) return std::nullopt;
    parts.utc = true;
    return parts;
}

std::optional<DateTimeParts> PhotoComposites::TimeOf(uint8_t directory, uint32_t dateTag, uint32_t subSecTag,
                                                     uint32_t offsetTag) const {
    const std::optional<std::string> text = TextOf(Find(directory, dateTag));
    DateTimeParts parts;
    if (!text || !ParseExifDateTime(*text, parts)) return std::nullopt;
    // Fraction and offset are looked up in the Exif directory whatever directory holds the date:
    // ModifyDate sits in IFD0 but its companions do not. Either may be missing without voiding the
    // date.
    parts.fraction = FractionDigits(Find(kExifIfd, subSecTag));
    parts.offsetMinutes = OffsetMinutes(Find(kExifIfd, offsetTag));
    return parts;
}

std::optional<DateTimeParts> PhotoComposites::Taken() const {
    return TimeOf(kExifIfd, tag::kDateTimeOriginal, tag::kSubSecTimeOriginal, tag::kOffsetTimeOriginal);
}

std::optional<DateTimeParts> PhotoComposites::Digitized() const {
    return TimeOf(kExifIfd, tag::kCreateDate, tag::kSubSecTimeDigitized, tag::kOffsetTimeDigitized);
}

std::optional<DateTimeParts> PhotoComposites::Modified() const {
    return TimeOf(kIfd0, tag::kModifyDate, tag::kSubSecTime, tag::kOffsetTime);
}

std::optional<uint64_t> PhotoComposites::Width() const {
    // The fallback applies when the Exif value is missing or no whole number; a stored 0 counts as
    // found. Height decides separately, so the two can come from different directories.
    if (const std::optional<uint64_t> width = WholeOf(Find(kExifIfd, tag::kExifImageWidth))) return width;
    return WholeOf(Find(kIfd0, tag::kImageWidth));
}

std::optional<uint64_t> PhotoComposites::Height() const {
    if (const std::optional<uint64_t> height = WholeOf(Find(kExifIfd, tag::kExifImageHeight))) return height;
    return WholeOf(Find(kIfd0, tag::kImageHeight));
}

std::optional<std::string> PhotoComposites::Make() const { return TextOf(Find(kIfd0, tag::kMake)); }
std::optional<std::string> PhotoComposites::Model() const { return TextOf(Find(kIfd0, tag::kModel)); }
std::optional<std::string> PhotoComposites::LensMake() const { return TextOf(Find(kExifIfd, tag::kLensMake)); }
std::optional<std::string> PhotoComposites::LensModel() const { return TextOf(Find(kExifIfd, tag::kLensModel)); }

std::optional<std::pair<double, double>> PhotoComposites::FocalRange() const {
    const Value* info = Find(kExifIfd, tag::kLensInfo);
    if (info == nullptr || info->kind() != Value::Kind::List || info->AsList().size() != 4) return std::nullopt;
    double shortest = 0, longest = 0;
    // Only the two focal lengths are read, so unreadable apertures in the last two elements do not
    // void the range.
    if (!ElementNumber(info->AsList()[0], shortest) || !ElementNumber(info->AsList()[1], longest)) return std::nullopt;
    // A lens of fixed focal length, such as 50 to 50, passes.
    if (!(shortest > 0) || longest < shortest) return std::nullopt;
    return std::make_pair(shortest, longest);
}

std::optional<uint64_t> PhotoComposites::Orientation() const { return WholeOf(Find(kIfd0, tag::kOrientation)); }

// Returns the stored fraction instead of going through Numbers, which would round it: 1/60 stays
// exactly 1/60. Values of another kind are not converted.
std::optional<Rational> PhotoComposites::ExposureTime() const {
    const Value* value = Find(kExifIfd, exif_tag::kExposureTime);
    if (value == nullptr || value->kind() != Value::Kind::Fraction || value->AsFraction().denominator == 0) {
        return std::nullopt;
    }
    return value->AsFraction();
}

std::optional<double> PhotoComposites::FNumber() const {
    std::vector<double> numbers;
    // Exactly one number above 0 is accepted, and the negated comparison turns NaN away as well.
    // FocalLength applies the same test.
    if (!Numbers(Find(kExifIfd, exif_tag::kFNumber), numbers) || numbers.size() != 1 || !(numbers[0] > 0)) {
        return std::nullopt;
    }
    return numbers[0];
}

std::optional<uint64_t> PhotoComposites::Iso() const { return WholeOf(Find(kExifIfd, tag::kIso)); }

std::optional<double> PhotoComposites::FocalLength() const {
    std::vector<double> numbers;
    if (!Numbers(Find(kExifIfd, exif_tag::kFocalLength), numbers) || numbers.size() != 1 || !(numbers[0] > 0)) {
        return std::nullopt;
    }
    return numbers[0];
}

}  // namespace zhost
