/* Gaussian pyramid reduction and expansion for equirectangular panoramas: the
 * 5-tap binomial kernel with horizontal wrap-around, rows beyond the poles
 * taken from the neighbouring row turned by half a turn, and uniform pole rows
 * after an expansion. Depths 8U, 16S, 16U, 32F and 64F. */
#ifndef PANOWEAVE_PHOTOMETRIC_HDR_KERNELS_H
#define PANOWEAVE_PHOTOMETRIC_HDR_KERNELS_H

#include <vector>

#include <opencv2/core.hpp>

/* pyramid gets levels + 1 entries: [0] shares source, [i] reduces [i - 1] to
 * ((w + 1) / 2) x ((h + 1) / 2). An unsupported depth yields level 0 only. */
void HDR_buildPyramid(cv::Mat& source, std::vector<cv::Mat>& pyramid, int levels);

/* Expands source into destination of the given size (twice the source when a
 * side of size is not positive). An empty destination is created; one holding
 * data must already have a fitting size (2w or 2w +- 1) and the source's type.
 * Throws cv::Exception (StsAssert) when the sizes do not fit. */
void HDR_PyrUp(const cv::Mat& source, cv::Mat& destination, const cv::Size& size = cv::Size());

#endif
