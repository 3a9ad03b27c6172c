// Plane polygons and hulls against OpenCV (signed areas, point tests,
// moments, convex hulls) on integer polygons, convex and concave, and the
// refusals of the routines with fixed scratch.
#include "geometry/plane_shapes.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Polygon = std::vector<POINT2D>;

// Each test runs a polygon both in its listed order and reversed, so every routine sees both
// orientations; the name only labels failure messages.
struct NamedPolygon {
    const char* name;
    Polygon vertices;  // counter-clockwise
};

// Entry 0, the pentagon, is also used directly by the segment, tangent and kernel tests, so
// changing its vertices changes those expectations.
const NamedPolygon kConvexPolygons[] = {
    {"pentagon", {{0, 0}, {6, 0}, {8, 4}, {4, 7}, {-1, 4}}},
    {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
    {"triangle", {{-3, -2}, {5, 1}, {0, 6}}},
};

// The notch at index 0 and the spike at index 1 are picked out by index in the convexity, segment
// and kernel tests, so new entries belong after them.
const NamedPolygon kConcavePolygons[] = {
    // One reflex vertex, (4, 3): a notch in the top edge.
    {"notch", {{0, 0}, {8, 0}, {8, 6}, {4, 3}, {0, 6}}},
    // A spike down to (5, 5) whose tip touches the ray of points on row 5,
    // and horizontal edges on rows 0 and 10.
    {"spike", {{0, 0}, {10, 0}, {10, 10}, {7, 10}, {5, 5}, {3, 10}, {0, 10}}},
    // Steps: edges running along the rays of rows 2 and 4.
    {"steps", {{0, 0}, {9, 0}, {9, 2}, {6, 2}, {6, 4}, {3, 4}, {3, 6}, {0, 6}}},
    // Its first edge crosses y = 0, where the trapezoid's two parts cancel.
    {"across the axis", {{0, 1}, {2, -1}, {4, 3}, {-1, 4}}},
    // The fan from vertex 0 starts with triangles of areas +2 and -2.
    {"cancelling fan", {{0, 0}, {2, 0}, {2, 2}, {3, 1}, {4, 4}, {0, 4}}},
    // Below the top of the lowest corner's triangle, an edge runs from a
    // vertex deep in it out across a-b and passes between the lowest vertex
    // and the vertex nearest to it.
    {"deep edge",
     {{0, 0}, {10000, 1000}, {10000, 3000}, {4000, 1200}, {-1200, 160}, {0, 999}, {-2000, 2000}, {-10000, 1000}}},
};

// Convex polygons come first, then concave. The point tests hand out seeds in this order, so
// reordering changes which probes each polygon gets.
std::vector<NamedPolygon> allPolygons() {
    std::vector<NamedPolygon> all(std::begin(kConvexPolygons), std::end(kConvexPolygons));
    all.insert(all.end(), std::begin(kConcavePolygons), std::end(kConcavePolygons));
    return all;
}

// Takes its argument by value and flips the vertex order, which negates the signed area and swaps
// the expected orientation.
Polygon reversed(Polygon polygon) {
    std::reverse(polygon.begin(), polygon.end());
    return polygon;
}

// Rounds each vertex to an integer cv::Point. This is exact for every fixture and generated
// polygon here, because they all have integer coordinates.
std::vector<cv::Point> contourOf(const Polygon& polygon) {
    std::vector<cv::Point> contour;
    for (const POINT2D& p : polygon) contour.push_back(cv::Point(cvRound(p.x), cvRound(p.y)));
    return contour;
}

int vertexCount(const Polygon& polygon) { return int(polygon.size()); }

// insidepolygon's codes from pointPolygonTest's +1 / 0 / -1.
int expectedCode(const Polygon& polygon, POINT2D q) {
    // With measureDist false the side is exactly +1, 0 or -1, mapped to 0 inside, 1 on the
    // boundary and 2 outside. For example, the notch's vertex (4, 3) gives 0 and so code 1.
    const double side = cv::pointPolygonTest(contourOf(polygon), cv::Point2f(float(q.x), float(q.y)), false);
    return side > 0 ? 0 : side == 0 ? 1 : 2;
}

// Vertices, edge midpoints, points whose ray runs through a vertex or along
// an edge (same row, to the left), and seeded points of the bounding box,
// whole and fractional.
std::vector<POINT2D> probePoints(const Polygon& polygon, unsigned seed) {
    // Each vertex adds six probes and the sampler adds 300 more. A five-vertex polygon therefore
    // gets 5 * 6 + 300 = 330 probes.
    std::vector<POINT2D> probes;
    const int n = vertexCount(polygon);
    // The sentinels start far beyond any fixture coordinate, so the first vertex always replaces
    // them.
    double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;
    for (int i = 0; i < n; i++) {
        const POINT2D a = polygon[i], b = polygon[(i + 1) % n];
        probes.push_back(a);
        probes.push_back(POINT2D((a.x + b.x) / 2, (a.y + b.y) / 2));
        // Each offset point lies on vertex a's row, left of it, so a rightward ray from it runs
        // through a, or along an edge when a starts or ends a horizontal one.
        for (double back : {0.5, 1.0, 3.0, 20.0}) probes.push_back(POINT2D(a.x - back, a.y));
        left = std::min(left, a.x), right = std::max(right, a.x);
        bottom = std::min(bottom, a.y), top = std::max(top, a.y);
    }
    std::mt19937 random(seed);
    // The box is widened by 2 on every side, so some samples fall outside the polygon. The int()
    // casts truncate toward zero.
    std::uniform_int_distribution<int> column(int(left) - 2, int(right) + 2), row(int(bottom) - 2, int(top) + 2);
    std::uniform_real_distribution<double> fraction(0, 1);
    for (int i = 0; i < 300; i++) {
        const double x = column(random), y = row(random);
        // Odd i keeps a lattice point, which can land exactly on an integer vertex or edge. Even i
        // adds a fraction in [0, 1) to each coordinate.
        probes.push_back(i % 2 ? POINT2D(x, y) : POINT2D(x + fraction(random), y + fraction(random)));
    }
    return probes;
}

// ---- Measures and orientation -------------------------------------------

TEST(PlaneShapesPolygons, SignedAreaAndOrientationAgreeWithContourArea) {
    for (const NamedPolygon& named : allPolygons())
        for (Polygon polygon : {named.vertices, reversed(named.vertices)}) {
            // Passing true asks contourArea for the signed area. The test takes a positive value
            // as counter-clockwise and requires area_of_polygon to match it within
            // EXPECT_DOUBLE_EQ's few units in the last place.
            const double expected = cv::contourArea(contourOf(polygon), true);
            EXPECT_DOUBLE_EQ(area_of_polygon(vertexCount(polygon), polygon.data()), expected) << named.name;
            EXPECT_EQ(isconterclock(vertexCount(polygon), polygon.data()), expected > 0) << named.name;
            EXPECT_EQ(isccwize(vertexCount(polygon), polygon.data()), expected > 0) << named.name;
        }
    // Two vertices enclose nothing, so the area must be exactly zero and the orientation test must
    // say not counter-clockwise.
    Polygon two = {{0, 0}, {1, 1}};
    EXPECT_EQ(area_of_polygon(2, two.data()), 0);
    EXPECT_FALSE(isconterclock(2, two.data()));
}

TEST(PlaneShapesPolygons, CentroidsAgreeWithMoments) {
    for (const NamedPolygon& named : allPolygons())
        for (Polygon polygon : {named.vertices, reversed(named.vertices)}) {
            // The centroid is m10 / m00 and m01 / m00. The ratio is the same for both vertex
            // orders, so one expectation serves the polygon and its reverse.
            const cv::Moments m = cv::moments(contourOf(polygon));
            const POINT2D expected(m.m10 / m.m00, m.m01 / m.m00);
            // The tolerance grows with the centroid's distance from the origin; a centroid at (3,
            // 4) gives 1e-9 * (1 + 5) = 6e-9.
            const double scale = 1e-9 * (1 + std::hypot(expected.x, expected.y));
            // cg_simple and gravitycenter are held to the same expected centroid and tolerance.
            for (const POINT2D& centre : {cg_simple(vertexCount(polygon), polygon.data()),
                                          gravitycenter(vertexCount(polygon), polygon.data())}) {
                EXPECT_NEAR(centre.x, expected.x, scale) << named.name;
                EXPECT_NEAR(centre.y, expected.y, scale) << named.name;
            }
        }
}

// ---- Point and segment tests -------------------------------------------

TEST(PlaneShapesPolygons, InsidepolygonAgreesWithPointPolygonTest) {
    // The seed rises once per polygon and orientation, so each gets its own reproducible sample,
    // and a failure message's point can be regenerated.
    unsigned seed = 1;
    for (const NamedPolygon& named : allPolygons())
        for (Polygon polygon : {named.vertices, reversed(named.vertices)})
            for (const POINT2D& q : probePoints(polygon, seed++))
                EXPECT_EQ(insidepolygon(vertexCount(polygon), polygon.data(), q), expectedCode(polygon, q))
                    << named.name << " at (" << q.x << ", " << q.y << ")";
}

TEST(PlaneShapesPolygons, InsideConvexPolygonAgreesOnConvexPolygons) {
    // Starting at 100 keeps these samples apart from the insidepolygon test's. InsideConvexPolygon
    // must return true on the boundary as well as inside, which is why only code 2 maps to false.
    unsigned seed = 100;
    for (const NamedPolygon& named : kConvexPolygons)
        for (Polygon polygon : {named.vertices, reversed(named.vertices)})
            for (const POINT2D& q : probePoints(polygon, seed++))
                EXPECT_EQ(InsideConvexPolygon(vertexCount(polygon), polygon.data(), q), expectedCode(polygon, q) != 2)
                    << named.name << " at (" << q.x << ", " << q.y << ")";
}

// A simple polygon around the origin: sorted angles, radii 2 to 20.
Polygon seededSimplePolygon(std::mt19937& random) {
    // Sorting the random angles orders the vertices around the origin. Rounding to integers can
    // still make the result self-touching or flat, which is why the caller filters it.
    std::uniform_int_distribution<int> count(3, 25);
    std::uniform_real_distribution<double> turn(0, 2 * CV_PI), radius(2, 20);
    std::vector<double> angles(count(random));
    for (double& a : angles) a = turn(random);
    std::sort(angles.begin(), angles.end());
    Polygon polygon;
    for (double a : angles) {
        const double r = radius(random);
        polygon.push_back(POINT2D(std::round(r * std::cos(a)), std::round(r * std::sin(a))));
    }
    return polygon;
}

TEST(PlaneShapesPolygons, APointInsideIsStrictlyInsideSimplePolygons) {
    for (const NamedPolygon& named : allPolygons())
        for (Polygon polygon : {named.vertices, reversed(named.vertices)}) {
            // The returned point must be strictly inside (code 0); a point on the boundary fails.
            const POINT2D inside = a_point_insidepoly(vertexCount(polygon), polygon.data());
            EXPECT_EQ(expectedCode(polygon, inside), 0) << named.name;
        }
    std::mt19937 random(17);
    int checked = 0;
    // Only accepted polygons count toward the 500, so rejected draws just consume random numbers
    // and the loop continues with a new polygon.
    while (checked < 500) {
        const Polygon polygon = seededSimplePolygon(random);
        const int n = vertexCount(polygon);
        // The routines are given a copy, and the reference check uses the polygon as drawn.
        Polygon copy = polygon;
        // Rejected cases include crossing edges and near-zero area, for example several vertices
        // rounding onto one line.
        if (!issimple(n, copy.data()) || std::fabs(area_of_polygon(n, copy.data())) < 1) continue;
        const POINT2D inside = a_point_insidepoly(n, copy.data());
        EXPECT_EQ(expectedCode(polygon, inside), 0) << "polygon " << checked;
        checked++;
    }
}

TEST(PlaneShapesPolygons, SimpleConvexAndReflexVertices) {
    // Edges (0,0)-(4,4) and (4,0)-(0,4) cross at (2, 2), so the bow tie is not simple.
    Polygon bowTie = {{0, 0}, {4, 4}, {4, 0}, {0, 4}};
    EXPECT_FALSE(issimple(4, bowTie.data()));
    for (const NamedPolygon& named : allPolygons()) {
        Polygon polygon = named.vertices;
        EXPECT_TRUE(issimple(vertexCount(polygon), polygon.data())) << named.name;
    }
    for (const NamedPolygon& named : kConvexPolygons) {
        Polygon polygon = named.vertices;
        EXPECT_TRUE(isconvex(vertexCount(polygon), polygon.data())) << named.name;
    }
    Polygon notch = kConcavePolygons[0].vertices;
    // checkconvex writes one flag per vertex. For the notch, only index 3, the reflex vertex (4,
    // 3), must be false.
    bool flags[5];
    checkconvex(5, notch.data(), flags);
    for (int i = 0; i < 5; i++) EXPECT_EQ(flags[i], i != 3) << "vertex " << i;
    EXPECT_FALSE(isconvex(5, notch.data()));
    // A straight vertex (the middle of an edge) counts as convex.
    Polygon straight = {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_TRUE(isconvex(5, straight.data()));
}

TEST(PlaneShapesPolygons, SegmentsInsideAndLeaving) {
    Polygon pentagon = kConvexPolygons[0].vertices;
    // Both are diagonals of the convex pentagon, touching its boundary only at their end vertices.
    EXPECT_TRUE(LinesegInsidePolygon(5, pentagon.data(), LINESEG(pentagon[0], pentagon[2])));
    EXPECT_TRUE(LinesegInsidePolygon(5, pentagon.data(), LINESEG(pentagon[1], pentagon[4])));
    // The notch's slanted top edges cross row 5 at x = 4/3 and x = 20/3, and row 1 lies below both
    // of them. This is why the row-1 segment stays inside and the row-5 segment leaves.
    Polygon notch = kConcavePolygons[0].vertices;
    EXPECT_TRUE(LinesegInsidePolygon(5, notch.data(), LINESEG(POINT2D(1, 1), POINT2D(7, 1))));
    // Row 5 leaves the notch over (4, 3) and comes back.
    EXPECT_FALSE(LinesegInsidePolygon(5, notch.data(), LINESEG(POINT2D(1, 5), POINT2D(7, 5))));
    // From the bottom edge out through the top.
    EXPECT_FALSE(LinesegInsidePolygon(5, notch.data(), LINESEG(POINT2D(2, 0), POINT2D(2, 9))));
    // Across the notch's mouth, corner to corner: it crosses no edge, but
    // runs outside between the two corners it touches.
    EXPECT_FALSE(LinesegInsidePolygon(5, notch.data(), LINESEG(POINT2D(8, 6), POINT2D(0, 6))));
}

// ---- Kernels, tangents and circles near the chain ------------------------------

TEST(PlaneShapesPolygons, KernelsOfConvexAndStarShapedPolygonsButNotOfAComb) {
    // The first five entries reuse fixtures: three convex polygons, then the notch and the spike.
    // The sixth is a ten-pointed star, all listed counter-clockwise.
    const NamedPolygon starShaped[] = {
        kConvexPolygons[0],
        kConvexPolygons[1],
        kConvexPolygons[2],
        kConcavePolygons[0],
        kConcavePolygons[1],
        {"star", {{0, -6}, {2, -2}, {6, -2}, {3, 1}, {4, 6}, {0, 3}, {-4, 6}, {-3, 1}, {-6, -2}, {-2, -2}}}};
    for (const NamedPolygon& named : starShaped) {
        Polygon polygon = named.vertices;
        const int n = vertexCount(polygon);
        // p starts far outside every polygon, so if a kernel point were reported without being
        // written, the edge checks below would fail.
        POINT2D p(1e9, 1e9);
        ASSERT_TRUE(core_exist(n, polygon.data(), p)) << named.name;
        for (int i = 0; i < n; i++)
            EXPECT_LE(multiply(p, polygon[(i + 1) % n], polygon[i]), 0) << named.name << ", edge " << i;
    }
    // The tooth edges need x >= 8 on the right slot wall and x <= 6 on the left one at the same
    // time, so no kernel point exists.
    Polygon comb = {{0, 0}, {10, 0}, {10, 6}, {8, 6}, {8, 2}, {6, 2}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
    POINT2D p;
    EXPECT_FALSE(core_exist(vertexCount(comb), comb.data(), p));
}

TEST(PlaneShapesPolygons, TangentVerticesLeaveThePolygonOnOneSide) {
    Polygon pentagon = kConvexPolygons[0].vertices;
    // The five viewpoints lie outside the pentagon on different sides, so each pair of tangents
    // touches different vertices.
    for (POINT2D p : {POINT2D(20, 3), POINT2D(-10, -10), POINT2D(3, 15), POINT2D(3, -8), POINT2D(-9, 5)}) {
        POINT2D rp, lp;
        pointtangentpoly(5, pentagon.data(), p, rp, lp);
        for (const POINT2D& touch : {rp, lp}) {
            int left = 0, right = 0;
            for (const POINT2D& v : pentagon) {
                // The test counts the vertices strictly on each side of the line from p through
                // the touch point. A tangent line may have vertices on it, but not on both sides
                // of it.
                const double side = multiply(touch, v, p);
                left += side > 0;
                right += side < 0;
            }
            EXPECT_TRUE(left == 0 || right == 0) << "from (" << p.x << ", " << p.y << ")";
        }
        // The two tangents from an outside point must touch different vertices.
        EXPECT_FALSE(equal_point(rp, lp));
    }
}

// ---- No polygon and oversized polygons ----------------------------------------

TEST(PlaneShapesPolygons, NoPolygonReadsAndWritesNothing) {
    // The sentinel lets the end of the test show that no call with no polygon wrote p, rp or lp.
    const POINT2D untouched(7, 7);
    POINT2D p = untouched, rp = untouched, lp = untouched;
    Polygon one = {{1, 1}};
    // A zero count and a negative count are both treated as no polygon.
    for (int vcount : {0, -3}) {
        EXPECT_FALSE(issimple(vcount, one.data()));
        EXPECT_FALSE(isconvex(vcount, one.data()));
        EXPECT_FALSE(isccwize(vcount, one.data()));
        EXPECT_EQ(insidepolygon(vcount, one.data(), POINT2D(1, 1)), 2);
        EXPECT_FALSE(InsideConvexPolygon(vcount, one.data(), POINT2D(1, 1)));
        EXPECT_FALSE(LinesegInsidePolygon(vcount, one.data(), LINESEG(POINT2D(1, 1), POINT2D(1, 1))));
        EXPECT_FALSE(CircleInsidePolygon(vcount, POINT2D(1, 1), 5, one.data()));
        EXPECT_FALSE(core_exist(vcount, one.data(), p));
        pointtangentpoly(vcount, one.data(), POINT2D(3, 3), rp, lp);
        // With no polygon, the centre and interior-point routines return (0, 0).
        for (const POINT2D& point : {cg_simple(vcount, one.data()), gravitycenter(vcount, one.data()),
                                     a_point_insidepoly(vcount, one.data())}) {
            EXPECT_EQ(point.x, 0);
            EXPECT_EQ(point.y, 0);
        }
    }
    // A null array with a positive count is also reported as outside, and no kernel is found.
    EXPECT_EQ(insidepolygon(4, nullptr, POINT2D(1, 1)), 2);
    EXPECT_FALSE(core_exist(4, nullptr, p));
    bool flag = true;
    // With zero vertices no flag is written, so the flag keeps its preset true.
    checkconvex(0, one.data(), &flag);
    EXPECT_TRUE(flag);
    // p, rp and lp must still hold the sentinel after every call above.
    for (const POINT2D& point : {p, rp, lp}) {
        EXPECT_EQ(point.x, untouched.x);
        EXPECT_EQ(point.y, untouched.y);
    }
}

// A regular polygon of n vertices, counter-clockwise.
Polygon regularPolygon(int n) {
    Polygon polygon;
    for (int i = 0; i < n; i++)
        polygon.push_back(POINT2D(100 * std::cos(2 * CV_PI * i / n), 100 * std::sin(2 * CV_PI * i / n)));
    return polygon;
}

TEST(PlaneShapesPolygons, ScratchRoutinesRefuseMoreThan300Vertices) {
    // 300 vertices must be accepted and 301 refused by each of the three routines.
    Polygon largest = regularPolygon(300), tooMany = regularPolygon(301);
    const LINESEG diagonal(largest[0], largest[150]);
    POINT2D p(7, 7);
    EXPECT_TRUE(isconvex(300, largest.data()));
    EXPECT_TRUE(LinesegInsidePolygon(300, largest.data(), diagonal));
    // core_exist writes a kernel point into p, so p is reset before the refusal checks.
    EXPECT_TRUE(core_exist(300, largest.data(), p));
    p = POINT2D(7, 7);
    EXPECT_FALSE(isconvex(301, tooMany.data()));
    EXPECT_FALSE(LinesegInsidePolygon(301, tooMany.data(), LINESEG(tooMany[0], tooMany[150])));
    EXPECT_FALSE(core_exist(301, tooMany.data(), p));
    // A refused call must leave p untouched.
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 7);
}

// ---- Hulls ----------------------------------------------------------------------

// Whether the three points lie within 0.2 degrees of one line: the angle at
// one of them is within 0.2 degrees of straight (or two coincide).
bool nearlyCollinear(cv::Point a, cv::Point b, cv::Point c) {
    // The limit is sin 0.2°, about 0.00349. Since |u × v| = |u||v| sin θ, a negative dot product
    // plus a cross product under the limit means the angle at corner i is within 0.2° of 180°.
    const double limit = std::sin(0.2 * CV_PI / 180);
    const cv::Point corners[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        const cv::Point2d u = corners[(i + 1) % 3] - corners[i], v = corners[(i + 2) % 3] - corners[i];
        const double lengths = std::hypot(u.x, u.y) * std::hypot(v.x, v.y);
        if (lengths == 0 || (u.dot(v) < 0 && std::fabs(u.cross(v)) <= limit * lengths)) return true;
    }
    return false;
}

// 3 to 60 integer points; a point that would lie within 0.2 degrees of
// collinear with two others is drawn again.
std::vector<cv::Point> seededPointSet(std::mt19937& random) {
    // Point counts run from 3 to 60, with coordinates from -1000 to 1000.
    std::uniform_int_distribution<int> count(3, 60), coordinate(-1000, 1000);
    const int n = count(random);
    std::vector<cv::Point> points;
    while (int(points.size()) < n) {
        const cv::Point candidate(coordinate(random), coordinate(random));
        bool clear = true;
        // Each candidate is checked against every pair already kept; this is quadratic per
        // candidate but cheap at 60 points.
        for (size_t i = 0; clear && i < points.size(); i++)
            for (size_t j = i + 1; clear && j < points.size(); j++)
                clear = !nearlyCollinear(points[i], points[j], candidate);
        if (clear) points.push_back(candidate);
    }
    return points;
}

// OpenCV's hull, counter-clockwise (y up) from the lowest point.
std::vector<cv::Point> referenceHull(const std::vector<cv::Point>& points) {
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull, false);
    const auto lowest = std::min_element(
        hull.begin(), hull.end(), [](cv::Point a, cv::Point b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    std::rotate(hull.begin(), lowest, hull.end());
    return hull;
}

std::vector<cv::Point> asCvPoints(const POINT2D* points, int count) {
    std::vector<cv::Point> result;
    // int() truncates, which is exact here because every hull point has integer coordinates.
    for (int i = 0; i < count; i++) result.push_back(cv::Point(int(points[i].x), int(points[i].y)));
    return result;
}

TEST(PlaneShapesHulls, BothHullsAgreeWithConvexHull) {
    std::mt19937 random(29);
    for (int set = 0; set < 500; set++) {
        const std::vector<cv::Point> points = seededPointSet(random);
        const std::vector<cv::Point> expected = referenceHull(points);
        const int n = int(points.size());
        Polygon pointSet;
        for (const cv::Point& p : points) pointSet.push_back(POINT2D(p.x, p.y));
        // The gift-wrap output gets one extra slot, because the checks below expect it to repeat
        // its first point at index wrapLength.
        Polygon grahamHull(n), wrapHull(n + 1);
        int grahamLength = -1, wrapLength = -1;
        // Graham_scan reorders its input, so it gets a copy. The check after the loop requires the
        // copy's first point to be the lowest point.
        Polygon reordered = pointSet;
        Graham_scan(reordered.data(), grahamHull.data(), n, grahamLength);
        ConvexClosure(pointSet.data(), wrapHull.data(), n, wrapLength);
        EXPECT_EQ(asCvPoints(grahamHull.data(), grahamLength), expected) << "set " << set;
        EXPECT_EQ(asCvPoints(wrapHull.data(), wrapLength), expected) << "set " << set;
        // The assertion stops the set before wrapHull[wrapLength] is read.
        ASSERT_GE(wrapLength, 1);
        EXPECT_EQ(asCvPoints(&wrapHull[wrapLength], 1)[0], expected[0]) << "set " << set;
        EXPECT_EQ(asCvPoints(reordered.data(), 1)[0], expected[0]) << "set " << set;
    }
}

TEST(PlaneShapesHulls, SquareWithAFifthPointOnAnEdge) {
    Polygon onTop = {{1, 1}, {0, 1}, {1, 0}, {0.5, 1}, {0, 0}};
    Polygon hull(6);
    int len = 0;
    // Gift wrapping takes the farther of two points in one direction, so the
    // point on an edge never joins the hull, whichever edge it is on.
    for (Polygon points : {onTop, Polygon{{1, 1}, {0, 1}, {1, 0}, {0.5, 0}, {0, 0}}}) {
        // Four corners plus the closing repeat of (0, 0) fill five slots.
        ConvexClosure(points.data(), hull.data(), 5, len);
        ASSERT_EQ(len, 4);
        EXPECT_EQ(asCvPoints(hull.data(), 5), (std::vector<cv::Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    }
    // The Graham scan also drops (0.5, 1) from the top edge, and it moves the lowest point (0, 0)
    // to the front of its input.
    Graham_scan(onTop.data(), hull.data(), 5, len);
    ASSERT_EQ(len, 4);
    EXPECT_EQ(asCvPoints(hull.data(), 4), (std::vector<cv::Point>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_EQ(onTop[0].x, 0);
    EXPECT_EQ(onTop[0].y, 0);

    // Here (0.5, 0) lies on the first edge out of the lowest point (0, 0). The Graham scan keeps
    // it, giving five hull points with it second.
    Polygon onBottom = {{1, 1}, {0, 1}, {1, 0}, {0.5, 0}, {0, 0}};
    Graham_scan(onBottom.data(), hull.data(), 5, len);
    ASSERT_EQ(len, 5);
    EXPECT_EQ(hull[1].x, 0.5);
    EXPECT_EQ(hull[1].y, 0);
}

TEST(PlaneShapesHulls, SmallLargeAndDegenerateSetsStayWithinTheirArrays) {
    const POINT2D untouched(-7, -7);
    for (int n : {0, 1, 2}) {
        // The points are n copies of (3, n); the two for n = 2 coincide. grahamHull has at least
        // one slot, so hull[0] can be read even for n = 0.
        Polygon points(n, POINT2D(3, n)), grahamHull(std::max(n, 1), untouched), wrapHull(n + 1, untouched);
        int grahamLength = -1, wrapLength = -1;
        Graham_scan(points.data(), grahamHull.data(), n, grahamLength);
        ConvexClosure(points.data(), wrapHull.data(), n, wrapLength);
        EXPECT_EQ(grahamLength, 0) << n;
        EXPECT_EQ(grahamHull[0].x, untouched.x) << n;
        // For n = 2 the gift-wrap length is not checked, only for zero and one point.
        if (n < 2) {
            EXPECT_EQ(wrapLength, 0) << n;
            EXPECT_EQ(wrapHull[0].x, untouched.x) << n;
        }
    }
    // 301 points: the gift wrap refuses them, the Graham scan takes them.
    Polygon many = regularPolygon(301), grahamHull(301), wrapHull(302, untouched);
    int grahamLength = -1, wrapLength = -1;
    ConvexClosure(many.data(), wrapHull.data(), 301, wrapLength);
    EXPECT_EQ(wrapLength, 0);
    // The refused gift wrap must not write any of its 302 slots.
    EXPECT_TRUE(std::all_of(wrapHull.begin(), wrapHull.end(), [&](POINT2D p) { return p.x == untouched.x; }));
    Graham_scan(many.data(), grahamHull.data(), 301, grahamLength);
    EXPECT_EQ(grahamLength, 301);
    // All equal, duplicates of hull corners, and four on one ray from the
    // lowest point: exact-size arrays, so the sanitizer build sees any stray
    // access.
    const Polygon sets[] = {
        Polygon(6, POINT2D(2, 2)),
        {{0, 0}, {4, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 4}, {0, 0}},
        {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 4}},
    };
    for (const Polygon& set : sets) {
        const int n = vertexCount(set);
        Polygon points = set, graham(n), wrap(n + 1);
        Graham_scan(points.data(), graham.data(), n, grahamLength);
        // The Graham scan has reordered points, so the set is restored before the gift wrap runs.
        points = set;
        ConvexClosure(points.data(), wrap.data(), n, wrapLength);
        // These degenerate sets are checked only for lengths within bounds: at least one Graham
        // point, and at most n from either routine.
        EXPECT_GE(grahamLength, 1);
        EXPECT_LE(grahamLength, n);
        EXPECT_GE(wrapLength, 0);
        EXPECT_LE(wrapLength, n);
    }
}

}  // namespace
