// Test support for the Exif reader: builds JPEG files with an Exif segment
// in either byte order from one description (directories, entries, payloads
// at offsets, a thumbnail), writes them to temporary files, and records what
// EnumExifTags hands to its callback.
//
// Everything here is header-only and uses no POSIX-only call, so the same
// tests build natively and with MinGW.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Zarvo.h"

namespace exif_test {

#if defined(_WIN32)
using ArrayBound = LONG;
#else
using ArrayBound = int32_t;
#endif

using Bytes = std::vector<uint8_t>;

enum class Order { Little, Big };

inline const char* OrderName(Order order) { return order == Order::Little ? "little-endian" : "big-endian"; }

// TIFF 6.0 field types.
enum : uint16_t {
    kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
    kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12,
};

// Appends the low size bytes of number in the given order.
inline void PutNumber(Bytes& out, uint64_t number, unsigned size, Order order) {
    for (unsigned i = 0; i < size; ++i) {
        const unsigned shift = order == Order::Little ? 8 * i : 8 * (size - 1 - i);
        out.push_back(static_cast<uint8_t>(number >> shift));
    }
}

inline void PutNumberAt(Bytes& out, size_t at, uint64_t number, unsigned size, Order order) {
    Bytes encoded;
    PutNumber(encoded, number, size, order);
    std::memcpy(out.data() + at, encoded.data(), size);
}

inline uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline uint64_t DoubleBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One directory entry. Its payload is a list of numbers of `unit` bytes
// each, written in the file's byte order (a rational is two 4-byte numbers),
// so the same entry serves both byte orders. ValueOrOffset is worked out
// when the file is laid out: the payload itself when it takes 4 bytes or
// fewer, else the offset of the payload, unless one of the overrides below
// says otherwise.
struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    unsigned unit = 1;
    std::vector<uint64_t> units;

    // ValueOrOffset exactly as these 4 bytes, in either byte order.
    std::optional<std::array<uint8_t, 4>> storedBytes;
    // ValueOrOffset as this number in the file's byte order (an offset of
    // the test's choosing); the payload is then not written at all.
    std::optional<uint32_t> storedNumber;
    // ValueOrOffset := offset of directory `directory` + adjust.
    int directory = -1;
    // ValueOrOffset := offset of the thumbnail bytes + adjust.
    bool thumbnail = false;
    int64_t adjust = 0;
};

inline Entry Numbers(uint16_t tag, uint16_t type, unsigned unit, std::vector<uint64_t> units, uint32_t count) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.unit = unit;
    e.units = std::move(units);
    e.count = count;
    return e;
}

inline Entry ByteEntry(uint16_t tag, std::vector<uint64_t> values, uint16_t type = kByte) {
    const auto n = static_cast<uint32_t>(values.size());
    return Numbers(tag, type, 1, std::move(values), n);
}

inline Entry ShortEntry(uint16_t tag, std::vector<uint64_t> values, uint16_t type = kShort) {
    const auto n = static_cast<uint32_t>(values.size());
    return Numbers(tag, type, 2, std::move(values), n);
}

inline Entry LongEntry(uint16_t tag, std::vector<uint64_t> values, uint16_t type = kLong) {
    const auto n = static_cast<uint32_t>(values.size());
    return Numbers(tag, type, 4, std::move(values), n);
}

inline Entry RationalEntry(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> values,
                           uint16_t type = kRational) {
    std::vector<uint64_t> units;
    for (const auto& v : values) {
        units.push_back(v.first);
        units.push_back(v.second);
    }
    return Numbers(tag, type, 4, std::move(units), static_cast<uint32_t>(values.size()));
}

inline Entry FloatEntry(uint16_t tag, std::vector<float> values) {
    std::vector<uint64_t> units;
    for (float v : values) units.push_back(FloatBits(v));
    return Numbers(tag, kFloat, 4, std::move(units), static_cast<uint32_t>(values.size()));
}

inline Entry DoubleEntry(uint16_t tag, std::vector<double> values) {
    std::vector<uint64_t> units;
    for (double v : values) units.push_back(DoubleBits(v));
    return Numbers(tag, kDouble, 8, std::move(units), static_cast<uint32_t>(values.size()));
}

