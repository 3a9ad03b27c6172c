/* Enhancements of 8-bit BGR pictures: unsharp masking with a soft threshold,
 * a saturation boost in HLS space that spares reds and nearly grey colours,
 * and contrast curves built as natural cubic splines through a few control
 * points; with their supporting routines (HLS conversions, the spline
 * generator and its Gauss-Jordan solver, a clamp, a curve dump).
 *
 * The enhancements run row-parallel and return 0, or 6001 when the source is
 * empty or not CV_8UC3 (kEnhanceBadPicture). */
#ifndef PANOWEAVE_PHOTOMETRIC_ENHANCE_API_H
#define PANOWEAVE_PHOTOMETRIC_ENHANCE_API_H

#include <opencv2/core.hpp>

#include "pw_export.h"

enum { kEnhanceOk = 0, kEnhanceBadPicture = 6001 };

/* A curve point: input level, output level. */
struct ControlPoint {
    float x;
    float y;
};

/* Mode 1 sharpens src into dst against its Gaussian blur (sigma 3): a
 * difference d to the blur of at least threshold gets the full amount,
 * smaller ones (d / (2 threshold))^2 of it. An empty dst is created with
 * src's size and type before the type is checked. Other modes leave dst as
 * it was. A dst sharing src's pixels is sharpened from a copy of src. */
PW_EXPORT int En_UnsharpMasking(const cv::Mat& src, cv::Mat& dst, int mode, float threshold, float amount);

/* Mode 2 boosts the saturation of every pixel by factor with the adaptive
 * rule of En_SaturateAdjust_Apply4AS; other modes do nothing. dst is made
 * src's size and type when it is not; it may be src itself. */
PW_EXPORT int En_SaturateAdjust(cv::Mat& src, cv::Mat& dst, int mode, float factor);

/* One pixel (B, G, R at pixel) written as B, G, R at dst[offset ..]: the
 * saturation S becomes S (1 + k), at most 1, with k = factor lowered for
 * hues within 30 degrees of red and for S below 0.12. */
PW_EXPORT void En_SaturateAdjust_Apply4AS(unsigned char* pixel, unsigned char* dst, float factor, int offset);
/* The plain rule: S becomes S factor, at most 1. */
PW_EXPORT void En_SaturateAdjust_apply(unsigned char* pixel, unsigned char* dst, float factor, int offset);

/* hls = hue (degrees, 0 .. 360), lightness, saturation (0 .. 1) of the
 * pixel B, G, R; returns hls. */
PW_EXPORT float* Util_RGB2HLS(unsigned char* pixel, float* hls);
/* Writes B, G, R of hls at dst[offset], [offset + 1], [offset + 2]; a hue
 * below 0 or from 360 up (or not a number) writes nothing. */
PW_EXPORT void Util_HLS2RGB(float* hls, unsigned char* dst, int offset);

/* Maps src into dst through a contrast curve: strength 0 copies, otherwise
 * |strength| (at most 1) bends a curve of type 1 (shadows and highlights),
 * 2 (shadows only), 3 (highlights pulled back by blend, positive strength
 * and blend not 0 only), 4 (six points, midtones lifted for positive
 * strength) or 5 (a fixed brightening curve). Nearly grey pixels get less of
 * the curve, grey ones none. unused has no effect. A type outside 1 .. 5, or
 * type 3 with a negative strength or a blend of 0, gives 6001 with dst a
 * copy of src. dst may be src itself. */
PW_EXPORT int En_ContrastAdjust(const cv::Mat& src, cv::Mat& dst, float strength, float unused, int type, float blend);

/* curve[0 .. length - 1] = the natural cubic spline through the n points,
 * plus 0.5, clamped to 0 .. 255 and truncated. The points need strictly
 * increasing x (levels beyond the last point follow the last piece).
 * Nothing is written for fewer than 2 points, a length below 1, null
 * pointers or x not strictly increasing. */
PW_EXPORT void Util_CurveGen(ControlPoint* points, int n, int* curve, int length);

/* Brings the rows x columns matrix, given as row pointers, into reduced row
 * echelon form in place (Gauss-Jordan elimination). */
PW_EXPORT void Util_Reduced_row_echelon_form(double** matrix, int rows, int columns);

/* high above high, low below low, else value. */
PW_EXPORT double Util_Clamp(double value, double low, double high);

/* Debug dump: replaces "out.txt" of the working folder with the count values,
 * each followed by ", ". */
PW_EXPORT void Util_SaveCurve(int* curve, int count);

#endif
