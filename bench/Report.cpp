/*
 * Writes the benchmark's results to standard output as Markdown and judges them against fixed
 * targets. The Print functions format figures that were measured elsewhere, while the target
 * functions add entries to a list of Target, each with its wording, the measured figure and
 * whether it was met, which PrintTargets writes as a table. Results are looked up by reader name,
 * and Find gives null for a reader that did not run. Zarvo's own result is taken for granted in
 * most places, so it has to be among the readers of a workload. TimeRatio(a, b) is used throughout
 * as a's time over b's, which is also b's files/s over a's.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>
#include <utility>

#include <sys/utsname.h>

namespace bench {
namespace {

// The format must hold exactly one conversion, for a double. Text beyond 255 bytes is cut off by
// snprintf.
std::string Formatted(const char* format, double value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Size(double bytes) {
    // Units are powers of 1024: 1536 bytes give "1.5 KiB" and 65536 give "64.0 KiB".
    if (bytes >= 1024.0 * 1024.0) return Formatted("%.2f MiB", bytes / (1024.0 * 1024.0));
    if (bytes >= 1024.0) return Formatted("%.1f KiB", bytes / 1024.0);
    return Formatted("%.0f B", bytes);
}

std::string Rate(double rate) {
    // Three significant digits at least, whole numbers from 1000 on.
    return rate >= 1000 ? Formatted("%.0f", rate) : rate >= 100 ? Formatted("%.1f", rate) : Formatted("%.2f", rate);
}

std::string Breakdown(const ReaderResult& r) {
    // The calls are copied out of their container because they are to be ordered by count, the
    // largest first.
    std::vector<std::pair<std::string, double>> calls(r.perCall.begin(), r.perCall.end());
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    size_t shown = 0;
    for (const auto& [name, count] : calls) {
        // With the counts in falling order, the first one that would round to 0.0 ends the list,
        // as does the eighth entry shown.
        if (count < 0.05 || shown == 8) break;
        // From 9.95 on one decimal would give "10.0", so whole numbers take over there: 3.04 is
        // shown as "3.0" and 12.3 as "12".
        text += (shown++ ? ", " : "") + name + " " + Formatted(count < 9.95 ? "%.1f" : "%.0f", count);
    }
    return text.empty() ? "none" : text;
}

// The limits of Zarvo's time against the floor's and against the floor
// with Zarvo's output; 0 sets none.
struct TimeLimits {
    // WorkloadTargets fills the two fields by position, so their order matters: {1.6, 1.25} allows
    // 1.6 times the floor's time and 1.25 times that of the floor with output.
    double floor = 0;
    double floorWithOutput = 0;
};

// Adds one verdict on Zarvo's time against the named reader's, where what is the wording for that
// reader in the table.
void TimeTarget(const WorkloadResult& result, std::vector<Target>& targets, const char* reader,
                const char* what, double limit) {
    if (limit <= 0) return;
    const std::string& key = result.workload->key;
    const ReaderResult* r = result.Find(reader);
    const std::string target = key + ": Zarvo's time ≤ " + Formatted("%g", limit) + " × " + what;
    // A limit that cannot be checked is listed as not met, so that it does not drop out of the
    // table unnoticed.
    if (r == nullptr) {
        targets.push_back({target, std::string(reader) + " not run", false});
        return;
    }
    const double ratio = TimeRatio(*result.Find("Zarvo"), *r);
    // The verdict uses the unrounded ratio: 1.604 against a limit of 1.6 is shown as "1.60 ×" and
    // still misses.
    targets.push_back({target, Formatted("%.2f ×", ratio), ratio <= limit});
}

// Each peer is paired with the factor by which Zarvo's files/s should exceed its own. The two time
// limits follow after the peers.
void SpeedTargets(const WorkloadResult& result, std::vector<Target>& targets,
                  const std::vector<std::pair<const char*, double>>& peers, TimeLimits limits) {
    const std::string& key = result.workload->key;
    const ReaderResult* zarvo = result.Find("Zarvo");
    for (const auto& [peer, factor] : peers) {
        const std::string what = key + ": Zarvo ≥ " + Formatted("%g", factor) + " × " + peer + " files/s";
        const ReaderResult* r = result.Find(peer);
        if (r == nullptr) {
            targets.push_back({what, std::string(peer) + " not built", false});
            continue;
        }
        // The peer's time goes on top here, the other way round from TimeTarget, because the
        // target is a speed: 10 ms for the peer against 4 ms for Zarvo gives 2.5, and larger is
        // better.
        const double ratio = TimeRatio(*r, *zarvo);
        targets.push_back({what, Formatted("%.2f ×", ratio), ratio >= factor});
    }
    TimeTarget(result, targets, "floor", "the floor's", limits.floor);
    TimeTarget(result, targets, kFloorWithOutput, "the floor + output's", limits.floorWithOutput);
}

void SyscallTarget(const WorkloadResult& result, std::vector<Target>& targets) {
    const ReaderResult* zarvo = result.Find("Zarvo");
    // Without a system call count there is nothing to judge, and no entry is added.
    if (!zarvo->haveSyscalls) return;
    const bool exif = result.workload->format == Format::Exif;
    // The allowance is rounded to the two decimals that are printed, so the limit judged is the
    // limit shown: a bigValues of 0.333 adds 0.33 and allows 8.33 calls per file.
    const double allowed = 8 + (exif ? 0 : std::round(zarvo->bigValues * 100) / 100);
    const std::string what = exif ? result.workload->key + ": syscalls per file ≤ 8 (Exif in the first 64 KiB)"
                                  : result.workload->key + ": syscalls per file ≤ 8 + frames of 64 KiB or more (" +
                                        Formatted("%.2f", allowed - 8) + ")";
    // The small margin keeps a count equal to the limit from failing through floating-point error.
    targets.push_back({what, Formatted("%.1f", zarvo->syscalls), zarvo->syscalls <= allowed + 1e-9});
}

std::string FirstLine(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, std::strlen(key), key) == 0) {
            const size_t colon = line.find(':');
            // The text after the first colon is returned without its leading blanks, so "model
            // name : X" gives "X"; a matching line without a colon is returned whole.
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

// ZarvoRead against the seven exports on every set, and with small values
// only, a set of covers against a set of typical tags, a file against a file.
void ReadTargets(const std::vector<WorkloadResult>& results, std::vector<Target>& targets) {
    // These point into results and are set when their set turns up in the loop, in whatever order
    // the sets come.
    const ReaderResult* typical = nullptr;
    const ReaderResult* cover = nullptr;
    for (const WorkloadResult& result : results) {
        const std::string& key = result.workload->key;
        const ReaderResult* read = result.Find(kZarvoRead);
        const ReaderResult* zarvo = result.Find("Zarvo");
        // A set where either reader is absent gets no entry, unlike the peer targets, which then
        // count as not met.
        if (read != nullptr && zarvo != nullptr) {
            const double ratio = TimeRatio(*zarvo, *read);
            targets.push_back({key + ": ZarvoRead ≥ 1 × Zarvo's files/s", Formatted("%.2f ×", ratio), ratio >= 1});
        }
        if (key == "id3-typical") typical = result.Find(kZarvoReadSmall);
        if (key == "id3-cover") cover = result.Find(kZarvoReadSmall);
    }
    if (typical == nullptr || cover == nullptr) return;
    // The time for one file is the inverse of the rate, so the rate of the typical set goes on
    // top: 6000 files/s there against 5000 for covers gives 1.2, which just meets the limit.
    const double ratio = typical->rate / cover->rate;
    targets.push_back({std::string("id3-cover: ") + kZarvoReadSmall + "'s time a file ≤ 1.2 × id3-typical's",
                       Formatted("%.2f ×", ratio), ratio <= 1.2});
}

}  // namespace

void PrintHeader(const Options& o) {
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    utsname system{};
    uname(&system);
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    // Only the first word is read, which is the average over the last minute.
    loadFile >> load;
    std::printf("- Run %s on %s, %u cores, %s %s; load average at the start %s.\n", date,
                FirstLine("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
                system.sysname, system.release, load.c_str());
    // The adjacent literals join into one format string, with a part for each peer whose macro the
    // build defines. Those macros must therefore be string literals, and a percent sign in one
    // would be read as a conversion.
    std::printf("- Peers: %s.\n",
                ""
#ifdef ZARVO_BENCH_LIBEXIF
                "libexif " ZARVO_BENCH_LIBEXIF ", "
#endif
#ifdef ZARVO_BENCH_EXIV2
                "exiv2 " ZARVO_BENCH_EXIV2 ", "
#endif
#ifdef ZARVO_BENCH_TAGLIB
                "TagLib " ZARVO_BENCH_TAGLIB ", "
#endif
#ifdef ZARVO_BENCH_ID3TAG
                "libid3tag " ZARVO_BENCH_ID3TAG ", "
#endif
                "each from its Debian package");
    std::printf("- Cache: %s. %d round%s, the readers interleaved in each (their order rotating from round to "
                "round); the median of a reader's passes gives its files/s, the median of the ratios of passes of one round "
                "each ratio.\n",
                o.dropCaches ? "cold, the page cache dropped before every timed pass"
                             : "warm, an untimed pass over the files before the rounds",
                o.rounds, o.rounds == 1 ? "" : "s");
    // This text describes what the readers do in their own sources, so a change to the floor, the
    // consumer or what a peer delivers has to be carried over here by hand.
    std::printf("- Every reader hands what it delivers to a consumer that adds up every element: Exif, each entry "
                "of IFD0, the Exif directory and IFD1 as text, and the thumbnail's bytes; ID3, the ID3v1 "
                "values and every ID3v2 frame's bytes (TagLib: each frame rendered; libid3tag: every field of "
                "every frame). The floor: stat, open, fstat, one pread per run of bytes the format needs "
                "(JPEG: the first 64 KiB, or to the end of APP1, the APP1 segment to the consumer; MP3: the "
                "10-byte header, the tag, the last 128 bytes, all to the consumer), close. The floor + output: "
                "the floor, then each value Zarvo delivers for the file (recorded before the rounds) written into "
                "memory obtained for it with malloc and handed to the consumer, the limit for files whose values "
                "are long texts.\n");
    std::printf("- Syscalls per file: `strace -f -c` on a run of %d files less a run of none, each after one "
                "untimed file. Read per file: /proc/self/io rchar (bytes returned by read calls; mapped files "
                "not counted) over %d files. Peak RSS: VmHWM of that run's process.\n",
                o.straceFiles, o.probeFiles);
}

std::string CopyAlignmentNote(const CopyCost& cost) {
    if (!cost.measured) return "";
    // The costs are in seconds and are shown in microseconds. Two calls are joined because
    // Formatted takes a single value, and only the second part ends the line.
    return Formatted("- Page-cache copy: a 64 KiB pread at offset 0 takes %.1f µs into the start of a page",
                  cost.pageStart * 1e6) +
           Formatted(", %.1f µs into an address 16 bytes into a page.\n", cost.pageOffset * 1e6);
}

void PrintWorkload(const WorkloadResult& result) {
    const Workload& w = *result.workload;
    std::printf("### %s\n\n", w.title.c_str());
    const ReaderResult* zarvo = result.Find("Zarvo");
    const ReaderResult* floor = result.Find("floor");
    // The floor with output may be absent, which turns its column into "n/a"; the rows use Zarvo
    // and the plain floor without a check.
    const ReaderResult* withOutput = result.Find(kFloorWithOutput);
    std::printf("%zu reads a pass (the set of %zu files %s), median of the passes.\n\n", result.visits,
                w.files.size(), result.visits == w.files.size() ? "once" : "repeated");
    std::printf("| reader | files/s | Zarvo's files/s ÷ reader's | time ÷ floor's | time ÷ (floor + output)'s | "
                "syscalls/file | read/file | peak RSS (idle %.1f MiB) | files read |\n",
                result.idleKiB / 1024.0);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const ReaderResult& r : result.readers) {
        // The strings made here are temporaries that live until the printf call is complete, so
        // their c_str() pointers may be passed to it but not kept. The first ratio column is the
        // reader's time over Zarvo's, above 1 where Zarvo is faster.
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %zu / %zu |\n", r.name.c_str(), Rate(r.rate).c_str(),
                    Formatted("%.2f", TimeRatio(r, *zarvo)).c_str(), Formatted("%.2f", TimeRatio(r, *floor)).c_str(),
                    withOutput != nullptr ? Formatted("%.2f", TimeRatio(r, *withOutput)).c_str() : "n/a",
                    r.haveSyscalls ? Formatted("%.1f", r.syscalls).c_str() : "n/a",
                    r.haveProbe ? Size(r.bytesRead).c_str() : "n/a",
                    r.haveProbe ? Formatted("%.1f MiB", r.peakKiB / 1024.0).c_str() : "n/a", r.accepted,
                    w.files.size());
    }
    std::printf("\n");
    bool any = false;
    for (const ReaderResult& r : result.readers) {
        if (!r.haveSyscalls) continue;
        // The heading comes before the first reader that has counts and a semicolon before each
        // later one; with no counts at all the paragraph is left out.
        std::printf("%s%s: %s", any ? "; " : "System calls per file: ", r.name.c_str(), Breakdown(r).c_str());
        any = true;
    }
    if (any) std::printf(".\n\n");
}


// Picks the limits by the workload's key. The last pair is the limit against the floor and the one
// against the floor with output, where 0 leaves that target out. A set without a line of its own,
// such as mp3-untagged, still gets the system call target, which corpus-jpeg alone is spared.
std::vector<Target> WorkloadTargets(const std::vector<WorkloadResult>& results) {
    std::vector<Target> targets;
    for (const WorkloadResult& result : results) {
        const std::string& key = result.workload->key;
        if (key == "corpus-jpeg") SpeedTargets(result, targets, {{"libexif", 2.5}, {"exiv2", 20}}, {1.6, 1.25});
        if (key == "camera-jpeg") SpeedTargets(result, targets, {{"libexif", 3}, {"exiv2", 20}}, {1.25, 0});
        if (key == "corpus-mp3") SpeedTargets(result, targets, {{"libid3tag", 2}}, {0, 0});
        if (key == "id3-typical") SpeedTargets(result, targets, {{"TagLib", 3}, {"libid3tag", 2}}, {1.5, 0});
        if (key == "id3-cover") SpeedTargets(result, targets, {}, {1.2, 0});
        if (key != "corpus-jpeg") SyscallTarget(result, targets);
    }
    // This comes after the loop because one of its targets compares two sets with each other.
    ReadTargets(results, targets);
    return targets;
}

void PrintThreads(const Options& o, const ThreadRun& run) {
    if (!run.ran) return;
    std::printf("### Threads: Zarvo on N threads at once\n\n");
    std::printf("The files of the set shared out among N threads of one process, each thread taking the next "
                "file; median of %d pass%s. The floor on as many threads shows what the machine itself allows "
                "(load average before: %s).\n\n",
                o.rounds, o.rounds == 1 ? "" : "es", run.load.c_str());
    // The column of what each row should reach only where the targets are judged (a full run).
    std::printf("| set | threads | Zarvo files/s | Zarvo speed-up | floor speed-up |%s\n"
                "|---|---:|---:|---:|---:|%s\n",
                o.targets ? " target 0.8 × N |" : "", o.targets ? "---:|" : "");
    for (const ThreadRow& row : run.rows) {
        std::printf("| %s | %u | %s | %.2f | %.2f |", row.key.c_str(), row.threads, Rate(row.zarvoRate).c_str(),
                    row.speedUp, row.floorSpeedUp);
        // The heading, the rule below it and each row test the same option, so that the table
        // keeps an equal number of columns. For 8 threads the figure is 6.4.
        if (o.targets) std::printf(" %.1f |", 0.8 * row.threads);
        std::printf("\n");
    }
    std::printf("\n");
}

void AddThreadTargets(const ThreadRun& run, std::vector<Target>& targets) {
    for (const ThreadRow& row : run.rows) {
        // The speed-up is measured against the single thread, so that row has nothing to prove.
        if (row.threads == 1) continue;
        targets.push_back({row.key + ": " + std::to_string(row.threads) + " threads ≥ " +
                               Formatted("%.1f", 0.8 * row.threads) + " × one thread",
                           Formatted("%.2f ×", row.speedUp) + Formatted(" (floor %.2f ×)", row.floorSpeedUp),
                           row.speedUp >= 0.8 * row.threads});
    }
}

void PrintTargets(const std::vector<Target>& targets) {
    std::printf("### Targets\n\n| target | measured | met |\n|---|---:|---|\n");
    for (const Target& t : targets) {
        // A missed target is set in bold so that it stands out in the rendered table.
        std::printf("| %s | %s | %s |\n", t.what.c_str(), t.measured.c_str(), t.met ? "yes" : "**no**");
    }
    std::printf("\n");
}

}  // namespace bench
