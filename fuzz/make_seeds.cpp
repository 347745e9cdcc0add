// Writes the seed corpora of the fuzz targets:
//
//   make_seeds <exif-dir> <id3-dir> [corpus-dir] [regressions-dir] [read-dir] [containers-dir]
//
// Into each directory go small files built in code with the test suite's
// builders (every field type, both byte orders, nested and looping
// directories, thumbnails; ID3v2 versions, extended headers, footers,
// padding, trailers), the files of tests/regressions/, and the real sample
// files of the corpus cut down to what the reader looks at: a JPEG up to the
// end of its first APP1 segment, then FF D9; an MP3's ID3v2 tag (at most
// 32 KiB of it) and its last 128 bytes. Nothing here is kept in the project.
//
// The read directory (fuzz_read's) gets every seed of the other two behind
// a control byte, once for each reader choice, with every value read and
// with values over 16 bytes left unread.
//
// The containers directory (fuzz_containers') gets the corpus's files of
// the containers besides JPEG (TIFF and its RAW formats, RAF, HEIF, CR3,
// PNG, WebP, JPEG XL), up to their first 64 KiB, and the containers built
// in code by ContainerBuilder.h, each behind the control byte of the
// reader chosen by content and of its own reader.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "Deflate.h"
#include "ExifBuilder.h"
#include "Id3Builder.h"
#include "TempFile.h"

namespace fs = std::filesystem;
using zarvo_test::Bytes;

