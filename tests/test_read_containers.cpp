// ZarvoRead's Exif in the containers besides JPEG, and the MPEG audio
// properties of MP3 files: each container built in code around one small
// TIFF structure, in the forms and damages its readers must tell apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ContainerBuilder.h"
#include "Deflate.h"
#include "ExifBuilder.h"
#include "ReadRecorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::container;
namespace ex = zarvo_test::exif;

// IFD0 with Make = "abc" and Model = "Model X" (an offset payload).
Bytes SmallTiff(Order order = Order::Little) {
    // With its closing zero "abc" takes 4 bytes and fits into the entry itself, while "Model X"
    // takes 8 and has to stand at an offset. One small structure so covers both ways a value is
    // stored, and a container reader that gets the TIFF base wrong loses Model.
    ex::Tiff tiff;
    tiff.order = order;
    tiff.directories = {ex::Directory{{ex::AsciiEntry(0x010F, "abc"), ex::AsciiEntry(0x0110, "Model X")}}};
    return tiff.Build();
}

// These are the lines ReadRun::Lines() gives for SmallTiff, in the order of its entries. They hold
// for both byte orders, so each container that carries the structure whole can be compared with
// them.
const std::vector<std::string> kTiffLines = {"IFD0:Make=abc", "IFD0:Model=Model X"};

// ---- The containers, each by its first bytes ----

Bytes HeifWith(const Bytes& exifItemBoxes, const Bytes& tail, BoxSize metaSize = BoxSize::Plain) {
    // The meta box comes directly after ftyp, and tail after meta. With BoxSize::ToEnd the meta
    // box claims the rest of the file, so tail must be empty then, or its bytes would count as
    // part of meta.
    return Join({Ftyp("heic", {"mif1", "heic"}), FullBox("meta", 0, exifItemBoxes, metaSize), tail});
}

// A HEIF file whose Exif item (id 2) lies in mdat, in the extents given as
// pieces of the item's bytes.
Bytes HeifOfExtents(const Bytes& block, const std::vector<size_t>& cuts) {
    // The item's bytes follow the ftyp and meta boxes, in mdat; the meta
    // box is laid out first to learn where mdat's payload starts.
    std::vector<Extent> extents;
    // Builds the content of meta for a given start of the item's bytes in the file. cuts must be
    // ascending positions inside block: {3, 20} gives the extents [0, 3), [3, 20) and [20, end),
    // and no cuts give one extent over the whole block.
    const auto layout = [&](uint32_t dataStart) {
        // The lambda runs twice on the same vector. Without the clearing, the second run would
        // list the extents twice and meta would no longer have the size measured in the first.
        extents.clear();
        size_t from = 0;
        // There is one extent more than there are cuts, hence the <=. The last round has no cut
        // left and ends at the block's size.
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const size_t to = i < cuts.size() ? cuts[i] : block.size();
            extents.push_back({static_cast<uint32_t>(dataStart + from), static_cast<uint32_t>(to - from)});
            from = to;
        }
        return Join({Iinf({{1, "hvc1"}, {2, "Exif"}}), Iloc(2, 0, extents)});
    };
    const Bytes ftyp = Ftyp("heic", {"mif1", "heic"});
    // The first layout serves just to measure. Its offsets are wrong, but they take the same room
    // as the final ones, so the size of meta does not depend on dataStart.
    const size_t metaSize = FullBox("meta", 0, layout(0)).size();
    // The 8 is the header of mdat, a 32-bit size and the four-character type, which stands between
    // the end of meta and the item's first byte.
    const auto dataStart = static_cast<uint32_t>(ftyp.size() + metaSize + 8);
    return Join({ftyp, FullBox("meta", 0, layout(dataStart)), Box("mdat", block)});
}

// A HEIF file whose Exif item lies in the idat box (construction method 1).
Bytes HeifInIdat(const Bytes& block) {
    // With construction method 1 the extents count from the start of the idat payload and not of
    // the file. Offset 0 is therefore right wherever the box ends up, and no measuring pass is
    // needed.
    return HeifWith(Join({Iinf({{2, "Exif"}}), Iloc(2, 1, {{0, static_cast<uint32_t>(block.size())}}), Box("idat", block)}),
                    {});
}

