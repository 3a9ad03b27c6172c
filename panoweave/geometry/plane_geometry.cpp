// Plane geometry routines. The constants and the odd written forms of pi are
// part of the routines' contract (callers compare against them), so they
// stay as written.
#include "geometry/plane_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Two coordinates that differ by less than this count as equal in equal_point(); alpha() also uses
// it to treat a or b as zero.
constexpr double kEP = 1e-10;
constexpr double kInfinity = 1e200;
// The value angle() returns for opposite directions, in place of +pi or -pi.
constexpr double kOppositeAngle = -3.1415926;
constexpr double kAlphaPi = 3.14159265;
constexpr double kAlphaHalfPi = 1.570796325;

// intersection() accepts its computed meeting point this close to u,
// relative to the size of the coordinates.
constexpr double kMeetingTolerance = 1e-9;

// Gives the scale for intersection()'s tolerance, so that large coordinates allow a larger
// rounding error.
double largestAbsoluteCoordinate(LINESEG u, LINESEG v) {
    return std::max({std::fabs(u.s.x), std::fabs(u.s.y), std::fabs(u.e.x), std::fabs(u.e.y), std::fabs(v.s.x),
                     std::fabs(v.s.y), std::fabs(v.e.x), std::fabs(v.e.y)});
}

}  // namespace

double dist(POINT2D p1, POINT2D p2) { return std::sqrt((p1.x - p2.x) * (p1.x - p2.x) + (p1.y - p2.y) * (p1.y - p2.y)); }

bool equal_point(POINT2D p1, POINT2D p2) { return std::fabs(p1.x - p2.x) < kEP && std::fabs(p1.y - p2.y) < kEP; }

double multiply(POINT2D sp, POINT2D ep, POINT2D op) {
    return (sp.x - op.x) * (ep.y - op.y) - (ep.x - op.x) * (sp.y - op.y);
}

double dotmultiply(POINT2D p1, POINT2D p2, POINT2D p0) {
    return (p1.x - p0.x) * (p2.x - p0.x) + (p1.y - p0.y) * (p2.y - p0.y);
}

// The dot product of p - l.s with l.e - l.s, divided by the squared length. Example: p = (1, 1)
// and l from (0, 0) to (2, 0) give 2 / 4 = 0.5, and perpendicular() then gives (1, 0).
double relation(POINT2D p, LINESEG l) {
    const double length = dist(l.s, l.e);
    return dotmultiply(p, l.e, l.s) / (length * length);
}

POINT2D perpendicular(POINT2D p, LINESEG l) {
    const double r = relation(p, l);
    return POINT2D(l.s.x + r * (l.e.x - l.s.x), l.s.y + r * (l.e.y - l.s.y));
}

double ptolinesegdist(POINT2D p, LINESEG l, POINT2D& np) {
    const double r = relation(p, l);
    if (r < 0)
        np = l.s;
    else if (r > 1)
        np = l.e;
    else
        np = perpendicular(p, l);
    return dist(p, np);
}

double ptoldist(POINT2D p, LINESEG l) { return std::fabs(multiply(p, l.e, l.s)) / dist(l.s, l.e); }

// Because nearest starts at 1e200, the first finite distance always replaces it. A NaN distance
// never passes the test, so it never sets q.
double ptopointset(int vcount, POINT2D pointset[], POINT2D p, POINT2D& q) {
    double nearest = kInfinity;
    if (!pointset) return nearest;
    for (int i = 0; i + 1 < vcount; i++) {
        POINT2D candidate;
        const double d = ptolinesegdist(p, LINESEG(pointset[i], pointset[i + 1]), candidate);
        if (d < nearest) {
            nearest = d;
            q = candidate;
        }
    }
    return nearest;
}

POINT2D rotate(POINT2D o, double alpha, POINT2D p) {
    const double dx = p.x - o.x;
    const double dy = p.y - o.y;
    return POINT2D(o.x + dx * std::cos(alpha) - dy * std::sin(alpha),
                   o.y + dy * std::cos(alpha) + dx * std::sin(alpha));
}

double angle(POINT2D o, POINT2D s, POINT2D e) {
    const double sx = s.x - o.x, sy = s.y - o.y;
    const double ex = e.x - o.x, ey = e.y - o.y;
    // The cosine of the angle between the two vectors. s - o is paired with e - o, and the sign
    // comes later from multiply().
    const double c = (sx * ex + sy * ey) / std::sqrt((sx * sx + sy * sy) * (ex * ex + ey * ey));
    // Rounding can push c just past -1 or 1, where acos would give NaN; these clamps return the
    // end values instead.
    if (c >= 1.0) return 0;
    if (c <= -1.0) return kOppositeAngle;
    return multiply(s, e, o) > 0 ? std::acos(c) : -std::acos(c);
}

double lsangle(LINESEG l1, LINESEG l2) {
    const POINT2D d1(l1.e.x - l1.s.x, l1.e.y - l1.s.y);
    const POINT2D d2(l2.e.x - l2.s.x, l2.e.y - l2.s.y);
    return angle(POINT2D(0, 0), d1, d2);
}

double cosine(LINESEG l1, LINESEG l2) {
    const double dot = (l1.e.x - l1.s.x) * (l2.e.x - l2.s.x) + (l1.e.y - l1.s.y) * (l2.e.y - l2.s.y);
    return dot / (dist(l1.e, l1.s) * dist(l2.e, l2.s));
}

// Example: l1 from (0, 0) to (1, 0) and l2 from (0, 0) to (0, 1) give cross = (-1)(-1) - 0 * 0 =
// 1, so the result is -1 (counter-clockwise).
int rotat(LINESEG l1, LINESEG l2) {
    const double dx1 = l1.s.x - l1.e.x, dy1 = l1.s.y - l1.e.y;
    const double dx2 = l2.s.x - l2.e.x, dy2 = l2.s.y - l2.e.y;
    const double cross = dx1 * dy2 - dx2 * dy1;
    if (cross == 0) return 0;
    return cross > 0 ? -1 : 1;
}

