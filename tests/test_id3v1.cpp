// The ID3v1 trailer: the seven text values, their field rules, the genre
// names, and how the trailer step meets the ID3v2 walk.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Id3Builder.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using zarvo_test::ByteBuilder;
using zarvo_test::Item;
using zarvo_test::Recorder;
using zarvo_test::TempFile;
using zarvo_test::U16;
namespace id3 = zarvo_test::id3;

// The order in which EnumID3Tags reports the trailer. The tests index into it: 0 to 4 are the text
// fields, 5 is the genre's name and 6 its number.
const std::vector<std::string> kTrailerNames = {"Title", "Artist", "Album", "Year", "Comment", "Genre", "GenreID"};

// The genre names by code, 0 to 147.
const char* const kGenres[] = {
    "Blues", "ClassicRock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",  // 0
    "NewAge", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",  // 10
    "Alternative", "Ska", "DeathMetal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk",  // 20
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "SoundClip", "Gospel", "Noise",  // 30
    "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "InstrumentalPop", "InstrumentalRock", "Ethnic", "Gothic",  // 40
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "SouthernRock", "Comedy", "Cult", "Gangsta",  // 50
    "Top40", "ChristianRap", "Pop/Funk", "Jungle", "NativeAmerican", "Cabaret", "NewWave", "Psychadelic", "Rave", "Showtunes",  // 60
    "Trailer", "Lo-Fi", "Tribal", "AcidPunk", "AcidJazz", "Polka", "Retro", "Musical", "Rock&Roll", "HardRock",  // 70
    "Folk", "Folk-Rock", "NationalFolk", "Swing", "FastFusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",  // 80
    "Avantgarde", "GothicRock", "ProgessiveRock", "PsychedelicRock", "SymphonicRock", "SlowRock", "BigBand", "Chorus", "EasyListening", "Acoustic",  // 90
    "Humour", "Speech", "Chanson", "Opera", "ChamberMusic", "Sonata", "Symphony", "BootyBass", "Primus", "PornGroove",  // 100
    "Satire", "SlowJam", "Club", "Tango", "Samba", "Folklore", "Ballad", "PowerBallad", "RhythmicSoul", "Freestyle",  // 110
    "Duet", "PunkRock", "DrumSolo", "Acapella", "Euro-House", "DanceHall", "Goa", "Drum&Bass", "Club-House", "Hardcore",  // 120
    "Terror", "Indie", "BritPop", "Negerpunk", "PolskPunk", "Beat", "ChristianGangstaRap", "HeavyMetal", "BlackMetal", "Crossover",  // 130
    "ContemporaryChristian", "ChristianRock", "Merengue", "Salsa", "TrashMetal", "Anime", "JPop", "Synthpop",  // 140
};
// The genre byte is the index into the table, so a lost or doubled entry would shift the names
// after it. The count catches that at compile time, and it matches the limit used in the genre
// test.
static_assert(sizeof kGenres / sizeof kGenres[0] == 148, "148 genre names");

// An audio file of some bytes of data with the trailer at its end.
ByteBuilder FileWithTrailer(const id3::Trailer& trailer, size_t dataBytes = 200) {
    // The filler of FF does not spell an ID3v2 identifier, so the walk after the trailer adds
    // nothing and the trailer's values are the whole result.
    ByteBuilder b;
    b.Repeat(0xFF, dataBytes).Append(trailer.Build());
    return b;
}

// An ID3v2 tag with one TIT2 frame at the start of the file.
ByteBuilder SmallId3v2Tag() {
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the escape. The content is 4 bytes, the frame 14.
    ByteBuilder frame = id3::Frame("TIT2", "\x03" "abc");
    // The tag size is exactly the frame's size, so the walk ends after this frame whatever bytes a
    // test puts behind it.
    ByteBuilder b = id3::TagHeader(3, 0, static_cast<uint32_t>(frame.Size()));
    b.Append(frame);
    return b;
}

struct TextCase {
    const char* what;
    id3::Trailer trailer;
    std::vector<std::u16string> expected;  // the five text values
};

// GoogleTest prints the parameter of a failing case with this; it has to be in the type's
// namespace to be found.
std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.what; }

class TrailerTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TrailerTextTest, ReportsTheFieldsAsTheyStand) {
    const TextCase& c = GetParam();
    TempFile file(FileWithTrailer(c.trailer));
    Recorder rec;
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Names(), kTrailerNames);
    // The loop stops before the two genre values, which the tests below check.
    for (size_t i = 0; i < 5; ++i) {
        const Item& item = rec[i];
        EXPECT_TRUE(item.IsText()) << item.name;
        EXPECT_EQ(item.text, c.expected[i]) << item.name;
        // This holds in both directions: an empty field has to arrive as a null string, and a
        // field with text must not.
        EXPECT_EQ(item.nullText, c.expected[i].empty()) << item.name << ": an empty text is a null BSTR";
    }
}

