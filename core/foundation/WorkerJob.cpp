/*
 * Runs function objects on pthreads and tracks each through a job slot's atomic status byte. A
 * start joins the slot's previous thread, marks it running and spawns; the worker ends through
 * jobFinish or jobFail, and a reset joins it and returns the slot to idle. The release store of
 * the final status publishes what the worker wrote before it.
 */
#include "core/foundation/WorkerJob.hpp"

#include <cerrno>
#include <memory>
#include <utility>

namespace ridaz {

// Clearing the source's flag leaves exactly one object that will join the thread.
WorkerThread::WorkerThread(WorkerThread&& other) noexcept
    : handle(other.handle), joinable(std::exchange(other.joinable, false)) {}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
    if (this != &other) {
        // The thread held so far must be joined before its handle is overwritten, so this
        // assignment can block until that body ends.
        joinWorkerThread(*this);
        handle = other.handle;
        joinable = std::exchange(other.joinable, false);
    }
    return *this;
}

WorkerThread::~WorkerThread() { joinWorkerThread(*this); }

namespace {

// The heap block handed to the new thread; the thread frees it when the body ends.
void* runBody(void* block) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(block));
    (*body)();
    return nullptr;
}

// Thread attributes, destroyed when they go out of scope.
struct ThreadAttributes {
    pthread_attr_t attr{};
    // Set only once pthread_attr_init succeeded, so that the early returns destroy initialised
    // attributes and nothing else.
    bool ready = false;
    ~ThreadAttributes() {
        if (ready) pthread_attr_destroy(&attr);
    }
};

// The pthread calls return their error code directly, so the code is passed in and errno is not
// read.
Error spawnError(int code) {
    if (code == ENOMEM) return Error::OutOfMemory;
    if (code == EAGAIN) return Error::SystemResources;
    return Error::Unexpected;
}

}  // namespace

Result<WorkerThread> spawnWorkerThread(std::function<void()> body) {
    ThreadAttributes attributes;
    if (int rc = pthread_attr_init(&attributes.attr); rc != 0) return fail(spawnError(rc));
    attributes.ready = true;
    if (int rc = pthread_attr_setstacksize(&attributes.attr, kWorkerStackSize); rc != 0) return fail(spawnError(rc));
    if (int rc = pthread_attr_setguardsize(&attributes.attr, kWorkerGuardSize); rc != 0) return fail(spawnError(rc));
    std::unique_ptr<std::function<void()>> block;
    try {
        block = std::make_unique<std::function<void()>>(std::move(body));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    WorkerThread thread;
    // On failure the unique_ptr still owns the block and frees it. On success the worker may
    // already have freed it, and release() only forgets the pointer.
    if (int rc = pthread_create(&thread.handle, &attributes.attr, runBody, block.get()); rc != 0)
        return fail(spawnError(rc));
    block.release();  // the thread owns it now
    thread.joinable = true;
    return thread;
}

void joinWorkerThread(WorkerThread& thread) {
    if (!thread.joinable) return;
    int rc = pthread_join(thread.handle, nullptr);
    require(rc == 0, "joinWorkerThread: pthread_join failed");
    thread.joinable = false;
}

JobStatus jobStatus(const WorkerJob& job) {
    // Pairs with the release store in jobFinish: whoever reads done or failed here also sees the
    // results and error text written before it.
    std::uint8_t value = job.status.load(std::memory_order_acquire);
    require(value <= static_cast<std::uint8_t>(JobStatus::failed), "jobStatus: status byte out of range");
    return static_cast<JobStatus>(value);
}

Status jobStart(WorkerJob& job, std::function<void()> body) {
    require(jobStatus(job) != JobStatus::running, "jobStart: the slot is still running");
    // A final status becomes visible before the worker has returned from its refresh call, so this
    // may wait for that last stretch.
    joinWorkerThread(job.thread);
    job.error.clear();
    // Stored before the spawn, because a quick worker could finish first and its done would then
    // be overwritten by running.
    job.status.store(static_cast<std::uint8_t>(JobStatus::running), std::memory_order_release);
    auto thread = spawnWorkerThread(std::move(body));
    if (!thread) {
        job.error = errorName(thread.error());
        job.status.store(static_cast<std::uint8_t>(JobStatus::failed), std::memory_order_release);
        return fail(thread.error());
    }
    job.thread = std::move(*thread);
    return {};
}

void jobFinish(WorkerJob& job, JobStatus status, const Refresh& refresh) {
    require(status == JobStatus::done || status == JobStatus::failed, "jobFinish: a job ends done or failed");
    // The status goes first; a GUI thread woken earlier could still read running and miss the
    // result.
    job.status.store(static_cast<std::uint8_t>(status), std::memory_order_release);
    refreshNow(refresh);
}

void jobFail(WorkerJob& job, std::string_view error, const Refresh& refresh) {
    job.error.assign(error);
    jobFinish(job, JobStatus::failed, refresh);
}

void jobReset(WorkerJob& job) {
    require(jobStatus(job) != JobStatus::running, "jobReset: the slot is still running");
    joinWorkerThread(job.thread);
    job.status.store(static_cast<std::uint8_t>(JobStatus::idle), std::memory_order_release);
}

}  // namespace ridaz
