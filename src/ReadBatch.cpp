// ZarvoReadBatch: the library's one user of threads. Worker threads read
// file after file as ZarvoRead reads each, gathering a file's items in
// memory of their own and then moving them into the file's slot in two
// block copies (its records, and one arena of its texts and bytes); the
// caller's thread hands the files over in the order of the input, from
// that stored copy, so that the host's callbacks all run on it.
//
// The files in flight form a ring of at most kFilesAheadPerThread a worker.
// While reads come from memory, the hand-over takes no lock a file:
// - the caller asks the source for paths when the ring has fallen to half
//   (after every file once reads wait for the disk), publishes them all at
//   once under the lock, and wakes the workers only when some sleep for
//   want of paths: all of them in one call, since a chain of wakes, one
//   worker waking the next, waits for the scheduler at every link on a
//   busy machine;
// - a worker claims the next published file with an atomic counter, and
//   marks it read with an atomic flag;
// - the caller delivers the head as soon as it is read, and sleeps only
//   when it is not read after a short spin; the worker that finishes that
//   very file wakes it.
// While reads wait for the disk, a worker claims a few files beyond the one
// it reads and has the system fetch their heads meanwhile (ClaimAhead).
// A delivered file's slot keeps what its buffers obtained for a later file,
// so that a long batch obtains no memory a file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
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

constexpr size_t kAbsent = std::numeric_limits<size_t>::max();

// Bytes that grow at the end, for a file's copies of its items' texts and
// values. Unlike a vector it does not clear what it obtains: a copy is
// written once, into room handed out for it.
class Arena {
public:
    // Room for size more bytes at the end; throws std::bad_alloc when the
    // total would not fit in memory.
    char* Extend(size_t size) {
        if (size > capacity_ - used_) Grow(size);
        char* room = bytes_.get() + used_;
        used_ += size;
        return room;
    }
    void Clear() noexcept { used_ = 0; }
    const char* At(size_t offset) const noexcept { return bytes_.get() + offset; }
    size_t Used() const noexcept { return used_; }

private:
    void Grow(size_t size) {
        constexpr size_t kFirst = 4096;
        if (size > std::numeric_limits<size_t>::max() / 2 - used_) throw std::bad_alloc();
        const size_t wanted = std::max({kFirst, used_ + size, capacity_ * 2});
        std::unique_ptr<char[]> grown(new char[wanted]);
        if (used_ > 0) std::memcpy(grown.get(), bytes_.get(), used_);
        bytes_ = std::move(grown);
        capacity_ = wanted;
    }

    std::unique_ptr<char[]> bytes_;
    size_t capacity_ = 0;
    size_t used_ = 0;
};

// Where an item's texts and bytes stand in its file's arena; kAbsent for a
// null pointer.
struct HeldParts {
    size_t group;
    size_t name;
    size_t data;
    size_t text;
};

// The sum of sizes, or bad_alloc when it overflows.
size_t Total(std::initializer_list<size_t> sizes) {
    size_t total = 0;
    for (const size_t size : sizes) {
        if (size > std::numeric_limits<size_t>::max() - total) throw std::bad_alloc();
        total += size;
    }
    return total;
}

// A file's items as its reader gives them, copied piece by piece into
// memory of the thread that reads: the records, where each item's texts and
// bytes stand, and those texts and bytes in one arena. Each thread that
// reads keeps one and reuses it file after file, so that this memory stays
// in its own cache; HandTo then moves a whole file into its slot in two
// block copies, instead of writing piece by piece into memory the caller's
// thread has just read on another processor.
class ItemCopies {
public:
    void Clear() noexcept {
        items_.clear();
        parts_.clear();
        bytes_.Clear();
    }

