// zarvo-bench: Zarvo side by side with libexif, exiv2, TagLib and
// libid3tag, and with the floor that any reader of the same files pays.
//
//   zarvo-bench generate --data DIR [--count N]
//   zarvo-bench run [--corpus DIR] [--data DIR] [--workloads KEY,...] [--rounds N] ...
//   zarvo-bench probe --workload KEY --reader NAME --files N --report FILE
//
// `run` prints Markdown: one table per workload, the threads table and the
// targets. `probe` is the child that `run` starts (under strace, or alone)
// to count system calls, bytes read and peak memory of one reader.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "Bench.h"
#include "Measure.h"

namespace bench {

std::vector<Reader> ReadersFor(Format format, std::vector<std::string>* notes) {
    std::vector<Reader> readers;
    [[maybe_unused]] const auto missing = [notes](const char* peer, const char* package) {
        if (notes != nullptr) {
            notes->push_back(std::string(peer) + " left out: " + package +
                             " was not found when the benchmark was built");
        }
    };
    if (format == Format::Exif) {
        readers.push_back({"floor", format, FloorJpeg});
        readers.push_back({"Zarvo", format, ZarvoExif});
#ifdef ZARVO_BENCH_LIBEXIF
        readers.push_back({"libexif", format, LibexifRead});
#else
        missing("libexif", "libexif-dev");
#endif
#ifdef ZARVO_BENCH_EXIV2
        readers.push_back({"exiv2", format, Exiv2Read});
#else
        missing("exiv2", "libexiv2-dev");
#endif
    } else {
        readers.push_back({"floor", format, FloorMp3});
        readers.push_back({"Zarvo", format, ZarvoId3});
#ifdef ZARVO_BENCH_TAGLIB
        readers.push_back({"TagLib", format, TagLibRead});
#else
        missing("TagLib", "libtag1-dev");
#endif
#ifdef ZARVO_BENCH_ID3TAG
        readers.push_back({"libid3tag", format, Id3tagRead});
#else
        missing("libid3tag", "libid3tag0-dev");
#endif
    }
    return readers;
}

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string command;
    std::string corpus = ZARVO_CORPUS_DIR;
    std::string data = "bench-data";
    std::vector<std::string> workloads = {"all"};
    int count = 2000;
    int rounds = 7;
    int minVisits = 2000;     // files read per pass, the set repeated to reach it
    int straceFiles = 50;
    int probeFiles = 200;
    bool syscalls = true;
    bool threads = true;
    unsigned maxThreads = std::max(1u, std::thread::hardware_concurrency());
    bool dropCaches = false;
    bool targets = true;  // the targets table, which only a full run can judge
    // probe
    std::string workload;
    std::string reader;
    int files = 0;
    std::string report;
    bool idle = false;  // no file at all, not even the untimed one
};

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr,
                 "%s\n"
                 "usage: zarvo-bench generate --data DIR [--count N]\n"
                 "       zarvo-bench run [--corpus DIR] [--data DIR] [--workloads KEY,...]\n"
                 "                       [--rounds N] [--min-visits N] [--strace-files N] [--probe-files N]\n"
                 "                       [--max-threads N] [--no-syscalls] [--no-threads] [--drop-caches] [--no-targets]\n"
                 "workloads: corpus-jpeg camera-jpeg corpus-mp3 id3-typical id3-cover mp3-untagged, or all\n",
                 problem);
    std::exit(2);
}

int ToInt(const char* text, const char* option) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000000) {
        Usage((std::string("bad number for ") + option).c_str());
    }
    return static_cast<int>(value);
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

