// A collection as users meet it: many threads, and a cold disk. Two sets of
// 2,000 copies in folders of 100 (a real photo whose Exif ends near byte
// 20,000, and a real MP3 padded to 1 MiB so that its trailer lies far from
// its head), read by the reference ways of reading the same bytes (plain
// threads, and io_uring where liburing is found) and by
// Zarvo's: the seven exports as a host threads them, ZarvoRead, and
// ZarvoReadBatch. The warm table on 1, 4, 8 and 15 threads; the cold one
// with the page cache dropped before every pass, as root only.
#include "Collection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#if defined(ZARVO_BENCH_URING)
#include <liburing.h>
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Consumer.h"
#include "DescriptorTable.h"
#include "Measure.h"
#include "Readers.h"
#include "Zarvo.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFolderFiles = 100;
constexpr size_t kTrailerSize = 128;
constexpr int64_t kReadAheadOffAbove = 256 * 1024;

using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Big16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

// Where the Exif APP1 segment of a JPEG head ends; 0 when the head shows none.
size_t ExifEnd(const uint8_t* head, size_t have) {
    size_t at = 2;
    while (at + 10 <= have && head[at] == 0xFF) {
        const size_t end = at + 2 + Big16(head + at + 2);
        if (head[at + 1] == 0xE1 && std::memcmp(head + at + 4, "Exif", 4) == 0) return end;
        if (head[at + 1] == 0xDA) return 0;
        at = end;
    }
    return 0;
}

// ---- The sets ----

// The first file (by name) with that extension below directory; empty when
// there is none.
fs::path FirstFileIn(const fs::path& directory, const char* extension) {
    fs::path first;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
        if (entry.is_regular_file(error) && entry.path().extension() == extension &&
            (first.empty() || entry.path() < first)) {
            first = entry.path();
        }
    }
    return first;
}

// The corpus photo of at least 1 MiB whose Exif ends nearest byte 20,000.
fs::path PickPhoto(const std::string& corpus) {
    fs::path best;
    size_t bestDistance = SIZE_MAX;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(corpus) / "jpeg", error)) {
        if (!entry.is_regular_file(error) || entry.file_size(error) < (1u << 20)) continue;
        Bytes head = FileBytes(entry.path());
        head.resize(std::min<size_t>(head.size(), 65536));
        if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xD8) continue;
        const size_t end = ExifEnd(head.data(), head.size());
        if (end == 0) continue;
        const size_t distance = end > 20000 ? end - 20000 : 20000 - end;
        if (distance < bestDistance || (distance == bestDistance && entry.path() < best)) {
            best = entry.path();
            bestDistance = distance;
        }
    }
    return best;
}

// The corpus MP3 with an ID3v2 tag and the most audio, padded to 1 MiB by
// repeating its audio before the trailer (its own, or none).
Bytes PaddedMp3(const std::string& corpus, const std::string& fallback) {
    fs::path best;
    uintmax_t bestSize = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(corpus) / "mp3", error)) {
        if (!entry.is_regular_file(error) || entry.path().extension() != ".mp3") continue;
        const uintmax_t size = entry.file_size(error);
        if (size > (1u << 20) || size <= bestSize) continue;
        const Bytes bytes = FileBytes(entry.path());
        if (bytes.size() < 10 || std::memcmp(bytes.data(), "ID3", 3) != 0) continue;
        best = entry.path();
        bestSize = size;
    }
    Bytes mp3 = FileBytes(best.empty() ? fs::path(fallback) : best);
    if (mp3.size() < 10) return mp3;
    size_t tagEnd = 0;
    if (std::memcmp(mp3.data(), "ID3", 3) == 0) {
        tagEnd = 10 + (size_t{mp3[6] & 0x7Fu} << 21 | size_t{mp3[7] & 0x7Fu} << 14 | size_t{mp3[8] & 0x7Fu} << 7 |
                       size_t{mp3[9] & 0x7Fu});
    }
    const bool trailer = mp3.size() >= kTrailerSize && std::memcmp(&mp3[mp3.size() - kTrailerSize], "TAG", 3) == 0;
    const size_t audioEnd = mp3.size() - (trailer ? kTrailerSize : 0);
    if (tagEnd >= audioEnd) return mp3;
    const Bytes audio(mp3.begin() + static_cast<long>(tagEnd), mp3.begin() + static_cast<long>(audioEnd));
    const Bytes tail(mp3.begin() + static_cast<long>(audioEnd), mp3.end());
    Bytes padded(mp3.begin(), mp3.begin() + static_cast<long>(tagEnd));
    const size_t target = (1u << 20) - tail.size();
    while (padded.size() < target) {
        const size_t part = std::min(audio.size(), target - padded.size());
        padded.insert(padded.end(), audio.begin(), audio.begin() + static_cast<long>(part));
    }
    padded.insert(padded.end(), tail.begin(), tail.end());
    return padded;
}