namespace {

void Save(const fs::path& dir, const std::string& name, const Bytes& bytes) { zarvo_test::WriteFile(dir / name, bytes); }

Bytes Load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Exif fixtures ----

using namespace zarvo_test;
using namespace zarvo_test::exif;

Tiff Typical(Order order) {
    Tiff tiff;
    tiff.order = order;
    Directory ifd0{{AsciiEntry(0x010F, "Canon"), AsciiEntry(0x0110, "EOS 40D"), ShortEntry(0x0112, {1}),
                    RationalEntry(0x011A, {{72, 1}}), ExifPointer(2), LongEntry(0x8825, {0})}};
    ifd0.next = 1;
    Directory ifd1{{ShortEntry(0x0103, {6}), ThumbnailOffsetEntry(), ThumbnailLengthEntry(48)}};
    Directory exif{{RationalEntry(0x829A, {{1, 60}}), RationalEntry(0x829D, {{28, 10}}),
                    ByteEntry(0x9000, {'0', '2', '2', '1'}, kUndefined), LongEntry(0xA005, {0}),
                    ShortEntry(0x8827, {100, 200})}};
    tiff.directories = {ifd0, ifd1, exif};
    tiff.thumbnail = Thumbnail(48);
    return tiff;
}

Tiff EveryType(Order order) {
    Tiff tiff;
    tiff.order = order;
    Directory d{{
        ByteEntry(0x1001, {1, 2, 3}),
        ByteEntry(0x1002, {1, 2, 3, 4, 5, 6}),
        AsciiEntry(0x1003, "ab"),
        AsciiEntry(0x1004, "a longer text"),
        ShortEntry(0x1005, {5, 6, 7}),
        LongEntry(0x1006, {0xFFFFFFFF}),
        LongEntry(0x1007, {1, 2}),
        RationalEntry(0x1008, {{35, 1}, {41, 1}, {2847, 100}}),
        ByteEntry(0x1009, {0xFF}, kSByte),
        ByteEntry(0x100A, {0x30, 0x32, 0x33, 0x30, 0x31}, kUndefined),
        ShortEntry(0x100B, {0x8000, 1, 2}, kSShort),
        LongEntry(0x100C, {0xFFFFFFFF, 3}, kSLong),
        RationalEntry(0x100D, {{0xFFFFFFFF, 3}}, kSRational),
        FloatEntry(0x100E, {1.5f, 0.1f}),
        DoubleEntry(0x100F, {0.1, 1e300, -2.5}),
        StoredEntry(0x1010, 0, 5, {1, 2, 3, 4}),
        StoredEntry(0x1011, 13, 5, {1, 2, 3, 4}),
        StoredEntry(0x1012, kLong, 0, {1, 2, 3, 4}),
        StoredEntry(0x1013, kLong, 0x80000000u, {1, 2, 3, 4}),
    }};
    tiff.directories = {d};
    return tiff;
}

void WriteExifSeeds(const fs::path& dir) {
    for (Order order : {Order::Little, Order::Big}) {
        const std::string suffix = order == Order::Little ? "-le.jpg" : "-be.jpg";
        Save(dir, "typical" + suffix, ExifFile(Typical(order)));
        Save(dir, "every-type" + suffix, ExifFile(EveryType(order)));

        Tiff loop = Typical(order);
        loop.directories[1].next = 0;  // IFD1 leads back to IFD0
        Save(dir, "chain-loop" + suffix, ExifFile(loop));

        Tiff nest = Typical(order);
        nest.directories[2].entries.push_back(ExifPointer(2));  // the Exif directory holds itself
        nest.directories[2].entries.push_back(ExifPointer(0));
        Save(dir, "nested-loop" + suffix, ExifFile(nest));

        Tiff shortThumb = Typical(order);
        shortThumb.directories[1].entries[1] = ShortEntry(0x0201, {0});
        shortThumb.directories[1].entries[1].thumbnail = true;
        shortThumb.directories[1].entries[2] = ShortEntry(0x0202, {48});
        Save(dir, "short-thumbnail" + suffix, ExifFile(shortThumb));

        Tiff thumbFirst;
        thumbFirst.order = order;
        thumbFirst.directories = {Directory{{ThumbnailOffsetEntry(), ThumbnailLengthEntry(16),
                                             AsciiEntry(0x010E, "thumbnail tags in IFD0")}}};
        thumbFirst.thumbnail = Thumbnail(16);
        Save(dir, "thumbnail-in-ifd0" + suffix, ExifFile(thumbFirst));

        Tiff empty;
        empty.order = order;
        Directory none;
        none.next = 1;
        empty.directories = {none, Directory{{AsciiEntry(0x0131, "after an empty directory")}}};
        Save(dir, "empty-directory" + suffix, ExifFile(empty));
    }
    Jpeg bare;
    bare.app0 = false;
    Save(dir, "no-app0.jpg", ExifFile(Typical(Order::Little), nullptr, nullptr, bare));
    Save(dir, "no-exif.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9});
    Save(dir, "bad-header.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0,
                                      'I',  'I',  0x2B, 0x00, 8,    0,    0,    0,   0xFF, 0xD9});
}

// ---- ID3 fixtures ----

namespace id3 = zarvo_test::id3;

Bytes WithTrailer(ByteBuilder head, bool trailer) {
    head.PadTo(256);
    if (trailer) {
        head.Append(id3::Trailer("Title", "Artist", "Album", "2004", "Comment", 17).Build());
    } else {
        head.Repeat(0, 128);
    }
    return head.Data();
}

void WriteId3Seeds(const fs::path& dir) {
    ByteBuilder frames;
    frames.Append(id3::Frame("TIT2", std::string("\0Title", 6)))
        .Append(id3::Frame("TPE1", std::string("\x01\xFF\xFE" "a\0b\0", 7)))
        .Append(id3::Frame("COMM", std::string("\0eng\0comment", 12)))
        .Append(id3::Frame("APIC", std::vector<uint8_t>(40, 0xAB)))
        .Append(id3::Frame("TXXX", std::string()));
    const auto tagSize = static_cast<uint32_t>(frames.Size() + 20);  // and padding

    for (uint8_t version : {2, 3, 4}) {
        ByteBuilder tag = id3::TagHeader(version, 0, tagSize);
        tag.Append(frames);
        Save(dir, "v2" + std::to_string(version) + "-trailer.mp3", WithTrailer(tag, true));
        Save(dir, "v2" + std::to_string(version) + ".mp3", WithTrailer(tag, false));
    }
    ByteBuilder extended = id3::TagHeader(4, 0x40 | 0x10, tagSize + 12 + 10);
    extended.SyncSafe32(12).Repeat(0, 8).Append(frames);
    Save(dir, "v24-extended-footer.mp3", WithTrailer(extended, true));

    ByteBuilder unsync = id3::TagHeader(3, 0x80, tagSize);
    unsync.Append(frames);
    Save(dir, "v23-unsynchronised.mp3", WithTrailer(unsync, false));

    ByteBuilder past = id3::TagHeader(3, 0, 20);
    past.Append(id3::Frame("TALB", std::string(60, 'x')));  // runs past the tag, not the file
    Save(dir, "frame-past-tag.mp3", WithTrailer(past, false));

    Save(dir, "trailer-only.mp3", WithTrailer(ByteBuilder{}, true));
    Save(dir, "version-5.mp3", WithTrailer(id3::TagHeader(5, 0, tagSize).Append(frames), false));
}

// ---- Real sample files, cut down ----

// A JPEG up to the end of its first APP1 segment, then FF D9; a file
// without one, its first 4 KiB and FF D9.
Bytes CutJpeg(const Bytes& file) {
    size_t at = 2;
    size_t end = std::min<size_t>(file.size(), 4096);
    while (at + 4 <= file.size()) {
        const size_t length = size_t{file[at + 2]} << 8 | file[at + 3];
        if (file[at] == 0xFF && file[at + 1] == 0xE1) {
            end = std::min(file.size(), at + 2 + std::max<size_t>(length, 2));
            break;
        }
        if (file[at] == 0xFF && file[at + 1] == 0xDA) break;  // the compressed data begins
        at += 2 + length;
    }
    Bytes cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(end));
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    return cut;
}

