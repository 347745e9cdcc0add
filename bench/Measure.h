// Measurements beside the clock: system calls (strace), bytes read and peak
// memory of a reader, each taken in a child process of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bench {

// This program's own path, to start it again as a probe.
std::string SelfPath();

// Runs argv (argv[0] looked up in PATH); the exit status, -1 when it could
// not be started or did not exit normally.
int RunProgram(const std::vector<std::string>& argv);

bool HaveProgram(const char* name);

// The calls per system call name of a `strace -c` summary, "total" included;
// empty when the file holds no summary.
std::map<std::string, double> ReadStraceSummary(const std::string& path);

// Of this process: bytes returned by read-like system calls so far
// (/proc/self/io rchar), and its peak resident set in KiB (VmHWM). VmHWM
// is taken rather than getrusage's ru_maxrss, which keeps across fork and
// exec the peak of the parent the probe was started from.
uint64_t BytesReadSoFar();
uint64_t PeakResidentKiB();

// key=value words of a probe's report.
std::map<std::string, double> ReadReport(const std::string& path);

// Empties the page cache (after sync); false when this machine does not
// allow it.
bool DropCaches();

// A directory for the probes' files, removed with the object.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace bench
