// Builds the bytes of test files in code, and writes them to temporary files
// that are removed again when the test is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(_WIN32)
#  include <windows.h>
#endif

namespace zarvo_test {

// A growing byte vector with appenders for the usual field forms.
class ByteBuilder {
public:
    ByteBuilder() = default;
    ByteBuilder(std::initializer_list<uint8_t> bytes) : data_(bytes) {}

    ByteBuilder& U8(uint8_t value) {
        data_.push_back(value);
        return *this;
    }
    ByteBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteBuilder& Bytes(const std::vector<uint8_t>& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteBuilder& Append(const ByteBuilder& other) { return Bytes(other.data_); }
    // The characters of text, without a terminating zero (embedded zeros kept).
    ByteBuilder& Str(const std::string& text) {
        data_.insert(data_.end(), text.begin(), text.end());
        return *this;
    }
    // text in a field of exactly width bytes, filled up with fill. A text
    // longer than the field is a mistake in the test.
    ByteBuilder& Field(const std::string& text, size_t width, uint8_t fill = 0) {
        if (text.size() > width) throw std::logic_error("ByteBuilder::Field: text wider than its field");
        Str(text);
        return Repeat(fill, width - text.size());
    }
    ByteBuilder& U16BE(uint16_t value) {
        return U8(static_cast<uint8_t>(value >> 8)).U8(static_cast<uint8_t>(value));
    }
    ByteBuilder& U16LE(uint16_t value) {
        return U8(static_cast<uint8_t>(value)).U8(static_cast<uint8_t>(value >> 8));
    }
    ByteBuilder& U32BE(uint32_t value) {
        return U16BE(static_cast<uint16_t>(value >> 16)).U16BE(static_cast<uint16_t>(value));
    }
    ByteBuilder& U32LE(uint32_t value) {
        return U16LE(static_cast<uint16_t>(value)).U16LE(static_cast<uint16_t>(value >> 16));
    }
    // A 28-bit value as four big-endian bytes of seven bits each (ID3v2).
    ByteBuilder& SyncSafe32(uint32_t value) {
        if (value > 0x0FFFFFFFu) throw std::logic_error("ByteBuilder::SyncSafe32: value above 28 bits");
        return U8(static_cast<uint8_t>((value >> 21) & 0x7F))
            .U8(static_cast<uint8_t>((value >> 14) & 0x7F))
            .U8(static_cast<uint8_t>((value >> 7) & 0x7F))
            .U8(static_cast<uint8_t>(value & 0x7F));
    }
    ByteBuilder& Repeat(uint8_t value, size_t count) {
        data_.insert(data_.end(), count, value);
        return *this;
    }
    // Appends fill bytes until the size is at least size.
    ByteBuilder& PadTo(size_t size, uint8_t fill = 0) {
        if (data_.size() < size) Repeat(fill, size - data_.size());
        return *this;
    }

    size_t Size() const noexcept { return data_.size(); }
    const std::vector<uint8_t>& Data() const noexcept { return data_; }
    uint8_t& operator[](size_t index) { return data_.at(index); }
    operator const std::vector<uint8_t>&() const noexcept { return data_; }

private:
    std::vector<uint8_t> data_;
};

// The file-system path of a name in 8-bit text of the ANSI code page, the
// form in which the library takes file names.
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

// ---- ID3 fixtures ----
namespace id3 {

// An ID3v2 tag header: "ID3", major version, revision 0, flags and the tag
// size in sync-safe form.
inline ByteBuilder TagHeader(uint8_t version, uint8_t flags, uint32_t tagSize) {
    ByteBuilder b;
    b.Str("ID3").U8(version).U8(0).U8(flags).SyncSafe32(tagSize);
    return b;
}

// A tag header with the four size bytes given as stored.
inline ByteBuilder TagHeaderRawSize(uint8_t version, uint8_t flags, std::initializer_list<uint8_t> sizeBytes) {
    ByteBuilder b;
    b.Str("ID3").U8(version).U8(0).U8(flags).Bytes(sizeBytes);
    return b;
}

// A frame: the identifier padded with zero bytes to four, the size as a plain
// big-endian 32-bit number, two flag bytes, the content.
inline ByteBuilder Frame(const std::string& id, const std::vector<uint8_t>& content, uint16_t flags = 0) {
    ByteBuilder b;
    b.Field(id, 4).U32BE(static_cast<uint32_t>(content.size())).U16BE(flags).Bytes(content);
    return b;
}
inline ByteBuilder Frame(const std::string& id, const std::string& content, uint16_t flags = 0) {
    return Frame(id, std::vector<uint8_t>(content.begin(), content.end()), flags);
}

// A frame header alone, declaring declaredSize content bytes.
inline ByteBuilder FrameHeader(const std::string& id, uint32_t declaredSize, uint16_t flags = 0) {
    ByteBuilder b;
    b.Field(id, 4).U32BE(declaredSize).U16BE(flags);
    return b;
}

// The fields of an ID3v1 trailer; each text is zero-filled to its width.
struct Trailer {
    Trailer(std::string title_ = "", std::string artist_ = "", std::string album_ = "", std::string year_ = "",
            std::string comment_ = "", uint8_t genre_ = 0)
        : title(std::move(title_)), artist(std::move(artist_)), album(std::move(album_)), year(std::move(year_)),
          comment(std::move(comment_)), genre(genre_) {}

    std::string title;
    std::string artist;
    std::string album;
    std::string year;
    std::string comment;
    uint8_t genre = 0;

    ByteBuilder Build() const {
        ByteBuilder b;
        b.Str("TAG").Field(title, 30).Field(artist, 30).Field(album, 30).Field(year, 4).Field(comment, 30).U8(genre);
        return b;
    }
};

}  // namespace id3
}  // namespace zarvo_test
