// Space geometry: polygons, hulls and circle relations, checked against
// OpenCV's contour area, point-in-polygon test, moments and convex hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/space_geometry.h"

namespace {

using Contour = std::vector<cv::Point>;

// Copies each contour corner, in order, into a Point3D at height z. Several tests pass a non-zero
// z, so their agreement with the flat OpenCV reference also covers rings lifted off z = 0.
std::vector<Point3D> toRing(const Contour& contour, double z = 0) {
    std::vector<Point3D> ring;
    for (const cv::Point& p : contour) ring.emplace_back(p.x, p.y, z);
    return ring;
}

// Cross product of (a - o) and (b - o). The first factor is widened to int64_t before multiplying,
// so the products are computed in 64 bits. The result is positive when o, a, b turn
// counter-clockwise with y up, and zero when they are collinear or two of them coincide. For
// example, turn((0,0), (1,0), (0,1)) = 1*1 - 0*0 = 1.
int64_t turn(cv::Point o, cv::Point a, cv::Point b) {
    return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) - static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
}

// Tests every corner against its two neighbours cyclically; (i + n - 1) % n wraps to the last
// corner when i is 0. A repeated consecutive corner also gives a zero turn, so duplicates are
// caught here as well.
bool hasStraightCorner(const Contour& ring) {
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i)
        if (turn(ring[(i + n - 1) % n], ring[i], ring[(i + 1) % n]) == 0) return true;
    return false;
}

// A star-shaped (so simple) integer polygon around centre: corners at
// sorted random angles and random radii. Every third one is convex-leaning
// (radii close together), the rest ragged.
Contour starPolygon(std::mt19937& random, cv::Point centre) {
    // Corner counts run from 3 to 14 inclusive.
    std::uniform_int_distribution<int> corners(3, 14);
    std::uniform_real_distribution<double> angle(0, 2 * CV_PI);
    while (true) {
        const int n = corners(random);
        // Roughly one ring in three is smooth.
        const bool smooth = random() % 3 == 0;
        // Smooth rings keep every radius within 190 to 200, which makes them nearly round; ragged
        // rings range from 40 to 200.
        std::uniform_real_distribution<double> radius(smooth ? 190 : 40, 200);
        std::vector<double> angles(n);
        for (double& a : angles) a = angle(random);
        std::sort(angles.begin(), angles.end());
        // With every gap below a half turn the centre sees every edge: the
        // ring is star-shaped and so simple.
        double widestGap = angles.front() + 2 * CV_PI - angles.back();
        // The search starts from the wrap-around gap between the last angle and the first plus a
        // full turn. For angles 0.5, 2 and 4 that gap is 0.5 + 6.283 - 4 = 2.783, which beats the
        // inner gaps of 1.5 and 2.
        for (int i = 1; i < n; ++i) widestGap = std::max(widestGap, angles[i] - angles[i - 1]);
        // The limit of 0.9 pi stays below a half turn with room to spare; a ring that fails is
        // redrawn from scratch with a new corner count.
        if (widestGap > 0.9 * CV_PI) continue;
        Contour ring;
        for (double a : angles) {
            const double r = radius(random);
            // Coordinates are rounded to integers, so the shoelace sums and turns in the
            // references are exact.
            ring.emplace_back(centre.x + cvRound(r * std::cos(a)), centre.y + cvRound(r * std::sin(a)));
        }
        // Corners must be distinct and no corner straight, so that the
        // orientation and convexity of every reference are unambiguous.
        if (hasStraightCorner(ring) || std::fabs(cv::contourArea(ring)) < 1) continue;
        // Only rings that pass both checks above leave the loop.
        return ring;
    }
}