// count copies of bytes in folders of 100 below directory, written once
// (a COMPLETE file names what was written).
std::vector<std::string> CopiesOf(const fs::path& directory, const Bytes& bytes, const char* extension, size_t count,
                                  const std::string& origin) {
    const std::string stamp = origin + " size " + std::to_string(bytes.size()) + " count " + std::to_string(count);
    std::vector<std::string> files;
    for (size_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%03zu/%05zu%s", i / kFolderFiles, i, extension);
        files.push_back((directory / name).string());
    }
    std::ifstream complete(directory / "COMPLETE");
    std::string written;
    std::getline(complete, written);
    if (written == stamp) return files;
    std::error_code error;
    fs::remove_all(directory, error);
    for (const std::string& file : files) {
        fs::create_directories(fs::path(file).parent_path(), error);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(directory / "COMPLETE") << stamp << "\n";
    return files;
}

// ---- The reference ways of reading ----

// One thread's buffers, obtained once: a 64 KiB window and room for the
// rest of a segment or tag.
uint8_t* Buffer(int slot) {
    thread_local std::vector<uint8_t> buffers[2] = {Bytes(1u << 20), Bytes(1u << 20)};
    return buffers[slot].data();
}

struct Shape {
    bool statFirst;
    size_t head;  // bytes of the first read
    bool exact;   // then only the bytes the format needs, read-ahead off for large files
};

// Open, size, the shape's reads, close. JPEG: the head, then what of the
// Exif segment lies beyond it. MP3: the head, what of the tag lies beyond
// it, the trailer.
bool ReadShape(const char* path, const Shape& shape) {
    struct stat status;
    if (shape.statFirst && (stat(path, &status) != 0 || S_ISDIR(status.st_mode))) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fstat(fd, &status) == 0;
    const auto size = ok ? static_cast<size_t>(status.st_size) : 0;
    if (ok && shape.exact && status.st_size > kReadAheadOffAbove) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    const size_t have = std::min(size, shape.head);
    uint8_t* head = Buffer(0);
    ok = ok && ReadAllAt(fd, head, have, 0);
    if (ok && have >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
        const size_t end = std::min(ExifEnd(head, have), size);
        if (end > have) ok = ReadAllAt(fd, Buffer(1), std::min<size_t>(end - have, 1u << 20), static_cast<off_t>(have));
        TouchBytes(head, std::min(have, end));
    } else if (ok && have >= 10) {
        if (std::memcmp(head, "ID3", 3) == 0) {
            const size_t tagEnd = std::min(size, 10 + (size_t{head[6] & 0x7Fu} << 21 | size_t{head[7] & 0x7Fu} << 14 |
                                                       size_t{head[8] & 0x7Fu} << 7 | size_t{head[9] & 0x7Fu}));
            if (tagEnd > have) {
                ok = ReadAllAt(fd, Buffer(1), std::min<size_t>(tagEnd - have, 1u << 20), static_cast<off_t>(have));
            }
        }
        if (ok && size > have && size >= kTrailerSize) {
            ok = ReadAllAt(fd, Buffer(1), kTrailerSize, static_cast<off_t>(size - kTrailerSize));
        }
        TouchBytes(head, have);
    }
    close(fd);
    return ok;
}

bool FloorA(const char* path) { return ReadShape(path, {true, 64 * 1024, false}); }
bool FloorB(const char* path) { return ReadShape(path, {false, 64 * 1024, false}); }
bool BytesNeeded(const char* path) { return ReadShape(path, {false, 4 * 1024, true}); }

int ZARVO_CALL CountItem(const ZarvoItem* item, void* user) {
    ++*static_cast<size_t*>(user);
    Touch(item->name, 1);
    return 1;
}

bool ReadWithZarvoRead(const char* path) {
    size_t items = 0;
    return ZarvoRead(path, nullptr, CountItem, &items, nullptr) == 0;
}

bool SevenExports(const char* path) {
    uint8_t first[2] = {0, 0};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool jpeg = pread(fd, first, 2, 0) == 2 && first[0] == 0xFF && first[1] == 0xD8;
    close(fd);
    return jpeg ? ZarvoExif(path) : ZarvoId3(path);
}

// ZarvoReadBatch, looked up when the run starts, so that the same program
// runs on a library without it (the figures before it came).
using BatchFunction = int32_t(ZARVO_CALL*)(const ZarvoBatch*);
BatchFunction FindBatch() { return reinterpret_cast<BatchFunction>(dlsym(RTLD_DEFAULT, "ZarvoReadBatch")); }

using Paths = std::vector<const char*>;

void ReadThroughBatch(const Paths& paths, unsigned threads, BatchFunction batch) {
    size_t items = 0;
    ZarvoBatch b{};
    b.size = sizeof b;
    b.threads = threads;
    b.paths = paths.data();
    b.path_count = paths.size();
    b.item_callback = CountItem;
    b.user = &items;
    batch(&b);
}

#if defined(ZARVO_BENCH_URING)
// ---- io_uring: many files in flight on a few rings ----
// Each ring's thread keeps kUringFilesInFlight files open at once and reads
// of them only the bytes the formats need, as BytesNeeded does: open, a
// 4 KiB head, then the rest of the Exif segment, or the rest of the ID3v2
// tag and the trailer. Sizes and read-ahead are set with plain calls
// between the ring's steps.

constexpr unsigned kUringFilesInFlight = 64;
constexpr size_t kUringHead = 4 * 1024;
constexpr size_t kUringMostRest = 1u << 20;

struct UringFile {
    enum class Step { Open, Head, Rest } step = Step::Open;
    int fd = -1;
    size_t size = 0;
    unsigned pending = 0;  // reads queued and not yet come
    Bytes head = Bytes(kUringHead);
    Bytes rest;
    uint8_t trailer[kTrailerSize];
};

class UringReader {
public:
    UringReader(const Paths& paths, std::atomic<size_t>& next) : paths_(paths), next_(next) {}
    ~UringReader() {
        if (ready_) io_uring_queue_exit(&ring_);
    }
    UringReader(const UringReader&) = delete;
    UringReader& operator=(const UringReader&) = delete;

    // Reads paths until none is left; false when the ring could not be set up.
    bool Run() {
        ready_ = io_uring_queue_init(2 * kUringFilesInFlight, &ring_, 0) == 0;
        if (!ready_) return false;
        std::vector<UringFile> files(kUringFilesInFlight);
        unsigned active = 0;
        for (UringFile& file : files) active += StartNext(file) ? 1 : 0;
        io_uring_submit(&ring_);
        while (active > 0) {
            io_uring_cqe* cqe = nullptr;
            if (io_uring_wait_cqe(&ring_, &cqe) != 0) return false;
            do {
                auto& file = *static_cast<UringFile*>(io_uring_cqe_get_data(cqe));
                const int result = cqe->res;
                io_uring_cqe_seen(&ring_, cqe);
                if (!Advance(file, result) && !StartNext(file)) --active;
            } while (io_uring_peek_cqe(&ring_, &cqe) == 0);
            io_uring_submit(&ring_);
        }
        return true;
    }

private:
    bool StartNext(UringFile& file) {
        const size_t i = next_++;
        if (i >= paths_.size()) return false;
        file.step = UringFile::Step::Open;
        io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
        io_uring_prep_openat(sqe, AT_FDCWD, paths_[i], O_RDONLY | O_CLOEXEC, 0);
        io_uring_sqe_set_data(sqe, &file);
        return true;
    }

    void QueueRead(UringFile& file, uint8_t* into, size_t size, size_t at) {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring_);
        io_uring_prep_read(sqe, file.fd, into, static_cast<unsigned>(size), at);
        io_uring_sqe_set_data(sqe, &file);
        ++file.pending;
    }

    // Takes one completion of file's; false when the file is done (closed).
    bool Advance(UringFile& file, int result) {
        switch (file.step) {
        case UringFile::Step::Open: {
            if (result < 0) return false;
            file.fd = result;
            struct stat status;
            if (fstat(file.fd, &status) != 0) return Finish(file);
            file.size = static_cast<size_t>(status.st_size);
            if (status.st_size > kReadAheadOffAbove) posix_fadvise(file.fd, 0, 0, POSIX_FADV_RANDOM);
            file.step = UringFile::Step::Head;
            QueueRead(file, file.head.data(), std::min(file.size, kUringHead), 0);
            return true;
        }
        case UringFile::Step::Head:
            --file.pending;
            if (result <= 0) return Finish(file);
            file.step = UringFile::Step::Rest;
            QueueRests(file, static_cast<size_t>(result));
            return file.pending > 0 || Finish(file);
        case UringFile::Step::Rest:
            --file.pending;
            return file.pending > 0 || Finish(file);
        }
        return Finish(file);
    }

    // The reads after the head: what of the Exif segment or the ID3v2 tag
    // lies beyond it, and an MP3's trailer.
    void QueueRests(UringFile& file, size_t have) {
        const uint8_t* head = file.head.data();
        if (have >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
            const size_t end = std::min(ExifEnd(head, have), file.size);
            if (end > have) QueueRest(file, end - have, have);
            TouchBytes(head, std::min(have, end));
            return;
        }
        if (have < 10) return;
        if (std::memcmp(head, "ID3", 3) == 0) {
            const size_t tagEnd = std::min(file.size, 10 + (size_t{head[6] & 0x7Fu} << 21 |
                                                            size_t{head[7] & 0x7Fu} << 14 |
                                                            size_t{head[8] & 0x7Fu} << 7 | size_t{head[9] & 0x7Fu}));
            if (tagEnd > have) QueueRest(file, tagEnd - have, have);
        }
        if (file.size > have && file.size >= kTrailerSize) {
            QueueRead(file, file.trailer, kTrailerSize, file.size - kTrailerSize);
        }
        TouchBytes(head, have);
    }

    void QueueRest(UringFile& file, size_t size, size_t at) {
        const size_t wanted = std::min(size, kUringMostRest);
        if (file.rest.size() < wanted) file.rest.resize(wanted);
        QueueRead(file, file.rest.data(), wanted, at);
    }

    static bool Finish(UringFile& file) {
        close(file.fd);
        file.fd = -1;
        return false;
    }

    const Paths& paths_;
    std::atomic<size_t>& next_;
    io_uring ring_{};
    bool ready_ = false;
};

