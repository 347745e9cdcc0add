// The command line of zarvo-bench.
//
//   zarvo-bench generate --data DIR [--count N]
//   zarvo-bench run [--corpus DIR] [--data DIR] [--workloads KEY,...] [--rounds N] ...
//   zarvo-bench probe --workload KEY --reader NAME --files N --report FILE
//   zarvo-bench collection [--count N] [--rounds N] [--cold-table] ...: the collection's tables alone
#pragma once

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace bench {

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
    bool coldTable = false;  // the collection's cold table (as root: drops the page cache)
    bool targets = true;  // the targets table, which only a full run can judge
    // probe
    std::string workload;
    std::string reader;
    int files = 0;
    std::string report;
    bool idle = false;  // no file at all, not even the untimed one
};

// Says what is wrong and how the program is called, then exits with 2.
[[noreturn]] void Usage(const char* problem);

// Calls Usage when a key names no workload.
void CheckWorkloadKeys(const std::vector<std::string>& keys);

// The options of argv; calls Usage on anything it does not understand.
Options Parse(int argc, char** argv);

}  // namespace bench
