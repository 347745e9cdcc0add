// ZarvoReadBatch: the library's one user of threads. Worker threads read
// file after file as ZarvoRead reads each, holding every item in a copy of
// the file's own; the caller's thread hands the files over in the order of
// the input, so that the host's callbacks all run on it.
//
// The caller's thread keeps a window of the files in flight, at most
// kFilesAheadPerThread a worker: it asks the source for paths when the
// window has fallen to half of that, and a file leaves the window once
// delivered (its copy kept for a later file, so that a long batch obtains
// no memory per file). The workers take the files of the window in order
// from a queue. The hand-over costs as little as it can: the caller queues
// half a window at once, a worker takes its next file under the lock it
// takes to say the last one is read, and wakes the caller only when the
// caller waits for that very file, which it first awaits for a moment
// without sleeping.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "DescriptorTable.h"
#include "ItemSink.h"
#include "Platform.h"
#include "ReadFrame.h"
#include "Threads.h"

namespace zarvo {
namespace {

constexpr size_t kNoText = std::numeric_limits<size_t>::max();

// One item as a worker holds it: the record, its pointers null, and where
// the bytes they pointed at stand in the file's copy.
struct HeldItem {
    ZarvoItem item;
    size_t group;
    size_t name;
    size_t data;
    size_t text;
};

// One file of the batch: its path, then, once a worker has read it, its
// items and outcome.
struct HeldFile {
    uint64_t index = 0;
    std::string path;
    bool nullPath = false;  // an array's null entry, which ZarvoRead refuses
    std::vector<HeldItem> items;
    std::vector<char> bytes;
    ZarvoStatus status{};
    std::atomic<bool> read{false};  // set by the worker once the copy is complete

    // Empties the file for the next path, keeping what its vectors obtained.
    void Reuse() noexcept {
        items.clear();
        bytes.clear();
        status = ZarvoStatus{};
        read.store(false, std::memory_order_relaxed);
    }

    // Where a copy of size bytes from source now stands in bytes; kNoText
    // for a null source.
    size_t Keep(const void* source, size_t size) {
        if (source == nullptr) return kNoText;
        const size_t at = bytes.size();
        bytes.insert(bytes.end(), static_cast<const char*>(source), static_cast<const char*>(source) + size);
        return at;
    }
    size_t KeepText(const char* text, size_t size) {
        const size_t at = Keep(text, size);
        if (at != kNoText) bytes.push_back('\0');
        return at;
    }
    size_t KeepText(const char* text) { return KeepText(text, text == nullptr ? 0 : std::strlen(text)); }

    void Hold(const ZarvoItem& item) {
        HeldItem held{item, 0, 0, 0, 0};
        held.group = KeepText(item.group);
        held.name = KeepText(item.name);
        held.data = item.data_size <= bytes.max_size() ? Keep(item.data, static_cast<size_t>(item.data_size)) : kNoText;
        held.text = item.text_size <= bytes.max_size() ? KeepText(item.text, static_cast<size_t>(item.text_size)) : kNoText;
        held.item.group = held.item.name = held.item.text = nullptr;
        held.item.data = nullptr;
        items.push_back(held);
    }