// rings threads, each with a descriptor table and a ring of its own.
void ReadThroughUring(const Paths& paths, unsigned rings, BatchFunction) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned r = 0; r < rings; ++r) {
        threads.emplace_back([&] {
            zarvo::platform::TakeOwnDescriptorTable();
            UringReader reader(paths, next);
            if (!reader.Run()) std::fprintf(stderr, "io_uring: a ring could not be set up or waited on\n");
        });
    }
    for (std::thread& thread : threads) thread.join();
}
#endif

// ---- Timing ----

using ReadFn = bool (*)(const char*);
// Reads every path, on threads of its own.
using PassFn = void (*)(const Paths& paths, unsigned threads, BatchFunction batch);

struct Way {
    const char* name;
    ReadFn read;          // one file on a plain thread; null: pass
    bool ownTable;        // each thread takes a descriptor table of its own
    PassFn pass = nullptr;
    bool needsBatch = false;  // pass needs ZarvoReadBatch
};

// Seconds to read visits files on threads (each file visits/files times).
double TimePass(const Way& way, const std::vector<std::string>& files, size_t visits, unsigned threads,
                BatchFunction batch) {
    Paths paths;
    for (size_t i = 0; i < visits; ++i) paths.push_back(files[i % files.size()].c_str());
    const auto start = std::chrono::steady_clock::now();
    if (way.read == nullptr) {
        way.pass(paths, threads, batch);
    } else {
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                if (way.ownTable) zarvo::platform::TakeOwnDescriptorTable();
                for (size_t i = next++; i < paths.size(); i = next++) way.read(paths[i]);
            });
        }
        for (std::thread& worker : workers) worker.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row {
    std::string way;
    unsigned threads;
    double micros[2] = {0, 0};  // a file: photo, MP3
};

