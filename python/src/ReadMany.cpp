#include "ReadMany.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "DescriptorTable.h"
#include "Instances.h"
#include "Results.h"

namespace zpy {
namespace {

// The window: how many paths may be taken from the iterator and not yet
// handed out, per thread, and the memory that
// results done and not yet handed out may hold before the threads wait.
constexpr size_t kWindowPerThread = 64;
constexpr size_t kMinimumWindow = 64;
constexpr size_t kMaxThreads = 1024;
constexpr std::chrono::milliseconds kSignalCheck{100};
// batch=True: one batch for this many threads, so that the items of a
// file are handed over on several threads, not one.
constexpr size_t kWorkersPerBatch = 5;
// The results done after the head that one lock of the mutex hands out at
// most, as a share of the window: the rest of the window keeps the
// threads reading meanwhile.
constexpr size_t kReadyRunShare = 16;

// The exception being raised, as an object to raise again later.
py::object TakeError() {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    if (trace != nullptr && value != nullptr) PyException_SetTraceback(value, trace);
    Py_XDECREF(type);
    Py_XDECREF(trace);
    return py::reinterpret_steal<py::object>(value);
}

[[noreturn]] void Raise(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

bool InterpreterFinalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

class Busy {
public:
    explicit Busy(bool& flag) : flag_(flag) {
        if (flag_) throw py::value_error("read_many: the iterator is already being advanced");
        flag_ = true;
    }
    ~Busy() { flag_ = false; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    bool& flag_;
};

}  // namespace

size_t DefaultThreadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// A str or bytes is one path, not an iterable of paths: iterating it would
// read a file for each character.
py::object IteratorOfPaths(const py::object& paths) {
    if (PyUnicode_Check(paths.ptr()) || PyBytes_Check(paths.ptr())) {
        throw py::type_error("read_many: paths must be an iterable of paths, not a single " +
                             std::string(Py_TYPE(paths.ptr())->tp_name) + "; use zarvo.read for one file");
    }
    return py::reinterpret_steal<py::object>(PyObject_GetIter(paths.ptr()));
}

}  // namespace

ReadMany::ReadMany(py::object paths, size_t threads, ReadChoice choice, size_t heldBytes)
    : iterator_(IteratorOfPaths(paths)),
      threadCount_(threads),
      choice_(choice),
      maxHeldBytes_(heldBytes) {
    if (!iterator_) throw py::error_already_set();
    if (threads < 1 || threads > kMaxThreads) {
        throw py::value_error("threads must be between 1 and " + std::to_string(kMaxThreads));
    }
    slots_.resize(std::max(kMinimumWindow, threads * kWindowPerThread));
}

ReadMany::~ReadMany() { Stop(); }

void ReadMany::Start() {
    started_ = true;
    const size_t batches = choice_.batch ? (threadCount_ + kWorkersPerBatch - 1) / kWorkersPerBatch : 0;
    const size_t threads = choice_.batch ? batches : threadCount_;
    const auto workersEach = static_cast<unsigned>(
        std::min<size_t>((threadCount_ + std::max<size_t>(1, batches) - 1) / std::max<size_t>(1, batches),
                         ZARVO_BATCH_MAX_THREADS));
    workers_.reserve(threads);
    try {
        for (size_t i = 0; i < batches; ++i) feeds_.push_back(std::make_unique<Feed>(*this));
        for (size_t i = 0; i < threads; ++i) {
            if (choice_.batch) {
                Feed& feed = *feeds_[i];
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++batchesRunning_;
                }
                workers_.emplace_back([this, &feed, workersEach] { RunBatch(feed, workersEach); });
            } else {
                workers_.emplace_back([this] { Work(); });
            }
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batchesRunning_ = workers_.size();  // those whose thread started
        }
        Stop();
        throw;
    }
}

void ReadMany::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workReady_.notify_all();
    headDone_.notify_all();
    if (workers_.empty()) return;
    // The workers never take the interpreter lock: they may be joined with
    // it released, and finish the file each one is reading.
    if (PyGILState_Check() && !InterpreterFinalizing()) {
        py::gil_scoped_release release;
        for (std::thread& worker : workers_) worker.join();
    } else {
        for (std::thread& worker : workers_) worker.join();
    }
    workers_.clear();
}