Options Parse(int argc, char** argv) {
    if (argc < 2) Usage("no command");
    Options o;
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage((option + " needs a value").c_str());
            return argv[++i];
        };
        if (option == "--corpus") o.corpus = value();
        else if (option == "--data") o.data = value();
        else if (option == "--workloads") o.workloads = Split(value());
        else if (option == "--count") o.count = ToInt(value(), "--count");
        else if (option == "--rounds") o.rounds = std::max(1, ToInt(value(), "--rounds"));
        else if (option == "--min-visits") o.minVisits = ToInt(value(), "--min-visits");
        else if (option == "--strace-files") o.straceFiles = ToInt(value(), "--strace-files");
        else if (option == "--probe-files") o.probeFiles = ToInt(value(), "--probe-files");
        else if (option == "--max-threads") o.maxThreads = std::max(1, ToInt(value(), "--max-threads"));
        else if (option == "--no-syscalls") o.syscalls = false;
        else if (option == "--no-threads") o.threads = false;
        else if (option == "--drop-caches") o.dropCaches = true;
        else if (option == "--no-targets") o.targets = false;
        else if (option == "--workload") o.workload = value();
        else if (option == "--reader") o.reader = value();
        else if (option == "--files") o.files = ToInt(value(), "--files");
        else if (option == "--report") o.report = value();
        else if (option == "--idle") o.idle = true;
        else Usage(("unknown option " + option).c_str());
    }
    return o;
}

void QuietPeers() {
#ifdef ZARVO_BENCH_EXIV2
    QuietExiv2();
#endif
#ifdef ZARVO_BENCH_TAGLIB
    QuietTagLib();
#endif
}

const Reader* FindReader(const std::vector<Reader>& readers, const std::string& name) {
    for (const Reader& reader : readers) {
        if (name == reader.name) return &reader;
    }
    return nullptr;
}

// ---- probe: one reader in a process of its own ----

int Probe(const Options& o) {
    std::vector<Workload> workloads = LoadWorkloads(o.corpus, o.data, {o.workload});
    if (workloads.size() != 1) Usage("probe: unknown workload");
    const std::vector<Reader> readers = ReadersFor(workloads[0].format, nullptr);
    const Reader* reader = FindReader(readers, o.reader);
    if (reader == nullptr) Usage("probe: unknown reader");
    QuietPeers();
    const std::vector<std::string>& files = workloads[0].files;
    const size_t count = std::min(files.size(), static_cast<size_t>(o.files));
    // One untimed file first, also in a run of no files, so that what a
    // library does once per process is not counted per file.
    if (!files.empty() && !o.idle) reader->read(files[0].c_str());
    const Sink before = ThreadSink();
    const uint64_t readBefore = BytesReadSoFar();
    for (size_t i = 0; i < count; ++i) reader->read(files[i].c_str());
    const uint64_t readAfter = BytesReadSoFar();
    const Sink& after = ThreadSink();
    FILE* report = std::fopen(o.report.c_str(), "w");
    if (report == nullptr) return 1;
    std::fprintf(report, "files=%zu rchar=%llu hwm_kib=%llu big=%llu sum=%llu\n", count,
                 static_cast<unsigned long long>(readAfter - readBefore),
                 static_cast<unsigned long long>(PeakResidentKiB()),
                 static_cast<unsigned long long>(after.bigValues - before.bigValues),
                 static_cast<unsigned long long>(after.sum));
    return std::fclose(report) == 0 ? 0 : 1;
}

// ---- run ----

struct ReaderResult {
    std::string name;
    std::vector<double> times;  // one pass a round
    double seconds = 0;  // the median pass
    double rate = 0;     // files per second
    size_t accepted = 0;
    bool haveSyscalls = false;
    double syscalls = 0;  // per file
    std::map<std::string, double> perCall;
    bool haveProbe = false;
    double bytesRead = 0;  // per file
    double peakKiB = 0;
    double bigValues = 0;  // per file
};

struct WorkloadResult {
    const Workload* workload = nullptr;
    size_t visits = 0;  // files read per pass
    double idleKiB = 0;
    std::vector<ReaderResult> readers;

