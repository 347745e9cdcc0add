#include "BatchRead.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <new>

#include "ReaderChoice.h"

namespace zhost {
namespace {

// A file named by the host and not yet handed back to it.
struct Pending {
    uint64_t token = 0;
    Reader reader = Reader::None;  // the reader chosen; None: not read
    FileRead chosen;               // what the choice filled: readable, kind, a None's message
    std::string path;              // as ZarvoRead takes it
    // The default reading's choice, made when the batch has read the file
    // (Decide): the host's path, for the look it may still need.
    bool deferred = false;
    std::string given;
};

// The members of ZarvoBatchFile up to head, which an older library lacks.
constexpr uint32_t kFileWithHead = offsetof(ZarvoBatchFile, head) + sizeof(const uint8_t*);

class Batch {
public:
    Batch(const ReadRequest& request, BatchHost& host) : request_(request), host_(host) {}

    // ZarvoReadBatch's source. Every file goes through the batch, so that
    // it waits for its turn in the batch's own bounded window (the batch
    // delivers only between two calls of this). A forced reader's file that
    // no reader fits goes as an empty path, which ZarvoRead refuses without
    // touching the system; in the default reading, where the choice waits
    // for the file's first bytes, such a file is read and its items are
    // dropped.
    const char* NextPath() noexcept {
        try {
            uint64_t token = 0;
            std::string path;
            if (!host_.NextFile(path, token)) return nullptr;
            Pending file;
            file.token = token;
            // The default reading chooses by the first bytes, which the
            // batch reads anyway; forced readers as ReadFile takes them.
            file.deferred = request_.reader == Reader::Auto;
            if (file.deferred) {
                file.path = detail::ReadPathOf(path);
                file.given = std::move(path);
            } else {
                file.reader = detail::ChooseForBatch(path, request_, file.chosen);
                if (file.reader != Reader::None) file.path = detail::ReadPathOf(path);
            }
            pending_.push_back(std::move(file));
            return pending_.back().path.c_str();
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return nullptr;
        }
    }

    int StartFile(const ZarvoBatchFile& file) noexcept {
        current_ = detail::Current{};
        Pending& pending = pending_.front();
        if (pending.deferred) Decide(pending, file);
        host_.StartFile(pending.token);
        return 1;
    }

    // The choice ReadFile's look would make: from the first bytes the batch
    // read, where they show a kind read; else by the look itself (a file of
    // no kind known by its start, a kind not read, or one not opened).
    void Decide(Pending& pending, const ZarvoBatchFile& file) noexcept {
        pending.deferred = false;
        if (file.size >= kFileWithHead && file.head != nullptr && file.head_size > 0) {
            zarvo::kinds::Head head;
            head.size = std::min<size_t>(file.head_size, sizeof head.bytes);
            std::memcpy(head.bytes, file.head, head.size);
            ContentChoice choice;
            if (ReaderByHead(head, choice) && choice.reader != Reader::None) {
                pending.reader = choice.reader;
                pending.chosen.readable = true;
                return;
            }
        }
        try {
            pending.reader = detail::ChooseForBatch(pending.given, request_, pending.chosen);
        } catch (const std::bad_alloc&) {
            pending.reader = Reader::None;
            failed_ = true;
        }
    }

    // As ReadFile's callback, except that a failure to keep an item drops
    // the file's later items instead of stopping: an answer of zero would
    // stop the whole batch.
    int AddItem(const ZarvoItem* item) noexcept {
        if (item == nullptr || current_.toolError != nullptr || pending_.front().reader == Reader::None) return 1;
        detail::Keep(current_, [&] { host_.AddItem(detail::RecordOf(*item)); });
        return 1;
    }

    int EndFile(const ZarvoBatchFile& file) noexcept {
        const Pending done = std::move(pending_.front());
        pending_.pop_front();
        FileRead read = done.chosen;
        if (done.reader != Reader::None) {
            read.reader = done.reader;
            read.result = file.code;
            if (file.status != nullptr) read.status = *file.status;
            // The batch lets the library choose by content; a file that
            // only its name gave a reader (an empty .mp3) is read again
            // with that reader, as ReadFile reads it.
            if (file.code == ZARVO_E_UNKNOWN_KIND && request_.reader == Reader::Auto) ReadWithChosen(done, read);
            read.readable = done.chosen.readable && !detail::NotOpenedResult(read.result);
            read.toolError = current_.toolError;
        }
        return host_.EndFile(done.token, read) ? 1 : 0;
    }

    void ReadWithChosen(const Pending& file, FileRead& read) noexcept {
        const ZarvoOptions options = detail::BatchOptionsOf(request_, file.reader);
        current_ = detail::Current{};
        read.status = FileRead::EmptyStatus();
        read.result = ZarvoRead(file.path.c_str(), &options, &OnItemAgain, this, &read.status);
    }

    static int ZARVO_CALL OnItemAgain(const ZarvoItem* item, void* user) {
        return static_cast<Batch*>(user)->AddItem(item);
    }

    bool Failed() const { return failed_; }

private:
    const ReadRequest& request_;
    BatchHost& host_;
    std::deque<Pending> pending_;  // in the host's order; as many as the batch has in flight
    detail::Current current_;      // the file being delivered
    bool failed_ = false;
};

const char* ZARVO_CALL OnNextPath(void* user) { return static_cast<Batch*>(user)->NextPath(); }
int ZARVO_CALL OnFileStart(const ZarvoBatchFile* file, void* user) {
    return file != nullptr ? static_cast<Batch*>(user)->StartFile(*file) : 0;
}
int ZARVO_CALL OnBatchItem(const ZarvoItem* item, void* user) { return static_cast<Batch*>(user)->AddItem(item); }
int ZARVO_CALL OnFileEnd(const ZarvoBatchFile* file, void* user) {
    return file != nullptr ? static_cast<Batch*>(user)->EndFile(*file) : 0;
}

}  // namespace

int32_t ReadBatch(const ReadRequest& request, unsigned threads, BatchHost& host) noexcept {
    Batch batch(request, host);
    const ZarvoOptions options = detail::BatchOptionsOf(request, request.reader);
    ZarvoBatch settings{};
    settings.size = sizeof settings;
    settings.threads = std::min<unsigned>(threads, ZARVO_BATCH_MAX_THREADS);
    settings.next_path = &OnNextPath;
    settings.options = &options;
    settings.file_start = &OnFileStart;
    settings.item_callback = &OnBatchItem;
    settings.file_end = &OnFileEnd;
    settings.user = &batch;
    const int32_t result = ZarvoReadBatch(&settings);
    return batch.Failed() && result == 0 ? int32_t{ZARVO_E_NO_MEMORY} : result;
}

}  // namespace zhost