void ReadMany::Close() {
    const Busy guard(busy_);
    Stop();
    exhausted_ = true;
    closed_ = true;
    iterator_ = py::none();
}

bool ReadMany::PullPath(Slot& slot) {
    PyObject* next = PyIter_Next(iterator_.ptr());
    if (next == nullptr) {
        if (!PyErr_Occurred()) return false;
        // The iterator failed: raised at this place, after the paths before it.
        slot.error = TakeError();
        slot.skip = true;
        exhausted_ = true;
        return true;
    }
    const py::object path = py::reinterpret_steal<py::object>(next);
    try {
        PathArgument argument = ConvertPath(path);
        slot.given = std::move(argument.given);
        slot.path = std::move(argument.encoded);
        slot.skip = false;
    } catch (py::error_already_set& error) {
        error.restore();
        slot.error = TakeError();
        slot.skip = true;
    } catch (const py::builtin_exception& error) {
        error.set_error();
        slot.error = TakeError();
        slot.skip = true;
    }
    return true;
}

void ReadMany::TopUp() {
    const size_t window = slots_.size();
    bool wanted = false;
    if (choice_.batch) {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = pathsWanted_;
    }
    // Topped up when an eighth of the window is free, or the batch waits for
    // paths, in one step.
    if (exhausted_ || (!wanted && filled_ - head_ > window - window / 8)) return;
    size_t added = 0;
    while (!exhausted_ && filled_ + added - head_ < window) {
        Slot& slot = slots_[(filled_ + added) % window];
        if (!PullPath(slot)) {
            exhausted_ = true;
            break;
        }
        ++added;
    }
    if (added == 0 && !exhausted_) return;
    size_t idle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filled_ += added;
        sourceEnded_ = exhausted_;
        pathsWanted_ = false;
        idle = idleWorkers_;
    }
    // As many workers woken as there are new paths for; the batch's thread
    // also for the end of the paths.
    if (idle == 0) return;
    if (added >= idle || added == 0) {
        workReady_.notify_all();
    } else {
        for (size_t i = 0; i < added; ++i) workReady_.notify_one();
    }
}

bool ReadMany::HasWork() const {
    return claimed_ < filled_ && (claimed_ == head_ || heldBytes_ < maxHeldBytes_);
}

// A waiting consumer is woken for a batch of results, not for each: once
// the head and the results up to wakeAt_ are done (or the memory bound
// holds the workers back, when the head alone counts).
bool ReadMany::ConsumerMayGo() const {
    if (stop_ || pathsWanted_ || batchEnded_) return true;
    const size_t window = slots_.size();
    if (!slots_[head_ % window].done) return false;
    if (heldBytes_ >= maxHeldBytes_) return true;
    for (size_t i = head_ + 1; i < wakeAt_; ++i) {
        if (!slots_[i % window].done) return false;
    }
    return true;
}

void ReadMany::Work() {
    // read_many's own thread, which runs nothing but the reading.
    zarvo::platform::TakeOwnDescriptorTable();
    const size_t window = slots_.size();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        workReady_.wait(lock, [this] { return stop_ || HasWork(); });
        --idleWorkers_;
        if (stop_) return;
        const size_t index = claimed_++;
        Slot& slot = slots_[index % window];
        if (!slot.skip) {
            lock.unlock();
            FileItemsPtr result;
            try {
                result = NewFileItems();
                ReadFile(slot.path, choice_, *result);
            } catch (...) {
                result.reset();  // reported as a failure to keep the items
            }
            lock.lock();
            heldBytes_ += result ? result->HeldBytes() : 0;
            slot.result = std::move(result);
        }
        MarkDone(slot, index);
    }
}

void ReadMany::MarkDone(Slot& slot, size_t index) {
    slot.done = true;
    if (consumerWaiting_ && index < wakeAt_ && ConsumerMayGo()) headDone_.notify_one();
}

void ReadMany::RunBatch(Feed& feed, unsigned threads) noexcept {
    // The batch reads on threads of its own; this thread only hands over.
    const int32_t result = zhost::ReadBatch(RequestOf(choice_), threads, feed);
    // Every file a batch claimed was delivered, unless it failed or was
    // stopped. Once all have ended the consumer no longer waits for the
    // files not delivered; a failed one ends the others' taking of paths.
    std::lock_guard<std::mutex> lock(mutex_);
    if (result != 0) batchFailed_ = true;
    batchEnded_ = --batchesRunning_ == 0;
    workReady_.notify_all();
    headDone_.notify_one();
}

