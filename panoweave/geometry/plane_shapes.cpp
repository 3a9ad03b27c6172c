// Plane polygons, hulls, circles and rectangles. The tolerance EP, the
// exact comparisons and the written constants are part of the routines'
// contract and stay as they are.
#include "geometry/plane_shapes.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kShapeEpsilon = 1e-10;
constexpr double kShapeInfinity = 1e200;
constexpr double kWrittenPi = 3.14159265;

bool isPolygon(int vcount, const POINT2D polygon[]) { return vcount >= 1 && polygon; }
bool fitsScratch(int count) { return count <= kPlaneShapesMaxVertices; }

POINT2D midpoint(POINT2D a, POINT2D b) { return POINT2D((a.x + b.x) / 2, (a.y + b.y) / 2); }

LINESEG edgeOf(int vcount, const POINT2D polygon[], int i) {
    return LINESEG(polygon[i % vcount], polygon[(i + 1) % vcount]);
}

// Index of the lowest vertex: least y, then least x; the first of an exact
// tie stays.
int lowestIndex(int n, const POINT2D points[]) {
    int k = 0;
    for (int i = 1; i < n; i++)
        if (points[i].y < points[k].y || (points[i].y == points[k].y && points[i].x < points[k].x)) k = i;
    return k;
}

// ---- Centroids ----------------------------------------------------------

// A weighted centre kept as weighted sums, so that parts whose weights
// cancel (an edge crossing y = 0, a fan triangle of a concave polygon)
// neither divide by zero nor get dropped.
struct WeightedCentre {
    double sumX = 0, sumY = 0, weight = 0;
};

void AddPosPart(double x, double y, double w, WeightedCentre& part) {
    part.sumX += w * x;
    part.sumY += w * y;
    part.weight += w;
}

void AddNegPart(double x, double y, double w, WeightedCentre& part) { AddPosPart(x, y, w, part); }

// The trapezoid under the edge (x1, y1) -> (x2, y2), down to y = 0, as a
// rectangle and a triangle; edges running towards +x add to the positive
// part, the others to the negative part.
void AddRegion(double x1, double y1, double x2, double y2, WeightedCentre& positive, WeightedCentre& negative) {
    if (std::fabs(x1 - x2) < kShapeEpsilon) return;
    const bool towardsPlusX = x2 > x1;
    const auto add = towardsPlusX ? AddPosPart : AddNegPart;
    WeightedCentre& part = towardsPlusX ? positive : negative;
    add((x1 + x2) / 2, y1 / 2, (x2 - x1) * y1, part);
    add((x1 + 2 * x2) / 3, (2 * y1 + y2) / 3, (x2 - x1) * (y2 - y1) / 2, part);
}

POINT2D centreOf(const WeightedCentre& c) { return POINT2D(c.sumX / c.weight, c.sumY / c.weight); }

WeightedCentre merged(const WeightedCentre& a, const WeightedCentre& b) {
    return {a.sumX + b.sumX, a.sumY + b.sumY, a.weight + b.weight};
}

// ---- Rays and segments in polygons --------------------------------------

// Whether the ray l1 from q towards +x crosses the ring at edge i, counting
// a vertex on the ray once when the ring passes through it (not when it
// only touches it), and a stretch along the ray by its two neighbours.
bool rayCountsEdge(int vcount, const POINT2D p[], int i, LINESEG l1, POINT2D q) {
    const POINT2D a = p[i % vcount], b = p[(i + 1) % vcount], c = p[(i + 2) % vcount], d = p[(i + 3) % vcount];
    if (intersect_A(l1, LINESEG(a, b))) return true;
    if (!online(l1, b)) return false;
    if (!online(l1, c)) return multiply(a, b, q) * multiply(b, c, q) > 0;
    return multiply(a, c, q) * multiply(c, d, q) > 0;
}

// The points where the segment l touches the polygon's edges, or false when
// it crosses an edge inside both.
bool collectTouchPoints(int vcount, const POINT2D polygon[], LINESEG l, POINT2D touch[], int& count) {
    count = 0;
    for (int i = 0; i < vcount; i++) {
        const LINESEG s = edgeOf(vcount, polygon, i);
        if (online(s, l.s))
            touch[count++] = l.s;
        else if (online(s, l.e))
            touch[count++] = l.e;
        else if (online(l, s.s))
            touch[count++] = s.s;
        else if (online(l, s.e))
            touch[count++] = s.e;
        else if (intersect(l, s))
            return false;
    }
    return true;
}

