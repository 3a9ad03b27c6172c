/* Sphere-from-plane chart: places an ordinary perspective picture (a
 * pinhole camera of known horizontal field of view, optionally tilted
 * upwards) on a latitude/longitude grid of the upper half-sphere around its
 * optical axis, so that it can be set into a spherical panorama. Row 0 of
 * the grid lies 90 degrees from the axis, the last row on it; a YUV 4:2:0
 * frame is remapped with 1/128 bilinear sampling. Clipping cuts the grid
 * down to the rectangle where the picture has content.
 *
 * Zero a handle record before its first open. Opening again replaces the
 * tables of the earlier open; a refused open leaves the handle empty (grid
 * size zero, no tables). close frees the tables and clears the pointers. */
#ifndef PANOWEAVE_IMAGECORE_SPHERE_FROM_PLANE_H
#define PANOWEAVE_IMAGECORE_SPHERE_FROM_PLANE_H

#include <cstdint>

#include "imagecore/frame.h"
#include "imagecore/memory.h"

struct Circle2PlanTrans {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t width;   // grid columns
    int32_t height;  // grid rows
    int32_t fovDeg;  // horizontal field of view of the source picture
    double fovRad;
    double tiltRad;  // upward tilt of the source picture
    double tiltDeg;
    // Latitude of the first and past-the-last kept row, longitude of the
    // first and past-the-last kept column (radians, then degrees); set by
    // clipping.
    double latTop, latBottom, lonLeft, lonRight;
    double latTopDeg, latBottomDeg, lonLeftDeg, lonRightDeg;
    double focal;        // focal length of the source picture in pixels
    ReldRect clip;       // kept rectangle of the unclipped grid; zero until clipped
    int16_t* map;        // source (x, y); -1 (65535) = no source
    uint8_t* fractions;  // sub-pixel x and y in 1/128
    float* floatMap;     // source (x, y); (-1, -1) = no source
};

/* Grid of the upper half-sphere over half the longitudes (180 to 0
 * degrees): focal f = w / (2 tan(fov/2)), width = trunc(pi f) + 7 down to a
 * multiple of 8, height = width/2 + 7 down to a multiple of 8. Refused
 * (empty handle) for a field of view outside (0, 180) degrees, a source
 * size outside 1 .. 32767 or a grid wider than 32767. With clip set the grid
 * is clipped to its content (clipsmall_circle2plan). */
void openCircleToPlan(Circle2PlanTrans* h, int w, int hgt, int fovDeg, int tiltDeg, bool clip);
/* The same untilted over all 360 degrees of longitude, a grid a quarter as
 * high as wide; with clip set, clipsmall_circle2plan_bottom. */
void openCircleToPlan_ZeroAngle(Circle2PlanTrans* h, int w, int hgt, int fovDeg, bool clip);

/* Remaps src (at least the source size) into dst (at least the grid size);
 * grid pixels without source are Y 200, U 95, V 13. 0, or -1 (dst
 * untouched) for a missing table or a frame too small. */
int processSphereToPlan(Circle2PlanTrans* h, frame_t* src, frame_t* dst);

/* Keeps the rectangle r of all three tables; the grid takes its size. 0, or
 * -1 (handle unchanged) when r is empty, not inside the grid or there is no
 * memory. */
int clip_chart(Circle2PlanTrans* h, ReldRect r);
/* Clip to the content around the centre column / to the rows from the first
 * row with content down to the bottom; the handle is unchanged when no
 * content is found where they look. */
void clipsmall_circle2plan(Circle2PlanTrans* h);
void clipsmall_circle2plan_bottom(Circle2PlanTrans* h);

void closeCircleToPlan(Circle2PlanTrans* h);

#endif
