/* Second-generation histogram and overflow optimisation of a fused colour
 * picture held in 16-bit fixed point (pixel value x scale): the BT.709
 * luminance of such a picture, the dark side that stretches the darkest
 * values down to 0, and the bright side that packs the overflowing
 * luminances into the top grey levels, never below a reference exposure. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_OVERFLOW_V20_H
#define PANOWEAVE_PHOTOMETRIC_HDR_OVERFLOW_V20_H

#include <opencv2/core.hpp>

/* Luminance (0.0722, 0.7152, 0.2126 on channels 0, 1, 2, rounded) of a
 * CV_16S picture of three or more channels into a CV_16SC1 map of its size
 * (made when luminance is not one already). */
void Util_Lum_v20(cv::Mat& picture, cv::Mat& luminance);

/* Dark side, band in grey levels (80 in the merge): when more than 20000
 * luminances lie below a negative threshold t, every sample below band x
 * scale is stretched linearly so that t lands at 0. Nothing for band < 1. */
void NegOverflowEliminate_v20(cv::Mat& fused, cv::Mat& luminance, int band, int scale);

/* Bright side: with at least 2000 luminances above 255 grey levels and a
 * reference (8-bit, three channels, the fused picture's size) that is not
 * itself bright there, the luminances at or above 200 grey levels are packed
 * into 200..255 by a capped histogram, never below the reference's own
 * luminance; each pixel keeps its channel ratios. */
void PosOverflowEliminate_v20(cv::Mat& fused, cv::Mat& luminance, cv::Mat& reference, int scale);

/* The optimisation of the merge: the luminance once, then the dark side
 * (band 80) and the bright side on it. Nothing unless fused is CV_16SC3 and
 * the reference an 8-bit three-channel picture of its size. */
void MSFHistOpti_v20(cv::Mat& fused, cv::Mat& reference, int scale);

/* A bright-side-only variant: counts the luminances above 260 grey levels,
 * and also leaves the picture alone when they are fewer than a tenth of those
 * at or above 200. */
void HDR_HistOpti_MSF_v20(cv::Mat& fused, cv::Mat& reference, int scale);

#endif