// Nests the three CMT boxes in a uuid box inside moov. Each takes a complete TIFF structure with
// its own header, so offsets inside one count from the start of that structure.
Bytes Cr3(const Bytes& cmt1, const Bytes& cmt2, const Bytes& cmt4) {
    // A uuid box carries its 16-byte type at the front of its payload, so these bytes have to
    // stand before CMT1.
    static const Bytes kUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    const Bytes canon = Box("uuid", Join({kUuid, Box("CMT1", cmt1), Box("CMT2", cmt2), Box("CMT4", cmt4)}));
    return Join({Ftyp("crx ", {"crx ", "isom"}), Box("moov", canon)});
}

// Wraps the chunks between a 13-byte IHDR of zeros and IEND. The image header describes no usable
// picture, so the tests also hold the reader to finding Exif without judging IHDR's content.
Bytes Png(std::initializer_list<Bytes> chunks) {
    Bytes out = PngSignature();
    out = Join({out, PngChunk("IHDR", Bytes(13, 0))});
    for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    return Join({out, PngChunk("IEND", {})});
}

// The data of a tEXt chunk is the keyword, a zero byte and the text. For zTXt a compression method
// byte, 0 for deflate, comes before the compressed text. The caller has to pair the flag with the
// chunk type, as nothing here checks it.
Bytes TextChunkData(const std::string& keyword, const Bytes& text, bool compressed) {
    Bytes data = Join({Text(keyword), Bytes{0}});
    if (!compressed) return Join({data, text});
    return Join({data, Bytes{0}, Deflated(text)});
}

Bytes Jpeg(const Bytes& tiff) {
    ByteBuilder out;
    const Bytes body = Join({Text("Exif"), Bytes{0, 0}, tiff});
    // The segment length counts its own two bytes but not the marker, so a body of 100 bytes is
    // stored as 102. The field has 16 bits, which limits the body to 65533 bytes; a larger one
    // would be cut by the cast.
    out.Bytes({0xFF, 0xD8, 0xFF, 0xE1}).U16(static_cast<uint16_t>(body.size() + 2)).Bytes(body).Bytes({0xFF, 0xD9});
    return out;
}

Bytes Raf(const Bytes& jpeg) {
    ByteBuilder out;
    out.Str("FUJIFILMCCD-RAW ").PadTo(84);
    // The JPEG's offset stands at byte 84 and its length at byte 88, and padding leads up to byte
    // 100, where the JPEG starts. With an empty jpeg the length is 0 and the offset points exactly
    // at the end of the file.
    out.U32(100).U32(static_cast<uint32_t>(jpeg.size())).PadTo(100).Bytes(jpeg);
    return out;
}

// Replaces the number 42 in the TIFF header, which a little-endian file stores as 42, 0. The
// arguments 'R', 'O' turn the start into IIRO. The structure is taken by value, so the caller's
// bytes stay as they are, and it must hold at least four bytes.
Bytes WithMagic(Bytes tiff, uint8_t third, uint8_t fourth) {
    tiff[2] = third;
    tiff[3] = fourth;
    return tiff;
}

// A case gives a complete file and everything expected of reading it: the result code, the item
// lines in their order, and the exact number of warnings.
struct ContainerCase {
    const char* name;
    Bytes file;
    int32_t reader;  // forced reader, or ZARVO_READER_AUTO
    int32_t result;
    std::vector<std::string> lines;
    uint32_t warnings;
};

// GoogleTest finds this overload by the argument's type and prints the name for a failing case,
// instead of a dump of the file's bytes.
void PrintTo(const ContainerCase& c, std::ostream* os) { *os << c.name; }

class Containers : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(Containers, GiveTheirExif) {
    const ContainerCase& c = GetParam();
    // The forced reader comes from the case, so detection by first bytes and a named reader run
    // through the same checks.
    const ReadRun run = ReadFile(c.file, c.reader);
    EXPECT_EQ(run.result, c.result) << run.status.message;
    EXPECT_EQ(run.Lines(), c.lines);
    EXPECT_EQ(run.status.warnings, c.warnings) << run.status.message;
}

