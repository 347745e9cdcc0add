// read_many: files read on native threads, results handed out in the order
// of the paths. The Python thread that iterates pulls paths from the
// caller's iterator (under the interpreter lock) into a window of bounded
// size; the reading threads never touch the interpreter; each result is
// turned into a Python object only when the caller takes it.
#ifndef ZARVO_PYTHON_READ_MANY_H
#define ZARVO_PYTHON_READ_MANY_H

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BatchRead.h"
#include "Collect.h"

namespace zpy {

namespace py = pybind11;

// Files are read on threads of read_many's own, each calling ZarvoRead (or
// the seven exports, with compat=True); batch=True reads through the
// library's batch instead: a few batches side by side (zhost::ReadBatch,
// each on a thread of read_many's own, which feeds it paths of the window
// and files its results into their places), since a batch hands every item
// over on its one thread.
class ReadMany final {
public:
    // heldBytes: the memory that results done and not yet handed out may
    // hold before the threads wait.
    ReadMany(py::object paths, size_t threads, ReadChoice choice, size_t heldBytes = kDefaultHeldBytes);
    static constexpr size_t kDefaultHeldBytes = size_t{256} << 20;
    ~ReadMany();
    ReadMany(const ReadMany&) = delete;
    ReadMany& operator=(const ReadMany&) = delete;

    py::object Next();  // StopIteration at the end
    void Close();

private:
    struct Slot {
        std::string path;          // the bytes handed to the library
        py::object given;          // the path as Python gave it (consumer thread only)
        py::object error;          // an exception to raise at this place instead (consumer only)
        FileItemsPtr result;
        bool skip = false;         // nothing to read: error holds what to raise
        bool done = false;
    };

    // One batch's host: the thread that runs its zhost::ReadBatch, and the
    // file it is delivering.
    class Feed final : public zhost::BatchHost {
    public:
        explicit Feed(ReadMany& owner) : owner_(owner) {}
        bool NextFile(std::string& path, uint64_t& token) override { return owner_.NextFile(path, token); }
        void StartFile(uint64_t token) override;
        void AddItem(const zhost::ItemRecord& item) override;
        bool EndFile(uint64_t token, const zhost::FileRead& read) override;

    private:
        ReadMany& owner_;
        FileItemsPtr current_;
        bool currentFailed_ = false;
    };

    void Start();
    void TopUp();
    // The batches' side (the threads that run zhost::ReadBatch).
    void RunBatch(Feed& feed, unsigned threads) noexcept;
    bool NextFile(std::string& path, uint64_t& token);
    bool FileDone(uint64_t token, FileItemsPtr result);
    void MarkDone(Slot& slot, size_t index);  // under mutex_
    bool PullPath(Slot& slot);
    void Work();
    void WaitForResults();
    bool HasWork() const;        // under mutex_
    bool ConsumerMayGo() const;  // under mutex_
    void Stop();
    void SettleTaken();
    py::object TakeReady();
    py::object ResultOf(Slot& slot, FileItemsPtr result);

    py::object iterator_;
    const size_t threadCount_;
    const ReadChoice choice_;
    const size_t maxHeldBytes_;
    std::vector<Slot> slots_;  // a ring: index i lives at i % size
    std::vector<std::unique_ptr<Feed>> feeds_;
    std::vector<std::thread> workers_;

    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable headDone_;
    size_t head_ = 0;     // next result to hand out
    size_t claimed_ = 0;  // next path for a worker
    size_t filled_ = 0;   // next free slot
    size_t heldBytes_ = 0;  // memory of results done and not handed out
    // A run of results done after the head, handed out without the mutex
    // (consumer thread only): ready_ of them from head_ on, taken_ of those
    // handed out already, holding takenBytes_. The slots, head_ and
    // heldBytes_ learn of them when the run is over (SettleTaken), so that
    // the window and the memory bound only ever count more than is held.
    size_t ready_ = 0;
    size_t taken_ = 0;
    size_t takenBytes_ = 0;
    size_t idleWorkers_ = 0;
    bool consumerWaiting_ = false;
    size_t wakeAt_ = 0;  // a waiting consumer wants the results before this one
    bool stop_ = false;
    bool pathsWanted_ = false;  // the batch waits for paths the window lacks
    bool sourceEnded_ = false;
    size_t batchesRunning_ = 0;  // under mutex_
    bool batchFailed_ = false;   // a batch ended before its files (under mutex_): the others take no more
    bool batchEnded_ = false;    // every batch's thread is done (under mutex_)
    bool exhausted_ = false;
    bool started_ = false;
    bool closed_ = false;
    bool busy_ = false;  // a call of Next or Close is under way (under the interpreter lock)
};

size_t DefaultThreadCount();

void BindReadMany(py::module_& module);

}  // namespace zpy

#endif  // ZARVO_PYTHON_READ_MANY_H
