// Space geometry: polygons, convex hulls and circle relations. Polygons are
// rings of points and are read in the x-y plane.
#include <algorithm>
#include <cmath>
#include <map>

#include "geometry/space_geometry.h"

namespace {

Point3D flat(Point3D p) { return Point3D(p.x, p.y, 0); }

// z of (a - o) x (b - o): positive for a counter-clockwise turn o, a, b.
double turn(Point3D o, Point3D a, Point3D b) { return multiply(o, a, b).z; }

// The first point of least y.
size_t firstLowestIndex(const std::vector<Point3D>& pts) {
    size_t lowest = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].y < pts[lowest].y) lowest = i;
    return lowest;
}

// The point of least y, of these the one of least x.
size_t lowestIndex(const std::vector<Point3D>& pts) {
    size_t lowest = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].y < pts[lowest].y || (pts[i].y == pts[lowest].y && pts[i].x < pts[lowest].x)) lowest = i;
    return lowest;
}

size_t next(size_t i, size_t n) { return (i + 1) % n; }
size_t previous(size_t i, size_t n) { return (i + n - 1) % n; }

Line edge(const std::vector<Point3D>& pts, size_t i) {
    return Line(flat(pts[i]), flat(pts[next(i, pts.size())]), true);
}

// The side of the line from `from` to `to` that v lies on; a point on the
// line counts with the left side.
bool rightOf(Point3D from, Point3D to, Point3D v) { return turn(from, to, v) < 0; }

// Does the ray from `from` to `to` cross the edge a-b? Ends lying on the
// ray's line count as left of it. So a ray through a corner counts once when
// the two edges there run to opposite sides of it, and zero or two times
// (no change of parity) when they stay on one side; an edge along the ray
// counts not at all.
bool rayCrosses(Point3D from, Point3D to, Point3D a, Point3D b) {
    if (rightOf(from, to, a) == rightOf(from, to, b)) return false;
    const double fromSide = turn(a, b, from), toSide = turn(a, b, to);
    return (fromSide <= 0 && toSide >= 0) || (fromSide >= 0 && toSide <= 0);
}

// The hull chain of points in order: each point is appended, then while the
// last three turn left or run straight the middle one is removed.
void appendToChain(std::vector<Point3D>& chain, Point3D p) {
    chain.push_back(p);
    while (chain.size() > 2 && turn(chain[chain.size() - 3], chain[chain.size() - 2], chain.back()) >= 0)
        chain.erase(chain.end() - 2);
}

}  // namespace

void checkConvex(const std::vector<Point3D>& pts, std::vector<bool>& flags) {
    const size_t n = pts.size();
    flags.assign(n, false);
    if (n == 0) return;
    // The lowest corner is always convex, so its turn tells the ring's
    // orientation, and every other convex corner turns the same way.
    const size_t lowest = lowestIndex(pts);
    const bool clockwise = turn(pts[previous(lowest, n)], pts[lowest], pts[next(lowest, n)]) < 0;
    flags[lowest] = true;
    for (size_t i = next(lowest, n); i != lowest; i = next(i, n)) {
        const double t = turn(pts[previous(i, n)], pts[i], pts[next(i, n)]);
        flags[i] = clockwise ? t <= 0 : t >= 0;
    }
}

bool isConvex(const std::vector<Point3D>& pts) {
    std::vector<bool> flags;
    checkConvex(pts, flags);
    return std::all_of(flags.begin(), flags.end(), [](bool convex) { return convex; });
}

double areaOfPolygon(const std::vector<Point3D>& pts) {
    const size_t n = pts.size();
    if (n < 3) return 0;
    double twice = 0;
    for (size_t i = 0; i < n; ++i) twice += pts[i].y * (pts[previous(i, n)].x - pts[next(i, n)].x);
    return twice / 2;
}

bool isConterClock(const std::vector<Point3D>& pts) { return areaOfPolygon(pts) > 0; }

void boxOfPolygon(const std::vector<Point3D>& pts, Point3D& min, Point3D& max) {
    min = Point3D(2147483647.0, 2147483647.0, 0);
    max = Point3D(-2147483648.0, -2147483648.0, 0);
    for (const Point3D& p : pts) {
        min.x = std::min(min.x, p.x);
        min.y = std::min(min.y, p.y);
        max.x = std::max(max.x, p.x);
        max.y = std::max(max.y, p.y);
    }
}

// Parity of the crossings of a ray from p to a point left of the box.
bool isPointInPolygon(const std::vector<Point3D>& pts, Point3D p) {
    Point3D min, max;
    boxOfPolygon(pts, min, max);
    const Point3D from = flat(p), far = sub(min, Point3D(10, 0, 0));
    bool inside = false;
    for (size_t i = 0; i < pts.size(); ++i)
        if (rayCrosses(from, far, flat(pts[i]), flat(pts[next(i, pts.size())]))) inside = !inside;
    return inside;
}

bool isSegInPolygon(const std::vector<Point3D>& pts, Line l) {
    const Line flatLine(flat(l.s), flat(l.e), l.isSegment);
    if (!isPointInPolygon(pts, flatLine.s) || !isPointInPolygon(pts, flatLine.e)) return false;
    Point3D hit;
    for (size_t i = 0; i < pts.size(); ++i)
        if (isSegIntersect(flatLine, edge(pts, i), hit)) return false;
    return true;
}

