/* Perspective view of a fisheye lens: renders the picture an ordinary
 * pinhole camera looking along the lens axis would take, for a chosen
 * horizontal and vertical field of view and a scale, out of a fisheye lens
 * picture. The handle holds a nearest-neighbour integer chart and a float
 * chart; a YUV 4:2:0 frame is remapped by nearest or bicubic sampling.
 *
 * Zero a handle record, then set hFovDeg and vFovDeg, before its first
 * open. Opening again replaces the tables of the earlier open; a refused
 * open leaves the handle empty (view size zero, no tables). close frees the
 * tables and clears the pointers. */
#ifndef PANOWEAVE_IMAGECORE_FISHEYE_VIEW_H
#define PANOWEAVE_IMAGECORE_FISHEYE_VIEW_H

#include <cstdint>

#include "imagecore/defisheye.h"
#include "imagecore/frame.h"

struct _fisheye2CommonImage_t {
    int32_t srcWidth;  // lens picture size (from the lens record)
    int32_t srcHeight;
    int32_t width;  // view size (computed)
    int32_t height;
    double extra;     // copied from the lens record
    uint16_t* map;    // source (x, y) rounded to the nearest pixel; 65535 = no source
    int32_t hFovDeg;  // fields of view of the view, whole degrees, set by the caller
    int32_t vFovDeg;
    float* floatMap;  // exact source (x, y); 1e35 = no source
};

/* The view of lens fc (circle radius R, model 1 to 5 of defisheye.h) at
 * focal length R x scale: width = trunc(2 F tan(hFov/2)) + 1 with the lowest
 * bit cleared, height likewise. Returns the rows built; 0 (handle empty)
 * when a field of view lies outside (0, 180) degrees, the scale or radius
 * is not positive, the view would be wider or higher than 32767, the model
 * is outside 1 to 5 or needs coefficients that are missing, or there is no
 * memory. */
int openFisheye2CommonImage(double scale, fisheyeC_t* fc, _fisheye2CommonImage_t* h, int model, double* coeffs);
/* The same for a lens whose image circle is centred in a srcW x srcH
 * picture. */
int openFisheye2CommonImage(double scale, int srcW, int srcH, int radius, _fisheye2CommonImage_t* h, int model,
                            double* coeffs);
/* The first form with the polynomial model whatever model says. */
int openFisheye2CommonImage_non180(double scale, fisheyeC_t* fc, _fisheye2CommonImage_t* h, int model, double* coeffs);

/* Remaps src (at least the lens picture size) into dst (at least the view
 * size): bicubic at the float position, or the nearest pixel; chroma from
 * the nearest pixel on even rows and columns. View pixels without source
 * keep what dst held. 0, or -1 (dst untouched) for a missing table or a
 * frame too small. */
int processFisheye2CommonImage(_fisheye2CommonImage_t* h, frame_t* src, frame_t* dst, bool bicubic);
void closeFisheye2CommonImage(_fisheye2CommonImage_t* h);

#endif
