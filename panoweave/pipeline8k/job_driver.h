/* The job behind the stitch export: split the camera file of the work
 * folder, unpack the lens calibration, stitch one, two or three exposure
 * sets by photo count and HDR mode, fuse them, write the panorama with the
 * source's metadata and report each moment to the job's clean-up. Also the
 * pipeline switches, the log sink and the progress mappers of the
 * exposure-set stages. */
#ifndef PANOWEAVE_PIPELINE8K_JOB_DRIVER_H
#define PANOWEAVE_PIPELINE8K_JOB_DRIVER_H

#include <atomic>
#include <functional>
#include <string>

#include "metadata/work_folder.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/job_cleanup.h"
#include "pipeline8k/pipeline_state.h"
#include "pipeline8k/stitching.h"

/* Multiband join of the zenith and the cap (true at load). */
extern std::atomic<bool> G_isAppUseMultiBand_w9k;
/* Saving of intermediate pictures (false at load; read by nothing here). */
extern std::atomic<bool> G_isSaveJPGMiddle;
/* Log sink of Print_w9k (null at load). */
extern std::atomic<ParvexPrintFn> gPrint_w9k;
/* Caller's progress callback of the running HDR stitch, read by the stage
 * mappers. */
extern std::atomic<StitchProgressFn> ghdr20_SAMLLMEMfnStitchProgressw9k_;

/* Stitches the folder's camera file into its panorama: a code of
 * ParvexResult, or a code passed through from the unpack, the fusion or the
 * metadata finishing. Reports its moments to cleanup, which removes the work
 * files. */
int Server_run_8k(const WorkFolder& work, StitchProgressFn progress, int levelling, JobCleanup& cleanup);

/* Splits the folder's camera file into the folder, parses its maker note
 * into g_pMarkerNote, writes its little chart and reads the HDR mode and
 * fusion option (0 without a maker note). 0, or -1 when the file cannot be
 * split or its little chart cannot be written whole. */
int FenJie1to4(const WorkFolder& work, int* photoCount, int* hdrMode, int* fusionOption, LensPositions positions);

/* Unpacks the little chart into the optimised lens records, the match and
 * the lens parameters: the unpack's code. */
int release_littlec_w9k(const WorkFolder& work);

/* One exposure set (the four names) into the panorama with the contrast
 * curve; the caller's progress unchanged. */
int StitchAPic_LDR_w9k(const std::string names[kStitchLensCount], const WorkFolder& work, int levelling,
                       StitchProgressFn progress);

/* Two (8 photos) or three (12 photos) exposure sets fused into the
 * panorama; the end of the sets is reported to cleanup. */
int StitchAPic_hdr20_w9k_2_IMAGE(const WorkFolder& work, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress, JobCleanup& cleanup);
int StitchAPic_hdr20_w9k_3_IMAGE(const WorkFolder& work, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress, JobCleanup& cleanup);

/* Runs the body of an export; an exception that escapes it drops the job's
 * process-wide state (maker-note record, seam flows held in memory, cached
 * remap map) and gives PARVEX_INTERNAL. The body's JobCleanup removes the
 * work files. */
int runJobGuarded(const std::function<int()>& body) noexcept;

/* Stage mappers: offset + p * span / 100 of the stage's own percentage p to
 * the stored callback. */
void w9k_setjindu_hdr20_0(int percent);
void w9k_setjindu_hdr20_1(int percent);
void w9k_setjinduStitchAPic_hdr20_SAMLLMEM_2(int percent);
void w9k_setjindu_hdr20_0_3_IMAGE(int percent);
void w9k_setjindu_hdr20_1_3_IMAGE(int percent);
void w9k_setjindu_hdr20_2_3_IMAGE(int percent);
void w9k_setjindu_hdr20_rh_3_IMAGE(int percent);

#endif
