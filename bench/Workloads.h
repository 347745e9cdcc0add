// The file sets the benchmark reads: the corpus's real files and the
// generated sets.
#pragma once

#include <string>
#include <vector>

#include "Readers.h"

namespace bench {

struct Workload {
    std::string key;    // as named on the command line
    std::string title;  // for the table
    Format format;
    std::vector<std::string> files;
    std::string note;   // why it is empty, when it is
};

// The generated sets, by key, in the order of the table.
extern const char* const kGeneratedSets[4];

// Writes count files of every generated set below directory (unless a set
// of that count is already there); false, with a message, on failure.
bool GenerateWorkloads(const std::string& directory, int count);

// The workloads named by keys ("all" for every one): the corpus's JPEG and
// MP3 files and the generated sets.
std::vector<Workload> LoadWorkloads(const std::string& corpus, const std::string& generated,
                                    const std::vector<std::string>& keys);

}  // namespace bench
