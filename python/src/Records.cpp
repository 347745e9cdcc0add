#include "Records.h"

#include <pybind11/stl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Collect.h"
#include "DescriptorTable.h"
#include "JsonRecord.h"
#include "PyJson.h"
#include "Results.h"
#include "Tags.h"
#include "Values.h"

namespace zpy {
namespace {

// Files whose records are deflated together, on one thread. Each group
// starts a deflate of its own and ends on a byte boundary, so that groups
// deflated on several threads join into one gzip member; the groups do not
// depend on the threads, so a part's bytes do not either.
constexpr size_t kGroupFiles = 16;
// The most reading threads of one part.
constexpr unsigned kMaxThreads = 256;
// Groups read ahead of the one being written, for each thread.
constexpr size_t kGroupsAheadPerThread = 2;
// The most bytes handed to zlib at once (its counts are 32-bit).
constexpr size_t kMaxZlibPiece = size_t{1} << 30;
constexpr size_t kOutputStep = size_t{1} << 16;
// The most bytes a group's records are given before they are made.
constexpr size_t kMaxReserve = size_t{1} << 24;
// gzip's header, as Python's gzip module writes it with mtime=0, no name
// and level 1: deflate, no flags, no time, "fastest", no system named.
constexpr unsigned char kGzipHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 0xff};
// The last block of the member: empty, final, fixed codes.
constexpr unsigned char kLastBlock[] = {3, 0};

// One file of the shard: a path to read, a record made by the caller, or a
// file that the caller accounts for itself, which adds nothing (a file an
// update knows to skip). Every file of the shard is an entry, so that the
// groups, and the part's bytes, depend on the shard's files alone.
struct Entry {
    std::string path;       // to read: the file system's bytes
    std::string shown;      // the record's "path" (UTF-8)
    std::string pathBytes;  // the record's "path_bytes", or empty when it has none
    std::string line;       // made: the record's JSON, written as it is
    bool made = false;
    bool accounted = false;  // the caller's: no line, no note
};

// What the part's index says of one entry that is not set aside as not a
// plain file: the file's status (when it could be taken), and for an entry
// that gave a line, that line's result and number of items (a read) and
// the CRC-32 of the group's lines up to it, with their length, made the
// part's running CRC when the group is written.
struct IndexNote {
    size_t index = 0;
    bool hasStatus = false;
    long long size = 0;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    unsigned long long ino = 0;
    bool skipped = false;  // no reader fits it: no line
    bool made = false;     // the caller's line: no status, result or items
    std::string result;    // the record's "result" as JSON: "0", "-3", "null"
    uint64_t items = 0;
    uint32_t crc = 0;      // of the lines up to this one's (the group's, then the part's)
    uint64_t length = 0;   // bytes of the group's lines up to this one's end
};

struct PackOptions {
    ReadChoice choice;
    unsigned threads = 1;
    bool walked = false;  // a file no reader fits is skipped, not recorded
    double delay = 0;     // seconds before each file (the tests' slow tasks)
};

// What a group of files gave: its records deflated, and what the caller
// counts of them.
struct Group {
    std::string lines;   // the records, until they are deflated
    std::string packed;
    uint32_t crc = 0;
    uint32_t lineCrc = 0;  // of the lines so far, while they are made
    uint64_t size = 0;  // bytes of the records
    uint64_t files = 0;
    uint64_t items = 0;
    std::map<std::string, uint64_t> results;  // by result code: "0", "-3", "null"
    std::vector<size_t> notPlain;             // entries that are not plain files
    std::vector<std::string> skippedKinds;    // a kind a file skipped shows ("" for none)
    std::vector<IndexNote> notes;             // one an entry that is a plain file or made
};

void AppendName(std::string& out, const char* name) {
    out += ",\"";
    out += name;
    out += "\":";
}

// The file's time as os.stat() gives st_mtime: seconds and nanoseconds
// added in a double.
double MtimeOf(const struct stat& status) {
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) * 1e-9;
}

long long Nanoseconds(const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1000000000LL + static_cast<long long>(time.tv_nsec);
}

// The note of an entry, its status as os.stat() gives st_size,
// st_mtime_ns, st_ctime_ns and st_ino.
IndexNote NoteOf(size_t index, const struct stat* status) {
    IndexNote note;
    note.index = index;
    if (status != nullptr) {
        note.hasStatus = true;
        note.size = static_cast<long long>(status->st_size);
        note.mtimeNs = Nanoseconds(status->st_mtim);
        note.ctimeNs = Nanoseconds(status->st_ctim);
        note.ino = static_cast<unsigned long long>(status->st_ino);
    }
    return note;
}

