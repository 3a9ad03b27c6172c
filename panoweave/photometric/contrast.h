// Locally adaptive gamma contrast of panoramas and the HSL saturation change.
//
// A blurred, inverted grey picture tells each pixel how dark its
// surroundings are: pixels in dark surroundings get a gamma below 1, pixels
// in bright surroundings a gamma above 1, with a strength derived from the
// picture's mean grey. An S-shaped contrast table is then applied to the
// adjusted grey value, and the colour channels follow the grey change by a
// rule that keeps grey pixels grey. The blur wraps around the left and right
// edges, so an equirectangular panorama gets no step at its seam.
#ifndef PANOWEAVE_PHOTOMETRIC_CONTRAST_H
#define PANOWEAVE_PHOTOMETRIC_CONTRAST_H

#include <opencv2/core.hpp>

#include "pw_export.h"

// S-shaped contrast tables of the two generations (lower half a power 1.8 or
// 2.2 curve, upper half the mirror of a power 1.2 curve). Filled once per
// process by init_gamma200 / init_gamma210; read only after that.
extern unsigned char n_y_duibiduTiShengSLR_200[256];
extern unsigned char n_y_duibiduTiShengSLR210[256];

// Fill the contrast tables; the first call of each builds it, later calls
// (also concurrent ones) return once it is complete.
void init_gamma200();
void init_gamma210();

// Enhance an 8-bit three-channel picture in place (first and second
// generation settings). Other picture types are left unchanged.
void vemoContrastEnhancementPS(cv::Mat& bgr);
void vemoContrastEnhancementPS210(cv::Mat& bgr);

// Saturation change in the HSL sense: dst becomes an 8-bit three-channel
// picture of src's size. The increment is clamped to -1 (every pixel becomes
// its lightness grey) up to just below 1 (strongest boost).
PW_EXPORT void TiShengBaoHeDu(cv::Mat& src, cv::Mat& dst, float increment);

#endif