    const ReaderResult* Find(const char* name) const {
        for (const ReaderResult& r : readers) {
            if (r.name == name) return &r;
        }
        return nullptr;
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// How many times as long a's pass took as b's: the median of the ratios of
// passes of the same round, which ran close together in time, so that what
// else the machine was doing weighs on both alike.
double TimeRatio(const ReaderResult& a, const ReaderResult& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.times.size() && i < b.times.size(); ++i) ratios.push_back(a.times[i] / b.times[i]);
    return ratios.empty() ? 0 : Median(ratios);
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double TimePass(const Reader& reader, const std::vector<std::string>& files, size_t visits) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < visits; ++i) reader.read(files[i % files.size()].c_str());
    return SecondsSince(start);
}

double TimeThreadedPass(const Reader& reader, const std::vector<std::string>& files, size_t visits,
                        unsigned threads) {
    std::atomic<size_t> next{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < visits; i = next++) reader.read(files[i % files.size()].c_str());
        });
    }
    for (std::thread& worker : workers) worker.join();
    return SecondsSince(start);
}

std::vector<std::string> ProbeArguments(const Options& o, const Workload& w, const char* reader, size_t files,
                                        const std::string& report) {
    return {SelfPath(), "probe", "--corpus", o.corpus, "--data", o.data, "--workload", w.key,
            "--reader", reader, "--files", std::to_string(files), "--report", report};
}

void ProbeReader(const Options& o, const Workload& w, ReaderResult& result, const ScratchDirectory& scratch,
                 bool haveStrace) {
    const std::string report = scratch.File("report");
    const size_t straceFiles = std::min(w.files.size(), static_cast<size_t>(o.straceFiles));
    if (haveStrace && straceFiles > 0) {
        std::map<std::string, double> summaries[2];
        bool ok = true;
        for (int run = 0; run < 2 && ok; ++run) {
            const std::string summary = scratch.File("strace" + std::to_string(run));
            std::vector<std::string> argv = {"strace", "-f", "-c", "-o", summary};
            const std::vector<std::string> probe =
                ProbeArguments(o, w, result.name.c_str(), run == 0 ? 0 : straceFiles, report);
            argv.insert(argv.end(), probe.begin(), probe.end());
            ok = RunProgram(argv) == 0;
            summaries[run] = ReadStraceSummary(summary);
            ok = ok && summaries[run].count("total") != 0;
        }
        if (ok) {
            result.haveSyscalls = true;
            for (const auto& [name, calls] : summaries[1]) {
                const auto base = summaries[0].find(name);
                const double extra = calls - (base != summaries[0].end() ? base->second : 0);
                if (name == "total") result.syscalls = extra / static_cast<double>(straceFiles);
                else if (extra > 0) result.perCall[name] = extra / static_cast<double>(straceFiles);
            }
        }
    }
    const size_t probeFiles = std::min(w.files.size(), static_cast<size_t>(o.probeFiles));
    if (probeFiles > 0 && RunProgram(ProbeArguments(o, w, result.name.c_str(), probeFiles, report)) == 0) {
        std::map<std::string, double> values = ReadReport(report);
        result.haveProbe = values.count("files") != 0;
        result.bytesRead = values["rchar"] / static_cast<double>(probeFiles);
        result.peakKiB = values["hwm_kib"];
        result.bigValues = values["big"] / static_cast<double>(probeFiles);
    }
}

double IdleKiB(const Options& o, const Workload& w, const ScratchDirectory& scratch) {
    const std::string report = scratch.File("idle");
    std::vector<std::string> argv = ProbeArguments(o, w, "floor", 0, report);
    argv.push_back("--idle");
    if (RunProgram(argv) != 0) return 0;
    return ReadReport(report)["hwm_kib"];
}