// The note's CRC and length: the group's lines up to the end of `lines`,
// the line just appended being the last `added` bytes.
void NoteLine(IndexNote& note, const std::string& lines, size_t added, Group& group) {
    group.lineCrc = static_cast<uint32_t>(
        crc32_z(group.lineCrc, reinterpret_cast<const Bytef*>(lines.data() + lines.size() - added), added));
    note.crc = group.lineCrc;
    note.length = lines.size();
}

// The record of a file read (python/zarvo/catalogue/records.py, record_of),
// its members in that order, and the file counted in group. The members
// that the hosts' JSON record has (JsonRecord.h) are written by its
// builders in Python's form, as json.dumps writes what json.loads reads of
// that record.
std::string AppendRecord(std::string& out, const Entry& entry, const struct stat* status, const FileItems& file,
                         Group& group) {
    const zhost::JsonForm& form = PythonJsonForm();
    const ReadFailure failure = FailureOf(file);
    const ZarvoStatus libraryStatus = ZarvoStatusOf(file);
    out += "{\"path\":";
    AppendPyString(out, entry.shown);
    out += ",\"size\":";
    out += status != nullptr ? std::to_string(status->st_size) : std::string("null");
    out += ",\"mtime\":";
    if (status != nullptr) {
        AppendPyFloat(out, MtimeOf(*status));
    } else {
        out += "null";
    }
    AppendName(out, "reader");
    const char* reader = ReaderName(file.reader);
    if (reader != nullptr) {
        AppendPyString(out, reader);
    } else {
        out += "null";
    }
    std::string result;
    if (failure.failed) {
        result = failure.hasCode ? std::to_string(failure.code) : std::string("null");
        AppendName(out, "result");
        out += result;
        AppendName(out, "message");
        AppendPyString(out, failure.message);
    } else {
        result = std::to_string(file.result);  // a read with a reader: the failure has the others
        AppendName(out, "result");
        out += result;
        AppendName(out, "message");
        AppendPyString(out, zhost::ReadMessage(file.result, libraryStatus));
    }
    AppendName(out, "items");
    out += '[';
    for (size_t index = 0; index < file.items.size(); ++index) {
        if (index != 0) out += ',';
        zhost::AppendItemJson(out, RecordOf(file, file.items[index]), form);
    }
    out += ']';
    AppendName(out, "warnings");
    out += std::to_string(libraryStatus.warnings);
    if (file.toolError != nullptr && *file.toolError != '\0') {
        AppendName(out, "error");
        AppendPyString(out, file.toolError);
    }
    AppendName(out, "common");
    out += CommonFieldsJson(file, form);
    if (!entry.pathBytes.empty()) {
        AppendName(out, "path_bytes");
        AppendPyString(out, entry.pathBytes);
    }
    out += "}\n";
    group.files += 1;
    group.items += file.items.size();
    group.results[result] += 1;
    return result;
}

void Forget(FileItems& file) {
    file.reader = Reader::None;
    file.result = 0;
    file.toolError = nullptr;
    file.status = ReadStatus{};
    file.arena.clear();
    file.items.clear();
}

// One file of the group: its record appended to lines, or noted as not
// plain or skipped.
void AddFile(const Entry& entry, size_t index, const PackOptions& options, FileItems& file, std::string& lines,
             Group& group) {
    if (options.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(options.delay));
    const size_t before = lines.size();
    if (entry.accounted) return;
    if (entry.made) {
        lines += entry.line;
        lines += '\n';
        IndexNote note = NoteOf(index, nullptr);
        note.made = true;
        NoteLine(note, lines, lines.size() - before, group);
        group.notes.push_back(std::move(note));
        return;
    }
    struct stat status {};
    const bool known = ::stat(entry.path.c_str(), &status) == 0;
    if (known && !S_ISREG(status.st_mode)) {  // a FIFO would block the reader
        group.notPlain.push_back(index);
        return;
    }
    IndexNote note = NoteOf(index, known ? &status : nullptr);
    Forget(file);
    ReadFile(entry.path, options.choice, file, known ? 1 : -1);  // a plain file: the status says so
    if (options.walked && file.reader == Reader::None) {
        group.skippedKinds.emplace_back(zhost::KindInNoReaderText(file.status.message));
        note.skipped = true;
        group.notes.push_back(std::move(note));
        return;
    }
    note.result = AppendRecord(lines, entry, known ? &status : nullptr, file, group);
    note.items = file.items.size();
    NoteLine(note, lines, lines.size() - before, group);
    group.notes.push_back(std::move(note));
}

