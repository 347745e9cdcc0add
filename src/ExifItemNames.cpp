// The names of ZarvoRead's Exif items: exiftool's tag names for the tags of
// TIFF 6.0, Exif 2.32 (IFD0 and IFD1, the Exif directory, the Interop
// directory with the DCF tags) and GPS, and a few written by common
// software (Windows' XP tags and Rating, PrintIM, Padding), spelled as
// exiftool spells them, since those are the names users search by.
#include "ExifItemNames.h"

#include "ExifFormat.h"

namespace zarvo::exif {
namespace {

// Every directory but GPS, sorted by tag. Where exiftool's name depends on
// the file type or the directory (0x0111, 0x0117, 0x0201, 0x0202), the
// name it gives in a JPEG's IFD1 stands for every directory; the maker note
// has its generic name, the one exiftool extracts it by.
constexpr TagName kExifNames[] = {
    {0x0001, "InteropIndex"},
    {0x0002, "InteropVersion"},
    {0x00FE, "SubfileType"},
    {0x00FF, "OldSubfileType"},
    {0x0100, "ImageWidth"},
    {0x0101, "ImageHeight"},
    {0x0102, "BitsPerSample"},
    {0x0103, "Compression"},
    {0x0106, "PhotometricInterpretation"},
    {0x0107, "Thresholding"},
    {0x0108, "CellWidth"},
    {0x0109, "CellLength"},
    {0x010A, "FillOrder"},
    {0x010D, "DocumentName"},
    {0x010E, "ImageDescription"},
    {0x010F, "Make"},
    {0x0110, "Model"},
    {0x0111, "StripOffsets"},
    {0x0112, "Orientation"},
    {0x0115, "SamplesPerPixel"},
    {0x0116, "RowsPerStrip"},
    {0x0117, "StripByteCounts"},
    {0x0118, "MinSampleValue"},
    {0x0119, "MaxSampleValue"},
    {0x011A, "XResolution"},
    {0x011B, "YResolution"},
    {0x011C, "PlanarConfiguration"},
    {0x011D, "PageName"},
    {0x011E, "XPosition"},
    {0x011F, "YPosition"},
    {0x0120, "FreeOffsets"},
    {0x0121, "FreeByteCounts"},
    {0x0122, "GrayResponseUnit"},
    {0x0123, "GrayResponseCurve"},
    {0x0124, "T4Options"},
    {0x0125, "T6Options"},
    {0x0128, "ResolutionUnit"},
    {0x0129, "PageNumber"},
    {0x012D, "TransferFunction"},
    {0x0131, "Software"},
    {0x0132, "ModifyDate"},
    {0x013B, "Artist"},
    {0x013C, "HostComputer"},
    {0x013D, "Predictor"},
    {0x013E, "WhitePoint"},
    {0x013F, "PrimaryChromaticities"},
    {0x0140, "ColorMap"},
    {0x0141, "HalftoneHints"},
    {0x0142, "TileWidth"},
    {0x0143, "TileLength"},
    {0x0144, "TileOffsets"},
    {0x0145, "TileByteCounts"},
    {0x0146, "BadFaxLines"},
    {0x0147, "CleanFaxData"},
    {0x0148, "ConsecutiveBadFaxLines"},
    {0x014A, "SubIFD"},
    {0x014C, "InkSet"},
    {0x014D, "InkNames"},
    {0x014E, "NumberofInks"},
    {0x0150, "DotRange"},
    {0x0151, "TargetPrinter"},
    {0x0152, "ExtraSamples"},
    {0x0153, "SampleFormat"},
    {0x0154, "SMinSampleValue"},
    {0x0155, "SMaxSampleValue"},
    {0x0156, "TransferRange"},
    {0x015B, "JPEGTables"},
    {0x0200, "JPEGProc"},
    {0x0201, "ThumbnailOffset"},
    {0x0202, "ThumbnailLength"},
    {0x0203, "JPEGRestartInterval"},
    {0x0205, "JPEGLosslessPredictors"},
    {0x0206, "JPEGPointTransforms"},
    {0x0207, "JPEGQTables"},
    {0x0208, "JPEGDCTables"},
    {0x0209, "JPEGACTables"},
    {0x0211, "YCbCrCoefficients"},
    {0x0212, "YCbCrSubSampling"},
    {0x0213, "YCbCrPositioning"},
    {0x0214, "ReferenceBlackWhite"},
    {0x02BC, "ApplicationNotes"},
    {0x1000, "RelatedImageFileFormat"},
    {0x1001, "RelatedImageWidth"},
    {0x1002, "RelatedImageHeight"},
    {0x4746, "Rating"},
    {0x4749, "RatingPercent"},
    {0x8298, "Copyright"},
    {0x829A, "ExposureTime"},
    {0x829D, "FNumber"},
    {0x83BB, "IPTC-NAA"},
    {0x8649, "PhotoshopSettings"},
    {0x8769, "ExifOffset"},
    {0x8773, "ICC_Profile"},
    {0x8822, "ExposureProgram"},
    {0x8824, "SpectralSensitivity"},
    {0x8825, "GPSInfo"},
    {0x8827, "ISO"},
    {0x8828, "Opto-ElectricConvFactor"},
    {0x8829, "Interlace"},
    {0x882A, "TimeZoneOffset"},
    {0x882B, "SelfTimerMode"},
    {0x8830, "SensitivityType"},
    {0x8831, "StandardOutputSensitivity"},
    {0x8832, "RecommendedExposureIndex"},
    {0x8833, "ISOSpeed"},
    {0x8834, "ISOSpeedLatitudeyyy"},
    {0x8835, "ISOSpeedLatitudezzz"},
    {0x9000, "ExifVersion"},
    {0x9003, "DateTimeOriginal"},
    {0x9004, "CreateDate"},
    {0x9010, "OffsetTime"},
    {0x9011, "OffsetTimeOriginal"},
    {0x9012, "OffsetTimeDigitized"},
    {0x9101, "ComponentsConfiguration"},
    {0x9102, "CompressedBitsPerPixel"},
    {0x9201, "ShutterSpeedValue"},
    {0x9202, "ApertureValue"},
    {0x9203, "BrightnessValue"},
    {0x9204, "ExposureCompensation"},
    {0x9205, "MaxApertureValue"},
    {0x9206, "SubjectDistance"},
    {0x9207, "MeteringMode"},
    {0x9208, "LightSource"},
    {0x9209, "Flash"},
    {0x920A, "FocalLength"},
    {0x9214, "SubjectArea"},
    {0x927C, "MakerNotes"},
    {0x9286, "UserComment"},
    {0x9290, "SubSecTime"},
    {0x9291, "SubSecTimeOriginal"},
    {0x9292, "SubSecTimeDigitized"},
    {0x9400, "AmbientTemperature"},
    {0x9401, "Humidity"},
    {0x9402, "Pressure"},
    {0x9403, "WaterDepth"},
    {0x9404, "Acceleration"},
    {0x9405, "CameraElevationAngle"},
    {0x9C9B, "XPTitle"},
    {0x9C9C, "XPComment"},
    {0x9C9D, "XPAuthor"},
    {0x9C9E, "XPKeywords"},
    {0x9C9F, "XPSubject"},
    {0xA000, "FlashpixVersion"},
    {0xA001, "ColorSpace"},
    {0xA002, "ExifImageWidth"},
    {0xA003, "ExifImageHeight"},
    {0xA004, "RelatedSoundFile"},
    {0xA005, "InteropOffset"},
    {0xA20B, "FlashEnergy"},
    {0xA20C, "SpatialFrequencyResponse"},
    {0xA20E, "FocalPlaneXResolution"},
    {0xA20F, "FocalPlaneYResolution"},
    {0xA210, "FocalPlaneResolutionUnit"},
    {0xA214, "SubjectLocation"},
    {0xA215, "ExposureIndex"},
    {0xA217, "SensingMethod"},
    {0xA300, "FileSource"},
    {0xA301, "SceneType"},
    {0xA302, "CFAPattern"},
    {0xA401, "CustomRendered"},
    {0xA402, "ExposureMode"},
    {0xA403, "WhiteBalance"},
    {0xA404, "DigitalZoomRatio"},
    {0xA405, "FocalLengthIn35mmFormat"},
    {0xA406, "SceneCaptureType"},
    {0xA407, "GainControl"},
    {0xA408, "Contrast"},
    {0xA409, "Saturation"},
    {0xA40A, "Sharpness"},
    {0xA40B, "DeviceSettingDescription"},
    {0xA40C, "SubjectDistanceRange"},
    {0xA420, "ImageUniqueID"},
    {0xA430, "OwnerName"},
    {0xA431, "SerialNumber"},
    {0xA432, "LensInfo"},
    {0xA433, "LensMake"},
    {0xA434, "LensModel"},
    {0xA435, "LensSerialNumber"},
    {0xA460, "CompositeImage"},
    {0xA461, "CompositeImageCount"},
    {0xA462, "CompositeImageExposureTimes"},
    {0xC4A5, "PrintIM"},
    {0xEA1C, "Padding"},
    {0xEA1D, "OffsetSchema"},
};

// The GPS directory (0x0000 to 0x001F), sorted by tag.
constexpr TagName kGpsNames[] = {
    {0x0000, "GPSVersionID"},
    {0x0001, "GPSLatitudeRef"},
    {0x0002, "GPSLatitude"},
    {0x0003, "GPSLongitudeRef"},
    {0x0004, "GPSLongitude"},
    {0x0005, "GPSAltitudeRef"},
    {0x0006, "GPSAltitude"},
    {0x0007, "GPSTimeStamp"},
    {0x0008, "GPSSatellites"},
    {0x0009, "GPSStatus"},
    {0x000A, "GPSMeasureMode"},
    {0x000B, "GPSDOP"},
    {0x000C, "GPSSpeedRef"},
    {0x000D, "GPSSpeed"},
    {0x000E, "GPSTrackRef"},
    {0x000F, "GPSTrack"},
    {0x0010, "GPSImgDirectionRef"},
    {0x0011, "GPSImgDirection"},
    {0x0012, "GPSMapDatum"},
    {0x0013, "GPSDestLatitudeRef"},
    {0x0014, "GPSDestLatitude"},
    {0x0015, "GPSDestLongitudeRef"},
    {0x0016, "GPSDestLongitude"},
    {0x0017, "GPSDestBearingRef"},
    {0x0018, "GPSDestBearing"},
    {0x0019, "GPSDestDistanceRef"},
    {0x001A, "GPSDestDistance"},
    {0x001B, "GPSProcessingMethod"},
    {0x001C, "GPSAreaInformation"},
    {0x001D, "GPSDateStamp"},
    {0x001E, "GPSDifferential"},
    {0x001F, "GPSHPositioningError"},
};

static_assert(IsSortedByTag(kExifNames), "one entry for each tag, in order");
static_assert(IsSortedByTag(kGpsNames), "one entry for each tag, in order");

// A table of names by tag for lookups without a search: open addressing
// over 512 slots, built at compile time. A tag's first slot is its
// Fibonacci hash; the slots after it are tried in turn until the tag or an
// empty slot comes. The slots are never half full, so every lookup ends
// after a few tries.
constexpr unsigned kSlotBits = 9;
constexpr size_t kSlots = size_t{1} << kSlotBits;

struct TagSlots {
    uint8_t entry[kSlots];  // the entry's index in the name table plus 1; 0 for an empty slot
};

constexpr size_t FirstSlot(uint16_t tag) noexcept { return (uint32_t{tag} * 40503u & 0xFFFFu) >> (16 - kSlotBits); }

template <size_t N>
constexpr TagSlots SlotsOf(const TagName (&names)[N]) {
    static_assert(N < 255 && 2 * N < kSlots, "an entry index fits a byte, and the slots stay under half full");
    TagSlots slots{};
    for (size_t i = 0; i < N; ++i) {
        size_t slot = FirstSlot(names[i].tag);
        while (slots.entry[slot] != 0) slot = (slot + 1) % kSlots;
        slots.entry[slot] = static_cast<uint8_t>(i + 1);
    }
    return slots;
}

constexpr TagSlots kExifSlots = SlotsOf(kExifNames);
constexpr TagSlots kGpsSlots = SlotsOf(kGpsNames);

template <size_t N>
const char* FindName(const TagName (&names)[N], const TagSlots& slots, uint16_t tag) noexcept {
    size_t slot = FirstSlot(tag);
    for (size_t tries = 0; tries < kSlots; ++tries, slot = (slot + 1) % kSlots) {
        const uint8_t entry = slots.entry[slot];
        if (entry == 0) return nullptr;
        if (names[entry - 1].tag == tag) return names[entry - 1].name;
    }
    return nullptr;
}

// exiftool's names for the image tags outside IFD1, where they locate some
// other image than the thumbnail.
constexpr TagName kOtherImageNames[] = {
    {0x0201, "OtherImageStart"},
    {0x0202, "OtherImageLength"},
};

const char* KnownName(uint16_t tag, TagNames names) noexcept {
    if (names == TagNames::Gps) return FindName(kGpsNames, kGpsSlots, tag);
    if (names == TagNames::Image) {
        for (const TagName& other : kOtherImageNames) {
            if (other.tag == tag) return other.name;
        }
    }
    return FindName(kExifNames, kExifSlots, tag);
}

}  // namespace

size_t KnownNameCount(TagNames names) noexcept {
    // The image tags' other names stand for the table's own.
    return names == TagNames::Gps ? sizeof kGpsNames / sizeof kGpsNames[0] : sizeof kExifNames / sizeof kExifNames[0];
}

ItemNameText::ItemNameText(uint16_t tag, TagNames names) noexcept : known_(KnownName(tag, names)) {
    if (known_ != nullptr) return;
    static constexpr char kHex[] = "0123456789abcdef";
    const char* prefix = names == TagNames::Gps ? "GPS_0x" : "Exif_0x";
    size_t at = 0;
    for (; prefix[at] != '\0'; ++at) unknown_[at] = prefix[at];
    for (int i = 0; i < 4; ++i) unknown_[at++] = kHex[(tag >> (12 - 4 * i)) & 0xF];
    unknown_[at] = '\0';
}

}  // namespace zarvo::exif
