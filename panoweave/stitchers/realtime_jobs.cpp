/* The job tables of the real-time processes and their runner. */
#include "stitchers/realtime_jobs.h"

#include <algorithm>
#include <array>

#include "imagecore/forked_job.h"
#include "stitchers/brightness_adjust.h"
#include "stitchers/stitchers_api.h"
#include "tables/chart_layers.h"

// Process-wide remap table with one slot per camera; the caller fills the chart, source and
// destination of slots 0..count-1 before calling runRemapJobs, and reads each slot's done flag
// after it returns.
RemapJobSlot m_DataForThread[kMaxChartCameras];
PlaneJobSlot m_DataForThreadYColor[kMaxChartCameras];

void runJobsAndWait(int count, const std::function<void(int)>& job) {
    count = std::clamp(count, 0, kMaxChartCameras);
    if (count == 0) return;
    std::array<ForkedJob, kMaxChartCameras> workers;
    // Only count - 1 threads are forked, and job(count - 1) runs on the caller's thread, so one
    // job starts no thread; capturing job by reference holds because every worker is joined before
    // the function returns.
    for (int j = 0; j + 1 < count; ++j) workers[j].start([&job, j] { job(j); });
    job(count - 1);
    for (int j = 0; j + 1 < count; ++j) workers[j].join();
}

void runRemapJobs(int count) {
    // Done flags are cleared over the same clamped range the runner uses, so a slot whose remap
    // fails reads 0 afterwards instead of keeping an earlier run's 1.
    for (int j = 0; j < std::clamp(count, 0, kMaxChartCameras); ++j) m_DataForThread[j].done = 0;
    runJobsAndWait(count, [](int j) {
        RemapJobSlot& slot = m_DataForThread[j];
        if (CalcTransformImage(slot.chart, slot.source, slot.destination)) slot.done = 1;
    });
}

void runPlaneJobs(int count, PlaneJobKind kind) {
    for (int j = 0; j < std::clamp(count, 0, kMaxChartCameras); ++j) m_DataForThreadYColor[j].done = 0;
    runJobsAndWait(count, [kind](int j) {
        PlaneJobSlot& slot = m_DataForThreadYColor[j];
        // A slot with no plane is skipped and its done flag stays 0.
        if (slot.plane == nullptr) return;
        if (kind == PlaneJobKind::kShift)
            AdjustYuv(slot.plane, slot.width, slot.height, slot.stride, slot.offset);
        else
            AdjustYuv_Multi(slot.plane, slot.width, slot.height, slot.stride, slot.gain);
        slot.done = 1;
    });
}

// Both offset and gain are stored; the kind passed to runPlaneJobs decides which one is read
// (kShift reads offset, kGain reads gain).
void setPlaneJob(int j, unsigned char* plane, int width, int height, int stride, int offset, float gain) {
    PlaneJobSlot& slot = m_DataForThreadYColor[j];
    slot.plane = plane;
    slot.width = width;
    slot.height = height;
    slot.stride = stride;
    slot.offset = offset;
    slot.gain = gain;
}