// Damage inside a recognised HEIF or PNG gives result 0 with a warning, whereas an unsupported
// kind gives ZARVO_E_UNKNOWN_KIND and no warning. In the thumbnail case the item's extents of 3
// and 2 bytes are joined into one value of 5. In the short raw profile the text claims 900 bytes
// while the hex digits 4949 hold 2.
std::vector<ContainerCase> ContainerCases() {
    const Bytes tiff = SmallTiff();
    // The HEIF items and the JPEG XL Exif box take the TIFF in this form, whereas PNG, WebP and
    // CR3 get the bare structure or one behind "Exif" and two zeros.
    const Bytes block = ExifBlock(tiff);
    const Bytes flac = Join({Text("fLaC"), Bytes(40, 0)});
    // CR3 gets the same TIFF three times, which shows that the box decides the group and the
    // names: tag 0x010F is Make in CMT1 and CMT2, but has no GPS name and comes out as GPS_0x010f
    // from CMT4.
    return {
        {"TIFF, Intel order", tiff, ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"TIFF, Motorola order", SmallTiff(Order::Big), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"TIFF forced", tiff, ZARVO_READER_TIFF, 0, kTiffLines, 0},
        {"ORF (IIRO)", WithMagic(tiff, 'R', 'O'), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"ORF (IIRS)", WithMagic(tiff, 'R', 'S'), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"RW2 (IIU)", WithMagic(tiff, 'U', 0), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"RAF: its JPEG's Exif", Raf(Jpeg(tiff)), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"RAF whose JPEG lies past the end", Raf({}), ZARVO_READER_AUTO, ZARVO_E_DAMAGED, {}, 0},
        {"HEIF, one extent", HeifOfExtents(block, {}), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"HEIF, three extents", HeifOfExtents(block, {3, 20}), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"HEIF forced", HeifOfExtents(block, {}), ZARVO_READER_HEIF, 0, kTiffLines, 0},
        {"HEIF, item in idat (construction method 1)", HeifInIdat(block), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"HEIF, meta of size 0 (to the end)",
         HeifWith(Join({Iinf({{2, "Exif"}}), Iloc(2, 1, {{0, static_cast<uint32_t>(block.size())}}), Box("idat", block)}),
                  {}, BoxSize::ToEnd),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"HEIF, meta of size 1 (64-bit size)",
         HeifWith(Join({Iinf({{2, "Exif"}}), Iloc(2, 1, {{0, static_cast<uint32_t>(block.size())}}), Box("idat", block)}),
                  {}, BoxSize::Large),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"HEIF, item built from references (method 2)",
         HeifWith(Join({Iinf({{2, "Exif"}}), Iloc(2, 2, {{0, 4}})}), {}), ZARVO_READER_AUTO, 0, {}, 1},
        {"HEIF, extent past the end of the file",
         HeifWith(Join({Iinf({{2, "Exif"}}), Iloc(2, 0, {{0, 100000}})}), {}), ZARVO_READER_AUTO, 0, {}, 1},
        {"HEIF, box larger than the file", Join({Ftyp("heic", {"mif1"}), Bytes{0, 0, 1, 0, 'm', 'e', 't', 'a'}}),
         ZARVO_READER_AUTO, 0, {}, 1},
        {"HEIF, Exif extents overlapping beyond the file's size",
         HeifWith(Join({Iinf({{2, "Exif"}}), Iloc(2, 1, std::vector<Extent>(10, {0, static_cast<uint32_t>(block.size())})),
                        Box("idat", block)}), {}),
         ZARVO_READER_AUTO, 0, {}, 1},
        {"HEIF with a thumbnail item (iref thmb)",
         HeifWith(Join({Iinf({{1, "hvc1"}, {2, "Exif"}, {3, "hvc1"}}), Iref("thmb", 3, {1}),
                        Iloc({{2, 1, {{0, static_cast<uint32_t>(block.size())}}},
                              {3, 1, {{0, 3}, {static_cast<uint32_t>(block.size()) - 2, 2}}}}),
                        Box("idat", block)}), {}),
         ZARVO_READER_AUTO, 0, {kTiffLines[0], kTiffLines[1], "HEIF:ThumbnailImage=<5 bytes>"}, 0},
        {"HEIF without an Exif item", HeifWith(Iinf({{1, "hvc1"}}), {}), ZARVO_READER_AUTO, 0, {}, 0},
        {"AVIF", Join({Ftyp("avif", {"avif", "mif1"}), FullBox("meta", 0, Join({Iinf({{2, "Exif"}}), Iloc(2, 1, {{0, static_cast<uint32_t>(block.size())}}), Box("idat", block)}))}),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"CR3: IFD0, the Exif directory and GPS from CMT1, CMT2 and CMT4", Cr3(tiff, tiff, tiff), ZARVO_READER_AUTO, 0,
         {"IFD0:Make=abc", "IFD0:Model=Model X", "ExifIFD:Make=abc", "ExifIFD:Model=Model X", "GPS:GPS_0x010f=abc",
          "GPS:GPS_0x0110=Model X"},
         0},
        {"PNG eXIf", Png({PngChunk("eXIf", tiff)}), ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"PNG eXIf after \"Exif\" 00 00", Png({PngChunk("eXIf", Join({Text("Exif"), Bytes{0, 0}, tiff}))}),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"PNG eXIf with a wrong CRC: read, warned of", Png({PngChunk("eXIf", tiff, true)}), ZARVO_READER_AUTO, 0,
         kTiffLines, 1},
        {"PNG raw profile in tEXt",
         Png({PngChunk("tEXt", TextChunkData("Raw profile type exif",
                                             RawProfileText("exif", Join({Text("Exif"), Bytes{0, 0}, tiff})), false))}),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"PNG raw profile in zTXt",
         Png({PngChunk("zTXt", TextChunkData("Raw profile type exif", RawProfileText("exif", tiff), true))}),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"PNG raw profile shorter than its length",
         Png({PngChunk("tEXt", TextChunkData("Raw profile type exif", Text("\nexif\n     900\n4949"), false))}),
         ZARVO_READER_AUTO, 0, {}, 1},
        // Found by fuzzing: an empty text chunk was searched for its keyword.
        {"PNG empty tEXt chunk", Png({PngChunk("tEXt", {})}), ZARVO_READER_AUTO, 0, {}, 0},
        {"PNG text of another keyword", Png({PngChunk("tEXt", TextChunkData("Comment", Text("hi"), false))}),
         ZARVO_READER_AUTO, 0, {}, 0},
        {"PNG chunk past the end of the file", Join({PngSignature(), Bytes{0, 0, 1, 0, 'e', 'X', 'I', 'f'}}),
         ZARVO_READER_AUTO, 0, {}, 1},
        {"WebP EXIF chunk", Webp({RiffChunk("VP8X", Bytes(10, 0)), RiffChunk("EXIF", tiff)}), ZARVO_READER_AUTO, 0,
         kTiffLines, 0},
        {"WebP EXIF chunk after \"Exif\" 00 00",
         Webp({RiffChunk("VP8X", Bytes(10, 0)), RiffChunk("EXIF", Join({Text("Exif"), Bytes{0, 0}, tiff}))}),
         ZARVO_READER_AUTO, 0, kTiffLines, 0},
        {"JPEG XL container's Exif box",
         Join({Box("JXL ", {0x0D, 0x0A, 0x87, 0x0A}), Ftyp("jxl "), Box("Exif", block)}), ZARVO_READER_AUTO, 0,
         kTiffLines, 0},
        {"JPEG XL: Brotli-compressed Exif warned of, the plain box after it read",
         Join({Box("JXL ", {0x0D, 0x0A, 0x87, 0x0A}), Box("brob", Text("Exif1234")), Box("Exif", block)}),
         ZARVO_READER_AUTO, 0, kTiffLines, 1},
        {"JPEG XL codestream: no Exif", {0xFF, 0x0A, 0x00, 0x00}, ZARVO_READER_AUTO, 0, {}, 0},
        {"FLAC: a kind not read", flac, ZARVO_READER_AUTO, ZARVO_E_UNKNOWN_KIND, {}, 0},
        {"MRW: a kind not read", Join({Bytes{0, 'M', 'R', 'M'}, Bytes(40, 0)}), ZARVO_READER_AUTO,
         ZARVO_E_UNKNOWN_KIND, {}, 0},
        {"MP4: a kind not read", Ftyp("isom", {"mp41"}), ZARVO_READER_AUTO, ZARVO_E_UNKNOWN_KIND, {}, 0},
        {"PNG reader forced on a TIFF", tiff, ZARVO_READER_PNG, ZARVO_E_UNKNOWN_KIND, {}, 0},
        {"Exif reader forced on a TIFF: JPEG only", tiff, ZARVO_READER_EXIF, ZARVO_E_UNKNOWN_KIND, {}, 0},
    };
}