// What one thread keeps from group to group: the buffers of a file's
// items and of the deflated bytes, and the deflate state (reset for each
// group, so that each deflates on its own).
class GroupPacker {
public:
    GroupPacker() {
        if (deflateInit2(&stream_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    }
    ~GroupPacker() { deflateEnd(&stream_); }
    GroupPacker(const GroupPacker&) = delete;
    GroupPacker& operator=(const GroupPacker&) = delete;

    // The group's files read and their records made, not yet deflated.
    Group Build(const std::vector<Entry>& entries, size_t number, const PackOptions& options) {
        Group group;
        group.lines.reserve(lastSize_);  // the records of a group are alike in size
        const size_t begin = number * kGroupFiles;
        const size_t end = std::min(entries.size(), begin + kGroupFiles);
        for (size_t index = begin; index < end; ++index) AddFile(entries[index], index, options, file_, group.lines, group);
        group.size = group.lines.size();
        lastSize_ = std::min(group.size + group.size / 8, kMaxReserve);
        group.crc = group.lineCrc;
        return group;
    }

    // The group's records deflated into its packed bytes.
    void Pack(Group& group) {
        Deflate(group.lines);
        group.packed.assign(packed_, 0, packedSize_);
        group.lines = std::string();
    }

private:
    // Deflates the lines as one stretch of a member: ended with a sync
    // flush (on a byte boundary, not final).
    void Deflate(const std::string& lines) {
        if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("zlib could not deflate a part");
        packedSize_ = 0;
        size_t fed = 0;
        while (true) {
            const size_t piece = std::min(lines.size() - fed, kMaxZlibPiece);
            const bool last = fed + piece == lines.size();
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(lines.data() + fed));
            stream_.avail_in = static_cast<uInt>(piece);
            do {
                if (packed_.size() - packedSize_ < kOutputStep) packed_.resize(packedSize_ + std::max(kOutputStep, piece / 2));
                const size_t room = std::min(packed_.size() - packedSize_, kMaxZlibPiece);
                stream_.next_out = reinterpret_cast<Bytef*>(&packed_[packedSize_]);
                stream_.avail_out = static_cast<uInt>(room);
                const int code = deflate(&stream_, last ? Z_SYNC_FLUSH : Z_NO_FLUSH);
                if (code != Z_OK && code != Z_BUF_ERROR) throw std::runtime_error("zlib could not deflate a part");
                packedSize_ += room - stream_.avail_out;
            } while (stream_.avail_out == 0);
            fed += piece;
            if (last) break;
        }
    }

    z_stream stream_{};
    FileItems file_;
    size_t lastSize_ = 0;  // what the next group's records are given at once
    std::string packed_;  // its first packedSize_ bytes deflated
    size_t packedSize_ = 0;
};

void AppendLittle32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The part's file: one gzip member, written a group at a time. error is
// the errno of the first failure; nothing is written after it.
class PartFile {
public:
    explicit PartFile(const std::string& path)
        : descriptor_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
        if (descriptor_ < 0) {
            error_ = errno;
            return;
        }
        WriteAll(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader);
    }
    ~PartFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // The CRC-32 of the lines written so far.
    uint32_t Crc() const { return crc_; }

    void Write(const Group& group) {
        WriteAll(group.packed.data(), group.packed.size());
        crc_ = static_cast<uint32_t>(crc32_combine(crc_, group.crc, static_cast<z_off_t>(group.size)));
        size_ += group.size;
    }

    void Finish() {
        std::string end(reinterpret_cast<const char*>(kLastBlock), sizeof kLastBlock);
        AppendLittle32(end, crc_);
        AppendLittle32(end, static_cast<uint32_t>(size_ & 0xFFFFFFFFu));  // ISIZE: the size modulo 2^32
        WriteAll(end.data(), end.size());
        if (descriptor_ >= 0 && ::close(descriptor_) != 0 && error_ == 0) error_ = errno;
        descriptor_ = -1;
    }

    int Error() const { return error_; }

private:
    void WriteAll(const char* bytes, size_t count) {
        while (error_ == 0 && count > 0) {
            const ssize_t written = ::write(descriptor_, bytes, std::min(count, kMaxZlibPiece));
            if (written < 0) {
                if (errno != EINTR) error_ = errno;
                continue;
            }
            bytes += written;
            count -= static_cast<size_t>(written);
        }
    }

    int descriptor_ = -1;
    int error_ = 0;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
};

