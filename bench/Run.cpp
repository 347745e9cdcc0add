/*
 * Times readers over sets of files and gathers their costs in result structures. RunWorkload first
 * warms up each reader, then times them in rounds, and last starts this same program again as a
 * child for the memory, byte and system-call counts. Probe is the child's side: it reads a few
 * files and writes one line of numbers, which the parent reads back from the report file.
 * RunThreads comes after RunWorkload, because it takes the measured rate from those results to
 * size its passes. MeasureCopyAlignment stands apart and needs just the file lists.
 */
#include "Run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace bench {
namespace {

// Takes a copy, so sorting leaves the caller's times in round order, which TimeRatio depends on.
// An even count gives the mean of the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and yields 2.5.
// There must be at least one value.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wraps round the list when visits exceeds the number of files: with 3 files and 7 visits the
// first is read three times and the others twice. The list must not be empty, since the index is
// taken modulo its size.
double TimePass(const Reader& reader, const std::vector<std::string>& files, size_t visits) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < visits; ++i) reader.read(files[i % files.size()].c_str());
    return SecondsSince(start);
}

// Shares one pass among the threads, so visits is the total and not a count per thread. The time
// includes starting and joining the threads. The reader is called from several threads at once,
// possibly on the same file.
double TimeThreadedPass(const Reader& reader, const std::vector<std::string>& files, size_t visits,
                        unsigned threads) {
    std::atomic<size_t> next{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // Each fetch of the counter hands out a different index, so no visit is done twice and
            // a fast thread simply takes more. Every worker stops at its first index past the end.
            for (size_t i = next++; i < visits; i = next++) reader.read(files[i % files.size()].c_str());
        });
    }
    for (std::thread& worker : workers) worker.join();
    return SecondsSince(start);
}

// The command line that Probe answers to. The child loads the workload again from its key, so
// corpus and data must be passed along for it to find the same files.
std::vector<std::string> ProbeArguments(const Options& o, const Workload& w, const char* reader, size_t files,
                                        const std::string& report) {
    return {SelfPath(), "probe", "--corpus", o.corpus, "--data", o.data, "--workload", w.key,
            "--reader", reader, "--files", std::to_string(files), "--report", report};
}

// Fills in the counts of one reader from child processes. A run that fails leaves its have flag
// false and the timed results untouched.
void ProbeReader(const Options& o, const Workload& w, ReaderResult& result, const ScratchDirectory& scratch,
                 bool haveStrace) {
    const std::string report = scratch.File("report");
    const size_t straceFiles = std::min(w.files.size(), static_cast<size_t>(o.straceFiles));
    if (haveStrace && straceFiles > 0) {
        // Run 0 reads no counted files and gives the calls of starting up; run 1 reads straceFiles
        // more. The difference divided by the files is the cost per file: 150 calls in all against
        // 390 with 40 files gives 6.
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
            // A summary without its total line counts as a failed run, as the subtraction below
            // needs both totals.
            ok = ok && summaries[run].count("total") != 0;
        }
        if (ok) {
            result.haveSyscalls = true;
            for (const auto& [name, calls] : summaries[1]) {
                const auto base = summaries[0].find(name);
                // A call that the first run never made has a base of 0. Calls that do not grow
                // with the files are left out of perCall, while the total is stored whatever its
                // value.
                const double extra = calls - (base != summaries[0].end() ? base->second : 0);
                if (name == "total") result.syscalls = extra / static_cast<double>(straceFiles);
                else if (extra > 0) result.perCall[name] = extra / static_cast<double>(straceFiles);
            }
        }
    }
    // A separate run without strace. The limit to the files at hand makes the divisor equal the
    // number the child really reads.
    const size_t probeFiles = std::min(w.files.size(), static_cast<size_t>(o.probeFiles));
    if (probeFiles > 0 && RunProgram(ProbeArguments(o, w, result.name.c_str(), probeFiles, report)) == 0) {
        std::map<std::string, double> values = ReadReport(report);
        result.haveProbe = values.count("files") != 0;
        result.bytesRead = values["rchar"] / static_cast<double>(probeFiles);
        result.peakKiB = values["hwm_kib"];
        result.bigValues = values["big"] / static_cast<double>(probeFiles);
    }
}

