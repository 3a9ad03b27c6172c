// Plane transforms: the segment-to-segment similarity as the product of
// four elementary matrices, as the plan joining expects it built.
#include "geometry/plane_transform.h"

#include <cmath>

#include "imagecore/rotation_matrix.h"
#include "imagecore/spline.h"

// Converts points between POINT2D and OpenCV floats, reverses segments, applies a row-major 3 x 3
// plane matrix to points and segments, and builds the similarity that carries one segment onto
// another. CalcPlaneMatrix chains four elementary matrices through matrixMul1_reld, each new one
// multiplied on the left, so a point is first moved to the origin and last moved to A.s.
POINT2D Point2f_2_Point2D(cv::Point2f& p) { return POINT2D(p.x, p.y); }

cv::Point2f Point2D_2_Point2f(POINT2D& p) { return cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)); }

LINESEG FanZhuangLINESEG(LINESEG l) { return LINESEG(l.e, l.s); }

POINT2D PlaneCvtPOINT2D(POINT2D p, double* m) {
    if (!m) return p;
    // The homogeneous 1 lets the third column of m add the translation.
    const double in[3] = {p.x, p.y, 1};
    double out[3];
    Rotation_left(m, in, out);
    return POINT2D(out[0], out[1]);
}

LINESEG PlaneCvtLINESEG(LINESEG l, double* m) { return LINESEG(PlaneCvtPOINT2D(l.s, m), PlaneCvtPOINT2D(l.e, m)); }

void matrixMul1_reld(double* out, double* A, int aRows, int aCols, int transA, double* B, int bRows, int bCols,
                     int transB) {
    if (!out || !A || !B || aRows < 0 || aCols < 0 || bRows < 0 || bCols < 0) return;
    matrixMul1(out, A, aRows, aCols, transA != 0, B, bRows, bCols, transB != 0);
}

void CalcPlaneMatrix(LINESEG A, LINESEG B, double* M) {
    if (!M) return;
    double moveToOrigin[9] = {1, 0, -B.s.x, 0, 1, -B.s.y, 0, 0, 1};
    const double theta = lsangle(B, A);
    double turn[9] = {std::cos(theta), -std::sin(theta), 0, std::sin(theta), std::cos(theta), 0, 0, 0, 1};
    // A zero-length B divides by zero here, leaving non-finite entries.
    const double s = dist(A.s, A.e) / dist(B.s, B.e);
    double scale[9] = {s, 0, 0, 0, s, 0, 0, 0, 1};
    double moveToA[9] = {1, 0, A.s.x, 0, 1, A.s.y, 0, 0, 1};
    double turned[9], scaled[9];
    // The order matters because the products do not commute: turning before the move would rotate
    // about the plan origin, not about B.s.
    matrixMul1_reld(turned, turn, 3, 3, 0, moveToOrigin, 3, 3, 0);
    matrixMul1_reld(scaled, scale, 3, 3, 0, turned, 3, 3, 0);
    matrixMul1_reld(M, moveToA, 3, 3, 0, scaled, 3, 3, 0);
}
