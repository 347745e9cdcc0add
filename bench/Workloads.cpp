// The file sets the benchmark reads: the corpus's real files, and the
// generated sets (see Generators.cpp), written once and marked complete.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Generators.h"
#include "Workloads.h"

namespace fs = std::filesystem;

namespace bench {

// Each name is the workload's key, its directory and the choice made in WriteOne. The order
// matters too: LoadWorkloads pairs the names with titles by index and treats the first as the JPEG
// set.
const char* const kGeneratedSets[4] = {"camera-jpeg", "id3-typical", "id3-cover", "mp3-untagged"};

namespace {

// Raised to regenerate every set when the files' layout changes.
constexpr int kGeneratorVersion = 1;
constexpr char kStampName[] = "COMPLETE";

// ---- Sets on disk ----

std::string FileName(int index, const char* extension) {
    // Index 7 becomes 00007.jpg. The zero padding makes sorting by name the same as sorting by
    // index up to 99999.
    char name[32];
    std::snprintf(name, sizeof name, "%05d.%s", index, extension);
    return name;
}

// For 200 files this is "version 1 count 200" and a line end. Both numbers are in it, so changing
// either makes the old set count as incomplete.
std::string StampText(int count) {
    return "version " + std::to_string(kGeneratorVersion) + " count " + std::to_string(count) + "\n";
}

// Compares the whole text. A missing stamp reads as empty text and so never matches.
bool IsComplete(const fs::path& directory, int count) {
    std::ifstream stamp(directory / kStampName);
    std::string text((std::istreambuf_iterator<char>(stamp)), std::istreambuf_iterator<char>());
    return text == StampText(count);
}

// Any name other than the three tested gives untagged MP3s, so a new set needs a case of its own
// here.
bool WriteOne(const std::string& set, const fs::path& directory, int index) {
    if (set == "camera-jpeg") return WriteCameraJpeg(directory / FileName(index, "jpg"), index);
    const Mp3Kind kind = set == "id3-typical" ? Mp3Kind::Typical
                       : set == "id3-cover"   ? Mp3Kind::Cover
                                              : Mp3Kind::Untagged;
    return WriteMp3(directory / FileName(index, "mp3"), index, kind);
}

// Leaves a matching set alone and otherwise builds it from nothing, so files of an earlier, larger
// count do not linger. The stamp comes last: an interrupted or failed run leaves a directory
// without one, which the next run starts over.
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
    PrepareNoise();
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> writers;
    // Between 1 and 8 threads. hardware_concurrency may return 0 when the number is unknown, and
    // the lower bound turns that into one writer.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < threads; ++i) {
        writers.emplace_back([&] {
            // The shared counter gives each file to one writer. After a failure the others finish
            // the file in hand and then stop.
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
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extensions must be given in lower case with their dot, as names are lowered before the
// comparison; PHOTO.JPG matches ".jpg". A directory that is not there gives an empty list.
std::vector<std::string> FilesBelow(const fs::path& directory, const std::vector<std::string>& extensions) {
    std::vector<std::string> files;
    std::error_code error;
    if (!fs::is_directory(directory, error)) return files;
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        // An entry whose type cannot be read is skipped and the walk goes on, because increment
        // sets the error anew. An error from increment itself ends the walk with the files found
        // so far.
        if (!it->is_regular_file(error)) continue;
        const std::string extension = Lower(it->path().extension().string());
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
            files.push_back(it->path().string());
        }
    }
    // Directory order is unspecified. Sorting makes a probe in a child process, which builds this
    // list again, pick the same first files as its parent.
    std::sort(files.begin(), files.end());
    return files;
}

bool Wanted(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), "all") != keys.end() ||
           std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string Count(const std::vector<std::string>& files) { return std::to_string(files.size()); }

}  // namespace

// Stops at the first set that fails. Sets finished before it keep their stamps, so a repeated call
// passes over them.
bool GenerateWorkloads(const std::string& directory, int count) {
    std::printf("Generating the workloads in %s\n", directory.c_str());
    for (const char* set : kGeneratedSets) {
        if (!GenerateSet(set, fs::path(directory) / set, count)) return false;
    }
    return true;
}

// A wanted workload without files is still returned, with a note that says why, so callers must
// check files before running it. For "all" the final order is corpus-jpeg, camera-jpeg,
// corpus-mp3, id3-typical, id3-cover, mp3-untagged.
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
    // One for each entry of kGeneratedSets, in the same order. Each starts with a space because
    // the file count is put directly before it.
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
        // Just the presence of the stamp is tested, not its text, since the count asked for at
        // generation is not known here. A half-written set has no stamp and is reported as not
        // generated.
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