// Star polygons around the origin and far from it, in both orientations.
std::vector<Contour> polygonFixtures(unsigned seed, int count) {
    // A fixed seed makes the same fixtures come back on every run.
    std::mt19937 random(seed);
    std::vector<Contour> fixtures;
    for (int i = 0; i < count; ++i) {
        // Odd indices sit at the origin. Even ones sit near (10000, -7000), each slightly shifted,
        // which exercises large coordinates.
        const cv::Point centre = i % 2 ? cv::Point(0, 0) : cv::Point(10000 + i, -7000 - 3 * i);
        Contour ring = starPolygon(random, centre);
        // Indices with i % 4 of 2 or 3 are reversed. Over each block of four, both centres
        // therefore get both orientations: 0 far and forward, 1 origin and forward, 2 far and
        // reversed, 3 origin and reversed.
        if (i % 4 >= 2) std::reverse(ring.begin(), ring.end());
        fixtures.push_back(ring);
    }
    // Returns count rings, each at least a triangle.
    return fixtures;
}

TEST(SpaceGeometryPolygons, AreaOrientationAndConvexityMatchOpenCv) {
    int convex = 0, clockwise = 0;
    for (const Contour& contour : polygonFixtures(7, 400)) {
        const std::vector<Point3D> ring = toRing(contour, 5);
        // With oriented set to true, contourArea returns the signed shoelace area instead of its
        // absolute value.
        const double area = cv::contourArea(contour, true);
        // OpenCV's oriented area is the shoelace sum: positive for a
        // counter-clockwise ring with y up (clockwise on the screen).
        EXPECT_EQ(areaOfPolygon(ring), area);
        // isConterClock must be true exactly when the OpenCV signed area is positive.
        EXPECT_EQ(isConterClock(ring), area > 0);
        // No fixture has a straight corner, so each ring is clearly convex or not, and the two
        // libraries must agree on every one.
        EXPECT_EQ(isConvex(ring), cv::isContourConvex(contour));
        convex += cv::isContourConvex(contour);
        clockwise += area > 0;
    }
    // These lower bounds make sure the 400 fixtures really include many convex rings and many
    // rings of each orientation.
    EXPECT_GT(convex, 40);
    EXPECT_GT(clockwise, 150);
}

// Corners (0,0), (4,2), (8,0), (4,6); the dent at (4,2) points inwards.
TEST(SpaceGeometryPolygons, ConvexCornerFlagsInEitherOrientation) {
    // An arrow head: corner 2 is the only reflex one.
    std::vector<Point3D> ring = {Point3D(0, 0), Point3D(4, 2), Point3D(8, 0), Point3D(4, 6)};
    // The flags start with nine true entries. The expectations below have four, so checkConvex
    // must leave exactly one flag per corner, replacing the old contents.
    std::vector<bool> flags(9, true);
    checkConvex(ring, flags);
    EXPECT_EQ(flags, (std::vector<bool>{true, false, true, true}));
    // After reversing, the ring reads (4,6), (8,0), (4,2), (0,0), so the reflex flag moves to
    // index 2.
    std::reverse(ring.begin(), ring.end());
    checkConvex(ring, flags);
    EXPECT_EQ(flags, (std::vector<bool>{true, true, false, true}));
    // A straight corner (the middle of an edge) is convex, either way round.
    std::vector<Point3D> straight = {Point3D(0, 0), Point3D(1, 0), Point3D(2, 0), Point3D(2, 2), Point3D(0, 2)};
    // (1,0) lies midway along the bottom edge and makes a zero turn.
    EXPECT_TRUE(isConvex(straight));
    std::reverse(straight.begin(), straight.end());
    EXPECT_TRUE(isConvex(straight));
    // The unit square, counter-clockwise with y up, has area +1. The same square clockwise gives
    // -1, and two points enclose nothing.
    EXPECT_EQ(areaOfPolygon({Point3D(0, 0), Point3D(1, 0), Point3D(1, 1), Point3D(0, 1)}), 1.0);
    EXPECT_EQ(areaOfPolygon({Point3D(0, 1), Point3D(1, 1), Point3D(1, 0), Point3D(0, 0)}), -1.0);
    EXPECT_EQ(areaOfPolygon({Point3D(0, 1), Point3D(1, 1)}), 0.0);
}

