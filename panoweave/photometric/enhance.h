/* Unsharp masking with a soft threshold, shared by the exposure fusion and the
 * dark-night-scene test. */
#ifndef PANOWEAVE_PHOTOMETRIC_ENHANCE_H
#define PANOWEAVE_PHOTOMETRIC_ENHANCE_H

#include <opencv2/core.hpp>

/* Sharpens a CV_8UC3 picture in place against its Gaussian blur (sigma 3):
 * differences of at least threshold get the full amount, smaller ones are
 * damped quadratically. Anything else is left unchanged. Always returns 0. */
int En_UnsharpMasking(cv::Mat& picture, float threshold, float amount);

#endif
