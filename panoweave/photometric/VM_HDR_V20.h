/* Second-generation exposure fusion: two exposures of one scene, held as raw
 * frame files, and a third made by brightening the first, fused colour
 * channel by colour channel into one 8-bit BGR picture; the dark and bright
 * overflow is then corrected against a reference frame, the highlights are
 * dimmed and the result is scaled back to 8 bits. */
#ifndef PANOWEAVE_PHOTOMETRIC_VM_HDR_V20_H
#define PANOWEAVE_PHOTOMETRIC_VM_HDR_V20_H

#include <vector>

#include <opencv2/core.hpp>

#include "photometric/VM_HDR.h"

/* Request of one second-generation fusion; the caller owns it. */
struct HDRParameters_v20 {
    const char (*paths)[512]; /* raw frame files: [0] and [1] the exposures, also the reference */
    void* reserved;           /* not read by this generation */
    int frameCount;           /* 2; not consulted: exactly two raw frames are read */
    cv::Size frameSize;       /* size of every raw frame (width x height x 3 bytes) and of the result */
    int channels;             /* 3; not consulted: raw frames are 8-bit BGR */
    int referenceIndex;       /* 0 or 1: the path-table entry of the overflow optimisation's reference */
    int mode;                 /* 1: 11 pyramid levels and no highlight dimming; else derived levels, dimming */

    HDRParameters_v20();
};

/* Reads the two raw frames, fuses them with the brightened third into out
 * (8-bit BGR of the frame size) and reports 5, 20, 35, 50, 65, 70, 75, 85 and
 * 100. 0; HDR_ERR_NULL_REQUEST; HDR_ERR_REQUEST (no path table, a reference
 * index other than 0 or 1, or a frame size that is not positive; nothing
 * read); HDR_ERR_FRAME_FILE (a frame file missing or short, at the start or
 * when re-read); HDR_ERR_EMPTY_OUTPUT (the fusion failed, for example for
 * want of memory). Progress 100 follows every failure after progress 5. out
 * is written only on success; no exception leaves the call. */
int HDR_Process_v20(HDRParameters_v20* request, cv::Mat& out, HdrProgressFn progress);

/* The merge (HDR_Fusion_v20) and the stages after it on the three frames in
 * memory: dimming, progress 85, scaling into out. Codes as above. */
int HDR_ExpFusion_MSF_v20(HDRParameters_v20* request, std::vector<cv::Mat>& frames, cv::Mat& out,
                          HdrProgressFn progress);

#endif
