// The file sets the benchmark reads: the corpus's real files, and generated
// sets of camera-like JPEGs and tagged and untagged MP3s. Generated files
// are built in code: the metadata laid out field by field, the image or
// audio data filled from a pool of pseudo-random bytes.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Bench.h"

namespace fs = std::filesystem;

namespace bench {

const char* const kGeneratedSets[4] = {"camera-jpeg", "id3-typical", "id3-cover", "mp3-untagged"};

namespace {

// Raised to regenerate every set when the files' layout changes.
constexpr int kGeneratorVersion = 1;
constexpr char kStampName[] = "COMPLETE";

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kThumbnailSize = 10 * 1024;
constexpr size_t kCoverSize = 5 * kMiB;

using Bytes = std::vector<uint8_t>;

// ---- Pseudo-random numbers and bytes ----

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {  // SplitMix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }

private:
    uint64_t state_;
};

// 16 MiB of noise without any FF byte, so that it can stand for the
// entropy-coded data of a JPEG (where FF only starts a marker) as well as
// for audio frames and cover pictures. Files take slices of it at offsets of
// their own.
const Bytes& NoisePool() {
    static const Bytes pool = [] {
        Bytes bytes(16 * kMiB);
        Random random(0x5A5A5A5Aull);
        for (size_t i = 0; i < bytes.size(); i += 8) {
            uint64_t word = random.Next();
            for (size_t j = 0; j < 8; ++j, word >>= 8) {
                const auto byte = static_cast<uint8_t>(word);
                bytes[i + j] = byte == 0xFF ? 0xFE : byte;
            }
        }
        return bytes;
    }();
    return pool;
}

// A file written piece by piece: small pieces gathered in a buffer, long
// runs of noise written straight from the pool.
class FileWriter {
public:
    explicit FileWriter(const fs::path& path) {
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok_ = fd_ >= 0;
    }
    ~FileWriter() {
        if (fd_ >= 0) close(fd_);
    }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Put(const Bytes& bytes) { Put(bytes.data(), bytes.size()); }
    void Noise(size_t count, uint64_t seed) {
        const Bytes& pool = NoisePool();
        size_t at = static_cast<size_t>(seed % pool.size());
        while (count > 0) {
            const size_t part = std::min(count, pool.size() - at);
            Put(pool.data() + at, part);
            count -= part;
            at = 0;
        }
    }
    bool Finish() {
        Flush();
        if (fd_ >= 0 && close(fd_) != 0) ok_ = false;
        fd_ = -1;
        return ok_;
    }

private:
    static constexpr size_t kGather = 1024 * 1024;

    void Put(const uint8_t* bytes, size_t count) {
        if (count >= kGather) {
            Flush();
            Write(bytes, count);
            return;
        }
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        if (buffer_.size() >= kGather) Flush();
    }
    void Flush() {
        Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void Write(const uint8_t* bytes, size_t count) {
        while (ok_ && count > 0) {
            const ssize_t put = write(fd_, bytes, count);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                ok_ = false;
                return;
            }
            bytes += put;
            count -= static_cast<size_t>(put);
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    Bytes buffer_;
};

void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void PutBig16(Bytes& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
void PutBig32(Bytes& out, size_t value) {
    PutBig16(out, value >> 16);
    PutBig16(out, value & 0xFFFF);
}

// ---- Exif: TIFF directories in either byte order ----

enum FieldType : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kSRational = 10 };

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes data;  // count elements in the file's byte order
};
using Directory = std::vector<Entry>;

class Tiff {
public:
    explicit Tiff(bool bigEndian) : big_(bigEndian) {}

    void Put16(Bytes& out, uint32_t value) const {
        const auto a = static_cast<uint8_t>(value), b = static_cast<uint8_t>(value >> 8);
        if (big_) out.insert(out.end(), {b, a}); else out.insert(out.end(), {a, b});
    }
    void Put32(Bytes& out, uint32_t value) const {
        if (big_) { Put16(out, value >> 16); Put16(out, value & 0xFFFF); }
        else { Put16(out, value & 0xFFFF); Put16(out, value >> 16); }
    }

