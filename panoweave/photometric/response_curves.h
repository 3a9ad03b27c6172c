// Camera response curves of the four-lens camera: relative exposure that
// produces each 8-bit pixel value. All curves are strictly increasing.
#ifndef PANOWEAVE_PHOTOMETRIC_RESPONSE_CURVES_H
#define PANOWEAVE_PHOTOMETRIC_RESPONSE_CURVES_H

// Three-way tables: hardware version 1 and every other hardware version.
extern const double G_CRF_377_SV_195_hiV100[256];
extern const double G_CRF_377_SV_195_hiV200[256];

// V4 tables: hardware version 1 uses the same measured curve as three-way.
extern const double* const V4_G_CRF_377_SV_195_hiV100;
extern const double V4_G_CRF_377_SV_195_hiV200[256];

#endif
