#include "Enumeration.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#  include <windows.h>
#endif

#include "DeliveredBytes.h"
#include "DumpText.h"
#include "Id3Text.h"
#include "ReaderChoice.h"

namespace zdump {
namespace {

// How many files the workers may be ahead of the sink, per worker: bounds
// the items held in memory.
constexpr size_t kWindowPerJob = 4;

// What the callback needs; one per thread, found through the user value.
struct CallContext {
    bool exif = false;
    const EnumerationSettings* settings = nullptr;
    FileResult* result = nullptr;
};

// The user value of an enumeration is the index of its thread's slot: a
// pointer does not fit the 32-bit user value of EnumExifTags on 64-bit
// systems. Each slot is written and read by its own thread only.
CallContext* g_slots[kMaxJobs] = {};

Item CopyItem(const CallContext& context, const char* name, const VARIANT& value) {
    Item item;
    item.rawName = name != nullptr ? name : "";
    if (value.vt == VT_BSTR) {
        const auto* units = reinterpret_cast<const uint16_t*>(value.bstrVal);
        const size_t count = value.bstrVal != nullptr ? SysStringLen(value.bstrVal) : 0;
        item.text = Utf16ToUtf8(units, count);
        return item;
    }
    if (value.vt != (VT_ARRAY | VT_UI1) || value.parray == nullptr) {
        throw DeliveredValueError{"an item of an unknown value type"};
    }

    item.isBytes = true;
    const DeliveredBytes array(value.parray);
    if (array.Size() == 0) return item;
    const uint8_t* bytes = array.Data();
    const size_t total = array.Size();
    item.byteCount = total;
    size_t kept = total;
    const EnumerationSettings& settings = *context.settings;
    const bool thumbnail = settings.keepThumbnail && context.exif && item.rawName == "SubImage";
    if (!settings.keepAllBytes && !thumbnail && settings.shownBytes != 0) kept = std::min(total, settings.shownBytes);
    item.bytes.assign(bytes, bytes + kept);
    if (settings.decodeText && !context.exif) {
        item.decoded = DecodeId3TextFrame(item.rawName, bytes, total, item.text);
    }
    return item;
}

unsigned char ZARVO_CALL OnItem(const char* name, VARIANT value, int64_t userData) {
    if (userData < 0 || userData >= kMaxJobs || g_slots[userData] == nullptr) return 0;
    CallContext& context = *g_slots[userData];
    // Nothing may leave the callback: an answer of 0 stops the enumeration
    // and the reason is kept.
    try {
        context.result->items.push_back(CopyItem(context, name, value));
        return 1;
    } catch (const DeliveredValueError& error) {
        context.result->toolError = error.message;
    } catch (const std::bad_alloc&) {
        context.result->toolError = "out of memory while copying an item";
    } catch (...) {
        context.result->toolError = "an item could not be copied";
    }
    return 0;
}

// Chooses the reader of the file and whether it is read at all. Only a
// plain file is opened to look at.
void ChooseReader(const FileTask& task, Reader reader, FileResult& result) {
    FileSigns signs;
    result.readable = task.isRegular && ReadFileSigns(task.path, signs);
    if (reader != Reader::Auto) {
        result.exif = reader == Reader::Exif;
        return;
    }
    switch (result.readable ? KindOf(task.path, signs) : KindOfUnopened(task.path)) {
    case FileKind::Jpeg: result.exif = true; break;
    case FileKind::Mp3: result.exif = false; break;
    case FileKind::Neither: result.outcome = task.fromWalk ? Outcome::Skipped : Outcome::Refused; break;
    }
}

FileResult RunFile(const FileTask& task, const EnumerationSettings& settings, int slot) {
    FileResult result;
    if (task.problem != nullptr) {
        result.result = ZARVO_NO_FILE;
        result.toolError = task.problem;
        return result;
    }
    ChooseReader(task, settings.reader, result);
    if (result.outcome != Outcome::Read) return result;
    CallContext context;
    context.exif = result.exif;
    context.settings = &settings;
    context.result = &result;

    struct SlotGuard {
        int slot;
        ~SlotGuard() { g_slots[slot] = nullptr; }
    } guard{slot};
    g_slots[slot] = &context;
    result.result = result.exif ? EnumExifTags(task.path.c_str(), OnItem, static_cast<int32_t>(slot))
                                : EnumID3Tags(task.path.c_str(), OnItem, static_cast<int64_t>(slot));
    if (result.result == ZARVO_NO_FILE) result.readable = false;
    return result;
}

// Never throws: a failure of the tool becomes the file's failure.
void RunFileInto(const FileTask& task, const EnumerationSettings& settings, int slot, FileResult& out) noexcept {
    try {
        out = RunFile(task, settings, slot);
    } catch (...) {
        out.items.clear();
        out.toolError = "out of memory";
    }
}

void RunSequential(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, const ResultSink& sink) {
    for (size_t i = 0; i < tasks.size(); ++i) {
        FileResult result;
        RunFileInto(tasks[i], settings, 0, result);
        sink(i, result);
    }
}

// N workers take the files in order; the main thread writes each result as
// soon as all before it are written. A worker runs at most a window of
// files ahead of the output.
void RunParallel(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, int jobs, const ResultSink& sink) {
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

    const auto worker = [&](int slot) {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workAllowed.wait(lock, [&] { return next >= tasks.size() || next < written + window; });
                if (next >= tasks.size()) return;
                index = next++;
            }
            FileResult result;
            RunFileInto(tasks[index], settings, slot, result);
            {
                std::lock_guard<std::mutex> lock(mutex);
                results[index % window] = std::move(result);
                ready[index % window] = 1;
            }
            resultReady.notify_one();
        }
    };

    std::vector<std::thread> threads;
    for (int slot = 0; slot < jobs; ++slot) {
        try {
            threads.emplace_back(worker, slot);
        } catch (const std::system_error&) {
            break;  // run with the threads there are
        }
    }
    if (threads.empty()) {
        RunSequential(tasks, settings, sink);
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
            workAllowed.notify_all();
            sink(i, result);
        }
    } catch (...) {
        stopWorkers();
        throw;
    }
    stopWorkers();
}

}  // namespace

void RunFiles(const std::vector<FileTask>& tasks, const EnumerationSettings& settings, int jobs,
              const ResultSink& sink) {
    jobs = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::clamp(jobs, 1, kMaxJobs)), tasks.size()));
    if (jobs > 1) {
        RunParallel(tasks, settings, jobs, sink);
    } else {
        RunSequential(tasks, settings, sink);
    }
}

}  // namespace zdump
