// Plane circles and rectangles: relations as tables, constructions checked
// by what they must satisfy (points on both circles, right angles at
// tangents, equal distances), the shared area against Monte Carlo, and the
// rectangle fit against a search over rotations.
#include "geometry/plane_shapes.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <random>

#include "random_plane_point.h"

namespace {

using geometrytest::randomPoint;

// A circle and what a routine should say about it.
struct CircleCase {
    // Label streamed after each failing expectation, so the row that failed is named.
    const char* name;
    POINT2D centre;
    double r;
    // The answer the routine under test should give for this circle.
    bool expected;
};

// Two circles.
struct CirclePair {
    // Label for failure messages; the pair is the circle of centre c1 and radius r1 and the one of
    // centre c2 and radius r2.
    const char* name;
    POINT2D c1;
    double r1;
    POINT2D c2;
    double r2;
};

// ---- Relations ------------------------------------------------------------

TEST(PlaneShapesCircles, CircleRelationTable) {
    struct Case {
        const char* name;
        POINT2D p1;
        double r1;
        POINT2D p2;
        double r2;
        // The code CircleRelation should return for the pair.
        int expected;
    };
    // The codes as this table pins them: 1 apart, 2 touching from outside, 3 crossing, 4 touching
    // from inside (two equal concentric circles included), 5 one strictly inside the other with no
    // contact, concentric or not.
    const Case cases[] = {
        {"equal and concentric", {1, 1}, 2, {1, 1}, 2, 4},
        {"radius 1, centres 2 apart", {0, 0}, 1, {2, 0}, 1, 2},
        {"apart", {0, 0}, 1, {5, 0}, 2, 1},
        {"crossing", {0, 0}, 1, {1.5, 0}, 1, 3},
        {"touching from inside", {0, 0}, 3, {0, 1}, 2, 4},
        {"strictly inside", {0, 0}, 3, {0.5, 0.5}, 1, 5},
        {"concentric, different radii", {2, 2}, 1, {2, 2}, 4, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(CircleRelation(c.p1, c.r1, c.p2, c.r2), c.expected) << c.name;
}

TEST(PlaneShapesCircles, CircleRecRelationTable) {
    // Top left, top right, bottom right, bottom left.
    const POINT2D pr1(0, 10), pr2(10, 10), pr3(10, 0), pr4(0, 0);
    // Touching counts as outside: at (5, 5) with radius 5 every side is exactly 5 away and the
    // answer is false. The corner case (1.5, 8.5) with radius 1.4 is 1.5 from the left and top
    // sides, so it passes. The last row, centre (5, 13), is 3 from the top line and farther from
    // the others, yet false: a centre outside the rectangle fails whatever the distances.
    const CircleCase cases[] = {
        {"well inside", {5, 5}, 2, true},
        {"touching the sides", {5, 5}, 5, false},
        {"close to the right side", {9, 5}, 1.5, false},
        {"just clear of a corner", {1.5, 8.5}, 1.4, true},
        {"centre outside", {12, 5}, 1, false},
        {"centre on the left side", {0, 5}, 0.1, false},
        {"centre above, clear of every side's line", {5, 13}, 1, false},
    };
    for (const CircleCase& c : cases)
        EXPECT_EQ(CircleRecRelation(c.centre, c.r, pr1, pr2, pr3, pr4), c.expected) << c.name;
}

TEST(PlaneShapesCircles, CircleInsidePolygonMeasuresTheOpenChainOnly) {
    // The closing edge runs from (0, 10) to (0, 0).
    POINT2D square[] = {POINT2D(0, 0), POINT2D(10, 0), POINT2D(10, 10), POINT2D(0, 10)};
    // The answer is true when some edge of the open chain (0,0)-(10,0)-(10,10)-(0,10) lies within
    // the radius of the centre, boundary included. (5, 2) with radius 2 is exactly 2 from the
    // bottom edge and passes. (12, 5) lies outside the square yet is 2 from the right edge. (0.5,
    // 5) is 0.5 from the unmeasured closing edge but 5 from every measured one.
    const CircleCase cases[] = {
        {"near the bottom edge", {5, 0.5}, 1, true}, {"near the closing edge only", {0.5, 5}, 1, false},
        {"as far as the radius", {5, 2}, 2, true},   {"out of reach", {5, 5}, 4.9, false},
        {"outside but close", {12, 5}, 2.5, true},
    };
    // The count 4 is the number of points in square, not of edges.
    for (const CircleCase& c : cases) EXPECT_EQ(CircleInsidePolygon(4, c.centre, c.r, square), c.expected) << c.name;
}

TEST(PlaneShapesCircles, PointInCircleIncludesTheCircle) {
    // (3, 4) is exactly 5 from the origin, so a point on the circle counts as inside; a thousandth
    // beyond it does not.
    EXPECT_TRUE(point_in_circle(POINT2D(0, 0), 5, POINT2D(3, 4)));
    EXPECT_TRUE(point_in_circle(POINT2D(1, 1), 5, POINT2D(1, -4)));
    EXPECT_TRUE(point_in_circle(POINT2D(0, 0), 5, POINT2D(1, 1)));
    EXPECT_FALSE(point_in_circle(POINT2D(0, 0), 5, POINT2D(3, 4.001)));
}

// ---- Constructions -------------------------------------------------------------

TEST(PlaneShapesCircles, CircumcirclesAreEquidistant) {
    POINT2D q;
    double r = 0;
    // For a right triangle the circumcentre is the hypotenuse's midpoint: (2, 0) and (0, 2) give
    // (1, 1) and radius sqrt 2.
    ASSERT_TRUE(cocircle(POINT2D(0, 0), POINT2D(2, 0), POINT2D(0, 2), q, r));
    EXPECT_DOUBLE_EQ(q.x, 1);
    EXPECT_DOUBLE_EQ(q.y, 1);
    EXPECT_DOUBLE_EQ(r, std::sqrt(2.0));
    // Fixed seeds here and below keep every random case the same from run to run.
    std::mt19937 random(3);
    for (int i = 0; i < 200; i++) {
        const POINT2D a = randomPoint(random, 10), b = randomPoint(random, 10), c = randomPoint(random, 10);
        // The incircle test below uses |multiply(b, c, a)| as twice the triangle's area. Nearly
        // collinear triples are skipped, because their circumcentre runs far off.
        if (std::fabs(multiply(b, c, a)) < 1) continue;
        ASSERT_TRUE(cocircle(a, b, c, q, r));
        // The tolerance grows with the radius, as the distances themselves do.
        for (const POINT2D& p : {a, b, c}) EXPECT_NEAR(dist(p, q), r, 1e-9 * (1 + r));
    }
    // Sentinels: a collinear triple has no circumcircle, and cocircle must return false without
    // writing q or r.
    q = POINT2D(7, 7);
    r = 7;
    EXPECT_FALSE(cocircle(POINT2D(0, 0), POINT2D(1, 1), POINT2D(3, 3), q, r));
    EXPECT_EQ(q.x, 7);
    EXPECT_EQ(q.y, 7);
    EXPECT_EQ(r, 7);
}

TEST(PlaneShapesCircles, IncircleIsTheSideWeightedCentre) {
    std::mt19937 random(5);
    for (int i = 0; i < 200; i++) {
        const POINT2D A = randomPoint(random, 10), B = randomPoint(random, 10), C = randomPoint(random, 10);
        const double area = std::fabs(multiply(B, C, A)) / 2;
        // Slivers under unit area are skipped.
        if (area < 1) continue;
        const double a = dist(B, C), b = dist(A, C), c = dist(A, B), perimeter = a + b + c;
        POINT2D centre;
        double r = 0;
        incircle(A, B, C, centre, r);
        // The expected centre weights each vertex by the length of the side opposite it. With A
        // (0, 0), B (4, 0), C (0, 3) the sides are a 5, b 3, c 4 and the perimeter 12, giving
        // centre (12/12, 12/12) = (1, 1) and radius 2 * 6 / 12 = 1.
        EXPECT_NEAR(centre.x, (a * A.x + b * B.x + c * C.x) / perimeter, 1e-9);
        EXPECT_NEAR(centre.y, (a * A.y + b * B.y + c * C.y) / perimeter, 1e-9);
        EXPECT_NEAR(r, 2 * area / perimeter, 1e-9);
    }
}

TEST(PlaneShapesCircles, MeetingPointsLieOnBothCircles) {
    // Three hand-picked pairs, then seeded ones until there are 200.
    std::vector<CirclePair> cases = {
        {"one above the other", {1, 1}, 2, {1, 3.5}, 1.5},
        {"side by side", {-2, 0}, 1, {-0.5, 0}, 1},
        {"on a slant", {0, 0}, 3, {2, 1.5}, 2},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> radius(0.5, 5);
    while (cases.size() < 200) {
        const POINT2D c1 = randomPoint(random, 5), c2 = randomPoint(random, 5);
        const double r1 = radius(random), r2 = radius(random), d = dist(c1, c2);
        // A pair has two distinct meeting points only when |r1 - r2| < d < r1 + r2. Keeping d 0.1
        // inside both bounds stays clear of tangency, where the two points merge.
        if (d < std::fabs(r1 - r2) + 0.1 || d > r1 + r2 - 0.1) continue;  // clearly crossing only
        cases.push_back({"seeded", c1, r1, c2, r2});
    }
    for (const CirclePair& c : cases) {
        POINT2D p1, p2;
        c2point(c.c1, c.r1, c.c2, c.r2, p1, p2);
        for (const POINT2D& p : {p1, p2}) {
            EXPECT_NEAR(dist(p, c.c1), c.r1, 1e-9) << c.name;
            EXPECT_NEAR(dist(p, c.c2), c.r2, 1e-9) << c.name;
        }
        // Two distinct points are required, so returning one meeting point twice fails.
        EXPECT_GT(dist(p1, p2), 1e-6) << c.name;
    }
    // Which point is first, worked out by hand: the one of the larger
    // coordinate across the line of centres (from the root taken with +).
    struct Ordered {
        const char* name;
        POINT2D c1, c2, first, second;
    };
    // On a slant, moved: centres (1, 2) and (8, 3) are sqrt 50 apart. Each meeting point is sqrt
    // 12.5 from the chord's midpoint (4.5, 2.5), and stepping that far either way across the line
    // of centres gives (4, 6) and (5, -1), each 5 from both centres.
    const Ordered ordered[] = {
        {"side by side", {0, 0}, {8, 0}, {4, 3}, {4, -3}},
        {"one above the other", {0, 0}, {0, 8}, {3, 4}, {-3, 4}},
        {"on a slant, moved", {1, 2}, {8, 3}, {4, 6}, {5, -1}},
    };
    for (const Ordered& c : ordered) {
        POINT2D p1, p2;
        c2point(c.c1, 5, c.c2, 5, p1, p2);
        EXPECT_NEAR(p1.x, c.first.x, 1e-12) << c.name;
        EXPECT_NEAR(p1.y, c.first.y, 1e-12) << c.name;
        EXPECT_NEAR(p2.x, c.second.x, 1e-12) << c.name;
        EXPECT_NEAR(p2.y, c.second.y, 1e-12) << c.name;
    }
    // Concentric circles never meet: c2point must leave both sentinel points as they were.
    POINT2D p1(7, 7), p2(7, 7);
    c2point(POINT2D(1, 1), 1, POINT2D(1, 1), 2, p1, p2);  // concentric
    EXPECT_EQ(p1.x, 7);
    EXPECT_EQ(p2.y, 7);
}

TEST(PlaneShapesCircles, TangentPointsMeetTheirRadiusAtRightAngles) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> radius(0.5, 4), away(1.2, 6), turn(0, 2 * CV_PI);
    for (int i = 0; i < 200; i++) {
        const POINT2D p = randomPoint(random, 5);
        // The point sp lies between 1.2 and 6 radii from the centre, so it is always outside the
        // circle and has two tangent points.
        const double r = radius(random), distance = r * away(random), a = turn(random);
        const POINT2D sp(p.x + distance * std::cos(a), p.y + distance * std::sin(a));
        POINT2D rp1, rp2;
        cutpoint(p, r, sp, rp1, rp2);
        for (const POINT2D& t : {rp1, rp2}) {
            EXPECT_NEAR(dist(t, p), r, 1e-9);
            // With t as the shared vertex, the dot product divided by the radius and the tangent's
            // length is the cosine of the angle at t between radius and tangent, which is zero for
            // a tangent.
            EXPECT_NEAR(dotmultiply(p, sp, t) / (r * dist(t, sp)), 0, 1e-9);
        }
        EXPECT_GT(dist(rp1, rp2), 1e-6);
    }
}

TEST(PlaneShapesCircles, FourthCornerWithTheRightAngleAtEachCorner) {
    // (a - b) = (-4, -2) and (c - b) = (-1, 2) have dot product 0, so the fourth corner is a + c -
    // b = (0, 3) whichever argument holds the right angle.
    const POINT2D a(1, 1), b(5, 3), c(4, 5);  // right angle at b: (a - b).(c - b) = 0
    struct Case {
        const char* name;
        POINT2D first, second, third, expected;
    };
    // No angle of (0, 0), (3, 1), (1, 4) is right, their dot products being 7, 3 and 10, and
    // rect4th then gives (0, 0).
    const Case cases[] = {
        {"right angle at the third", a, c, b, POINT2D(a.x + c.x - b.x, a.y + c.y - b.y)},
        {"right angle at the second", a, b, c, POINT2D(a.x + c.x - b.x, a.y + c.y - b.y)},
        {"right angle at the first", b, a, c, POINT2D(a.x + c.x - b.x, a.y + c.y - b.y)},
        {"no right angle", POINT2D(0, 0), POINT2D(3, 1), POINT2D(1, 4), POINT2D(0, 0)},
    };
    for (const Case& t : cases) {
        const POINT2D d = rect4th(t.first, t.second, t.third);
        EXPECT_DOUBLE_EQ(d.x, t.expected.x) << t.name;
        EXPECT_DOUBLE_EQ(d.y, t.expected.y) << t.name;
    }
}

// ---- Shared area ---------------------------------------------------------------

double monteCarloSharedArea(POINT2D c1, double r1, POINT2D c2, double r2, unsigned seed) {
    // The shared area lies inside the smaller circle, so sampling the square around the smaller
    // one covers all of it.
    if (r1 > r2) {
        std::swap(c1, c2);
        std::swap(r1, r2);
    }
    std::mt19937 random(seed);
    // Offsets within the radius on each axis draw points uniformly from the 2 r1 by 2 r1 square
    // about c1.
    std::uniform_real_distribution<double> offset(-r1, r1);
    const int samples = 1000000;
    int shared = 0;
    for (int i = 0; i < samples; i++) {
        const POINT2D p(c1.x + offset(random), c1.y + offset(random));
        // A point counts when it lies in both circles, boundary included.
        shared += dist(p, c1) <= r1 && dist(p, c2) <= r2;
    }
    // The fraction of hits times the square's area 4 r1 r1 estimates the shared area.
    return 4 * r1 * r1 * shared / samples;
}

TEST(PlaneShapesCircles, SharedAreaAgreesWithMonteCarlo) {
    const CirclePair cases[] = {
        {"apart", {0, 0}, 1, {3, 0}, 1.5},
        {"touching from outside", {0, 0}, 1, {2.5, 0}, 1.5},
        {"crossing, chords short of both centres", {0, 0}, 1, {2, 0}, 1.5},
        {"between the chord band's bounds", {0, 0}, 1, {1.2, 0}, 1.5},
        {"the chord beyond the smaller centre", {0, 0}, 1, {0.8, 0}, 1.5},
        {"equal radii, on a slant", {1, 2}, 1, {1.6, 2.8}, 1},
        {"larger first, one above the other", {0, 0}, 2, {0, 1.9}, 0.8},
        {"inside", {0, 0}, 2, {0.7, 0.3}, 0.5},
        {"touching from inside", {0, 0}, 2, {1, 0}, 1},
        {"equal and concentric", {3, 3}, 1, {3, 3}, 1},
    };
    unsigned seed = 1;
    for (const CirclePair& c : cases) {
        const double area = c2area(c.c1, c.r1, c.c2, c.r2);
        const double expected = monteCarloSharedArea(c.c1, c.r1, c.c2, c.r2, seed++);
        // Circles apart or touching from outside share no sample, and then the area must be
        // exactly 0; otherwise it must lie within 1 percent of the estimate.
        if (expected == 0)
            EXPECT_EQ(area, 0) << c.name;
        else
            EXPECT_NEAR(area, expected, 0.01 * expected) << c.name;
    }
    // One value pinned at a tolerance far tighter than the sampled one.
    EXPECT_NEAR(c2area(POINT2D(0, 0), 1, POINT2D(1.2, 0), 1.5), 1.931, 1e-3);
}

// ---- Rectangle in rectangle -------------------------------------------------

// The smallest, over rotations in 0.01-degree steps, of how far the turned
// C x D rectangle overfills the A x B one (below 1: it fits).
double bestFill(double A, double B, double C, double D) {
    // Sorted so that a <= b and c <= d, making the answer independent of argument order.
    const double a = std::min(A, B), b = std::max(A, B), c = std::min(C, D), d = std::max(C, D);
    double best = 1e9;
    // Steps 0 to 9000 cover every turn from 0 to 90 degrees.
    for (int step = 0; step <= 9000; step++) {
        const double t = step * 0.01 * CV_PI / 180;
        // Bounding box of the d by c rectangle turned by t; at t = 0 it is d wide and c high.
        const double width = d * std::cos(t) + c * std::sin(t), height = d * std::sin(t) + c * std::cos(t);
        // The worse of the two ratios is how much the turned rectangle overfills; 0.8 means 20
        // percent to spare on the tighter side.
        best = std::min(best, std::max(width / b, height / a));
    }
    return best;
}

TEST(PlaneShapesCircles, RectangleFitAgreesWithASearchOverRotations) {
    std::mt19937 random(13);
    std::uniform_real_distribution<double> side(1, 10), unit(0, 1);
    int checked = 0, fits = 0;
    while (checked < 300) {
        const double A = side(random), B = side(random);
        const double a = std::min(A, B), b = std::max(A, B);
        // Thin ones near the big rectangle's diagonal, where only a turn fits.
        const double C = a * (0.01 + 0.99 * unit(random));
        // C lies between 1 percent and all of the short side, and D between half the long side and
        // 1.2 times the diagonal, so both fitting and not fitting occur.
        const double D = b * 0.5 + (std::hypot(a, b) * 1.2 - b * 0.5) * unit(random);
        const double fill = bestFill(A, B, C, D);
        // Within 1 percent of a tight fit the 0.01-degree search can miss the true optimum, so
        // such cases are not judged.
        if (std::fabs(fill - 1) < 0.01) continue;
        EXPECT_EQ(r2inr1(A, B, C, D), fill < 1) << A << " x " << B << " holding " << C << " x " << D;
        checked++;
        fits += fill < 1;
    }
    // Both answers must be common for the comparison to mean anything.
    EXPECT_GT(fits, 50);
    EXPECT_LT(fits, 250);
    // The same rectangle turned does not fit: the fit is strict.
    EXPECT_FALSE(r2inr1(3, 2, 2, 3));
}

// ---- Lines and circles --------------------------------------------------------

TEST(PlaneShapesCircles, LineCircleAgreesWithClpoint) {
    std::mt19937 random(19);
    std::uniform_real_distribution<double> coefficient(-2, 2), radius(0.5, 3);
    for (int i = 0; i < 600; i++) {
        double a = coefficient(random), b = coefficient(random);
        // Every third line is horizontal and every third after it vertical, the cases where a or b
        // is zero.
        if (i % 3 == 1) a = 0;  // horizontal lines
        if (i % 3 == 2) b = 0;  // vertical lines
        const LINE2D line(a, b, coefficient(random));
        const POINT2D centre = randomPoint(random, 1);
        const double r = radius(random);
        // Distinct sentinels show which outputs each routine leaves unset.
        POINT2D c1(9, 9), c2(9, 9), l1(8, 8), l2(8, 8);
        const int count = clpoint(centre, r, line.a, line.b, line.c, c1, c2);
        const bool meets = line_circle(line, centre, r, l1, l2);
        // line_circle reports a meeting whenever clpoint counts at least one point.
        ASSERT_EQ(meets, count > 0);
        if (count == 0) {
            EXPECT_EQ(l1.x, 8);
            EXPECT_EQ(l2.x, 8);
            continue;
        }
        EXPECT_EQ(l1.x, c1.x);
        EXPECT_EQ(l1.y, c1.y);
        // For a tangent line, line_circle gives the single point in both outputs, while clpoint
        // fills only its first.
        EXPECT_EQ(l2.x, count == 2 ? c2.x : c1.x);
        EXPECT_EQ(l2.y, count == 2 ? c2.y : c1.y);
        for (const POINT2D& p : {l1, l2}) {
            EXPECT_NEAR(dist(p, centre), r, 1e-9);
            // Every point given lies both on the circle and on the line a x + b y + c = 0.
            EXPECT_NEAR(line.a * p.x + line.b * p.y + line.c, 0, 1e-9);
        }
    }
}

TEST(PlaneShapesCircles, TangentAndMissLeaveUnsetOutPointsAlone) {
    POINT2D rp1(5, 5), rp2(6, 6);
    // The line y = 1 touches the unit circle at (0, 1), which lands in rp1; rp2 keeps its (6, 6).
    ASSERT_EQ(clpoint(POINT2D(0, 0), 1, 0, 1, -1, rp1, rp2), 1);  // y = 1
    EXPECT_EQ(rp1.x, 0);
    EXPECT_EQ(rp1.y, 1);
    EXPECT_EQ(rp2.x, 6);
    EXPECT_EQ(rp2.y, 6);
    // Away from the origin: the centre moves only what was set.
    rp1 = POINT2D(5, 5), rp2 = POINT2D(6, 6);
    // The line x = 5 touches the circle of radius 2 about (3, 4) at (5, 4).
    ASSERT_EQ(clpoint(POINT2D(3, 4), 2, 1, 0, -5, rp1, rp2), 1);  // x = 5
    EXPECT_EQ(rp1.x, 5);
    EXPECT_EQ(rp1.y, 4);
    EXPECT_EQ(rp2.x, 6);
    rp1 = POINT2D(5, 5);
    // x + y + 100 = 0 lies |3 + 4 + 100| / sqrt 2, about 75.7, from the centre: no point, and
    // nothing is written.
    EXPECT_EQ(clpoint(POINT2D(3, 4), 1, 1, 1, 100, rp1, rp2), 0);
    EXPECT_EQ(rp1.x, 5);
    EXPECT_EQ(rp2.x, 6);

    POINT2D l1(5, 5), l2(6, 6);
    // Tangent: both outputs become the touching point (0, 1).
    ASSERT_TRUE(line_circle(LINE2D(0, 1, -1), POINT2D(0, 0), 1, l1, l2));
    for (const POINT2D& p : {l1, l2}) {
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 1);
    }
    l1 = POINT2D(5, 5), l2 = POINT2D(6, 6);
    // y = 3 misses the unit circle, so line_circle returns false and leaves both points as they
    // were.
    EXPECT_FALSE(line_circle(LINE2D(0, 1, -3), POINT2D(0, 0), 1, l1, l2));
    EXPECT_EQ(l1.x, 5);
    EXPECT_EQ(l2.x, 6);
}

}  // namespace