std::string Figure(double micros) {
    char text[32];
    if (micros <= 0) return "";
    std::snprintf(text, sizeof text, micros < 10 ? "%.2f" : "%.1f", micros);
    return text;
}

// Every way on every thread count, rounds interleaved, the median pass; the
// page cache dropped before each pass when cold.
std::vector<Row> Measure(const std::vector<std::pair<Way, std::vector<unsigned>>>& ways,
                         const std::vector<std::string> (&sets)[2], size_t visits, int rounds, bool cold,
                         BatchFunction batch) {
    std::vector<Row> rows;
    for (const auto& [way, threadCounts] : ways) {
        for (unsigned n : threadCounts) rows.push_back({way.name, n});
    }
    std::vector<std::vector<double>> times[2];
    for (int s = 0; s < 2; ++s) times[s].resize(rows.size());
    // Warm: every file read once, untimed, before the first pass.
    for (int s = 0; !cold && s < 2; ++s) {
        for (const std::string& file : sets[s]) BytesNeeded(file.c_str()), FloorA(file.c_str());
    }
    for (int round = 0; round < rounds; ++round) {
        size_t r = 0;
        for (const auto& [way, threadCounts] : ways) {
            for (unsigned n : threadCounts) {
                for (int s = 0; s < 2; ++s) {
                    if (sets[s].empty() || (way.needsBatch && batch == nullptr)) continue;
                    if (cold) DropCaches();
                    const size_t v = cold ? sets[s].size() : std::max(visits, sets[s].size());
                    times[s][r].push_back(TimePass(way, sets[s], v, n, batch) / static_cast<double>(v));
                }
                ++r;
            }
        }
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        for (int s = 0; s < 2; ++s) {
            if (!times[s][r].empty()) rows[r].micros[s] = MedianOf(times[s][r]) * 1e6;
        }
    }
    return rows;
}