// Exchange sort by x, and by y where the x values differ by less than EP.
void sortAlongSegment(POINT2D points[], int count) {
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            if (points[i].x > points[j].x ||
                (std::fabs(points[i].x - points[j].x) < kShapeEpsilon && points[i].y > points[j].y))
                std::swap(points[i], points[j]);
}

// A meeting point of two edge lines that no edge has on its right.
bool onInnerSideOfEveryEdge(int vcount, const POINT2D polygon[], POINT2D p) {
    for (int k = 0; k < vcount; k++) {
        const LINESEG s = edgeOf(vcount, polygon, k);
        if (multiply(p, s.e, s.s) > 0) return false;
    }
    return true;
}

// ---- Hulls -----------------------------------------------------------------

// Selection sort of points[1 .. n - 1] by angle about points[0], nearest
// first where the angles are equal.
void sortByAngle(POINT2D points[], int n) {
    for (int i = 1; i < n - 1; i++) {
        int k = i;
        for (int j = i + 1; j < n; j++) {
            const double turn = multiply(points[j], points[k], points[0]);
            if (turn > 0 || (turn == 0 && dist(points[0], points[j]) < dist(points[0], points[k]))) k = j;
        }
        std::swap(points[i], points[k]);
    }
}

// The next gift-wrapping pick from `from`: the unused point whose direction
// makes the largest cosine with the previous hull edge, the farthest one of
// (nearly) equal cosines; -1 when no point can be picked.
int nextWrapPick(const POINT2D points[], const bool used[], int n, POINT2D from, LINESEG previousEdge) {
    double bestCosine = -100, bestDistance = 0;
    int pick = -1;
    for (int j = 0; j < n; j++) {
        if (used[j]) continue;
        const double c = cosine(previousEdge, LINESEG(from, points[j]));
        const double d = dist(from, points[j]);
        const bool tie = std::fabs(c - bestCosine) < 1e-6;
        if ((tie && d > bestDistance) || (!tie && c > bestCosine)) {
            pick = j;
            bestCosine = c;
            bestDistance = d;
        }
    }
    return pick;
}

// ---- Circles ---------------------------------------------------------------

double clampedAcos(double c) { return std::acos(std::max(-1.0, std::min(1.0, c))); }

// Angle at a circle's centre between two points on it.
double centralAngle(POINT2D centre, double r, POINT2D i1, POINT2D i2) {
    return clampedAcos(dotmultiply(i1, i2, centre) / r / r);
}

}  // namespace

// ---- Polygons ----------------------------------------------------------------

bool issimple(int vcount, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon)) return false;
    for (int i = 0; i < vcount; i++) {
        const LINESEG edge = edgeOf(vcount, polygon, i);
        for (int k = 0; k < vcount - 3; k++)
            if (intersect(edge, edgeOf(vcount, polygon, i + 2 + k))) return false;
    }
    return true;
}

void checkconvex(int vcount, POINT2D polygon[], bool bc[]) {
    if (!isPolygon(vcount, polygon) || !bc) return;
    int k = lowestIndex(vcount, polygon);
    bc[k] = true;
    for (int step = 1; step < vcount; step++, k++) {
        const int i0 = k % vcount, i1 = (k + 1) % vcount, i2 = (k + 2) % vcount;
        bc[i1] = multiply(polygon[i1], polygon[i2], polygon[i0]) >= 0;
    }
}

bool isconvex(int vcount, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon) || !fitsScratch(vcount)) return false;
    bool bc[kPlaneShapesMaxVertices];
    checkconvex(vcount, polygon, bc);
    return std::all_of(bc, bc + vcount, [](bool convex) { return convex; });
}

double area_of_polygon(int vcount, POINT2D polygon[]) {
    if (vcount < 3 || !polygon) return 0;
    double twice = 0;
    for (int i = 0; i < vcount; i++) {
        const POINT2D previous = polygon[(i + vcount - 1) % vcount], next = polygon[(i + 1) % vcount];
        twice += polygon[i].y * (previous.x - next.x);
    }
    return twice / 2;
}

bool isconterclock(int vcount, POINT2D polygon[]) { return area_of_polygon(vcount, polygon) > 0; }

