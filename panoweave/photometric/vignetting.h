// Vignetting removal of fisheye lens pictures through the camera response.
//
// A pixel value is turned into a relative exposure through the response
// curve, divided by the lens falloff at its distance from the circle centre
// and turned back into a pixel value. Everything that does not depend on the
// picture (distance image, one correction row per distance, dither tile) is
// built once per lens by an initialisation; a correction is then one table
// lookup per channel and pixel.
//
// Two generations share the 16 camera slots: three-way (falloff polynomial
// in d / R) and V4 (falloff polynomial in (d / 2016)^2). Initialisation and
// release must not overlap with corrections; once initialised, any number of
// threads may correct pictures at once.
#ifndef PANOWEAVE_PHOTOMETRIC_VIGNETTING_H
#define PANOWEAVE_PHOTOMETRIC_VIGNETTING_H

#include <opencv2/core/types_c.h>

#include <cstdint>

#include "pw_export.h"

// Version text of a vignetting way: "2.0.1" for 2, "3.0.1" for 3, else "null".
PW_EXTERN_C PW_EXPORT const char* cvtAnJiaoVersion(int way);

// Number of camera slots of the vignetting tables (camera indices 0..15).
constexpr int kVignettingCameraSlots = 16;

// Reads the circle record of a lens file: out[0..4] = picture width, height,
// circle centre x, centre y, radius. Returns 0; 1 when the file cannot be
// opened, is shorter than 36 bytes or holds a width, height or radius outside
// 1..65535 (out is then untouched).
int ReadCircleInfo(const char* lensFilePath, int out[5]);

// One-camera initialisation from the lens record of the camera in dir (the
// optimised set when useYhFiles). hwVersion 1 selects the hiV100 response curve, any other
// value the generation's hiV200 curve. False when the camera index is outside
// 0..15, the path does not fit, the lens file is unusable or the tables
// cannot be allocated.
bool Anjiao_init_a_camera_CRF_Way(const char* dir, bool useYhFiles, int camera, int hwVersion);
bool V4_Anjiao_init_a_camera_CRF(const char* dir, bool useYhFiles, int camera, int hwVersion);

// Initialise cameras 0 .. cameraCount - 1 in order; stop at the first failure
// and return false; true when all succeeded (also for a count of 0 or less).
bool Anjiao_init_all_camera_3Way_CRF(const char* dir, bool useYhFiles, int cameraCount, int hwVersion);
bool V4_Anjiao_init_all_camera_CRF(const char* dir, bool useYhFiles, int cameraCount, int hwVersion);

// Correct an 8-bit picture of three or more interleaved channels in place with
// the camera's tables. Nothing happens when the camera has no tables or the
// picture's size differs from the lens file's. Channels beyond the third are
// left as they are.
void anjiao_correct_fast_Ipl_3Way(IplImage* bgr, int camera);
void V4_anjiao_correct_fast_Ipl(IplImage* bgr, int camera);

// Release the tables of all 16 camera slots (both generations share them).
void release_AnjiaoResource_3Way_crf();
void V4_release_AnjiaoResource_crf();

// Inverse response lookup: the fractional pixel value whose response is the
// given energy, by linear interpolation between the two neighbouring entries;
// 255 above the curve's last entry. The second form starts its search at
// index start.
double Look_bright_from_energy_double(const double* crf, double energy);
double Look_bright_from_energy_double(const double* crf, double energy, int start);

// Test support, not exported: the dither of every later initialisation is
// seeded with seed instead of the clock's seconds, so that two stitches of
// one shot are identical; the second call goes back to the clock.
void fixVignettingDitherSeed(uint64_t seed);
void seedVignettingDitherWithTime();

#endif