    Entry Ascii(uint16_t tag, const std::string& text) const {
        Bytes data(text.begin(), text.end());
        data.push_back(0);
        return {tag, kAscii, static_cast<uint32_t>(data.size()), data};
    }
    Entry Short(uint16_t tag, uint32_t value) const {
        Bytes data;
        Put16(data, value);
        return {tag, kShort, 1, data};
    }
    Entry Long(uint16_t tag, uint32_t value) const {
        Bytes data;
        Put32(data, value);
        return {tag, kLong, 1, data};
    }
    Entry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator, uint16_t type = kRational) const {
        Bytes data;
        Put32(data, numerator);
        Put32(data, denominator);
        return {tag, type, 1, data};
    }
    Entry SRational(uint16_t tag, int32_t numerator, int32_t denominator) const {
        return Rational(tag, static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator), kSRational);
    }
    Entry Undefined(uint16_t tag, const Bytes& bytes) const {
        return {tag, kUndefined, static_cast<uint32_t>(bytes.size()), bytes};
    }

    // Bytes a directory takes: count, entries, next offset, then the values
    // too long for an entry, each at an even offset.
    static size_t Size(const Directory& directory) {
        size_t size = 2 + 12 * directory.size() + 4;
        for (const Entry& entry : directory) {
            if (entry.data.size() > 4) size += (entry.data.size() + 1) & ~size_t{1};
        }
        return size;
    }

    // Writes the directory at offset `at` of tiff (counted from the byte
    // order mark), its long values right after it.
    void Place(Bytes& tiff, size_t at, const Directory& directory, uint32_t next) const {
        Bytes out;
        Put16(out, static_cast<uint32_t>(directory.size()));
        size_t dataAt = at + 2 + 12 * directory.size() + 4;
        Bytes values;
        for (const Entry& entry : directory) {
            Put16(out, entry.tag);
            Put16(out, entry.type);
            Put32(out, entry.count);
            if (entry.data.size() <= 4) {
                Bytes inline_ = entry.data;
                inline_.resize(4, 0);
                Append(out, inline_);
            } else {
                Put32(out, static_cast<uint32_t>(dataAt + values.size()));
                Append(values, entry.data);
                if (values.size() % 2 != 0) values.push_back(0);
            }
        }
        Put32(out, next);
        Append(out, values);
        if (tiff.size() < at + out.size()) tiff.resize(at + out.size());
        std::copy(out.begin(), out.end(), tiff.begin() + static_cast<ptrdiff_t>(at));
    }

    void SetLong(Directory& directory, uint16_t tag, uint32_t value) const {
        for (Entry& entry : directory) {
            if (entry.tag == tag) entry = Long(tag, value);
        }
    }

private:
    bool big_;
};

const char* const kMakes[][2] = {
    {"Canon", "Canon EOS 5D Mark IV"},
    {"NIKON CORPORATION", "NIKON D750"},
    {"SONY", "ILCE-7M3"},
    {"FUJIFILM", "X-T3"},
    {"OLYMPUS CORPORATION", "E-M1MarkII"},
    {"Panasonic", "DC-GH5"},
};

std::string Date(Random& random) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(random.Between(2005, 2024)),
                  static_cast<int>(random.Between(1, 12)), static_cast<int>(random.Between(1, 28)),
                  static_cast<int>(random.Between(0, 23)), static_cast<int>(random.Between(0, 59)),
                  static_cast<int>(random.Between(0, 59)));
    return text;
}