WorkloadResult RunWorkload(const Options& o, const Workload& w, const ScratchDirectory& scratch,
                           bool haveStrace, std::vector<std::string>* notes) {
    WorkloadResult result;
    result.workload = &w;
    const std::vector<Reader> readers = ReadersFor(w.format, notes);
    result.visits = o.dropCaches ? w.files.size()
                                 : w.files.size() * std::max<size_t>(1, (static_cast<size_t>(o.minVisits) +
                                                                         w.files.size() - 1) / w.files.size());
    std::fprintf(stderr, "%s: %zu files, %zu reads a pass, %d rounds\n", w.key.c_str(), w.files.size(),
                 result.visits, o.rounds);

    // The untimed pass: fills the page cache, runs each library's first-use
    // work, and counts the files each reader accepts.
    for (const Reader& reader : readers) {
        ReaderResult r;
        r.name = reader.name;
        for (const std::string& file : w.files) r.accepted += reader.read(file.c_str()) ? 1 : 0;
        result.readers.push_back(r);
    }

    // Round after round, every reader in turn, the order rotating.
    std::vector<std::vector<double>> times(readers.size());
    for (int round = 0; round < o.rounds; ++round) {
        for (size_t k = 0; k < readers.size(); ++k) {
            const size_t index = (k + static_cast<size_t>(round)) % readers.size();
            if (o.dropCaches) DropCaches();
            times[index].push_back(TimePass(readers[index], w.files, result.visits));
        }
    }
    for (size_t i = 0; i < readers.size(); ++i) {
        result.readers[i].times = times[i];
        result.readers[i].seconds = Median(times[i]);
        result.readers[i].rate = static_cast<double>(result.visits) / result.readers[i].seconds;
    }

    result.idleKiB = IdleKiB(o, w, scratch);
    for (ReaderResult& r : result.readers) ProbeReader(o, w, r, scratch, o.syscalls && haveStrace);
    return result;
}

// ---- Printing ----

std::string Format(const char* format, double value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Size(double bytes) {
    if (bytes >= 1024.0 * 1024.0) return Format("%.2f MiB", bytes / (1024.0 * 1024.0));
    if (bytes >= 1024.0) return Format("%.1f KiB", bytes / 1024.0);
    return Format("%.0f B", bytes);
}

std::string Rate(double rate) {
    // Three significant digits at least, whole numbers from 1000 on.
    return rate >= 1000 ? Format("%.0f", rate) : rate >= 100 ? Format("%.1f", rate) : Format("%.2f", rate);
}

std::string Breakdown(const ReaderResult& r) {
    std::vector<std::pair<std::string, double>> calls(r.perCall.begin(), r.perCall.end());
    std::sort(calls.begin(), calls.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    size_t shown = 0;
    for (const auto& [name, count] : calls) {
        if (count < 0.05 || shown == 8) break;
        text += (shown++ ? ", " : "") + name + " " + Format(count < 9.95 ? "%.1f" : "%.0f", count);
    }
    return text.empty() ? "none" : text;
}

void PrintWorkload(const WorkloadResult& result) {
    const Workload& w = *result.workload;
    std::printf("### %s\n\n", w.title.c_str());
    const ReaderResult* zarvo = result.Find("Zarvo");
    const ReaderResult* floor = result.Find("floor");
    std::printf("%zu reads a pass (the set of %zu files %s), median of the passes.\n\n", result.visits,
                w.files.size(), result.visits == w.files.size() ? "once" : "repeated");
    std::printf("| reader | files/s | Zarvo's files/s ÷ reader's | time ÷ floor's | syscalls/file | read/file | "
                "peak RSS (idle %.1f MiB) | files read |\n",
                result.idleKiB / 1024.0);
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const ReaderResult& r : result.readers) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %zu / %zu |\n", r.name.c_str(), Rate(r.rate).c_str(),
                    Format("%.2f", TimeRatio(r, *zarvo)).c_str(), Format("%.2f", TimeRatio(r, *floor)).c_str(),
                    r.haveSyscalls ? Format("%.1f", r.syscalls).c_str() : "n/a",
                    r.haveProbe ? Size(r.bytesRead).c_str() : "n/a",
                    r.haveProbe ? Format("%.1f MiB", r.peakKiB / 1024.0).c_str() : "n/a", r.accepted,
                    w.files.size());
    }
    std::printf("\n");
    bool any = false;
    for (const ReaderResult& r : result.readers) {
        if (!r.haveSyscalls) continue;
        std::printf("%s%s: %s", any ? "; " : "System calls per file: ", r.name.c_str(), Breakdown(r).c_str());
        any = true;
    }
    if (any) std::printf(".\n\n");
}