// The cases are numbered by their place in the table, so inserting one in the middle changes the
// numbers in the test names after it.
INSTANTIATE_TEST_SUITE_P(Read, Containers, ::testing::ValuesIn(ContainerCases()));

TEST(Containers, NameTheKindNotReadInTheMessage) {
    const ReadRun run = ReadFile(Join({Text("OggS"), Bytes(40, 0)}));
    EXPECT_EQ(run.result, ZARVO_E_UNKNOWN_KIND);
    // The test looks for the word alone, so the rest of the message may be reworded freely.
    EXPECT_NE(std::string(run.status.message).find("Ogg"), std::string::npos) << run.status.message;
}

TEST(Containers, GiveFileOffsetsWhereTheBytesAreTheFiles) {
    const Bytes tiff = SmallTiff();
    const Bytes file = Png({PngChunk("eXIf", tiff)});
    const ReadRun fromChunk = ReadFile(file);
    // ReadItem offsets count from the start of the file, not from the TIFF header. Model is found
    // again by its stored bytes, "Model X" with the closing zero, which occur once in this file.
    const ReadItem* model = fromChunk.Find("IFD0", "Model");
    ASSERT_NE(model, nullptr);
    const auto at = std::search(file.begin(), file.end(), model->data.begin(), model->data.end());
    EXPECT_EQ(model->offset, at - file.begin());
    // Decoded from hex text: the bytes exist only in memory.
    const ReadRun fromText =
        ReadFile(Png({PngChunk("tEXt", TextChunkData("Raw profile type exif", RawProfileText("exif", tiff), false))}));
    ASSERT_NE(fromText.Find("IFD0", "Model"), nullptr);
    // An offset of -1 marks a value that has no place in the file. Callers must test for it before
    // they seek.
    EXPECT_EQ(fromText.Find("IFD0", "Model")->offset, -1);
}