// A 10 KiB JPEG: the segments a decoder expects, then noise.
Bytes Thumbnail(uint64_t seed) {
    Bytes out = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    out.resize(out.size() + 64, 0x10);
    Append(out, Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x78, 0x00, 0xA0, 0x03, 0x01, 0x21, 0x00,
                      0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    Append(out, Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    const Bytes& pool = NoisePool();
    const size_t at = static_cast<size_t>(seed % (pool.size() - kThumbnailSize));
    out.insert(out.end(), pool.begin() + static_cast<ptrdiff_t>(at),
               pool.begin() + static_cast<ptrdiff_t>(at + kThumbnailSize - out.size() - 2));
    Append(out, Bytes{0xFF, 0xD9});
    return out;
}

// The APP1 segment of a camera: IFD0 (12 entries) with the Exif directory
// (48 entries) and its interoperability directory, IFD1 with the thumbnail.
Bytes ExifSegment(int index, Random& random) {
    const bool big = index % 2 == 1;
    const Tiff t(big);
    const auto& make = kMakes[static_cast<size_t>(index) % std::size(kMakes)];
    const std::string taken = Date(random);
    const auto iso = static_cast<uint32_t>(100u << random.Between(0, 5));
    const auto focal = static_cast<uint32_t>(random.Between(14, 200));

    Directory ifd0 = {
        t.Ascii(0x010E, "                               "),
        t.Ascii(0x010F, make[0]),
        t.Ascii(0x0110, make[1]),
        t.Short(0x0112, 1),
        t.Rational(0x011A, 72, 1),
        t.Rational(0x011B, 72, 1),
        t.Short(0x0128, 2),
        t.Ascii(0x0131, "Firmware Version 1.1.0"),
        t.Ascii(0x0132, taken),
        t.Short(0x0213, 2),
        t.Ascii(0x8298, "Copyright (C) Zarvo benchmark"),
        t.Long(0x8769, 0),  // the Exif directory, placed below
    };
    Bytes userComment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    userComment.resize(264, ' ');
    Directory exif = {
        t.Rational(0x829A, 1, static_cast<uint32_t>(random.Between(30, 4000))),
        t.Rational(0x829D, static_cast<uint32_t>(random.Between(14, 220)), 10),
        t.Short(0x8822, 2),
        t.Short(0x8827, iso),
        t.Short(0x8830, 2),
        t.Undefined(0x9000, {'0', '2', '3', '0'}),
        t.Ascii(0x9003, taken),
        t.Ascii(0x9004, taken),
        t.Undefined(0x9101, {1, 2, 3, 0}),
        t.Rational(0x9102, 3, 1),
        t.SRational(0x9201, static_cast<int32_t>(random.Between(5, 12)), 1),
        t.Rational(0x9202, static_cast<uint32_t>(random.Between(10, 80)), 10),
        t.SRational(0x9203, static_cast<int32_t>(random.Between(0, 900)) - 300, 100),
        t.SRational(0x9204, 0, 3),
        t.Rational(0x9205, 30, 10),
        t.Rational(0x9206, static_cast<uint32_t>(random.Between(50, 5000)), 100),
        t.Short(0x9207, 5),
        t.Short(0x9208, 0),
        t.Short(0x9209, 16),
        t.Rational(0x920A, focal, 1),
        t.Undefined(0x9286, userComment),
        t.Ascii(0x9290, "00"),
        t.Ascii(0x9291, "00"),
        t.Ascii(0x9292, "00"),
        t.Undefined(0xA000, {'0', '1', '0', '0'}),
        t.Short(0xA001, 1),
        t.Long(0xA002, 6000),
        t.Long(0xA003, 4000),
        t.Long(0xA005, 0),  // the interoperability directory, placed below
        t.Rational(0xA20E, 6000000, 1418),
        t.Rational(0xA20F, 4000000, 945),
        t.Short(0xA210, 2),
        t.Short(0xA217, 2),
        t.Undefined(0xA300, {3}),
        t.Undefined(0xA301, {1}),
        t.Short(0xA401, 0),
        t.Short(0xA402, 0),
        t.Short(0xA403, 0),
        t.Rational(0xA404, 1, 1),
        t.Short(0xA405, static_cast<uint32_t>(focal)),
        t.Short(0xA406, 0),
        t.Short(0xA407, 0),
        t.Short(0xA408, 0),
        t.Short(0xA409, 0),
        t.Short(0xA40A, 0),
        t.Short(0xA40C, 0),
        t.Ascii(0xA420, "4F1C0A2D9B7E6A5C3B2A190807060504"),
        t.Ascii(0xA434, "EF24-70mm f/2.8L II USM"),
    };
    const Directory interop = {
        t.Ascii(0x0001, "R98"),
        t.Undefined(0x0002, {'0', '1', '0', '0'}),
    };
    Directory ifd1 = {
        t.Short(0x0103, 6),
        t.Rational(0x011A, 72, 1),
        t.Rational(0x011B, 72, 1),
        t.Short(0x0128, 2),
        t.Long(0x0201, 0),  // the thumbnail, placed below
        t.Long(0x0202, static_cast<uint32_t>(kThumbnailSize)),
    };

    const size_t ifd0At = 8;
    const size_t exifAt = ifd0At + Tiff::Size(ifd0);
    const size_t interopAt = exifAt + Tiff::Size(exif);
    const size_t ifd1At = interopAt + Tiff::Size(interop);
    const size_t thumbnailAt = ifd1At + Tiff::Size(ifd1);
    t.SetLong(ifd0, 0x8769, static_cast<uint32_t>(exifAt));
    t.SetLong(exif, 0xA005, static_cast<uint32_t>(interopAt));
    t.SetLong(ifd1, 0x0201, static_cast<uint32_t>(thumbnailAt));

    Bytes tiff;
    Append(tiff, std::string(big ? "MM" : "II"));
    t.Put16(tiff, 42);
    t.Put32(tiff, static_cast<uint32_t>(ifd0At));
    t.Place(tiff, ifd0At, ifd0, static_cast<uint32_t>(ifd1At));
    t.Place(tiff, exifAt, exif, 0);
    t.Place(tiff, interopAt, interop, 0);
    t.Place(tiff, ifd1At, ifd1, 0);
    Append(tiff, Thumbnail(random.Next()));

    Bytes segment = {0xFF, 0xE1};
    PutBig16(segment, 2 + 6 + tiff.size());
    Append(segment, Bytes{'E', 'x', 'i', 'f', 0, 0});
    Append(segment, tiff);
    return segment;
}

// The segments of the main image up to its scan: quantization tables, a
// 6000 x 4000 frame, a Huffman table, the scan header.
Bytes ImageHeader() {
    Bytes out = {0xFF, 0xDB, 0x00, 0x84, 0x00};
    out.resize(out.size() + 64, 0x08);
    out.push_back(0x01);
    out.resize(out.size() + 64, 0x0C);
    Append(out, Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x0F, 0xA0, 0x17, 0x70, 0x03, 0x01, 0x21, 0x00,
                      0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    Append(out, Bytes{0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    Append(out, Bytes{0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    return out;
}

bool WriteCameraJpeg(const fs::path& path, int index) {
    Random random(0xC0FFEE00ull + static_cast<uint64_t>(index));
    const size_t size = static_cast<size_t>(random.Between(2 * kMiB, 8 * kMiB));
    Bytes head = {0xFF, 0xD8};
    Append(head, ExifSegment(index, random));
    Append(head, ImageHeader());
    FileWriter file(path);
    file.Put(head);
    file.Noise(size - head.size() - 2, random.Next());
    file.Put(Bytes{0xFF, 0xD9});
    return file.Finish();
}

// ---- MP3: ID3v2.3 tag, MPEG audio frames, ID3v1 trailer ----

void PutSyncSafe(Bytes& out, size_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>((value >> shift) & 0x7F));
}

void PutFrame(Bytes& out, const char* id, const Bytes& content) {
    Append(out, std::string(id, 4));
    PutBig32(out, content.size());
    PutBig16(out, 0);
    Append(out, content);
}

// A text frame: Latin-1, or UTF-16 with a byte order mark as many taggers
// write it.
Bytes TextContent(const std::string& text, bool utf16) {
    Bytes out = {static_cast<uint8_t>(utf16 ? 1 : 0)};
    if (utf16) {
        Append(out, Bytes{0xFF, 0xFE});
        for (const char c : text) Append(out, Bytes{static_cast<uint8_t>(c), 0});
    } else {
        Append(out, text);
    }
    return out;
}

// A tag of 10 to 15 text frames and a comment, with zero padding; with a
// picture of kCoverSize bytes when cover is set.
Bytes Id3v2Tag(int index, Random& random, bool cover) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", index);
    const bool utf16 = index % 2 == 1;
    const std::pair<const char*, std::string> texts[] = {
        {"TIT2", std::string("Song number ") + number},
        {"TPE1", "The Benchmark Ensemble"},
        {"TALB", std::string("Collected Files, Volume ") + std::to_string(index / 12 + 1)},
        {"TRCK", std::to_string(index % 12 + 1) + "/12"},
        {"TYER", std::to_string(1960 + index % 60)},
        {"TCON", "(17)Rock"},
        {"TPE2", "Various Artists"},
        {"TCOM", "A. Composer"},
        {"TPOS", "1/1"},
        {"TSSE", "LAME 3.100"},
        {"TENC", "Ripper 2.4"},
        {"TBPM", std::to_string(random.Between(70, 180))},
        {"TCOP", "(C) Zarvo benchmark"},
        {"TPUB", "Example Records"},
        {"TLEN", std::to_string(random.Between(120000, 420000))},
    };
    const size_t textFrames = static_cast<size_t>(random.Between(10, 15));
    Bytes frames;
    for (size_t i = 0; i < textFrames; ++i) {
        PutFrame(frames, texts[i].first, TextContent(texts[i].second, utf16 && i < 3));
    }
    Bytes comment = {0, 'e', 'n', 'g', 0};
    Append(comment, std::string("Generated for the benchmark"));
    PutFrame(frames, "COMM", comment);
    Bytes picture;
    if (cover) {
        Bytes head = {0};
        Append(head, std::string("image/jpeg"));
        Append(head, Bytes{0, 3, 0, 0xFF, 0xD8, 0xFF, 0xE0});
        picture = head;
        // The image: FF D8 FF E0, noise, FF D9.
        const Bytes& pool = NoisePool();
        const size_t noise = kCoverSize - 6;
        const size_t at = static_cast<size_t>(random.Next() % (pool.size() - noise));
        picture.insert(picture.end(), pool.begin() + static_cast<ptrdiff_t>(at),
                       pool.begin() + static_cast<ptrdiff_t>(at + noise));
        Append(picture, Bytes{0xFF, 0xD9});
        PutFrame(frames, "APIC", picture);
    }
    const size_t padding = static_cast<size_t>(random.Between(256, 4096));
    Bytes tag = {'I', 'D', '3', 3, 0, 0};
    PutSyncSafe(tag, frames.size() + padding);
    Append(tag, frames);
    tag.resize(tag.size() + padding, 0);
    return tag;
}

Bytes Id3v1Trailer(int index) {
    Bytes out = {'T', 'A', 'G'};
    const auto field = [&out](const std::string& text, size_t width) {
        Bytes bytes(text.begin(), text.end());
        bytes.resize(width, 0);
        Append(out, bytes);
    };
    char number[16];
    std::snprintf(number, sizeof number, "%05d", index);
    field(std::string("Song number ") + number, 30);
    field("The Benchmark Ensemble", 30);
    field("Collected Files", 30);
    field(std::to_string(1960 + index % 60), 4);
    field("Generated for the benchmark", 28);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(index % 12 + 1));
    out.push_back(17);
    return out;
}

// MPEG-1 Layer III frames at 128 kbit/s and 44.1 kHz, 417 bytes each:
// between 256 KiB and 1 MiB of them.
void PutAudio(FileWriter& file, Random& random) {
    constexpr size_t kFrameSize = 417;
    const Bytes header = {0xFF, 0xFB, 0x90, 0x44};
    const size_t frames = static_cast<size_t>(random.Between(256 * 1024, kMiB)) / kFrameSize;
    const uint64_t seed = random.Next();
    for (size_t i = 0; i < frames; ++i) {
        file.Put(header);
        file.Noise(kFrameSize - header.size(), seed + i * 7919);
    }
}

enum class Mp3Kind { Typical, Cover, Untagged };

bool WriteMp3(const fs::path& path, int index, Mp3Kind kind) {
    Random random(0x1D3000ull * (static_cast<uint64_t>(kind) + 1) + static_cast<uint64_t>(index));
    FileWriter file(path);
    if (kind != Mp3Kind::Untagged) file.Put(Id3v2Tag(index, random, kind == Mp3Kind::Cover));
    PutAudio(file, random);
    if (kind != Mp3Kind::Untagged) file.Put(Id3v1Trailer(index));
    return file.Finish();
}

// ---- Sets on disk ----

std::string FileName(int index, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.%s", index, extension);
    return name;
}

std::string StampText(int count) {
    return "version " + std::to_string(kGeneratorVersion) + " count " + std::to_string(count) + "\n";
}

bool IsComplete(const fs::path& directory, int count) {
    std::ifstream stamp(directory / kStampName);
    std::string text((std::istreambuf_iterator<char>(stamp)), std::istreambuf_iterator<char>());
    return text == StampText(count);
}

bool WriteOne(const std::string& set, const fs::path& directory, int index) {
    if (set == "camera-jpeg") return WriteCameraJpeg(directory / FileName(index, "jpg"), index);
    const Mp3Kind kind = set == "id3-typical" ? Mp3Kind::Typical
                       : set == "id3-cover"   ? Mp3Kind::Cover
                                              : Mp3Kind::Untagged;
    return WriteMp3(directory / FileName(index, "mp3"), index, kind);
}

bool GenerateSet(const std::string& set, const fs::path& directory, int count) {
    if (IsComplete(directory, count)) {
        std::printf("  %s: %d files already there\n", set.c_str(), count);
        return true;
    }
    std::error_code error;
    fs::remove_all(directory, error);
    fs::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "Cannot create %s: %s\n", directory.c_str(), error.message().c_str());
        return false;
    }
    std::printf("  %s: writing %d files\n", set.c_str(), count);
    std::fflush(stdout);
    NoisePool();  // built once, before the writers share it
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> writers;
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < threads; ++i) {
        writers.emplace_back([&] {
            for (int index = next++; index < count && ok; index = next++) {
                if (!WriteOne(set, directory, index)) ok = false;
            }
        });
    }
    for (std::thread& writer : writers) writer.join();
    if (!ok) {
        std::fprintf(stderr, "Cannot write the files of %s\n", directory.c_str());
        return false;
    }
    std::ofstream(directory / kStampName) << StampText(count);
    return true;
}

// ---- Loading ----

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::vector<std::string> FilesBelow(const fs::path& directory, const std::vector<std::string>& extensions) {
    std::vector<std::string> files;
    std::error_code error;
    if (!fs::is_directory(directory, error)) return files;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string extension = Lower(it->path().extension().string());
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool Wanted(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), "all") != keys.end() ||
           std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string Count(const std::vector<std::string>& files) { return std::to_string(files.size()); }

}  // namespace