const std::string k30(30, 'x');

// A full field has no zero byte, so its width alone ends the text. Unlike the text from ZarvoRead,
// trailing spaces stay. Strings with a zero inside are given with their length, since the
// constructor would otherwise stop at the zero, and "20\0" is split from "4" because \04 would be
// one octal escape. In the ID3v1.1 case the comment ends at the zero before the track byte.
INSTANTIATE_TEST_SUITE_P(
    Fields, TrailerTextTest,
    ::testing::Values(
        TextCase{"all zero", {}, {u"", u"", u"", u"", u""}},
        TextCase{"full width, no zero byte",
                 {std::string(30, 'T'), std::string(30, 'A'), std::string(30, 'L'), "1999", std::string(30, 'C')},
                 {std::u16string(30, u'T'), std::u16string(30, u'A'), std::u16string(30, u'L'), u"1999",
                  std::u16string(30, u'C')}},
        TextCase{"trailing spaces kept",
                 {"abc" + std::string(27, ' '), "x ", " y", "19 ", "c  "},
                 {u"abc" + std::u16string(27, u' '), u"x ", u" y", u"19 ", u"c  "}},
        TextCase{"text ends at the first zero byte",
                 {std::string("ab\0cd", 5), std::string("\0zz", 3), "Album", std::string("20\0" "4", 4),
                  std::string("c\0\0d", 4)},
                 {u"ab", u"", u"Album", u"20", u"c"}},
        TextCase{"ID3v1.1 track byte not reported",
                 {"T", "A", "L", "2004", std::string(28, 'k') + std::string("\0\x05", 2), 1},
                 {u"T", u"A", u"L", u"2004", std::u16string(28, u'k')}},
        TextCase{"year passed on as text", {"", "", "", "abcd", ""}, {u"", u"", u"", u"abcd", u""}}));

// Genre code 0 is a real genre, so a trailer of zeros still gives a name and a number where the
// five texts are empty.
TEST(Id3v1, AllZeroTrailerGivesBluesAndZero) {
    TempFile file(FileWithTrailer({}));
    Recorder rec;
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Names(), kTrailerNames);
    EXPECT_EQ(rec[5].text, u"Blues");
    EXPECT_EQ(rec[6].text, u"0");
    // The genre number arrives as a string too, not as a numeric variant.
    for (const Item& item : rec.Items()) EXPECT_EQ(item.vt, VT_BSTR) << item.name;
}

TEST(Id3v1, TrackByteOfId3v11AppearsNowhere) {
    // The track is 5 and the genre 0, and no other field has a 5 in it, so a value of "5" could
    // come from nothing but the track byte.
    id3::Trailer trailer{"T", "A", "L", "2004", std::string(28, 'k') + std::string("\0\x05", 2), 0};
    TempFile file(FileWithTrailer(trailer));
    Recorder rec;
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Count(), 7u);
    for (const Item& item : rec.Items()) {
        EXPECT_EQ(item.text.find(u'\x05'), std::u16string::npos) << item.name;
        EXPECT_NE(item.text, u"5") << item.name;
    }
}

TEST(Id3v1, EightBitTextArrivesThroughTheAnsiCodePage) {
#if defined(_WIN32)
    // The expected characters hold for code page 1252, so on a Windows system set to another one
    // the test is skipped instead of failing.
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
#endif
    // The byte 80 tells the code page from Latin-1: 1252 maps it to the euro sign U+20AC, Latin-1
    // to the control character U+0080. E9 is the same letter in both.
    id3::Trailer trailer{"caf\xE9", "\x80", "\xE9\x80\xE9", "", "", 0};
    TempFile file(FileWithTrailer(trailer));
    Recorder rec;
    ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Names(), kTrailerNames);
    EXPECT_EQ(rec[0].text, u"caf\u00E9");
    EXPECT_EQ(rec[1].text, u"\u20AC");
    EXPECT_EQ(rec[2].text, u"\u00E9\u20AC\u00E9");
}

TEST(Id3v1, EveryGenreCodeGivesItsNameAndNumber) {
    TempFile file(FileWithTrailer({}));
    // The counter is an int because an eight-bit one would wrap from 255 to 0 and the loop would
    // not end.
    for (int code = 0; code <= 255; ++code) {
        id3::Trailer trailer;
        trailer.genre = static_cast<uint8_t>(code);
        file.Rewrite(FileWithTrailer(trailer));
        Recorder rec;
        ASSERT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK) << "code " << code;
        ASSERT_EQ(rec.Names(), kTrailerNames) << "code " << code;
        // Codes from 148 on have no name: the item is still reported, with a null text, and the
        // number after it keeps the code.
        const std::u16string expectedName = code < 148 ? U16(kGenres[code]) : u"";
        EXPECT_EQ(rec[5].text, expectedName) << "code " << code;
        EXPECT_EQ(rec[5].nullText, code >= 148) << "code " << code;
        EXPECT_EQ(rec[6].text, U16(std::to_string(code))) << "code " << code;
    }
}

