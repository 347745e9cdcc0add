#include "Enumeration.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "DescriptorTable.h"
#include "DumpText.h"
#include "Id3Text.h"
#include "ItemValues.h"

namespace zdump {
using namespace zhost;
namespace {

// How many files the workers may be ahead of the sink, per worker: bounds
// the items held in memory.
constexpr size_t kWindowPerJob = 4;

// The items of a file as zarvo-dump keeps them: texts in UTF-8, of a byte
// array every byte or the first ones to show, ID3v2 text frames decoded.
class DumpSink final : public ItemSink {
public:
    DumpSink(const EnumerationSettings& settings, FileResult& result) : settings_(settings), result_(result) {}

    void Add(const ItemRecord& record) { result_.items.push_back(Copy(record)); }
    void Start(Reader reader) override {
        reader_ = reader;
        result_.items.clear();
    }
    bool HasByteArray() const override {
        return std::any_of(result_.items.begin(), result_.items.end(), [](const Item& item) { return item.isBytes; });
    }

private:
    Item Copy(const ItemRecord& record) const {
        Item item;
        item.rawName = std::string(record.name);
        if (record.zarvoRead) return CopyRead(record, std::move(item));
        if (record.isText) {
            item.text = Utf16ToUtf8(record.text, record.textUnits);
            return item;
        }
        item.isBytes = true;
        if (record.byteCount == 0) return item;
        const bool exif = reader_ == Reader::Exif;
        KeepBytes(record, exif && IsThumbnail(item, true), item);
        if (settings_.decodeText && !exif) {
            item.decoded = DecodeId3TextFrame(item.rawName, record.bytes, record.byteCount, item.text);
        }
        return item;
    }

    // An item of ZarvoRead: its text when it has one, else its bytes; ID3v2
    // text frames decoded by their ID3v2.3 layout.
    Item CopyRead(const ItemRecord& record, Item item) const {
        item.group = std::string(record.group);
        static_cast<ItemMeta&>(item) = record;
        if (settings_.reading != Reading::None) item.reading = ShownReading(record);
        if (record.isText) {
            item.text = std::string(record.utf8);
            if (settings_.keepValueBytes && !record.NotRead()) {
                item.bytes.assign(record.bytes, record.bytes + record.byteCount);
            }
            return item;
        }
        item.isBytes = true;
        item.byteCount = record.dataSize;
        if (record.byteCount == 0) return item;
        KeepBytes(record, IsThumbnail(item, false), item);
        if (settings_.decodeText && IsId3v2Group(item.group)) {
            const std::string_view layout = item.group == "ID3v2_2" ? Id3v23Identifier(item.rawName) : item.rawName;
            item.decoded = DecodeId3TextFrame(layout, record.bytes, record.byteCount, item.text);
            if (item.decoded && item.reading == item.text) item.reading.clear();  // the words say no more
        }
        return item;
    }

    // What the output shows of the item's reading. Beside: for an item
    // with a stored text, the words or the value where they say more than
    // the text; for one without (ID3v2 frames, shown decoded or as bytes),
    // the words only. Numbers: the value's text, for items with a stored
    // text (ID3v2 frames are shown as without -n).
    std::string ShownReading(const ItemRecord& record) const {
        if (settings_.reading == Reading::Numbers && !record.isText) return std::string();
        const ItemView view = ViewOf(record);
        const ItemReading reading = ReadItem(view);
        if (settings_.reading == Reading::Numbers) return ValueText(reading.value);
        if (!record.isText) return reading.print.value_or(std::string());
        return ReadingBesideText(view, reading).value_or(std::string());
    }

    // Every byte, or the first ones to show.
    void KeepBytes(const ItemRecord& record, bool thumbnail, Item& item) const {
        const size_t total = record.byteCount;
        item.byteCount = total;
        size_t kept = total;
        if (!settings_.keepAllBytes && !(thumbnail && settings_.keepThumbnail) && settings_.shownBytes != 0) {
            kept = std::min(total, settings_.shownBytes);
        }
        item.bytes.assign(record.bytes, record.bytes + kept);
    }