bool GenerateWorkloads(const std::string& directory, int count) {
    std::printf("Generating the workloads in %s\n", directory.c_str());
    for (const char* set : kGeneratedSets) {
        if (!GenerateSet(set, fs::path(directory) / set, count)) return false;
    }
    return true;
}

std::vector<Workload> LoadWorkloads(const std::string& corpus, const std::string& generated,
                                    const std::vector<std::string>& keys) {
    std::vector<Workload> workloads;
    if (Wanted(keys, "corpus-jpeg")) {
        Workload w{"corpus-jpeg", "", Format::Exif, FilesBelow(fs::path(corpus) / "jpeg", {".jpg", ".jpeg"}), ""};
        w.title = "Corpus JPEG: " + Count(w.files) + " real photographs (damaged ones included)";
        if (w.files.empty()) w.note = "no JPEG files under " + corpus + "/jpeg";
        workloads.push_back(w);
    }
    if (Wanted(keys, "corpus-mp3")) {
        Workload w{"corpus-mp3", "", Format::Id3, FilesBelow(fs::path(corpus) / "mp3", {".mp3"}), ""};
        w.title = "Corpus MP3: " + Count(w.files) + " real files (ID3v2.2 to 2.4, ID3v1, none)";
        if (w.files.empty()) w.note = "no MP3 files under " + corpus + "/mp3";
        workloads.push_back(w);
    }
    const char* const titles[] = {
        " camera-like JPEGs of 2 to 8 MiB, 12 + 48 entries in IFD0 and Exif, 10 KiB thumbnail",
        " MP3s, ID3v2.3 tag of 10 to 15 text frames and a comment, ID3v1 trailer",
        " MP3s, ID3v2.3 tag with a 5 MiB cover picture, ID3v1 trailer",
        " MP3s without any tag",
    };
    for (size_t i = 0; i < std::size(kGeneratedSets); ++i) {
        const std::string key = kGeneratedSets[i];
        if (!Wanted(keys, key)) continue;
        const fs::path directory = fs::path(generated) / key;
        Workload w{key, "", i == 0 ? Format::Exif : Format::Id3, {}, ""};
        std::ifstream stamp(directory / kStampName);
        if (stamp) {
            w.files = FilesBelow(directory, {i == 0 ? ".jpg" : ".mp3"});
        } else {
            w.note = "not generated in " + directory.string();
        }
        w.title = "Generated " + key + ": " + Count(w.files) + titles[i];
        workloads.push_back(w);
    }
    // Exif workloads first, then ID3, each in the order above.
    std::stable_sort(workloads.begin(), workloads.end(),
                     [](const Workload& a, const Workload& b) { return a.format == Format::Exif && b.format != Format::Exif; });
    return workloads;
}

}  // namespace bench
