// The bundled sample MP3 (samples/make-sample-mp3.py) enumerates to the
// items it was written with, trailer first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Zarvo.h"

namespace {

// Appends each item's name to the vector whose address travels as the integer userData. push_back
// builds a std::string from name, so the list outlives the callback; returning 1 lets the
// enumeration go on.
unsigned char ZARVO_CALL CollectNames(const char* name, VARIANT, int64_t userData) {
    reinterpret_cast<std::vector<std::string>*>(static_cast<intptr_t>(userData))->push_back(name);
    return 1;
}

TEST(SampleFile, EnumeratesTrailerThenFrames) {
    const std::string path = std::string(ZARVO_SAMPLES_DIR) + "/sample.mp3";
    std::vector<std::string> names;
    ASSERT_EQ(EnumID3Tags(path.c_str(), CollectNames, static_cast<int64_t>(reinterpret_cast<intptr_t>(&names))),
              ZARVO_OK);
    // Comparing whole vectors fixes order and count: seven trailer names, then seven frame names.
    const std::vector<std::string> expected = {"Title", "Artist", "Album", "Year", "Comment", "Genre", "GenreID",
                                               "TIT2",  "TPE1",   "TALB",  "TYER", "TRCK",    "TCON",  "COMM"};
    EXPECT_EQ(names, expected);
}

}  // namespace
