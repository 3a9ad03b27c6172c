// Plane routines: their conventions pinned as tables, the turns, mirrors
// and cosines against references computed here (std::complex, a mirror
// matrix), and the segment tests against exact integer arithmetic.
#include "geometry/plane_geometry.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "plane_reference.h"
#include "random_plane_point.h"

namespace {

using geometrytest::asComplex;

using geometrytest::randomPoint;

// ---- Angles and turns ----------------------------------------------------

struct SegmentPairCase {
    // Label, the two segments, and the value the routine under test should return for them.
    const char* name;
    LINESEG l1, l2;
    double expected;
};

TEST(FloorMeasurePlaneRoutines, LsangleGivesSignedAnglesAndTheNegativeConstantForOpposites) {
    const POINT2D o(0, 0), east(1, 0), west(-1, 0), north(0, 1);
    // Angles run from l1 to l2 and are positive counter-clockwise: east to north is +pi/2, north
    // to east -pi/2.
    const SegmentPairCase cases[] = {
        {"itself", LINESEG(o, east), LINESEG(o, east), 0},
        {"opposite", LINESEG(o, east), LINESEG(o, west), -3.1415926},
        {"quarter turn counter-clockwise", LINESEG(o, east), LINESEG(o, north), CV_PI / 2},
        {"quarter turn clockwise", LINESEG(o, north), LINESEG(o, east), -CV_PI / 2},
        {"opposite, away from the origin", LINESEG(POINT2D(5, 5), POINT2D(7, 9)),
         LINESEG(POINT2D(-3, 2), POINT2D(-5, -2)), -3.1415926},
        {"parallel, shifted", LINESEG(POINT2D(1, 1), POINT2D(2, 3)), LINESEG(POINT2D(-4, 0), POINT2D(-2, 4)), 0},
        // Their cosine rounds to 1.0000000000000002.
        {"parallel, cosine past 1", LINESEG(o, POINT2D(0.1, 0.4)), LINESEG(o, POINT2D(0.1 * 1.1, 0.4 * 1.1)), 0},
    };
    // At 1e-15 the tolerance tells the constant -3.1415926 from -pi, which differs from it by
    // about 5.4e-8.
    for (const SegmentPairCase& c : cases) EXPECT_NEAR(lsangle(c.l1, c.l2), c.expected, 1e-15) << c.name;
    // The opposite value is the written constant, not -pi.
    EXPECT_EQ(lsangle(LINESEG(o, east), LINESEG(o, west)), -3.1415926);
    // The vertex comes first: at o, north and (0, -2) point opposite ways and give the same
    // constant.
    EXPECT_EQ(angle(o, north, POINT2D(0, -2)), -3.1415926);
}

TEST(FloorMeasurePlaneRoutines, RotatGivesMinusOneForACounterClockwiseTurn) {
    const POINT2D o(0, 0);
    // rotat answers -1 when l2 turns counter-clockwise from l1, 1 when it turns clockwise, and 0
    // for parallel segments whichever way they run.
    const SegmentPairCase cases[] = {
        {"counter-clockwise", LINESEG(o, POINT2D(1, 0)), LINESEG(o, POINT2D(0, 1)), -1},
        {"clockwise", LINESEG(o, POINT2D(0, 1)), LINESEG(o, POINT2D(1, 0)), 1},
        {"parallel", LINESEG(o, POINT2D(2, 1)), LINESEG(POINT2D(3, 3), POINT2D(7, 5)), 0},
        {"anti-parallel", LINESEG(o, POINT2D(2, 1)), LINESEG(POINT2D(7, 5), POINT2D(3, 3)), 0},
    };
    for (const SegmentPairCase& c : cases) EXPECT_EQ(rotat(c.l1, c.l2), c.expected) << c.name;
}

TEST(FloorMeasurePlaneRoutines, SlopeAndAlphaOfSpecialLines) {
    struct Case {
        const char* name;
        LINE2D line;
        double slope, alpha;
    };
    // Lines are a x + b y + c = 0, so slope is -a / b: (1, 2, 0) gives -0.5, and alpha lands past
    // pi/2 at 3.14159265 + atan(-0.5). A vertical line gives slope 1e200 and the written constant
    // 1.570796325, and a = b = 0 gives 0 for both.
    const Case cases[] = {
        {"a = b = 0", LINE2D(0, 0, 5), 0, 0},
        {"horizontal", LINE2D(0, 2, -1), 0, 0},
        {"vertical", LINE2D(3, 0, 1), 1e200, 1.570796325},
        {"default diagonal y = x", LINE2D(), 1, std::atan(1.0)},
        {"falling", LINE2D(1, 2, 0), -0.5, 3.14159265 + std::atan(-0.5)},
    };
    for (const Case& c : cases) {
        // Slope is compared exactly, alpha within a few units in the last place.
        EXPECT_EQ(slope(c.line), c.slope) << c.name;
        EXPECT_DOUBLE_EQ(alpha(c.line), c.alpha) << c.name;
    }
}

TEST(FloorMeasurePlaneRoutines, RotateAndCosineAgreeWithComplexArithmetic) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> turn(-2 * CV_PI, 2 * CV_PI);
    for (int i = 0; i < 200; i++) {
        const POINT2D o = randomPoint(random, 50), p = randomPoint(random, 50);
        const double alphaTurn = turn(random);
        // The reference turn treats p - o as a complex number, multiplies it by e^(i alphaTurn),
        // counter-clockwise for positive angles, and adds o back.
        const std::complex<double> expected = asComplex(o) + (asComplex(p) - asComplex(o)) * std::polar(1.0, alphaTurn);
        const POINT2D turned = rotate(o, alphaTurn, p);
        EXPECT_NEAR(turned.x, expected.real(), 1e-12);
        EXPECT_NEAR(turned.y, expected.imag(), 1e-12);

        const LINESEG l1(randomPoint(random, 50), randomPoint(random, 50));
        const LINESEG l2(randomPoint(random, 50), randomPoint(random, 50));
        const std::complex<double> d1 = asComplex(l1.e) - asComplex(l1.s), d2 = asComplex(l2.e) - asComplex(l2.s);
        // arg(d2 / d1) is the signed angle from l1's direction to l2's, in (-pi, pi]; cosine must
        // match its cosine, and lsangle the angle itself.
        EXPECT_NEAR(cosine(l1, l2), std::cos(std::arg(d2 / d1)), 1e-12);
        EXPECT_NEAR(lsangle(l1, l2), std::arg(d2 / d1), 1e-7);
    }
}

