/* Process-wide state of the 8K stitching road that the exported entry points
 * and the stitch core share: the cancel flag, the pipeline switches and the
 * progress callback type. */
#ifndef PANOWEAVE_PIPELINE8K_PIPELINE_STATE_H
#define PANOWEAVE_PIPELINE8K_PIPELINE_STATE_H

#include <atomic>

#include "pw_export.h"

/* Progress callback: one int, the percentage done (0 to 100). May be null. */
typedef void (*StitchProgressFn)(int percent);

/* Cancel flag: ExitCurrentStitching sets it to 1 from any thread, the job
 * driver clears it at the start of every job, the stitch core polls it. One
 * byte, like the plain byte flag it replaces. */
PW_EXPORT extern std::atomic<unsigned char> g_ExitMosaic_w9k;
static_assert(sizeof(std::atomic<unsigned char>) == 1, "the cancel flag is one byte");

/* Vignetting removal of the lens pictures on (true at load). */
PW_EXPORT extern std::atomic<bool> G_isRemoveAnJiao_w9k;

/* Result codes of the stitch core. */
enum StitchCoreResult {
    kStitchOk = 0,
    kStitchLensPictureMissing = 12,    // a lens picture could not be read
    kStitchLensRecordMissing = 1111,   // the optimised lens record of lens 0 could not be read
    kStitchCalibrationInvalid = 1113,  // the lens or match parameters missing, short or inconsistent
    kStitchCancelled = 8778,           // the cancel flag was found set at a poll
};

#endif