bool isccwize(int vcount, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon)) return false;
    const int v = lowestIndex(vcount, polygon);
    const POINT2D a = polygon[(v + vcount - 1) % vcount], b = polygon[(v + 1) % vcount];
    return multiply(polygon[v], b, a) > 0;
}

int insidepolygon(int vcount, POINT2D Polygon[], POINT2D q) {
    if (!isPolygon(vcount, Polygon)) return 2;
    const LINESEG l1(q, POINT2D(kShapeInfinity, q.y));
    int count = 0;
    for (int i = 0; i < vcount; i++) {
        if (online(edgeOf(vcount, Polygon, i), q)) return 1;
        if (rayCountsEdge(vcount, Polygon, i, l1, q)) count++;
    }
    return count % 2 == 1 ? 0 : 2;
}

bool InsideConvexPolygon(int vcount, POINT2D polygon[], POINT2D q) {
    if (!isPolygon(vcount, polygon)) return false;
    POINT2D c(0, 0);
    for (int i = 0; i < vcount; i++) c = POINT2D(c.x + polygon[i].x, c.y + polygon[i].y);
    c = POINT2D(c.x / vcount, c.y / vcount);
    for (int i = 0; i < vcount; i++) {
        const LINESEG edge = edgeOf(vcount, polygon, i);
        if (multiply(c, edge.e, edge.s) * multiply(q, edge.e, edge.s) < 0) return false;
    }
    return true;
}

bool LinesegInsidePolygon(int vcount, POINT2D polygon[], LINESEG l) {
    if (!isPolygon(vcount, polygon) || !fitsScratch(vcount)) return false;
    if (insidepolygon(vcount, polygon, l.s) == 2 || insidepolygon(vcount, polygon, l.e) == 2) return false;
    POINT2D touch[kPlaneShapesMaxVertices];
    int count = 0;
    if (!collectTouchPoints(vcount, polygon, l, touch, count)) return false;
    sortAlongSegment(touch, count);
    for (int i = 0; i + 1 < count; i++)
        if (insidepolygon(vcount, polygon, midpoint(touch[i], touch[i + 1])) == 2) return false;
    return true;
}

bool CircleInsidePolygon(int vcount, POINT2D center, double r, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon)) return false;
    POINT2D nearest;
    const double d = ptopointset(vcount, polygon, center, nearest);
    return d < r || std::fabs(d - r) < kShapeEpsilon;
}

POINT2D cg_simple(int vcount, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon)) return POINT2D(0, 0);
    WeightedCentre positive, negative;
    for (int i = 0; i < vcount; i++) {
        const LINESEG edge = edgeOf(vcount, polygon, i);
        AddRegion(edge.s.x, edge.s.y, edge.e.x, edge.e.y, positive, negative);
    }
    return centreOf(merged(positive, negative));
}

POINT2D gravitycenter(int vcount, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon) || vcount < 3) return POINT2D(0, 0);
    WeightedCentre fan;
    POINT2D lastCentre;
    for (int i = 1; i + 1 < vcount; i++) {
        const POINT2D p0 = polygon[0], pi = polygon[i], pj = polygon[i + 1];
        lastCentre = POINT2D((p0.x + pi.x + pj.x) / 3, (p0.y + pi.y + pj.y) / 3);
        AddPosPart(lastCentre.x, lastCentre.y, multiply(pi, pj, p0) / 2, fan);
    }
    // A fan without area has no weighted centre; its last triangle's centre
    // stands in.
    if (std::fabs(fan.weight) < 1e-20) return lastCentre;
    return centreOf(fan);
}

POINT2D a_point_insidepoly(int vcount, POINT2D polygon[]) {
    if (!isPolygon(vcount, polygon)) return POINT2D(0, 0);
    // The lowest vertex (then the leftmost) is a strictly convex corner of a
    // simple polygon.
    const int v = lowestIndex(vcount, polygon);
    const int ia = (v + vcount - 1) % vcount, ib = (v + 1) % vcount;
    POINT2D triangle[3] = {polygon[ia], polygon[v], polygon[ib]};
    // A triangle's a-b is its third edge, not a diagonal.
    if (vcount == 3)
        return POINT2D((triangle[0].x + triangle[1].x + triangle[2].x) / 3,
                       (triangle[0].y + triangle[1].y + triangle[2].y) / 3);
    // Of the vertices in the corner's triangle, the one farthest from a-b:
    // nothing lies between it and v, so v-q is a diagonal.
    const LINESEG ab(polygon[ia], polygon[ib]);
    double deepest = -1;
    int q = -1;
    for (int i = 0; i < vcount; i++) {
        if (i == v || i == ia || i == ib || !InsideConvexPolygon(3, triangle, polygon[i])) continue;
        const double depth = ptoldist(polygon[i], ab);
        if (depth > deepest) {
            deepest = depth;
            q = i;
        }
    }
    return q < 0 ? midpoint(polygon[ia], polygon[ib]) : midpoint(polygon[v], polygon[q]);
}