TEST(SpaceGeometryPolygons, BoxOfPolygon) {
    Point3D min, max;
    // The corner z values are 9, 4 and -3, yet both returned z values must be 0, so the box covers
    // x and y only.
    boxOfPolygon({Point3D(3, -2, 9), Point3D(-1, 5, 4), Point3D(7, 1, -3)}, min, max);
    EXPECT_EQ(min.x, -1);
    EXPECT_EQ(min.y, -2);
    EXPECT_EQ(min.z, 0);
    EXPECT_EQ(max.x, 7);
    EXPECT_EQ(max.y, 5);
    EXPECT_EQ(max.z, 0);
}

// OpenCV's answer: +1 inside, -1 outside, 0 on the border.
double openCvSide(const Contour& contour, Point3D p) {
    // The point is passed as float. Test points here are half-integers or small multiples of
    // integers, so they fit exactly at these magnitudes.
    return cv::pointPolygonTest(contour, cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y)), false);
}

// Points whose ray (towards 10 left of the box's lower left corner) passes
// exactly through corner v: the far end plus (v - far) times 5/4, 3/2 or 2.
std::vector<Point3D> pointsRayingThroughCorners(const std::vector<Point3D>& ring) {
    Point3D min, max;
    boxOfPolygon(ring, min, max);
    // far lies 10 to the left of the box at its lowest y, outside the ring. For a box whose min is
    // (0,0) and corner v = (4,6), far is (-10,0), v - far is (14,6), and s = 1.5 gives the point
    // (11,9).
    const Point3D far(min.x - 10, min.y, 0);
    std::vector<Point3D> points;
    for (const Point3D& v : ring)
        for (double s : {1.25, 1.5, 2.0}) points.push_back(add(far, mul(sub(v, far), s)));
    // Returns three points per corner, in corner order.
    return points;
}

TEST(SpaceGeometryPolygons, PointInPolygonMatchesOpenCv) {
    std::mt19937 random(17);
    int compared = 0, inside = 0, throughCorners = 0;
    for (const Contour& contour : polygonFixtures(9, 200)) {
        const std::vector<Point3D> ring = toRing(contour, -3);
        const cv::Rect box = cv::boundingRect(contour);
        // The sampling window reaches 20 beyond the bounding box on every side, so many samples
        // fall outside the ring.
        std::uniform_real_distribution<double> x(box.x - 20, box.x + box.width + 20);
        std::uniform_real_distribution<double> y(box.y - 20, box.y + box.height + 20);
        std::vector<Point3D> points;
        for (int i = 0; i < 40; ++i)
            points.emplace_back(std::round(x(random) * 2) / 2, std::round(y(random) * 2) / 2, 8);
        // The corner-ray points go after the 40 random ones, so an index of 40 or more marks them
        // when they are counted below.
        const std::vector<Point3D> special = pointsRayingThroughCorners(ring);
        points.insert(points.end(), special.begin(), special.end());
        for (size_t i = 0; i < points.size(); ++i) {
            const double side = openCvSide(contour, points[i]);
            // Border points are skipped, so the answer isPointInPolygon gives on the border is
            // never compared.
            if (side == 0) continue;
            EXPECT_EQ(isPointInPolygon(ring, points[i]), side > 0) << points[i].x << ", " << points[i].y;
            ++compared;
            inside += side > 0;
            throughCorners += i >= 40;
        }
    }
    // At least a fifth of the compared points must be inside, so both answers are tested often.
    EXPECT_GT(inside, compared / 5);
    // Over 1000 off-border corner-ray points must be compared, so rays through corners are well
    // exercised.
    EXPECT_GT(throughCorners, 1000);
    // A point about a million units off, far outside any fixture's box, must be outside.
    EXPECT_FALSE(isPointInPolygon(toRing(polygonFixtures(9, 1)[0]), Point3D(1e6, 1e6)));
}