// Takes the next path of the window, waiting (with the consumer told) when
// the window has none; paths that failed to convert are marked done here,
// in their place.
bool ReadMany::NextFile(std::string& path, uint64_t& token) {
    const size_t window = slots_.size();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stop_ || batchFailed_) return false;
        // No memory bound here: the batch delivers nothing while this
        // waits, so EndFile holds it back instead.
        if (claimed_ < filled_) {
            const size_t index = claimed_++;
            Slot& slot = slots_[index % window];
            if (slot.skip) {
                MarkDone(slot, index);
                continue;
            }
            path.swap(slot.path);
            token = index;
            return true;
        }
        if (claimed_ == filled_) {
            if (sourceEnded_) return false;
            pathsWanted_ = true;
            if (consumerWaiting_) headDone_.notify_one();
        }
        ++idleWorkers_;
        workReady_.wait(lock);
        --idleWorkers_;
    }
}

void ReadMany::Feed::StartFile(uint64_t) {
    currentFailed_ = false;
    try {
        current_ = NewFileItems();
    } catch (...) {
        currentFailed_ = true;  // reported as a failure to keep the items
        return;
    }
    if (!ReserveItems(*current_)) currentFailed_ = true;
}

void ReadMany::Feed::AddItem(const zhost::ItemRecord& item) {
    if (!currentFailed_ && current_) AddReadItem(*current_, item);
}

bool ReadMany::Feed::EndFile(uint64_t token, const zhost::FileRead& read) {
    FileItemsPtr result;
    if (!currentFailed_) {
        try {
            result = current_ ? std::move(current_) : NewFileItems();
            FinishItems(read, owner_.choice_, *result);
        } catch (...) {
            result.reset();
        }
    }
    current_.reset();
    return owner_.FileDone(token, std::move(result));
}

// Files a batch's result into its place; false when the batches stop.
bool ReadMany::FileDone(uint64_t token, FileItemsPtr result) {
    const size_t index = static_cast<size_t>(token);
    std::unique_lock<std::mutex> lock(mutex_);
    // Results done and not taken hold the memory bound: this one waits until
    // the consumer has taken enough, or is the one it takes next (not after
    // a batch failed: the head may be one of its files, never done). Nor
    // may a batch run more than half the window ahead of the head: another
    // batch may hold the head and wait for paths, which the window must
    // keep room for.
    const size_t lead = slots_.size() / 2;
    while (!stop_ && !batchFailed_ && index != head_ && (heldBytes_ >= maxHeldBytes_ || index >= head_ + lead)) {
        ++idleWorkers_;
        workReady_.wait(lock);
        --idleWorkers_;
    }
    heldBytes_ += result ? result->HeldBytes() : 0;
    Slot& slot = slots_[index % slots_.size()];
    slot.result = std::move(result);
    MarkDone(slot, index);
    return !stop_;
}

// Waits, with the interpreter lock released, until ConsumerMayGo; a signal
// (Ctrl-C) is handled between waits of a tenth of a second, so that a slow
// file does not hold the program up.
void ReadMany::WaitForResults() {
    for (;;) {
        {
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> lock(mutex_);
            if (headDone_.wait_for(lock, kSignalCheck, [this] { return ConsumerMayGo(); })) return;
        }
        if (PyErr_CheckSignals() != 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            consumerWaiting_ = false;
            throw py::error_already_set();
        }
    }
}