// An MP3's ID3v2 tag (or its first 2 KiB), then its last 128 bytes.
Bytes CutMp3(const Bytes& file) {
    size_t head = std::min<size_t>(file.size(), 2048);
    if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3') {
        const size_t tag = (size_t{file[6]} & 0x7F) << 21 | (size_t{file[7]} & 0x7F) << 14 |
                           (size_t{file[8]} & 0x7F) << 7 | (size_t{file[9]} & 0x7F);
        head = std::min({file.size(), tag + 20, size_t{32768}});
    }
    if (file.size() <= head + 128) return file;
    Bytes cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(head));
    cut.insert(cut.end(), file.end() - 128, file.end());
    return cut;
}

// fuzz_read's control byte (see fuzz_read.cpp): bits 0-1 the reader (0 by
// content, 1 Exif, 2 ID3), bits 2-4 the value limit (0 every value, 4 16
// bytes), bits 5-7 the stop (7 none).
constexpr uint8_t kReadControls[] = {0xE0, 0xE1, 0xE2, 0xF0, 0xF1, 0xF2};

void WriteReadSeeds(const fs::path& readDir, std::initializer_list<fs::path> seedDirs) {
    fs::create_directories(readDir);
    for (const fs::path& dir : seedDirs) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const Bytes file = Load(entry.path());
            for (const uint8_t control : kReadControls) {
                Bytes seed{control};
                seed.insert(seed.end(), file.begin(), file.end());
                char prefix[8];
                std::snprintf(prefix, sizeof prefix, "%02x_", control);
                Save(readDir, prefix + dir.filename().string() + "_" + entry.path().filename().string(), seed);
            }
        }
    }
}

// fuzz_containers' control byte (see fuzz_read.cpp): bits 0-2 the reader,
// bits 3-4 the value limit (2: 16 bytes), bits 5-7 the stop (7 none).
constexpr size_t kContainerSeedBytes = 65536;

// The container reader of the file's first bytes (1 TIFF ... 7 JPEG XL),
// or 0 for a file of none.
uint8_t ContainerReaderOf(const Bytes& file) {
    const auto starts = [&file](size_t at, const std::string& text) {
        return file.size() >= at + text.size() && std::equal(text.begin(), text.end(), file.begin() + at);
    };
    if (starts(0, std::string("II*\0", 4)) || starts(0, std::string("MM\0*", 4)) || starts(0, "IIRO") ||
        starts(0, std::string("IIU\0", 4))) {
        return 1;
    }
    if (starts(0, "FUJIFILMCCD-RAW ")) return 2;
    if (starts(4, "ftypcrx ")) return 4;
    if (starts(4, "ftyp")) return 3;
    if (starts(0, "\x89PNG")) return 5;
    if (starts(0, "RIFF") && starts(8, "WEBP")) return 6;
    if (starts(4, "JXL ")) return 7;
    return 0;
}

void SaveContainerSeed(const fs::path& dir, const std::string& name, const Bytes& file, uint8_t reader) {
    const Bytes head(file.begin(), file.begin() + static_cast<ptrdiff_t>(std::min(file.size(), kContainerSeedBytes)));
    for (const uint8_t control : {uint8_t{0xE0}, static_cast<uint8_t>(0xE0 | reader),
                                  static_cast<uint8_t>(0xF0 | reader)}) {
        Bytes seed{control};
        seed.insert(seed.end(), head.begin(), head.end());
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02x_", control);
        Save(dir, prefix + name, seed);
    }
}