double slope(LINE2D l) {
    if (std::fabs(l.a) < 1e-20) return 0;
    if (std::fabs(l.b) < 1e-20) return kInfinity;
    return -(l.a / l.b);
}

// Example: x - y = 0 has slope 1, giving atan(1) = pi/4. A negative slope has pi added, which puts
// the result in (pi/2, pi).
double alpha(LINE2D l) {
    if (std::fabs(l.a) < kEP) return 0;
    if (std::fabs(l.b) < kEP) return kAlphaHalfPi;
    const double k = slope(l);
    return k > 0 ? std::atan(k) : kAlphaPi + std::atan(k);
}

// The cross product must be exactly zero. The two coordinate products, each at most 0, then place
// p inside l's bounding box.
bool online(LINESEG l, POINT2D p) {
    return multiply(l.e, p, l.s) == 0 && (p.x - l.s.x) * (p.x - l.e.x) <= 0 && (p.y - l.s.y) * (p.y - l.e.y) <= 0;
}

// A bounding-box overlap test comes first. Then each segment's ends must not lie strictly on the
// same side of the other segment; products of 0 let touching count.
bool intersect(LINESEG u, LINESEG v) {
    return std::max(u.s.x, u.e.x) >= std::min(v.s.x, v.e.x) && std::max(v.s.x, v.e.x) >= std::min(u.s.x, u.e.x) &&
           std::max(u.s.y, u.e.y) >= std::min(v.s.y, v.e.y) && std::max(v.s.y, v.e.y) >= std::min(u.s.y, u.e.y) &&
           multiply(v.s, u.e, u.s) * multiply(u.e, v.e, u.s) >= 0 &&
           multiply(u.s, v.e, v.s) * multiply(v.e, u.e, v.s) >= 0;
}

bool intersect_A(LINESEG u, LINESEG v) {
    return intersect(u, v) && !online(u, v.s) && !online(u, v.e) && !online(v, u.e) && !online(v, u.s);
}

// Only the straddle test against v's line; no box test is made.
bool intersect_l(LINESEG u, LINESEG v) { return multiply(u.s, v.e, v.s) * multiply(v.e, u.e, v.s) >= 0; }

LINE2D makeline(POINT2D p1, POINT2D p2) {
    // Example: p1 = (0, 1) and p2 = (1, 0) give sign -1 and the line x + y - 1 = 0.
    const int sign = p2.y - p1.y < 0 ? -1 : 1;
    return LINE2D(sign * (p2.y - p1.y), sign * (p1.x - p2.x), sign * (p1.y * p2.x - p1.x * p2.y));
}

bool lineintersect(LINE2D l1, LINE2D l2, POINT2D& p) {
    const double d = l1.a * l2.b - l2.a * l1.b;
    if (std::fabs(d) < kEP) return false;
    // Cramer's rule. Example: (1, 1, -1) and (1, -1, 0) give d = -2 and p = (0.5, 0.5).
    p = POINT2D((l2.c * l1.b - l1.c * l2.b) / d, (l2.a * l1.c - l1.a * l2.c) / d);
    return true;
}

bool intersection(LINESEG u, LINESEG v, POINT2D& p) {
    POINT2D meeting;
    if (!lineintersect(makeline(u.s, u.e), makeline(v.s, v.e), meeting)) return false;
    p = meeting;
    POINT2D nearest;
    // Example: with end coordinates up to 100, the allowed distance from u is about 1.01e-7.
    return ptolinesegdist(meeting, u, nearest) <= kMeetingTolerance * (1 + largestAbsoluteCoordinate(u, v));
}

// Example: p = (1, 0) mirrored in x - y = 0 gives (0, 1).
POINT2D symmetry(LINE2D l, POINT2D p) {
    const double a = l.a, b = l.b, c = l.c;
    const double norm = a * a + b * b;
    return POINT2D(((b * b - a * a) * p.x - 2 * a * b * p.y - 2 * a * c) / norm,
                   ((a * a - b * b) * p.y - 2 * a * b * p.x - 2 * b * c) / norm);
}

void reflect(double a1, double b1, double c1, double a2, double b2, double c2, double& a, double& b, double& c) {
    const double n = a1 * a2 + b1 * b2;
    const double m = a2 * b1 - a1 * b2;
    const double d = a1 * a1 + b1 * b1;
    const double xd = (n * b1 + m * a1) / d;
    const double yd = (m * b1 - n * a1) / d;
    // g is the determinant of the two lines; near zero they are parallel.
    const double g = a1 * b2 - a2 * b1;
    if (std::fabs(g) < 1e-20) {
        a = a2;
        b = b2;
        c = c2;
        return;
    }
    const double meetX = (b1 * c2 - b2 * c1) / g;
    const double meetY = (a2 * c1 - a1 * c2) / g;
    // The result passes through the meeting point (meetX, meetY) with direction (xd, yd). Setting
    // a = yd and b = -xd makes that direction lie along the line, and c puts the meeting point on
    // it.
    a = yd;
    b = -xd;
    c = xd * meetY - meetX * yd;
}

bool SameSide(POINT2D p1, POINT2D p2, LINE2D l) {
    return (l.a * p1.x + l.b * p1.y + l.c) * (l.a * p2.x + l.b * p2.y + l.c) > 0;
}

double P2planeDist(double x, double y, double z, double a, double b, double c, double d) {
    return std::fabs(a * x + b * y + c * z + d) / std::sqrt(a * a + b * b + c * c);
}
