#ifndef ZARVO_PYTHON_LIBRARY_LOOP_H
#define ZARVO_PYTHON_LIBRARY_LOOP_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zpy {

struct LoopTimes {
    double seconds;
    uint64_t sum;   // of every element delivered, so that no work can be left out
    size_t good;    // files read with result 0
};

// Reads every path with the library on the given number of threads.
LoopTimes RunLibraryLoop(const std::vector<std::string>& paths, bool exif, size_t threads);

}  // namespace zpy

#endif  // ZARVO_PYTHON_LIBRARY_LOOP_H
