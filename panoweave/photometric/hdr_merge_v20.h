/* The second fusion generation's merge: N colour exposures blended by
 * weighted Laplacian pyramids, each colour channel on its own, into a 16-bit
 * fixed-point picture (pixel value x scale). The exposures before the last
 * are re-read from their raw frame files as the blend goes, so that only one
 * full-size exposure is in memory beside the weight maps; the histogram and
 * overflow optimisation against a reference frame ends the merge. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_MERGE_V20_H
#define PANOWEAVE_PHOTOMETRIC_HDR_MERGE_V20_H

#include <vector>

#include <opencv2/core.hpp>

#include "photometric/VM_HDR.h"

/* Reads byteCount bytes of the file at path into destination (T is the
 * element type of the picture; made for unsigned char). 0, or
 * HDR_ERR_FRAME_FILE when the file cannot be opened or holds fewer bytes. */
template <typename T>
int Util_ReadImageFromBin_v20(unsigned long byteCount, void* destination, const char* path);

/* frame = the raw frame file named by a 512-byte path-table entry: rows of
 * width x 3 bytes, top to bottom, no header; anything beyond is ignored.
 * 0, or HDR_ERR_FRAME_FILE (frame released) when the entry is not a
 * terminated path, or the file cannot be opened or is shorter. */
int readRawFrame(const char* entry, cv::Size size, cv::Mat& frame);

/* Pyramid levels above the base: `levels` itself, or for -1 the log2 of the
 * shorter side (formed in float, truncated) less one, at least 0. */
int fusionLevelCount_v20(cv::Size frameSize, int levels);

/* Merges the frames (8-bit BGR, one size, N >= 2) into out (CV_16SC3, values
 * x scale). Frame j < N - 1 is re-read from paths[j]; the frame at
 * paths[referenceIndex] (0 <= referenceIndex < N - 1) guides the overflow
 * optimisation. Reports 20 once the weights exist, 20 + 15 k after the k-th
 * frame, 70 after the blend and 75 at the end. The frames are released.
 * 0; HDR_ERR_REQUEST for unusable arguments (nothing done); the reader's
 * HDR_ERR_FRAME_FILE. out is written only on success. */
int HDR_Fusion_v20(std::vector<cv::Mat>& frames, cv::Mat& out, const char (*paths)[512], int scale,
                   HdrProgressFn progress, int levels, int referenceIndex);

/* The same merge with one accumulator pyramid for all frames and channels,
 * collapsed once: faster, it may differ by rounding. It leaves the last frame
 * of the vector to the caller. */
int HDR_Fusion_Fast_v20(std::vector<cv::Mat>& frames, cv::Mat& out, const char (*paths)[512], int scale,
                        HdrProgressFn progress, int levels, int referenceIndex);

#endif
