/*
 * Takes figures from outside the timed code: it starts child processes and waits for them, reads
 * the text files they leave behind, and looks up counters under /proc. The parsers share one
 * habit: a line or word that does not fit is skipped, and a file that cannot be opened gives an
 * empty map or 0 instead of an error.
 */
#include "Measure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

std::string SelfPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.string();
}

int RunProgram(const std::vector<std::string>& argv) {
    // The pointers refer to the strings in argv, which must hold at least the program's name; the
    // null pointer ends the list for posix_spawnp.
    std::vector<char*> pointers;
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal can interrupt the wait while the child still runs, so only other errors give
        // up.
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (!directory.empty() && access((directory + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::map<std::string, double> ReadStraceSummary(const std::string& path) {
    std::map<std::string, double> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // "% time  seconds  usecs/call  calls  [errors]  syscall"
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) fields.push_back(word);
        // A row has five words, or six when the errors column is filled; the call count is the
        // fourth either way, as 5 in "25.00 0.000010 2 5 1 openat".
        if (fields.size() < 5 || fields.size() > 6) continue;
        char* end = nullptr;
        std::strtod(fields[0].c_str(), &end);
        // Drops the heading and the dashed rules, whose first word is not wholly a number.
        if (end == fields[0].c_str() || *end != '\0') continue;
        calls[fields.back()] += std::strtod(fields[3].c_str(), nullptr);
    }
    return calls;
}

namespace {

uint64_t FieldOf(const char* path, const char* key) {
    std::ifstream in(path);
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(in, line)) {
        // strtoull skips the blanks after the key and stops before a unit such as kB.
        if (line.compare(0, length, key) == 0) return std::strtoull(line.c_str() + length, nullptr, 10);
    }
    return 0;
}

}  // namespace

uint64_t BytesReadSoFar() { return FieldOf("/proc/self/io", "rchar:"); }

uint64_t PeakResidentKiB() { return FieldOf("/proc/self/status", "VmHWM:"); }

std::map<std::string, double> ReadReport(const std::string& path) {
    std::map<std::string, double> values;
    std::ifstream in(path);
    for (std::string word; in >> word;) {
        const size_t equals = word.find('=');
        // A key given twice keeps its last value.
        if (equals != std::string::npos) values[word.substr(0, equals)] = std::strtod(word.c_str() + equals + 1, nullptr);
    }
    return values;
}

bool DropCaches() {
    // The kernel drops only clean pages, so changed ones are written out first.
    sync();
    const int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, "3\n", 2) == 2;
    close(fd);
    return ok;
}

ScratchDirectory::ScratchDirectory() {
    char pattern[] = "/tmp/zarvo-bench.XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    if (path_.empty()) return;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

}  // namespace bench
