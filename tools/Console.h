// Standard output and standard error of zarvo-dump: the output written as
// it comes, the messages after the output is flushed (so that with both on
// one stream no line of the output is cut), and the progress line kept on
// a terminal's standard error.
#ifndef ZARVO_DUMP_CONSOLE_H
#define ZARVO_DUMP_CONSOLE_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace zdump {

// The name every message starts with.
constexpr const char* kProgram = "zarvo-dump";

bool IsTerminal(std::FILE* stream);

// A progress line on a terminal's standard error, redrawn at most ten times
// a second and erased before anything else is written there.
class Progress {
public:
    Progress(bool enabled, size_t total) : enabled_(enabled), total_(total) {}
    void Update(size_t done);
    void Clear();

private:
    bool enabled_;
    size_t total_;
    size_t shown_ = 0;  // width of the line on screen, 0 when none
    std::chrono::steady_clock::time_point last_{};
};

class Console {
public:
    // total: the number of files of the run; a run of many files on a
    // terminal shows its progress.
    explicit Console(size_t total);

    // Writes text to standard output.
    void Out(const std::string& text);
    // Writes "zarvo-dump: message" on standard error and marks the run as
    // failed.
    void Fail(const std::string& message);
    // The same, without failing the run.
    void Note(const std::string& message);
    // One more file is done.
    void FileDone();
    // Flushes the output; the exit status of the run.
    int Finish();

private:
    void Message(const std::string& message);

    Progress progress_;
    bool stdoutIsTerminal_;
    bool failed_ = false;
    size_t done_ = 0;
};

// For the life of the object, the console takes UTF-8 (Windows; nothing
// elsewhere), its own code page given back after.
class Utf8Console {
public:
    Utf8Console();
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    unsigned previous_ = 0;
};

}  // namespace zdump

#endif  // ZARVO_DUMP_CONSOLE_H