// Peak memory of a child that loads the workload and prepares the reader but reads no file, not
// even the warm-up one. Gives 0 when the child fails or reports no such value.
double IdleKiB(const Options& o, const Workload& w, const ScratchDirectory& scratch) {
    const std::string report = scratch.File("idle");
    std::vector<std::string> argv = ProbeArguments(o, w, "floor", 0, report);
    argv.push_back("--idle");
    if (RunProgram(argv) != 0) return 0;
    return ReadReport(report)["hwm_kib"];
}

}  // namespace

// How many times as long a's pass took as b's: the median of the ratios of
// passes of the same round, which ran close together in time, so that what
// else the machine was doing weighs on both alike.
double TimeRatio(const ReaderResult& a, const ReaderResult& b) {
    std::vector<double> ratios;
    // Pairs times by round and stops at the shorter list. Times of 3, 8, 2 against 1, 2, 1 give
    // ratios 3, 4, 2 and so a median of 3; with no common round the result is 0.
    for (size_t i = 0; i < a.times.size() && i < b.times.size(); ++i) ratios.push_back(a.times[i] / b.times[i]);
    return ratios.empty() ? 0 : Median(ratios);
}


int Probe(const Options& o) {
    std::vector<Workload> workloads = LoadWorkloads(o.corpus, o.data, {o.workload});
    // The key "all" loads several workloads and is refused here too, since everything below works
    // on the first one alone.
    if (workloads.size() != 1) Usage("probe: unknown workload");
    const std::vector<Reader> readers = ReadersFor(workloads[0].format, nullptr);
    const Reader* reader = FindReader(readers, o.reader);
    if (reader == nullptr) Usage("probe: unknown reader");
    QuietPeers();
    const std::vector<std::string>& files = workloads[0].files;
    if (reader->prepare != nullptr) reader->prepare(files);
    const size_t count = std::min(files.size(), static_cast<size_t>(o.files));
    // One untimed file first, also in a run of no files, so that what a
    // library does once per process is not counted per file.
    if (!files.empty() && !o.idle) reader->read(files[0].c_str());
    // Held by value, so that the reads below cannot change it. Both starting counts are taken
    // after the warm-up read, which keeps that read out of the differences.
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
    // Buffered output may fail only when it is flushed, so the result of closing decides the exit
    // code that the parent checks.
    return std::fclose(report) == 0 ? 0 : 1;
}

