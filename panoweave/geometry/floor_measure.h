/* Measurements on one equirectangular panorama taken by a level camera at a
 * known height above a flat floor: the floor distance between two marked
 * pixels, the corner angles of a floor polygon, and the squaring of a floor
 * polygon so that its corners become right angles.
 *
 * Panorama of W columns and H rows: row 0 looks at the zenith, row H - 1 at
 * the nadir, row y ((H - 1) - y) * pi / (H - 1) up from the nadir; a pixel
 * below the horizon row (H - 1) / 2 sees the floor at tan(that angle) camera
 * heights from the camera foot. Column x looks along the azimuth
 * 360 * x / (W - 1) degrees on the column scale, so columns 0 and W - 1 look
 * the same way.
 *
 * A floor polygon is a vector of corners in order, closed implicitly (the
 * last corner joins the first). */
#ifndef PANOWEAVE_GEOMETRY_FLOOR_MEASURE_H
#define PANOWEAVE_GEOMETRY_FLOOR_MEASURE_H

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/types_c.h>

#include "geometry/plane_geometry.h"
#include "pw_export.h"

/* Floor distance, in the unit of camHeight, between the pixels
 * (marks[0].x, marks[0].y) and (marks[1].x, marks[1].y); the rest of the
 * records is not read. -1.0 when either pixel is on or above the horizon,
 * when marks is null, W or H is below 2, or camHeight is not finite and
 * positive. */
PW_EXPORT double CalcDistanceFromPanoWith2Point(CvRect* marks, int W, int H, double camHeight);

/* The unsigned angle at a of the triangle a, b, c, in degrees in [0, 180],
 * by the law of cosines in float. NaN when a coincides with b or c. */
PW_EXPORT float CalcAngleBaseTheLawofCosines(POINT2D a, POINT2D b, POINT2D c);

/* Clears angles, then appends the angle at every corner of poly between its
 * two neighbours. */
PW_EXPORT void calcPolyGonNeijiao(std::vector<POINT2D>& poly, std::vector<float>& angles);

/* Moves the corners in place so that consecutive edges meet at right
 * angles: corner i, in order, becomes the foot of the perpendicular from
 * corner i + 1 onto the line from corner i to the (already moved) corner
 * i - 1. A polygon of an even number of corners ends square at every
 * corner. Fewer than three corners are left as they are. */
PW_EXPORT void adjustAngle2_90Degree(std::vector<POINT2D>& poly);

/* a.x < b.x: the order that sorts corner pixels by column. */
PW_EXPORT bool myreldComp(POINT2D a, POINT2D b);

/* Appends every point of src to dst as doubles; dst is not cleared. A null
 * vector does nothing. */
PW_EXPORT void cvt_dingyi(std::vector<cv::Point>* src, std::vector<POINT2D>* dst);

#endif
