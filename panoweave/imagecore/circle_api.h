/* Image circles of fisheye lens pictures: public entry points.
 *
 * A fisheye lens projects the scene into a bright disc, the image circle,
 * on a dark border. GetBoundsCircle finds it in an 8-bit grey plane (an
 * Otsu threshold per quadrant, the border crossing of every row, a
 * least-squares circle refitted without the points inside it, once more
 * with thresholds taken outside the found circle); vemoCircleDetect refines
 * a known circle by following the picture's edges. The drawing routines
 * mark circles and points in red in a planar YUV 4:2:0 buffer (w x h luma
 * bytes, then the (w/2) x (h/2) U and V planes); a fixed 1920 x 1920 disc
 * serves picture means.
 *
 * Grey planes are w x h bytes with packed rows unless a stride is given.
 * The edge-point table of a picture of h rows holds 2 x h points: entry 2y
 * is the left crossing of row y, entry 2y + 1 the right one, (-100000,
 * -100000) an empty entry. A row-bounds table holds one [left x, right x]
 * pair per row, both -100000 where the circle does not reach the row. */
#ifndef PANOWEAVE_IMAGECORE_CIRCLE_API_H
#define PANOWEAVE_IMAGECORE_CIRCLE_API_H

#include <opencv2/core/types_c.h>

#include "pw_export.h"

typedef struct Circle_d {
    double x;  // centre column
    double y;  // centre row
    double r;  // radius, pixels
} Circle_d;

typedef struct Circle_i {
    int x;
    int y;
    int r;
} Circle_i;

typedef struct Point_t {
    int x;
    int y;
} Point_t;

/* Marker of an empty entry of the edge-point and row-bounds tables. */
#define PW_CIRCLE_NO_POINT (-100000)

/* Finds the image circle of a grey plane of w x h bytes and writes it in
 * both forms. 0 found; -1 the work buffers cannot be allocated (nothing
 * written when the first ones fail); -2 fewer than 3 edge points, no
 * circle fits them, or no plane (both circles zeroed). */
PW_EXTERN_C PW_EXPORT int GetBoundsCircle(Circle_d* circle, Circle_i* circleInt, unsigned char* gray, int w, int h);

/* Rounds each component half away from zero: v >= 1e-6 gives
 * trunc(v + 0.5), otherwise trunc(v - 0.5); values beyond the int range are
 * held at its ends, a value that is not a number gives 0. */
PW_EXTERN_C PW_EXPORT Circle_i CircleConvert(Circle_d c);

/* Marks the circle (rounded) and a filled dot of radius 5 at its centre;
 * points outside the frame are skipped. Returns the number of dot points. */
PW_EXTERN_C PW_EXPORT int DrawCircle(unsigned char* yuv, int w, int h, Circle_d c);

/* Edge search in a mask plane (1 dark, 0 bright) and a least-squares fit of
 * the crossings found. A found crossing is stored in `points` (may be
 * null) and, with draw non-zero, marked in yuv. Rows without a crossing
 * keep their table entries. Fewer than 3 crossings, or crossings that fit
 * no circle, give (0, 0, 0). */
PW_EXTERN_C PW_EXPORT Circle_d FitCircle(unsigned char* yuv, unsigned char* mask, int w, int h, int draw,
                                         Point_t* points);

/* Least-squares fit to every entry of the 2h-point table whose x is 0 or
 * more; (0, 0, 0) as above. draw is not used. */
PW_EXTERN_C PW_EXPORT Circle_d FitCircleBaseOnPoints(unsigned char* yuv, int w, int h, int draw, Point_t* points);

/* Empties the table points that lie strictly inside the circle shrunk by 3
 * pixels; with draw non-zero marks the shrunk circle's row bounds in yuv. */
PW_EXTERN_C PW_EXPORT void AbandonSomePoints(unsigned char* yuv, Point_t* points, Circle_d c, int w, int h, int ignored,
                                             int draw);

/* Fit quality of the circle to the table points, 1 for a perfect fit. */
PW_EXTERN_C PW_EXPORT double GetRnew(Point_t* points, Circle_d c, int w, int h);

