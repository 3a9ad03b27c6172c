/* Waves of lens-row jobs: every job of a wave on a thread of its own
 * (inline when a thread cannot start), all joined before the next step, and
 * the caller's progress counter moved after each start. */
#ifndef PANOWEAVE_PIPELINE360_LENS_ROW_WAVES_H
#define PANOWEAVE_PIPELINE360_LENS_ROW_WAVES_H

#include "imagecore/forked_job.h"
#include "pipeline360/lens_row_geometry.h"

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

// Runs entry on every job on a thread of its own and joins them all.
template <class Job>
void runLensRowWave(Job* jobs, int count, void* (*entry)(void*), const LensRowProgress& progress) {
    ForkedJob threads[kMaxChartCameras];
    for (int i = 0; i < count && i < kMaxChartCameras; ++i) {
        Job* job = &jobs[i];
        threads[i].start([entry, job] { entry(job); });
        progress.started();
    }
    for (int i = 0; i < count && i < kMaxChartCameras; ++i) threads[i].join();
}

inline bool lensRowPicturesGiven(const LensRowPictures& io) {
    return io.pictures != nullptr && io.strides != nullptr && io.output != nullptr;
}

#endif