// ---- Distances ------------------------------------------------------------

TEST(FloorMeasurePlaneRoutines, PtolinesegdistBeyondTheEndsAndWithTheFootOnTheStart) {
    const LINESEG l(POINT2D(0, 0), POINT2D(4, 0));
    struct Case {
        const char* name;
        POINT2D p, nearest;
        double distance;
    };
    // Beyond the end, (7, 4) is nearest the end (4, 0), at sqrt(3 * 3 + 4 * 4) = 5; a foot exactly
    // on an end still gives that end.
    const Case cases[] = {
        {"beyond the end", POINT2D(7, 4), POINT2D(4, 0), 5},
        {"before the start", POINT2D(-3, -4), POINT2D(0, 0), 5},
        {"foot exactly on the start", POINT2D(0, 5), POINT2D(0, 0), 5},
        {"foot exactly on the end", POINT2D(4, -2), POINT2D(4, 0), 2},
        {"foot inside", POINT2D(1.5, 2), POINT2D(1.5, 0), 2},
    };
    for (const Case& c : cases) {
        // Sentinel that every case must overwrite.
        POINT2D np(99, 99);
        EXPECT_DOUBLE_EQ(ptolinesegdist(c.p, l, np), c.distance) << c.name;
        EXPECT_DOUBLE_EQ(np.x, c.nearest.x) << c.name;
        EXPECT_DOUBLE_EQ(np.y, c.nearest.y) << c.name;
    }
    // relation gives 0 for a point whose foot falls exactly on the start.
    EXPECT_DOUBLE_EQ(relation(POINT2D(0, 5), l), 0);
    // ptoldist measures to the whole line: (7, 4) is 4 from y = 0, against 5 from the segment.
    EXPECT_DOUBLE_EQ(ptoldist(POINT2D(7, 4), l), 4);
}

