// The benchmark's measure of the library itself, in the same process as the
// Python figures: zarvo-bench's own Zarvo readers (every value handed to its
// consumer, which adds up every element), on as many threads as asked, each
// taking the next file.
#include "LibraryLoop.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "Readers.h"

namespace zpy {

LoopTimes RunLibraryLoop(const std::vector<std::string>& paths, bool exif, size_t threads) {
    const bench::ReadFile read = exif ? bench::ZarvoExif : bench::ZarvoId3;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> sum{0};
    std::atomic<size_t> good{0};
    auto work = [&] {
        const uint64_t before = bench::ThreadSink().sum;
        size_t readWell = 0;
        for (size_t i = next++; i < paths.size(); i = next++) {
            if (read(paths[i].c_str())) ++readWell;
        }
        sum += bench::ThreadSink().sum - before;
        good += readWell;
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return LoopTimes{elapsed.count(), sum.load(), good.load()};
}

}  // namespace zpy
