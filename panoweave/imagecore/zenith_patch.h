/* Zenith patch charts: a flat perspective view of the top of the sphere,
 * rendered straight from a lens picture through a float chart. The two
 * lenses that see the zenith look at it from opposite sides, so every
 * operation exists for lens 1 and, turned by 180 degrees, for lens 0. */
#ifndef PANOWEAVE_IMAGECORE_ZENITH_PATCH_H
#define PANOWEAVE_IMAGECORE_ZENITH_PATCH_H

#include "imagecore/defisheye.h"

/* Allocate (malloc, zeroed; the caller frees it with free) and fill
 * fc->floatMap with width x height (x, y) pairs: the lens point seen by each
 * patch pixel through a pinhole of the given focal length (pixels) looking
 * up, turned by the record's angles and projected through the polynomial
 * lens model. Pairs beyond maxAngleDeg from the lens axis or within 4 pixels
 * of the lens picture's border hold 1e35. map and coeffTable are set to null
 * (not freed). The model argument is not used. Nothing is built (floatMap
 * null) for a missing record or coefficients, an empty size, a radius that
 * is not positive or a focal length that is not positive. */
void OpenDingFromOriginImage_1Cam(fisheyeC_t* fc, int model, const double* coeffs, double maxAngleDeg, double focal);
void OpenDingFromOriginImage_0Cam(fisheyeC_t* fc, int model, const double* coeffs, double maxAngleDeg, double focal);

/* Repair of the ragged edge where the image circle ends: rows whose last
 * (lens 0) or first (lens 1) pair has no source are filled from the nearest
 * valid pair of the row. Return the number of rows (0 without a chart). */
int XiuFuDingMapCam_0(fisheyeC_t* fc);
int XiuFuDingMapCam_1(fisheyeC_t* fc);

/* Lens point (sx, sy) to patch pixel (column, row) through the ratio table;
 * false (outputs unwritten) when the point has no place on the patch. */
bool QiuPlanerPointFromFishPoint_1Cam(const fisheyeC_t* fc, double focal, int sx, int sy, int* column, int* row);
bool QiuPlanerPointFromFishPoint_0Cam(const fisheyeC_t* fc, double focal, int sx, int sy, int* column, int* row);

/* Cone angle in whole degrees (at most 45) that the image circle covers
 * above the lens inside the lens picture. */
int QiuQuZhuiJiaoDu_fun(const fisheyeC_t* fc);

#endif