TEST(FloorMeasurePlaneRoutines, PtopointsetMeasuresAnOpenPolyline) {
    POINT2D square[] = {POINT2D(0, 0), POINT2D(10, 0), POINT2D(10, 10), POINT2D(0, 10)};
    // 1 from the closing edge (0, 10) - (0, 0), which is not measured, and 4
    // from the first edge.
    POINT2D q;
    // ptopointset(n, points, p, q) measures the n - 1 segments between consecutive points. (1, 4)
    // is 4 from the bottom edge, 6 from the top and 9 from the right one, and q gets (1, 0).
    EXPECT_DOUBLE_EQ(ptopointset(4, square, POINT2D(1, 4), q), 4);
    EXPECT_DOUBLE_EQ(q.x, 1);
    EXPECT_DOUBLE_EQ(q.y, 0);
    // Equally near two segments: the first one's point is kept.
    EXPECT_DOUBLE_EQ(ptopointset(4, square, POINT2D(5, 5), q), 5);
    EXPECT_DOUBLE_EQ(q.x, 5);
    EXPECT_DOUBLE_EQ(q.y, 0);
    // No segment: nothing measured, q untouched.
    q = POINT2D(-7, -7);
    // One point makes no segment, and a null array gives the same; both return 1e200.
    EXPECT_EQ(ptopointset(1, square, POINT2D(1, 1), q), 1e200);
    EXPECT_EQ(ptopointset(4, nullptr, POINT2D(1, 1), q), 1e200);
    EXPECT_EQ(q.x, -7);
    EXPECT_EQ(q.y, -7);
}

// ---- Lines ------------------------------------------------------------------

TEST(FloorMeasurePlaneRoutines, MakelineKeepsANonNegative) {
    // From (0, 1) down to (0, 0) the line is x = 0, written as (1, 0, 0) rather than (-1, 0, 0).
    const LINE2D down = makeline(POINT2D(0, 1), POINT2D(0, 0));
    EXPECT_EQ(down.a, 1);
    EXPECT_EQ(down.b, 0);
    EXPECT_EQ(down.c, 0);
    std::mt19937 random(5);
    for (int i = 0; i < 100; i++) {
        const POINT2D p1 = randomPoint(random, 20), p2 = randomPoint(random, 20);
        const LINE2D l = makeline(p1, p2);
        // a is never negative, and both given points satisfy the equation.
        EXPECT_GE(l.a, 0);
        EXPECT_NEAR(l.a * p1.x + l.b * p1.y + l.c, 0, 1e-12);
        EXPECT_NEAR(l.a * p2.x + l.b * p2.y + l.c, 0, 1e-12);
    }
}

TEST(FloorMeasurePlaneRoutines, ParallelLinesDoNotIntersectAndLeaveThePoint) {
    POINT2D p(3, 4);
    // (1, 2, 0) and (2, 4, 7) have a b' - a' b = 1 * 4 - 2 * 2 = 0, so they are parallel: false,
    // with p left at (3, 4).
    EXPECT_FALSE(lineintersect(LINE2D(1, 2, 0), LINE2D(2, 4, 7), p));
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, 4);
    // x = 2 and y = 5 meet at (2, 5).
    EXPECT_TRUE(lineintersect(LINE2D(1, 0, -2), LINE2D(0, 1, -5), p));
    EXPECT_DOUBLE_EQ(p.x, 2);
    EXPECT_DOUBLE_EQ(p.y, 5);
}

TEST(FloorMeasurePlaneRoutines, SymmetryAgreesWithAMirrorMatrix) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coefficient(-3, 3);
    for (int i = 0; i < 200; i++) {
        const LINE2D l(coefficient(random), coefficient(random), coefficient(random));
        const POINT2D p = randomPoint(random, 20);
        // Householder mirror: x' = (I - 2 n n^T / |n|^2) x - 2 c n / |n|^2.
        const cv::Vec2d n(l.a, l.b);
        const double norm = n.dot(n);
        // n * n.t() is the 2 by 2 outer product of the normal with itself.
        const cv::Matx22d mirror = cv::Matx22d::eye() - (2 / norm) * (n * n.t());
        const cv::Vec2d expected = mirror * cv::Vec2d(p.x, p.y) - (2 * l.c / norm) * n;
        const POINT2D mirrored = symmetry(l, p);
        EXPECT_NEAR(mirrored.x, expected[0], 1e-10);
        EXPECT_NEAR(mirrored.y, expected[1], 1e-10);
    }
}