struct PackResult {
    uint64_t files = 0;
    uint64_t items = 0;
    std::map<std::string, uint64_t> results;
    std::vector<size_t> notPlain;
    std::vector<std::string> skippedKinds;
    std::vector<IndexNote> notes;  // each CRC that of the part's lines up to the entry's
    int error = 0;  // errno of writing the part
};

void Take(PackResult& result, PartFile& part, Group& group) {
    const uint32_t before = part.Crc();
    for (IndexNote& note : group.notes) {
        if (!note.skipped) note.crc = static_cast<uint32_t>(crc32_combine(before, note.crc, static_cast<z_off_t>(note.length)));
        result.notes.push_back(std::move(note));
    }
    part.Write(group);
    result.files += group.files;
    result.items += group.items;
    for (const auto& [key, count] : group.results) result.results[key] += count;
    result.notPlain.insert(result.notPlain.end(), group.notPlain.begin(), group.notPlain.end());
    for (std::string& kind : group.skippedKinds) result.skippedKinds.push_back(std::move(kind));
}

// The groups read and built on worker threads of this call's own (each
// with a descriptor table of its own), deflated there too, or with one
// such thread on the calling thread, which writes them in order.
class GroupPool {
public:
    GroupPool(const std::vector<Entry>& entries, const PackOptions& options)
        : entries_(entries), options_(options), groups_((entries.size() + kGroupFiles - 1) / kGroupFiles),
          ahead_(size_t{options.threads} * kGroupsAheadPerThread) {}

    ~GroupPool() {
        Stop();
        for (std::thread& worker : workers_) worker.join();
    }

    void Run(PackResult& result, PartFile& part) {
        // One reading thread: the calling thread deflates beside it.
        const bool writerPacks = options_.threads <= 1;
        GroupPacker writer;
        for (unsigned i = 0; i < std::max(options_.threads, 1u) && i < groups_; ++i) {
            workers_.emplace_back([this, writerPacks] { Work(!writerPacks); });
        }
        for (size_t number = 0; number < groups_; ++number) {
            Group group;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [&] { return stop_ || done_.count(number) != 0; });
                if (failure_) std::rethrow_exception(failure_);
                if (stop_) return;
                group = std::move(done_[number]);
                done_.erase(number);
                written_ = number + 1;
            }
            room_.notify_all();
            if (writerPacks) writer.Pack(group);
            Take(result, part, group);
            if (part.Error() != 0) return;
        }
    }

private:
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
    }

    void Work(bool packs) noexcept {
        zarvo::platform::TakeOwnDescriptorTable();
        try {
            GroupPacker packer;
            while (true) {
                size_t number = 0;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    room_.wait(lock, [&] { return stop_ || next_ >= groups_ || next_ < written_ + ahead_; });
                    if (stop_ || next_ >= groups_) return;
                    number = next_++;
                }
                Group group = packer.Build(entries_, number, options_);
                if (packs) packer.Pack(group);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    done_.emplace(number, std::move(group));
                }
                ready_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            Stop();
        }
    }

    const std::vector<Entry>& entries_;
    const PackOptions& options_;
    const size_t groups_;
    const size_t ahead_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable ready_;  // a group packed
    std::condition_variable room_;   // a group written
    std::map<size_t, Group> done_;
    size_t next_ = 0;
    size_t written_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
};

PackResult Pack(const std::vector<Entry>& entries, const std::string& out, const PackOptions& options) {
    PackResult result;
    PartFile part(out);
    if (part.Error() == 0) GroupPool(entries, options).Run(result, part);
    part.Finish();
    result.error = part.Error();
    return result;
}

// The text of a str, else TypeError.
std::string TextOf(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) throw py::type_error(std::string(what) + " must be a str");
    return py::cast<std::string>(value);
}

