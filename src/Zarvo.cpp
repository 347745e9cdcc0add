// The library's entry: the enumeration call every enumeration runs in, which
// opens the file, runs the reader and turns whatever it raises into a result
// code.
#include "FileReader.h"
#include "Internal.h"
#include "Platform.h"

namespace zarvo {

void Fail(const char* message) { throw Error(message); }

EnumResult RunEnumeration(const char* fileName, const Host& host, ReaderBody body) noexcept {
    if (!platform::IsExistingFile(fileName)) return ZARVO_NO_FILE;
    try {
        FileReader file(fileName);
        return body(file, host);
    } catch (...) {
        return ZARVO_ERROR;
    }
}

}  // namespace zarvo