// Distance from p to the line a x + b y + c = 0; the coefficients need not be normalised.
double distanceToLine(double a, double b, double c, POINT2D p) {
    return std::fabs(a * p.x + b * p.y + c) / std::hypot(a, b);
}

TEST(FloorMeasurePlaneRoutines, ReflectCarriesTheMirroredIncidentLine) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> coefficient(-3, 3);
    int checked = 0;
    while (checked < 200) {
        const LINE2D mirror(coefficient(random), coefficient(random), coefficient(random));
        const LINE2D incident(coefficient(random), coefficient(random), coefficient(random));
        // Lines that nearly run together meet far away; keep to clear meetings.
        if (std::fabs(mirror.a * incident.b - incident.a * mirror.b) < 0.5) continue;
        double a, b, c;
        // reflect writes the mirrored line's coefficients to a, b and c. The check mirrors two
        // points of the incident line with symmetry and requires both to lie on that line.
        reflect(mirror.a, mirror.b, mirror.c, incident.a, incident.b, incident.c, a, b, c);
        // Two points of the incident line: where it meets the mirror, and one
        // step along it.
        POINT2D meeting;
        ASSERT_TRUE(lineintersect(mirror, incident, meeting));
        const double length = std::hypot(incident.a, incident.b);
        // (-b, a) divided by its length is a unit direction along the incident line, so further is
        // 3 units from the meeting point on that line.
        const POINT2D further(meeting.x - 3 * incident.b / length, meeting.y + 3 * incident.a / length);
        for (POINT2D p : {meeting, further})
            EXPECT_LE(distanceToLine(a, b, c, symmetry(mirror, p)), 1e-12)
                << "mirror " << mirror.a << " " << mirror.b << " " << mirror.c;
        checked++;
    }
}

TEST(FloorMeasurePlaneRoutines, ReflectOfAParallelLineIsTheLineItself) {
    double a = 0, b = 0, c = 0;
    // The mirror (1, 2, 3) and the incident line (2, 4, -1) are parallel; reflect hands back the
    // incident coefficients unchanged.
    reflect(1, 2, 3, 2, 4, -1, a, b, c);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(c, -1);
}

TEST(FloorMeasurePlaneRoutines, SidesPointsAndPlanes) {
    const LINE2D diagonal;  // y = x
    EXPECT_TRUE(SameSide(POINT2D(1, 0), POINT2D(5, -2), diagonal));
    EXPECT_FALSE(SameSide(POINT2D(1, 0), POINT2D(0, 1), diagonal));
    // A point on the line is on neither side, so the answer is false.
    EXPECT_FALSE(SameSide(POINT2D(1, 1), POINT2D(1, 0), diagonal));  // on the line: neither side
    // The point (1, 2, 3) is 2 from the plane 2 z - 2 = 0, that is z = 1. The second plane, 3 x +
    // 4 y = 0, has a normal of length 5, and (3, 4, 0) gives |9 + 16| / 5 = 5.
    EXPECT_DOUBLE_EQ(P2planeDist(1, 2, 3, 0, 0, 2, -2), 2);
    EXPECT_DOUBLE_EQ(P2planeDist(3, 4, 0, 3, 4, 0, 0), 5);
    // equal_point allows an error between 5e-11 and 2e-10 on a coordinate.
    EXPECT_TRUE(equal_point(POINT2D(1, 1), POINT2D(1 + 5e-11, 1 - 5e-11)));
    EXPECT_FALSE(equal_point(POINT2D(1, 1), POINT2D(1 + 2e-10, 1)));
    EXPECT_GT(multiply(POINT2D(1, 0), POINT2D(0, 1), POINT2D(0, 0)), 0);  // counter-clockwise is positive
}

TEST(FloorMeasurePlaneRoutines, OnlineIsExact) {
    const LINESEG l(POINT2D(0, 0), POINT2D(4, 2));
    // (2, 1) is halfway along (0, 0)-(4, 2), and both ends count as on the segment.
    EXPECT_TRUE(online(l, POINT2D(2, 1)));
    EXPECT_TRUE(online(l, l.s));
    EXPECT_TRUE(online(l, l.e));
    EXPECT_FALSE(online(l, POINT2D(6, 3)));          // on the line beyond the end
    EXPECT_FALSE(online(l, POINT2D(2, 1 + 1e-12)));  // no tolerance
}

// ---- Segments against exact arithmetic -----------------------------------

