// The files zarvo-dump writes besides its output: the thumbnail of one
// JPEG (--thumbnail FILE), and every byte-array item of every file under a
// name of its own (--extract DIR).
#ifndef ZARVO_DUMP_FILES_OUT_H
#define ZARVO_DUMP_FILES_OUT_H

#include <string>
#include <utility>
#include <vector>

#include "Enumeration.h"
#include "ExtractNames.h"
#include "Paths.h"

namespace zdump {

struct FilesOutSettings {
    bool thumbnail = false;
    std::string thumbnailPath;  // replaced when it exists
    bool extract = false;
    std::string extractDir;     // made before the run
    bool overwrite = false;     // extracted files replace existing ones
};

// Makes the directory of --extract, before the run; false, with a message
// on standard error, when it cannot be.
bool MakeExtractDir(const std::string& dir);

class FilesOut {
public:
    explicit FilesOut(FilesOutSettings settings) : settings_(std::move(settings)) {}

    // Writes what the settings ask for of one file's items; the messages
    // of what could not be written.
    std::vector<std::string> Write(const FileTask& task, const FileResult& result);

private:
    void Extract(const FileTask& task, const FileResult& result, std::vector<std::string>& failures);
    void WriteThumbnail(const FileTask& task, const FileResult& result, std::vector<std::string>& failures) const;

    FilesOutSettings settings_;
    ExtractNamer namer_;
};

}  // namespace zdump

#endif  // ZARVO_DUMP_FILES_OUT_H
