// zarvo-dump: prints the raw ID3 items of MP3 files and the Exif items of
// JPEG files, as the library delivers them: through ZarvoRead, or through
// the seven exports with --compat. A host of the library like any
// other: it uses the public header and the exports only.
//
// main joins the rooms of the tool: the command line (CommandLine), the
// files to read (Paths), their enumeration on one or more threads
// (Enumeration), the output's two forms (Formats), the files written
// besides it (FilesOut), and standard output and error (Console). Each
// file is enumerated into a list of copied items, then written out in the
// order of the paths, so that -j N gives the same output as -j 1.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Console.h"
#include "DumpText.h"
#include "Enumeration.h"
#include "FilesOut.h"
#include "Formats.h"
#include "Paths.h"
#include "Zarvo.h"

#ifndef ZARVO_VERSION
#  define ZARVO_VERSION "unknown"
#endif

namespace zdump {
using namespace zhost;
namespace {

EnumerationSettings EnumerationOf(const Options& options) {
    EnumerationSettings settings;
    settings.reader = options.reader;
    settings.compat = options.compat;
    settings.decodeText = !options.raw && !options.json;
    settings.keepAllBytes = options.json || options.extract;
    settings.keepThumbnail = options.thumbnail;
    settings.shownBytes = options.shownBytes;
    return settings;
}

// What the dump prints of one file: its JSON object (without the closing
// line) or its block of text.
std::string FileDump(const Options& options, const FileTask& task, const FileResult& result) {
    if (options.json) return JsonObject(task, result);
    return result.readable ? FormatBlock(task, result, options.shownBytes, options.showGroup) : std::string();
}

// Formats each file read on the thread that read it. The items stay for
// --thumbnail and --extract, which write them out on the main thread.
FileFormatter FormatterOf(const Options& options, const std::vector<FileTask>& tasks) {
    if (!options.PrintsDump()) return nullptr;
    const bool keepItems = options.thumbnail || options.extract;
    return [&options, &tasks, keepItems](size_t index, FileResult& result) {
        if (result.outcome != Outcome::Read) return;
        result.dump = FileDump(options, tasks[index], result);
        result.formatted = true;
        if (!keepItems) std::vector<Item>().swap(result.items);
    };
}

FilesOutSettings FilesOutOf(const Options& options) {
    FilesOutSettings settings;
    settings.thumbnail = options.thumbnail;
    settings.thumbnailPath = options.thumbnailPath;
    settings.extract = options.extract;
    settings.extractDir = options.extractDir;
    settings.overwrite = options.overwrite;
    return settings;
}

// One run over the files: each result, in the order of the files, goes to
// the output, the messages and the files out.
class Run {
public:
    Run(const Options& options, size_t total) : options_(options), console_(total), filesOut_(FilesOutOf(options)) {
        if (options_.json && options_.PrintsDump()) console_.Out(JsonArray::Begin());
    }

    Console& console() { return console_; }

    void Take(const FileTask& task, const FileResult& result) {
        if (result.outcome == Outcome::Read) {
            if (options_.PrintsDump()) console_.Out(Dump(task, result));
            const std::string failure = FailureMessage(task, result);
            if (!failure.empty()) console_.Fail(failure);
            const std::string warning = WarningMessage(task, result);
            if (!warning.empty()) console_.Note(warning);
            for (const std::string& message : filesOut_.Write(task, result)) console_.Fail(message);
        } else if (result.outcome == Outcome::Skipped) {
            skipped_.Add(result);
        } else {
            console_.Fail(RefusedMessage(task, result));
        }
        console_.FileDone();
    }

    // Ends the output; the exit status of the run.
    int Finish() {
        if (options_.json && options_.PrintsDump()) console_.Out(json_.End());
        if (skipped_.Count() != 0) console_.Note(skipped_.Message());
        return console_.Finish();
    }

private:
    std::string Dump(const FileTask& task, const FileResult& result) {
        const std::string made = result.formatted ? std::string() : FileDump(options_, task, result);
        const std::string& dump = result.formatted ? result.dump : made;
        return options_.json ? json_.Add(dump) : dump;
    }

    const Options& options_;
    Console console_;
    FilesOut filesOut_;
    JsonArray json_;
    SkippedFiles skipped_;
};

int Main(int argc, char** argv) {
    Options options;
    try {
        switch (ParseArguments(argc, argv, options)) {
        case Action::Help: PrintHelp(); return 0;
        case Action::Version: std::printf("%s %s\n", kProgram, ZARVO_VERSION); return 0;
        case Action::Run: break;
        }
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, error.message.c_str(), kProgram);
        return 2;
    }
    const Utf8Console utf8Console;
    if (options.extract && !MakeExtractDir(options.extractDir)) return 1;

    // The walk comes first: the progress line needs the number of files.
    std::vector<std::string> walkErrors;
    const std::vector<FileTask> tasks = CollectFiles(options.paths, options.recursive, walkErrors);
    Run run(options, tasks.size());
    for (const std::string& error : walkErrors) run.console().Fail(error);
    RunFiles(tasks, EnumerationOf(options), options.jobs, FormatterOf(options, tasks),
             [&](size_t index, const FileResult& result) { run.Take(tasks[index], result); });
    return run.Finish();
}

}  // namespace
}  // namespace zdump

int main(int argc, char** argv) {
    try {
        return zdump::Main(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", zdump::kProgram);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", zdump::kProgram, error.what());
    }
    return 1;
}