struct Target {
    std::string what;
    std::string measured;
    bool met;
};

void SpeedTargets(const WorkloadResult& result, std::vector<Target>& targets,
                  const std::vector<std::pair<const char*, double>>& peers, double floorLimit) {
    const std::string& key = result.workload->key;
    const ReaderResult* zarvo = result.Find("Zarvo");
    for (const auto& [peer, factor] : peers) {
        const ReaderResult* r = result.Find(peer);
        if (r == nullptr) {
            targets.push_back({key + ": Zarvo ≥ " + Format("%.0f", factor) + " × " + peer + " files/s",
                               std::string(peer) + " not built", false});
            continue;
        }
        const double ratio = TimeRatio(*r, *zarvo);
        targets.push_back({key + ": Zarvo ≥ " + Format("%.0f", factor) + " × " + peer + " files/s",
                           Format("%.2f ×", ratio), ratio >= factor});
    }
    const ReaderResult* floor = result.Find("floor");
    const double ratio = TimeRatio(*zarvo, *floor);
    targets.push_back({key + ": Zarvo's time ≤ " + Format("%.1f", floorLimit) + " × the floor's",
                       Format("%.2f ×", ratio), ratio <= floorLimit});
}

void SyscallTarget(const WorkloadResult& result, std::vector<Target>& targets) {
    const ReaderResult* zarvo = result.Find("Zarvo");
    if (!zarvo->haveSyscalls) return;
    const bool exif = result.workload->format == Format::Exif;
    const double allowed = 8 + (exif ? 0 : std::round(zarvo->bigValues * 100) / 100);
    const std::string what = exif ? result.workload->key + ": syscalls per file ≤ 8 (Exif in the first 64 KiB)"
                                  : result.workload->key + ": syscalls per file ≤ 8 + frames of 64 KiB or more (" +
                                        Format("%.2f", allowed - 8) + ")";
    targets.push_back({what, Format("%.1f", zarvo->syscalls), zarvo->syscalls <= allowed + 1e-9});
}

std::string FirstLine(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, std::strlen(key), key) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

void PrintHeader(const Options& o) {
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    utsname system{};
    uname(&system);
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    loadFile >> load;
    std::printf("- Run %s on %s, %u cores, %s %s; load average at the start %s.\n", date,
                FirstLine("/proc/cpuinfo", "model name").c_str(), std::thread::hardware_concurrency(),
                system.sysname, system.release, load.c_str());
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
    std::printf("- Every reader hands what it delivers to a consumer that adds up every element: Exif, each entry "
                "of IFD0, the Exif directory and IFD1 as text, and the thumbnail's bytes; ID3, the ID3v1 "
                "values and every ID3v2 frame's bytes (TagLib: each frame rendered; libid3tag: every field of "
                "every frame). The floor: stat, open, fstat, one pread per run of bytes the format needs "
                "(JPEG: the first 64 KiB, or to the end of APP1, the APP1 segment to the consumer; MP3: the "
                "10-byte header, the tag, the last 128 bytes, all to the consumer), close.\n");
    std::printf("- Syscalls per file: `strace -f -c` on a run of %d files less a run of none, each after one "
                "untimed file. Read per file: /proc/self/io rchar (bytes returned by read calls; mapped files "
                "not counted) over %d files. Peak RSS: VmHWM of that run's process.\n",
                o.straceFiles, o.probeFiles);
}