    // The item as ZarvoRead delivered it, its pointers into bytes.
    ZarvoItem Item(const HeldItem& held) const noexcept {
        ZarvoItem item = held.item;
        const auto at = [this](size_t offset) { return offset == kNoText ? nullptr : bytes.data() + offset; };
        item.group = at(held.group);
        item.name = at(held.name);
        item.text = at(held.text);
        item.data = reinterpret_cast<const uint8_t*>(at(held.data));
        return item;
    }
};

// What a worker's item callback needs.
struct Holder {
    HeldFile& file;
    const std::atomic<bool>& stopping;
    bool outOfMemory = false;
};

int ZARVO_CALL HoldItem(const ZarvoItem* item, void* user) {
    auto& holder = *static_cast<Holder*>(user);
    if (holder.stopping.load(std::memory_order_relaxed)) return 0;
    try {
        holder.file.Hold(*item);
    } catch (const std::bad_alloc&) {
        holder.outOfMemory = true;
        return 0;
    }
    return 1;
}

void SetStatusMessage(ZarvoStatus& status, const char* text) noexcept {
    const size_t length = std::min(std::strlen(text), sizeof status.message - 1);
    std::memcpy(status.message, text, length);
    status.message[length] = '\0';
}

// Reads one file into its copy, as ZarvoRead would deliver it.
void ReadHeld(const ItemReaders& readers, const ZarvoOptions& options, HeldFile& file,
              const std::atomic<bool>& stopping) {
    Holder holder{file, stopping};
    file.status.size = sizeof file.status;
    ReadWithReaders(readers, file.nullPath ? nullptr : file.path.c_str(), &options, HoldItem, &holder, &file.status);
    if (holder.outOfMemory) {
        file.status.code = ZARVO_E_NO_MEMORY;
        file.status.offset = -1;
        SetStatusMessage(file.status, ZarvoMessage(ZARVO_E_NO_MEMORY));
    }
}

// What a call of the host's code came to.
enum class Answer { GoOn, Stop, Failed };

// Calls the host's code as ZarvoRead calls its callback.
template <typename Call>
Answer CallHost(Call& call) {
    if (!CallHostContained([](void* context) { (*static_cast<Call*>(context))(); }, &call)) return Answer::Failed;
    return call.answer != 0 ? Answer::GoOn : Answer::Stop;
}

Answer CallFile(ZarvoFileCallback callback, const ZarvoBatchFile& file, void* user) {
    if (callback == nullptr) return Answer::GoOn;
    struct Call {
        ZarvoFileCallback callback;
        const ZarvoBatchFile& file;
        void* user;
        int answer;
        void operator()() { answer = platform::CallHostFunction(callback, &file, user); }
    } call{callback, file, user, 0};
    return CallHost(call);
}

Answer CallItem(ZarvoItemCallback callback, const ZarvoItem& item, void* user) {
    int answer = 0;
    if (!CallItemContained(callback, item, user, &answer)) return Answer::Failed;
    return answer != 0 ? Answer::GoOn : Answer::Stop;
}

// The next path of the host's source; null at the end.
Answer CallSource(ZarvoPathSource source, void* user, const char** path) {
    struct Call {
        ZarvoPathSource source;
        void* user;
        const char** path;
        int answer;
        void operator()() {
            *path = platform::CallHostFunction(source, user);
            answer = 1;
        }
    } call{source, user, path, 0};
    return CallHost(call);
}

// The members of ZarvoBatch every caller gives: all up to user.
constexpr uint32_t kBatchBytes = offsetof(ZarvoBatch, user) + sizeof(void*);

class Batch {
public:
    Batch(const ItemReaders& readers, const ZarvoBatch& batch, const ZarvoOptions& options)
        : readers_(readers), batch_(batch), options_(options) {}
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() { StopWorkers(); }

    int32_t Run() {
        StartWorkers(ThreadsWanted());
        const size_t ahead = std::max<size_t>(1, workers_.size()) * kFilesAheadPerThread;
        for (;;) {
            if (window_.size() <= ahead / 2 && !FillWindow(ahead)) break;
            if (window_.empty()) break;
            HeldFile& head = *window_.front();
            AwaitRead(head);
            const bool goOn = Deliver(head);
            head.Reuse();
            spare_.push_back(std::move(window_.front()));
            window_.pop_front();
            if (!goOn) break;
        }
        StopWorkers();
        return result_;
    }

private:
    unsigned ThreadsWanted() const noexcept {
        unsigned threads = batch_.threads;
        if (threads == 0) threads = platform::ProcessorCount();
        threads = std::min<unsigned>(threads, ZARVO_BATCH_MAX_THREADS);
        if (batch_.paths != nullptr) {
            threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(1, batch_.path_count)));
        }
        return threads;
    }

    // As many workers as the system gives, up to threads; with none, the
    // caller's thread reads each file when its turn comes.
    // The vector's room is made first, so that a started worker is always
    // kept (and joined).
    void StartWorkers(unsigned threads) {
        try {
            workers_.reserve(threads);
            for (unsigned i = 0; i < threads; ++i) {
                auto worker = std::make_unique<platform::Thread>();
                if (!worker->Start([](void* batch) { static_cast<Batch*>(batch)->Work(); }, this)) break;
                workers_.push_back(std::move(worker));
            }
        } catch (const std::bad_alloc&) {
        }
    }

    void StopWorkers() noexcept {
        {
            platform::Locked locked(mutex_);
            stopping_ = true;
        }
        workReady_.WakeAll();
        for (const auto& worker : workers_) worker->Join();
        workers_.clear();
    }

    void Work() {
        platform::TakeOwnDescriptorTable();
        HeldFile* done = nullptr;
        for (;;) {
            HeldFile* file = nullptr;
            bool wake = false;
            {
                platform::Locked locked(mutex_);
                if (done != nullptr) {
                    done->read.store(true, std::memory_order_release);
                    wake = awaited_ == done;
                    done = nullptr;
                }
                if (wake) fileRead_.WakeOne();
                workReady_.WaitUntil(locked, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) return;
                file = queue_.front();
                queue_.pop_front();
            }
            ReadHeld(readers_, options_, *file, stopping_);
            done = file;
        }
    }

    void AwaitRead(HeldFile& file) {
        if (workers_.empty()) {
            ReadHeld(readers_, options_, file, stopping_);
            return;
        }
        // A file a worker is about to finish: cheaper to look again a few
        // times than to sleep and be woken.
        constexpr int kLooks = 2000;
        for (int look = 0; look < kLooks; ++look) {
            if (file.read.load(std::memory_order_acquire)) return;
            if (look % 64 == 63) platform::GiveWay();
        }
        platform::Locked locked(mutex_);
        awaited_ = &file;
        fileRead_.WaitUntil(locked, [&file] { return file.read.load(std::memory_order_acquire); });
        awaited_ = nullptr;
    }