// Rays along an edge and through the corners at its ends.
TEST(SpaceGeometryPolygons, RayAlongAnEdgeCountsRight) {
    const std::vector<Point3D> square = {Point3D(0, 0), Point3D(4, 0), Point3D(4, 4), Point3D(0, 4)};
    // (6,0) and (14,0) lie outside, on the line of the bottom edge. A horizontal ray from either
    // towards the square runs along that edge and through corners (4,0) and (0,0).
    EXPECT_FALSE(isPointInPolygon(square, Point3D(6, 0)));
    EXPECT_FALSE(isPointInPolygon(square, Point3D(14, 0)));
    EXPECT_TRUE(isPointInPolygon(square, Point3D(2, 1)));
    // A notch whose bottom edge lies on the ray of (9, 0).
    const Contour notch = {{0, 0}, {2, 0}, {3, 3}, {4, 0}, {6, 0}, {6, 6}, {10, 6}, {10, 10}, {0, 10}};
    // (7,0) and (12,0) lie on the line of the notch's bottom edges. (3,1) lies in the cut-out
    // triangle under (3,3), (8,4) lies below the arm right of x = 6, and (5,0.5) sits just above
    // the bottom edge.
    for (const Point3D& p : {Point3D(5, 0.5), Point3D(8, 4), Point3D(7, 0), Point3D(12, 0), Point3D(3, 1)})
        EXPECT_EQ(isPointInPolygon(toRing(notch), p), openCvSide(notch, p) > 0) << p.x << ", " << p.y;
}

TEST(SpaceGeometryPolygons, SegmentInPolygon) {
    // A U shape whose gap runs from x = 3 to x = 7 above y = 3.
    const std::vector<Point3D> u = {Point3D(0, 0), Point3D(10, 0), Point3D(10, 10), Point3D(7, 10),
                                    Point3D(7, 3), Point3D(3, 3),  Point3D(3, 10),  Point3D(0, 10)};
    // The segment stays below y = 3 and so inside the U; its ends differ in z, which must not
    // matter.
    EXPECT_TRUE(isSegInPolygon(u, Line(Point3D(1, 1, 5), Point3D(9, 2, -5), true)));
    // At y = 8 the segment crosses the gap between the arms.
    EXPECT_FALSE(isSegInPolygon(u, Line(Point3D(1, 8), Point3D(9, 8), true)));
    // This segment leaves through the right side at x = 10 and ends at x = 12.
    EXPECT_FALSE(isSegInPolygon(u, Line(Point3D(1, 1), Point3D(12, 1), true)));
}

TEST(SpaceGeometryPolygons, CircleInPolygonNeedsItsCentreInside) {
    const std::vector<Point3D> square = {Point3D(0, 0), Point3D(10, 0), Point3D(10, 10), Point3D(0, 10)};
    // Radius 2 around the middle of a 10 by 10 square fits with 3 to spare, even with the centre
    // at z = 3.
    EXPECT_TRUE(isCircleInPolygon(square, Point3D(5, 5, 3), 2));
    EXPECT_TRUE(isCircleInPolygon(square, Point3D(5, 5), 4.5));
    // Radius 5 exactly touches all four edges, and that does not count as inside; 4.5 just above
    // does.
    EXPECT_FALSE(isCircleInPolygon(square, Point3D(5, 5), 5));
    EXPECT_FALSE(isCircleInPolygon(square, Point3D(20, 5), 2));
    // The centre (11,5) is outside, although most of the circle overlaps the square.
    EXPECT_FALSE(isCircleInPolygon(square, Point3D(11, 5), 2));
    // An empty polygon holds no circle.
    EXPECT_FALSE(isCircleInPolygon({}, Point3D(0, 0), 1));
    // A notch corner reaching into the circle, both its edges running away
    // from the centre.
    const std::vector<Point3D> notched = {Point3D(-10, -10), Point3D(10, -10), Point3D(10, 10), Point3D(3, 10),
                                          Point3D(0, 1.5),   Point3D(-3, 10),  Point3D(-10, 10)};
    // The nearest border point to the origin is the notch corner (0,1.5), at distance 1.5.
    // Projecting the origin onto the edge towards (3,10) lands before that corner, and every other
    // edge is 10 away. So radius 2 reaches the border, while 1.25 does not.
    EXPECT_FALSE(isCircleInPolygon(notched, Point3D(0, 0), 2));
    EXPECT_TRUE(isCircleInPolygon(notched, Point3D(0, 0), 1.25));
}