// An ASCII entry: the bytes of text and then zero bytes up to count (by
// default the text and one terminating zero).
inline Entry AsciiEntry(uint16_t tag, const std::string& text, std::optional<uint32_t> count = std::nullopt) {
    const uint32_t n = count ? *count : static_cast<uint32_t>(text.size() + 1);
    std::vector<uint64_t> units;
    for (uint32_t i = 0; i < n; ++i) units.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return Numbers(tag, kAscii, 1, std::move(units), n);
}

// An entry with ValueOrOffset given as stored bytes.
inline Entry StoredEntry(uint16_t tag, uint16_t type, uint32_t count, std::array<uint8_t, 4> stored) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.storedBytes = stored;
    return e;
}

// An entry whose ValueOrOffset is the number offset, in the file's order.
inline Entry OffsetEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.storedNumber = offset;
    return e;
}

// A LONG entry pointing at directory `directory` (+ adjust bytes).
inline Entry PointerEntry(uint16_t tag, int directory, int64_t adjust = 0) {
    Entry e = LongEntry(tag, {0});
    e.directory = directory;
    e.adjust = adjust;
    return e;
}

inline Entry ExifPointer(int directory, int64_t adjust = 0) { return PointerEntry(0x8769, directory, adjust); }

// The thumbnail's offset tag, pointing at the builder's thumbnail bytes.
inline Entry ThumbnailOffsetEntry(int64_t adjust = 0) {
    Entry e = LongEntry(0x0201, {0});
    e.thumbnail = true;
    e.adjust = adjust;
    return e;
}

inline Entry ThumbnailLengthEntry(uint32_t length) { return LongEntry(0x0202, {length}); }

struct Directory {
    std::vector<Entry> entries;
    // Next-directory offset: directory `next` (+ nextAdjust), or 0 when -1.
    int next = -1;
    int64_t nextAdjust = 0;
    std::optional<uint32_t> storedNext;
    // An entry count other than the number of entries written.
    std::optional<uint16_t> storedCount;
    // Leave out the next-directory offset (for a directory at the very end).
    bool omitNext = false;
};

// Where things landed, as offsets from the TIFF header.
struct Layout {
    std::vector<uint32_t> directories;
    uint32_t thumbnail = 0;
    // Offsets of the payloads of entries stored away from their entry,
    // per directory and entry (0 when inline).
    std::vector<std::vector<uint32_t>> payloads;
};

// The TIFF structure of an Exif segment: the 8-byte header, the
// directories one after another, then the payloads that do not fit in
// their entries, then the thumbnail.
struct Tiff {
    Order order = Order::Little;
    std::vector<Directory> directories;
    Bytes thumbnail;
    std::optional<uint32_t> storedFirst;  // first-directory offset; else directory 0
    std::array<uint8_t, 2> orderMark{};   // {0,0}: "II" or "MM" by order
    std::optional<uint16_t> storedMagic;  // else 42

