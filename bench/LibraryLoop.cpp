// The benchmark's measure of the library itself, in the same process as the
// Python figures: zarvo-bench's own Zarvo readers (every value handed to its
// consumer, which adds up every element), on as many threads as asked, each
// taking the next file. Built as libzarvo-bench-loop.so, which the Python
// benchmark loads through ctypes; the zarvo package holds none of it.
// ZarvoBenchBatchLoop is the batch entry point's rate on the same paths,
// for python/bench/read_many_bench.py to compare read_many with.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "Readers.h"
#include "Zarvo.h"

extern "C" {

// Reads the count paths with the library on threads threads (at least 1):
// the time taken, the sum of every element delivered (so that no work can
// be left out) and the files read with result 0.
void ZarvoBenchLibraryLoop(const char* const* paths, size_t count, int exif, size_t threads, double* seconds,
                           uint64_t* sum, size_t* good) {
    const bench::ReadFile read = exif != 0 ? bench::ZarvoExif : bench::ZarvoId3;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> total{0};
    std::atomic<size_t> readWell{0};
    auto work = [&] {
        const uint64_t before = bench::ThreadSink().sum;
        size_t well = 0;
        for (size_t i = next++; i < count; i = next++) {
            if (read(paths[i])) ++well;
        }
        total += bench::ThreadSink().sum - before;
        readWell += well;
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    *seconds = elapsed.count();
    *sum = total.load();
    *good = readWell.load();
}

// Reads the count paths through one ZarvoReadBatch on threads worker
// threads (0: one a processor), counting on the caller's thread the items
// delivered and the files whose result is 0: what read_many's counting
// consumer sees, without the interpreter. Returns the batch's result.
int32_t ZarvoBenchBatchLoop(const char* const* paths, size_t count, unsigned threads, double* seconds,
                            uint64_t* items, size_t* good) {
    struct Counts {
        uint64_t items = 0;
        size_t good = 0;
    } counts;
    ZarvoBatch batch{};
    batch.size = sizeof batch;
    batch.threads = threads;
    batch.paths = paths;
    batch.path_count = count;
    batch.item_callback = [](const ZarvoItem*, void* user) -> int {
        ++static_cast<Counts*>(user)->items;
        return 1;
    };
    batch.file_end = [](const ZarvoBatchFile* file, void* user) -> int {
        if (file->code == 0) ++static_cast<Counts*>(user)->good;
        return 1;
    };
    batch.user = &counts;
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = ZarvoReadBatch(&batch);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    *seconds = elapsed.count();
    *items = counts.items;
    *good = counts.good;
    return result;
}

}  // extern "C"