TEST(SpaceGeometryPolygons, CentreIsTheCentroidOfOpenCvMoments) {
    for (const Contour& contour : polygonFixtures(13, 300)) {
        const cv::Moments m = cv::moments(contour);
        const Point3D centre = centerOfPolygon(toRing(contour));
        // scale is the centroid's distance from the origin, so the tolerance is relative. Fixtures
        // near (10000, -7000) get a correspondingly larger absolute margin.
        const double scale = std::hypot(m.m10 / m.m00, m.m01 / m.m00);
        EXPECT_NEAR(centre.x, m.m10 / m.m00, 1e-9 * scale);
        EXPECT_NEAR(centre.y, m.m01 / m.m00, 1e-9 * scale);
    }
    // A unit square moved to (10,10) has its centroid at (10.5, 10.5).
    const Point3D centre = centerOfPolygon({Point3D(10, 10), Point3D(11, 10), Point3D(11, 11), Point3D(10, 11)});
    EXPECT_NEAR(centre.x, 10.5, 1e-12);
    EXPECT_NEAR(centre.y, 10.5, 1e-12);
}

TEST(SpaceGeometryPolygons, PointInPolygonLiesInside) {
    std::vector<Contour> fixtures = polygonFixtures(19, 300);
    // The lowest corner's neighbour triangle holds corners. The one nearest
    // to it, (0, 20), lies behind the edge from (50, 9) to (-50, 9), so the
    // middle towards it, (0, 10), would be outside.
    fixtures.push_back({{0, 0}, {150, 25}, {50, 9}, {-50, 9}, {0, 20}, {-150, 25}});
    // As above, corners (6,8), (2,9) and (-3,9) sit inside the triangle formed by the lowest
    // corner (0,0) and its neighbours (20,20) and (-20,20).
    fixtures.push_back({{0, 0}, {20, 20}, {6, 8}, {2, 9}, {-3, 9}, {-20, 20}});
    // The smallest case is a plain triangle.
    fixtures.push_back({{0, 0}, {5, 1}, {1, 4}});
    for (const Contour& contour : fixtures) {
        const Point3D p = pointInPolygon(toRing(contour));
        // The answer must be strictly inside, since a border point gives 0 and fails.
        EXPECT_GT(openCvSide(contour, p), 0) << p.x << ", " << p.y << " in " << cv::Mat(contour).reshape(1, 1);
    }
    // An empty ring yields the origin.
    const Point3D none = pointInPolygon({});
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.z, 0);
}

// Random integer points, no two equal and no three on a line.
std::vector<cv::Point> pointsInGeneralPosition(std::mt19937& random, int n) {
    // Coordinates are drawn from -1000 to 1000 inclusive.
    std::uniform_int_distribution<int> coordinate(-1000, 1000);
    std::vector<cv::Point> points;
    while (static_cast<int>(points.size()) < n) {
        const cv::Point p(coordinate(random), coordinate(random));
        bool general = true;
        for (size_t i = 0; i < points.size() && general; ++i) {
            // A candidate is rejected if it equals a kept point or is collinear with any kept
            // pair. Each candidate costs quadratic work, which stays small for sets of up to 60.
            general = points[i] != p;
            for (size_t j = i + 1; j < points.size() && general; ++j) general = turn(points[i], points[j], p) != 0;
        }
        // Rejected candidates are simply redrawn, so the loop ends once n points are kept.
        if (general) points.push_back(p);
    }
    return points;
}