    // Copies an item's texts and bytes into the arena in one piece, and
    // keeps its record; throws std::bad_alloc.
    void Hold(const ZarvoItem& item) {
        const size_t group = item.group != nullptr ? std::strlen(item.group) + 1 : 0;
        const size_t name = item.name != nullptr ? std::strlen(item.name) + 1 : 0;
        const size_t data = item.data != nullptr ? SizeOf(item.data_size) : 0;
        const size_t text = item.text != nullptr ? Total({SizeOf(item.text_size), 1}) : 0;
        // Room for the record first, so that a failure leaves both lists
        // as they were.
        MakeRoom(items_);
        MakeRoom(parts_);
        const size_t first = bytes_.Used();
        char* room = bytes_.Extend(Total({group, name, data, text}));
        HeldParts held{kAbsent, kAbsent, kAbsent, kAbsent};
        size_t at = first;
        const auto copy = [&](size_t& place, const void* source, size_t size, bool terminate) {
            if (source == nullptr) return;
            place = at;
            const size_t body = terminate ? size - 1 : size;
            if (body > 0) std::memcpy(room, source, body);
            if (terminate) room[body] = '\0';
            room += size;
            at += size;
        };
        copy(held.group, item.group, group, true);
        copy(held.name, item.name, name, true);
        copy(held.data, item.data, data, false);
        copy(held.text, item.text, text, true);
        ZarvoItem kept = item;
        kept.group = kept.name = kept.text = nullptr;
        kept.data = nullptr;
        items_.push_back(kept);
        parts_.push_back(held);
    }

    // Moves the copies into items and bytes (emptied first), every item
    // pointing into bytes. When they cannot take the copies (no memory),
    // they take this object's buffers instead, which the next file then
    // replaces: the same items either way.
    void HandTo(std::vector<ZarvoItem>& items, Arena& bytes) noexcept {
        items.clear();
        bytes.Clear();
        try {
            char* base = bytes.Extend(bytes_.Used());
            if (bytes_.Used() > 0) std::memcpy(base, bytes_.At(0), bytes_.Used());
            PointInto(base);
            items.assign(items_.begin(), items_.end());
        } catch (const std::bad_alloc&) {
            std::swap(bytes, bytes_);
            PointInto(bytes.At(0));
            std::swap(items, items_);
        }
    }

private:
    // Points every record at its texts and bytes in a copy of the arena.
    void PointInto(const char* base) noexcept {
        const auto at = [base](size_t offset) { return offset == kAbsent ? nullptr : base + offset; };
        for (size_t i = 0; i < items_.size(); ++i) {
            ZarvoItem& item = items_[i];
            const HeldParts& held = parts_[i];
            item.group = at(held.group);
            item.name = at(held.name);
            item.text = at(held.text);
            item.data = reinterpret_cast<const uint8_t*>(at(held.data));
        }
    }
    template <typename List>
    static void MakeRoom(List& list) {
        if (list.size() == list.capacity()) list.reserve(std::max<size_t>(64, list.capacity() * 2));
    }
    static size_t SizeOf(uint64_t size) {
        if (size > std::numeric_limits<size_t>::max()) throw std::bad_alloc();
        return static_cast<size_t>(size);
    }

    std::vector<ZarvoItem> items_;  // pointers null until PointInto sets them
    std::vector<HeldParts> parts_;  // items' places in bytes_, one an item
    Arena bytes_;
};

// One slot of the ring: its path, then, once a file has been read into it,
// the file's items and outcome.
struct HeldFile {
    uint64_t index = 0;
    std::string path;
    bool nullPath = false;  // an array's null entry, which ZarvoRead refuses
    std::vector<ZarvoItem> items;  // each pointing into bytes
    Arena bytes;
    ZarvoStatus status{};
    FileFacts facts;
    std::atomic<bool> read{false};  // set once the items are in place

    // Empties the slot for the next path, keeping what its buffers obtained.
    void Reuse() noexcept {
        items.clear();
        bytes.Clear();
        status = ZarvoStatus{};
        facts = FileFacts{};
        read.store(false, std::memory_order_relaxed);
    }
};

// What a reading thread's item callback needs.
struct Holder {
    ItemCopies& copies;
    const std::atomic<bool>& stopping;
    bool outOfMemory = false;
};

