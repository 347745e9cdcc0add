// The names of the Exif tags as the host receives them: the library's
// table, and "Unknow:$XXXX" for every other tag.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace zarvo_test {
namespace exif {

// Maps Exif tag names back to their numbers. TagOfName searches the table from NamedTags first and
// parses the hexadecimal form only when no entry matches. The lookup runs from name to number
// only, so it can use a plain linear scan. The table is constant once built, and the two functions
// share no other state.
struct NamedTag {
    uint16_t tag;
    const char* name;
};

inline const std::vector<NamedTag>& NamedTags() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<NamedTag> table = {
        {0x0100, "SubImageWidth"}, {0x0101, "SubImageLength"}, {0x0102, "SubImageBitsPerSample"},
        {0x0103, "Compression"}, {0x0106, "PhotometricInterpretation"}, {0x010E, "ImageDescription"},
        {0x010F, "Make"}, {0x0110, "Model"}, {0x0111, "StripOffsets"}, {0x0112, "Orientation"},
        {0x0115, "SamplesPerPixel"}, {0x0116, "RowsPerStrip"}, {0x0117, "StripByteConunts"},
        {0x011A, "XResolution"}, {0x011B, "YResolution"}, {0x011C, "PlanarConfiguration"},
        {0x0128, "ResolutionUnit"}, {0x0131, "Software"}, {0x0132, "DateTime"}, {0x013E, "WhitePoint"},
        {0x013F, "PrimaryChromaticities"}, {0x0201, "JpegIFOffset"}, {0x0202, "JpegIFByteCount"},
        {0x0211, "YCbCrCoefficients"}, {0x0212, "YCbCrSubSampling"}, {0x0213, "YCbCrPositioning"},
        {0x0214, "ReferenceBlackWhite"}, {0x8298, "Copyright"}, {0x829A, "ExposureTime"},
        {0x829D, "FNumber"}, {0x8822, "ExposureProgram"}, {0x8827, "ISOSpeedRatings"},
        {0x9000, "ExifVersion"}, {0x9003, "DateTimeOriginal"}, {0x9004, "DateTimeDigitized"},
        {0x9101, "ComponentConfiguration"}, {0x9102, "CompressedBitsPerPixel"},
        {0x9201, "ShutterSpeedValue"}, {0x9202, "ApertureValue"}, {0x9203, "BrightnessValue"},
        {0x9204, "ExposureBiasValue"}, {0x9205, "MaxApertureValue"}, {0x9206, "SubjectDistance"},
        {0x9207, "MeteringMode"}, {0x9208, "LightSource"}, {0x9209, "Flash"}, {0x920A, "FocalLength"},
        {0x927C, "MakerNote"}, {0x9286, "UserComment"}, {0xA000, "FlashPixVersion"},
        {0xA001, "ColorSpace"}, {0xA002, "ExifImageWidth"}, {0xA003, "ExifImageHeight"},
        {0xA004, "RelatedSoundFile"}, {0xA20E, "FocalPlaneXResolution"},
        {0xA20F, "FocalPlaneYResolution"}, {0xA210, "FocalPlaneResolutionUnit"},
        {0xA217, "SensingMethod"}, {0xA300, "FileSource"}, {0xA301, "SceneType"},
        {0xA401, "CustomRendered"}, {0xA402, "ExposureMode"}, {0xA403, "WhiteBalance"},
        {0xA404, "DigitalZoomRatio"}, {0xA405, "FocalLengthIn35mmFilm"}, {0xA406, "SceneCaptureType"},
        {0xA407, "GainControl"}, {0xA408, "Contrast"}, {0xA409, "Saturation"}, {0xA40A, "Sharpness"},
        {0xA40B, "DeviceSettingDescription"}, {0xA40C, "SubjectDistanceRange"},
    };
    return table;
}

// The tag a host-visible name stands for: a table name, or "Unknow:$XXXX";
// -1 for anything else.
inline int32_t TagOfName(const std::string& name) {
    for (const NamedTag& t : NamedTags()) {
        // Compares the characters, not the pointers, and case counts, so an entry must be spelled
        // exactly as the host receives it.
        if (name == t.name) return t.tag;
    }
    // Twelve characters are the eight of the prefix plus four digits. "Unknow:$9999" gives 0x9999,
    // which is 39321, and "Unknow:$0100" gives 256, the same as "SubImageWidth".
    if (name.size() == 12 && name.compare(0, 8, "Unknow:$") == 0) {
        try {
            size_t used = 0;
            const unsigned long tag = std::stoul(name.substr(8), &used, 16);
            // stoul stops quietly at the first character it cannot use: "12G4" leaves used at 2
            // and is refused here. With no leading digit, as in "GGGG", it throws instead, and the
            // empty handler lets control reach the -1 below.
            if (used == 4) return static_cast<int32_t>(tag);
        } catch (const std::exception&) {
        }
    }
    // Tags are 16 bits wide, so even 0xFFFF widens to 65535 and no table entry can be mistaken for
    // -1.
    return -1;
}

}  // namespace exif
}  // namespace zarvo_test
