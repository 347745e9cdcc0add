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
    workers_.reserve(threadCount_);
    try {
        for (size_t i = 0; i < threadCount_; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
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
    // Topped up when an eighth of the window is free, in one step.
    if (exhausted_ || filled_ - head_ > window - window / 8) return;
    size_t added = 0;
    while (!exhausted_ && filled_ + added - head_ < window) {
        Slot& slot = slots_[(filled_ + added) % window];
        if (!PullPath(slot)) {
            exhausted_ = true;
            break;
        }
        ++added;
    }
    if (added == 0) return;
    size_t idle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        filled_ += added;
        idle = idleWorkers_;
    }
    // As many workers woken as there are new paths for.
    if (idle == 0) return;
    if (added >= idle) {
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
    if (stop_) return true;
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
        slot.done = true;
        if (consumerWaiting_ && index < wakeAt_ && ConsumerMayGo()) headDone_.notify_one();
    }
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
        if (!slot.done && !stop_) {
            consumerWaiting_ = true;
            wakeAt_ = head_ + std::max<size_t>(1, std::min(window / 8, filled_ - head_));
            lock.unlock();
            WaitForResults();
            lock.lock();
            consumerWaiting_ = false;
        }
        if (!slot.done) throw py::stop_iteration();
        result = std::move(slot.result);
        const bool overBudget = heldBytes_ >= maxHeldBytes_;
        if (result) heldBytes_ -= std::min(heldBytes_, result->HeldBytes());
        slot.done = false;
        ++head_;
        // Workers held back by the memory bound, or by the head they may
        // always take, go on now.
        wakeWorker = idleWorkers_ > 0 && (overBudget || claimed_ == head_) && HasWork();
    }
    if (wakeWorker) workReady_.notify_all();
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