// Containers built in code around a small TIFF structure.
void WriteBuiltContainerSeeds(const fs::path& dir) {
    using namespace zarvo_test::container;
    zarvo_test::exif::Tiff tiff;
    tiff.directories = {zarvo_test::exif::Directory{{zarvo_test::exif::AsciiEntry(0x010F, "Camera maker"),
                                                     zarvo_test::exif::LongEntry(0x014A, {8})}}};
    const Bytes structure = tiff.Build();
    const Bytes block = ExifBlock(structure);
    SaveContainerSeed(dir, "built_tiff", structure, 1);
    SaveContainerSeed(dir, "built_heif",
                      Join({Ftyp("heic", {"mif1"}),
                            FullBox("meta", 0, Join({Iinf({{2, "Exif"}}), Iloc(2, 1, {{0, static_cast<uint32_t>(block.size())}}),
                                                     Box("idat", block)}))}),
                      3);
    SaveContainerSeed(dir, "built_png",
                      Join({PngSignature(), PngChunk("eXIf", structure),
                            PngChunk("zTXt", Join({Text("Raw profile type exif"), Bytes{0, 0},
                                                   zarvo_test::Deflated(RawProfileText("exif", structure))})),
                            PngChunk("IEND", {})}),
                      5);
    SaveContainerSeed(dir, "built_webp", Webp({RiffChunk("VP8X", Bytes(10, 0)), RiffChunk("EXIF", structure)}), 6);
    SaveContainerSeed(dir, "built_jxl", Join({Box("JXL ", {0x0D, 0x0A, 0x87, 0x0A}), Box("Exif", block)}), 7);
}

std::string FlatName(const fs::path& root, const fs::path& file) {
    std::string name = fs::relative(file, root).string();
    std::replace(name.begin(), name.end(), '/', '_');
    return "corpus_" + name;
}

int WriteSeeds(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_seeds <exif-dir> <id3-dir> [corpus-dir] [regressions-dir]\n");
        return 2;
    }
    const fs::path exifDir = argv[1];
    const fs::path id3Dir = argv[2];
    fs::create_directories(exifDir);
    fs::create_directories(id3Dir);
    WriteExifSeeds(exifDir);
    WriteId3Seeds(id3Dir);

    const fs::path containersDir = argc > 6 ? fs::path(argv[6]) : fs::path();
    if (!containersDir.empty()) {
        fs::create_directories(containersDir);
        WriteBuiltContainerSeeds(containersDir);
    }
    if (argc > 3 && fs::is_directory(argv[3])) {
        const fs::path corpus = argv[3];
        for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
            if (!entry.is_regular_file()) continue;
            if (!containersDir.empty() && fs::file_size(entry.path()) < (size_t{64} << 20)) {
                const Bytes file = Load(entry.path());
                if (const uint8_t reader = ContainerReaderOf(file)) {
                    SaveContainerSeed(containersDir, FlatName(corpus, entry.path()), file, reader);
                }
            }
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext == ".jpg" || ext == ".jpeg") {
                Save(exifDir, FlatName(corpus, entry.path()), CutJpeg(Load(entry.path())));
            } else if (ext == ".mp3") {
                Save(id3Dir, FlatName(corpus, entry.path()), CutMp3(Load(entry.path())));
            }
        }
    } else if (argc > 3) {
        std::printf("make_seeds: no corpus at %s; seeds from the builders only\n", argv[3]);
    }

    // The regression files go to both targets: a file that once broke one
    // reader is a good start for the other too.
    if (argc > 4 && fs::is_directory(argv[4])) {
        for (const auto& entry : fs::directory_iterator(argv[4])) {
            if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
            const Bytes bytes = Load(entry.path());
            const std::string name = "regression_" + entry.path().filename().string();
            Save(exifDir, name, bytes);
            Save(id3Dir, name, bytes);
        }
    }
    if (argc > 5) WriteReadSeeds(fs::path(argv[5]), {exifDir, id3Dir});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return WriteSeeds(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_seeds: %s\n", error.what());
        return 1;
    }
}