    // Asks the source for paths until the window holds ahead files or the
    // source has ended. False when the batch must end (the source failed,
    // or memory ran out).
    bool FillWindow(size_t ahead) {
        const size_t queuedBefore = window_.size();
        const bool goOn = FillFromSource(ahead);
        Queue(queuedBefore);
        return goOn;
    }

    bool FillFromSource(size_t ahead) {
        while (!sourceEnded_ && window_.size() < ahead) {
            const char* path = nullptr;
            if (batch_.paths != nullptr) {
                if (nextIndex_ >= batch_.path_count) break;
                path = batch_.paths[nextIndex_];
            } else if (CallSource(batch_.next_path, batch_.user, &path) == Answer::Failed) {
                result_ = ZARVO_E_CALLBACK;
                return false;
            }
            if (path == nullptr && batch_.paths == nullptr) {
                sourceEnded_ = true;
                break;
            }
            try {
                std::unique_ptr<HeldFile> file;
                if (spare_.empty()) {
                    file = std::make_unique<HeldFile>();
                } else {
                    file = std::move(spare_.back());
                    spare_.pop_back();
                }
                file->index = nextIndex_;
                file->nullPath = path == nullptr;
                file->path = path != nullptr ? path : "";
                file->status.size = sizeof file->status;
                window_.push_back(std::move(file));
            } catch (const std::bad_alloc&) {
                result_ = ZARVO_E_NO_MEMORY;
                return false;
            }
            ++nextIndex_;
        }
        return true;
    }

    // Hands the files of the window from index first on to the workers.
    void Queue(size_t first) {
        if (workers_.empty() || first >= window_.size()) return;
        {
            platform::Locked locked(mutex_);
            for (size_t i = first; i < window_.size(); ++i) queue_.push_back(window_[i].get());
        }
        if (window_.size() - first == 1) workReady_.WakeOne();
        else workReady_.WakeAll();
    }

    // Hands one file to the host; false when the batch ends with it.
    bool Deliver(const HeldFile& file) {
        ZarvoBatchFile record{sizeof(ZarvoBatchFile), 0, file.index, file.nullPath ? nullptr : file.path.c_str(),
                              nullptr};
        if (!Went(CallFile(batch_.file_start, record, batch_.user))) return false;
        if (batch_.item_callback != nullptr) {
            for (const HeldItem& held : file.items) {
                if (!Went(CallItem(batch_.item_callback, file.Item(held), batch_.user))) return false;
            }
        }
        record.code = file.status.code;
        record.status = &file.status;
        return Went(CallFile(batch_.file_end, record, batch_.user));
    }

    bool Went(Answer answer) noexcept {
        if (answer == Answer::Failed) result_ = ZARVO_E_CALLBACK;
        return answer == Answer::GoOn;
    }

    const ItemReaders& readers_;
    const ZarvoBatch& batch_;
    const ZarvoOptions options_;
    std::vector<std::unique_ptr<platform::Thread>> workers_;
    std::deque<std::unique_ptr<HeldFile>> window_;  // the caller's: files in flight, in order
    std::vector<std::unique_ptr<HeldFile>> spare_;  // the caller's: delivered files, for reuse
    std::deque<HeldFile*> queue_;                   // files of the window no worker has taken
    platform::Mutex mutex_;
    platform::Condition workReady_;
    platform::Condition fileRead_;
    HeldFile* awaited_ = nullptr;  // under mutex_: the file the caller sleeps for
    std::atomic<bool> stopping_{false};
    bool sourceEnded_ = false;
    uint64_t nextIndex_ = 0;
    int32_t result_ = 0;
};

}  // namespace

int32_t ReadBatchWithReaders(const ItemReaders& readers, const ZarvoBatch* batch) {
    if (batch == nullptr || batch->size < kBatchBytes) return ZARVO_E_ARGUMENT;
    ZarvoBatch given{};
    std::memcpy(&given, batch, std::min<size_t>(batch->size, sizeof given));
    if ((given.paths == nullptr) == (given.next_path == nullptr)) return ZARVO_E_ARGUMENT;
    ZarvoOptions options;
    if (!TakeOptions(given.options, options)) return ZARVO_E_ARGUMENT;
    try {
        Batch run(readers, given, options);
        return run.Run();
    } catch (const std::bad_alloc&) {
        return ZARVO_E_NO_MEMORY;
    }
}

}  // namespace zarvo

extern "C" ZARVO_API int32_t ZARVO_CALL ZarvoReadBatch(const ZarvoBatch* batch) {
    return zarvo::ReadBatchWithReaders({zarvo::ReadExifItems, zarvo::ReadId3Items}, batch);
}
