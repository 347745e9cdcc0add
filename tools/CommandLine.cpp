/*
 * Turns the argument vector into an Options value and an Action, and prints the help text.
 * ParseArguments walks the arguments once, splitting each option into a name and an optional
 * attached value, and matches plain switches through a table while the other options have their
 * own branches. Rules that involve several options are checked only after the walk, so the order
 * of options on the command line does not matter to them. Bad input leaves as a thrown UsageError,
 * with options possibly half filled.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "Console.h"

namespace zdump {

// The processor count may be reported as 0 when it is unknown; the clamp turns that into one job
// and caps large machines at kMaxJobs. The explicit template argument gives both bounds the type
// of the count.
int DefaultJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(processors, 1, kMaxJobs));
}

// The whole text is one printf format: its %s and %zu are filled by the two arguments at the end,
// in that order, so a literal percent sign added here must be doubled.
void PrintHelp() {
    std::printf(
        "Usage: %s [OPTION]... PATH...\n"
        "Prints the Exif items of photos and the ID3 items and MPEG audio properties\n"
        "of MP3 files as the Zarvo library reads them (ZarvoRead: every directory,\n"
        "ID3v2.2 to 2.4, names as exiftool spells them). Photos: JPEG, TIFF and the\n"
        "RAW formats on it (DNG, CR2, NEF, ARW, PEF, SRW, ORF, RW2), RAF, HEIF, HEIC,\n"
        "AVIF, CR3, PNG, WebP and JPEG XL. Each file goes to the reader its first\n"
        "bytes show; one they do not settle goes by its name (.jpg, .jpeg, .jpe,\n"
        ".jfif: Exif; .mp3: ID3; any case). Any other file named is an error; one\n"
        "found by -r is skipped, and the skipped are counted by their kind (FLAC,\n"
        "MP4, Ogg, WAV, ...).\n"
        "\n"
        "  --exif             read every file for the Exif of a JPEG\n"
        "  --id3              read every file for ID3\n"
        "  -G, --groups       show each name after its group (IFD0:Make, ID3v2_3:TIT2)\n"
        "  --compat           read through the library's first seven functions, as\n"
        "                     zarvo-dump 0.1 did: their names and output, no groups,\n"
        "                     JPEG and MP3 files only, the reader chosen by the tool\n"
        "                     (FF D8 or a JPEG name: Exif, else ID3)\n"
        "  --raw              show ID3v2 text frames as bytes too, not decoded\n"
        "  --bytes N          show the first N bytes of a byte array, and the first N\n"
        "                     elements of an Exif list of integers (default %zu,\n"
        "                     0 for all of them)\n"
        "  --json             write one JSON document for the whole run: an array with\n"
        "                     an object per file, bytes in base64, texts whole; each\n"
        "                     item with its group, tag, type, count and offset; the\n"
        "                     file's \"reader\" names the container read (exif for\n"
        "                     JPEG, tiff, raf, heif, cr3, png, webp, jxl, id3)\n"
        "  --thumbnail FILE   write the thumbnail (\"ThumbnailImage\", with --compat\n"
        "                     \"SubImage\") of the one photo PATH to FILE\n"
        "  --extract DIR      write every byte-array item of every file into DIR,\n"
        "                     as FILE.N.ITEM.bin (N counts the file's items from 1);\n"
        "                     an existing file is not replaced\n"
        "  --overwrite        with --extract: replace existing files\n"
        "  --dump             with --thumbnail or --extract: print the dump as well\n"
        "  -r, --recursive    read the files below directories, sorted by path\n"
        "  -j, --jobs N       read N files at once (output keeps the order of the\n"
        "                     paths; default: the number of processors)\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n"
        "\n"
        "Text is written as UTF-8. In the default output control characters are\n"
        "shown as escapes (\\n, \\t, \\xNN, \\uNNNN); --json holds the exact texts.\n"
        "Exit status: 0 when every file was read, 1 when any failed, 2 for a usage\n"
        "error.\n",
        kProgram, kDefaultShownBytes);
}

namespace {

constexpr size_t kMaxShownBytes = 1u << 30;

// Accepts plain decimal digits only, so a sign, a space or a suffix fails, as does an empty text.
// Both bounds are inclusive. value is written only on success, so a caller's default survives a
// rejected text.
bool ParseCount(const std::string& text, size_t low, size_t high, size_t& value) {
    if (text.empty() || text.size() > 10) return false;
    size_t parsed = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        parsed = parsed * 10 + static_cast<size_t>(c - '0');
    }
    if (parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// The options that only switch something on, and the setting each turns on.
struct Flag {
    // The name is matched whole, dashes included. Two names may share one setting, as -r and
    // --recursive do.
    const char* name;
    bool Options::*setting;
};
constexpr Flag kFlags[] = {
    {"--compat", &Options::compat},
    {"-G", &Options::showGroup},
    {"--groups", &Options::showGroup},
    {"--raw", &Options::raw},
    {"--json", &Options::json},
    {"--dump", &Options::dump},
    {"--overwrite", &Options::overwrite},
    {"-r", &Options::recursive},
    {"--recursive", &Options::recursive},
};

// Returns a null member pointer when no name matches, which lets the caller go on to the options
// that take a value. Matching is exact: neither "--rec" nor a bundle such as "-rG" is found.
bool Options::*FlagNamed(const std::string& name) {
    for (const Flag& flag : kFlags) {
        if (name == flag.name) return flag.setting;
    }
    return nullptr;
}

}  // namespace

// Settings are only switched on and paths only appended, so options should arrive freshly
// constructed. When an option with a value is repeated, the last one wins.
Action ParseArguments(int argc, char** argv, Options& options) {
    options.jobs = DefaultJobs();
    bool onlyPaths = false;
    bool sawExif = false, sawId3 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as paths, not options. After "--" everything
        // does, so "-- -r" names a file called "-r".
        if (onlyPaths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPaths = true;
            continue;
        }
        // An option's value: "--name=value", "-jN", or the next argument.
        std::string name = arg, value;
        // Kept apart from value because an attached value may be empty: "--extract=" has one, and
        // must not swallow the next argument.
        bool hasValue = false;
        if (arg.compare(0, 2, "--") == 0 && arg.find('=') != std::string::npos) {
            // The split is at the first equals sign, so "--extract=a=b" gives the name "--extract"
            // and the value "a=b".
            name = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            hasValue = true;
        } else if (arg.size() > 2 && arg.compare(0, 2, "-j") == 0) {
            name = "-j";
            // "-j8" yields "8". "-j=8" yields "=8", which ParseCount then rejects.
            value = arg.substr(2);
            hasValue = true;
        }
        // Advances the loop's own index when it takes the next argument, so it must be called once
        // per option. That argument is taken even if it starts with a dash: "--extract -r" names a
        // directory "-r".
        const auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
            return argv[++i];
        };
        const auto noValue = [&] {
            if (hasValue) throw UsageError{"option " + name + " takes no value"};
        };

        // Help and version return at once, before the later arguments and the closing checks, so
        // they need no PATH. An error in an earlier argument still wins.
        if (name == "-h" || name == "--help") {
            noValue();
            return Action::Help;
        } else if (name == "--version") {
            noValue();
            return Action::Version;
        } else if (name == "--exif") {
            noValue();
            sawExif = true;
        } else if (name == "--id3") {
            noValue();
            sawId3 = true;
        } else if (const auto flag = FlagNamed(name)) {
            noValue();
            options.*flag = true;
        } else if (name == "-j" || name == "--jobs") {
            const std::string text = takeValue();
            size_t jobs = 0;
            if (!ParseCount(text, 1, kMaxJobs, jobs)) {
                throw UsageError{"the number of jobs must be 1 to " + std::to_string(kMaxJobs) + ", not '" + text + "'"};
            }
            // The range check has already limited jobs to kMaxJobs, so the narrowing to int loses
            // nothing.
            options.jobs = static_cast<int>(jobs);
        } else if (name == "--bytes") {
            const std::string text = takeValue();
            // Zero is within the range here because it means all bytes, whereas a job count starts
            // at 1.
            if (!ParseCount(text, 0, kMaxShownBytes, options.shownBytes)) {
                throw UsageError{"--bytes takes a count of bytes, not '" + text + "'"};
            }
        } else if (name == "--thumbnail") {
            options.thumbnail = true;
            options.thumbnailPath = takeValue();
            if (options.thumbnailPath.empty()) throw UsageError{"--thumbnail needs a file name"};
        } else if (name == "--extract") {
            options.extract = true;
            options.extractDir = takeValue();
            if (options.extractDir.empty()) throw UsageError{"--extract needs a directory"};
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }

    // This must come before the reader is chosen, since the choice below would otherwise let
    // --exif silently win over --id3.
    if (sawExif && sawId3) throw UsageError{"--exif and --id3 exclude each other"};
    options.reader = sawExif ? Reader::Exif : sawId3 ? Reader::Id3 : Reader::Auto;
    if (options.paths.empty()) throw UsageError{"no PATH given"};
    if (options.overwrite && !options.extract) throw UsageError{"--overwrite goes with --extract"};
    if (options.showGroup && options.compat) throw UsageError{"-G shows the groups of ZarvoRead; --compat reads none"};
    if (options.thumbnail) {
        // One output file can hold one thumbnail, and a recursive run could find many photos even
        // from a single PATH.
        if (options.paths.size() != 1 || options.recursive) throw UsageError{"--thumbnail takes exactly one photo"};
        // Checked before the --compat assignment below, which would otherwise replace the Id3
        // reader without a word.
        if (sawId3) throw UsageError{"--thumbnail reads a photo; --id3 does not go with it"};
        // The exports read a JPEG's thumbnail only; ZarvoRead chooses by content.
        if (options.compat) options.reader = Reader::Exif;
    }
    return Action::Run;
}

}  // namespace zdump