void pointtangentpoly(int vcount, POINT2D polygon[], POINT2D p, POINT2D& rp, POINT2D& lp) {
    if (!isPolygon(vcount, polygon)) return;
    rp = lp = polygon[0];
    for (int i = 1; i < vcount; i++) {
        const POINT2D previous = polygon[i - 1], next = polygon[(i + 1) % vcount];
        const bool blp = multiply(polygon[i], p, previous) >= 0;
        const bool bln = multiply(next, p, polygon[i]) >= 0;
        if (!blp && bln && multiply(polygon[i], rp, p) > 0) rp = polygon[i];
        if (blp && !bln && multiply(lp, polygon[i], p) > 0) lp = polygon[i];
    }
}

bool core_exist(int vcount, POINT2D polygon[], POINT2D& p) {
    if (!isPolygon(vcount, polygon) || !fitsScratch(vcount)) return false;
    LINE2D lines[kPlaneShapesMaxVertices];
    for (int i = 0; i < vcount; i++) lines[i] = makeline(polygon[i], polygon[(i + 1) % vcount]);
    for (int i = 0; i < vcount; i++)
        for (int j = 0; j < vcount; j++) {
            if (i == j || !lineintersect(lines[i], lines[j], p)) continue;
            if (onInnerSideOfEveryEdge(vcount, polygon, p)) return true;
        }
    return false;
}

// ---- Convex hulls --------------------------------------------------------------

void Graham_scan(POINT2D PointSet[], POINT2D ch[], int n, int& len) {
    len = 0;
    if (n < 3 || !PointSet || !ch) return;
    std::swap(PointSet[0], PointSet[lowestIndex(n, PointSet)]);
    sortByAngle(PointSet, n);
    for (int i = 0; i < 3; i++) ch[i] = PointSet[i];
    int top = 2;
    for (int i = 3; i < n; i++) {
        // Collinear or duplicate points can unwind the stack down to the
        // lowest point, which always stays.
        while (top > 0 && multiply(PointSet[i], ch[top], ch[top - 1]) >= 0) top--;
        ch[++top] = PointSet[i];
    }
    len = top + 1;
}

void ConvexClosure(POINT2D PointSet[], POINT2D ch[], int n, int& len) {
    len = 0;
    if (n < 2 || !fitsScratch(n) || !PointSet || !ch) return;
    bool used[kPlaneShapesMaxVertices] = {};
    const int start = lowestIndex(n, PointSet);
    used[start] = true;
    ch[0] = PointSet[start];
    int top = 1;
    LINESEG previousEdge(POINT2D(PointSet[start].x - 100, PointSet[start].y), PointSet[start]);
    // At most n picks (every point once, the start again last), so ch never
    // takes more than n + 1 points; duplicates and non-finite points give
    // no cosine and stop the wrap.
    for (int picks = 0; picks < n; picks++) {
        const int pick = nextWrapPick(PointSet, used, n, ch[top - 1], previousEdge);
        if (pick < 0) break;
        used[start] = false;
        used[pick] = true;
        ch[top++] = PointSet[pick];
        previousEdge = LINESEG(ch[top - 2], ch[top - 1]);
        if (pick == start) break;
    }
    len = top - 1;
}

// ---- Circles and rectangles ------------------------------------------------------

bool point_in_circle(POINT2D o, double r, POINT2D p) {
    const double d2 = (p.x - o.x) * (p.x - o.x) + (p.y - o.y) * (p.y - o.y);
    const double r2 = r * r;
    return d2 < r2 || std::fabs(d2 - r2) < kShapeEpsilon;
}

