/* Plane polygons, convex hulls, circles and rectangles, built on the plane
 * routines of plane_geometry.h (its types, its tolerance EP = 1e-10 and the
 * turn convention of multiply). Every routine is a pure free function;
 * none allocates.
 *
 * A polygon is a vertex count vcount and an array of vertices in order, the
 * last joined to the first; counter-clockwise order (y axis up) is the
 * positive one. A vertex count below 1 or a null array is read as no
 * polygon: bool results are false, insidepolygon gives 2, points come back
 * as (0, 0) and out-points stay untouched. Routines with per-vertex scratch
 * (isconvex, LinesegInsidePolygon, core_exist, ConvexClosure) take at most
 * kPlaneShapesMaxVertices vertices or points.
 *
 * A circle is a centre and a radius passed as two arguments. */
#ifndef PANOWEAVE_GEOMETRY_PLANE_SHAPES_H
#define PANOWEAVE_GEOMETRY_PLANE_SHAPES_H

#include "geometry/plane_geometry.h"
#include "pw_export.h"

enum { kPlaneShapesMaxVertices = 300 };

/* ---- Polygons ------------------------------------------------------------ */

/* No edge meets (touching included) an edge that shares no vertex with it. */
PW_EXPORT bool issimple(int vcount, POINT2D polygon[]);
/* bc[i] = vertex i turns left or runs straight, going round from the lowest
 * vertex (which is taken as convex). */
PW_EXPORT void checkconvex(int vcount, POINT2D polygon[], bool bc[]);
/* Every vertex of checkconvex is convex; false above the scratch capacity. */
PW_EXPORT bool isconvex(int vcount, POINT2D polygon[]);
/* Signed area, positive for counter-clockwise order; 0 below 3 vertices. */
PW_EXPORT double area_of_polygon(int vcount, POINT2D polygon[]);
/* Counter-clockwise by the sign of the area. */
PW_EXPORT bool isconterclock(int vcount, POINT2D polygon[]);
/* Counter-clockwise by the turn at the lowest vertex. */
PW_EXPORT bool isccwize(int vcount, POINT2D polygon[]);
/* 0 inside, 1 on an edge, 2 outside (a ray cast towards +x). */
PW_EXPORT int insidepolygon(int vcount, POINT2D Polygon[], POINT2D q);
/* q inside or on a convex polygon (either orientation). */
PW_EXPORT bool InsideConvexPolygon(int vcount, POINT2D polygon[], POINT2D q);
/* The closed segment l lies in the polygon (ends on the boundary admitted);
 * false above the scratch capacity. */
PW_EXPORT bool LinesegInsidePolygon(int vcount, POINT2D polygon[], LINESEG l);
/* The centre lies within r (or EP of it) of the open chain of the first
 * vcount - 1 edges; the closing edge is not measured. */
PW_EXPORT bool CircleInsidePolygon(int vcount, POINT2D center, double r, POINT2D polygon[]);
/* Centroid of a simple polygon by trapezoids under its edges. */
PW_EXPORT POINT2D cg_simple(int vcount, POINT2D polygon[]);
/* Centroid of a simple polygon by a fan of triangles from vertex 0. */
PW_EXPORT POINT2D gravitycenter(int vcount, POINT2D polygon[]);
/* A point strictly inside a simple polygon. */
PW_EXPORT POINT2D a_point_insidepoly(int vcount, POINT2D polygon[]);
/* The two vertices of a convex polygon where the tangents from the outside
 * point p touch it: rp (right) and lp (left). */
PW_EXPORT void pointtangentpoly(int vcount, POINT2D polygon[], POINT2D p, POINT2D& rp, POINT2D& lp);
/* Whether a counter-clockwise polygon has a kernel (points that see the
 * whole polygon): true with p a meeting point of two edge lines on the inner
 * side of every edge; false (p the last meeting point tried) when none is,
 * or above the scratch capacity (p untouched). */
PW_EXPORT bool core_exist(int vcount, POINT2D polygon[], POINT2D& p);

/* ---- Convex hulls --------------------------------------------------------- */

/* Graham scan: hull vertices counter-clockwise from the lowest point into
 * ch[0 .. len - 1] (ch holds n points). PointSet is reordered: lowest point
 * first, the rest by angle about it. A point collinear between the first
 * three sorted points stays as ch[1]. Fewer than 3 points: len 0, nothing
 * written. */
PW_EXPORT void Graham_scan(POINT2D PointSet[], POINT2D ch[], int n, int& len);
/* Gift wrapping: hull vertices counter-clockwise from the lowest point into
 * ch[0 .. len - 1], with ch[len] repeating ch[0] (ch holds n + 1 points).
 * Fewer than 2 or more than kPlaneShapesMaxVertices points: len 0, ch
 * untouched. */
PW_EXPORT void ConvexClosure(POINT2D PointSet[], POINT2D ch[], int n, int& len);

/* ---- Circles and rectangles ---------------------------------------------- */

/* p lies in the circle or on it (squared distances within EP). */
PW_EXPORT bool point_in_circle(POINT2D o, double r, POINT2D p);
/* 1 apart, 2 touching from outside, 3 crossing, 4 touching from inside (two
 * equal concentric circles included), 5 one strictly inside the other, 0
 * none of these. */
PW_EXPORT int CircleRelation(POINT2D p1, double r1, POINT2D p2, double r2);
/* The circle lies strictly inside the rectangle of corners pr1 (top left),
 * pr2 (top right), pr3 (bottom right), pr4 (bottom left). */
PW_EXPORT bool CircleRecRelation(POINT2D pc, double r, POINT2D pr1, POINT2D pr2, POINT2D pr3, POINT2D pr4);
/* Circumcircle of three points into (q, r); false for collinear points,
 * outputs untouched. */
PW_EXPORT bool cocircle(POINT2D p1, POINT2D p2, POINT2D p3, POINT2D& q, double& r);
/* Incircle of a triangle into (rp, r). */
PW_EXPORT void incircle(POINT2D p1, POINT2D p2, POINT2D p3, POINT2D& rp, double& r);
/* The fourth corner of a rectangle of which a, b, c are three corners;
 * (0, 0) when none of them holds a right angle. */
PW_EXPORT POINT2D rect4th(POINT2D a, POINT2D b, POINT2D c);
/* A C x D rectangle fits, turned as needed, inside an A x B rectangle. */
PW_EXPORT bool r2inr1(double A, double B, double C, double D);
/* The two meeting points of two circles that meet (NaN when they do not);
 * concentric circles leave both out-points untouched. */
PW_EXPORT void c2point(POINT2D c1, double r1, POINT2D c2, double r2, POINT2D& rp1, POINT2D& rp2);
/* Area common to two circles: 0 when they are apart or touch from outside,
 * the smaller circle's area when it lies inside the other. */
PW_EXPORT double c2area(POINT2D p1, double r1, POINT2D p2, double r2);
/* Meeting points of the circle (p, r) and the line a x + b y + c = 0: the
 * count 0, 1 or 2; only the out-points counted are written. */
PW_EXPORT int clpoint(POINT2D p, double r, double a, double b, double c, POINT2D& rp1, POINT2D& rp2);
/* Tangent points on the circle (p, r) seen from the outside point sp. */
PW_EXPORT void cutpoint(POINT2D p, double r, POINT2D sp, POINT2D& rp1, POINT2D& rp2);
/* The line meets the circle: true with its meeting points (a tangent gives
 * the same point twice); false with the out-points untouched when it
 * misses. */
PW_EXPORT bool line_circle(LINE2D l, POINT2D p, double r, POINT2D& rp1, POINT2D& rp2);

#endif