    Bytes Build(Layout* where = nullptr) const {
        Layout layout;
        uint32_t at = 8;
        for (const Directory& d : directories) {
            layout.directories.push_back(at);
            at += static_cast<uint32_t>(2 + 12 * d.entries.size() + (d.omitNext ? 0 : 4));
        }
        layout.payloads.resize(directories.size());
        for (size_t i = 0; i < directories.size(); ++i) {
            for (const Entry& e : directories[i].entries) {
                const size_t size = e.units.size() * e.unit;
                const bool away = size > 4 && !e.storedBytes && !e.storedNumber && e.directory < 0 && !e.thumbnail;
                layout.payloads[i].push_back(away ? at : 0);
                if (away) at += static_cast<uint32_t>((size + 1) & ~size_t{1});  // word-aligned, as TIFF asks
            }
        }
        layout.thumbnail = at;

        Bytes out;
        if (orderMark[0] != 0 || orderMark[1] != 0) {
            out.insert(out.end(), orderMark.begin(), orderMark.end());
        } else {
            out.push_back(order == Order::Little ? 'I' : 'M');
            out.push_back(order == Order::Little ? 'I' : 'M');
        }
        PutNumber(out, storedMagic ? *storedMagic : 42, 2, order);
        PutNumber(out, storedFirst ? *storedFirst : (directories.empty() ? 0 : layout.directories[0]), 4, order);

        Bytes data;  // the payload area
        for (size_t i = 0; i < directories.size(); ++i) {
            const Directory& d = directories[i];
            PutNumber(out, d.storedCount ? *d.storedCount : d.entries.size(), 2, order);
            for (size_t j = 0; j < d.entries.size(); ++j) {
                const Entry& e = d.entries[j];
                PutNumber(out, e.tag, 2, order);
                PutNumber(out, e.type, 2, order);
                PutNumber(out, e.count, 4, order);
                Bytes payload;
                for (uint64_t u : e.units) PutNumber(payload, u, e.unit, order);
                if (e.storedBytes) {
                    out.insert(out.end(), e.storedBytes->begin(), e.storedBytes->end());
                } else if (e.storedNumber) {
                    PutNumber(out, *e.storedNumber, 4, order);
                } else if (e.directory >= 0) {
                    const int64_t target = layout.directories.at(static_cast<size_t>(e.directory)) + e.adjust;
                    PutNumber(out, static_cast<uint64_t>(target), 4, order);
                } else if (e.thumbnail) {
                    PutNumber(out, static_cast<uint64_t>(layout.thumbnail + e.adjust), 4, order);
                } else if (payload.size() <= 4) {
                    payload.resize(4, 0);
                    out.insert(out.end(), payload.begin(), payload.end());
                } else {
                    PutNumber(out, layout.payloads[i][j], 4, order);
                    data.insert(data.end(), payload.begin(), payload.end());
                    if (data.size() % 2 != 0) data.push_back(0);
                }
            }
            if (!d.omitNext) {
                uint64_t next = 0;
                if (d.storedNext) {
                    next = *d.storedNext;
                } else if (d.next >= 0) {
                    next = static_cast<uint64_t>(layout.directories.at(static_cast<size_t>(d.next)) + d.nextAdjust);
                }
                PutNumber(out, next, 4, order);
            }
        }
        out.insert(out.end(), data.begin(), data.end());
        out.insert(out.end(), thumbnail.begin(), thumbnail.end());
        if (where != nullptr) *where = layout;
        return out;
    }
};

// The JPEG around an Exif segment.
struct Jpeg {
    bool app0 = true;          // a JFIF APP0 segment of 16 bytes before the APP1 one
    std::string identifier = std::string("Exif\0\0", 6);  // the 6 identifier bytes
    Bytes trailer;             // bytes after the APP1 segment, before FF D9
    bool endMarker = true;

    // The whole file; *tiffBase receives the file position of the TIFF header.
    Bytes Build(const Bytes& tiff, size_t* tiffBase = nullptr) const {
        Bytes out = {0xFF, 0xD8};
        if (app0) {
            const uint8_t jfif[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01,
                                    0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
            out.insert(out.end(), std::begin(jfif), std::end(jfif));
        }
        out.push_back(0xFF);
        out.push_back(0xE1);
        const size_t length = 2 + identifier.size() + tiff.size();
        PutNumber(out, length > 0xFFFF ? 0xFFFF : length, 2, Order::Big);
        out.insert(out.end(), identifier.begin(), identifier.end());
        if (tiffBase != nullptr) *tiffBase = out.size();
        out.insert(out.end(), tiff.begin(), tiff.end());
        out.insert(out.end(), trailer.begin(), trailer.end());
        if (endMarker) {
            out.push_back(0xFF);
            out.push_back(0xD9);
        }
        return out;
    }
};

// A file of the given bytes in the temporary directory, removed again when
// the object goes away.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes) {
        static std::atomic<unsigned> counter{0};
        std::random_device random;
        const std::string name = "zarvo-exif-" + std::to_string(random()) + "-" + std::to_string(counter++) + ".jpg";
        path_ = (std::filesystem::temp_directory_path() / name).string();
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path_);
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

// ---- Recording the callbacks ----

struct Item {
    std::string name;
    VARTYPE vt = VT_EMPTY;
    bool nullText = false;
    std::u16string wide;    // a text value's code units
    std::string text;       // the same, each unit below 256 as one byte, others as '?'
    Bytes bytes;            // a byte array's elements
    int32_t lower = 0;
    int32_t upper = -1;
    bool locked = false;    // the array was locked while the callback ran
    int64_t userData = 0;
};

