/* Plane geometry of the room-measurement code: points, segments and lines
 * on the floor, with products, distances, projections, angles,
 * intersections and line forms. Every routine is a pure free function on
 * small value records passed whole; none allocates or keeps state.
 *
 * Orientation: multiply(sp, ep, op) is the cross product (sp - op) x
 * (ep - op), positive when ep lies counter-clockwise from sp seen from op
 * (y axis up), negative clockwise, zero when the three are collinear. Every
 * turn test below is stated through it.
 *
 * Tolerance: EP (1e-10) where a routine says so; the others compare against
 * zero exactly. 1e200 stands for infinity. */
#ifndef PANOWEAVE_GEOMETRY_PLANE_GEOMETRY_H
#define PANOWEAVE_GEOMETRY_PLANE_GEOMETRY_H

#include "pw_export.h"

/* A point of the plane; a default point is (0, 0). */
struct POINT2D {
    double x;
    double y;
    POINT2D(double a = 0, double b = 0) : x(a), y(b) {}
};

/* A segment from s to e; a default segment has both ends at (0, 0). */
struct LINESEG {
    POINT2D s;
    POINT2D e;
    LINESEG(POINT2D a, POINT2D b) : s(a), e(b) {}
    LINESEG() {}
};

/* The line a*x + b*y + c = 0; a default line is (1, -1, 0), the diagonal
 * y = x. */
struct LINE2D {
    double a;
    double b;
    double c;
    LINE2D(double d1 = 1, double d2 = -1, double d3 = 0) : a(d1), b(d2), c(d3) {}
};

/* ---- Products, distances and projections ------------------------------ */

/* Euclidean distance. */
PW_EXPORT double dist(POINT2D p1, POINT2D p2);
/* Both coordinates differ by less than EP. */
PW_EXPORT bool equal_point(POINT2D p1, POINT2D p2);
/* (sp - op) x (ep - op). */
PW_EXPORT double multiply(POINT2D sp, POINT2D ep, POINT2D op);
/* (p1 - p0) . (p2 - p0). */
PW_EXPORT double dotmultiply(POINT2D p1, POINT2D p2, POINT2D p0);
/* Where the foot of the perpendicular from p falls along l: 0 at l.s, 1 at
 * l.e, below 0 before l.s, above 1 beyond l.e. Non-finite for a segment of
 * zero length. */
PW_EXPORT double relation(POINT2D p, LINESEG l);
/* Foot of the perpendicular from p on the line through l. */
PW_EXPORT POINT2D perpendicular(POINT2D p, LINESEG l);
/* Distance from p to the closed segment l; np receives the nearest point
 * (l.s before the start, l.e beyond the end, else the foot). */
PW_EXPORT double ptolinesegdist(POINT2D p, LINESEG l, POINT2D& np);
/* Distance from p to the infinite line through l. */
PW_EXPORT double ptoldist(POINT2D p, LINESEG l);
/* Distance from p to the open polyline pointset[0] .. pointset[vcount - 1]
 * (no closing segment); q receives the nearest point. Of equally near
 * segments the first wins. Fewer than two points (or none given) measure
 * nothing: 1e200, q untouched. */
PW_EXPORT double ptopointset(int vcount, POINT2D pointset[], POINT2D p, POINT2D& q);
/* p turned about o by alpha radians, counter-clockwise. */
PW_EXPORT POINT2D rotate(POINT2D o, double alpha, POINT2D p);

/* ---- Angles ------------------------------------------------------------ */

/* Signed angle in radians from s - o to e - o, positive counter-clockwise;
 * opposite directions give -3.1415926, never +pi. NaN when s or e is o. */
PW_EXPORT double angle(POINT2D o, POINT2D s, POINT2D e);
/* Signed angle from l1's direction to l2's, as angle() at the origin. */
PW_EXPORT double lsangle(LINESEG l1, LINESEG l2);
/* Cosine of the angle between the two directions. */
PW_EXPORT double cosine(LINESEG l1, LINESEG l2);
/* Turn from l1 to l2 by the sign of (l1.s - l1.e) x (l2.s - l2.e): -1 when
 * counter-clockwise, 1 when clockwise, 0 when parallel (exactly). */
PW_EXPORT int rotat(LINESEG l1, LINESEG l2);
/* -a / b; 0 when a is (nearly) 0, even if b is too; 1e200 for a vertical
 * line. */
PW_EXPORT double slope(LINE2D l);
/* Inclination of the line in radians, in [0, pi). */
PW_EXPORT double alpha(LINE2D l);

/* ---- Segments and lines ------------------------------------------------ */

/* p lies on the closed segment l, exactly: no tolerance. */
PW_EXPORT bool online(LINESEG l, POINT2D p);
/* The closed segments meet; touching ends count. */
PW_EXPORT bool intersect(LINESEG u, LINESEG v);
/* The segments cross properly: they meet, and no end lies on the other. */
PW_EXPORT bool intersect_A(LINESEG u, LINESEG v);
/* Segment u meets the infinite line through v. */
PW_EXPORT bool intersect_l(LINESEG u, LINESEG v);
/* Line through p1 and p2, signs chosen so that a >= 0. */
PW_EXPORT LINE2D makeline(POINT2D p1, POINT2D p2);
/* Meeting point of two lines; false (p untouched) when they are parallel. */
PW_EXPORT bool lineintersect(LINE2D l1, LINE2D l2, POINT2D& p);
/* Meeting point p of the lines through u and v, true when it lies on u (up
 * to rounding: within 1e-9 times one plus the largest end coordinate);
 * whether it lies on v is not asked. False for parallel lines. */
PW_EXPORT bool intersection(LINESEG u, LINESEG v, POINT2D& p);
/* Mirror image of p in l. */
PW_EXPORT POINT2D symmetry(LINE2D l, POINT2D p);
/* The incident line a2 x + b2 y + c2 = 0 reflected in the mirror line
 * a1 x + b1 y + c1 = 0, into (a, b, c); parallel lines give the incident
 * line itself. */
PW_EXPORT void reflect(double a1, double b1, double c1, double a2, double b2, double c2, double& a, double& b,
                       double& c);
/* p1 and p2 lie strictly on the same side of l. */
PW_EXPORT bool SameSide(POINT2D p1, POINT2D p2, LINE2D l);
/* Distance from (x, y, z) to the plane a x + b y + c z + d = 0. */
PW_EXPORT double P2planeDist(double x, double y, double z, double a, double b, double c, double d);

#endif
