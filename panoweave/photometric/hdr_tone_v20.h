/* The second fusion generation's per-pixel stages around the merge: the
 * brightening curve that makes the third exposure, the dimming of bright but
 * unclipped regions of the fused picture, and its scaling back to 8 bits. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_TONE_V20_H
#define PANOWEAVE_PHOTOMETRIC_HDR_TONE_V20_H

#include <opencv2/core.hpp>

/* destination = every byte of the 8-bit source mapped through the
 * brightening curve (lut4LightUp); made with the source's size and type. */
void CurveCorrect_v20(const cv::Mat& source, cv::Mat& destination);

/* Darkens, in place, the pixels of a CV_16SC3 fused picture whose blurred
 * luminance lies strictly between 140 and 255 grey levels, through the power
 * curve 255 s (l / 255 s)^g with g = 2.2^((l - 140 s) / 140 s), keeping each
 * pixel's channel ratios. Nothing for mode 1 or a scale below 1. */
void HDR_BrightnessOpti_v20(cv::Mat& fused, int scale, int mode);

/* destination (8-bit, the source's size and channel count; made when it is
 * not) = every CV_16S sample / scale, rounded and saturated. Nothing for a
 * scale below 1. */
void Util_ImgScale_v20(cv::Mat& source, cv::Mat& destination, int scale);

#endif
