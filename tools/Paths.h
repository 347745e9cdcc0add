// Paths of zarvo-dump: between the library's 8-bit names and the file
// system's, the files to read (the paths given, directories walked with
// -r), and writing a file out.
#ifndef ZARVO_DUMP_PATHS_H
#define ZARVO_DUMP_PATHS_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zdump {

// A name the library takes (ANSI code page on Windows, bytes elsewhere) as
// a path of the file system.
std::filesystem::path ToFsPath(const std::string& name);

// The library's name of a path found by walking; false when the ANSI code
// page cannot spell it (the library takes ANSI names only).
bool FromFsPath(const std::filesystem::path& path, std::string& name);

// One file to read.
struct FileTask {
    std::string path;       // as given or as walked: the name handed to the library
    std::string shownPath;  // UTF-8
    bool isDirectory = false;
    bool isRegular = false;
    bool fromWalk = false;          // found by -r, not named
    const char* problem = nullptr;  // set when the file cannot be handed to the library
};

// The files to read: the paths in the order given, each directory (with
// recursive) replaced by the plain files below it, sorted by path. A
// directory that cannot be walked adds a message to errors.
std::vector<FileTask> CollectFiles(const std::vector<std::string>& paths, bool recursive,
                                   std::vector<std::string>& errors);

// How a file is written when its name is taken already.
enum class WriteMode {
    Replace,       // the file named is replaced, or a link in its place followed
    ReplacePlain,  // only a plain file is replaced; a symbolic link is not written through
    CreateNew,     // nothing is replaced: an existing file, or a link, is a failure
};

// The reason given when CreateNew finds the name taken.
constexpr const char* kExistsAlready = "exists already, not overwritten";

// Writes bytes to a file as the mode says; false with the reason in error.
bool WriteWholeFile(const std::filesystem::path& path, const uint8_t* data, size_t size, WriteMode mode,
                    std::string& error);

}  // namespace zdump

#endif  // ZARVO_DUMP_PATHS_H
