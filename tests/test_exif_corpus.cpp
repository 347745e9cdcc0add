// EnumExifTags on real photographs: every JPEG of the sample corpus is
// enumerated without harm, and for a handful of them the names and value
// texts agree with exiftool where both show the same thing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExifBuilder.h"
#include "ExifNames.h"
#include "Recorder.h"

namespace {

using namespace zarvo_test;
using namespace zarvo_test::exif;
namespace fs = std::filesystem;

fs::path CorpusDir() { return fs::path(ZARVO_CORPUS_DIR) / "jpeg"; }

std::vector<fs::path> CorpusJpegs() {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(CorpusDir(), error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(CorpusDir(), error)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".jpg" || ext == ".jpeg") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExifCorpus, EveryJpegEnumerates) {
    const std::vector<fs::path> files = CorpusJpegs();
    if (files.empty()) GTEST_SKIP() << "no sample corpus at " << CorpusDir().string();
    std::map<EnumResult, int> results;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        Recorder recorder;
        const EnumResult result = EnumExifTags(file.string().c_str(), Recorder::Callback(), recorder.UserData());
        ++results[result];
        EXPECT_TRUE(result == 0 || result == 2 || result == 3 || result == 4 || result == -1) << result;
        for (size_t i = 0; i < recorder.Items().size(); ++i) {
            const Item& item = recorder.Items()[i];
            EXPECT_FALSE(item.name.empty());
            if (item.name == "SubImage") {
                EXPECT_EQ(i + 1, recorder.Items().size()) << "the thumbnail comes last";
                EXPECT_EQ(item.vt, VT_ARRAY | VT_UI1);
                EXPECT_EQ(item.lower, 0);
            } else {
                EXPECT_EQ(item.vt, VT_BSTR);
                EXPECT_NE(TagOfName(item.name), -1) << item.name;
            }
        }
        // Stopping at the first item always works and gives 0.
        if (result == 0 && !recorder.Items().empty()) {
            Recorder once(0);
            EXPECT_EQ(EnumExifTags(file.string().c_str(), Recorder::Callback(), once.UserData()), 0);
            EXPECT_EQ(once.Items().size(), 1u);
        }
    }
    // The corpus holds 79 photographs with Exif data: most give 0.
    EXPECT_GE(results[0], 70) << "files with result 0";
}

// The same files cut short anywhere end with -1 or a result of the
// container checks, never anything else, and never crash.
TEST(ExifCorpus, TruncatedPhotographs) {
    const std::vector<fs::path> files = CorpusJpegs();
    if (files.empty()) GTEST_SKIP() << "no sample corpus at " << CorpusDir().string();
    int checked = 0;
    for (const fs::path& file : files) {
        if (checked == 6) break;
        const Bytes whole = ReadWhole(file);
        if (whole.size() < 4096) continue;
        ++checked;
        for (size_t keep : {size_t{3}, size_t{20}, size_t{100}, size_t{400}, size_t{2000}, size_t{4000}}) {
            // Cut after `keep` bytes and end in FF D9, so that the container
            // check passes and the walk meets the cut.
            Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(keep));
            cut.push_back(0xFF);
            cut.push_back(0xD9);
            const Outcome run = EnumerateExif(cut);
            EXPECT_TRUE(run.result == 0 || run.result == 3 || run.result == 4 || run.result == -1)
                << file.string() << " cut at " << keep << ": " << run.result;
        }
    }
}

#if !defined(_WIN32)

// ---- Agreement with exiftool ----
//
// exiftool -a -u -H -G1 -s -s -n -EXIF:all lists every entry of IFD0, the
// Exif directory and IFD1 in file order, as "[group] 0xTAG Name: value".
// The two agree on the order of the entries and on most value texts; they
// differ, legitimately, in these ways:
//   - exiftool joins several values with blanks, we with ";";
//   - exiftool prints rationals as their quotient (we print "n/d"): they
//     are compared as numbers;
//   - exiftool drops the trailing blanks of a string;
//   - exiftool converts some values even with -n: the APEX values
//     (ShutterSpeedValue, ApertureValue, MaxApertureValue) to seconds and
//     f-numbers, UNDEFINED entries (versions, UserComment, FileSource, ...)
//     and the Windows XP tags to text, and StripOffsets to file positions;
//     those values are not compared, their places in the order are;
//   - exiftool lists the MakerNote, PrintIM (0xC4A5) and the GPS pointer
//     (0x8825) under other groups, and the thumbnail tags, which we keep
//     for "SubImage", under IFD1; they are left out of the comparison.

struct ToolLine {
    uint16_t tag;
    std::string group;
    std::string value;
};

bool HaveExiftool() { return std::system("exiftool -ver > /dev/null 2>&1") == 0; }