// The workload must have files, as the rounding below divides by their number. The result keeps a
// pointer to w, which must therefore outlive it, and RunThreads later finds the result by that
// address.
WorkloadResult RunWorkload(const Options& o, const Workload& w, const ScratchDirectory& scratch,
                           bool haveStrace, std::vector<std::string>* notes) {
    WorkloadResult result;
    result.workload = &w;
    const std::vector<Reader> readers = ReadersFor(w.format, notes);
    // Rounds minVisits up to whole turns through the files, so each is read equally often: 30
    // files and a minimum of 100 give 4 turns, 120 reads. With dropped caches there is one turn,
    // because a second would find the files cached again.
    result.visits = o.dropCaches ? w.files.size()
                                 : w.files.size() * std::max<size_t>(1, (static_cast<size_t>(o.minVisits) +
                                                                         w.files.size() - 1) / w.files.size());
    std::fprintf(stderr, "%s: %zu files, %zu reads a pass, %d rounds\n", w.key.c_str(), w.files.size(),
                 result.visits, o.rounds);

    for (const Reader& reader : readers) {
        if (reader.prepare != nullptr) reader.prepare(w.files);
    }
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
            // With three readers the rounds run 0 1 2, then 1 2 0, then 2 0 1, so no reader keeps
            // the same neighbour position. Storing by index keeps entry i of each list the time of
            // round i.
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

// The pointer leads into the caller's vector and holds as long as that is not changed.
const Workload* FindWorkload(const std::vector<Workload>& workloads, const char* key) {
    for (const Workload& w : workloads) {
        if (w.key == key && !w.files.empty()) return &w;
    }
    return nullptr;
}

ThreadRun RunThreads(const Options& o, const std::vector<Workload>& workloads,
                     const std::vector<WorkloadResult>& results) {
    ThreadRun run;
    if (!FindWorkload(workloads, "camera-jpeg") && !FindWorkload(workloads, "id3-typical") &&
        !FindWorkload(workloads, "corpus-jpeg") && !FindWorkload(workloads, "corpus-mp3")) {
        return run;
    }
    run.ran = true;
    std::vector<unsigned> counts;
    // Doubles up to the limit and then adds the limit itself: 6 gives 1, 2, 4, 6 and 8 gives 1, 2,
    // 4, 8. One thread comes first, which the speed-ups need.
    for (unsigned n = 1; n < o.maxThreads; n *= 2) counts.push_back(n);
    counts.push_back(o.maxThreads);
    std::ifstream loadFile("/proc/loadavg");
    // Takes the first word, the one-minute average, before the passes below raise it. It stays
    // empty if the file cannot be read.
    loadFile >> run.load;
    for (const char* key : {"camera-jpeg", "id3-typical", "corpus-jpeg", "corpus-mp3"}) {
        const Workload* w = FindWorkload(workloads, key);
        if (w == nullptr) continue;
        // Only the first of each format that is there.
        if ((std::strcmp(key, "corpus-jpeg") == 0 && FindWorkload(workloads, "camera-jpeg")) ||
            (std::strcmp(key, "corpus-mp3") == 0 && FindWorkload(workloads, "id3-typical"))) {
            continue;
        }
        const std::vector<Reader> readers = ReadersFor(w->format, nullptr);
        // Relies on ReadersFor putting the floor first and Zarvo second.
        const Reader& floor = readers[0];
        const Reader& zarvo = readers[1];
        // Enough reads that one thread takes about a quarter of a second.
        double rate = 0;
        for (const WorkloadResult& r : results) {
            // Matches by address, so results must come from these same workload objects and hold a
            // reader named Zarvo.
            if (r.workload == w) rate = r.Find("Zarvo")->rate;
        }
        // At 2000 files a second this is 500 reads, but never fewer than one per file. The same
        // number serves all thread counts, which keeps their rates comparable.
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
                // Set in the first turn of the loop, before any row divides by it, so the row for
                // one thread shows a speed-up of 1.
                if (n == 1) single[i] = rates[i];
            }
            run.rows.push_back({key, n, rates[0], rates[0] / single[0], rates[1] / single[1]});
        }
    }
    return run;
}

CopyCost MeasureCopyAlignment(const std::vector<Workload>& workloads) {
    constexpr size_t kCount = 64 * 1024;
    std::vector<std::string> files;
    for (const Workload& w : workloads) {
        for (const std::string& file : w.files) {
            std::error_code error;
            // On failure file_size returns the largest value, which would pass the size test, so
            // the error is checked as well.
            if (std::filesystem::file_size(file, error) >= kCount && !error) files.push_back(file);
            if (files.size() == 100) break;
        }
        if (files.size() == 100) break;
    }
    CopyCost cost;
    if (files.empty()) return cost;
    std::vector<int> fds;
    for (const std::string& file : files) {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) fds.push_back(fd);
    }
    // The extra page leaves room for the read that starts 16 bytes in, and keeps the size a
    // multiple of the alignment, as aligned_alloc asks.
    uint8_t* buffer = static_cast<uint8_t*>(std::aligned_alloc(4096, kCount + 4096));
    double best[2] = {1e9, 1e9};
    if (buffer != nullptr && !fds.empty()) {
        for (int fd : fds) pread(fd, buffer, kCount, 0);  // into the page cache
        for (int round = 0; round < 5; ++round) {
            for (int k = 0; k < 2; ++k) {
                const Clock::time_point start = Clock::now();
                for (int fd : fds) pread(fd, buffer + 16 * k, kCount, 0);
                // Keeps the fastest of five rounds, as seconds per file, since other work on the
                // machine can only add time. The two placements alternate within a round.
                best[k] = std::min(best[k], SecondsSince(start) / static_cast<double>(fds.size()));
            }
        }
    }
    std::free(buffer);
    for (int fd : fds) close(fd);
    // Still at its starting value when there was no buffer or no file could be opened; the cost is
    // then returned as not measured.
    if (best[0] >= 1e9) return cost;
    cost.measured = true;
    cost.pageStart = best[0];
    cost.pageOffset = best[1];
    return cost;
}

}  // namespace bench
