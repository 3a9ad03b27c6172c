/* Space geometry: vector algebra on 3-D points, point-line and point-triangle
 * relations, Bezier sampling, and the polygon, hull and circle routines
 * built on them.
 *
 * Every routine is a free function that keeps no state. Comparisons are
 * exact: no routine here uses a tolerance, so a boundary case (a point on a
 * circle, a point on a line) is met only when the arithmetic lands on it.
 * The polygon routines take their points in ring order (the last joins the
 * first) and work in the x-y plane: they ignore z. Angles are radians unless
 * a routine's `radian` argument is false; degrees are acos(x)/3.14159265*180. */
#ifndef PANOWEAVE_GEOMETRY_SPACE_GEOMETRY_H
#define PANOWEAVE_GEOMETRY_SPACE_GEOMETRY_H

#include <vector>

#include <opencv2/core.hpp>

#include "pw_export.h"

struct Point3D {
    double x, y, z;
    Point3D(double x = 0, double y = 0, double z = 0) : x(x), y(y), z(z) {}
};

// The closed segment from s to e when isSegment is true, otherwise the
// infinite line through them.
struct Line {
    Point3D s, e;
    bool isSegment;
    Line(Point3D s = Point3D(), Point3D e = Point3D(), bool isSegment = true) : s(s), e(e), isSegment(isSegment) {}
};

// No routine reads flag; it is the caller's mark.
struct Triangle {
    Point3D a, b, c;
    bool flag;
    Triangle(Point3D a = Point3D(), Point3D b = Point3D(), Point3D c = Point3D(), bool flag = false)
        : a(a), b(b), c(c), flag(flag) {}
};

// Vector algebra.
PW_EXPORT Point3D add(Point3D a, Point3D b);
PW_EXPORT Point3D sub(Point3D a, Point3D b);
PW_EXPORT Point3D mul(Point3D a, double k);
PW_EXPORT Point3D div(Point3D a, double k);
PW_EXPORT bool equal(Point3D a, Point3D b);
PW_EXPORT double distance(Point3D a, Point3D b);
PW_EXPORT double length(Point3D v);
PW_EXPORT Point3D normalize(Point3D v);

// Two forms each: of the vectors a and b, or of a - o and b - o.
PW_EXPORT double dotMultiply(Point3D a, Point3D b);
PW_EXPORT double dotMultiply(Point3D o, Point3D a, Point3D b);
// The cross product a x b.
PW_EXPORT Point3D multiply(Point3D a, Point3D b);
PW_EXPORT Point3D multiply(Point3D o, Point3D a, Point3D b);
PW_EXPORT double Cos(Point3D a, Point3D b);
PW_EXPORT double Cos(Point3D o, Point3D a, Point3D b);
// Never negative.
PW_EXPORT double Sin(Point3D a, Point3D b);
PW_EXPORT double Sin(Point3D o, Point3D a, Point3D b);
// -1.0 when Cos is exactly 0.
PW_EXPORT double Tan(Point3D a, Point3D b);
PW_EXPORT double Tan(Point3D o, Point3D a, Point3D b);
PW_EXPORT double Angle(Point3D a, Point3D b, bool radian);
PW_EXPORT double Angle(Point3D o, Point3D a, Point3D b, bool radian);

// Conversions, and the point a + (b - a)*t of a space line (in float for
// OpenCV's points, in double for Point3D).
PW_EXPORT Point3D Point3f_2_Point3D(cv::Point3f& p);
PW_EXPORT cv::Point3f calcMouDianFromSpaceLine(cv::Point3f& a, cv::Point3f& b, float t);
PW_EXPORT Point3D calcMouDianFromSpaceLine(Point3D& a, Point3D& b, float t);

// Points and lines. Distances, projections and mirrors use the infinite line
// through l.s and l.e; isponl honours isSegment.
PW_EXPORT double ptolDistance(Point3D p, Line l);
PW_EXPORT Point3D ptolProjection(Point3D p, Line l);
PW_EXPORT Point3D ptolSymmetry(Point3D p, Line l);
PW_EXPORT bool isponl(Point3D p, Line l);
PW_EXPORT bool isPointsCollinear(Point3D a, Point3D b, Point3D c);
// l1's isSegment chooses the rule. Segments: true when they touch or cross,
// with hit their common point. Infinite lines: false for parallel lines,
// otherwise true with hit the meeting point (for skew lines, the point of l1
// nearest to l2).
PW_EXPORT bool isSegIntersect(Line l1, Line l2, Point3D& hit);
// Between 0 and pi (or 180).
PW_EXPORT double angleOfLines(Line l1, Line l2, bool radian);