std::vector<ToolLine> ExiftoolLines(const fs::path& file) {
    std::vector<ToolLine> lines;
    const std::string command = "exiftool -a -u -H -G1 -s -s -n -EXIF:all '" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // [IFD0] 0x010f Make: Canon
        const size_t close = line.find(']');
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        const std::string group = line.substr(1, close - 1);
        if (group != "IFD0" && group != "ExifIFD" && group.compare(0, 3, "IFD") != 0) continue;
        size_t at = line.find_first_not_of(' ', close + 1);
        if (at == std::string::npos || line.compare(at, 2, "0x") != 0) continue;  // composite values
        const uint16_t tag = static_cast<uint16_t>(std::stoul(line.substr(at + 2, 4), nullptr, 16));
        const size_t colon = line.find(": ", at);
        if (colon == std::string::npos && line.find(':', at) == std::string::npos) continue;
        const std::string value = colon != std::string::npos ? line.substr(colon + 2) : "";
        if (tag == 0x0201 || tag == 0x0202) continue;
        lines.push_back({tag, group, value});
    }
    return lines;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool ValuesAgree(uint16_t tag, const std::string& ours, const std::string& theirs) {
    static const std::set<uint16_t> converted = {0x0111, 0x9201, 0x9202, 0x9205, 0x9000, 0xA000, 0x9101,
                                                 0xA300, 0xA301, 0x9286, 0xA302, 0x9C9B, 0x9C9C, 0x9C9D,
                                                 0x9C9E, 0x9C9F};
    if (converted.count(tag) != 0) return true;
    std::string joined = ours;
    for (char& c : joined) if (c == ';') c = ' ';
    if (TrimTrailingBlanks(joined) == TrimTrailingBlanks(theirs)) return true;
    const std::vector<std::string> mine = Split(ours, ';');
    const std::vector<std::string> other = Split(theirs, ' ');
    if (mine.size() != other.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i) {
        const size_t slash = mine[i].find('/');
        if (slash == std::string::npos) return false;
        const double numerator = std::stod(mine[i].substr(0, slash));
        const double denominator = std::stod(mine[i].substr(slash + 1));
        if (denominator == 0) {
            if (other[i] != "inf" && other[i] != "-inf" && other[i] != "undef" && other[i] != "0") return false;
            continue;
        }
        char* end = nullptr;
        const double quotient = std::strtod(other[i].c_str(), &end);
        if (end == other[i].c_str()) return false;
        if (std::fabs(numerator / denominator - quotient) > 1e-9 * std::max(1.0, std::fabs(quotient))) return false;
    }
    return true;
}

TEST(ExifCorpus, AgreesWithExiftool) {
    if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "no sample corpus at " << CorpusDir().string();
    if (!HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    // Little-endian: Nikon, Canon with MakerNote, Pentax with Exif tags in
    // IFD0 after the Exif pointer. Big-endian: Sony, Fujifilm, Kodak with
    // empty strings, an iPhone.
    const char* const samples[] = {
        "exif-samples/jpg/Nikon_D70.jpg",        "exif-samples/jpg/Canon_40D.jpg",
        "exif-samples/jpg/Pentax_K10D.jpg",      "exif-samples/jpg/exif-org/sony-d700.jpg",
        "exif-samples/jpg/Fujifilm_FinePix_E500.jpg", "exif-samples/jpg/exif-org/kodak-dc210.jpg",
        "exif-samples/jpg/hdr/iphone_hdr_YES.jpg",
    };
    int compared = 0;
    for (const char* sample : samples) {
        const fs::path file = CorpusDir() / sample;
        if (!fs::exists(file)) continue;
        SCOPED_TRACE(sample);
        Recorder recorder;
        ASSERT_EQ(EnumExifTags(file.string().c_str(), Recorder::Callback(), recorder.UserData()), 0);
        std::vector<std::pair<uint16_t, std::string>> ours;
        for (const Item& item : recorder.Items()) {
            if (item.name == "SubImage") continue;
            const int32_t tag = TagOfName(item.name);
            ASSERT_NE(tag, -1) << item.name;
            if (tag == 0x927C || tag == 0xC4A5 || tag == 0x8825) continue;
            ours.emplace_back(static_cast<uint16_t>(tag), item.Narrow());
        }
        const std::vector<ToolLine> theirs = ExiftoolLines(file);
        ASSERT_FALSE(theirs.empty());
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].first, theirs[i].tag) << "entry " << i;
            EXPECT_TRUE(ValuesAgree(ours[i].first, ours[i].second, theirs[i].value))
                << "tag 0x" << std::hex << ours[i].first << ": ours '" << ours[i].second << "', exiftool's '"
                << theirs[i].value << "'";
        }
        // The thumbnail is exactly the bytes exiftool extracts.
        const fs::path extracted =
            fs::temp_directory_path() / ("zarvo-exif-thumb-" + std::to_string(compared) + ".jpg");
        const std::string command =
            "exiftool -b -ThumbnailImage '" + file.string() + "' > '" + extracted.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) == 0 && !recorder.Items().empty() && recorder.Items().back().name == "SubImage") {
            EXPECT_EQ(recorder.Items().back().bytes, ReadWhole(extracted));
        }
        fs::remove(extracted);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

#endif  // !_WIN32

}  // namespace
