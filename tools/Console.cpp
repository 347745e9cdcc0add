/*
 * Keeps results on standard output and messages on standard error from garbling each other on a
 * shared screen. Console erases the progress line before a message, and before output that goes to
 * a terminal; the next FileDone may draw it again. Failures are remembered until Finish turns them
 * into the exit status.
 */
#include "Console.h"

#include <algorithm>

#if defined(_WIN32)
#  include <io.h>
#  include <windows.h>
#else
#  include <unistd.h>
#endif

namespace zdump {
namespace {

// A run of at least this many files shows its progress on a terminal.
constexpr size_t kProgressMinimumFiles = 50;

}  // namespace

#if defined(_WIN32)
bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

Utf8Console::Utf8Console() {
    if (IsTerminal(stdout)) {
        previous_ = GetConsoleOutputCP();
        // A previous_ of 0 means there is nothing to restore, which the destructor relies on.
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
}

Utf8Console::~Utf8Console() {
    if (previous_ != 0) SetConsoleOutputCP(previous_);
}
#else
bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;
#endif

void Progress::Update(size_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw and the final count skip the 100 ms limit.
    if (shown_ != 0 && done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "\r%s: %zu/%zu files", kProgram, done, total_);
    if (length <= 0) return;
    std::fputs(line, stderr);
    // The carriage return is counted in length but takes no column: "zarvo-dump: 9/120 files" has
    // length 24 and width 23.
    const auto width = static_cast<size_t>(length - 1);
    if (width < shown_) std::fprintf(stderr, "%*s", static_cast<int>(shown_ - width), "");
    std::fflush(stderr);
    // Keeps the widest line drawn, so Clear blanks all of it.
    shown_ = std::max(shown_, width);
}

void Progress::Clear() {
    if (!enabled_ || shown_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
    std::fflush(stderr);
    shown_ = 0;
}

Console::Console(size_t total)
    : progress_(IsTerminal(stderr) && total >= kProgressMinimumFiles, total), stdoutIsTerminal_(IsTerminal(stdout)) {}

void Console::Out(const std::string& text) {
    if (text.empty()) return;
    if (stdoutIsTerminal_) progress_.Clear();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (stdoutIsTerminal_) std::fflush(stdout);
}

void Console::Message(const std::string& message) {
    progress_.Clear();
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void Console::Fail(const std::string& message) {
    failed_ = true;
    Message(message);
}

void Console::Note(const std::string& message) { Message(message); }

void Console::FileDone() {
    ++done_;
    progress_.Update(done_);
}

int Console::Finish() {
    progress_.Clear();
    // ferror also catches a write that failed earlier in the run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: the output cannot be written\n", kProgram);
        return 1;
    }
    return failed_ ? 1 : 0;
}

}  // namespace zdump