// Triangles.
PW_EXPORT bool isTriangle(Triangle T);
// u and v are p's weights of T.b and T.c (always written). The edges at T.a
// count as inside, the edge from T.b to T.c as outside.
PW_EXPORT bool isPointInTriangle(Triangle T, Point3D p, double& u, double& v);
PW_EXPORT Point3D getUnitNormal(Triangle T);
PW_EXPORT Point3D ptotProjection(Triangle T, Point3D p);
PW_EXPORT double ptotDistance(Triangle T, Point3D p);
// Where the infinite line meets the triangle's plane.
PW_EXPORT Point3D ltotInterPoint(Triangle T, Line l);
PW_EXPORT double areaOfTriangle(Triangle T);

// Bezier curves: num + 2 points, the start, num inner points at
// t = i/(num + 1), then the end. The end is the second argument and the
// controls follow it. A negative num counts as 0.
PW_EXPORT std::vector<Point3D> firstOrderBezier(Point3D p0, Point3D p1, int num);
PW_EXPORT std::vector<Point3D> secondOrderBezier(Point3D p0, Point3D p2, Point3D p1, int num);
PW_EXPORT std::vector<Point3D> thirdOrderBezier(Point3D p0, Point3D p3, Point3D p1, Point3D p2, int num);

// Polygons (x-y plane). flags[i] tells whether corner i is convex, in
// either ring orientation.
PW_EXPORT void checkConvex(const std::vector<Point3D>& pts, std::vector<bool>& flags);
PW_EXPORT bool isConvex(const std::vector<Point3D>& pts);
// Signed: positive counter-clockwise (y up); 0 for fewer than 3 points.
PW_EXPORT double areaOfPolygon(const std::vector<Point3D>& pts);
PW_EXPORT bool isConterClock(const std::vector<Point3D>& pts);
// min = (least x, least y, 0), max = (greatest x, greatest y, 0).
PW_EXPORT void boxOfPolygon(const std::vector<Point3D>& pts, Point3D& min, Point3D& max);
PW_EXPORT bool isPointInPolygon(const std::vector<Point3D>& pts, Point3D p);
PW_EXPORT bool isSegInPolygon(const std::vector<Point3D>& pts, Line l);
PW_EXPORT bool isCircleInPolygon(const std::vector<Point3D>& pts, Point3D c, double r);
// Area-weighted centre: the centroid of a simple polygon.
PW_EXPORT Point3D centerOfPolygon(const std::vector<Point3D>& pts);
// A point strictly inside a simple polygon; (0, 0, 0) for no points.
PW_EXPORT Point3D pointInPolygon(const std::vector<Point3D>& pts);

// Convex hulls (x-y plane); empty for fewer than 3 points. findConvexGraham
// runs from the lowest point in increasing angle and keeps straight turns;
// findConvex starts at the least x (then least y), runs clockwise and drops
// collinear points.
PW_EXPORT std::vector<Point3D> findConvexGraham(const std::vector<Point3D>& pts);
// The order of findConvex: by x, then by y.
PW_EXPORT bool cmp(Point3D a, Point3D b);
PW_EXPORT std::vector<Point3D> findConvex(const std::vector<Point3D>& pts);

// Circle relations (in space).
// segToCircle: 1 when the segment (the line, when l is not a segment)
// touches or cuts the circle, 2 when it keeps clear of it.
PW_EXPORT int segToCircle(Point3D c, double r, Line l);
// 0 inside, 1 on, 2 outside.
PW_EXPORT int pointToCircle(Point3D c, double r, Point3D p);
// 0 cutting, 1 touching, 2 apart.
PW_EXPORT int lineToCircle(Point3D c, double r, Line l);
// 0 one inside the other, 1 touching inside, 2 cutting, 3 touching outside,
// 4 apart.
PW_EXPORT int circleToCircle(Point3D c1, double r1, Point3D c2, double r2);

#endif
