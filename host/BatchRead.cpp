#include "BatchRead.h"

#include <algorithm>
#include <deque>
#include <new>

namespace zhost {
namespace {

// A file named by the host and not yet handed back to it.
struct Pending {
    uint64_t token = 0;
    Reader reader = Reader::None;  // the reader chosen before the read; None: not read
    FileRead chosen;               // what the choice filled: readable, kind, a None's message
    std::string path;              // as ZarvoRead takes it
};

class Batch {
public:
    Batch(const ReadRequest& request, BatchHost& host) : request_(request), host_(host) {}

    // ZarvoReadBatch's source. A file that no reader fits goes through the
    // batch too, as an empty path that ZarvoRead refuses without touching
    // the system, so that it waits for its turn in the batch's own bounded
    // window (the batch delivers only between two calls of this).
    const char* NextPath() noexcept {
        try {
            uint64_t token = 0;
            std::string path;
            if (!host_.NextFile(path, token)) return nullptr;
            Pending file;
            file.token = token;
            file.reader = detail::ChooseForBatch(path, request_, file.chosen);
            if (file.reader != Reader::None) file.path = detail::ReadPathOf(path);
            pending_.push_back(std::move(file));
            return pending_.back().path.c_str();
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return nullptr;
        }
    }

    int StartFile() noexcept {
        current_ = detail::Current{};
        host_.StartFile(pending_.front().token);
        return 1;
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
int ZARVO_CALL OnFileStart(const ZarvoBatchFile*, void* user) { return static_cast<Batch*>(user)->StartFile(); }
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
