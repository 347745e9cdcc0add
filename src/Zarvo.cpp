// The library's entry: the enumeration call every enumeration runs in, which
// opens the file, runs the reader and turns whatever it raises into a result
// code.
#include "FileReader.h"
#include "Internal.h"
#include "Platform.h"

namespace zarvo {

void Fail(const char* message, int32_t systemError) { throw Error(message, systemError); }

// The system's error number of a failure is taken where it arises and set
// again as the thread's last error just before the export returns: the
// run-time's own work on the way out (unwinding, freeing) may change it.
EnumResult RunEnumeration(const char* fileName, const Host& host, ReaderBody body) noexcept {
    int32_t systemError = 0;
    if (!platform::IsExistingFile(fileName, &systemError)) {
        platform::SetLastSystemError(systemError);
        return ZARVO_NO_FILE;
    }
    try {
        FileReader file(fileName);
        return body(file, host);
    } catch (const Error& error) {
        systemError = error.SystemError();
    } catch (...) {
    }
    platform::SetLastSystemError(systemError);
    return ZARVO_ERROR;
}

}  // namespace zarvo