py::object ReadMany::Next() {
    const Busy guard(busy_);
    if (closed_) throw py::stop_iteration();
    if (!started_) Start();
    if (taken_ < ready_) return TakeReady();
    SettleTaken();
    TopUp();
    if (head_ == filled_) {
        Stop();
        throw py::stop_iteration();
    }
    const size_t window = slots_.size();
    Slot& slot = slots_[head_ % window];
    FileItemsPtr result;
    bool wakeWorker = false;
    {
        // The workers never take the interpreter lock, so the mutex may be
        // taken with it held; it is released only to wait.
        std::unique_lock<std::mutex> lock(mutex_);
        while (!slot.done && !stop_ && !batchEnded_) {
            consumerWaiting_ = true;
            wakeAt_ = head_ + std::max<size_t>(1, std::min(window / 8, filled_ - head_));
            lock.unlock();
            WaitForResults();
            lock.lock();
            consumerWaiting_ = false;
            if (!slot.done && pathsWanted_) {
                lock.unlock();
                TopUp();
                lock.lock();
            }
        }
        if (!slot.done && !batchEnded_) throw py::stop_iteration();
        // A batch that ended before this file (it could not keep its own
        // state) leaves it without a result: reported as a failure.
        if (!slot.done) claimed_ = std::max(claimed_, head_ + 1);
        result = std::move(slot.result);
        const bool overBudget = heldBytes_ >= maxHeldBytes_;
        if (result) heldBytes_ -= std::min(heldBytes_, result->HeldBytes());
        slot.done = false;
        ++head_;
        // The results done right after it are handed out by the calls that
        // follow without taking the mutex: the threads that finish files
        // would otherwise wait on it for each result handed out, and be
        // woken by each.
        const size_t most = std::max<size_t>(1, window / kReadyRunShare);
        while (ready_ < most && head_ + ready_ < filled_ && slots_[(head_ + ready_) % window].done) ++ready_;
        // Workers held back by the memory bound, or by the head they may
        // always take, go on now.
        // The batch's thread, which waits for paths or for memory, looks
        // again itself.
        wakeWorker = idleWorkers_ > 0 && (choice_.batch ? true : (overBudget || claimed_ == head_) && HasWork());
    }
    if (wakeWorker) workReady_.notify_all();
    return ResultOf(slot, std::move(result));
}

// A result of the run after the head: done, so no thread writes its slot
// until SettleTaken has handed the slot back.
py::object ReadMany::TakeReady() {
    Slot& slot = slots_[(head_ + taken_) % slots_.size()];
    ++taken_;
    FileItemsPtr result = std::move(slot.result);
    if (result) takenBytes_ += result->HeldBytes();
    return ResultOf(slot, std::move(result));
}

// The run handed out is told to the threads: its slots free, its memory
// no longer held, and the threads held back by either woken.
void ReadMany::SettleTaken() {
    if (ready_ == 0) return;
    bool wakeWorker = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t window = slots_.size();
        for (size_t i = 0; i < taken_; ++i) slots_[(head_ + i) % window].done = false;
        head_ += taken_;
        const bool overBudget = heldBytes_ >= maxHeldBytes_;
        heldBytes_ -= std::min(heldBytes_, takenBytes_);
        // As for a result taken alone: only workers the memory bound held
        // back, or that may now take the head, have anything new to do; the
        // batches' threads look again themselves.
        wakeWorker = idleWorkers_ > 0 && (choice_.batch || ((overBudget || claimed_ == head_) && HasWork()));
    }
    ready_ = taken_ = takenBytes_ = 0;
    if (wakeWorker) workReady_.notify_all();
}

py::object ReadMany::ResultOf(Slot& slot, FileItemsPtr result) {
    const py::object given = std::move(slot.given);
    const py::object error = std::move(slot.error);
    const bool skip = slot.skip;
    slot.skip = false;
    if (skip) Raise(error);
    if (!result) {
        result = NewFileItems();
        result->toolError = "out of memory while copying an item";
    }
    bool failed = false;
    return MakeResult(given, std::move(result), failed);
}

// An instance made by ReadMany.__new__ alone is refused.
namespace {
ReadMany& ReadManyOf(py::handle self) { return SetUpInstance<ReadMany>(self, "zarvo.ReadMany"); }
}  // namespace

void BindReadMany(py::module_& module) {
    py::class_<ReadMany>(module, "ReadMany",
                         "The iterator of zarvo.read_many(): one Tags or zarvo.Error a path, in order.")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](py::handle self) { return ReadManyOf(self).Next(); })
        .def("close", [](py::handle self) { ReadManyOf(self).Close(); },
             "Stops the reading threads; the iterator then ends. Paths not yet taken stay in the iterator given.");
}

}  // namespace zpy
