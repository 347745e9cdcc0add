// zarvo-bench-containers: ZarvoRead on the containers of Exif besides JPEG,
// one set a container, against the floor and the peers that read the
// container:
//
//   zarvo-bench-containers [--corpus DIR] [--samples DIR] [--repeat N] [--runs N]
//
// A set is every file of the formats corpus (DIR/formats/**) and of the
// samples folder (tests/reference/make-container-samples.sh writes one into
// the build tree) whose first bytes are its container's. Each file is read
// --repeat times in a row and the whole set --runs times; the best run
// counts. The files stay in the page cache: this measures the readers' own
// work. Columns: microseconds a file, and each reader's time over the
// floor's (the existence test, open, size, one read of the first 64 KiB,
// close). Debian's exiv2 0.27 reads TIFF and its RAW formats, RAF, HEIF,
// PNG and WebP, not CR3 or JPEG XL; libheif reads HEIF and AVIF (the Exif
// block of the primary image). Pillow, the other peer for HEIC and PNG, is
// Python and is not compared here.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(ZARVO_BENCH_EXIV2)
#include <exiv2/exiv2.hpp>
#endif
#if defined(ZARVO_BENCH_LIBHEIF)
#include <libheif/heif.h>
#endif

#include "Zarvo.h"

namespace fs = std::filesystem;

namespace {

volatile uint64_t gSink = 0;

void Touch(const void* bytes, size_t size) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    uint64_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += b[i];
    gSink = gSink + sum;
}

// ---- The readers ----

bool Floor(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static thread_local uint8_t buffer[64 * 1024];
    const ssize_t got = pread(fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(info.st_size)), 0);
    close(fd);
    if (got > 0) Touch(buffer, 1);
    return got >= 0;
}

int ZARVO_CALL TouchItem(const ZarvoItem* item, void*) {
    if (item->data != nullptr) Touch(item->data, item->data_size);
    if (item->text != nullptr) Touch(item->text, item->text_size);
    return 1;
}

bool ZarvoReadFile(const char* path) { return ZarvoRead(path, nullptr, TouchItem, nullptr, nullptr) == 0; }

#if defined(ZARVO_BENCH_EXIV2)
bool Exiv2ReadFile(const char* path) {
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
        if (image.get() == nullptr) return false;
        image->readMetadata();
        for (const Exiv2::Exifdatum& datum : image->exifData()) {
            const std::string text = datum.toString();
            Touch(text.data(), text.size());
        }
        return !image->exifData().empty();
    } catch (const std::exception&) {
        return false;
    }
}
#endif

#if defined(ZARVO_BENCH_LIBHEIF)
bool LibheifReadFile(const char* path) {
    heif_context* context = heif_context_alloc();
    bool found = false;
    if (heif_context_read_from_file(context, path, nullptr).code == heif_error_Ok) {
        heif_image_handle* handle = nullptr;
        if (heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
            heif_item_id id = 0;
            if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
                std::vector<uint8_t> bytes(heif_image_handle_get_metadata_size(handle, id));
                found = heif_image_handle_get_metadata(handle, id, bytes.data()).code == heif_error_Ok;
                if (found) Touch(bytes.data(), bytes.size());
            }
            heif_image_handle_release(handle);
        }
    }
    heif_context_free(context);
    return found;
}
#endif

struct Reader {
    const char* name;
    bool (*read)(const char* path);
    std::vector<std::string> containers;  // the sets it reads; empty: all
};

std::vector<Reader> Readers() {
    std::vector<Reader> readers = {{"floor", Floor, {}}, {"ZarvoRead", ZarvoReadFile, {}}};
#if defined(ZARVO_BENCH_EXIV2)
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    readers.push_back({"exiv2 " ZARVO_BENCH_EXIV2, Exiv2ReadFile, {"tiff", "raf", "heif", "png", "webp"}});
#endif
#if defined(ZARVO_BENCH_LIBHEIF)
    readers.push_back({"libheif " ZARVO_BENCH_LIBHEIF, LibheifReadFile, {"heif"}});
#endif
    return readers;
}

// ---- The sets ----

// The set of a file by its first bytes; "" for none.
std::string SetOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char head[16] = {};
    in.read(head, sizeof head);
    const auto has = [&head](size_t at, const char* text, size_t size) { return std::memcmp(head + at, text, size) == 0; };
    if (has(0, "II*\0", 4) || has(0, "MM\0*", 4) || has(0, "IIRO", 4) || has(0, "IIU\0", 4)) return "tiff";
    if (has(0, "FUJIFILMCCD-RAW ", 16)) return "raf";
    if (has(4, "ftypcrx ", 8)) return "cr3";
    if (has(4, "ftyp", 4)) {
        const std::string brand(head + 8, 4);
        return brand == "heic" || brand == "mif1" || brand == "avif" || brand == "heix" ? "heif" : "";
    }
    if (has(0, "\x89PNG", 4)) return "png";
    if (has(0, "RIFF", 4) && has(8, "WEBP", 4)) return "webp";
    if (has(4, "JXL ", 4)) return "jxl";
    return "";
}

constexpr const char* kSets[] = {"tiff", "raf", "heif", "cr3", "png", "webp", "jxl"};

void Collect(const fs::path& folder, std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file()) continue;
        const std::string set = SetOf(entry.path());
        if (!set.empty()) files.emplace_back(set, entry.path().string());
    }
}

// Microseconds a file: the best of runs, each reading every file repeat
// times.
double Time(const Reader& reader, const std::vector<std::string>& files, int repeat, int runs) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& file : files) {
            for (int i = 0; i < repeat; ++i) reader.read(file.c_str());
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / (static_cast<double>(files.size()) * repeat));
    }
    return best;
}

bool Reads(const Reader& reader, const std::string& set) {
    return reader.containers.empty() ||
           std::find(reader.containers.begin(), reader.containers.end(), set) != reader.containers.end();
}

}  // namespace

int main(int argc, char** argv) {
    std::string corpus = ZARVO_CORPUS_DIR;
    std::string samples;
    int repeat = 300;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--corpus") corpus = argv[i + 1];
        else if (option == "--samples") samples = argv[i + 1];
        else if (option == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: zarvo-bench-containers [--corpus DIR] [--samples DIR] [--repeat N] [--runs N]\n");
            return 2;
        }
    }
    std::vector<std::pair<std::string, std::string>> files;
    Collect(fs::path(corpus) / "formats", files);
    if (!samples.empty()) Collect(samples, files);
    const std::vector<Reader> readers = Readers();

    std::printf("%-6s %5s", "set", "files");
    for (const Reader& reader : readers) std::printf(" | %22s", reader.name);
    std::printf("\n%-6s %5s", "", "");
    for (size_t i = 0; i < readers.size(); ++i) std::printf(" | %10s %11s", "us/file", "x floor");
    std::printf("\n");
    for (const char* set : kSets) {
        std::vector<std::string> members;
        for (const auto& [kind, path] : files) {
            if (kind == set) members.push_back(path);
        }
        std::printf("%-6s %5zu", set, members.size());
        if (members.empty()) {
            std::printf(" | no files\n");
            continue;
        }
        const double floor = Time(readers[0], members, repeat, runs);
        for (const Reader& reader : readers) {
            if (!Reads(reader, set)) {
                std::printf(" | %22s", "does not read it");
                continue;
            }
            const double spent = &reader == &readers[0] ? floor : Time(reader, members, repeat, runs);
            std::printf(" | %10.2f %10.2fx", spent, spent / floor);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
