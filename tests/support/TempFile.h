// Temporary files and directories for tests, removed again when the test is
// done. Names are taken as the library takes them: 8-bit text of the ANSI
// code page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#elif defined(__linux__)
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace zarvo_test {

// The file-system path of a name in 8-bit text of the ANSI code page.
inline std::filesystem::path PathFromAnsi(const std::string& ansi) {
#if defined(_WIN32)
    if (ansi.empty()) return {};
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    if (length <= 0) throw std::runtime_error("PathFromAnsi: name does not convert");
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], length);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(ansi);
#endif
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("WriteFile: cannot create " + path.string());
    if (!bytes.empty()) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("WriteFile: cannot write " + path.string());
}

// A fresh, empty directory under the system's temporary directory, removed
// with everything in it when the object goes away.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate =
                base / ("zarvo-test-" + std::to_string(random()) + "-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("TempDir: cannot create a temporary directory");
    }
    ~TempDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return path_; }
    // The directory's own name as 8-bit text for the library.
    std::string Name() const { return path_.string(); }
    // The 8-bit name of an entry called ansiName inside the directory.
    std::string NameOf(const std::string& ansiName) const {
        return path_.string() + static_cast<char>(std::filesystem::path::preferred_separator) + ansiName;
    }
    // Writes a file called ansiName into the directory; gives its 8-bit name.
    std::string Write(const std::string& ansiName, const std::vector<uint8_t>& bytes) const {
        WriteFile(path_ / PathFromAnsi(ansiName), bytes);
        return NameOf(ansiName);
    }

private:
    std::filesystem::path path_;
};

// One file with the given bytes in a directory of its own; file and
// directory are removed when the object goes away.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& ansiName = "sample.bin")
        : ansiName_(ansiName) {
        name_ = dir_.Write(ansiName_, bytes);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The file's name as the library takes it (8-bit text).
    const std::string& Name() const noexcept { return name_; }
    const char* c_str() const noexcept { return name_.c_str(); }
    std::filesystem::path Path() const { return dir_.Path() / PathFromAnsi(ansiName_); }
    const TempDir& Dir() const noexcept { return dir_; }

    void Rewrite(const std::vector<uint8_t>& bytes) const { WriteFile(Path(), bytes); }
    // Removes the file now; true when it is gone (on Windows this fails while
    // any process still holds the file open).
    bool Remove() const {
        std::error_code error;
        std::filesystem::remove(Path(), error);
        return !error && !std::filesystem::exists(Path(), error);
    }

private:
    TempDir dir_;
    std::string ansiName_;
    std::string name_;
};

// Has the system drop what it holds in memory of the file, so that the next
// read of it comes from the disk: written out first, then dropped. False
// where that cannot be done (only Linux is asked); the file is unchanged.
inline bool EvictFromMemory(const std::filesystem::path& path) {
#if defined(__linux__)
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool dropped = fdatasync(fd) == 0 && posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    close(fd);
    return dropped;
#else
    (void)path;
    return false;
#endif
}

}  // namespace zarvo_test
