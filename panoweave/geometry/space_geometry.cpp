// Space geometry: vectors, lines, triangles and Bezier curves.
#include "geometry/space_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Degrees as the room code has always written them.
constexpr double kPiForDegrees = 3.14159265;

// acos of a cosine that rounding may have carried just past +-1.
double clampedArcCosine(double c) { return std::acos(std::max(-1.0, std::min(1.0, c))); }

// The Bezier parameters t = i/(num + 1) of a curve of num inner points,
// each turned into a point by pointAt.
template <class PointAt>
std::vector<Point3D> sampleCurve(Point3D start, Point3D end, int num, PointAt pointAt) {
    const int inner = std::max(num, 0);
    std::vector<Point3D> curve;
    curve.reserve(static_cast<size_t>(inner) + 2);
    curve.push_back(start);
    for (int i = 1; i <= inner; ++i) curve.push_back(pointAt(static_cast<double>(i) / (inner + 1)));
    curve.push_back(end);
    return curve;
}

}  // namespace

Point3D add(Point3D a, Point3D b) { return Point3D(a.x + b.x, a.y + b.y, a.z + b.z); }
Point3D sub(Point3D a, Point3D b) { return Point3D(a.x - b.x, a.y - b.y, a.z - b.z); }
Point3D mul(Point3D a, double k) { return Point3D(a.x * k, a.y * k, a.z * k); }
Point3D div(Point3D a, double k) { return Point3D(a.x / k, a.y / k, a.z / k); }
bool equal(Point3D a, Point3D b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
double distance(Point3D a, Point3D b) { return length(sub(a, b)); }
double length(Point3D v) { return std::sqrt(dotMultiply(v, v)); }
Point3D normalize(Point3D v) { return div(v, length(v)); }

double dotMultiply(Point3D a, Point3D b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double dotMultiply(Point3D o, Point3D a, Point3D b) { return dotMultiply(sub(a, o), sub(b, o)); }

Point3D multiply(Point3D a, Point3D b) {
    return Point3D(a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y);
}
Point3D multiply(Point3D o, Point3D a, Point3D b) { return multiply(sub(a, o), sub(b, o)); }

double Cos(Point3D a, Point3D b) { return dotMultiply(normalize(a), normalize(b)); }
double Cos(Point3D o, Point3D a, Point3D b) { return Cos(sub(a, o), sub(b, o)); }

// The radicand is kept from going below 0 where rounding puts the cosine
// of parallel vectors a hair past 1.
double Sin(Point3D a, Point3D b) {
    const double c = Cos(a, b);
    return std::sqrt(std::max(0.0, 1.0 - c * c));
}
double Sin(Point3D o, Point3D a, Point3D b) { return Sin(sub(a, o), sub(b, o)); }

double Tan(Point3D a, Point3D b) {
    const double c = Cos(a, b);
    if (c == 0.0) return -1.0;
    return Sin(a, b) / c;
}
double Tan(Point3D o, Point3D a, Point3D b) { return Tan(sub(a, o), sub(b, o)); }

double Angle(Point3D a, Point3D b, bool radian) {
    const double angle = clampedArcCosine(Cos(a, b));
    return radian ? angle : angle / kPiForDegrees * 180;
}
double Angle(Point3D o, Point3D a, Point3D b, bool radian) { return Angle(sub(a, o), sub(b, o), radian); }

Point3D Point3f_2_Point3D(cv::Point3f& p) { return Point3D(p.x, p.y, p.z); }

cv::Point3f calcMouDianFromSpaceLine(cv::Point3f& a, cv::Point3f& b, float t) { return a + (b - a) * t; }

Point3D calcMouDianFromSpaceLine(Point3D& a, Point3D& b, float t) { return add(a, mul(sub(b, a), t)); }

// |d x v|/|d|: the same distance as the Pythagorean one, without its
// cancellation, and never the root of a negative number.
double ptolDistance(Point3D p, Line l) {
    const Point3D d = sub(l.e, l.s);
    return length(multiply(d, sub(p, l.s))) / length(d);
}

// The foot l.s + u((p - l.s).u), u the unit direction, written with the
// plain direction d as l.s + d((p - l.s).d/(d.d)): one rounding fewer.
Point3D ptolProjection(Point3D p, Line l) {
    const Point3D d = sub(l.e, l.s);
    return add(l.s, mul(d, dotMultiply(sub(p, l.s), d) / dotMultiply(d, d)));
}

Point3D ptolSymmetry(Point3D p, Line l) { return add(p, mul(sub(ptolProjection(p, l), p), 2)); }

bool isponl(Point3D p, Line l) {
    if (l.isSegment && (equal(p, l.s) || equal(p, l.e))) return true;
    if (!equal(multiply(sub(l.e, l.s), sub(p, l.s)), Point3D())) return false;
    return !l.isSegment || dotMultiply(sub(p, l.s), sub(p, l.e)) < 0;
}

bool isPointsCollinear(Point3D a, Point3D b, Point3D c) { return isponl(c, Line(a, b, false)); }

namespace {

// The point of l1 nearest to l2's line: l1.s + d1*t with
// t = ((l2.s - l1.s) x d2).(d1 x d2) / |d1 x d2|^2. On lines that meet it
// is their meeting point, on whichever side of l1.s it lies. Unnormalised
// directions keep integer input exact up to the one division.
Point3D meetingPoint(Line l1, Line l2) {
    const Point3D d1 = sub(l1.e, l1.s), d2 = sub(l2.e, l2.s);
    const Point3D normal = multiply(d1, d2);
    const double t = dotMultiply(multiply(sub(l2.s, l1.s), d2), normal) / dotMultiply(normal, normal);
    return add(l1.s, mul(d1, t));
}

// Do the ends of b lie strictly on opposite sides of a's line?
bool straddles(Line a, Line b) {
    const Point3D d = sub(a.e, a.s);
    return dotMultiply(multiply(sub(b.s, a.s), d), multiply(sub(b.e, a.s), d)) < 0;
}

// A meeting point of infinite lines: none for parallel lines, whether of
// the same or the opposite direction.
bool lineMeeting(Line l1, Line l2, Point3D& hit) {
    const Point3D d1 = sub(l1.e, l1.s), d2 = sub(l2.e, l2.s);
    if (std::fabs(Cos(d1, d2)) == 1.0 || equal(multiply(d1, d2), Point3D())) return false;
    hit = meetingPoint(l1, l2);
    return true;
}

bool segmentMeeting(Line l1, Line l2, Point3D& hit) {
    for (const auto& [point, other] :
         {std::make_pair(l1.s, l2), std::make_pair(l1.e, l2), std::make_pair(l2.s, l1), std::make_pair(l2.e, l1)}) {
        if (isponl(point, other)) {
            hit = point;
            return true;
        }
    }
    if (!straddles(l1, l2) || !straddles(l2, l1)) return false;
    hit = meetingPoint(l1, l2);
    return true;
}

}  // namespace

bool isSegIntersect(Line l1, Line l2, Point3D& hit) {
    return l1.isSegment ? segmentMeeting(l1, l2, hit) : lineMeeting(l1, l2, hit);
}

double angleOfLines(Line l1, Line l2, bool radian) { return Angle(sub(l1.e, l1.s), sub(l2.e, l2.s), radian); }

bool isTriangle(Triangle T) { return !isPointsCollinear(T.a, T.b, T.c); }

bool isPointInTriangle(Triangle T, Point3D p, double& u, double& v) {
    const Point3D e1 = sub(T.b, T.a), e2 = sub(T.c, T.a), w = sub(p, T.a);
    const double d11 = dotMultiply(e1, e1), d12 = dotMultiply(e1, e2), d22 = dotMultiply(e2, e2);
    const double d1w = dotMultiply(e1, w), d2w = dotMultiply(e2, w);
    const double inv = 1 / (d11 * d22 - d12 * d12);
    u = (d22 * d1w - d12 * d2w) * inv;
    v = (d11 * d2w - d12 * d1w) * inv;
    return u >= 0 && u <= 1 && v >= 0 && v <= 1 && u + v < 1;
}

Point3D getUnitNormal(Triangle T) { return normalize(multiply(sub(T.b, T.a), sub(T.c, T.a))); }

Point3D ptotProjection(Triangle T, Point3D p) {
    const Point3D n = getUnitNormal(T);
    return sub(p, mul(n, dotMultiply(sub(p, T.a), n)));
}

double ptotDistance(Triangle T, Point3D p) { return distance(p, ptotProjection(T, p)); }

Point3D ltotInterPoint(Triangle T, Line l) {
    const Point3D n = getUnitNormal(T), d = sub(l.e, l.s);
    return add(l.s, mul(d, dotMultiply(sub(T.a, l.s), n) / dotMultiply(n, d)));
}

double areaOfTriangle(Triangle T) { return length(multiply(sub(T.b, T.a), sub(T.c, T.a))) / 2; }

std::vector<Point3D> firstOrderBezier(Point3D p0, Point3D p1, int num) {
    return sampleCurve(p0, p1, num, [&](double t) { return add(mul(p0, 1 - t), mul(p1, t)); });
}

std::vector<Point3D> secondOrderBezier(Point3D p0, Point3D p2, Point3D p1, int num) {
    return sampleCurve(p0, p2, num, [&](double t) {
        const double s = 1 - t;
        return add(add(mul(p0, s * s), mul(p1, 2 * t * s)), mul(p2, t * t));
    });
}

std::vector<Point3D> thirdOrderBezier(Point3D p0, Point3D p3, Point3D p1, Point3D p2, int num) {
    return sampleCurve(p0, p3, num, [&](double t) {
        const double s = 1 - t;
        return add(add(mul(p0, s * s * s), mul(p1, 3 * t * s * s)), add(mul(p2, 3 * t * t * s), mul(p3, t * t * t)));
    });
}