int CircleRelation(POINT2D p1, double r1, POINT2D p2, double r2) {
    const double d = dist(p1, p2);
    if (std::fabs(d - r1 - r2) < kShapeEpsilon) return 2;
    if (std::fabs(d - std::fabs(r1 - r2)) < kShapeEpsilon) return 4;
    if (d > r1 + r2) return 1;
    if (std::fabs(r1 - r2) > d) return 5;
    if (std::fabs(r1 - r2) < d && d < r1 + r2) return 3;
    return 0;
}

bool CircleRecRelation(POINT2D pc, double r, POINT2D pr1, POINT2D pr2, POINT2D pr3, POINT2D pr4) {
    return pr1.x < pc.x && pc.x < pr2.x && pr3.y < pc.y && pc.y < pr2.y && r < ptoldist(pc, LINESEG(pr1, pr2)) &&
           r < ptoldist(pc, LINESEG(pr2, pr3)) && r < ptoldist(pc, LINESEG(pr3, pr4)) &&
           r < ptoldist(pc, LINESEG(pr4, pr1));
}

bool cocircle(POINT2D p1, POINT2D p2, POINT2D p3, POINT2D& q, double& r) {
    const double x12 = p2.x - p1.x, y12 = p2.y - p1.y, x13 = p3.x - p1.x, y13 = p3.y - p1.y;
    const double z2 = x12 * (p1.x + p2.x) + y12 * (p1.y + p2.y);
    const double z3 = x13 * (p1.x + p3.x) + y13 * (p1.y + p3.y);
    const double d = 2.0 * (x12 * (p3.y - p2.y) - y12 * (p3.x - p2.x));
    if (std::fabs(d) < kShapeEpsilon) return false;
    q = POINT2D((y13 * z2 - y12 * z3) / d, (x12 * z3 - x13 * z2) / d);
    r = dist(p1, q);
    return true;
}

void incircle(POINT2D p1, POINT2D p2, POINT2D p3, POINT2D& rp, double& r) {
    // The bisector at a vertex is the line through it whose normal is the
    // difference of the unit vectors along its two edges.
    const auto bisectorNormal = [](POINT2D at, POINT2D towards1, POINT2D towards2) {
        const double l1 = dist(at, towards1), l2 = dist(at, towards2);
        return POINT2D((towards1.x - at.x) / l1 - (towards2.x - at.x) / l2,
                       (towards1.y - at.y) / l1 - (towards2.y - at.y) / l2);
    };
    const POINT2D n1 = bisectorNormal(p1, p2, p3), n2 = bisectorNormal(p2, p1, p3);
    const double c1 = n1.x * p1.x + n1.y * p1.y, c2 = n2.x * p2.x + n2.y * p2.y;
    const double determinant = n1.x * n2.y - n2.x * n1.y;
    rp = POINT2D((c1 * n2.y - c2 * n1.y) / determinant, (n1.x * c2 - n2.x * c1) / determinant);
    r = ptoldist(rp, LINESEG(p1, p2));
}

POINT2D rect4th(POINT2D a, POINT2D b, POINT2D c) {
    POINT2D d(0, 0);
    if (std::fabs(dotmultiply(a, b, c)) < kShapeEpsilon) d = POINT2D(a.x + b.x - c.x, a.y + b.y - c.y);
    if (std::fabs(dotmultiply(a, c, b)) < kShapeEpsilon) d = POINT2D(a.x + c.x - b.x, a.y + c.y - b.y);
    if (std::fabs(dotmultiply(c, b, a)) < kShapeEpsilon) d = POINT2D(c.x + b.x - a.x, c.y + b.y - a.y);
    return d;
}

bool r2inr1(double A, double B, double C, double D) {
    const double a = std::min(A, B), b = std::max(A, B), c = std::min(C, D), d = std::max(C, D);
    if (b > d && a > c) return true;
    if (c >= a) return false;
    const double e = std::sqrt(d * d + c * c);
    if (a > e) return true;
    if (e > std::sqrt(b * b + a * a)) return false;
    const double x = (a - std::sqrt(e * e - b * b)) / 2;
    const double y = (b - std::sqrt(e * e - a * a)) / 2;
    return c < std::sqrt(x * x + y * y);
}