// Collects each (x,y) into a set, ignoring order and z; repeated corners collapse into one entry.
std::set<std::pair<double, double>> vertexSet(const std::vector<Point3D>& hull) {
    std::set<std::pair<double, double>> set;
    for (const Point3D& p : hull) set.emplace(p.x, p.y);
    return set;
}

// The same for OpenCV points, so hulls from both sources compare as sets of pairs.
std::set<std::pair<double, double>> vertexSet(const std::vector<cv::Point>& hull) {
    std::set<std::pair<double, double>> set;
    for (const cv::Point& p : hull) set.emplace(p.x, p.y);
    return set;
}

TEST(SpaceGeometryHulls, BothBuildersGiveOpenCvsHullInTheirOrder) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int> count(3, 60);
    for (int set = 0; set < 500; ++set) {
        const std::vector<cv::Point> points = pointsInGeneralPosition(random, count(random));
        std::vector<cv::Point> reference;
        // Only the vertex set and count of OpenCV's hull are used, so its orientation does not
        // matter.
        cv::convexHull(points, reference);
        const std::vector<Point3D> input = toRing(points, 1);
        // Both builders get the same input at z = 1.
        const std::vector<Point3D> monotone = findConvex(input), graham = findConvexGraham(input);
        ASSERT_EQ(vertexSet(monotone), vertexSet(reference)) << set;
        ASSERT_EQ(vertexSet(graham), vertexSet(reference)) << set;
        // Sets hide duplicates, so the sizes are checked separately.
        ASSERT_EQ(monotone.size(), reference.size());
        ASSERT_EQ(graham.size(), reference.size());

        // findConvex: from the least x, clockwise with y up.
        EXPECT_EQ(std::min_element(monotone.begin(), monotone.end(), cmp), monotone.begin());
        // A negative signed area means the monotone hull runs clockwise with y up.
        EXPECT_LT(areaOfPolygon(monotone), 0);
        // findConvexGraham: from the lowest point, in increasing angle.
        const auto lowest =
            std::min_element(points.begin(), points.end(), [](cv::Point a, cv::Point b) { return a.y < b.y; });
        EXPECT_EQ(graham[0].x, lowest->x);
        EXPECT_EQ(graham[0].y, lowest->y);
        // Every turn from graham[0] through consecutive hull points is strictly left, so the
        // angles increase strictly around the base.
        for (size_t i = 2; i < graham.size(); ++i)
            EXPECT_GT(turn(cv::Point(graham[0].x, graham[0].y), cv::Point(graham[i - 1].x, graham[i - 1].y),
                           cv::Point(graham[i].x, graham[i].y)),
                      0);
    }
}

// Compares x and y in order and ignores z; a size mismatch stops this check before any indexing.
void expectRing(const std::vector<Point3D>& hull, const std::vector<Point3D>& expected) {
    ASSERT_EQ(hull.size(), expected.size());
    for (size_t i = 0; i < hull.size(); ++i) {
        EXPECT_EQ(hull[i].x, expected[i].x) << i;
        EXPECT_EQ(hull[i].y, expected[i].y) << i;
    }
}