// ---- The TIFF walk in TIFF files ----

TEST(TiffFiles, ReadAChainThatLoopsOnce) {
    ex::Tiff tiff;
    ex::Directory ifd0{{ex::AsciiEntry(0x010F, "abc")}};
    // next is an index into tiff.directories, which Build() turns into an offset. Index 1 followed
    // by index 0 makes the chain a ring.
    ifd0.next = 1;
    ex::Directory ifd1{{ex::ShortEntry(0x0100, {8})}};
    ifd1.next = 0;  // back to IFD0
    tiff.directories = {ifd0, ifd1};
    const ReadRun run = ReadFile(tiff.Build());
    EXPECT_EQ(run.result, 0);
    // Both directories come once, and the link back to IFD0 costs one warning but does not change
    // the result.
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"IFD0:Make=abc", "IFD1:ImageWidth=8"}));
    EXPECT_EQ(run.status.warnings, 1u) << run.status.message;
}

// Value texts longer than the room a short one is written into at once:
// each whole, a Latin-1 text in UTF-8, as the short ones are.
TEST(TiffFiles, GiveLongValueTextsWhole) {
    std::string latin1;
    std::string utf8;
    for (size_t i = 0; i < 150 * 1024; ++i) {
        // Every seventh character, beginning with the first, is the single byte E9, which UTF-8
        // writes as C3 A9. A letter follows each of them, so the text is not valid UTF-8 and has
        // to be taken as Latin-1. The 153600 characters hold 21943 accented ones and grow to
        // 175543 bytes.
        const bool accented = i % 7 == 0;
        latin1 += accented ? '\xE9' : static_cast<char>('a' + i % 26);
        utf8 += accented ? std::string("\xC3\xA9") : std::string(1, static_cast<char>('a' + i % 26));
    }
    const std::string ascii(200 * 1024, 'x');
    std::vector<uint64_t> bytes(100 * 1024);
    std::string byteText;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // As 37 is odd, 256 neighbouring places hold each byte value once: 0, 37, 74 and so on,
        // with 259 wrapping to 3. The numbers thus have one, two or three digits, and a piece lost
        // or repeated at a buffer's edge would show.
        bytes[i] = (i * 37) % 256;
        byteText += (i != 0 ? ";" : "") + std::to_string(bytes[i]);
    }
    ex::Tiff tiff;
    tiff.directories = {ex::Directory{{ex::AsciiEntry(0x010E, latin1), ex::AsciiEntry(0x010F, ascii),
                                       ex::ByteEntry(0xE000, bytes, ex::kUndefined)}}};
    const ReadRun run = ReadFile(tiff.Build());
    ASSERT_EQ(run.result, 0);
    ASSERT_EQ(run.items.size(), 3u);
    // A plain comparison with the size as message keeps a failure readable; EXPECT_EQ would print
    // both texts, hundreds of kilobytes.
    EXPECT_TRUE(run.items[0].text == utf8) << run.items[0].text.size();
    EXPECT_TRUE(run.items[1].text == ascii) << run.items[1].text.size();
    EXPECT_TRUE(run.items[2].text == byteText) << run.items[2].text.size();
    for (const ReadItem& item : run.items) EXPECT_EQ(item.textSize, item.text.size());
}