using geometrytest::cross;
using geometrytest::IntPoint;
using geometrytest::sign;

// Integer segment for the exact reference checks.
struct IntSegment {
    IntPoint s, e;
};

// Inclusive bounding box of the segment.
bool withinBox(IntSegment l, IntPoint p) {
    return std::min(l.s.x, l.e.x) <= p.x && p.x <= std::max(l.s.x, l.e.x) && std::min(l.s.y, l.e.y) <= p.y &&
           p.y <= std::max(l.s.y, l.e.y);
}

// Collinear with the segment and inside its box means on it, ends included; the integer cross
// product makes the collinearity test exact.
bool exactlyOn(IntSegment l, IntPoint p) { return cross(l.s, l.e, p) == 0 && withinBox(l, p); }

// Segments meet when each one's ends lie strictly on opposite sides of the other's line, or when
// any end lies on the other segment, which covers touching and collinear overlap.
bool exactlyMeet(IntSegment u, IntSegment v) {
    const int o1 = sign(cross(u.s, u.e, v.s)), o2 = sign(cross(u.s, u.e, v.e));
    const int o3 = sign(cross(v.s, v.e, u.s)), o4 = sign(cross(v.s, v.e, u.e));
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return exactlyOn(u, v.s) || exactlyOn(u, v.e) || exactlyOn(v, u.s) || exactlyOn(v, u.e);
}

// A proper crossing only: touching, an end on the other segment, or collinear overlap all fail,
// since a zero sign makes the product 0.
bool exactlyCross(IntSegment u, IntSegment v) {
    return sign(cross(u.s, u.e, v.s)) * sign(cross(u.s, u.e, v.e)) < 0 &&
           sign(cross(v.s, v.e, u.s)) * sign(cross(v.s, v.e, u.e)) < 0;
}

// Coordinates within +-1000 convert to double without loss, so both routines see exactly the
// integer geometry.
LINESEG asSegment(IntSegment l) {
    return LINESEG(POINT2D(double(l.s.x), double(l.s.y)), POINT2D(double(l.e.x), double(l.e.y)));
}

// 1000 pairs with integer ends within +-1000, a quarter each drawn freely,
// touching (an end of v on u), overlapping on one line, and parallel.
std::vector<std::pair<IntSegment, IntSegment>> seededSegmentPairs() {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> coordinate(-1000, 1000), step(-40, 40);
    const auto point = [&] { return IntPoint{coordinate(random), coordinate(random)}; };
    const auto inRange = [](IntPoint p) { return std::abs(p.x) <= 1000 && std::abs(p.y) <= 1000; };
    std::vector<std::pair<IntSegment, IntSegment>> pairs;
    while (pairs.size() < 1000) {
        // The kind cycles with the pairs accepted so far, and a rejected pair retries the same
        // kind, so each kind supplies exactly 250 pairs.
        const int kind = pairs.size() % 4;
        IntSegment u{point(), point()}, v{point(), point()};
        if (kind > 0) {
            // A short primitive direction along u, so whole steps stay on u's line.
            const IntPoint direction{step(random), step(random)};
            // u is 10 steps of direction long.
            u.e = IntPoint{u.s.x + direction.x * 10, u.s.y + direction.y * 10};
            // k from 0 to 10 puts onU on one of u's 11 lattice points, its ends included.
            const int64_t k = random() % 11;
            const IntPoint onU{u.s.x + direction.x * k, u.s.y + direction.y * k};
            if (kind == 1) v.s = onU;  // touching: v starts on u (its ends included)
            if (kind == 2) {           // on one line, overlapping, end to end or apart
                // j from -4 to 10 gives a v that runs back past u, lies within it, reaches its end
                // or goes beyond. j = 0 gives zero length, which is rejected below.
                const int64_t j = int64_t(random() % 15) - 4;
                v.s = onU;
                v.e = IntPoint{onU.x + direction.x * j, onU.y + direction.y * j};
            }
            if (kind == 3) {  // parallel, shifted off the line or along it
                // A random shift usually moves v off u's line; a shift by direction keeps it on
                // the line, overlapping u by 9 steps.
                const IntPoint shift = random() % 2 ? IntPoint{step(random), step(random)} : direction;
                v.s = IntPoint{u.s.x + shift.x, u.s.y + shift.y};
                v.e = IntPoint{u.e.x + shift.x, u.e.y + shift.y};
            }
        }
        // Zero-length segments are rejected, including a u built from a zero direction.
        const bool degenerate = (u.s.x == u.e.x && u.s.y == u.e.y) || (v.s.x == v.e.x && v.s.y == v.e.y);
        // Kind 0 draws every end in range; the built ends may leave it and are rejected.
        if (degenerate || !inRange(u.e) || !inRange(v.s) || !inRange(v.e)) continue;
        pairs.push_back({u, v});
    }
    return pairs;
}

