// The typed value of an Exif item and its words, as exiftool reads them:
//
//   ExifValue: the value exiftool -n shows. Integers (unsigned or signed),
//     rationals (exact, Value::Kind::Fraction), FLOAT and DOUBLE as reals,
//     a list where the count is more than 1, ASCII as its text up to the
//     first zero. For the UNDEFINED tags whose meaning Exif fixes: the
//     versions (ExifVersion, FlashpixVersion, InteropVersion) as their
//     text ("0232"), UserComment decoded by its character code,
//     ComponentsConfiguration as its bytes, SceneType and FileSource as a
//     number. The APEX tags as what they mean: ShutterSpeedValue in
//     seconds (2^-v), ApertureValue and MaxApertureValue as f-numbers
//     (2^(v/2)). Any other UNDEFINED data stays bytes.
//   ExifPrint: the words exiftool prints by default, for the tags whose
//     print differs from their value: the coded tags of ExifWords.h,
//     ComponentsConfiguration, ExposureTime and ShutterSpeedValue ("1/60"),
//     FNumber ("2.8"), ApertureValue and MaxApertureValue ("2.8"),
//     FocalLength ("35.0 mm"), GPSVersionID ("2.3.0.0").
//
// Both read only the item's bytes, within data_size, in its byte order:
// a count larger than the bytes gives only the elements that are there.
#ifndef ZARVO_HOST_EXIF_VALUES_H
#define ZARVO_HOST_EXIF_VALUES_H

#include <optional>
#include <string>

#include "ItemView.h"
#include "Value.h"

namespace zhost {

// Nothing (Value::Kind::None) for an item not read, a count of 0 (but
// ASCII: ""), an unknown field type, or an f-number of APEX over a
// denominator of 0. ShutterSpeedValue that is no number (a denominator of
// 0, 100 stops or more) is 0, as exiftool gives it.
Value ExifValue(const ItemView& item);

// The item's value as stored, element by element, without the decoded
// forms above (UNDEFINED data as bytes).
Value ExifStoredValue(const ItemView& item);

std::optional<std::string> ExifPrint(const ItemView& item);
// The same, from the value ExifValue gave for the item.
std::optional<std::string> ExifPrintOf(const ItemView& item, const Value& value);

// exiftool's print of an exposure time in seconds: "1/60" below 0.25 s,
// else one decimal without a trailing ".0" ("0.3", "4").
std::string ExposureTimeText(double seconds);
// exiftool's print of an f-number: one decimal ("2.8"), two below 1.
std::string FNumberText(double fNumber);

// A number rounded to 10 significant digits, as exiftool reads every
// rational before it converts it.
double RoundedAsExiftool(double value);

// The Exif tag numbers the decoders know by name.
namespace exif_tag {
constexpr uint32_t kInteropVersion = 0x0002;  // InteropIFD
constexpr uint32_t kGpsVersionId = 0x0000;    // GPS
constexpr uint32_t kExposureTime = 0x829A;
constexpr uint32_t kFNumber = 0x829D;
constexpr uint32_t kExifVersion = 0x9000;
constexpr uint32_t kComponentsConfiguration = 0x9101;
constexpr uint32_t kShutterSpeedValue = 0x9201;
constexpr uint32_t kApertureValue = 0x9202;
constexpr uint32_t kMaxApertureValue = 0x9205;
constexpr uint32_t kFocalLength = 0x920A;
constexpr uint32_t kUserComment = 0x9286;
constexpr uint32_t kFlashpixVersion = 0xA000;
constexpr uint32_t kFileSource = 0xA300;
constexpr uint32_t kSceneType = 0xA301;
}  // namespace exif_tag

}  // namespace zhost

#endif  // ZARVO_HOST_EXIF_VALUES_H