TEST(TiffFiles, NameSubIfdsAndTheirImagesAsExiftoolDoes) {
    // IFD0 lists two SubIFDs: a JPEG-compressed reduced image in one strip
    // (a preview), and one with JPEG interchange tags.
    const Bytes preview = {0xFF, 0xD8, 0xFF, 0xD9};
    ex::Tiff tiff;
    // Two LONGs take 8 bytes, so the list stands at an offset of its own. The zeros hold the
    // places until Build() has told where the SubIFDs lie.
    ex::Directory ifd0{{ex::AsciiEntry(0x010F, "abc"), ex::LongEntry(0x014A, {0, 0})}};
    tiff.directories = {ifd0,
                        ex::Directory{{ex::LongEntry(0x00FE, {1}), ex::ShortEntry(0x0103, {7}), ex::LongEntry(0x0111, {0}),
                                       ex::LongEntry(0x0117, {4})}},
                        ex::Directory{{ex::ThumbnailOffsetEntry(), ex::ThumbnailLengthEntry(4)}}};
    // These four bytes are stored once and used twice: the strip of the first SubIFD is pointed at
    // them below, and the JPEG interchange tags of the second name them too.
    tiff.thumbnail = preview;
    ex::Layout layout;
    Bytes file = tiff.Build(&layout);
    // Point the SubIFDs list and the strip at their places.
    const uint32_t list = layout.payloads[0][1];
    // The offsets are written low byte first, so this patching fits a little-endian TIFF alone:
    // 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 2; ++i) {
        for (int b = 0; b < 4; ++b) file[list + 4 * i + b] = static_cast<uint8_t>(layout.directories[1 + i] >> (8 * b));
    }
    // The strip offset is the third entry: the count takes 2 bytes, two entries of 12 come before
    // it, and its value field begins 8 bytes in, which makes 34 bytes from the directory's start.
    // An entry added before it would move this place.
    const size_t stripValue = layout.directories[1] + 2 + 12 * 2 + 8;
    for (int b = 0; b < 4; ++b) file[stripValue + b] = static_cast<uint8_t>(layout.thumbnail >> (8 * b));
    const ReadRun run = ReadFile(file);
    EXPECT_EQ(run.result, 0) << run.status.message;
    EXPECT_NE(run.Find("SubIFD", "PreviewImageStart"), nullptr);
    EXPECT_NE(run.Find("SubIFD", "PreviewImage"), nullptr);
    // exiftool's name for the JPEG interchange tags of SubIFD1.
    EXPECT_NE(run.Find("SubIFD1", "OtherImageStart"), nullptr);
    const ReadItem* jpg = run.Find("SubIFD1", "OtherImage");
    ASSERT_NE(jpg, nullptr);
    EXPECT_EQ(jpg->data, preview);
    // With a limit of 2 the 4-byte image is still listed, but its bytes are not read.
    const ReadRun small = ReadFile(file, ZARVO_READER_AUTO, 2);
    ASSERT_NE(small.Find("SubIFD1", "OtherImage"), nullptr);
    EXPECT_TRUE(small.Find("SubIFD1", "OtherImage")->NotRead());
}

