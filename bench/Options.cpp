/*
 * Turns the argument list into an Options value in one pass from left to right, starting from the
 * defaults in the struct. Anything it cannot accept ends in Usage, which exits the process, so the
 * code after such a call can rely on its input being good. Parse does not check workload names or
 * the command itself; CheckWorkloadKeys is a separate step for the names.
 */
#include "Options.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace bench {

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr,
                 "%s\n"
                 "usage: zarvo-bench generate --data DIR [--count N]\n"
                 "       zarvo-bench run [--corpus DIR] [--data DIR] [--workloads KEY,...]\n"
                 "                       [--rounds N] [--min-visits N] [--strace-files N] [--probe-files N]\n"
                 "                       [--max-threads N] [--no-syscalls] [--no-threads] [--drop-caches] [--cold-table]\n"
                 "                       [--no-targets]\n"
                 "       zarvo-bench collection [--corpus DIR] [--data DIR] [--count N] [--rounds N] [--max-threads N]\n"
                 "                       [--min-visits N] [--cold-table]\n"
                 "workloads: corpus-jpeg camera-jpeg corpus-mp3 id3-typical id3-cover mp3-untagged, or all\n",
                 problem);
    std::exit(2);
}

namespace {

int ToInt(const char* text, const char* option) {
    // strtol leaves end at the first character it did not use, so both "" and "12x" are refused. A
    // number too large for long comes back as the largest long and fails the upper bound, which
    // also keeps the cast to int exact.
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 100000000) {
        Usage((std::string("bad number for ") + option).c_str());
    }
    return static_cast<int>(value);
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        // Empty parts are dropped: "a,,b" gives a and b, and an empty text gives an empty list.
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

}  // namespace

void CheckWorkloadKeys(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        const char* const known[] = {"all", "corpus-jpeg", "camera-jpeg", "corpus-mp3",
                                     "id3-typical", "id3-cover", "mp3-untagged"};
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
            Usage(("unknown workload " + key).c_str());
        }
    }
}

Options Parse(int argc, char** argv) {
    if (argc < 2) Usage("no command");
    Options o;
    o.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the argument after the option and moves i onto it, so that the loop's own step
        // then passes over it. It must be called once at most for each option.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage((option + " needs a value").c_str());
            return argv[++i];
        };
        // Options that call value() take an argument, the others are plain switches. A 0 for
        // --rounds or --max-threads is raised to 1, while the other counts keep a 0. A repeated
        // option overwrites what the earlier one set.
        if (option == "--corpus") o.corpus = value();
        else if (option == "--data") o.data = value();
        else if (option == "--workloads") o.workloads = Split(value());
        else if (option == "--count") o.count = ToInt(value(), "--count");
        else if (option == "--rounds") o.rounds = std::max(1, ToInt(value(), "--rounds"));
        else if (option == "--min-visits") o.minVisits = ToInt(value(), "--min-visits");
        else if (option == "--strace-files") o.straceFiles = ToInt(value(), "--strace-files");
        else if (option == "--probe-files") o.probeFiles = ToInt(value(), "--probe-files");
        else if (option == "--max-threads") o.maxThreads = std::max(1, ToInt(value(), "--max-threads"));
        else if (option == "--no-syscalls") o.syscalls = false;
        else if (option == "--no-threads") o.threads = false;
        else if (option == "--drop-caches") o.dropCaches = true;
        else if (option == "--cold-table") o.coldTable = true;
        else if (option == "--no-targets") o.targets = false;
        else if (option == "--workload") o.workload = value();
        else if (option == "--reader") o.reader = value();
        else if (option == "--files") o.files = ToInt(value(), "--files");
        else if (option == "--report") o.report = value();
        else if (option == "--idle") o.idle = true;
        else Usage(("unknown option " + option).c_str());
    }
    return o;
}

}  // namespace bench