void c2point(POINT2D c1, double r1, POINT2D c2, double r2, POINT2D& rp1, POINT2D& rp2) {
    const double a = c2.x - c1.x, b = c2.y - c1.y;
    if (a == 0 && b == 0) return;  // concentric: no meeting points to give
    const double d2 = a * a + b * b;
    const double k = (d2 + r1 * r1 - r2 * r2) / 2;
    if (a == 0) {
        const double y = k / b, x = std::sqrt(r1 * r1 - y * y);
        rp1 = POINT2D(x, y);
        rp2 = POINT2D(-x, y);
    } else if (b == 0) {
        const double x = k / a, y = std::sqrt(r1 * r1 - x * x);
        rp1 = POINT2D(x, y);
        rp2 = POINT2D(x, -y);
    } else {
        const double root = std::sqrt(b * b * k * k - d2 * (k * k - r1 * r1 * a * a));
        const double y1 = (b * k + root) / d2, y2 = (b * k - root) / d2;
        rp1 = POINT2D((k - b * y1) / a, y1);
        rp2 = POINT2D((k - b * y2) / a, y2);
    }
    rp1 = POINT2D(rp1.x + c1.x, rp1.y + c1.y);
    rp2 = POINT2D(rp2.x + c1.x, rp2.y + c1.y);
}

double c2area(POINT2D p1, double r1, POINT2D p2, double r2) {
    if (r1 > r2) {
        std::swap(p1, p2);
        std::swap(r1, r2);
    }
    const double d = dist(p1, p2);
    if (d >= r1 + r2) return 0;                     // apart, or touching from outside
    if (d <= r2 - r1) return kWrittenPi * r1 * r1;  // the smaller circle inside the larger
    POINT2D i1, i2;
    c2point(p1, r1, p2, r2, i1, i2);
    const double alpha1 = centralAngle(p1, r1, i1, i2), alpha2 = centralAngle(p2, r2, i1, i2);
    const double larger = r2 * r2 * (alpha2 - std::sin(alpha2)) / 2;
    // The chord lies beyond the smaller circle's centre: its larger segment.
    if (d * d < r2 * r2 - r1 * r1) return r1 * r1 * (kWrittenPi - alpha1 / 2 + std::sin(alpha1) / 2) + larger;
    return r1 * r1 * (alpha1 - std::sin(alpha1)) / 2 + larger;
}

int clpoint(POINT2D p, double r, double a, double b, double c, POINT2D& rp1, POINT2D& rp2) {
    const double cc = c + a * p.x + b * p.y;  // the line relative to the centre
    POINT2D first, second;
    int count = 0;
    if (a == 0 && b != 0) {
        const double y = -cc / b;
        if (y * y == r * r) {
            first = POINT2D(0, y);
            count = 1;
        } else if (y * y < r * r) {
            const double x = std::sqrt(r * r - y * y);
            first = POINT2D(x, y);
            second = POINT2D(-x, y);
            count = 2;
        }
    } else if (b == 0 && a != 0) {
        const double x = -cc / a;
        if (x * x == r * r) {
            first = POINT2D(x, 0);
            count = 1;
        } else if (x * x < r * r) {
            const double y = std::sqrt(r * r - x * x);
            first = POINT2D(x, y);
            second = POINT2D(x, -y);
            count = 2;
        }
    } else if (a != 0 && b != 0) {
        const double norm = a * a + b * b;
        const double delta = b * b * cc * cc - norm * (cc * cc - a * a * r * r);
        if (delta == 0) {
            const double y = -b * cc / norm;
            first = POINT2D((-cc - b * y) / a, y);
            count = 1;
        } else if (delta > 0) {
            const double y1 = (-b * cc + std::sqrt(delta)) / norm, y2 = (-b * cc - std::sqrt(delta)) / norm;
            first = POINT2D((-cc - b * y1) / a, y1);
            second = POINT2D((-cc - b * y2) / a, y2);
            count = 2;
        }
    }
    if (count >= 1) rp1 = POINT2D(first.x + p.x, first.y + p.y);
    if (count == 2) rp2 = POINT2D(second.x + p.x, second.y + p.y);
    return count;
}

void cutpoint(POINT2D p, double r, POINT2D sp, POINT2D& rp1, POINT2D& rp2) {
    const POINT2D m = midpoint(p, sp);
    c2point(p, r, m, dist(m, p), rp1, rp2);
}

bool line_circle(LINE2D l, POINT2D p, double r, POINT2D& rp1, POINT2D& rp2) {
    POINT2D first, second;
    const int count = clpoint(p, r, l.a, l.b, l.c, first, second);
    if (count == 0) return false;
    rp1 = first;
    rp2 = count == 2 ? second : first;
    return true;
}
