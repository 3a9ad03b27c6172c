/* Two remap handles of the older frame stitchers and calibration tools: a
 * perspective picture projected onto a vertical cylinder, and the removal
 * (or addition) of two-coefficient radial lens distortion. Both carry an
 * integer chart with precomputed bicubic weights and bilinear fractions, so
 * a YUV 4:2:0 frame is remapped without floating point.
 *
 * Tables, one entry per output pixel, row by row:
 * - map: uint16 (x, y) source pixel; 65535 in both = no source;
 * - weights: eight signed bytes, the four column then the four row weights
 *   of the bicubic kernel (GetCoeff);
 * - fractions: trunc(128 x fraction) of x and of y;
 * - floatMap: float (x, y) source position.
 * Weights and fractions are zero for pixels without source. A source point
 * has a source only when it lies at least 4 pixels inside the picture.
 *
 * Zero a handle record before its first open. Opening again replaces the
 * tables of the earlier open; a refused open leaves the handle empty (sizes
 * zero, no tables). close frees the tables and clears the pointers, so a
 * second close frees nothing. */
#ifndef PANOWEAVE_IMAGECORE_CYLINDER_DISTORTION_H
#define PANOWEAVE_IMAGECORE_CYLINDER_DISTORTION_H

#include <cstdint>

#include "imagecore/frame.h"

struct CyclinderTrans {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t width;   // cylinder columns
    int32_t height;  // = srcHeight
    int32_t fovDeg;  // horizontal field of view of the picture
    double fovRad;
    uint16_t* map;
    int8_t* weights;
    uint8_t* fractions;
    float* floatMap;
};

/* The first four fields are also the 16-byte header of the distortion chart
 * files "YSChartDistor.hdr" / "YSChartDistorFloat.raw". */
struct Distortion_Trans {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t width;  // output
    int32_t height;
    double k1;  // coefficient of r^2
    double k2;  // coefficient of r^4
    uint16_t* map;
    int8_t* weights;
    uint8_t* fractions;
    float* floatMap;
};

/* Cylinder chart of a w x hgt picture of fovDeg horizontal field of view:
 * focal f = w / (2 tan(fov/2)), width = trunc(f x fov) + 7 down to a
 * multiple of 8. Refused (empty handle) for a field of view outside
 * (0, 180) degrees or a size outside 1 .. 32767. */
void openCyclinderTrans(CyclinderTrans* h, int w, int hgt, int fovDeg);
/* Remaps src (at least the source size) into dst (at least the chart size);
 * mode 1 bilinear, any other bicubic luma, nearest chroma; pixels without
 * source get Y = U = V = 0. 0, or -1 (dst untouched) for a missing table or
 * a frame too small. */
int processCyclinderTrans(CyclinderTrans* h, frame_t* src, frame_t* dst, uint8_t mode);
void closeCyclinderTrans(CyclinderTrans* h);

/* The distortion of one point: u = b - c, v = a - d, s = k1 r^2 + k2 r^4
 * (r^2 = u^2 + v^2); ox = u (1 + s), oy = v (1 + s). */
void maping(double a, double b, double c, double d, double k1, double k2, double* ox, double* oy);

/* Same-size chart: output pixel (i, j) shows source (j + u s, i + v s), u, v
 * taken from the centre (w >> 1, hgt >> 1). Refused for a size outside
 * 1 .. 32767. */
void openDistronTrans(Distortion_Trans* h, int w, int hgt, double k1, double k2);
/* Scaled charts: the output is shrunk by the scale at which the distorted
 * half-width reaches the source's half-width less 4 pixels; _FZ keeps the
 * full width, QM widens it to the distorted extent. Their searches stop at
 * four times the picture size: coefficients whose distorted radius never
 * reaches the border leave the handle empty. Refused also for a size
 * outside 2 .. 32767. */
void openDistronTrans_FZ(Distortion_Trans* h, int w, int hgt, double k1, double k2);
void openDistronTransQM(Distortion_Trans* h, int w, int hgt, double k1, double k2);

/* Loads a chart from "YSChartDistor.hdr" and "YSChartDistorFloat.raw" in the
 * folder (a separator is added when missing) and builds its integer tables
 * from the float chart. 0; 1111 when the header cannot be read whole or
 * holds sizes outside 1 .. 32767 (source) or 0 .. 32767 (chart); 1113 when
 * the data file is missing or does not hold exactly width x height pairs,
 * or there is no memory (the handle then holds the header sizes and no
 * tables). Any tables of the handle are released first. */
int readCahrt_distorByPath_SameCali(Distortion_Trans* h, const char* folder);

/* Remaps as processCyclinderTrans; pixels without source get Y = 0 and
 * U = V = fill. */
int processDistronTrans(Distortion_Trans* h, frame_t* src, frame_t* dst, uint8_t mode, int fill);
/* Frees each table that is set and clears its pointer; the record itself is
 * the caller's. Null is ignored. */
void closeDistronTrans(Distortion_Trans* h);

#endif
