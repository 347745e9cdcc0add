// The generated files of the benchmark: camera-like JPEGs and tagged and
// untagged MP3s. The metadata is laid out field by field with the test
// suite's builders; the image and audio data are slices of a pool of
// pseudo-random bytes.
#include "Generators.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ByteBuilder.h"
#include "ExifBuilder.h"
#include "Id3Builder.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

namespace exif = zarvo_test::exif;
namespace id3 = zarvo_test::id3;
using zarvo_test::ByteBuilder;
using zarvo_test::Bytes;
using zarvo_test::Order;

// The pool in NoisePool has to stay larger than both sizes below, because Thumbnail and Id3v2Tag
// pick a slice's start modulo the pool's size less the slice.
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kThumbnailSize = 10 * 1024;
constexpr size_t kCoverSize = 5 * kMiB;

// ---- Pseudo-random numbers and bytes ----

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {  // SplitMix64
        // The state only ever moves by this constant, and the lines below scramble a copy of it.
        // Neighbouring seeds, such as those of index 7 and 8, therefore still give unrelated
        // sequences.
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
    // Built on the first call and shared by all later ones. The language guarantees that a static
    // local is initialized once, even when several threads arrive together.
    static const Bytes pool = [] {
        Bytes bytes(16 * kMiB);
        Random random(0x5A5A5A5Aull);
        // One 64-bit number fills eight bytes, lowest byte first. The pool's size is a multiple of
        // 8, so i + j stays inside it.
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
    // An existing file is truncated. A failed open is not reported here: ok_ stays false, Write
    // then does nothing, and Finish returns false.
    explicit FileWriter(const fs::path& path) {
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok_ = fd_ >= 0;
    }
    // Closes the descriptor only when Finish was not called. Bytes still gathered in the buffer
    // are not written here, so a complete file needs Finish.
    ~FileWriter() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would own the same descriptor and close it a second time.
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Put(const Bytes& bytes) { Put(bytes.data(), bytes.size()); }
    // Writes count bytes of the pool from seed modulo its size, going on at the pool's start when
    // its end is reached. With 100 bytes left before the end, a request for 413 becomes a run of
    // 100 and one of 313.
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
    // Flushes before closing, since the last pieces are normally still in the buffer. An error
    // from close counts as a failed write, and fd_ becomes -1 so that the destructor does not
    // close it again.
    bool Finish() {
        Flush();
        if (fd_ >= 0 && close(fd_) != 0) ok_ = false;
        fd_ = -1;
        return ok_;
    }

private:
    static constexpr size_t kGather = 1024 * 1024;

    void Put(const uint8_t* bytes, size_t count) {
        // A run of 1 MiB or more skips the copy into the buffer. What was gathered before it must
        // go out first, or the pieces would land in the file in the wrong order.
        if (count >= kGather) {
            Flush();
            Write(bytes, count);
            return;
        }
        // Here the buffer and the new piece are each below 1 MiB, so the buffer stays below 2 MiB
        // even just before it is flushed.
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        if (buffer_.size() >= kGather) Flush();
    }
    void Flush() {
        Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    void Write(const uint8_t* bytes, size_t count) {
        // write may take only part of the bytes, so the loop goes on from where it stopped, and an
        // interrupted call is repeated. The first real error clears ok_ for good, which turns
        // every later Write into a no-op. A result of 0 counts as an error too, so the loop cannot
        // spin.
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

// ---- Exif ----

exif::Entry SRationalEntry(uint16_t tag, int32_t numerator, int32_t denominator) {
    // The builder takes unsigned numbers, so a negative one passes as its two's complement bits:
    // -300 becomes 4294966996. The type kSRational is what tells a reader to take them as signed.
    return exif::RationalEntry(tag, {{static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)}},
                               exif::kSRational);
}

exif::Entry UndefinedEntry(uint16_t tag, std::vector<uint64_t> bytes) {
    return exif::ByteEntry(tag, std::move(bytes), exif::kUndefined);
}

// Pairs of make and model, written to tags 0x010F and 0x0110. CameraTiff walks through them by
// index.
const char* const kMakes[][2] = {
    {"Canon", "Canon EOS 5D Mark IV"},
    {"NIKON CORPORATION", "NIKON D750"},
    {"SONY", "ILCE-7M3"},
    {"FUJIFILM", "X-T3"},
    {"OLYMPUS CORPORATION", "E-M1MarkII"},
    {"Panasonic", "DC-GH5"},
};

std::string Date(Random& random) {
    // The text has 19 characters and a terminator. Days stop at 28 so that the date exists in
    // every month.
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", static_cast<int>(random.Between(2005, 2024)),
                  static_cast<int>(random.Between(1, 12)), static_cast<int>(random.Between(1, 28)),
                  static_cast<int>(random.Between(0, 23)), static_cast<int>(random.Between(0, 59)),
                  static_cast<int>(random.Between(0, 59)));
    return text;
}

// A 10 KiB JPEG: the segments a decoder expects, then noise.
Bytes Thumbnail(uint64_t seed) {
    // Start of image, then a quantization table segment. Its length 0x43 is 67: two length bytes,
    // one table number and the 64 values that follow.
    ByteBuilder out{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    out.Repeat(0x10, 64);
    // A frame of 0x78 by 0xA0, which is 120 lines of 160 pixels, with three components.
    out.Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x78, 0x00, 0xA0, 0x03, 0x01, 0x21, 0x00,
               0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    out.Bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    const Bytes& pool = NoisePool();
    // Leaves at least kThumbnailSize bytes after the start, so the slice below cannot run past the
    // pool.
    const size_t at = static_cast<size_t>(seed % (pool.size() - kThumbnailSize));
    // The headers above take 104 bytes and the end marker 2, so 10134 bytes of noise bring the
    // picture to exactly 10240. IFD1 announces that same length.
    out.Bytes(Bytes(pool.begin() + static_cast<ptrdiff_t>(at),
                    pool.begin() + static_cast<ptrdiff_t>(at + kThumbnailSize - out.Size() - 2)));
    out.Bytes({0xFF, 0xD9});
    return out.Data();
}

// The TIFF structure of a camera: IFD0 (12 entries) with the Exif directory
// (48 entries) and its interoperability directory, IFD1 with the thumbnail;
// each directory followed by its long values.
exif::Tiff CameraTiff(int index, Random& random) {
    const auto& make = kMakes[static_cast<size_t>(index) % std::size(kMakes)];
    // All values come from one generator in turn, so a draw added or moved here changes every
    // value drawn after it, the noise of the image data included.
    const std::string taken = Date(random);
    // One of 100, 200, 400, 800, 1600 and 3200, each small enough for a short.
    const auto iso = static_cast<uint32_t>(100u << random.Between(0, 5));
    const auto focal = static_cast<uint32_t>(random.Between(14, 200));

    exif::Directory ifd0;
    // Entries stand in ascending tag order, as TIFF asks of a directory; a new one belongs at its
    // place in that order. The same holds for the directories below.
    ifd0.entries = {
        exif::AsciiEntry(0x010E, "                               "),
        exif::AsciiEntry(0x010F, make[0]),
        exif::AsciiEntry(0x0110, make[1]),
        exif::ShortEntry(0x0112, {1}),
        exif::RationalEntry(0x011A, {{72, 1}}),
        exif::RationalEntry(0x011B, {{72, 1}}),
        exif::ShortEntry(0x0128, {2}),
        exif::AsciiEntry(0x0131, "Firmware Version 1.1.0"),
        exif::AsciiEntry(0x0132, taken),
        exif::ShortEntry(0x0213, {2}),
        exif::AsciiEntry(0x8298, "Copyright (C) Zarvo benchmark"),
        exif::ExifPointer(1),
    };
    // A user comment opens with an eight-byte character code, here ASCII padded with zeros. The
    // other 256 bytes are spaces.
    std::vector<uint64_t> userComment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    userComment.resize(264, ' ');
    exif::Directory exifDirectory;
    // A braced list is evaluated from left to right, so the draws happen in the order written. The
    // size in 0xA002 and 0xA003 is that of the frame in ImageHeader. The value of 0x9203 runs from
    // -300/100 to 600/100.
    exifDirectory.entries = {
        exif::RationalEntry(0x829A, {{1, static_cast<uint32_t>(random.Between(30, 4000))}}),
        exif::RationalEntry(0x829D, {{static_cast<uint32_t>(random.Between(14, 220)), 10}}),
        exif::ShortEntry(0x8822, {2}),
        exif::ShortEntry(0x8827, {iso}),
        exif::ShortEntry(0x8830, {2}),
        UndefinedEntry(0x9000, {'0', '2', '3', '0'}),
        exif::AsciiEntry(0x9003, taken),
        exif::AsciiEntry(0x9004, taken),
        UndefinedEntry(0x9101, {1, 2, 3, 0}),
        exif::RationalEntry(0x9102, {{3, 1}}),
        SRationalEntry(0x9201, static_cast<int32_t>(random.Between(5, 12)), 1),
        exif::RationalEntry(0x9202, {{static_cast<uint32_t>(random.Between(10, 80)), 10}}),
        SRationalEntry(0x9203, static_cast<int32_t>(random.Between(0, 900)) - 300, 100),
        SRationalEntry(0x9204, 0, 3),
        exif::RationalEntry(0x9205, {{30, 10}}),
        exif::RationalEntry(0x9206, {{static_cast<uint32_t>(random.Between(50, 5000)), 100}}),
        exif::ShortEntry(0x9207, {5}),
        exif::ShortEntry(0x9208, {0}),
        exif::ShortEntry(0x9209, {16}),
        exif::RationalEntry(0x920A, {{focal, 1}}),
        UndefinedEntry(0x9286, userComment),
        exif::AsciiEntry(0x9290, "00"),
        exif::AsciiEntry(0x9291, "00"),
        exif::AsciiEntry(0x9292, "00"),
        UndefinedEntry(0xA000, {'0', '1', '0', '0'}),
        exif::ShortEntry(0xA001, {1}),
        exif::LongEntry(0xA002, {6000}),
        exif::LongEntry(0xA003, {4000}),
        exif::PointerEntry(0xA005, 2),
        exif::RationalEntry(0xA20E, {{6000000, 1418}}),
        exif::RationalEntry(0xA20F, {{4000000, 945}}),
        exif::ShortEntry(0xA210, {2}),
        exif::ShortEntry(0xA217, {2}),
        UndefinedEntry(0xA300, {3}),
        UndefinedEntry(0xA301, {1}),
        exif::ShortEntry(0xA401, {0}),
        exif::ShortEntry(0xA402, {0}),
        exif::ShortEntry(0xA403, {0}),
        exif::RationalEntry(0xA404, {{1, 1}}),
        exif::ShortEntry(0xA405, {static_cast<uint32_t>(focal)}),
        exif::ShortEntry(0xA406, {0}),
        exif::ShortEntry(0xA407, {0}),
        exif::ShortEntry(0xA408, {0}),
        exif::ShortEntry(0xA409, {0}),
        exif::ShortEntry(0xA40A, {0}),
        exif::ShortEntry(0xA40C, {0}),
        exif::AsciiEntry(0xA420, "4F1C0A2D9B7E6A5C3B2A190807060504"),
        exif::AsciiEntry(0xA434, "EF24-70mm f/2.8L II USM"),
    };
    exif::Directory interop;
    interop.entries = {
        exif::AsciiEntry(0x0001, "R98"),
        UndefinedEntry(0x0002, {'0', '1', '0', '0'}),
    };
    exif::Directory ifd1;
    ifd1.entries = {
        exif::ShortEntry(0x0103, {6}),
        exif::RationalEntry(0x011A, {{72, 1}}),
        exif::RationalEntry(0x011B, {{72, 1}}),
        exif::ShortEntry(0x0128, {2}),
        exif::ThumbnailOffsetEntry(),
        exif::ThumbnailLengthEntry(static_cast<uint32_t>(kThumbnailSize)),
    };

    // The directories refer to each other by their place in tiff.directories: ExifPointer(1), 2
    // for the interoperability directory, and 3 here for IFD1. Reordering that list means changing
    // these numbers as well.
    ifd0.next = 3;
    exif::Tiff tiff;
    // Odd indexes are big-endian. The table of makes has an even number of rows, so a given make
    // comes in one byte order only: index 0 and 6 are both Canon and little-endian.
    tiff.order = index % 2 == 1 ? Order::Big : Order::Little;
    tiff.valuesAfterEachDirectory = true;
    tiff.directories = {ifd0, exifDirectory, interop, ifd1};
    tiff.thumbnail = Thumbnail(random.Next());
    return tiff;
}

// The segments of the main image up to its scan: quantization tables, a
// 6000 x 4000 frame, a Huffman table, the scan header.
Bytes ImageHeader() {
    // The length 0x84 is 132: two length bytes and two tables of one number and 64 values each.
    // The first table number ends this list, the second is the 0x01 below.
    ByteBuilder out{0xFF, 0xDB, 0x00, 0x84, 0x00};
    out.Repeat(0x08, 64).U8(0x01).Repeat(0x0C, 64);
    // 0x0FA0 is 4000 lines and 0x1770 is 6000 pixels a line.
    out.Bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x0F, 0xA0, 0x17, 0x70, 0x03, 0x01, 0x21, 0x00,
               0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    // The length 0x1F is 31: two length bytes, the table number, 16 counts of codes by length, and
    // the symbols. The counts add up to 12, which is the number of symbols on the next line.
    out.Bytes({0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
               0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // The scan header comes last because image data follows it directly; WriteCameraJpeg puts the
    // noise there.
    out.Bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    return out.Data();
}

// ---- MP3: ID3v2.3 tag, MPEG audio frames, ID3v1 trailer ----

// A text frame's content: Latin-1, or UTF-16 with a byte order mark as many
// taggers write it.
Bytes TextContent(const std::string& text, bool utf16) {
    ByteBuilder out;
    // The first byte names the encoding: 0 for Latin-1, 1 for UTF-16 with a byte order mark.
    out.U8(utf16 ? 1 : 0);
    if (utf16) {
        out.Bytes({0xFF, 0xFE});
        // Little-endian units, matching the mark FF FE. A zero high byte is right only for ASCII
        // and Latin-1 characters, which covers the texts used here: "Hi" becomes 48 00 69 00.
        for (const char c : text) out.U8(static_cast<uint8_t>(c)).U8(0);
    } else {
        out.Str(text);
    }
    return out.Data();
}

// A tag of 10 to 15 text frames and a comment, with zero padding; with a
// picture of kCoverSize bytes when cover is set.
Bytes Id3v2Tag(int index, Random& random, bool cover) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", index);
    const bool utf16 = index % 2 == 1;
    // The whole table is built whatever number of frames is used, so the draws for TBPM and TLEN
    // always happen and the later ones do not depend on that number.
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
    // The upper bound must not exceed the number of rows in texts. The first ten rows are in every
    // tag.
    const size_t textFrames = static_cast<size_t>(random.Between(10, 15));
    ByteBuilder frames;
    for (size_t i = 0; i < textFrames; ++i) {
        // With an odd index only title, artist and album are UTF-16, so such a tag mixes both
        // encodings.
        frames.Append(id3::Frame(texts[i].first, TextContent(texts[i].second, utf16 && i < 3)));
    }
    // Encoding 0, the language "eng", an empty description ended by a zero, then the comment
    // itself.
    frames.Append(id3::Frame("COMM", ByteBuilder{0, 'e', 'n', 'g', 0}.Str("Generated for the benchmark")));
    if (cover) {
        // The image: FF D8 FF E0, noise, FF D9.
        ByteBuilder picture{0};
        // After the encoding byte and the MIME type come its terminating zero, picture type 3
        // (front cover) and an empty description. The image starts at FF D8.
        picture.Str("image/jpeg").Bytes({0, 3, 0, 0xFF, 0xD8, 0xFF, 0xE0});
        const Bytes& pool = NoisePool();
        // Six bytes are the four that open the image and the two that close it, so the image is
        // exactly kCoverSize bytes long.
        const size_t noise = kCoverSize - 6;
        const size_t at = static_cast<size_t>(random.Next() % (pool.size() - noise));
        picture.Bytes(Bytes(pool.begin() + static_cast<ptrdiff_t>(at), pool.begin() + static_cast<ptrdiff_t>(at + noise)));
        picture.Bytes({0xFF, 0xD9});
        frames.Append(id3::Frame("APIC", picture));
    }
    const size_t padding = static_cast<size_t>(random.Between(256, 4096));
    // The size in the header counts frames and padding but not the header itself. The zeros
    // appended below must therefore be exactly padding bytes, or a reader would look for the audio
    // in the wrong place.
    ByteBuilder tag = id3::TagHeader(3, 0, static_cast<uint32_t>(frames.Size() + padding));
    tag.Append(frames).Repeat(0, padding);
    return tag.Data();
}

// An ID3v1.1 trailer: the comment of 28 bytes, a zero and the track number.
Bytes Id3v1Trailer(int index) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d", index);
    std::string comment = "Generated for the benchmark";
    // The text has 27 characters, so this adds one zero. With the zero and the track number below,
    // the field is 30 bytes; a zero before the last byte is what marks that byte as a track
    // number.
    comment.resize(28, '\0');
    comment += '\0';
    comment += static_cast<char>(index % 12 + 1);
    // Title, year and track follow the same formulas as in Id3v2Tag, and genre 17 matches its
    // "(17)Rock", so both tags of a file agree.
    return id3::Trailer(std::string("Song number ") + number, "The Benchmark Ensemble", "Collected Files",
                        std::to_string(1960 + index % 60), comment, 17)
        .Build();
}

// MPEG-1 Layer III audio frames at 128 kbit/s and 44.1 kHz, 417 bytes each:
// between 256 KiB and 1 MiB of them.
void PutAudio(FileWriter& file, Random& random) {
    // 144 * 128000 / 44100 is 417.96, cut to 417 for a frame without the padding byte.
    constexpr size_t kAudioFrameSize = 417;
    const Bytes header = {0xFF, 0xFB, 0x90, 0x44};
    // Whole frames only: from 628 to 2514 of them.
    const size_t audioFrames = static_cast<size_t>(random.Between(256 * 1024, kMiB)) / kAudioFrameSize;
    const uint64_t seed = random.Next();
    for (size_t i = 0; i < audioFrames; ++i) {
        file.Put(header);
        // Each frame starts 7919 bytes further into the pool, so neighbouring frames differ. The
        // noise has no FF, so the sync pattern appears only in the headers.
        file.Noise(kAudioFrameSize - header.size(), seed + i * 7919);
    }
}

}  // namespace

// Fills the pool ahead of use; otherwise the first file that needs noise would bear that cost.
void PrepareNoise() { NoisePool(); }

bool WriteCameraJpeg(const fs::path& path, int index) {
    Random random(0xC0FFEE00ull + static_cast<uint64_t>(index));
    // The size of the finished file, end marker included. Its minimum of 2 MiB has to stay above
    // the size of the head, since the subtraction for the noise below is unsigned and would wrap.
    const size_t size = static_cast<size_t>(random.Between(2 * kMiB, 8 * kMiB));
    exif::Jpeg jpeg;
    jpeg.app0 = false;
    jpeg.trailer = ImageHeader();
    // The end marker must follow the noise, so it is written by hand as the last two bytes.
    jpeg.endMarker = false;
    const Bytes head = jpeg.Build(CameraTiff(index, random).Build());
    FileWriter file(path);
    file.Put(head);
    file.Noise(size - head.size() - 2, random.Next());
    file.Put({0xFF, 0xD9});
    return file.Finish();
}

bool WriteMp3(const fs::path& path, int index, Mp3Kind kind) {
    // Each kind gets its own range of seeds, so files of the same index differ between kinds.
    // Adding 1 keeps the factor from being zero for a kind of value 0.
    Random random(0x1D3000ull * (static_cast<uint64_t>(kind) + 1) + static_cast<uint64_t>(index));
    FileWriter file(path);
    if (kind != Mp3Kind::Untagged) file.Put(Id3v2Tag(index, random, kind == Mp3Kind::Cover));
    PutAudio(file, random);
    // The trailer has to be the last thing written, because readers look for ID3v1 in the final
    // 128 bytes.
    if (kind != Mp3Kind::Untagged) file.Put(Id3v1Trailer(index));
    return file.Finish();
}

}  // namespace bench
