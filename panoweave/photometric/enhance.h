/* Enhancements inside the library: the in-place unsharp masking that the
 * exposure fusion and the dark-night-scene test share, beside the exported
 * enhancements of enhance_api.h, and the rules those are built from. */
#ifndef PANOWEAVE_PHOTOMETRIC_ENHANCE_H
#define PANOWEAVE_PHOTOMETRIC_ENHANCE_H

#include <opencv2/core.hpp>

#include "photometric/enhance_api.h"

/* Sharpens a CV_8UC3 picture in place against its Gaussian blur (sigma 3):
 * differences of at least threshold get the full amount, smaller ones are
 * damped quadratically. Anything else is left unchanged. Always returns 0. */
int En_UnsharpMasking(cv::Mat& picture, float threshold, float amount);

/* Hue in degrees (0 up to 360) of a colour, 0 for a grey one. */
float hueOf(float r, float g, float b);

/* The k of the adaptive saturation rule for a colour of this hue (degrees)
 * and saturation: factor, lowered linearly within 30 degrees of red, and
 * for saturations below 0.12 scaled by (saturation / 0.12) and squared. */
float adaptiveSaturationGain(float hue, float saturation, float factor);

#endif