void PrintRows(const char* title, const std::vector<Row>& rows) {
    std::printf("%s\n\n| way of reading | threads | photo µs a file | MP3 1 MiB µs a file |\n|---|---:|---:|---:|\n",
                title);
    for (const Row& row : rows) {
        std::printf("| %s | %u | %s | %s |\n", row.way.c_str(), row.threads, Figure(row.micros[0]).c_str(),
                    Figure(row.micros[1]).c_str());
    }
    std::printf("\n");
}

const Row* FindRow(const std::vector<Row>& rows, const char* way, unsigned threads) {
    for (const Row& row : rows) {
        if (row.way == way && row.threads == threads) return &row;
    }
    return nullptr;
}

}  // namespace

void RunCollection(const Options& o) {
    const size_t count = static_cast<size_t>(std::max(1, o.count));
    const fs::path photo = PickPhoto(o.corpus);
    const fs::path root = fs::path(o.data) / "collection";
    std::vector<std::string> sets[2];
    std::string origin[2];
    Bytes photoBytes;
    if (!photo.empty()) {
        photoBytes = FileBytes(photo);
        origin[0] = photo.filename().string();
    } else {
        // No corpus: the first generated camera photo.
        origin[0] = "generated camera photo";
        photoBytes = FileBytes(FirstFileIn(fs::path(o.data) / "camera-jpeg", ".jpg"));
    }
    const fs::path fallbackMp3 = FirstFileIn(fs::path(o.data) / "id3-typical", ".mp3");
    const Bytes mp3 = PaddedMp3(o.corpus, fallbackMp3.string());
    origin[1] = "MP3 padded to " + std::to_string(mp3.size()) + " bytes";
    if (photoBytes.size() > 4) sets[0] = CopiesOf(root / "photo", photoBytes, ".jpg", count, origin[0]);
    if (mp3.size() > 10) sets[1] = CopiesOf(root / "mp3-1mib", mp3, ".mp3", count, origin[1]);

    const BatchFunction batch = FindBatch();
    std::vector<unsigned> warmThreads;
    for (unsigned n : {1u, 4u, 8u, 15u}) {
        if (n <= o.maxThreads) warmThreads.push_back(n);
    }
    if (warmThreads.empty() || warmThreads.back() != std::min(o.maxThreads, 15u)) {
        warmThreads.push_back(std::min(o.maxThreads, 15u));
    }
    const unsigned most = warmThreads.back();
    const unsigned deep = std::max(most, std::min(o.maxThreads * 4, 64u));
    std::string load;
    std::ifstream("/proc/loadavg") >> load;
    std::printf("### A collection: many threads, and a cold disk\n\n");
    std::printf("%zu copies of %s (photo) and of a real %s (MP3), in folders of %zu; load average %s before; "
                "ZarvoReadBatch %s; the io_uring reader %s.\n\n",
                count, origin[0].c_str(), origin[1].c_str(), kFolderFiles, load.c_str(),
                batch != nullptr ? "in this library" : "not in this library: its rows are empty",
#if defined(ZARVO_BENCH_URING)
                "built with liburing " ZARVO_BENCH_URING);
#else
                "left out (liburing not found)");