// The cost of the copy from the page cache by where the destination lies:
// 64 KiB reads at offset 0 of files already read, into the start of a page
// and 16 bytes into one. Some processors copy several times slower when the
// destination lies a few bytes past the source's place within a 4 KiB page;
// a reader whose buffer lands there pays it on every read.
std::string CopyAlignmentNote(const std::vector<Workload>& workloads) {
    constexpr size_t kCount = 64 * 1024;
    std::vector<std::string> files;
    for (const Workload& w : workloads) {
        for (const std::string& file : w.files) {
            std::error_code error;
            if (std::filesystem::file_size(file, error) >= kCount && !error) files.push_back(file);
            if (files.size() == 100) break;
        }
        if (files.size() == 100) break;
    }
    if (files.empty()) return "";
    std::vector<int> fds;
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) fds.push_back(fd);
    }
    uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(4096, kCount + 4096));
    double best[2] = {1e9, 1e9};
    if (buffer != nullptr && !fds.empty()) {
        for (int fd : fds) pread(fd, buffer, kCount, 0);  // into the page cache
        for (int round = 0; round < 5; ++round) {
            for (int k = 0; k < 2; ++k) {
                const Clock::time_point start = Clock::now();
                for (int fd : fds) pread(fd, buffer + 16 * k, kCount, 0);
                best[k] = std::min(best[k], SecondsSince(start) / static_cast<double>(fds.size()));
            }
        }
    }
    std::free(buffer);
    for (int fd : fds) close(fd);
    if (best[0] >= 1e9) return "";
    return Format("- Page-cache copy: a 64 KiB pread at offset 0 takes %.1f µs into the start of a page", best[0] * 1e6) +
           Format(", %.1f µs into an address 16 bytes into a page.\n", best[1] * 1e6);
}

const Workload* FindWorkload(const std::vector<Workload>& workloads, const char* key) {
    for (const Workload& w : workloads) {
        if (w.key == key && !w.files.empty()) return &w;
    }
    return nullptr;
}

void RunThreads(const Options& o, const std::vector<Workload>& workloads, const std::vector<WorkloadResult>& results,
                std::vector<Target>& targets) {
    if (!FindWorkload(workloads, "camera-jpeg") && !FindWorkload(workloads, "id3-typical") &&
        !FindWorkload(workloads, "corpus-jpeg") && !FindWorkload(workloads, "corpus-mp3")) {
        return;
    }
    std::vector<unsigned> counts;
    for (unsigned n = 1; n < o.maxThreads; n *= 2) counts.push_back(n);
    counts.push_back(o.maxThreads);
    std::ifstream loadFile("/proc/loadavg");
    std::string load;
    loadFile >> load;
    std::printf("### Threads: Zarvo on N threads at once\n\n");
    std::printf("The files of the set shared out among N threads of one process, each thread taking the next "
                "file; median of %d pass%s. The floor on as many threads shows what the machine itself allows "
                "(load average before: %s).\n\n",
                o.rounds, o.rounds == 1 ? "" : "es", load.c_str());
    std::printf("| set | threads | Zarvo files/s | Zarvo speed-up | floor speed-up | target 0.8 × N |\n"
                "|---|---:|---:|---:|---:|---:|\n");
    for (const char* key : {"camera-jpeg", "id3-typical", "corpus-jpeg", "corpus-mp3"}) {
        const Workload* w = FindWorkload(workloads, key);
        if (w == nullptr) continue;
        // Only the first of each format that is there.
        if ((std::strcmp(key, "corpus-jpeg") == 0 && FindWorkload(workloads, "camera-jpeg")) ||
            (std::strcmp(key, "corpus-mp3") == 0 && FindWorkload(workloads, "id3-typical"))) {
            continue;
        }
        const std::vector<Reader> readers = ReadersFor(w->format, nullptr);
        const Reader& floor = readers[0];
        const Reader& zarvo = readers[1];
        // Enough reads that one thread takes about a quarter of a second.
        double rate = 0;
        for (const WorkloadResult& r : results) {
            if (r.workload == w) rate = r.Find("Zarvo")->rate;
        }
        const size_t visits = std::max(w->files.size(), static_cast<size_t>(rate * 0.25));
        double single[2] = {0, 0};
        for (unsigned n : counts) {
            std::vector<double> times[2];
            for (int round = 0; round < o.rounds; ++round) {
                times[0].push_back(TimeThreadedPass(zarvo, w->files, visits, n));
                times[1].push_back(TimeThreadedPass(floor, w->files, visits, n));
            }
            double rates[2];
            for (int i = 0; i < 2; ++i) {
                rates[i] = static_cast<double>(visits) / Median(times[i]);
                if (n == 1) single[i] = rates[i];
            }
            const double speedUp = rates[0] / single[0];
            std::printf("| %s | %u | %s | %.2f | %.2f | %.1f |\n", key, n, Rate(rates[0]).c_str(), speedUp,
                        rates[1] / single[1], 0.8 * n);
            if (n > 1) {
                targets.push_back({std::string(key) + ": " + std::to_string(n) + " threads ≥ " +
                                       Format("%.1f", 0.8 * n) + " × one thread",
                                   Format("%.2f ×", speedUp) + Format(" (floor %.2f ×)", rates[1] / single[1]),
                                   speedUp >= 0.8 * n});
            }
        }
    }
    std::printf("\n");
}

