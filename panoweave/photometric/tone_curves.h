// Post-processing of finished panoramas and lens pictures held as raw
// interleaved 8-bit BGR buffers: the gamma contrast curves, an automatic
// spline brightening, colour maps, and pass-throughs into the purple-fringe
// removal. The buffer entry points wrap the caller's pixels without copying
// and write into them; a null buffer, a size below 1 or a row stride shorter
// than width * 3 leaves everything unchanged. No exception leaves these
// exported entry points.
#ifndef PANOWEAVE_PHOTOMETRIC_TONE_CURVES_H
#define PANOWEAVE_PHOTOMETRIC_TONE_CURVES_H

#include <opencv2/core/types_c.h>

#include "pw_export.h"

// Gamma contrast enhancement of the first / second generation, in place.
PW_EXTERN_C PW_EXPORT void HouQiProcess_LC200(unsigned char* bgr, int step, int width, int height);
PW_EXTERN_C PW_EXPORT void HouQiProcess_LC_210(unsigned char* bgr, int step, int width, int height);

// Automatic tone curve, in place: measures the grey statistics on a
// 2000 x 1000 copy, raises a spline curve step by step until they reach a
// target, and scales each pixel's channels by the curve's gain at its grey
// level. Dark pictures (mean grey 40 or less) and pictures that fit no
// branch of the search are left unchanged; a mean of 128 or more never
// brightens.
PW_EXTERN_C PW_EXPORT void HouQiProcess(unsigned char* bgr, int step, int width, int height);

// Mean of a one-channel 8-bit picture, truncated; 0 for other pictures.
int QiuMeanValue(IplImage* grey);

// Split means of a one-channel 8-bit picture at a threshold: the mean of the
// pixels below it, of those at or above it (0 for an empty set), and their
// average, the balance. Null outputs are skipped; other pictures leave the
// outputs untouched.
void QiuWeiMeanValue(IplImage* grey, int threshold, int* balance, int* lowMean, int* highMean);

// Colour map of the natural cubic spline through (0, 0), the anchor(s) and
// (255, 255), clamped to 0..255 and truncated. Anchors that do not lie
// strictly between 0 and 255 in increasing order give the identity map.
void calc_new_colorMap_1_miaodian(unsigned char map[256], int x1, int y1);
void calc_new_colorMap_2_miaodian(unsigned char map[256], int x1, int y1, int x2, int y2);

// dst = map[src] for two one-channel 8-bit pictures of the same size.
void ApplyColorMap(IplImage* src, IplImage* dst, unsigned char* map);

// Colour map on a three-channel 8-bit picture in place. Mode 1: the first
// channel becomes map[first channel]. Mode 3 (with the picture's grey
// picture): every channel is scaled by map[k] / k at grey value k, so the
// hue stays while the brightness follows the curve; grey 0 becomes black.
// Other modes, or mode 3 without a grey picture of the same size: nothing.
void ApplyColorMapBGRImage(IplImage* bgr, IplImage* grey, unsigned char* map, int mode);

// Scales each pixel's channels by the histogram-equalised mapped grey over
// its unmapped grey (three-channel 8-bit pictures only).
PW_EXTERN_C PW_EXPORT void ApplyColorMapEqualizeHist(IplImage* bgr, unsigned char* map);

// Purple-fringe removal on one buffer, or on several buffers on threads;
// results as RemoveZibian and RemoveZibian_MultiImg_core.
PW_EXTERN_C PW_EXPORT int RemoveZibian_if(unsigned char* bgr, int step, int width, int height, int dilateSize);
PW_EXTERN_C PW_EXPORT int RemoveZibian_MultiImg(unsigned char** images, int* steps, int count, int width, int height,
                                                int dilateSize);

#endif
