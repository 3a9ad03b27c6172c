/* Floor plans drawn into a 700 x 700 BGR picture: the two plan axes, each
 * room's outline and each door as an arrow with a dot at its middle. The
 * picture is returned, never shown or written.
 *
 * Plan coordinates: metres, x to the right, y up (forward), origin at pixel
 * (350, 350). The scale s (pixels per metre) puts the corner farthest from
 * the origin on the inscribed circle of radius 350. Colours (B, G, R):
 * background (10, 10, 10), axes (0, 255, 0), outlines (0, 250, 250), doors
 * (0, 0, 250), door middles (255, 255, 0). */
#ifndef PANOWEAVE_GEOMETRY_PLAN_DRAWING_H
#define PANOWEAVE_GEOMETRY_PLAN_DRAWING_H

#include <vector>

#include <opencv2/core.hpp>

#include "geometry/plane_geometry.h"
#include "geometry/room_layout.h"
#include "pw_export.h"

/* Plan metres to plan pixel: s x and s y truncated towards zero, then
 * column 350 + that, row 350 - that. Values beyond the int range saturate,
 * NaN gives 0. */
PW_EXPORT cv::Point showPointsReld_dikaer_2_image(double x, double y, double s);
/* Plan pixel to metres: x = trunc(p.x - 350) / s, y = -trunc(p.y - 350) / s. */
PW_EXPORT void showPointsReld_image_2_dikaer(double s, cv::Point p, double& x, double& y);
/* The line from `from` to `to` and a head of two strokes of length len at
 * `to`, each alphaDeg degrees off the line. An empty picture, a line type
 * other than 4, 8 and 16 (anti-aliased) or a thickness outside 1 .. 32767
 * draws nothing. */
PW_EXPORT void drawArrow(cv::Mat& img, cv::Point from, cv::Point to, int len, int alphaDeg, cv::Scalar& colour,
                         int thickness, int lineType);
/* Plan of one room around its camera; s receives the scale used. */
PW_EXPORT cv::Mat showPointsReld(std::vector<POINT2D>& corners, std::vector<POINT2D>& doorPoints, double& s);
/* Plan of rooms already in plan coordinates, room i with door list i
 * (pairs of points; an odd last point is ignored); s receives the scale.
 * Different numbers of rooms and door lists, or no corner away from the
 * origin (largest distance 0 or not finite), draw the axes only and leave s
 * alone. */
PW_EXPORT cv::Mat showPointsReldMultiRoom(std::vector<std::vector<POINT2D>>& rooms,
                                          std::vector<std::vector<POINT2D>>& doorPoints, double& s);
/* Plan of rooms[roomIndex[0]] .. rooms[roomIndex[count - 1]], each placed by
 * its planMatrix. Null arrays, a count below 1 or a negative index draw the
 * axes only. */
PW_EXPORT cv::Mat showPointsReldMultiRoom(_cubeStruct* rooms, int* roomIndex, int count);

#endif
