// Space geometry: vector algebra, lines, triangles, segment meetings and
// Bezier curves, checked against cv::Vec3d arithmetic and exact integer
// references computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "geometry/space_geometry.h"
#include "plane_reference.h"

namespace {

// Converts between the library's Point3D and OpenCV vectors, coordinate for coordinate.
cv::Vec3d vec(Point3D p) { return cv::Vec3d(p.x, p.y, p.z); }
Point3D point(const cv::Vec3d& v) { return Point3D(v[0], v[1], v[2]); }

// Passes when the Euclidean distance between actual and expected is at most tolerance.
void expectNear(Point3D actual, const cv::Vec3d& expected, double tolerance) {
    EXPECT_LE(cv::norm(vec(actual) - expected), tolerance)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") against " << expected;
}

// Bitwise-equal coordinates, for results that must come out exact.
void expectSame(Point3D actual, Point3D expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

// Draws uniformly from the cube from -range to range on each axis.
Point3D randomSpacePoint(std::mt19937& random, double range) {
    std::uniform_real_distribution<double> coordinate(-range, range);
    return Point3D(coordinate(random), coordinate(random), coordinate(random));
}

// Vectors of seeded random pairs, none of zero length.
struct VectorPair {
    // The vectors under test are a - o and b - o.
    Point3D o, a, b;
};

std::vector<VectorPair> seededPairs(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::vector<VectorPair> pairs;
    while (static_cast<int>(pairs.size()) < count) {
        VectorPair pair{randomSpacePoint(random, 50), randomSpacePoint(random, 50), randomSpacePoint(random, 50)};
        // Pairs with a or b within 1e-3 of o are redrawn, so both vectors have a usable length for
        // the divisions in Cos, Sin and normalize.
        if (cv::norm(vec(pair.a) - vec(pair.o)) > 1e-3 && cv::norm(vec(pair.b) - vec(pair.o)) > 1e-3)
            pairs.push_back(pair);
    }
    return pairs;
}

TEST(SpaceGeometryVectors, AlgebraMatchesOpenCvVectors) {
    for (const VectorPair& pair : seededPairs(11, 300)) {
        const cv::Vec3d o = vec(pair.o), a = vec(pair.a), b = vec(pair.b);
        // k is a random scalar in [-50, 50] taken from o.
        const double k = pair.o.x;
        expectNear(add(pair.a, pair.b), a + b, 1e-12);
        expectNear(sub(pair.a, pair.b), a - b, 1e-12);
        expectNear(mul(pair.a, k), a * k, 1e-10);
        // The tolerance scales with the quotient's length, since a small k makes a / k large.
        expectNear(div(pair.a, k), a / k, 1e-10 * cv::norm(a / k));
        EXPECT_NEAR(length(pair.a), cv::norm(a), 1e-12);
        EXPECT_NEAR(distance(pair.a, pair.b), cv::norm(a - b), 1e-12);
        expectNear(normalize(pair.a), a / cv::norm(a), 1e-15);
        EXPECT_NEAR(dotMultiply(pair.a, pair.b), a.dot(b), 1e-9);
        // The three-point forms measure both vectors from the first point, o.
        EXPECT_NEAR(dotMultiply(pair.o, pair.a, pair.b), (a - o).dot(b - o), 1e-9);
        expectNear(multiply(pair.a, pair.b), a.cross(b), 1e-9);
        expectNear(multiply(pair.o, pair.a, pair.b), (a - o).cross(b - o), 1e-9);

        const cv::Vec3d u = a - o, v = b - o;
        // The reference cosine and sine come from the dot and cross products. The sine is the
        // cross product's length, so it is never negative.
        const double cosine = u.dot(v) / (cv::norm(u) * cv::norm(v));
        const double sine = cv::norm(u.cross(v)) / (cv::norm(u) * cv::norm(v));
        EXPECT_NEAR(Cos(pair.o, pair.a, pair.b), cosine, 1e-12);
        EXPECT_NEAR(Sin(pair.o, pair.a, pair.b), sine, 1e-7);
        // The tolerance grows with the tangent, which becomes large near a right angle.
        EXPECT_NEAR(Tan(pair.o, pair.a, pair.b), sine / cosine, 1e-7 * (1 + std::fabs(sine / cosine)));
        // atan2 of a non-negative sine gives the reference angle in [0, pi].
        const double radians = std::atan2(sine, cosine);
        EXPECT_NEAR(Angle(pair.o, pair.a, pair.b, true), radians, 1e-7);
        // The degree conversion uses the written constant 3.14159265, as the next test explains.
        EXPECT_NEAR(Angle(pair.o, pair.a, pair.b, false), radians / 3.14159265 * 180, 1e-5);
        const Point3D du = sub(pair.a, pair.o), dv = sub(pair.b, pair.o);
        // The three-point form must give exactly the same value as the two-vector form applied to
        // a - o and b - o.
        EXPECT_EQ(Sin(pair.o, pair.a, pair.b), Sin(du, dv));
        EXPECT_EQ(Tan(pair.o, pair.a, pair.b), Tan(du, dv));
        EXPECT_EQ(Angle(pair.o, pair.a, pair.b, false), Angle(du, dv, false));
    }
}

TEST(SpaceGeometryVectors, EqualityIsExact) {
    EXPECT_TRUE(equal(Point3D(1, 2, 3), Point3D(1, 2, 3)));
    // A single step to the next double makes points unequal, so no tolerance is used.
    EXPECT_FALSE(equal(Point3D(1, 2, 3), Point3D(1, 2, std::nextafter(3.0, 4.0))));
    EXPECT_FALSE(equal(Point3D(1, 2, 3), Point3D(1.0 + 1e-15, 2, 3)));
}

struct PerpendicularCase {
    Point3D a, b;
};

TEST(SpaceGeometryVectors, TanOfPerpendicularVectorsIsMinusOne) {
    for (const PerpendicularCase& c : std::vector<PerpendicularCase>{{Point3D(1, 0, 0), Point3D(0, 1, 0)},
                                                                     {Point3D(0, 0, 2), Point3D(-3, 0, 0)},
                                                                     {Point3D(1, 1, 0), Point3D(-1, 1, 0)},
                                                                     {Point3D(0, 2, -2), Point3D(5, 1, 1)}}) {
        // Each pair has a dot product of exactly 0; for example (0,2,-2) with (5,1,1) gives 0 + 2
        // - 2.
        ASSERT_EQ(Cos(c.a, c.b), 0.0);
        // When the cosine is exactly zero, Tan yields -1 rather than an infinite quotient.
        EXPECT_EQ(Tan(c.a, c.b), -1.0);
        EXPECT_EQ(Sin(c.a, c.b), 1.0);
        // Degrees divide by the written 3.14159265: a right angle is 90.0000001.
        EXPECT_DOUBLE_EQ(Angle(c.a, c.b, false), 90 * (CV_PI / 3.14159265));
        // Moving both vectors to start at (7,8,9) must not change the three-point result.
        EXPECT_EQ(Tan(Point3D(7, 8, 9), add(c.a, Point3D(7, 8, 9)), add(c.b, Point3D(7, 8, 9))), -1.0);
    }
}

// Rounding can put the cosine of parallel vectors a hair past +-1; their
// angle and sine are still 0 (or pi), never NaN.
TEST(SpaceGeometryVectors, ParallelVectorsHaveAngleZeroOrPi) {
    int pastOne = 0;
    std::mt19937 random(5);
    for (int i = 0; i < 2000; ++i) {
        const Point3D a = randomSpacePoint(random, 10);
        const double k = std::uniform_real_distribution<double>(0.1, 10)(random);
        // Counts the cosines that rounding pushes past 1 in magnitude, so the final check can show
        // such cases occurred.
        if (std::fabs(Cos(a, mul(a, k))) > 1.0) ++pastOne;
        EXPECT_LT(Angle(a, mul(a, k), true), 1e-7);
        // 3.1415926 is just under pi, so reversed vectors must come out at a straight angle.
        EXPECT_GT(Angle(a, mul(a, -k), true), 3.1415926);
        EXPECT_LT(Angle(a, mul(a, -k), false), 180.0001);
        EXPECT_LT(Sin(a, mul(a, k)), 1e-7);
        EXPECT_LT(Sin(a, mul(a, -k)), 1e-7);
    }
    // The fixture counts only if at least one cosine actually passed 1.
    EXPECT_GT(pastOne, 0) << "no case of a cosine past 1; the fixture proves nothing";
}

TEST(SpaceGeometryVectors, ConvertsOpenCvPointsAndWalksSpaceLines) {
    cv::Point3f a(1.5f, -2.25f, 3.f), b(2.5f, 0.75f, -1.f);
    expectSame(Point3f_2_Point3D(a), Point3D(1.5, -2.25, 3));
    // In float, t = 0.25 must give exactly a + (b - a) * t.
    const cv::Point3f floatPoint = calcMouDianFromSpaceLine(a, b, 0.25f);
    EXPECT_EQ(floatPoint, a + (b - a) * 0.25f);
    Point3D da(1, 2, 3), db(5, -2, 7);
    // With da = (1,2,3), db = (5,-2,7) and t = 0.75: 1 + 0.75*4 = 4, 2 + 0.75*(-4) = -1, 3 +
    // 0.75*4 = 6.
    expectSame(calcMouDianFromSpaceLine(da, db, 0.75f), Point3D(4, -1, 6));
    // At t = 0 and t = 1 the ends come back exactly.
    expectSame(calcMouDianFromSpaceLine(da, db, 0.f), da);
    expectSame(calcMouDianFromSpaceLine(da, db, 1.f), db);
}

TEST(SpaceGeometryLines, DistanceProjectionAndMirrorMatchOpenCv) {
    for (const VectorPair& pair : seededPairs(23, 300)) {
        const Line line(pair.o, pair.a, false);
        const cv::Vec3d s = vec(pair.o), d = vec(pair.a) - s, p = vec(pair.b);
        // The foot of the perpendicular is s + d * ((p - s) . d) / (d . d).
        const cv::Vec3d foot = s + d * ((p - s).dot(d) / d.dot(d));
        // The distance is the cross product's length divided by the direction's length.
        EXPECT_NEAR(ptolDistance(pair.b, line), cv::norm(d.cross(p - s)) / cv::norm(d), 1e-9);
        expectNear(ptolProjection(pair.b, line), foot, 1e-9);
        // The mirror image is 2 * foot - p, and mirroring twice must return p.
        expectNear(ptolSymmetry(pair.b, line), 2 * foot - p, 1e-9);
        expectNear(ptolSymmetry(ptolSymmetry(pair.b, line), line), p, 1e-9);
        const cv::Vec3d d2 = vec(pair.b) - s;
        // Both lines start at pair.o, so the reference angle is atan2 of the cross length and the
        // dot product of their directions.
        EXPECT_NEAR(angleOfLines(line, Line(pair.o, pair.b, true), true), std::atan2(cv::norm(d.cross(d2)), d.dot(d2)),
                    1e-7);
    }
}

TEST(SpaceGeometryLines, PointOnLineOrSegment) {
    const Point3D s(1, 2, 3), e(5, 4, 1);
    const Line segment(s, e, true), line(s, e, false);
    // middle is the midpoint of s and e, beyond is s + 2(e - s), before is s - 0.5(e - s), and off
    // is middle raised by 0.5 in z.
    const Point3D middle(3, 3, 2), beyond(9, 6, -1), before(-1, 1, 4), off(3, 3, 2.5);
    struct Case {
        Point3D p;
        bool onSegment, onLine;
    };
    for (const Case& c : std::vector<Case>{{s, true, true},
                                           {e, true, true},
                                           {middle, true, true},
                                           {beyond, false, true},
                                           {before, false, true},
                                           {off, false, false}}) {
        EXPECT_EQ(isponl(c.p, segment), c.onSegment) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(isponl(c.p, line), c.onLine) << c.p.x << " " << c.p.y << " " << c.p.z;
        // isPointsCollinear must match the infinite-line answer.
        EXPECT_EQ(isPointsCollinear(s, e, c.p), c.onLine);
    }
    // Cross (4,2,-2) with (0,0,1) to get (2,-4,0), of length sqrt 20. The expected distance is
    // then 0.5 * sqrt(20 / 24).
    EXPECT_NEAR(ptolDistance(off, line), 0.5 * cv::norm(cv::Vec3d(4, 2, -2).cross(cv::Vec3d(0, 0, 1))) / std::sqrt(24),
                1e-15);
    // beyond lies exactly on the line, so its distance must be exactly zero.
    EXPECT_EQ(ptolDistance(beyond, line), 0.0);
}

// A triangle out of every coordinate plane.
const Triangle kTriangle(Point3D(1, 0, 2), Point3D(5, 1, 3), Point3D(2, 4, -1), false);

TEST(SpaceGeometryTriangles, BarycentricWeightsMatchALeastSquaresSolve) {
    // e1 and e2 are the triangle's edges out of corner a.
    const cv::Vec3d a = vec(kTriangle.a), e1 = vec(kTriangle.b) - a, e2 = vec(kTriangle.c) - a;
    // A 3 by 2 matrix whose columns are e1 and e2.
    const cv::Matx32d edges(e1[0], e2[0], e1[1], e2[1], e1[2], e2[2]);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> weight(-0.5, 1.5);
    for (int i = 0; i < 500; ++i) {
        // Weights range from -0.5 to 1.5, so many points fall outside the triangle.
        const double wu = weight(random), wv = weight(random);
        const cv::Vec3d p = a + wu * e1 + wv * e2;
        cv::Matx21d solved;
        // p lies in the triangle's plane, so the SVD least-squares solve recovers the weights used
        // to build it.
        ASSERT_TRUE(cv::solve(edges, cv::Matx31d(p[0] - a[0], p[1] - a[1], p[2] - a[2]), solved, cv::DECOMP_SVD));
        // u and v start at -7, so the test sees that isPointInTriangle writes them.
        double u = -7, v = -7;
        const bool inside = isPointInTriangle(kTriangle, point(p), u, v);
        EXPECT_NEAR(u, solved(0), 1e-9);
        EXPECT_NEAR(v, solved(1), 1e-9);
        // A point is inside only when both weights are non-negative and their sum is strictly
        // below 1, so edge bc, where the sum is 1, counts as outside.
        EXPECT_EQ(inside, wu >= 0 && wv >= 0 && wu + wv < 1);
    }
}

// The comparisons are exact, so the boundary cases take a triangle whose
// weights come out exact: perpendicular edges of squared length 8.
TEST(SpaceGeometryTriangles, CornerAIsInsideAndEdgeBcIsOutside) {
    // e1 = (2,2,0) and e2 = (-2,2,0) are perpendicular, each with squared length 8.
    const Triangle T(Point3D(1, 2, 3), Point3D(3, 4, 3), Point3D(-1, 4, 3), false);
    double u = -1, v = -1;
    EXPECT_TRUE(isPointInTriangle(T, T.a, u, v));
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    // The midpoint of bc, (1,4,3), gets weights 0.5 and 0.5, whose sum of 1 is outside; the
    // weights are still written.
    EXPECT_FALSE(isPointInTriangle(T, div(add(T.b, T.c), 2), u, v));
    EXPECT_EQ(u, 0.5);
    EXPECT_EQ(v, 0.5);
    // The midpoints of ab and ac get weights (0.5, 0) and (0, 0.5), both inside.
    EXPECT_TRUE(isPointInTriangle(T, div(add(T.a, T.b), 2), u, v));
    EXPECT_TRUE(isPointInTriangle(T, div(add(T.a, T.c), 2), u, v));
    // b itself gets weights (1, 0), whose sum is 1, so it is outside.
    EXPECT_FALSE(isPointInTriangle(T, T.b, u, v));
}

TEST(SpaceGeometryTriangles, NormalProjectionDistanceAndArea) {
    // n is the unit normal of e1 cross e2.
    const cv::Vec3d a = vec(kTriangle.a), cross = (vec(kTriangle.b) - a).cross(vec(kTriangle.c) - a);
    const cv::Vec3d n = cross / cv::norm(cross);
    expectNear(getUnitNormal(kTriangle), n, 1e-15);
    EXPECT_NEAR(areaOfTriangle(kTriangle), cv::norm(cross) / 2, 1e-12);
    EXPECT_TRUE(isTriangle(kTriangle));
    // (3,6,9) is three times (1,2,3), so these corners lie on one line.
    EXPECT_FALSE(isTriangle(Triangle(Point3D(0, 0, 0), Point3D(1, 2, 3), Point3D(3, 6, 9), true)));
    for (const VectorPair& pair : seededPairs(31, 200)) {
        const cv::Vec3d p = vec(pair.a);
        // The signed distance of p from the plane, measured along n.
        const double signedDistance = (p - a).dot(n);
        expectNear(ptotProjection(kTriangle, pair.a), p - signedDistance * n, 1e-9);
        EXPECT_NEAR(ptotDistance(kTriangle, pair.a), std::fabs(signedDistance), 1e-9);

        const Line line(pair.a, pair.b, false);
        const cv::Vec3d d = vec(pair.b) - p;
        // Lines whose direction is within 1e-3 of lying in the plane are skipped, since their
        // meeting point would be far away or missing.
        if (std::fabs(d.dot(n)) < 1e-3 * cv::norm(d)) continue;
        const cv::Vec3d meeting = vec(ltotInterPoint(kTriangle, line));
        EXPECT_NEAR((meeting - a).dot(n), 0, 1e-8) << "the meeting point lies on the plane";
        EXPECT_NEAR(cv::norm((meeting - p).cross(d)) / cv::norm(d), 0, 1e-8) << "and on the line";
    }
}

// Exact closed-segment test on integer points of the plane z = 0.
using geometrytest::cross;
using geometrytest::IntPoint;
using geometrytest::sign;

// p counts when cross(s, e, p) is zero and p lies within the bounding box of s and e, ends
// included.
bool onSegment(IntPoint p, IntPoint s, IntPoint e) {
    return cross(s, e, p) == 0 && std::min(s.x, e.x) <= p.x && p.x <= std::max(s.x, e.x) && std::min(s.y, e.y) <= p.y &&
           p.y <= std::max(s.y, e.y);
}

// Both products must be negative, so each segment's ends lie strictly on opposite sides of the
// other's line; touching and collinear cases are left to onSegment.
bool properlyCross(IntPoint a, IntPoint b, IntPoint c, IntPoint d) {
    return sign(cross(a, b, c)) * sign(cross(a, b, d)) < 0 && sign(cross(c, d, a)) * sign(cross(c, d, b)) < 0;
}

// A collinear overlap always contains an end of one segment, so the four end tests cover it.
bool segmentsMeet(IntPoint a, IntPoint b, IntPoint c, IntPoint d) {
    return properlyCross(a, b, c, d) || onSegment(c, a, b) || onSegment(d, a, b) || onSegment(a, c, d) ||
           onSegment(b, c, d);
}

Point3D toPoint(IntPoint p) { return Point3D(static_cast<double>(p.x), static_cast<double>(p.y), 0); }

// The crossing of proper crossings as an exact fraction along a-b, turned
// into doubles once.
cv::Vec3d exactCrossing(IntPoint a, IntPoint b, IntPoint c, IntPoint d) {
    // For a proper crossing the two cross values differ in sign, so den is never zero. t is num /
    // den, carried in long double until the single conversion.
    const int64_t num = cross(c, d, a), den = num - cross(c, d, b);
    const long double t = static_cast<long double>(num) / den;
    return cv::Vec3d(static_cast<double>(a.x + t * (b.x - a.x)), static_cast<double>(a.y + t * (b.y - a.y)), 0);
}

// A meeting that is not a proper crossing must come back as an end lying
// on the other segment.
bool isSharedEnd(Point3D hit, IntPoint a, IntPoint b, IntPoint c, IntPoint d) {
    // The hit must equal the end bit for bit, with z exactly 0.
    for (const auto& [end, s, e] :
         {std::make_tuple(a, c, d), std::make_tuple(b, c, d), std::make_tuple(c, a, b), std::make_tuple(d, a, b)})
        if (hit.x == end.x && hit.y == end.y && hit.z == 0 && onSegment(end, s, e)) return true;
    return false;
}

TEST(SpaceGeometrySegments, AgreeWithExactIntegerArithmetic) {
    std::mt19937 random(2024);
    int meetings = 0, crossings = 0;
    for (int i = 0; i < 1000; ++i) {
        // Small ranges bring touching, collinear and overlapping pairs.
        const int range = i % 3 == 0 ? 4 : 1000;
        std::uniform_int_distribution<int> coordinate(-range, range);
        auto draw = [&] { return IntPoint{coordinate(random), coordinate(random)}; };
        IntPoint a = draw(), b = draw(), c = draw(), d = draw();
        while (a.x == b.x && a.y == b.y) b = draw();
        while (c.x == d.x && c.y == d.y) d = draw();

        // hit starts at a value no meeting can produce.
        Point3D hit(-12345, 0, 0);
        const bool met = isSegIntersect(Line(toPoint(a), toPoint(b), true), Line(toPoint(c), toPoint(d), true), hit);
        // Whether the segments meet must match the exact integer test.
        ASSERT_EQ(met, segmentsMeet(a, b, c, d)) << i;
        if (!met) continue;
        ++meetings;
        // A meeting returned as a shared end needs no further check. Any other hit must come from
        // a proper crossing and land near the exact point.
        if (isSharedEnd(hit, a, b, c, d)) continue;
        ASSERT_TRUE(properlyCross(a, b, c, d)) << i;
        ++crossings;
        expectNear(hit, exactCrossing(a, b, c, d), 1e-9);
    }
    // These lower bounds make sure meetings, proper crossings and end meetings all occurred.
    EXPECT_GT(meetings, 200);
    EXPECT_GT(crossings, 100);
    EXPECT_GT(meetings - crossings, 10);
}

TEST(SpaceGeometrySegments, InfiniteLinesMeetOnEitherSideAndParallelsNever) {
    struct Case {
        Line l1, l2;
        bool meet;
        Point3D hit;
    };
    // When the lines do not meet, hit must be left exactly as it was.
    const Point3D untouched(-99, -99, -99);
    // The first two pairs are parallel and the third lies on one line, with direction (1,2,3) or a
    // multiple of it; none of them count as meeting.
    const std::vector<Case> cases = {
        {Line(Point3D(0, 0, 0), Point3D(1, 2, 3), false), Line(Point3D(5, 5, 5), Point3D(7, 9, 11), false), false},
        {Line(Point3D(0, 0, 0), Point3D(1, 2, 3), false), Line(Point3D(5, 5, 5), Point3D(3, 1, -1), false), false},
        {Line(Point3D(0, 0, 0), Point3D(1, 2, 3), false), Line(Point3D(2, 4, 6), Point3D(1, 2, 3), false), false},
        // Meeting point ahead of l1.s, then behind it.
        {Line(Point3D(0, 0, 0), Point3D(2, 0, 0), false), Line(Point3D(5, -1, 0), Point3D(5, 1, 0), false), true,
         Point3D(5, 0, 0)},
        {Line(Point3D(0, 0, 0), Point3D(2, 0, 0), false), Line(Point3D(-5, -1, 0), Point3D(-5, 1, 0), false), true,
         Point3D(-5, 0, 0)},
        {Line(Point3D(1, 1, 1), Point3D(2, 2, 2), false), Line(Point3D(-3, 0, -3), Point3D(-3, 1, -3), false), true,
         Point3D(-3, -3, -3)},
    };
    for (const Case& c : cases) {
        Point3D hit = untouched;
        EXPECT_EQ(isSegIntersect(c.l1, c.l2, hit), c.meet);
        // On a meeting the point must be exact; otherwise the untouched value must remain.
        expectNear(hit, vec(c.meet ? c.hit : untouched), 1e-12);
    }
}

// de Casteljau: repeated linear interpolation of the control polygon.
cv::Vec3d deCasteljau(std::vector<cv::Vec3d> controls, double t) {
    for (size_t level = controls.size() - 1; level > 0; --level)
        for (size_t i = 0; i < level; ++i) controls[i] = controls[i] * (1 - t) + controls[i + 1] * t;
    return controls[0];
}

// Control points shared by the curve tests; kP0 and kP3 are the ends.
const Point3D kP0(0, 1, 2), kP1(3, 7, -1), kP2(8, -2, 4), kP3(10, 5, 5);

TEST(SpaceGeometryCurves, CurvesMatchDeCasteljau) {
    for (int num : {1, 2, 7, 40}) {
        // The end is passed before the control point: kP2 ends the quadratic, and kP1 and kP2
        // control the cubic.
        const std::vector<Point3D> second = secondOrderBezier(kP0, kP2, kP1, num);
        const std::vector<Point3D> third = thirdOrderBezier(kP0, kP3, kP1, kP2, num);
        // num inner points plus the two ends.
        ASSERT_EQ(second.size(), static_cast<size_t>(num + 2));
        ASSERT_EQ(third.size(), static_cast<size_t>(num + 2));
        for (int i = 0; i <= num + 1; ++i) {
            // Samples are evenly spaced in t, from 0 at the start to 1 at the end.
            const double t = static_cast<double>(i) / (num + 1);
            expectNear(second[i], deCasteljau({vec(kP0), vec(kP1), vec(kP2)}, t), 1e-12);
            expectNear(third[i], deCasteljau({vec(kP0), vec(kP1), vec(kP2), vec(kP3)}, t), 1e-12);
        }
    }
    const std::vector<Point3D> line = firstOrderBezier(kP0, kP3, 1);
    ASSERT_EQ(line.size(), 3u);
    // The single inner point is the midpoint of (0,1,2) and (10,5,5), which is (5,3,3.5).
    expectSame(line[1], Point3D(5, 3, 3.5));
}

TEST(SpaceGeometryCurves, NoInnerPointsGiveExactlyTheEnds) {
    // A zero or negative num yields only the two ends, exactly.
    for (int num : {0, -1, -3}) {
        for (const std::vector<Point3D>& curve :
             {firstOrderBezier(kP0, kP3, num), secondOrderBezier(kP0, kP3, kP1, num),
              thirdOrderBezier(kP0, kP3, kP1, kP2, num)}) {
            ASSERT_EQ(curve.size(), 2u) << num;
            expectSame(curve[0], kP0);
            expectSame(curve[1], kP3);
        }
    }
}

}  // namespace
