/* Failures of the lens-row and zenith workers (worker_failures.h). */
#include "pipeline360/worker_failures.h"

#include <atomic>
#include <new>
#include <stdexcept>

#include "blending/OpticalFlowWarp.h"

namespace {

// The innermost watch of each thread; watches are made and ended on one thread.
thread_local WorkerFailureWatch* t_innermostWatch = nullptr;

constexpr int kNoSlot = -1;
// The flow slot that failWorkersOfFlowSlot makes fail; -1 fails none. It is atomic because workers
// on other threads read it while a test sets it.
std::atomic<int> g_failingSlot{kNoSlot};

}  // namespace

// Pushes this watch as the thread's innermost and keeps the previous one, so the destructor can
// restore it. Watches must end in reverse order of creation.
WorkerFailureWatch::WorkerFailureWatch() : outer_(t_innermostWatch) { t_innermostWatch = this; }

WorkerFailureWatch::~WorkerFailureWatch() { t_innermostWatch = outer_; }

void noteWorkerFailure() {
    // Marks the innermost watch and each enclosing one, so every nested driver sees the failure.
    for (WorkerFailureWatch* watch = t_innermostWatch; watch != nullptr; watch = watch->outer_) watch->failed_ = true;
}

void joinNotingFailures(ForkedJob* threads, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        threads[i].join();
        if (threads[i].error()) noteWorkerFailure();
    }
}

void throwIfWorkerMeantToFail(int slot) {
    // Throws bad_alloc, as a worker that ran out of memory would.
    if (slot != kNoSlot && slot == g_failingSlot.load()) throw std::bad_alloc();
}

void throwIfWarpFailed(int slot, int code) {
    throwIfWorkerMeantToFail(slot);
    if (code == SEAMWARP_FAILED) throw std::runtime_error("the seam warp stopped on a failure");
}

void failWorkersOfFlowSlot(int slot) { g_failingSlot.store(slot); }
