/* The job behind the stitch export: split the camera file of the work
 * folder, unpack the lens calibration, stitch one, two or three exposure
 * sets by photo count and HDR mode, fuse them, write "mosaic.jpg" with the
 * source's metadata and clean the work folder. Also the pipeline switches,
 * the log sink and the progress mappers of the exposure-set stages. */
#ifndef PANOWEAVE_PIPELINE8K_JOB_DRIVER_H
#define PANOWEAVE_PIPELINE8K_JOB_DRIVER_H

#include <atomic>
#include <functional>
#include <string>

#include "pipeline8k/Parvex_w9k.h"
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

/* Stitches folder + "HE.jpg" into folder + "mosaic.jpg": a code of
 * ParvexResult, or a code passed through from the unpack, the fusion or the
 * metadata finishing. */
int Server_run_8k(const char* folder, StitchProgressFn progress, int levelling);

/* Splits folder + "HE.jpg" into the folder, parses its maker note into
 * g_pMarkerNote, writes its little chart as "littleChart.vm" and reads the
 * HDR mode and fusion option (0 without a maker note). 0 or -1. */
int FenJie1to4(const char* folder, int* photoCount, int* hdrMode, int* fusionOption, LensPositions positions);

/* Unpacks folder + "littleChart.vm" into "fc_yh_0.fc" .. "fc_yh_3.fc",
 * "Match.pa" and "LenPara.para": the unpack's code. */
int release_littlec_w9k(const char* folder);

/* One exposure set (the four names) into "mosaic.jpg" with the contrast
 * curve; the caller's progress unchanged. */
int StitchAPic_LDR_w9k(const std::string names[kStitchLensCount], const char* folder, int levelling,
                       StitchProgressFn progress);

/* Two (8 photos) or three (12 photos) exposure sets fused into
 * "mosaic.jpg". */
int StitchAPic_hdr20_w9k_2_IMAGE(const char* folder, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress);
int StitchAPic_hdr20_w9k_3_IMAGE(const char* folder, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress);

/* Runs the body of an export; an exception that escapes it drops the job's
 * process-wide state (maker-note record, seam flows of the folder, cached
 * remap map) and gives PARVEX_INTERNAL. folder may be null. */
int runJobGuarded(const char* folder, const std::function<int()>& body) noexcept;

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