int ZARVO_CALL HoldItem(const ZarvoItem* item, void* user) {
    auto& holder = *static_cast<Holder*>(user);
    if (holder.stopping.load(std::memory_order_relaxed)) return 0;
    try {
        holder.copies.Hold(*item);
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

// Reads one file into its slot, as ZarvoRead would deliver it, through the
// reading thread's own copies.
void ReadHeld(const ItemReaders& readers, const ZarvoOptions& options, HeldFile& file, ItemCopies& copies,
              const std::atomic<bool>& stopping) {
    copies.Clear();
    Holder holder{copies, stopping};
    file.status.size = sizeof file.status;
    ReadWithReaders(readers, file.nullPath ? nullptr : file.path.c_str(), &options, HoldItem, &holder, &file.status,
                    &file.facts);
    if (holder.outOfMemory) {
        file.status.code = ZARVO_E_NO_MEMORY;
        file.status.offset = -1;
        SetStatusMessage(file.status, ZarvoMessage(ZARVO_E_NO_MEMORY));
    }
    copies.HandTo(file.items, file.bytes);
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

// Files a worker claims ahead while reads wait for the disk: at most half
// of its share of the ring, so that the other workers find files too, and
// about kFilesAnnouncedInAll among all workers. A disk gives the most reads
// a second at about that many in flight; beyond it, a file claimed ahead
// only waits longer behind its worker's others, and holds back the files
// delivered after it.
constexpr size_t kFilesAnnounced = kFilesAheadPerThread / 2;
constexpr size_t kFilesAnnouncedInAll = 128;
static_assert(kFilesAnnounced > 0, "a worker claims at least one file ahead");

size_t FilesAnnouncedPerWorker(size_t workers) noexcept {
    return std::clamp<size_t>(kFilesAnnouncedInAll / std::max<size_t>(1, workers), 1, kFilesAnnounced);
}

// Files a worker has claimed ahead of the one it reads, in order, their
// first bytes asked of the system (AnnounceFileStart).
class AnnouncedFiles {
public:
    explicit AnnouncedFiles(size_t most) noexcept : most_(std::min(most, kFilesAnnounced)) {}
    bool Full() const noexcept { return count_ >= most_; }
    void Add(uint64_t index) noexcept { indices_[(first_ + count_++) % kFilesAnnounced] = index; }
    bool Take(uint64_t& index) noexcept {
        if (count_ == 0) return false;
        index = indices_[first_];
        first_ = (first_ + 1) % kFilesAnnounced;
        --count_;
        return true;
    }

private:
    uint64_t indices_[kFilesAnnounced] = {};
    size_t most_;
    size_t first_ = 0;
    size_t count_ = 0;
};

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
        const unsigned threads = ThreadsWanted();
        ringSize_ = size_t{threads} * kFilesAheadPerThread;
        ring_ = std::make_unique<HeldFile[]>(ringSize_);
        workerCount_ = threads;  // set before any worker starts, which reads it
        StartWorkers(threads);
        ahead_ = std::max<size_t>(1, workers_.size()) * kFilesAheadPerThread;
        while (DeliverNext()) {
        }
        StopWorkers();
        return result_;
    }

private:
    unsigned ThreadsWanted() const noexcept {
        unsigned threads = batch_.threads;
        // By default one worker a processor but one: the caller's thread
        // is busy too, delivering, and a worker more than the processors
        // is descheduled now and then, holding back every file after its.
        if (threads == 0) threads = std::max(1u, platform::ProcessorCount() - 1);
        threads = std::min<unsigned>(threads, ZARVO_BATCH_MAX_THREADS);
        if (batch_.paths != nullptr) {
            threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(1, batch_.path_count)));
        }
        return std::max(1u, threads);
    }

    HeldFile& Slot(uint64_t index) noexcept { return ring_[index % ringSize_]; }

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

    // The next published file no worker has taken; false when there is none.
    bool Claim(uint64_t& index) noexcept {
        uint64_t next = claimed_.load(std::memory_order_relaxed);
        for (;;) {
            if (next >= published_.load(std::memory_order_acquire)) return false;
            if (claimed_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
                index = next;
                return true;
            }
        }
    }

    bool Unclaimed() const noexcept {
        return claimed_.load(std::memory_order_relaxed) < published_.load(std::memory_order_relaxed);
    }

    // While reads wait for the disk, one worker's reads follow each other,
    // so a worker claims a few files beyond the one it reads and has the
    // system fetch their heads meanwhile: more reads are in flight than
    // there are workers. The files of a collection are mostly of one kind,
    // so the reader of the last file read tells what else to fetch. A
    // claimed file's path stays as it is until the file is read, so the
    // worker may look at it.
    void ClaimAhead(AnnouncedFiles& announced, int32_t likelyReader) {
        uint64_t index = 0;
        while (!announced.Full() && Claim(index)) {
            const HeldFile& file = Slot(index);
            if (!file.nullPath) AnnounceFileStart(file.path.c_str(), likelyReader);
            announced.Add(index);
        }
    }

    void Work() {
        platform::TakeOwnDescriptorTable();
        ItemCopies copies;
        AnnouncedFiles announced(FilesAnnouncedPerWorker(workerCount_));
        bool cold = false;  // the last file read had to wait for the disk
        int32_t lastReader = ZARVO_READER_AUTO;
        while (!stopping_.load(std::memory_order_relaxed)) {
            uint64_t index = 0;
            if (!announced.Take(index) && !Claim(index)) {
                AwaitFiles();
                continue;
            }
            if (cold) ClaimAhead(announced, lastReader);
            HeldFile& file = Slot(index);
            ReadHeld(readers_, options_, file, copies, stopping_);
            cold = file.facts.cold;
            if (cold) readsWaited_.store(true, std::memory_order_relaxed);
            lastReader = file.facts.reader;
            // Against the caller's store of awaited_ and its look at read
            // (AwaitRead): one of the two sees the other's.
            file.read.store(true, std::memory_order_seq_cst);
            if (awaited_.load(std::memory_order_seq_cst) == index) {
                platform::Locked locked(mutex_);
                fileRead_.WakeOne();
            }
        }
    }

    // Waits until there are files to claim or the batch stops; the caller
    // wakes every sleeping worker when it publishes files.
    void AwaitFiles() {
        if (platform::SpinUntil([this] { return Unclaimed() || stopping_.load(std::memory_order_relaxed); },
                                kWorkerSpin)) {
            return;
        }
        platform::Locked locked(mutex_);
        idle_.fetch_add(1, std::memory_order_relaxed);
        workReady_.WaitUntil(locked, [this] { return stopping_ || Unclaimed(); });
        idle_.fetch_sub(1, std::memory_order_relaxed);
    }

    // Refills the ring when it has fallen to RefillAtOrBelow(), then
    // delivers the head, waiting for it only when it is not read yet. False
    // when the batch ends.
    bool DeliverNext() {
        if (published_.load(std::memory_order_relaxed) - head_ <= RefillAtOrBelow() && !FillWindow()) return false;
        if (head_ == published_.load(std::memory_order_relaxed)) return false;
        HeldFile& file = Slot(head_);
        if (!file.read.load(std::memory_order_acquire)) AwaitRead(file);
        const bool goOn = Deliver(file);
        file.Reuse();
        ++head_;
        return goOn;
    }

    // The ring is refilled once it has fallen to half, so that the caller
    // takes the lock to publish paths once for many files. Once reads have
    // been seen to wait for the disk, it is refilled after every file: the
    // workers then claim files ahead, and more in flight is worth more
    // than the lock saved.
    size_t RefillAtOrBelow() const noexcept {
        return readsWaited_.load(std::memory_order_relaxed) ? ahead_ - 1 : ahead_ / 2;
    }

    void AwaitRead(HeldFile& file) {
        if (workers_.empty()) {
            ReadHeld(readers_, options_, file, callerCopies_, stopping_);
            return;
        }
        if (platform::SpinUntil([&file] { return file.read.load(std::memory_order_acquire); }, kCallerSpin)) return;
        awaited_.store(file.index, std::memory_order_seq_cst);
        {
            platform::Locked locked(mutex_);
            fileRead_.WaitUntil(locked, [&file] { return file.read.load(std::memory_order_seq_cst); });
        }
        awaited_.store(kNoFile, std::memory_order_relaxed);
    }

    // Asks the source for paths until the ring holds ahead_ files or the
    // source has ended, and publishes them to the workers at once. False
    // when the batch must end (the source failed, or memory ran out).
    bool FillWindow() {
        const uint64_t before = published_.load(std::memory_order_relaxed);
        uint64_t filled = before;
        const bool goOn = FillFromSource(filled);
        if (filled > before) Publish(filled);
        return goOn;
    }

    bool FillFromSource(uint64_t& filled) {
        while (!sourceEnded_ && filled - head_ < ahead_) {
            const char* path = nullptr;
            if (batch_.paths != nullptr) {
                if (filled >= batch_.path_count) break;
                path = batch_.paths[filled];
            } else if (CallSource(batch_.next_path, batch_.user, &path) == Answer::Failed) {
                result_ = ZARVO_E_CALLBACK;
                return false;
            }
            if (path == nullptr && batch_.paths == nullptr) {
                sourceEnded_ = true;
                break;
            }
            HeldFile& file = Slot(filled);
            try {
                file.path = path != nullptr ? path : "";
            } catch (const std::bad_alloc&) {
                result_ = ZARVO_E_NO_MEMORY;
                return false;
            }
            file.index = filled;
            file.nullPath = path == nullptr;
            file.status.size = sizeof file.status;
            ++filled;
        }
        return true;
    }

    // Hands the files up to filled on to the workers, and wakes those that
    // sleep for want of files (AwaitFiles).
    void Publish(uint64_t filled) {
        size_t idle = 0;
        {
            platform::Locked locked(mutex_);
            published_.store(filled, std::memory_order_release);
            idle = idle_.load(std::memory_order_relaxed);
        }
        if (idle > 0) workReady_.WakeAll();
    }

    // Hands one file to the host; false when the batch ends with it.
    bool Deliver(const HeldFile& file) {
        ZarvoBatchFile record{};
        record.size = sizeof record;
        record.index = file.index;
        record.path = file.nullPath ? nullptr : file.path.c_str();
        record.reader = file.facts.reader;
        record.head_size = file.facts.headSize;
        record.head = file.facts.headSize > 0 ? file.facts.head : nullptr;
        if (!Went(CallFile(batch_.file_start, record, batch_.user))) return false;
        if (batch_.item_callback != nullptr) {
            const std::vector<ZarvoItem>& items = file.items;
            for (size_t i = 0; i < items.size(); ++i) {
                if (i + kPrefetchItems < items.size()) Prefetch(items[i + kPrefetchItems]);
                if (!Went(CallItem(batch_.item_callback, items[i], batch_.user))) return false;
            }
        }
        record.code = file.status.code;
        record.status = &file.status;
        return Went(CallFile(batch_.file_end, record, batch_.user));
    }

    // Asks for an item's record and name ahead of its turn: a worker wrote
    // them on another processor, and the host's callback looks at them first.
    static void Prefetch(const ZarvoItem& item) noexcept {
#if defined(__GNUC__)
        __builtin_prefetch(&item);
        __builtin_prefetch(reinterpret_cast<const char*>(&item) + sizeof item - 1);
        if (item.name != nullptr) __builtin_prefetch(item.name);
#endif
    }

    bool Went(Answer answer) noexcept {
        if (answer == Answer::Failed) result_ = ZARVO_E_CALLBACK;
        return answer == Answer::GoOn;
    }

    static constexpr uint64_t kNoFile = std::numeric_limits<uint64_t>::max();
    // How many items ahead of the one delivered the caller asks for.
    static constexpr size_t kPrefetchItems = 4;
    // How long the caller looks at the head, and a worker at the ring,
    // before sleeping.
    static constexpr std::chrono::microseconds kCallerSpin{100};
    static constexpr std::chrono::microseconds kWorkerSpin{20};

    const ItemReaders& readers_;
    const ZarvoBatch& batch_;
    const ZarvoOptions options_;
    std::unique_ptr<HeldFile[]> ring_;  // file index i in slot i % ringSize_
    size_t ringSize_ = 0;
    size_t workerCount_ = 0;  // the workers asked for
    size_t ahead_ = 0;  // the most files in flight: kFilesAheadPerThread a worker
    std::vector<std::unique_ptr<platform::Thread>> workers_;
    ItemCopies callerCopies_;  // for the files the caller reads, with no workers
    uint64_t head_ = 0;  // the caller's: the next file to deliver
    // Files given paths and handed to the workers (written by the caller
    // under mutex_), and files a worker has taken.
    std::atomic<uint64_t> published_{0};
    std::atomic<uint64_t> claimed_{0};
    std::atomic<uint64_t> awaited_{kNoFile};  // the file the caller sleeps for
    platform::Mutex mutex_;
    platform::Condition workReady_;
    platform::Condition fileRead_;
    std::atomic<size_t> idle_{0};  // changed under mutex_: workers asleep for want of files
    std::atomic<bool> stopping_{false};
    std::atomic<bool> readsWaited_{false};  // a worker's file had to wait for the disk
    bool sourceEnded_ = false;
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
