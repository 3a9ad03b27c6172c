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

/* The second fusion generation's expansion: the same kernel, borders, row
 * fixes and size check as HDR_PyrUp, whose result it is for every input. */
void HDR_PyrUp_v20(const cv::Mat& source, cv::Mat& target, const cv::Size& size = cv::Size());

/* Collapses a Laplacian pyramid in place: from the top down, the expansion
 * (HDR_PyrUp) of each level is added to the level below with 16-bit
 * saturation. Level 0 holds the sum; the other levels are released. */
void collapsePyramid(std::vector<cv::Mat>& levels);

/* OpenCV's own Gaussian pyramid (cv::pyrDown, reflected borders) of `levels`
 * reductions, in large-picture buffers; level 0 shares the source. */
std::vector<cv::Mat> opencvGaussianPyramid(const cv::Mat& source, int levels);

#endif