    Reader reader_ = Reader::None;
    const EnumerationSettings& settings_;
    FileResult& result_;
};

FileResult RunFile(const FileTask& task, const EnumerationSettings& settings) {
    FileResult result;
    if (task.problem != nullptr) {
        result.compat = settings.compat;
        result.result = settings.compat ? int32_t{ZARVO_NO_FILE} : int32_t{ZARVO_E_NOT_FOUND};
        result.toolError = task.problem;
        return result;
    }
    DumpSink sink(settings, result);
    ReadRequest request;
    request.reader = settings.reader;
    request.compat = settings.compat;
    request.isRegular = task.isRegular ? 1 : 0;
    request.wantReadable = true;
    const FileRead read = ReadFile(task.path, request, sink);
    result.readable = read.readable;
    result.compat = read.compat;
    if (read.reader == Reader::None) {
        result.outcome = task.fromWalk ? Outcome::Skipped : Outcome::Refused;
        result.kind = read.kind;
        return result;
    }
    result.exif = ReadsExif(read.reader);
    result.reader = read.reader;
    result.compat = read.compat;
    result.result = read.result;
    result.status = read.status;
    result.toolError = read.toolError;
    return result;
}

// Never throws: a failure of the tool becomes the file's failure, and a
// failure to format leaves the formatting to the sink.
void RunFileInto(size_t index, const FileTask& task, const EnumerationSettings& settings, const FileFormatter& format,
                 FileResult& out) noexcept {
    try {
        out = RunFile(task, settings);
    } catch (...) {
        out.items.clear();
        out.toolError = "out of memory";
        return;
    }
    if (!format) return;
    try {
        format(index, out);
    } catch (...) {
        out.formatted = false;
        out.dump.clear();
    }
}

void RunSequential(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, const FileFormatter& format,
                   const ResultSink& sink) {
    for (size_t i = 0; i < tasks.size(); ++i) {
        FileResult result;
        RunFileInto(i, tasks[i], settings, format, result);
        sink(i, result);
    }
}

// N workers take the files in order; the main thread writes each result as
// soon as all before it are written. A worker runs at most a window of
// files ahead of the output.
void RunParallel(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, int jobs,
                 const FileFormatter& format, const ResultSink& sink) {
    const size_t window = static_cast<size_t>(jobs) * kWindowPerJob;
    // A ring of window places: file i goes to place i % window, which the
    // file window places before it has left, since no worker runs more than
    // a window ahead of the output.
    std::vector<FileResult> results(window);
    std::vector<char> ready(window, 0);
    std::mutex mutex;
    std::condition_variable workAllowed, resultReady;
    size_t next = 0;
    size_t written = 0;

    const auto worker = [&] {
        // The tool's own thread, which runs nothing but the reading.
        zarvo::platform::TakeOwnDescriptorTable();
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workAllowed.wait(lock, [&] { return next >= tasks.size() || next < written + window; });
                if (next >= tasks.size()) return;
                index = next++;
            }
            FileResult result;
            RunFileInto(index, tasks[index], settings, format, result);
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[index % window] = std::move(result);
                ready[index % window] = 1;
            }
            resultReady.notify_one();
        }
    };

    std::vector<std::thread> threads;
    for (int started = 0; started < jobs; ++started) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // run with the threads there are
        }
    }
    if (threads.empty()) {
        RunSequential(tasks, settings, format, sink);
        return;
    }
    const auto stopWorkers = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            next = tasks.size();
        }
        workAllowed.notify_all();
        for (std::thread& thread : threads) thread.join();
    };
    try {
        for (size_t i = 0; i < tasks.size(); ++i) {
            FileResult result;
            {
                std::unique_lock<std::mutex> lock(mutex);
                resultReady.wait(lock, [&] { return ready[i % window] != 0; });
                result = std::move(results[i % window]);
                ready[i % window] = 0;
                written = i + 1;
            }
            // One place of the window is free: one worker may go on.
            workAllowed.notify_one();
            sink(i, result);
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
}

}  // namespace

bool IsThumbnail(const Item& item, bool compat) {
    if (compat) return item.rawName == "SubImage";
    if (item.rawName != kThumbnailName) return false;
    return std::any_of(std::begin(kThumbnailGroups), std::end(kThumbnailGroups),
                       [&](const char* group) { return item.group == group; });
}


void RunFiles(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, int jobs,
              const FileFormatter& format, const ResultSink& sink) {
    jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::clamp(jobs, 1, kMaxJobs)), tasks.size()));
    if (jobs > 1) {
        RunParallel(tasks, settings, jobs, format, sink);
    } else {
        RunSequential(tasks, settings, format, sink);
    }
}

}  // namespace zdump
