/* Exported Laplacian-pyramid blends of float and 8-bit pictures. */
#ifndef PANOWEAVE_BLENDING_FLOAT_BLEND_API_H
#define PANOWEAVE_BLENDING_FLOAT_BLEND_API_H

#include <opencv2/core.hpp>

#include "pw_export.h"

/* Blends two three-channel float pictures of one size under a float mask of
 * that size (1 takes left, 0 takes right) over levels pyramid levels (1 to
 * 32). An empty picture when the sizes differ, a level count is outside that
 * range, or the blend fails. */
PW_EXPORT cv::Mat_<cv::Vec3f> LaplacianBlend_useCLASS(const cv::Mat_<cv::Vec3f>& left, const cv::Mat_<cv::Vec3f>& right,
                                                      const cv::Mat_<float>& mask, int levels);

/* Joins two 8-bit three-channel pictures of one size that meet edge to edge:
 * a is extended by pad mirrored columns on its right, b by pad on its left
 * (reflect-101), and the two are blended half and half (a left of column
 * (cols + pad) / 2, b from it on) into out, cols + pad columns wide. out is
 * left empty for pictures of different sizes or types, a negative pad, a
 * padded width below 10 columns, or a failure. */
PW_EXPORT void DuoFenBianlvRongHe_cInterface(cv::Mat& a, cv::Mat& b, int pad, cv::Mat& out, int levels);

#endif