TEST(Id3v1, StopAtArtistEndsTheWholeEnumeration) {
    ByteBuilder b = SmallId3v2Tag();
    // The trailer lies at offset 300 and ends the file at 428, with zero bytes between it and the
    // tag.
    b.PadTo(300).Append(id3::Trailer{"Title", "Artist"}.Build());
    TempFile file(b);
    // Index 1 is Artist. The ID3v2 tag in the file would give TIT2 after the trailer, so its
    // absence shows that the stop ends the walk too and not just the trailer step.
    Recorder rec(1);
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    EXPECT_EQ(rec.Names(), (std::vector<std::string>{"Title", "Artist"}));
}

// This is the reverse of ZarvoRead, which reports in file order.
TEST(Id3v1, TrailerValuesComeBeforeTheFrames) {
    ByteBuilder b = SmallId3v2Tag();
    b.PadTo(300).Append(id3::Trailer{"Title"}.Build());
    TempFile file(b);
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    std::vector<std::string> expected = kTrailerNames;
    expected.push_back("TIT2");
    EXPECT_EQ(rec.Names(), expected);
    // This one is fatal, unlike the comparison before it, because the next line reads the eighth
    // item and needs it to exist.
    ASSERT_EQ(rec.Count(), expected.size());
    EXPECT_TRUE(rec[7].IsBytes());
}

// Last 128 bytes that are not a trailer: nothing from them, the walk follows.
TEST(Id3v1, OnlyExactTagIdentifierMakesATrailer) {
    const std::vector<std::string> notTags = {"tag", "TAg", "Tag", std::string("TA\0", 3), std::string("\0AG", 3), "XAG"};
    for (const std::string& start : notTags) {
        ByteBuilder b = SmallId3v2Tag();
        // The rest has the length of a real trailer, 3 + 30 + 95 = 128 bytes, so the identifier is
        // what decides.
        b.PadTo(300).Str(start).Field("Title", 30).Repeat('x', 95);
        ASSERT_EQ(b.Size(), 300u + 128u);
        TempFile file(b);
        Recorder rec;
        EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
        EXPECT_EQ(rec.Names(), std::vector<std::string>{"TIT2"});
    }
    // A trailer one byte before the end is no trailer either.
    ByteBuilder b = SmallId3v2Tag();
    // With the extra byte the last 128 bytes start at the A of TAG.
    b.PadTo(300).Append(id3::Trailer{"Title"}.Build()).U8(0);
    TempFile file(b);
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    EXPECT_EQ(rec.Names(), std::vector<std::string>{"TIT2"});
}

TEST(Id3v1, FileOfExactlyOneTrailer) {
    // The file is 128 bytes, the smallest that is accepted. The walk then starts at the same
    // offset 0, finds TAG instead of ID3 and adds nothing.
    TempFile file(id3::Trailer{"Only", "Trailer"}.Build());
    Recorder rec;
    EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_OK);
    ASSERT_EQ(rec.Names(), kTrailerNames);
    EXPECT_EQ(rec[0].text, u"Only");
    EXPECT_EQ(rec[1].text, u"Trailer");
}

// A file too short for a trailer is an error before anything is reported,
// even with a valid ID3v2 tag at its start.
TEST(Id3v1, FileShorterThanATrailerIsAnError) {
    // The tag and its frame take 24 bytes, so they are complete in the file and would give TIT2 if
    // the walk came before the length check.
    ByteBuilder tagged = SmallId3v2Tag();
    tagged.PadTo(127);
    ByteBuilder trailerLike;
    trailerLike.Str("TAG").PadTo(127, 'a');
    // The sizes are 0, 1, 127 and 127 bytes, up to one short of a trailer. ZarvoRead, in contrast,
    // takes such short files as having no items.
    const std::vector<ByteBuilder> files = {ByteBuilder{}, ByteBuilder{'T'}, tagged, trailerLike};
    for (const ByteBuilder& bytes : files) {
        TempFile file(bytes);
        Recorder rec;
        EXPECT_EQ(EnumID3Tags(file.c_str(), Recorder::Callback(), rec.UserData()), ZARVO_ERROR)
            << bytes.Size() << " bytes";
        EXPECT_EQ(rec.Count(), 0u) << bytes.Size() << " bytes";
    }
}

}  // namespace