/* Rebuilds the mask plane with a threshold per quadrant taken from the grey
 * values outside the circle shrunk by 3 pixels. */
PW_EXTERN_C PW_EXPORT void RefineOTSU(unsigned char* gray, unsigned char* mask, Circle_d c, int w, int h);

/* Otsu threshold of the interior (rows and columns 1 .. size - 2) of a
 * w x h region whose rows lie stride bytes apart; of a 256-bin histogram
 * (which is smoothed in place). 1 when no split exists. */
PW_EXTERN_C PW_EXPORT int GetThreshValueOTSU(unsigned char* image, int w, int h, int stride);
PW_EXTERN_C PW_EXPORT int GetThreshValueOTSUInter(int* histogram256);

/* Rounded 3 x 3 mean around p, whose neighbours lie within the plane. */
PW_EXTERN_C PW_EXPORT int AvgPix(unsigned char* p, int stride);

/* Marks one pixel red (Y 76, U 85, V 255) when it lies in the frame. */
PW_EXTERN_C PW_EXPORT void SetColor(unsigned char* yuv, int w, int h, int x, int y);

/* Midpoint circle walk of radius r around (cx, cy): emits eight points per
 * step into `points` (may be null; it must hold 8 x (r + 1) points) and
 * stores each point's column in the row-bounds table `bounds` (may be
 * null; h rows), slot 1 right of the centre, slot 0 left of it.
 * Bresenhamcircle2 stores points of rows 0 .. h - 1, Bresenhamcircle only
 * those that also lie in columns 0 .. w - 1. Returns the number of points
 * emitted. */
PW_EXTERN_C PW_EXPORT int Bresenhamcircle(int cx, int cy, int r, Point_t* points, int (*bounds)[2], int w, int h);
PW_EXTERN_C PW_EXPORT int Bresenhamcircle2(int cx, int cy, int r, Point_t* points, int (*bounds)[2], int w, int h);

/* Filled disc of radius r as vertical runs; points are not tested against
 * the frame and may repeat. `points` (may be null) must hold
 * 4 x (r + 1) x (2r + 2) points. Returns the number of points. */
PW_EXTERN_C PW_EXPORT int BresenhamDot(int cx, int cy, int r, Point_t* points, int w, int h);

/* The fixed disc of radius 816 around (960, 960) in a 1920 x 1920 picture:
 * Init_boundry_array builds it (once, before the other two are used, and
 * not while another thread uses them); draw_boundry paints it 255 (only in
 * a 1920 x 1920 picture, and only once the disc is built); calc_mean gives
 * the truncated mean of the picture over it: -1 for another size, 1 before
 * the disc is built. */
PW_EXTERN_C PW_EXPORT void Init_boundry_array(void);
PW_EXTERN_C PW_EXPORT void draw_boundry(unsigned char* image, int stride, int w, int h);
PW_EXTERN_C PW_EXPORT int calc_mean(unsigned char* image, int stride, int w, int h);

#ifdef __cplusplus
#include <opencv2/core.hpp>

/* Refines the image circle (cx, cy, r) of an 8-bit 3-channel lens picture:
 * on a quarter-size copy, every centre within 10 % of the radius around
 * the given one and every radius within 10 % of the given one is scored by
 * the gradient magnitude at sample points every angleStep degrees on the
 * circle; the best circle is written (in full-size pixels, multiples of 4).
 * The outputs are always written: the given circle snapped to the quarter
 * grid when nothing scores higher, the given circle itself when the
 * picture is not 8-bit 3-channel or angleStep is not above 0 (or below
 * 45 / 2^20 degrees, which would need over a million sample angles). */
PW_EXPORT void vemoCircleDetect(cv::Mat& picture, int cx, int cy, int r, float angleStep, int& outCx, int& outCy,
                                int& outR);
/* The same on a legacy image (viewed without copying). */
PW_EXPORT void vemoCircleDetect(IplImage* picture, int cx, int cy, int r, float angleStep, int& outCx, int& outCy,
                                int& outR);
#endif

#endif
