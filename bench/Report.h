// The report of a run, in Markdown: the header, one table per workload,
// the threads table and the targets.
#pragma once

#include <string>
#include <vector>

#include "Options.h"
#include "Run.h"

namespace bench {

struct Target {
    std::string what;
    std::string measured;
    bool met;
};

// The lines that say when, where and how the run was made.
void PrintHeader(const Options& o);

// The line on the cost of the page-cache copy; empty when not measured.
std::string CopyAlignmentNote(const CopyCost& cost);

void PrintWorkload(const WorkloadResult& result);

// The speed and system-call targets of the workloads.
std::vector<Target> WorkloadTargets(const std::vector<WorkloadResult>& results);

// The threads table; nothing when the run did not happen.
void PrintThreads(const Options& o, const ThreadRun& run);

// The speed-up targets of the runs on more than one thread.
void AddThreadTargets(const ThreadRun& run, std::vector<Target>& targets);

void PrintTargets(const std::vector<Target>& targets);

}  // namespace bench
