/* Plane transforms of the floor plan: the 3 x 3 matrix that carries one
 * segment onto another (translation, rotation and uniform scale), its
 * application to points and segments, the reversal of a segment, and the
 * conversions between POINT2D and OpenCV's float point. Joining rooms
 * through a shared door and drawing plans are built on them.
 *
 * A plane matrix is 9 doubles, row-major, acting on the column vector
 * (x, y, 1). Every matrix made here is affine (last row 0, 0, 1); points are
 * transformed without a division by the third component, so the last row of
 * a given matrix is never read for the result. */
#ifndef PANOWEAVE_GEOMETRY_PLANE_TRANSFORM_H
#define PANOWEAVE_GEOMETRY_PLANE_TRANSFORM_H

#include <opencv2/core.hpp>

#include "geometry/plane_geometry.h"
#include "pw_export.h"

/* The point widened to doubles. */
PW_EXPORT POINT2D Point2f_2_Point2D(cv::Point2f& p);
/* The point narrowed to floats. */
PW_EXPORT cv::Point2f Point2D_2_Point2f(POINT2D& p);
/* The same segment with its ends exchanged. */
PW_EXPORT LINESEG FanZhuangLINESEG(LINESEG l);
/* The first two components of m (p.x, p.y, 1). A null matrix leaves p as
 * it is. */
PW_EXPORT POINT2D PlaneCvtPOINT2D(POINT2D p, double* m);
/* Both ends of l through m. */
PW_EXPORT LINESEG PlaneCvtLINESEG(LINESEG l, double* m);
/* out = op(A) op(B), op the transpose when its flag is non-zero; A is stored
 * row-major as aRows x aCols, B as bRows x bCols, and out receives the
 * (transA ? aCols : aRows) x (transB ? bRows : bCols) product row-major.
 * B's inner size is taken to match A's. Null arrays or negative sizes write
 * nothing. */
PW_EXPORT void matrixMul1_reld(double* out, double* A, int aRows, int aCols, int transA, double* B, int bRows,
                               int bCols, int transB);
/* Writes into M the matrix that carries segment B onto segment A, B.s onto
 * A.s and B.e onto A.e: move B.s to the origin, turn by the signed angle
 * from B's direction to A's (opposite directions turn by -3.1415926, not
 * +pi), scale by |A| / |B|, move to A.s. A segment of zero length gives
 * NaN entries. A null M writes nothing. */
PW_EXPORT void CalcPlaneMatrix(LINESEG A, LINESEG B, double* M);

#endif