TEST(SpaceGeometryHulls, SquareWithItsCentre) {
    const std::vector<Point3D> square = {Point3D(1, 1), Point3D(0.5, 0.5), Point3D(0, 0), Point3D(1, 0), Point3D(0, 1)};
    // The monotone hull starts at (0,0) and runs clockwise with y up; the centre (0.5, 0.5) is
    // dropped.
    expectRing(findConvex(square), {Point3D(0, 0), Point3D(0, 1), Point3D(1, 1), Point3D(1, 0)});
    // (0,0) and (1,0) tie for the lowest y, and the Graham result must start at (0,0) and run
    // counter-clockwise.
    expectRing(findConvexGraham(square), {Point3D(0, 0), Point3D(1, 0), Point3D(1, 1), Point3D(0, 1)});
    // A point in the middle of the top edge: the monotone chains drop it,
    // Graham's scan keeps it (a straight turn).
    const std::vector<Point3D> edgePoint = {Point3D(0, 0), Point3D(1, 0), Point3D(1, 1), Point3D(0.5, 1),
                                            Point3D(0, 1)};
    expectRing(findConvex(edgePoint), {Point3D(0, 0), Point3D(0, 1), Point3D(1, 1), Point3D(1, 0)});
    expectRing(findConvexGraham(edgePoint),
               {Point3D(0, 0), Point3D(1, 0), Point3D(1, 1), Point3D(0.5, 1), Point3D(0, 1)});
}

// Of two points at the same angle from the base the farther from the base
// stays, though the inner one is farther from the origin.
TEST(SpaceGeometryHulls, GrahamKeepsTheOuterOfTwoPointsAtOneAngle) {
    // From base (0,-10), (-2,-8) and (-4,-6) both lie in direction (-1,1), at distances sqrt 8 and
    // sqrt 32; only (-4,-6) remains.
    const std::vector<Point3D> points = {Point3D(0, 5), Point3D(-2, -8), Point3D(0, -10), Point3D(4, -6),
                                         Point3D(-4, -6)};
    expectRing(findConvexGraham(points), {Point3D(0, -10), Point3D(4, -6), Point3D(0, 5), Point3D(-4, -6)});
}

// Two reflex points in a row are both removed.
TEST(SpaceGeometryHulls, GrahamRemovesEveryRightTurn) {
    // By angle from (0,0) the order is (10,0), (9,1), (7.5,2), (10,10). Each inner point is a left
    // turn when reached. At (10,10), however, (9,1) to (7.5,2) to (10,10) turns right (-14.5), and
    // once (7.5,2) is gone, (10,0) to (9,1) to (10,10) still turns right (-10).
    const std::vector<Point3D> points = {Point3D(0, 0), Point3D(10, 0), Point3D(9, 1), Point3D(7.5, 2),
                                         Point3D(10, 10)};
    expectRing(findConvexGraham(points), {Point3D(0, 0), Point3D(10, 0), Point3D(10, 10)});
}

TEST(SpaceGeometryHulls, DegenerateSetsCauseNoFault) {
    EXPECT_TRUE(findConvex({}).empty());
    EXPECT_TRUE(findConvexGraham({}).empty());
    // Two points give no hull at all from either builder.
    EXPECT_TRUE(findConvex({Point3D(1, 2), Point3D(3, 4)}).empty());
    EXPECT_TRUE(findConvexGraham({Point3D(1, 2), Point3D(3, 4)}).empty());
    const std::vector<Point3D> same(5, Point3D(2, 2, 2));
    // Five copies of one point give the monotone builder at most two entries, and Graham only
    // copies of (2,2).
    EXPECT_LE(findConvex(same).size(), 2u);
    EXPECT_EQ(vertexSet(findConvexGraham(same)), vertexSet(std::vector<Point3D>{Point3D(2, 2)}));
    // A copy of the base first has no angle at all.
    const std::vector<Point3D> baseTwice = {Point3D(0, 0), Point3D(0, 0), Point3D(4, 0), Point3D(4, 4),
                                            Point3D(0, 4), Point3D(0, 0), Point3D(2, 2)};
    // The base (0,0) appears three times, and (2,2) is interior.
    EXPECT_EQ(vertexSet(findConvexGraham(baseTwice)),
              vertexSet(std::vector<Point3D>{Point3D(0, 0), Point3D(4, 0), Point3D(4, 4), Point3D(0, 4)}));
    EXPECT_EQ(vertexSet(findConvex(baseTwice)), vertexSet(findConvexGraham(baseTwice)));
}