int Run(const Options& o) {
    if (o.dropCaches && !DropCaches()) {
        std::fprintf(stderr, "Cannot drop the page cache on this machine (writing /proc/sys/vm/drop_caches "
                             "failed): no cold-cache run.\n");
        return 2;
    }
    for (const std::string& key : o.workloads) {
        const char* const known[] = {"all", "corpus-jpeg", "camera-jpeg", "corpus-mp3",
                                     "id3-typical", "id3-cover", "mp3-untagged"};
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
            Usage(("unknown workload " + key).c_str());
        }
    }
    QuietPeers();
    const std::vector<Workload> workloads = LoadWorkloads(o.corpus, o.data, o.workloads);
    const bool haveStrace = o.syscalls && HaveProgram("strace");
    ScratchDirectory scratch;

    PrintHeader(o);
    std::printf("%s\n", CopyAlignmentNote(workloads).c_str());
    std::vector<std::string> notes;
    if (o.syscalls && !haveStrace) notes.push_back("strace not found: no system call counts");
    for (const Workload& w : workloads) {
        if (w.files.empty()) notes.push_back(w.key + " skipped: " + w.note);
    }
    std::vector<WorkloadResult> results;
    for (const Workload& w : workloads) {
        if (w.files.empty()) continue;
        std::vector<std::string> missing;
        results.push_back(RunWorkload(o, w, scratch, haveStrace, &missing));
        for (const std::string& note : missing) {
            if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
        }
    }
    for (const std::string& note : notes) std::printf("- Note: %s.\n", note.c_str());
    if (!notes.empty()) std::printf("\n");
    for (const WorkloadResult& result : results) PrintWorkload(result);

    std::vector<Target> targets;
    for (const WorkloadResult& result : results) {
        const std::string& key = result.workload->key;
        if (key == "corpus-jpeg" || key == "camera-jpeg") SpeedTargets(result, targets, {{"libexif", 3}, {"exiv2", 20}}, 1.5);
        if (key == "id3-typical") SpeedTargets(result, targets, {{"TagLib", 3}, {"libid3tag", 2}}, 1.5);
        if (key == "id3-cover") SpeedTargets(result, targets, {}, 1.2);
        if (key != "corpus-jpeg") SyscallTarget(result, targets);
    }
    if (o.threads) RunThreads(o, workloads, results, targets);

    if (!o.targets) return 0;
    std::printf("### Targets\n\n| target | measured | met |\n|---|---:|---|\n");
    for (const Target& t : targets) {
        std::printf("| %s | %s | %s |\n", t.what.c_str(), t.measured.c_str(), t.met ? "yes" : "**no**");
    }
    std::printf("\n");
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    const bench::Options options = bench::Parse(argc, argv);
    if (options.command == "generate") return bench::GenerateWorkloads(options.data, options.count) ? 0 : 1;
    if (options.command == "run") return bench::Run(options);
    if (options.command == "probe") return bench::Probe(options);
    bench::Usage("unknown command");
}
