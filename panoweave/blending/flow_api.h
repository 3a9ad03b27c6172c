/* Exported controls of the seam flow: the process-wide flow scale and the
 * release of the stored seam flows at the end of a shot; and four flow
 * utilities for integrators: the flow between two pictures cut to a centred
 * band, the negated vertical displacement of a flow, the mean displacement
 * over a centred window, and the feathering of a picture's alpha channel. */
#ifndef PANOWEAVE_BLENDING_FLOW_API_H
#define PANOWEAVE_BLENDING_FLOW_API_H

#include "pw_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Scale by which the flow estimation shrinks the strips (0.5 at load). Set it
 * only while no seam warp runs. */
PW_EXPORT extern float g_downscaleFactor;
PW_EXPORT void Set_g_downscaleFactor(float factor);

/* Frees all 32 in-memory flow slots and removes folder + "FLOWTEMP_%d.datatemp"
 * for slots 0 to 31 where present (folder ends in a separator; null skips the
 * files). */
PW_EXPORT void ReleaseGL_resources(const char* folder);

#ifdef __cplusplus
}

#include <opencv2/core.hpp>

/* The dense flow (CV_32FC2, x then y displacement) from the first picture to
 * the second (8-bit BGR or BGRA, of one size), cut to the centred band of
 * fraction/256 of the columns, rounded up to an even count (256: the whole
 * flow; a fraction outside 0 to 256 is taken as the nearest end). A dump
 * other than 0 also writes the whole flow, before the cut, as text files for
 * inspection into "../RELDLib/SaveFusionPath-保存重合区域/" (GBK bytes) of the
 * working folder, which is not created. Pictures of other types
 * or sizes, or a failure, leave flow empty. */
PW_EXPORT void computeOpticalFlowAndTiQUMiddle(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow, int fraction,
                                               int dump);

/* out = -(y displacement of flow) as CV_32F of flow's size; with floor set,
 * no value below floorValue. A flow that is not CV_32FC2 leaves out empty. */
PW_EXPORT void TiQu_y_fromFlow(cv::Mat& out, const cv::Mat& flow, bool floor, float floorValue);

/* The mean x and y displacement of flow (CV_32FC2) over its centred window of
 * fraction times its rows and columns (each rounded up to an even count, at
 * most the flow's size), truncated to ints; (0, 0) for an empty window or a
 * flow of another type. */
PW_EXPORT void CalcMovexMoveyFromFlow(cv::Mat& flow, float fraction, int& moveX, int& moveY);

/* A copy of a 4-channel picture whose alpha channel is eroded by a cross of
 * radius and blurred by a Gaussian of radius x radius pixels. An even radius
 * is taken as the next odd one, a radius below 1 as 1. A picture without
 * four channels comes back unchanged; a failure (no memory) gives an empty
 * picture. */
PW_EXPORT cv::Mat featherAlphaChannel(const cv::Mat& picture, int radius);
#endif

#endif