// Records every item; answers stop at the item with index stopAt. The
// callback finds its recorder through a per-thread pointer, since the 32-bit
// user value of EnumExifTags cannot carry a pointer on a 64-bit host; the
// user value itself is recorded with each item.
class Recorder {
public:
    std::vector<Item> items;
    size_t stopAt = std::numeric_limits<size_t>::max();
    // Called after an item is recorded (for instance to start another
    // enumeration from inside the callback).
    void (*during)(Recorder&) = nullptr;

    EnumResult Run(const char* path, int32_t userData = 0) {
        Recorder* outer = Current();
        Current() = this;
        const EnumResult result = EnumExifTags(path, &Recorder::Callback, userData);
        Current() = outer;
        return result;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Item& item : items) names.push_back(item.name);
        return names;
    }

    // "name=text" for text values, "name=<n bytes>" for arrays.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const Item& item : items) {
            lines.push_back(item.name + "=" +
                            (item.vt == VT_BSTR ? item.text : "<" + std::to_string(item.bytes.size()) + " bytes>"));
        }
        return lines;
    }

    static unsigned char ZARVO_CALL Callback(const char* name, VARIANT value, int64_t userData) {
        Recorder& self = *Current();
        Item item;
        item.name = name;
        item.vt = value.vt;
        item.userData = userData;
        if (value.vt == VT_BSTR) {
            item.nullText = value.bstrVal == nullptr;
            const uint32_t length = SysStringLen(value.bstrVal);
            for (uint32_t i = 0; i < length; ++i) {
                const auto unit = static_cast<char16_t>(value.bstrVal[i]);
                item.wide += unit;
                item.text += unit < 256 ? static_cast<char>(unit) : '?';
            }
        } else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr) {
            SAFEARRAY* array = value.parray;
            item.locked = array->cLocks != 0;
            ArrayBound lower = 0, upper = -1;
            SafeArrayGetLBound(array, 1, &lower);
            SafeArrayGetUBound(array, 1, &upper);
            item.lower = static_cast<int32_t>(lower);
            item.upper = static_cast<int32_t>(upper);
            void* data = nullptr;
            if (upper >= lower && SUCCEEDED(SafeArrayAccessData(array, &data))) {
                const auto* first = static_cast<const uint8_t*>(data);
                item.bytes.assign(first, first + (static_cast<int64_t>(upper) - lower + 1));
                SafeArrayUnaccessData(array);
            }
        }
        self.items.push_back(std::move(item));
        if (self.during != nullptr) self.during(self);
        return self.items.size() - 1 == self.stopAt ? 0 : 1;
    }

private:
    static Recorder*& Current() {
        thread_local Recorder* current = nullptr;
        return current;
    }
};

// Builds, writes and enumerates a file in one go.
struct Outcome {
    EnumResult result = 0;
    std::vector<Item> items;
    std::vector<std::string> lines;
};

inline Outcome Enumerate(const Bytes& file, size_t stopAt = std::numeric_limits<size_t>::max(), int32_t userData = 0) {
    TempFile temp(file);
    Recorder recorder;
    recorder.stopAt = stopAt;
    Outcome run;
    run.result = recorder.Run(temp.c_str(), userData);
    run.items = recorder.items;
    run.lines = recorder.Lines();
    return run;
}

// A JPEG file (APP0, then APP1 with the TIFF structure) built from a description.
inline Bytes ExifFile(const Tiff& tiff, size_t* tiffBase = nullptr, Layout* layout = nullptr,
                      const Jpeg& jpeg = Jpeg()) {
    return jpeg.Build(tiff.Build(layout), tiffBase);
}

// ---- The tag-name table as the host receives it ----

struct NamedTag {
    uint16_t tag;
    const char* name;
};

inline const std::vector<NamedTag>& NamedTags() {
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
        if (name == t.name) return t.tag;
    }
    if (name.size() == 12 && name.compare(0, 8, "Unknow:$") == 0) {
        try {
            size_t used = 0;
            const unsigned long tag = std::stoul(name.substr(8), &used, 16);
            if (used == 4) return static_cast<int32_t>(tag);
        } catch (const std::exception&) {
        }
    }
    return -1;
}

// A stand-in thumbnail of size bytes: FF D8, then a pattern that tells
// positions apart.
inline Bytes Thumbnail(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    if (size >= 2) {
        bytes[0] = 0xFF;
        bytes[1] = 0xD8;
    }
    return bytes;
}

}  // namespace exif_test
