/* Running the jobs of the real-time job tables (m_DataForThread and
 * m_DataForThreadYColor, stitchers_api.h). Nothing in the library waits for
 * a worker that may never come: the jobs of one stage run on threads forked
 * and joined here (a thread that cannot be started runs its job inline), so
 * a stage has ended when the runner returns. */
#ifndef PANOWEAVE_STITCHERS_REALTIME_JOBS_H
#define PANOWEAVE_STITCHERS_REALTIME_JOBS_H

#include <functional>

// Runs job(0) .. job(count - 1), each on its own joined thread but the last,
// which runs on the caller's. count is taken into 0..16.
void runJobsAndWait(int count, const std::function<void(int)>& job);

/* Remaps slots 0..count-1 of m_DataForThread (CalcTransformImage) and waits
 * for them; a slot's done byte is set when its remap succeeded. */
void runRemapJobs(int count);

// How a plane job changes its plane.
enum class PlaneJobKind {
    kShift,  // sample - offset, clamped to 0..255 (AdjustYuv)
    kGain,   // sample x gain through a table (AdjustYuv_Multi)
};
// Runs slots 0..count-1 of m_DataForThreadYColor and waits for them.
void runPlaneJobs(int count, PlaneJobKind kind);

// Fills plane slot j for a block of the given plane.
void setPlaneJob(int j, unsigned char* plane, int width, int height, int stride, int offset, float gain);

#endif
