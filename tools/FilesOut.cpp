/*
 * Saves the byte items of a finished FileResult to disk, one file per item, or the thumbnail alone
 * to its own path. Failures come back as messages, so one failed write does not stop the others.
 * The contents are Item::bytes as kept, so the enumeration must have kept them whole
 * (keepAllBytes, keepThumbnail).
 */
#include "FilesOut.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Console.h"
#include "DumpText.h"

namespace zdump {
using namespace zhost;

bool MakeExtractDir(const std::string& dir) {
    std::error_code ec;
    // The error is not looked at here: the check below decides, so a directory that already exists
    // counts as success.
    std::filesystem::create_directories(ToFsPath(dir), ec);
    if (std::filesystem::is_directory(ToFsPath(dir), ec)) return true;
    std::fprintf(stderr, "%s: %s: not a directory, and cannot be made one\n", kProgram, PathToUtf8(dir).c_str());
    return false;
}

std::vector<std::string> FilesOut::Write(const FileTask& task, const FileResult& result) {
    std::vector<std::string> failures;
    if (settings_.extract) Extract(task, result, failures);
    if (settings_.thumbnail) WriteThumbnail(task, result, failures);
    return failures;
}

void FilesOut::Extract(const FileTask& task, const FileResult& result, std::vector<std::string>& failures) {
    // Called once per file, since each call claims a key: after "a/b.jpg" takes "a_b.jpg", a file
    // "a_b.jpg" gets "a_b.jpg-2".
    const std::string key = namer_.FileKey(task.path);
    const WriteMode mode = settings_.overwrite ? WriteMode::ReplacePlain : WriteMode::CreateNew;
    for (size_t i = 0; i < result.items.size(); ++i) {
        const Item& item = result.items[i];
        if (!item.isBytes) continue;
        // The number counts text items too: "SubImage" at index 2 becomes
        // "a_b.jpg.3.SubImage.bin".
        const std::string name = ExtractNamer::ItemName(key, i + 1, item.rawName);
        if (!IsSafeFileName(name)) {  // cannot happen; checked all the same before writing
            failures.push_back(task.shownPath + ": no safe name for item " + std::to_string(i + 1));
            continue;
        }
        const std::filesystem::path target = ToFsPath(settings_.extractDir) / std::filesystem::path(name);
        std::string error;
        if (!WriteWholeFile(target, item.bytes.data(), item.bytes.size(), mode, error)) {
            if (error == kExistsAlready) error += " (--overwrite replaces it)";
            failures.push_back(PathToUtf8(settings_.extractDir) + "/" + name + ": cannot be written: " + error);
        }
    }
}

void FilesOut::WriteThumbnail(const FileTask& task, const FileResult& result,
                              std::vector<std::string>& failures) const {
    for (const Item& item : result.items) {
        if (!result.exif || !item.isBytes || !IsThumbnail(item, result.compat)) continue;
        std::string error;
        if (!WriteWholeFile(ToFsPath(settings_.thumbnailPath), item.bytes.data(), item.bytes.size(),
                            WriteMode::Replace, error)) {
            failures.push_back(PathToUtf8(settings_.thumbnailPath) + ": cannot be written: " + error);
        }
        // Only the first match is tried, whether or not its write succeeded.
        return;
    }
    // A nonzero result has its message from FailureMessage, so absence is reported only after a
    // successful read.
    if (result.result == 0) {
        failures.push_back(task.shownPath + ": holds no thumbnail (no \"" +
                           std::string(result.compat ? "SubImage" : "ThumbnailImage") + "\" item)");
    }
}

}  // namespace zdump