// 1 when the circle and the segment (or the line, when l is not a segment)
// share a point. The foot of the centre is tested by its place along l
// rather than by the exact collinearity of the computed foot, which rounding
// breaks on most lines; a foot beside a segment leaves the decision to the
// segment's nearer end.
int segToCircle(Point3D c, double r, Line l) {
    if (ptolDistance(c, l) > r) return 2;
    const Point3D d = sub(l.e, l.s);
    const double along = dotMultiply(sub(c, l.s), d) / dotMultiply(d, d);
    if (!l.isSegment || (along >= 0 && along <= 1)) return 1;
    return std::min(distance(c, l.s), distance(c, l.e)) <= r ? 1 : 2;
}

// Every edge clear of the circle, and the centre inside.
bool isCircleInPolygon(const std::vector<Point3D>& pts, Point3D c, double r) {
    const Point3D centre = flat(c);
    if (!isPointInPolygon(pts, centre)) return false;
    for (size_t i = 0; i < pts.size(); ++i)
        if (segToCircle(centre, r, edge(pts, i)) != 2) return false;
    return true;
}

namespace {

// 0 below r, 1 at r, 2 beyond.
int compareToRadius(double d, double r) { return d < r ? 0 : d == r ? 1 : 2; }

}  // namespace

int pointToCircle(Point3D c, double r, Point3D p) { return compareToRadius(distance(c, p), r); }

int lineToCircle(Point3D c, double r, Line l) { return compareToRadius(ptolDistance(c, l), r); }

int circleToCircle(Point3D c1, double r1, Point3D c2, double r2) {
    const double d = distance(c1, c2), inner = std::fabs(r1 - r2), outer = r1 + r2;
    if (inner > d) return 0;
    if (d == inner) return 1;
    if (d < outer) return 2;
    if (d == outer) return 3;
    return 4;
}

// Graham's scan from the lowest point (the first of equal y). The others
// are taken in increasing angle from +x; of points at the same angle only
// the one farthest from the base stays, and points equal to the base are
// skipped (they have no angle).
std::vector<Point3D> findConvexGraham(const std::vector<Point3D>& pts) {
    if (pts.size() < 3) return {};
    const size_t base = firstLowestIndex(pts);
    const Point3D origin = flat(pts[base]);
    std::map<double, size_t> byAngle;
    for (size_t i = 0; i < pts.size(); ++i) {
        const Point3D offset = sub(flat(pts[i]), origin);
        if (equal(offset, Point3D())) continue;
        const auto [it, added] = byAngle.emplace(-Cos(offset, Point3D(1, 0, 0)), i);
        if (!added && length(offset) > distance(flat(pts[it->second]), origin)) it->second = i;
    }
    std::vector<size_t> stack{base};
    for (const auto& [key, i] : byAngle) {
        // Right turns leave the hull; straight turns stay.
        while (stack.size() >= 2 && turn(pts[stack[stack.size() - 2]], pts[stack.back()], pts[i]) < 0) stack.pop_back();
        stack.push_back(i);
    }
    std::vector<Point3D> hull;
    for (size_t i : stack) hull.push_back(pts[i]);
    return hull;
}

bool cmp(Point3D a, Point3D b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

// Monotone chains: the upper chain from the least to the greatest point in
// cmp order, then the lower chain back; clockwise with y up.
std::vector<Point3D> findConvex(const std::vector<Point3D>& pts) {
    if (pts.size() < 3) return {};
    std::vector<Point3D> sorted = pts;
    std::sort(sorted.begin(), sorted.end(), cmp);
    std::vector<Point3D> hull(sorted.begin(), sorted.begin() + 2);
    for (size_t i = 2; i < sorted.size(); ++i) appendToChain(hull, sorted[i]);
    std::vector<Point3D> lower(sorted.rbegin(), sorted.rbegin() + 2);
    for (auto it = sorted.rbegin() + 2; it != sorted.rend(); ++it) appendToChain(lower, *it);
    // The lower chain's ends repeat the upper chain's.
    if (lower.size() > 2) hull.insert(hull.end(), lower.begin() + 1, lower.end() - 1);
    return hull;
}

// The centroid: triangle centres of a fan from the first corner, weighted by
// signed area, so corners of a concave ring and rings far from the origin
// weigh right.
Point3D centerOfPolygon(const std::vector<Point3D>& pts) {
    Point3D weighted;
    double totalArea = 0;
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        const double area = turn(pts[0], pts[i], pts[i + 1]) / 2;
        weighted = add(weighted, mul(add(add(pts[0], pts[i]), pts[i + 1]), area / 3));
        totalArea += area;
    }
    return div(weighted, totalArea);
}

// The lowest corner v is convex; a and b are its neighbours. When no other
// corner lies in the triangle v, a, b, the diagonal a-b runs inside and its
// middle is inside (for a triangle, whose a-b is an edge, the centroid is
// taken). Otherwise q is the corner in that triangle deepest towards v
// (farthest from the line a-b): no edge can pass between v and q, so the
// middle of v and q is inside.
Point3D pointInPolygon(const std::vector<Point3D>& pts) {
    const size_t n = pts.size();
    if (n == 0) return Point3D();
    const size_t lowest = firstLowestIndex(pts);
    const size_t before = previous(lowest, n), after = next(lowest, n);
    const Point3D v = pts[lowest], a = pts[before], b = pts[after];
    if (n == 3) return div(add(add(v, a), b), 3);
    const Triangle corner(flat(v), flat(a), flat(b), false);
    double deepest = 0;
    const Point3D* q = nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (i == lowest || i == before || i == after) continue;
        double u, w;
        isPointInTriangle(corner, flat(pts[i]), u, w);
        // u + w is 1 on the line a-b and 0 at v.
        if (u < 0 || w < 0 || u + w > 1) continue;
        const double depth = 1 - (u + w);
        if (!q || depth > deepest) {
            deepest = depth;
            q = &pts[i];
        }
    }
    return q ? div(add(v, *q), 2) : div(add(a, b), 2);
}
