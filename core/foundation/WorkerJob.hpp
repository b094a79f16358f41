// Job slots: how a worker thread hands its result to the GUI thread.
//
// The GUI thread checks that the slot is idle, stores running and spawns the
// worker. The worker writes its result fields, then stores done or failed
// with release order, then calls refresh so the GUI wakes. The GUI thread
// reads the status with acquire order each frame, joins the finished thread,
// shows the result and sets the slot back to idle. Workers copy what they act
// on when they start and never read state the GUI may change meanwhile.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/foundation/Error.hpp"

namespace ridaz {

// The status byte of a job slot; any other value is a programming fault.
enum class JobStatus : std::uint8_t { idle = 0, running = 1, done = 2, failed = 3 };

// Wakes the GUI thread from any thread; the window's refresh in the program,
// a counter or a condition variable in tests.
struct Refresh {
    void* context = nullptr;
    void (*wake)(void* context) = nullptr;
};

inline void refreshNow(const Refresh& refresh) {
    if (refresh.wake) refresh.wake(refresh.context);
}

// Worker stacks are large because the index edit and scan code keeps big
// records on the stack; the guard page area catches an overflow.
inline constexpr std::size_t kWorkerStackSize = 16u << 20;
inline constexpr std::size_t kWorkerGuardSize = 16u << 10;

// A joinable worker thread; joined when it goes out of scope.
struct WorkerThread {
    pthread_t handle{};
    bool joinable = false;

    WorkerThread() = default;
    WorkerThread(WorkerThread&& other) noexcept;
    WorkerThread& operator=(WorkerThread&& other) noexcept;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread();
};

// Starts `body` on a new thread with the workers' stack. Errors: OutOfMemory
// (thread attributes), SystemResources (the system refused the thread),
// Unexpected (anything else).
Result<WorkerThread> spawnWorkerThread(std::function<void()> body);

// Waits for the thread to end; nothing happens when it is not joinable.
void joinWorkerThread(WorkerThread& thread);

// One job slot: the thread, the status byte and the error text that every
// slot has. Slots with more result fields hold a WorkerJob beside them.
struct WorkerJob {
    std::atomic<std::uint8_t> status{0};
    std::string error;  // an error name or one of the workers' fixed texts; empty on success
    WorkerThread thread;  // last, so it is joined before the fields its worker writes go away
};

// The status with acquire order, as the GUI thread reads it.
JobStatus jobStatus(const WorkerJob& job);

// On the GUI thread: joins the slot's finished thread, clears the old error,
// stores running with release order and spawns `body`. A failed spawn stores
// the error's name and failed. A slot that is still running is a
// programming fault: the caller checks that first.
Status jobStart(WorkerJob& job, std::function<void()> body);

// In the worker: the result fields are written; store the final status with
// release order, then wake the GUI thread.
void jobFinish(WorkerJob& job, JobStatus status, const Refresh& refresh);

// In the worker: store an error name and failed, then wake the GUI thread.
void jobFail(WorkerJob& job, std::string_view error, const Refresh& refresh);

// On the GUI thread once the result was shown: join the thread and go idle.
void jobReset(WorkerJob& job);

}  // namespace ridaz
