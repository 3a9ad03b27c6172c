/* Waves of lens-row jobs: every job of a wave on a thread of its own
 * (inline when a thread cannot start), all joined before the next step, and
 * the caller's progress counter moved after each start. A job's body may
 * throw: the runner reads every joined job's error and notes it as a failed
 * worker (worker_failures.h). */
#ifndef PANOWEAVE_PIPELINE360_LENS_ROW_WAVES_H
#define PANOWEAVE_PIPELINE360_LENS_ROW_WAVES_H

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "imagecore/forked_job.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/worker_failures.h"

// Adds total / divisor to the caller's counter, when given, per step.
class LensRowProgress {
public:
    LensRowProgress(int* counter, int total, int divisor) : counter_(counter), step_(total / divisor) {}
    void started() const {
        if (counter_ != nullptr) *counter_ += step_;
    }

private:
    int* counter_;
    int step_;
};

// Runs body on every job on a thread of its own and joins them all.
template <class Job>
void runLensRowWave(Job* jobs, int count, void (*body)(Job*), const LensRowProgress& progress) {
    ForkedJob threads[kMaxChartCameras];
    const int started = std::clamp(count, 0, kMaxChartCameras);
    for (int i = 0; i < started; ++i) {
        Job* job = &jobs[i];
        threads[i].start([body, job] { body(job); });
        progress.started();
    }
    joinNotingFailures(threads, static_cast<size_t>(started));
}

// Rows [first, first + count) of a strip or a linear seam band; the rows of
// such a job are independent of each other.
inline _Get_Part_ImgData_bilinear lensRowJobRows(_Get_Part_ImgData_bilinear job, int first, int count) {
    job.chartRect.y += first;
    job.chartRect.height = count;
    job.dstRect.y += first;
    job.dstRect.height = count;
    return job;
}
inline _RH_Data_struct_bilinear lensRowJobRows(_RH_Data_struct_bilinear job, int first, int count) {
    for (ReldRect* rect : {&job.rectA, &job.rectB, &job.outputRect}) {
        rect->y += first;
        rect->height = count;
    }
    return job;
}
inline int lensRowJobRowCount(const _Get_Part_ImgData_bilinear& job) { return job.chartRect.height; }
inline int lensRowJobRowCount(const _RH_Data_struct_bilinear& job) { return job.rectA.height; }

/* As runLensRowWave, but each job's rows are cut into pieces, each piece on a
 * thread of its own, so that a wave of N jobs fills the machine's cores. Only
 * for jobs whose rows are independent (strips and linear seam bands, not
 * flow fusions). */
template <class Job>
void runLensRowWaveInRowPieces(const Job* jobs, int count, void (*body)(Job*), const LensRowProgress& progress) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int pieces = std::max(1, cores / std::max(count, 1));
    std::vector<Job> parts;
    parts.reserve(static_cast<size_t>(std::max(count, 0)) * pieces);
    std::vector<ForkedJob> threads(parts.capacity());
    size_t started = 0;
    for (int i = 0; i < count; ++i) {
        const int rows = lensRowJobRowCount(jobs[i]), cuts = rows > pieces ? pieces : 1;
        for (int k = 0; k < cuts; ++k) {
            const int first = static_cast<int>(static_cast<int64_t>(rows) * k / cuts);
            const int next = static_cast<int>(static_cast<int64_t>(rows) * (k + 1) / cuts);
            parts.push_back(cuts == 1 ? jobs[i] : lensRowJobRows(jobs[i], first, next - first));
            Job* part = &parts.back();
            threads[started++].start([body, part] { body(part); });
        }
        progress.started();
    }
    joinNotingFailures(threads.data(), started);
}

inline bool lensRowPicturesGiven(const LensRowPictures& io) {
    return io.pictures != nullptr && io.strides != nullptr && io.output != nullptr;
}

#endif