TEST(FloorMeasureSegments, IntersectAndIntersectAAgreeWithIntegerCrossProducts) {
    int meetings = 0, crossings = 0;
    for (const auto& [u, v] : seededSegmentPairs()) {
        const bool meet = exactlyMeet(u, v), crossProperly = exactlyCross(u, v);
        // Both answers hold whichever segment comes first.
        EXPECT_EQ(intersect(asSegment(u), asSegment(v)), meet);
        EXPECT_EQ(intersect(asSegment(v), asSegment(u)), meet);
        EXPECT_EQ(intersect_A(asSegment(u), asSegment(v)), crossProperly);
        EXPECT_EQ(intersect_A(asSegment(v), asSegment(u)), crossProperly);
        meetings += meet;
        crossings += crossProperly;
    }
    // The kinds of pairs each make both answers common.
    EXPECT_GT(meetings, 300);
    EXPECT_GT(crossings, 50);
    // At least 200 pairs must meet without crossing properly, the touching and collinear cases.
    EXPECT_GT(meetings - crossings, 200);
}

TEST(FloorMeasureSegments, IntersectionIsTrueExactlyWhenTheLinesMeetOnU) {
    int onU = 0, atAnEnd = 0;
    for (const auto& [u, v] : seededSegmentPairs()) {
        const IntPoint du{u.e.x - u.s.x, u.e.y - u.s.y}, dv{v.e.x - v.s.x, v.e.y - v.s.y};
        // d is the cross product of the directions, zero exactly when the lines are parallel.
        int64_t d = du.x * dv.y - du.y * dv.x;
        // Meeting point u.s + t du with t = along / d.
        int64_t along = (v.s.x - u.s.x) * dv.y - (v.s.y - u.s.y) * dv.x;
        POINT2D p(1e9, 1e9);
        const bool found = intersection(asSegment(u), asSegment(v), p);
        // Parallel or collinear lines give false, overlapping or not.
        if (d == 0) {
            EXPECT_FALSE(found);
            continue;
        }
        // Flipping both signs keeps t and makes d positive, so the test 0 <= along <= d needs no
        // division.
        if (d < 0) d = -d, along = -along;
        const bool exact = 0 <= along && along <= d;
        EXPECT_EQ(found, exact) << "u (" << u.s.x << "," << u.s.y << ")-(" << u.e.x << "," << u.e.y << ") v (" << v.s.x
                                << "," << v.s.y << ")-(" << v.e.x << "," << v.e.y << ")";
        // The exact integer numerator is divided once, so the reference point carries a single
        // rounding. p is compared even when found is false, so intersection must still write the
        // lines' meeting point there.
        const double x = double(u.s.x * d + du.x * along) / double(d);
        const double y = double(u.s.y * d + du.y * along) / double(d);
        EXPECT_NEAR(p.x, x, 1e-9);
        EXPECT_NEAR(p.y, y, 1e-9);
        onU += exact;
        // Meetings at an end of u, t = 0 or 1, exercise the boundary.
        atAnEnd += exact && (along == 0 || along == d);
    }
    EXPECT_GT(onU, 200);
    EXPECT_GT(atAnEnd, 25);
}

TEST(FloorMeasureSegments, IntersectLTakesVAsAnInfiniteLine) {
    const LINESEG v(POINT2D(0, 0), POINT2D(1, 0));
    // The segment at x = 50 is far past v's ends but crosses its line y = 0.
    EXPECT_TRUE(intersect_l(LINESEG(POINT2D(50, -1), POINT2D(50, 1)), v));
    // Touching the line counts.
    EXPECT_TRUE(intersect_l(LINESEG(POINT2D(50, 0), POINT2D(50, 3)), v));  // touching
    EXPECT_FALSE(intersect_l(LINESEG(POINT2D(50, 1), POINT2D(50, 3)), v));
}

}  // namespace