#endif

    const Way floorA{"A: stat, open, fstat, pread 64 KiB, close", FloorA, false};
    const Way floorB{"B: open, fstat, pread 64 KiB, close", FloorB, false};
    const Way floorBOwn{"B, threads with own descriptor tables", FloorB, true};
    const Way needed{"only the bytes needed, read-ahead off above 256 KiB", BytesNeeded, false};
    const Way neededOwn{"only the bytes needed, read-ahead off, own tables", BytesNeeded, true};
    const Way seven{"Zarvo: the seven exports (EnumExifTags, EnumID3Tags)", SevenExports, false};
    const Way read{"Zarvo: ZarvoRead on plain threads", ReadWithZarvoRead, false};
    const Way batched{"Zarvo: ZarvoReadBatch", nullptr, false, ReadThroughBatch, true};
#if defined(ZARVO_BENCH_URING)
    const Way uring{"io_uring, 64 files in flight a ring, only the bytes needed, read-ahead off (threads: rings)",
                    nullptr, true, ReadThroughUring};
#endif
    const size_t visits = std::max<size_t>(count, o.minVisits > 0 ? 10 * static_cast<size_t>(o.minVisits) : 0);

    std::vector<std::pair<Way, std::vector<unsigned>>> warmWays = {
        {floorA, warmThreads}, {floorB, warmThreads}, {floorBOwn, warmThreads}, {needed, {1}},
        {neededOwn, warmThreads}, {seven, warmThreads}, {read, warmThreads}, {batched, warmThreads}};
#if defined(ZARVO_BENCH_URING)
    warmWays.push_back({uring, {std::min(4u, most)}});
#endif
    const std::vector<Row> warm = Measure(warmWays, sets, visits, o.rounds, false, batch);
    PrintRows("Warm (the files read once before; µs a file, wall time over files read):", warm);

    if (!o.coldTable) {
        std::printf("Cold: skipped (not asked for: --cold-table).\n\n");
    } else if (!DropCaches()) {
        std::printf("Cold: skipped (the page cache cannot be dropped: not root).\n\n");
    } else {
        std::vector<std::pair<Way, std::vector<unsigned>>> coldWays = {
            {floorA, {1}},        {floorB, {1, most}},  {needed, {1, most, deep}}, {neededOwn, {most, deep}},
            {seven, {most}},      {read, {1, most}},    {batched, {most, deep}}};
#if defined(ZARVO_BENCH_URING)
        coldWays.push_back({uring, {std::min(4u, most)}});
#endif
        const std::vector<Row> cold = Measure(coldWays, sets, 0, o.rounds, true, batch);
        PrintRows("Cold (the page cache dropped before every pass; one pass over the set):", cold);
    }
    const Row* one = FindRow(warm, read.name, 1);
    const Row* a = FindRow(warm, floorA.name, 1);
    if (one != nullptr && a != nullptr && a->micros[0] > 0) {
        std::printf("Warm, one thread, ZarvoRead on the photos: %.2f× the floor A.\n", one->micros[0] / a->micros[0]);
    }
    const Row* sevenMost = FindRow(warm, seven.name, most);
    const Row* batchMost = FindRow(warm, batched.name, most);
    if (sevenMost != nullptr && batchMost != nullptr && batchMost->micros[0] > 0 && batchMost->micros[1] > 0) {
        std::printf("Warm, %u threads, ZarvoReadBatch against the seven exports on plain threads: %.2f× the files a "
                    "second on photos, %.2f× on MP3s.\n",
                    most, sevenMost->micros[0] / batchMost->micros[0], sevenMost->micros[1] / batchMost->micros[1]);
    }
    std::printf("\n");
}

}  // namespace bench
