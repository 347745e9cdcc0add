// zarvo-bench: Zarvo side by side with libexif, exiv2, TagLib and
// libid3tag, and with the floor that any reader of the same files pays.
//
//   zarvo-bench generate --data DIR [--count N]
//   zarvo-bench run [--corpus DIR] [--data DIR] [--workloads KEY,...] [--rounds N] ...
//   zarvo-bench probe --workload KEY --reader NAME --files N --report FILE
//   zarvo-bench collection [--corpus DIR] [--data DIR] [--count N] [--rounds N] [--cold-table] ...
//
// `run` prints Markdown: one table per workload, the threads table and the
// targets. `probe` is the child that `run` starts (under strace, or alone)
// to count system calls, bytes read and peak memory of one reader.
//
// The rooms: Options (the command line), Workloads and Generators (the file
// sets), Readers with Floor, ZarvoReaders and the Peer files (what is
// compared), Run and Measure (the timing and the probes), Report (the
// tables). This file joins them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Collection.h"
#include "Measure.h"
#include "Options.h"
#include "Readers.h"
#include "Report.h"
#include "Run.h"
#include "Workloads.h"

namespace bench {
namespace {

int Run(const Options& o) {
    if (o.dropCaches && !DropCaches()) {
        std::fprintf(stderr, "Cannot drop the page cache on this machine (writing /proc/sys/vm/drop_caches "
                             "failed): no cold-cache run.\n");
        return 2;
    }
    CheckWorkloadKeys(o.workloads);
    QuietPeers();
    const std::vector<Workload> workloads = LoadWorkloads(o.corpus, o.data, o.workloads);
    const bool haveStrace = o.syscalls && HaveProgram("strace");
    ScratchDirectory scratch;

    PrintHeader(o);
    std::printf("%s\n", CopyAlignmentNote(MeasureCopyAlignment(workloads)).c_str());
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

    std::vector<Target> targets = WorkloadTargets(results);
    if (o.threads) {
        const ThreadRun threads = RunThreads(o, workloads, results);
        PrintThreads(o, threads);
        AddThreadTargets(threads, targets);
    }
    if (o.targets) PrintTargets(targets);
    if (o.threads) RunCollection(o);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    const bench::Options options = bench::Parse(argc, argv);
    if (options.command == "generate") return bench::GenerateWorkloads(options.data, options.count) ? 0 : 1;
    if (options.command == "run") return bench::Run(options);
    if (options.command == "probe") return bench::Probe(options);
    if (options.command == "collection") {
        bench::RunCollection(options);
        return 0;
    }
    bench::Usage("unknown command");
}