// ---- MPEG audio ----

struct MpegCase {
    const char* name;
    Bytes file;
    std::vector<std::string> lines;  // the MPEG items
    // True when at least one MPEG item carries the estimated flag. The check does not say which
    // one.
    bool estimated;
};

void PrintTo(const MpegCase& c, std::ostream* os) { *os << c.name; }

class MpegAudio : public ::testing::TestWithParam<MpegCase> {};

// Gives the lines of the MPEG group alone, so tag items in the same file do not disturb the
// comparison. The second result goes out through estimated, which is reset first.
std::vector<std::string> MpegLines(const ReadRun& run, bool& estimated) {
    std::vector<std::string> lines;
    estimated = false;
    for (const ReadItem& item : run.items) {
        if (item.group != "MPEG") continue;
        lines.push_back(item.Line());
        if (item.flags & ZARVO_ITEM_ESTIMATED) estimated = true;
    }
    return lines;
}

TEST_P(MpegAudio, GivesTheStreamsProperties) {
    const MpegCase& c = GetParam();
    // The ID3 reader is forced, so files that do not start like a known kind, such as 2000 zero
    // bytes, reach the search for frames as well. Finding none is a success without MPEG items.
    const ReadRun run = ReadFile(c.file, ZARVO_READER_ID3);
    EXPECT_EQ(run.result, 0);
    bool estimated = false;
    EXPECT_EQ(MpegLines(run, estimated), c.lines);
    EXPECT_EQ(estimated, c.estimated);
}

// The first three lines are fixed, so these expectations fit frames of MPEG 1, Layer III at 44100
// Hz. The order is that in which the reader gives the items.
std::vector<std::string> Properties(const char* bitrate, const char* duration, const char* mode = "Joint Stereo") {
    return {"MPEG:MPEGAudioVersion=1", "MPEG:AudioLayer=3", "MPEG:SampleRate=44100", std::string("MPEG:ChannelMode=") + mode,
            std::string("MPEG:AudioBitrate=") + bitrate, std::string("MPEG:Duration=") + duration};
}

