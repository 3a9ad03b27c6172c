/* Failures of the workers of the lens-row processes and of the zenith
 * fusion, carried to the stitching driver that started them.
 *
 * The processes and fusions keep their void results and let no exception
 * out, so a worker that throws or runs out of memory would leave its band
 * or the top unfused without a word. A driver therefore watches its own
 * thread with a WorkerFailureWatch while it runs them: the wave runners
 * read the error of every job they join, and the guards of the processes
 * and fusions, which run on the driver's thread, note what they catch. A
 * driver whose watch saw a failure returns kWorkerFailed instead of 0. A
 * process called without a watch notes its failures nowhere. */
#ifndef PANOWEAVE_PIPELINE360_WORKER_FAILURES_H
#define PANOWEAVE_PIPELINE360_WORKER_FAILURES_H

#include <cstddef>

#include "imagecore/forked_job.h"
#include "pipeline8k/Parvex_w9k.h"

// A driver's result when a worker failed: the job stopped on an internal
// failure (memory ran out).
constexpr int kWorkerFailed = PARVEX_INTERNAL;

// Sees every failure noted on its thread while it lives (watches nest).
class WorkerFailureWatch {
public:
    WorkerFailureWatch();
    ~WorkerFailureWatch();
    WorkerFailureWatch(const WorkerFailureWatch&) = delete;
    WorkerFailureWatch& operator=(const WorkerFailureWatch&) = delete;

    bool failed() const { return failed_; }
    // code, or kWorkerFailed when a worker failed.
    int result(int code) const { return failed_ ? kWorkerFailed : code; }

private:
    friend void noteWorkerFailure();
    WorkerFailureWatch* outer_;
    bool failed_ = false;
};

// Notes a failure in every watch of the calling thread.
void noteWorkerFailure();

// Joins the first count threads, noting each job that ended on an exception.
void joinNotingFailures(ForkedJob* threads, size_t count);

// As guardedVoid (export_guard.h), noting what it catches as a failure.
template <class Body>
void guardedWork(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        noteWorkerFailure();
    }
}

/* Ends a worker whose older seam warp of flow slot `slot` gave `code`:
 * throws on SEAMWARP_FAILED (an exception, such as memory running out,
 * stopped the warp) and for the slot of failWorkersOfFlowSlot. A refusal
 * (SEAMWARP_BAD_INPUT) is left to the caller. */
void throwIfWarpFailed(int slot, int code);

// Throws for the slot of failWorkersOfFlowSlot: the failure a worker without
// a warp (a linear seam) meets when its memory cannot be had.
void throwIfWorkerMeantToFail(int slot);

/* Test support, not exported: from now on every seam or zenith job of flow
 * slot `slot` fails as when its memory cannot be had (a lens-row seam uses
 * its seam's slot, a common-buffer or low-memory seam its left lens, the
 * zenith plane 12 and the zenith strip 11); -1 ends it. */
void failWorkersOfFlowSlot(int slot);

#endif