// The entries of the caller's list: (path, shown, path_bytes or None) for
// a file to read, (None, line) for a record made, (None, None) for a file
// the caller accounts for.
std::vector<Entry> EntriesOf(const py::list& listed) {
    std::vector<Entry> entries;
    entries.reserve(listed.size());
    for (const py::handle item : listed) {
        if (!PyTuple_Check(item.ptr())) {
            throw py::type_error("an entry is (path, shown, path_bytes), (None, line) or (None, None)");
        }
        const auto tuple = py::reinterpret_borrow<py::tuple>(item);
        Entry entry;
        if (tuple.size() == 2 && tuple[0].is_none() && tuple[1].is_none()) {
            entry.accounted = true;
        } else if (tuple.size() == 2 && tuple[0].is_none()) {
            entry.made = true;
            entry.line = TextOf(tuple[1], "a record's line");
        } else if (tuple.size() == 3) {
            if (!PyBytes_Check(tuple[0].ptr())) throw py::type_error("an entry's path must be bytes");
            entry.path = py::cast<std::string>(tuple[0]);
            if (entry.path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
            entry.shown = TextOf(tuple[1], "an entry's shown path");
            if (!tuple[2].is_none()) entry.pathBytes = TextOf(tuple[2], "an entry's path_bytes");
        } else {
            throw py::type_error("an entry is (path, shown, path_bytes), (None, line) or (None, None)");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The "index" of the answer: for each entry, None for one that is not a
// plain file or that the caller accounts for, else (status, crc, result,
// items): status (size, mtime_ns, ctime_ns, ino) or None where it could
// not be taken or for a line made; crc that of the part's lines up to the
// entry's, None for a file skipped; result and items those of a file
// read's record, None otherwise.
py::list IndexOf(const std::vector<IndexNote>& notes, size_t entries) {
    py::list index(entries);
    for (size_t number = 0; number < entries; ++number) index[number] = py::none();
    for (const IndexNote& note : notes) {
        py::object status = note.hasStatus ? py::object(py::make_tuple(note.size, note.mtimeNs, note.ctimeNs, note.ino))
                                           : py::object(py::none());
        py::object crc = note.skipped ? py::object(py::none()) : py::object(py::int_(note.crc));
        const bool read = !note.skipped && !note.made;
        py::object result = read && note.result != "null" ? py::object(py::int_(std::stoll(note.result)))
                                                          : py::object(py::none());
        py::object items = read ? py::object(py::int_(note.items)) : py::object(py::none());
        index[note.index] = py::make_tuple(status, crc, result, items);
    }
    return index;
}

py::dict PackPart(const py::list& listed, const py::bytes& outPath, unsigned threads, const py::object& reader,
                  bool walked, double delay) {
    const std::string out = outPath;
    PackOptions options;
    options.choice.reader = ParseReader(reader, false);
    options.threads = std::clamp(threads, 1u, kMaxThreads);
    options.walked = walked;
    options.delay = delay;
    const std::vector<Entry> entries = EntriesOf(listed);
    PackResult packed;
    {
        py::gil_scoped_release release;
        packed = Pack(entries, out, options);
    }
    if (packed.error != 0) {
        errno = packed.error;
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, out.c_str());
        throw py::error_already_set();
    }
    py::dict results;
    for (const auto& [key, count] : packed.results) results[py::str(key)] = count;
    py::list skipped;
    for (const std::string& kind : packed.skippedKinds) {
        skipped.append(kind.empty() ? py::object(py::none()) : py::object(py::str(kind)));
    }
    py::dict answer;
    answer["files"] = packed.files;
    answer["items"] = packed.items;
    answer["results"] = results;
    answer["not_plain"] = py::cast(packed.notPlain);
    answer["skipped_kinds"] = skipped;
    answer["index"] = IndexOf(packed.notes, entries.size());
    return answer;
}

}  // namespace

void BindRecords(py::module_& module) {
    module.def("_pack_part", &PackPart, py::arg("entries"), py::arg("out"), py::kw_only(), py::arg("threads") = 1,
               py::arg("reader") = py::none(), py::arg("walked") = false, py::arg("delay") = 0.0,
               R"doc(_pack_part(entries, out, *, threads=1, reader=None, walked=False, delay=0.0) -> dict

zarvo-catalogue's part of a shard, written to the file out (bytes) as gzip'd JSON
lines, one record an entry in their order: (path, shown, path_bytes) for a
file to read through ZarvoRead (path its bytes; shown and path_bytes the
record's "path" and "path_bytes", None for none), (None, line) for a record
made by the caller (line: its text, without its newline), (None, None)
for a file that the caller accounts for (nothing written; index None). A
path that is
not a plain file gets no record; with walked=True neither does a file no
reader fits. Returns the counts of the records read (files, items, results
by code), the indexes of the entries that are not plain files (not_plain),
the kind of each file skipped (skipped_kinds, None for none), and for each
entry what the part's index says of it (index): None for one not a plain
file or accounted for by the caller, else (status, crc, result, items): status (size, mtime_ns, ctime_ns,
ino) or None, crc the CRC-32 of the part's lines up to its own (None for a
file skipped), result and items those of a file read's record (else None). delay: seconds before each entry. The
interpreter lock is released while the files are read and packed; OSError
when out cannot be written.)doc");
    module.def(
        "_python_json", [](const std::string& text) { return CompactJson(text); }, py::arg("text"),
        "The JSON text as json.dumps(json.loads(text), ensure_ascii=False, separators=(',', ':')) writes it.");
}

}  // namespace zpy
