// Running the readers: the timed rounds of each workload, the probes in
// child processes of their own (system calls, bytes read, peak memory), the
// passes on many threads, and the cost of the page-cache copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Measure.h"
#include "Options.h"
#include "Workloads.h"

namespace bench {

using Clock = std::chrono::steady_clock;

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

// How many times as long a's pass took as b's: the median of the ratios of
// passes of the same round, which ran close together in time, so that what
// else the machine was doing weighs on both alike.
double TimeRatio(const ReaderResult& a, const ReaderResult& b);

// `probe`: one reader over the first files of a workload in this process,
// its counts written to the report file.
int Probe(const Options& o);

// The untimed pass, the timed rounds and the probes of every reader of the
// workload; notes gets one line for each peer left out.
WorkloadResult RunWorkload(const Options& o, const Workload& w, const ScratchDirectory& scratch,
                           bool haveStrace, std::vector<std::string>* notes);

// The workload of that key when it has files; null otherwise.
const Workload* FindWorkload(const std::vector<Workload>& workloads, const char* key);

// Zarvo and the floor on 1, 2, 4, ... threads at once.
struct ThreadRow {
    std::string key;
    unsigned threads = 1;
    double zarvoRate = 0;     // files per second
    double speedUp = 0;       // over one thread
    double floorSpeedUp = 0;  // the floor's over one thread
};

struct ThreadRun {
    bool ran = false;  // false when no workload for it was there
    std::string load;  // the load average before
    std::vector<ThreadRow> rows;
};

ThreadRun RunThreads(const Options& o, const std::vector<Workload>& workloads,
                     const std::vector<WorkloadResult>& results);

// The cost of the copy from the page cache by where the destination lies:
// 64 KiB reads at offset 0 of files already read, into the start of a page
// and 16 bytes into one. Some processors copy several times slower when the
// destination lies a few bytes past the source's place within a 4 KiB page;
// a reader whose buffer lands there pays it on every read.
struct CopyCost {
    bool measured = false;
    double pageStart = 0;  // seconds
    double pageOffset = 0;
};

CopyCost MeasureCopyAlignment(const std::vector<Workload>& workloads);

}  // namespace bench
