// The command line of zarvo-dump: its options, their parsing and the help.
#ifndef ZARVO_DUMP_COMMAND_LINE_H
#define ZARVO_DUMP_COMMAND_LINE_H

#include <cstddef>
#include <string>
#include <vector>

#include "Enumeration.h"

namespace zdump {

constexpr size_t kDefaultShownBytes = 16;

struct Options {
    Reader reader = Reader::Auto;
    bool compat = false;     // read through the seven exports, as before ZarvoRead
    bool showGroup = false;  // -G: names after their group
    bool raw = false;
    bool json = false;
    bool recursive = false;
    size_t shownBytes = kDefaultShownBytes;  // 0: all
    int jobs = 1;
    bool dump = false;  // with --thumbnail or --extract: print the dump as well
    bool thumbnail = false;
    std::string thumbnailPath;
    bool extract = false;
    bool overwrite = false;
    std::string extractDir;
    std::vector<std::string> paths;

    // The dump goes to standard output unless only files are asked for.
    bool PrintsDump() const { return dump || !(thumbnail || extract); }
};

// One job per processor, as many as the system says it has.
int DefaultJobs();

// A command line that cannot be run; its message for standard error.
struct UsageError {
    std::string message;
};

enum class Action { Run, Help, Version };

// Reads the arguments into options (jobs defaulting to DefaultJobs());
// throws UsageError.
Action ParseArguments(int argc, char** argv, Options& options);

// Prints the help on standard output.
void PrintHelp();

}  // namespace zdump

#endif  // ZARVO_DUMP_COMMAND_LINE_H
