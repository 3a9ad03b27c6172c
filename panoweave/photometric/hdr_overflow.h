/* Overflow elimination and histogram optimisation of a fused luminance held in
 * 16-bit fixed point (one grey level = scale units), the well-exposedness
 * table and the fixed-point grey of 16-bit colour pictures. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_OVERFLOW_H
#define PANOWEAVE_PHOTOMETRIC_HDR_OVERFLOW_H

#include <opencv2/core.hpp>

/* table[v] = exp(-(v - centre)^2 / 5202) for v = 0..255; a centre outside
 * 0..255 leaves the table as it is. */
void HDR_ExpLUT4Exp(float* table, int centre);

/* Grey (BT.601 weights, 14-bit fixed point) of a 16-bit signed picture of three
 * or more channels into a CV_16SC1 picture of its size. */
void HDR_Gray_S16(cv::Mat& src, cv::Mat& dst);

/* Corrects a CV_16S fused picture (one or three channels) in place: lifts the
 * dark end when many samples lie below a negative floor, and compresses the
 * samples at or above 200 grey levels into 200..255, never below
 * referenceGrey (8-bit, same size) at that pixel. */
void HDR_MSFHistOpti(cv::Mat& fused, cv::Mat& referenceGrey, int scale);

/* The dark pass (range 80 and unit = scale in the merge). */
void HDR_NegOverflowEliminate(cv::Mat& fused, cv::Mat& luminance, int range, int unit);

/* The bright pass. */
void HDR_PosOverflowEliminate(cv::Mat* fused, cv::Mat* luminance, cv::Mat* referenceGrey, int scale);

#endif
