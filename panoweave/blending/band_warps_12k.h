/* Seam warps of the six-picture stitch: two neighbouring pictures, already
 * mapped into one frame and cut to their overlap, are warped towards each
 * other along their dense flow by an amount that grows across a seam band
 * given as a mask, and cross-faded inside the band. The horizontal form
 * joins a pair side by side (the band crossed from left to right, row by
 * row), the vertical form a pair one above the other (the band crossed from
 * top to bottom, column by column). */
#ifndef PANOWEAVE_BLENDING_BAND_WARPS_12K_H
#define PANOWEAVE_BLENDING_BAND_WARPS_12K_H

#include <vector>

#include <opencv2/core.hpp>

/* The seam-detection modes of the vertical form: the band is searched from
 * the bottom (4) or from the top (5) of each column. */
enum BandSeamMode : int { BAND_SEAM_FROM_BOTTOM = 4, BAND_SEAM_FROM_TOP = 5 };

/* The two forms. All pictures of one call have one size: first and second
 * picture 8-bit BGR (left or top picture first), their validity masks and
 * the seam mask 8-bit one-channel (validity below 128: no content; seam mask
 * above 128: the band). out receives the 8-bit BGR result. With release 1
 * the pictures and validity masks are emptied as soon as they are used; the
 * seam mask is always emptied. seamMode is used by the vertical form only.
 * Returns a SeamWarpResult; a refusal (null or mismatched pictures) changes
 * nothing. */
int OpticalFlowWarp_Hori(int seamMode, cv::Mat* first, cv::Mat* second, cv::Mat* firstMask, cv::Mat* secondMask,
                         cv::Mat* seamMask, cv::Mat* out, int release);
int OpticalFlowWarp_Vert(int seamMode, cv::Mat* first, cv::Mat* second, cv::Mat* firstMask, cv::Mat* secondMask,
                         cv::Mat* seamMask, cv::Mat* out, int release);

/* Along which axis the band is crossed. */
enum class BandAxis {
    kAlongRows,   /* horizontal form: per row, the band's first and last column */
    kAlongColumns /* vertical form: per column, the band's first and last row */
};

/* Per row: the first and the last column above 128; (-1, -1) without. */
std::vector<cv::Point> horizontalSeamList(const cv::Mat& seamMask);

/* Per column, for modes 4 and 5 after closing seamMask in place with a 5 x 5
 * rectangle: the band's first and last row (see BandSeamMode). A column
 * without band gets (0, 0) in mode 4 and (rows - 1, rows - 1) in mode 5;
 * other modes give (0, 0) for every column. */
std::vector<cv::Point> verticalSeamList(int seamMode, cv::Mat& seamMask);

/* Alpha 0 wherever mask (8-bit, one channel, bgra's size) is below 128. */
void cutMaskOutOfAlphaChannel(cv::Mat& bgra, const cv::Mat& mask);

/* A colour sample of a 4-channel 8-bit picture at (x, y), bilinear in
 * 1/32 pixel with integer weights; black when the cell is outside. */
cv::Vec3b sampleBilinear32(const cv::Mat& bgra, float x, float y);

/* The warped and cross-faded pair (out: 8-bit BGR of the pictures' size)
 * from the two BGRA pictures, their flow (CV_32FC2) and the seam list.
 * Returns false when a parallel stripe failed. */
bool warpAcrossBand(const cv::Mat& first, const cv::Mat& second, const cv::Mat& flow,
                    const std::vector<cv::Point>& seams, BandAxis axis, cv::Mat& out);

#endif