TEST(SpaceGeometryCircles, EveryCodeOfEveryRelation) {
    const Point3D c(1, 2, 3);
    // Builds points as offsets from c.
    auto along = [&](double dx, double dy, double dz) { return add(c, Point3D(dx, dy, dz)); };
    struct Case {
        std::string name;
        std::function<int()> relation;
        int expected;
    };
    // The codes are as follows. For segToCircle, 1 means meeting and 2 apart. For pointToCircle
    // and lineToCircle, 0 means inside or cutting, 1 on or touching, 2 beyond or apart. For
    // circleToCircle, 0 means inside, 1 touching inside (including equal and concentric), 2
    // cutting, 3 touching outside, 4 apart. Every segment lies 3 from c in y. Distances count all
    // three coordinates, as the point cases offset z by 4 to reach radius 5.
    const std::vector<Case> cases = {
        {"segment apart", [&] { return segToCircle(c, 2, Line(along(-5, 3, 0), along(5, 3, 0), true)); }, 2},
        {"segment touching", [&] { return segToCircle(c, 3, Line(along(-5, 3, 0), along(5, 3, 0), true)); }, 1},
        {"segment cutting", [&] { return segToCircle(c, 4, Line(along(-5, 3, 0), along(5, 3, 0), true)); }, 1},
        {"segment's line cutting beside it",
         [&] { return segToCircle(c, 4, Line(along(3, 3, 0), along(5, 3, 0), true)); }, 2},
        {"segment's line touching beside it",
         [&] { return segToCircle(c, 3, Line(along(1, 3, 0), along(5, 3, 0), true)); }, 2},
        {"segment ending inside", [&] { return segToCircle(c, 4, Line(along(1, 3, 0), along(5, 3, 0), true)); }, 1},
        {"segment ending on the circle", [&] { return segToCircle(c, 5, Line(along(4, 3, 0), along(9, 3, 0), true)); },
         1},
        {"slanted segment cutting",
         [&] { return segToCircle(c, 2, Line(along(-7.3, -2.1, 0.4), along(5.9, 3.3, -1.7), true)); }, 1},
        {"line cutting beside the points that make it",
         [&] { return segToCircle(c, 4, Line(along(3, 3, 0), along(5, 3, 0), false)); }, 1},
        {"point inside", [&] { return pointToCircle(c, 5, along(3, 0, 3.999)); }, 0},
        {"point on", [&] { return pointToCircle(c, 5, along(3, 0, 4)); }, 1},
        {"point just beyond", [&] { return pointToCircle(c, 5, along(3, 0, std::nextafter(4.0, 5.0))); }, 2},
        {"line cutting", [&] { return lineToCircle(c, 2, Line(along(0, 0, 1), along(7, 0, 1), false)); }, 0},
        {"line touching", [&] { return lineToCircle(c, 1, Line(along(0, 0, 1), along(7, 0, 1), false)); }, 1},
        {"line apart", [&] { return lineToCircle(c, 0.5, Line(along(0, 0, 1), along(7, 0, 1), false)); }, 2},
        {"circle inside", [&] { return circleToCircle(c, 5, along(0, 1, 0), 2); }, 0},
        {"circles equal and concentric", [&] { return circleToCircle(c, 2, c, 2); }, 1},
        {"circle touching inside", [&] { return circleToCircle(c, 5, along(0, 3, 0), 2); }, 1},
        {"circles cutting", [&] { return circleToCircle(c, 5, along(0, 4, 0), 2); }, 2},
        {"circles touching outside", [&] { return circleToCircle(c, 5, along(0, 7, 0), 2); }, 3},
        {"circles apart", [&] { return circleToCircle(c, 5, along(0, 7.5, 0), 2); }, 4},
    };
    // Each case is run on its own, and its name shows which one failed.
    for (const Case& row : cases) EXPECT_EQ(row.relation(), row.expected) << row.name;
}

}  // namespace