std::vector<MpegCase> MpegCases() {
    const Bytes frame = MpegFrame();  // 417 bytes, 128 kbit/s
    Xing counted;
    counted.frames = 100;
    // The count covers 101 frames because the frame that carries the Xing header is included.
    // Taking it off leaves 417 * 100 = 41700 bytes for the average.
    counted.bytes = 417 * 101;
    Xing withLame = counted;
    withLame.lame = true;
    // Delay and padding are samples to take off the length: 115200 - 576 - 1152 = 113472, and
    // 113472 / 44100 gives 2.57306 seconds. The bitrate stays at 127706, as it is worked out from
    // the untrimmed length.
    withLame.delay = 576;
    withLame.padding = 1152;
    Xing empty;
    // A count of zero is still a count: the duration is 0 and not estimated, and the bitrate falls
    // back to that of the frame header. Without a count, as in uncounted, both come from the
    // file's size.
    empty.frames = 0;
    Xing uncounted;
    uncounted.hasFrames = false;
    // Found by fuzzing: an average beyond 32 bits, once an overflow.
    Xing huge;
    // With one frame the average is (4294967295 - 417) * 8 * 44100 / 1152 = 1315333606387.5,
    // expected as 1315333606388.
    huge.frames = 1;
    huge.bytes = 0xFFFFFFFF;
    ByteBuilder id3;
    // The tag is a 10-byte header and 20 bytes of padding, so the frames start at byte 30. The
    // size field leaves out the header.
    id3.Str("ID3").U8(3).U8(0).U8(0).SyncSafe32(20).Repeat(0, 20);
    // The stray sync looks like a frame header, but no other header stands one frame length after
    // it, so the search goes on. One lone frame fails for the same reason. In the mono case 0xC0
    // sets the two channel mode bits of the header's last byte.
    return {
        // 4 frames of 417 bytes: 1668 bytes at 128 kbit/s.
        {"constant bitrate: estimated from the size", Repeated(frame, 4), Properties("128000", "0.10425"), true},
        {"after an ID3v2 tag", Join({id3, Repeated(frame, 4)}), Properties("128000", "0.10425"), true},
        {"a stray sync before the frames is passed over", Join({Bytes{0xFF, 0xFB, 0x90}, Repeated(frame, 4)}),
         Properties("128000", "0.10425"), true},
        // 100 frames of 1152 samples at 44100 Hz; the bytes after the
        // first frame over them: 41700 * 8 * 44100 / 115200.
        {"Xing: frames and bytes", Join({counted.Frame(), Repeated(frame, 3)}), Properties("127706", "2.61224489795918"),
         false},
        {"Info with LAME delay and padding",
         Join({withLame.Frame(), Repeated(frame, 3)}), Properties("127706", "2.5730612244898"), false},
        {"Xing with zero frames", Join({empty.Frame(), Repeated(frame, 3)}), Properties("128000", "0"), false},
        {"Xing without a frame count: estimated", Join({uncounted.Frame(), Repeated(frame, 3)}),
         Properties("128000", "0.10425"), true},
        {"Xing: an average bitrate beyond 32 bits", Join({huge.Frame(), Repeated(frame, 3)}),
         Properties("1315333606388", "0.0261224489795918"), false},
        {"mono", Repeated(MpegFrame(9, 0xC0), 4), Properties("128000", "0.10425", "Single Channel"), true},
        {"one lone frame: no run of two", frame, {}, false},
        {"no frames", Bytes(2000, 0), {}, false},
    };
}

INSTANTIATE_TEST_SUITE_P(Read, MpegAudio, ::testing::ValuesIn(MpegCases()));

TEST(MpegAudioSearch, StopsAtItsBound) {
    // Frames that begin beyond the 1 MiB searched after the tags are not found.
    Bytes file(1024 * 1024 + 16, 0);
    // The same four frames give a duration in the constant bitrate case above. Here they begin 16
    // bytes beyond the bound, so it is their place alone that hides them.
    const Bytes frames = Repeated(MpegFrame(), 4);
    file.insert(file.end(), frames.begin(), frames.end());
    const ReadRun run = ReadFile(file, ZARVO_READER_ID3);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.Find("MPEG", "Duration"), nullptr);
}

TEST(MpegAudioSearch, ComesAfterTheTags) {
    Bytes file = Repeated(MpegFrame(), 4);
    ByteBuilder trailer;
    // The 3 bytes of "TAG", 30 of title and 95 zeros make 128, the fixed size of an ID3v1 tag at
    // the end of a file.
    trailer.Str("TAG").Field("Title", 30).Repeat(0, 95);
    file = Join({file, trailer});
    const ReadRun run = ReadFile(file);
    // The test has to stop here when there are no items, because front() and back() of an empty
    // vector are undefined.
    ASSERT_FALSE(run.items.empty());
    EXPECT_EQ(run.items.front().group, "ID3v1");
    EXPECT_EQ(run.items.back().group, "MPEG");
    EXPECT_EQ(run.items.back().name, "Duration");
}

}  // namespace
