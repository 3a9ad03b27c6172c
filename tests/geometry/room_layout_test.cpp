// Room layout: rooms rendered by the synthetic room renderer and rebuilt
// from their corner, ceiling and door pixels (exact and rounded to whole
// pixels); the Part's small panorama; every result code; door snapping and
// door look-up; and rooms joined through shared doors, checked against the
// world positions they were rendered from.
#include "geometry/room_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "geometry/plane_transform.h"
#include "testsupport/synthetic_room.h"

namespace {

// NaN and infinity feed the result-code cases, which check that non-finite marks and heights are
// refused.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A single camera height, so records can be compared with it exactly.
constexpr double kCameraHeight = 1.5;

// exact passes the renderer's sub-pixel positions through unchanged; rounded moves each mark to
// its nearest whole pixel, as a hand-placed mark would be.
enum class Marks { exact, rounded };

POINT2D marked(cv::Point2d pixel, Marks marks) {
    if (marks == Marks::exact) return POINT2D(pixel.x, pixel.y);
    return POINT2D(std::round(pixel.x), std::round(pixel.y));
}

std::vector<POINT2D> markedAll(const std::vector<cv::Point2d>& pixels, Marks marks) {
    std::vector<POINT2D> points;
    for (const cv::Point2d& p : pixels) points.push_back(marked(p, marks));
    return points;
}

bool sortedByColumn(const std::vector<POINT2D>& pixels) {
    return std::is_sorted(pixels.begin(), pixels.end(), [](POINT2D a, POINT2D b) { return a.x < b.x; });
}

// A room in the world's frame, seen from a camera standing at `camera`.
struct WorldRoom {
    std::vector<cv::Point2d> corners;
    cv::Point2d camera;
    std::vector<pwtest::RoomDoor> doors;
};

pwtest::RoomSpec specOf(const WorldRoom& world) {
    pwtest::RoomSpec spec;
    // Every corner and door end is moved so that the camera sits at the origin. The builder's
    // results are in this frame, which is why the joining tests add world.camera back.
    for (const cv::Point2d& c : world.corners) spec.floorCorners.push_back(c - world.camera);
    for (const pwtest::RoomDoor& d : world.doors) spec.doors.push_back({d.from - world.camera, d.to - world.camera});
    // The same room height and camera height for every room, so the ceiling sits 1.3 above the
    // camera.
    spec.roomHeight = 2.8;
    spec.cameraHeight = kCameraHeight;
    return spec;
}

// A rendered room and the record built from its marks; the ceiling is
// marked above the first corner.
struct MeasuredRoom {
    pwtest::RoomSpec spec;
    pwtest::RoomPanorama panorama;
    _cubeStruct record;
    // 99 lies outside the codes this file expects (0, 1, -1, -2), so a record that was never built
    // shows up.
    int result = 99;
    // The room's corners in the builder's order (by column).
    std::vector<cv::Point2d> cornersByColumn;
};

// ceilingCorner indexes the renderer's corners in the spec's order, not by column. The ceiling
// mark is taken from the corner with that index.
MeasuredRoom measure(const pwtest::RoomSpec& spec, Marks marks, size_t ceilingCorner = 0) {
    MeasuredRoom room;
    room.spec = spec;
    room.panorama = pwtest::renderRoomPanorama(spec);
    std::vector<POINT2D> corners = markedAll(room.panorama.floorCornerPixels, marks);
    std::vector<POINT2D> doors = markedAll(room.panorama.doorEndPixels, marks);
    const POINT2D ceiling = marked(room.panorama.ceilingCornerPixels[ceilingCorner], marks);
    // The builder sorts corners by column in place, so the copies, not the renderer's vectors, are
    // passed in.
    room.result = calcCubeBaseSeveralPoints(&corners, ceiling, &doors, spec.panoramaSize.width,
                                            spec.panoramaSize.height, spec.cameraHeight, &room.record);
    std::vector<size_t> order(spec.floorCorners.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // The spec's corners are sorted by their rendered column so that index i here matches index i
    // of the record; stable_sort keeps the spec's order among equal columns.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return room.panorama.floorCornerPixels[a].x < room.panorama.floorCornerPixels[b].x;
    });
    for (size_t i : order) room.cornersByColumn.push_back(spec.floorCorners[i]);
    return room;
}

void expectNear(POINT2D actual, cv::Point2d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

pwtest::RoomSpec rectangularRoom() {
    // A 5 by 4 rectangle with the camera at the world origin, so the spec's coordinates equal the
    // world's.
    pwtest::RoomSpec spec = specOf({{{-2.2, -1.8}, {2.8, -1.8}, {2.8, 2.2}, {-2.2, 2.2}}, {0, 0}, {}});
    // One door on the east wall x = 2.8 and one on the north wall y = 2.2, each 1.1 long.
    spec.doors = {{{2.8, -0.9}, {2.8, 0.2}}, {{-0.5, 2.2}, {0.6, 2.2}}};
    return spec;
}

pwtest::RoomSpec lShapedRoom() {
    // Six corners with an inner corner at (1, 1); the door lies on the inner wall x = 1, which
    // runs from y = 1 to y = 3.2.
    pwtest::RoomSpec spec = specOf({{{-2, -2}, {3.5, -2}, {3.5, 1}, {1, 1}, {1, 3.2}, {-2, 3.2}}, {0, 0}, {}});
    spec.doors = {{{1, 1.5}, {1, 2.4}}};
    return spec;
}

// ---- One room ----------------------------------------------------------------

class RoomLayoutBuild : public ::testing::TestWithParam<bool> {
protected:
    // The parameter chooses the shape: true gives the L-shaped room and false the rectangle.
    pwtest::RoomSpec room() const { return GetParam() ? lShapedRoom() : rectangularRoom(); }
};

TEST_P(RoomLayoutBuild, ExactMarksGiveCornersAndHeight) {
    // Exact marks must give corners and room height within 1 mm. The other fields of the record
    // must hold the values the builder fills in for a new room: the given sizes, pixelsPerDegree
    // of width over 360, no reference flag and an identity plan matrix.
    const MeasuredRoom room = measure(this->room(), Marks::exact);
    ASSERT_EQ(room.result, 0);
    ASSERT_EQ(room.record.floorCorners.size(), room.cornersByColumn.size());
    for (size_t i = 0; i < room.cornersByColumn.size(); i++)
        expectNear(room.record.floorCorners[i], room.cornersByColumn[i], 1e-3);
    EXPECT_NEAR(room.record.roomHeight, room.spec.roomHeight, 1e-3);
    EXPECT_EQ(room.record.cameraHeight, kCameraHeight);
    EXPECT_EQ(room.record.cameraPosition[2], kCameraHeight);
    // specOf leaves panoramaSize as the spec sets it by default, and these two checks fix that
    // size at 4000 by 2000.
    EXPECT_EQ(room.record.panoWidth, 4000);
    EXPECT_EQ(room.record.panoHeight, 2000);
    EXPECT_FLOAT_EQ(room.record.pixelsPerDegree, 4000.0f / 360);
    EXPECT_EQ(room.record.isReference, 0);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_TRUE(std::equal(identity, identity + 9, room.record.planMatrix));
    ASSERT_EQ(room.record.ceilingPoints3D.size(), room.cornersByColumn.size());
    for (size_t i = 0; i < room.cornersByColumn.size(); i++) {
        // Floor points share x with the squared floor corners and lie at z = 0; ceiling points
        // share y with them.
        EXPECT_EQ(room.record.floorPoints3D[i].x, room.record.floorCorners[i].x);
        EXPECT_EQ(room.record.floorPoints3D[i].z, 0);
        EXPECT_EQ(room.record.ceilingPoints3D[i].y, room.record.floorCorners[i].y);
        // The expected z goes through float, so the ceiling height is stored with float precision.
        EXPECT_EQ(room.record.ceilingPoints3D[i].z, double(float(room.record.roomHeight)));
    }
}

TEST_P(RoomLayoutBuild, RoundedMarksStayWithinTheirPixel) {
    // Rounding moves a mark by up to half a pixel, which is 0.045 degrees of turn at 4000 columns,
    // so the tolerances are far wider than the exact case's 1e-3.
    const MeasuredRoom room = measure(this->room(), Marks::rounded);
    ASSERT_EQ(room.result, 0);
    const size_t n = room.cornersByColumn.size();
    ASSERT_EQ(room.record.floorCorners.size(), n);
    for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(i);
        // Unsquared, each from its own pixel.
        EXPECT_NEAR(room.record.floorPoints3D[i].x, room.cornersByColumn[i].x, 0.025);
        EXPECT_NEAR(room.record.floorPoints3D[i].y, room.cornersByColumn[i].y, 0.025);
        // Squaring spreads the rounding of every corner along the polygon.
        expectNear(room.record.floorCorners[i], room.cornersByColumn[i], 0.10);
        // The true wall from corner i to the next corner by column; the last corner wraps to the
        // first.
        const cv::Point2d truthSpan = room.cornersByColumn[(i + 1) % n] - room.cornersByColumn[i];
        EXPECT_NEAR(dist(room.record.floorCorners[i], room.record.floorCorners[(i + 1) % n]),
                    std::hypot(truthSpan.x, truthSpan.y), 0.10);
    }
    EXPECT_NEAR(room.record.roomHeight, room.spec.roomHeight, 0.02);
}

// The cosine of the angle between the two walls at every corner must be 0 within 1e-6.
TEST_P(RoomLayoutBuild, SquaredCornersAreRightAngles) {
    const MeasuredRoom room = measure(this->room(), Marks::rounded);
    const std::vector<POINT2D>& c = room.record.floorCorners;
    for (size_t i = 0; i < c.size(); i++) {
        // Adding size before subtracting 1 keeps the unsigned index from wrapping below zero at i
        // = 0.
        const POINT2D& previous = c[(i + c.size() - 1) % c.size()];
        const POINT2D& next = c[(i + 1) % c.size()];
        const double dot = (previous.x - c[i].x) * (next.x - c[i].x) + (previous.y - c[i].y) * (next.y - c[i].y);
        EXPECT_NEAR(dot / (dist(previous, c[i]) * dist(next, c[i])), 0, 1e-6) << i;
    }
}

TEST_P(RoomLayoutBuild, PredictedCeilingPixelsMatchTheRenderer) {
    for (const Marks marks : {Marks::exact, Marks::rounded}) {
        const MeasuredRoom room = measure(this->room(), marks);
        ASSERT_EQ(room.result, 0);
        std::vector<cv::Point2d> floorPixels = room.panorama.floorCornerPixels;
        std::vector<cv::Point2d> ceilingPixels = room.panorama.ceilingCornerPixels;
        ASSERT_EQ(room.record.ceilingPixels.size(), floorPixels.size());
        // Each predicted ceiling pixel is compared with the renderer's ceiling pixel for the same
        // corner. Its column must equal the corner's own column, and its row must be within 1.5
        // rows.
        for (size_t i = 0; i < room.record.ceilingPixels.size(); i++) {
            // The renderer's corner of the same column.
            size_t k = 0;
            for (size_t j = 0; j < floorPixels.size(); j++)
                if (std::fabs(floorPixels[j].x - room.record.cornerPixels[i].x) < 0.51) k = j;
            SCOPED_TRACE(i);
            EXPECT_EQ(room.record.ceilingPixels[i].x, room.record.cornerPixels[i].x);
            EXPECT_NEAR(room.record.ceilingPixels[i].x, ceilingPixels[k].x, marks == Marks::exact ? 0 : 0.5);
            // 1.5 rows covers the truncation of the predicted row plus the rounding of the marks.
            EXPECT_NEAR(room.record.ceilingPixels[i].y, ceilingPixels[k].y, 1.5);
        }
    }
}

TEST_P(RoomLayoutBuild, DoorsLieOnTheirWallsRunningTheWallsWay) {
    for (const Marks marks : {Marks::exact, Marks::rounded}) {
        const MeasuredRoom room = measure(this->room(), marks);
        ASSERT_EQ(room.result, 0);
        // Every door in the spec must come out snapped, in the spec's order.
        ASSERT_EQ(room.record.doorSegments.size(), room.spec.doors.size());
        const std::vector<POINT2D>& c = room.record.floorCorners;
        for (size_t k = 0; k < room.record.doorSegments.size(); k++) {
            const LINESEG door = room.record.doorSegments[k];
            // The segment's ends must be the record's door points 2k and 2k + 1.
            EXPECT_EQ(door.s.x, room.record.doorPoints[2 * k].x);
            EXPECT_EQ(door.e.y, room.record.doorPoints[2 * k + 1].y);
            bool onAWall = false;
            for (size_t i = 0; i < c.size(); i++) {
                const LINESEG wall(c[i], c[(i + 1) % c.size()]);
                POINT2D unused;
                // A door counts as on a wall only when both of its ends lie within 1e-9 of that
                // wall; the nearest-point output is not needed.
                if (ptolinesegdist(door.s, wall, unused) > 1e-9 || ptolinesegdist(door.e, wall, unused) > 1e-9)
                    continue;
                onAWall = true;
                const double along =
                    (door.e.x - door.s.x) * (wall.e.x - wall.s.x) + (door.e.y - door.s.y) * (wall.e.y - wall.s.y);
                EXPECT_GT(along, 0) << "door " << k << " runs against wall " << i;
            }
            EXPECT_TRUE(onAWall) << "door " << k;
            const pwtest::RoomDoor truth = room.spec.doors[k];
            EXPECT_NEAR(dist(door.s, door.e), std::hypot(truth.to.x - truth.from.x, truth.to.y - truth.from.y),
                        marks == Marks::exact ? 1e-3 : 0.05);
        }
    }
}

// The name generator labels the two instances by shape instead of by 0 and 1.
INSTANTIATE_TEST_SUITE_P(RoomLayoutShapes, RoomLayoutBuild, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LShaped" : "Rectangular";
                         });

// ---- The small panorama and the result codes ---------------------------------

struct SmallCase {
    const char* name;
    std::vector<POINT2D> corners;
    POINT2D ceiling;
    std::vector<POINT2D> doors;
    int W, H;
    double camHeight;
    int result;
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

class RoomLayoutResult : public ::testing::TestWithParam<SmallCase> {};

TEST_P(RoomLayoutResult, CodeAndSortedCornerList) {
    const SmallCase& c = GetParam();
    // Copies are passed because the builder reorders the corner list in place.
    std::vector<POINT2D> corners = c.corners, doors = c.doors;
    _cubeStruct room;
    // Non-zero values set beforehand show whether the builder resets the record or leaves it as it
    // was.
    room.roomHeight = 9;  // what a refusal must not leave behind
    room.isReference = 1;
    EXPECT_EQ(calcCubeBaseSeveralPoints(&corners, c.ceiling, &doors, c.W, c.H, c.camHeight, &room), c.result);
    EXPECT_TRUE(sortedByColumn(corners));
    EXPECT_EQ(corners.size(), c.corners.size());
    // A -2 leaves the record reset: the preset height of 9 must be gone and no corner pixels may
    // be kept.
    if (c.result == -2) {
        EXPECT_EQ(room.roomHeight, 0);
        EXPECT_EQ(room.panoWidth, 0);
        EXPECT_TRUE(room.cornerPixels.empty());
    } else {
        // Every other code still builds: the record's corner pixels match the input corners,
        // sorted by column, and the preset reference flag is cleared.
        EXPECT_EQ(room.isReference, 0);
        EXPECT_EQ(room.cornerPixels.size(), c.corners.size());
        EXPECT_TRUE(sortedByColumn(room.cornerPixels));
    }
    // Code 1 refuses only the ceiling: no height and no ceiling data, but every floor corner is
    // still placed.
    if (c.result == 1) {
        EXPECT_EQ(room.roomHeight, 0);
        EXPECT_TRUE(room.ceilingPixels.empty());
        EXPECT_TRUE(room.ceilingPoints3D.empty());
        EXPECT_EQ(room.floorCorners.size(), c.corners.size());
    }
}

// With H = 1001 the horizon is row 500. The corners come unsorted, and the fourth lies below the
// horizon at row 900.
const std::vector<POINT2D> kSmallCorners = {{1500, 750}, {500, 750}, {1000, 750}, {100, 900}};
// The ceiling mark is 200 rows above the horizon, in the column of the first corner.
const POINT2D kSmallCeiling(1500, 300);

INSTANTIATE_TEST_SUITE_P(
    RoomLayoutCodes, RoomLayoutResult,
    ::testing::Values(
        SmallCase{"Complete", kSmallCorners, kSmallCeiling, {}, 2001, 1001, 1.5, 0},
        SmallCase{"CeilingBelowHorizon", kSmallCorners, {1500, 501}, {}, 2001, 1001, 1.5, 1},
        SmallCase{"CeilingNotANumber", kSmallCorners, {1500, kNaN}, {}, 2001, 1001, 1.5, 1},
        SmallCase{"CornerOnHorizon", {{1500, 750}, {400, 500}, {1000, 750}}, kSmallCeiling, {}, 2001, 1001, 1.5, -1},
        SmallCase{"CornerAboveHorizon", {{1500, 750}, {400, 499}, {1000, 750}}, kSmallCeiling, {}, 2001, 1001, 1.5, -1},
        SmallCase{
            "CornerRowNotANumber", {{1500, 750}, {400, kNaN}, {1000, 750}}, kSmallCeiling, {}, 2001, 1001, 1.5, -1},
        SmallCase{
            "CornerColumnNotANumber", {{1500, 750}, {kNaN, 800}, {1000, 750}}, kSmallCeiling, {}, 2001, 1001, 1.5, -1},
        SmallCase{"CornerRowInfinite", {{1500, 750}, {400, kInf}, {1000, 750}}, kSmallCeiling, {}, 2001, 1001, 1.5, -1},
        SmallCase{"CeilingInfinitelyHigh", kSmallCorners, {1500, -kInf}, {}, 2001, 1001, 1.5, 1},
        SmallCase{"DoorOnHorizon", kSmallCorners, kSmallCeiling, {{1200, 800}, {1300, 500}}, 2001, 1001, 1.5, -1},
        SmallCase{"TwoCorners", {{1500, 750}, {500, 750}}, kSmallCeiling, {}, 2001, 1001, 1.5, -2},
        SmallCase{"OneRow", kSmallCorners, kSmallCeiling, {}, 2001, 1, 1.5, -2},
        SmallCase{"OneColumn", kSmallCorners, kSmallCeiling, {}, 1, 1001, 1.5, -2},
        SmallCase{"CameraOnTheFloor", kSmallCorners, kSmallCeiling, {}, 2001, 1001, 0, -2},
        SmallCase{"CameraHeightNotANumber", kSmallCorners, kSmallCeiling, {}, 2001, 1001, kNaN, -2}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return info.param.name; });

TEST(RoomLayoutSmall, QuarterTurnsOfTheSmallPanorama) {
    std::vector<POINT2D> corners = {{1500, 750}, {500, 750}, {1000, 750}};
    _cubeStruct room;
    // The ceiling at row 900 is below the horizon, so the code is 1, yet the floor is still built.
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, POINT2D(0, 900), nullptr, 2001, 1001, 1.5, &room), 1);
    // By column: (500, 750), (1000, 750), (1500, 750); unsquared in 3-D.
    ASSERT_EQ(room.floorPoints3D.size(), 3u);
    const POINT2D expected[] = {{-1.5, 0}, {0, 1.5}, {1.5, 0}};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(room.floorPoints3D[i].x, expected[i].x, 1e-6) << i;
        EXPECT_NEAR(room.floorPoints3D[i].y, expected[i].y, 1e-6) << i;
    }
}

TEST(RoomLayoutSmall, CeilingOfTheMarkedCornerAndTruncatedRows) {
    std::vector<POINT2D> corners = kSmallCorners;
    _cubeStruct room;
    // The mark is 3 columns from the corner at column 1500 and much farther from every other
    // corner.
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, POINT2D(1497, 300), nullptr, 2001, 1001, 1.5, &room), 0);
    // The mark is nearest to the column-1500 corner, the last by column.
    EXPECT_EQ(room.ceilingPixels[3].x, 1497);
    EXPECT_EQ(room.ceilingPixels[3].y, 300);
    // 1.5 away, 200 rows above the horizon: up = 200 pi / 1000.
    const double height = std::tan(200 * 3.141592653589793 / 1000) * 1.5 + 1.5;
    EXPECT_NEAR(room.roomHeight, height, 1e-9);
    for (int m = 0; m < 3; m++) {
        EXPECT_EQ(room.ceilingPixels[m].x, room.cornerPixels[m].x);
        // Every other ceiling pixel takes its corner's column and a whole-number row.
        EXPECT_EQ(room.ceilingPixels[m].y, std::trunc(room.ceilingPixels[m].y));
    }
    // The corners at 1.5 see the ceiling at the mark's angle, with H for H - 1.
    EXPECT_EQ(room.ceilingPixels[1].y,
              std::trunc((3.141592653589793 / 2 - std::atan((height - 1.5) / 1.5)) * 1001 / 3.141592653589793));
    // A mark 250 columns from both the second (500) and the third (1000)
    // corner goes to the first of them.
    corners = kSmallCorners;
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, POINT2D(750, 300), nullptr, 2001, 1001, 1.5, &room), 0);
    // The tie goes to the corner earlier by column, and the mark's own pixel is kept as that
    // corner's ceiling pixel.
    EXPECT_EQ(room.ceilingPixels[1].x, 750);
    EXPECT_EQ(room.ceilingPixels[1].y, 300);
    EXPECT_EQ(room.ceilingPixels[2].x, 1000);
}

TEST(RoomLayoutSmall, CornerAtTheNadir) {
    // Taller than the camera: the ceiling straight above is row 0.
    std::vector<POINT2D> corners = {{1500, 750}, {500, 1000}, {1000, 750}};
    _cubeStruct room;
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, POINT2D(1500, 300), nullptr, 2001, 1001, 1.5, &room), 0);
    EXPECT_EQ(room.floorPoints3D.size(), 3u);
    // A corner at distance 0 has its ceiling straight up, at row 0.
    EXPECT_EQ(room.ceilingPixels[0].y, 0);
    // Exactly as high as the camera (a mark on the horizon): no direction,
    // so the horizon row.
    corners = {{1500, 750}, {500, 1000}, {1000, 750}};
    // A mark on row 500 gives tan(0) = 0, so the height is exactly the camera's 1.5.
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, POINT2D(1500, 500), nullptr, 2001, 1001, 1.5, &room), 0);
    EXPECT_EQ(room.roomHeight, 1.5);
    EXPECT_EQ(room.ceilingPixels[0].y, 500);
}

TEST(RoomLayoutSmall, ColumnsThatAreNotNumbersSortLast) {
    // Two NaN columns among three finite ones.
    std::vector<POINT2D> corners = {{kNaN, 800}, {1500, 750}, {kNaN, 900}, {500, 750}, {1000, 750}};
    _cubeStruct room;
    // Sorting sends the NaN columns to the end, and the three finite corners come first in column
    // order.
    EXPECT_EQ(calcCubeBaseSeveralPoints(&corners, kSmallCeiling, nullptr, 2001, 1001, 1.5, &room), -1);
    EXPECT_EQ(corners[0].x, 500);
    EXPECT_EQ(corners[1].x, 1000);
    EXPECT_EQ(corners[2].x, 1500);
    EXPECT_TRUE(std::isnan(corners[3].x) && std::isnan(corners[4].x));
    // The three finite corners were placed before the refusal.
    EXPECT_EQ(room.floorCorners.size(), 3u);
}

TEST(RoomLayoutSmall, NullListsAndRecord) {
    std::vector<POINT2D> corners = {{1500, 750}, {500, 750}, {1000, 750}};
    _cubeStruct room;
    room.roomHeight = 3;
    // A null corner list is refused with -2, but the record is still reset: the preset height of 3
    // becomes 0.
    EXPECT_EQ(calcCubeBaseSeveralPoints(nullptr, kSmallCeiling, nullptr, 2001, 1001, 1.5, &room), -2);
    EXPECT_EQ(room.roomHeight, 0);
    // A null record is refused as well, but the corner list is still sorted in place.
    EXPECT_EQ(calcCubeBaseSeveralPoints(&corners, kSmallCeiling, nullptr, 2001, 1001, 1.5, nullptr), -2);
    EXPECT_TRUE(sortedByColumn(corners));
    // A null door list is an empty one.
    EXPECT_EQ(calcCubeBaseSeveralPoints(&corners, kSmallCeiling, nullptr, 2001, 1001, 1.5, &room), 0);
    // With no door list, no door points are stored.
    EXPECT_TRUE(room.doorPoints.empty());
}

TEST(RoomLayoutSmall, InitResetsEveryField) {
    _cubeStruct rooms[2];
    for (_cubeStruct& r : rooms) {
        std::vector<POINT2D> corners = kSmallCorners;
        std::vector<POINT2D> doors = {{1200, 800}, {1300, 800}};
        // Both records are filled first, with doors and the reference flag set, so that the reset
        // has something to clear.
        ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, kSmallCeiling, &doors, 2001, 1001, 1.5, &r), 0);
        r.isReference = 1;
    }
    // Resets an array of records given its count; the plan matrix must come out all zeros, not the
    // identity.
    CubeStructInit(rooms, 2);
    for (const _cubeStruct& r : rooms) {
        EXPECT_EQ(r.pixelsPerDegree, 0);
        EXPECT_EQ(r.panoWidth + r.panoHeight + r.isReference, 0);
        EXPECT_EQ(r.cameraHeight + r.roomHeight, 0);
        EXPECT_TRUE(std::all_of(r.planMatrix, r.planMatrix + 9, [](double v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(r.cameraPosition, r.cameraPosition + 3, [](double v) { return v == 0; }));
        EXPECT_TRUE(r.doorSegments.empty() && r.cornerPixels.empty() && r.ceilingPixels.empty() &&
                    r.floorCorners.empty() && r.doorPoints.empty() && r.floorPoints3D.empty() &&
                    r.ceilingPoints3D.empty());
    }
}

// ---- Doors -----------------------------------------------------------------------

TEST(RoomLayoutDoor, DoorAcrossEveryWallStaysUnsnapped) {
    pwtest::RoomSpec spec = rectangularRoom();
    // The renderer gets no doors; the door is marked by projecting two floor points directly.
    spec.doors.clear();
    const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(spec);
    std::vector<POINT2D> corners = markedAll(panorama.floorCornerPixels, Marks::exact);
    // At 45 degrees to every wall.
    const cv::Point2d from = pwtest::roomPixelOf(spec, {0.5, 1, 0}), to = pwtest::roomPixelOf(spec, {1.5, 2, 0});
    std::vector<POINT2D> doors = {{from.x, from.y}, {to.x, to.y}};
    _cubeStruct room;
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, marked(panorama.ceilingCornerPixels[0], Marks::exact), &doors, 4000,
                                        2000, kCameraHeight, &room),
              0);
    EXPECT_TRUE(room.doorSegments.empty());
    ASSERT_EQ(room.doorPoints.size(), 2u);
    expectNear(room.doorPoints[0], {0.5, 1}, 1e-5);
    expectNear(room.doorPoints[1], {1.5, 2}, 1e-5);
}

TEST(RoomLayoutDoor, OddLastDoorEndIsIgnored) {
    const MeasuredRoom room = measure(rectangularRoom(), Marks::exact);
    // The record's sorted corner pixels and its first ceiling pixel serve as marks for a second
    // build.
    std::vector<POINT2D> corners = room.record.cornerPixels;
    std::vector<POINT2D> doors = markedAll(room.panorama.doorEndPixels, Marks::exact);
    // Three door ends are left: the first pair makes one segment, and the third is still kept in
    // doorPoints.
    doors.pop_back();
    _cubeStruct fewer;
    ASSERT_EQ(
        calcCubeBaseSeveralPoints(&corners, room.record.ceilingPixels[0], &doors, 4000, 2000, kCameraHeight, &fewer),
        0);
    EXPECT_EQ(fewer.doorSegments.size(), 1u);
    EXPECT_EQ(fewer.doorPoints.size(), 3u);
}

TEST(RoomLayoutDoor, FindPicksTheNearestMiddle) {
    _cubeStruct room;
    double x = 1, y = 1;
    // An empty record and a null record both give index 0.
    EXPECT_EQ(FindLINESEGInCubeStruct(&room, x, y), 0);
    EXPECT_EQ(FindLINESEGInCubeStruct(nullptr, x, y), 0);
    room.doorSegments = {LINESEG({4, 0}, {6, 0}),   // middle (5, 0)
                         LINESEG({0, 2}, {0, 4}),   // middle (0, 3)
                         LINESEG({2, 1}, {4, 1}),   // middle (3, 1), 2 from (1, 1)
                         LINESEG({1, 2}, {1, 4})};  // middle (1, 3), 2 from (1, 1)
    // Two middles tie at distance 2 from (1, 1), and the lower index, 2, is chosen.
    EXPECT_EQ(FindLINESEGInCubeStruct(&room, x, y), 2);
    x = 5.2, y = 0.1;
    EXPECT_EQ(FindLINESEGInCubeStruct(&room, x, y), 0);
    x = 0, y = 3;
    EXPECT_EQ(FindLINESEGInCubeStruct(&room, x, y), 1);
}

// ---- Ceiling corners and angled doors, from exactly projected marks ---------
// No picture is rendered here: the marks are the exact pixels at which the
// room's camera sees its corners and door ends.

constexpr double kPi = 3.141592653589793;

// Longer one way than the other and off the camera, so that a coordinate
// swapped or of the wrong sign shows.
pwtest::RoomSpec offCentreRoom() { return specOf({{{-1.1, -2.4}, {4.2, -2.4}, {4.2, 0.7}, {-1.1, 0.7}}, {0, 0}, {}}); }

// The exact pixel at which the spec's camera sees a point of the room at the given height, with no
// rounding.
POINT2D projected(const pwtest::RoomSpec& spec, cv::Point2d floorPoint, double height = 0) {
    const cv::Point2d pixel = pwtest::roomPixelOf(spec, {floorPoint.x, floorPoint.y, height});
    return POINT2D(pixel.x, pixel.y);
}

// The result is in the spec's order; the builder does the sorting.
std::vector<POINT2D> projectedCorners(const pwtest::RoomSpec& spec) {
    std::vector<POINT2D> pixels;
    for (const cv::Point2d& corner : spec.floorCorners) pixels.push_back(projected(spec, corner));
    return pixels;
}

// The room's corners in the order the builder keeps them: by column.
std::vector<cv::Point2d> cornersByColumn(const pwtest::RoomSpec& spec) {
    std::vector<cv::Point2d> corners = spec.floorCorners;
    std::sort(corners.begin(), corners.end(),
              [&](cv::Point2d a, cv::Point2d b) { return projected(spec, a).x < projected(spec, b).x; });
    return corners;
}

class RoomLayoutCeiling : public ::testing::TestWithParam<bool> {
protected:
    // The L-shaped room, or a 5.3 by 3.1 rectangle that lies mostly on one side of the camera.
    pwtest::RoomSpec room() const { return GetParam() ? lShapedRoom() : offCentreRoom(); }
};

// Marked above each corner in turn: every ceiling pixel and every 3-D
// ceiling corner against the room's truth. A predicted ceiling row is the
// corner's angle from the zenith scaled by H / pi, truncated.
TEST_P(RoomLayoutCeiling, EveryCornerAgainstTheRoomsTruth) {
    const pwtest::RoomSpec spec = room();
    const std::vector<cv::Point2d> corners = cornersByColumn(spec);
    const int W = spec.panoramaSize.width, H = spec.panoramaSize.height;
    for (size_t marked = 0; marked < corners.size(); marked++) {
        SCOPED_TRACE(marked);
        std::vector<POINT2D> cornerPixels = projectedCorners(spec);
        // The mark is the exact pixel of the ceiling above the chosen corner, so the height must
        // come out within 1e-9.
        const POINT2D mark = projected(spec, corners[marked], spec.roomHeight);
        _cubeStruct room;
        ASSERT_EQ(calcCubeBaseSeveralPoints(&cornerPixels, mark, nullptr, W, H, spec.cameraHeight, &room), 0);
        EXPECT_NEAR(room.roomHeight, spec.roomHeight, 1e-9);
        ASSERT_EQ(room.ceilingPixels.size(), corners.size());
        ASSERT_EQ(room.ceilingPoints3D.size(), corners.size());
        for (size_t i = 0; i < corners.size(); i++) {
            SCOPED_TRACE(i);
            const POINT2D truth = projected(spec, corners[i], spec.roomHeight);
            EXPECT_NEAR(room.ceilingPixels[i].x, truth.x, 1e-9);
            if (i == marked) {
                // The marked corner keeps the mark's own row rather than a predicted one.
                EXPECT_EQ(room.ceilingPixels[i].y, mark.y);
            } else {
                // atan2(horizontal distance, rise above the camera) is the angle from straight up.
                const double fromZenith =
                    std::atan2(std::hypot(corners[i].x, corners[i].y), spec.roomHeight - spec.cameraHeight);
                const double row = fromZenith * H / kPi;
                const double y = room.ceilingPixels[i].y;
                // The truncation is accepted on either side of an integer within 1e-6, so a row
                // that falls almost exactly on a whole number passes however the rounding went.
                EXPECT_TRUE(y == std::floor(row - 1e-6) || y == std::floor(row + 1e-6)) << y << " for " << row;
            }
            const Point3D ceiling = room.ceilingPoints3D[i];
            EXPECT_NEAR(ceiling.x, corners[i].x, 1e-5);
            EXPECT_NEAR(ceiling.y, corners[i].y, 1e-5);
            EXPECT_NEAR(ceiling.z, spec.roomHeight, 1e-6);
            // The floor below it: the squared corner, on the floor.
            const Point3D floor = room.floorPoints3D[i];
            EXPECT_EQ(floor.x, room.floorCorners[i].x);
            EXPECT_EQ(floor.y, room.floorCorners[i].y);
            EXPECT_EQ(floor.z, 0);
            EXPECT_NEAR(floor.x, corners[i].x, 1e-5);
            EXPECT_NEAR(floor.y, corners[i].y, 1e-5);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RoomLayoutShapes, RoomLayoutCeiling, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LShaped" : "OffCentre";
                         });

// A door 0.8 m long centred at `centre`, running `degrees` from +x (from its
// first end to its second), in the off-centre room. `wall` is the wall it
// must snap onto (as its two corners), or none.
struct AngledDoor {
    const char* name;
    cv::Point2d centre;
    double degrees;
    bool snaps;
    cv::Point2d wallFrom, wallTo;
};

void PrintTo(const AngledDoor& d, std::ostream* os) { *os << d.name; }

// The nearest point of the segment a-b to p.
cv::Point2d nearestOnSegment(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
    // t is the position of p's projection along a to b, clamped to [0, 1], so a point past either
    // end goes to that end's corner.
    const double t = std::min(1.0, std::max(0.0, (p - a).dot(b - a) / (b - a).dot(b - a)));
    return a + t * (b - a);
}

class RoomLayoutAngledDoor : public ::testing::TestWithParam<AngledDoor> {};

// A door snaps onto a wall only when it runs within 20 degrees of it: its
// ends move to their nearest points of that wall (a corner when past its
// end) and it runs the wall's way, clockwise around the camera as the walls
// are taken by column. Between 20 and 45 degrees it stays as measured.
TEST_P(RoomLayoutAngledDoor, SnapsOnlyWithinTwentyDegrees) {
    const AngledDoor& c = GetParam();
    const pwtest::RoomSpec spec = offCentreRoom();
    // 0.4 either way from the centre makes the door 0.8 long.
    const cv::Point2d half = 0.4 * cv::Point2d(std::cos(c.degrees * kPi / 180), std::sin(c.degrees * kPi / 180));
    const cv::Point2d ends[2] = {c.centre - half, c.centre + half};
    std::vector<POINT2D> corners = projectedCorners(spec);
    std::vector<POINT2D> doors = {projected(spec, ends[0]), projected(spec, ends[1])};
    _cubeStruct room;
    // The ceiling is marked above the spec's first corner; it only has to give a valid room.
    ASSERT_EQ(calcCubeBaseSeveralPoints(&corners, projected(spec, spec.floorCorners[0], spec.roomHeight), &doors,
                                        spec.panoramaSize.width, spec.panoramaSize.height, spec.cameraHeight, &room),
              0);
    ASSERT_EQ(room.doorPoints.size(), 2u);
    if (!c.snaps) {
        EXPECT_TRUE(room.doorSegments.empty());
        expectNear(room.doorPoints[0], ends[0], 1e-5);
        expectNear(room.doorPoints[1], ends[1], 1e-5);
        return;
    }
    ASSERT_EQ(room.doorSegments.size(), 1u);
    // The cross product of the two wall corners, with the camera at the origin: a negative value
    // means going from wallFrom to wallTo turns clockwise around the camera.
    const double turn = c.wallFrom.x * c.wallTo.y - c.wallFrom.y * c.wallTo.x;
    const cv::Point2d clockwise = turn < 0 ? c.wallTo - c.wallFrom : c.wallFrom - c.wallTo;
    cv::Point2d snapped[2] = {nearestOnSegment(ends[0], c.wallFrom, c.wallTo),
                              nearestOnSegment(ends[1], c.wallFrom, c.wallTo)};
    // The expected ends are swapped when needed so that they run clockwise; this is how the cases
    // drawn backwards (199 and 220 degrees) are checked.
    if ((snapped[1] - snapped[0]).dot(clockwise) < 0) std::swap(snapped[0], snapped[1]);
    expectNear(room.doorPoints[0], snapped[0], 1e-5);
    expectNear(room.doorPoints[1], snapped[1], 1e-5);
    expectNear(room.doorSegments[0].s, snapped[0], 1e-5);
    expectNear(room.doorSegments[0].e, snapped[1], 1e-5);
}

const cv::Point2d kSouthWest(-1.1, -2.4), kSouthEast(4.2, -2.4), kNorthWest(-1.1, 0.7);
// 0.3 north of the south wall, far from both of its ends.
const cv::Point2d kNearSouthWall(1.5, -2.1);

INSTANTIATE_TEST_SUITE_P(
    RoomLayoutDoors, RoomLayoutAngledDoor,
    ::testing::Values(AngledDoor{"FiveDegrees", kNearSouthWall, 5, true, kSouthWest, kSouthEast},
                      AngledDoor{"NineteenDegrees", kNearSouthWall, 19, true, kSouthWest, kSouthEast},
                      AngledDoor{"NineteenDegreesDrawnBackwards", kNearSouthWall, 199, true, kSouthWest, kSouthEast},
                      AngledDoor{"PastTheCorner", {3.9, -2.1}, 10, true, kSouthWest, kSouthEast},
                      AngledDoor{"AlongTheSideWall", {-0.6, -1.0}, 75, true, kNorthWest, kSouthWest},
                      AngledDoor{"TwentyOneDegrees", kNearSouthWall, 21, false, {}, {}},
                      AngledDoor{"ThirtyDegrees", kNearSouthWall, 30, false, {}, {}},
                      AngledDoor{"FortyDegreesDrawnBackwards", kNearSouthWall, 220, false, {}, {}},
                      AngledDoor{"FortyFourDegrees", kNearSouthWall, 44, false, {}, {}}),
    [](const ::testing::TestParamInfo<AngledDoor>& info) { return info.param.name; });

// ---- Joining rooms -------------------------------------------------------------

// Three rooms of one flat in world metres: A (5 x 4) and B (4 x 3.5) share a
// 0.9 m door in the wall x = 5; B and C share one in the wall y = 3.5.
const WorldRoom kRoomA{{{0, 0}, {5, 0}, {5, 4}, {0, 4}}, {2.2, 1.8}, {{{5, 1.0}, {5, 1.9}}}};
const WorldRoom kRoomB{
    {{5, 0}, {9, 0}, {9, 3.5}, {5, 3.5}}, {7.1, 1.6}, {{{5, 1.0}, {5, 1.9}}, {{6.0, 3.5}, {6.9, 3.5}}}};
const WorldRoom kRoomC{{{5, 3.5}, {9, 3.5}, {9, 7}, {5, 7}}, {7.0, 5.2}, {{{6.0, 3.5}, {6.9, 3.5}}}};

// The index of the door whose middle is the world point `middle`.
int doorAt(_cubeStruct& room, const WorldRoom& world, cv::Point2d middle) {
    // Door segments are kept in each room's camera frame, so the world middle is moved into that
    // frame before the look-up.
    double x = middle.x - world.camera.x, y = middle.y - world.camera.y;
    return FindLINESEGInCubeStruct(&room, x, y);
}

const cv::Point2d kDoorAB(5, 1.45), kDoorBC(6.45, 3.5);

// A stays in place and its frame is its camera's, so each room's corners, mapped by its plan
// matrix, must land on its world corners measured from A's camera.
void expectCornersInFrame(const MeasuredRoom& room, const WorldRoom& world, cv::Point2d frameOrigin, double tolerance) {
    _cubeStruct record = room.record;
    for (size_t i = 0; i < room.cornersByColumn.size(); i++) {
        const POINT2D placed = PlaneCvtPOINT2D(record.floorCorners[i], record.planMatrix);
        expectNear(placed, room.cornersByColumn[i] + world.camera - frameOrigin, tolerance);
    }
}

class RoomLayoutJoin : public ::testing::Test {
protected:
    void build(Marks marks) {
        for (const WorldRoom* world : {&kRoomA, &kRoomB, &kRoomC}) {
            // A failed ASSERT here ends only build, not the test that called it.
            measured.push_back(measure(specOf(*world), marks));
            ASSERT_EQ(measured.back().result, 0);
            rooms.push_back(measured.back().record);
        }
    }
    // Both rooms look up the same world door middle and then join through those two door indices.
    bool join(int first, int second, cv::Point2d doorMiddle) {
        const WorldRoom* worlds[] = {&kRoomA, &kRoomB, &kRoomC};
        int doors[2] = {doorAt(rooms[first], *worlds[first], doorMiddle),
                        doorAt(rooms[second], *worlds[second], doorMiddle)};
        int pair[2] = {first, second};
        return CalcConnectMatrix(doors, pair, rooms.data());
    }
    void expectPlaced(int room, const WorldRoom& world, double tolerance) {
        // The current record, with the matrix the joins gave it, is copied back so that the corner
        // check uses it.
        measured[room].record = rooms[room];
        expectCornersInFrame(measured[room], world, kRoomA.camera, tolerance);
    }
    void expectMatricesAsIn(const std::vector<_cubeStruct>& earlier) {
        for (size_t r = 0; r < rooms.size(); r++)
            EXPECT_TRUE(std::equal(rooms[r].planMatrix, rooms[r].planMatrix + 9, earlier[r].planMatrix)) << r;
    }
    std::vector<MeasuredRoom> measured;
    std::vector<_cubeStruct> rooms;
};

TEST_F(RoomLayoutJoin, ChainFromTheReference) {
    for (const Marks marks : {Marks::exact, Marks::rounded}) {
        // The fixture is reused for the second kind of mark, so both lists start empty again.
        measured.clear();
        rooms.clear();
        build(marks);
        // Rounded marks get a wider tolerance because their errors add up across two joins.
        const double tolerance = marks == Marks::exact ? 1e-3 : 0.15;
        rooms[0].isReference = 1;
        ASSERT_TRUE(join(0, 1, kDoorAB));  // case 1: B placed by A
        expectPlaced(1, kRoomB, tolerance);
        ASSERT_TRUE(join(1, 2, kDoorBC));  // case 3: C placed through B's matrix
        expectPlaced(2, kRoomC, tolerance);
        // A, the reference, must still sit on its own world corners after both joins.
        expectPlaced(0, kRoomA, tolerance);
    }
}

TEST_F(RoomLayoutJoin, SwappedOrder) {
    build(Marks::exact);
    rooms[0].isReference = 1;
    ASSERT_TRUE(join(1, 0, kDoorAB));  // case 2: the first room moves
    expectPlaced(1, kRoomB, 1e-3);
    ASSERT_TRUE(join(2, 1, kDoorBC));  // case 4
    expectPlaced(2, kRoomC, 1e-3);
}

TEST_F(RoomLayoutJoin, RefusalsChangeNothing) {
    build(Marks::exact);
    struct Case {
        const char* name;
        int doors[2];
        int pair[2];
    };
    // B's index for the door it shares with A.
    const int ab = doorAt(rooms[1], kRoomB, kDoorAB);
    // A has one door, so index 1 is past its end; B has two, so index 2 is past its end.
    const Case cases[] = {{"both unplaced", {0, ab}, {0, 1}},
                          {"negative room", {0, ab}, {-1, 1}},
                          {"door past the end", {1, ab}, {0, 1}},
                          {"negative door", {0, -1}, {0, 1}},
                          {"door past the end of B", {0, 2}, {0, 1}}};
    // Every refusal below must leave every plan matrix exactly as it was.
    const std::vector<_cubeStruct> before = rooms;
    for (const Case& c : cases) {
        int doors[2] = {c.doors[0], c.doors[1]};
        int pair[2] = {c.pair[0], c.pair[1]};
        EXPECT_FALSE(CalcConnectMatrix(doors, pair, rooms.data())) << c.name;
    }
    int doors[2] = {0, ab}, pair[2] = {0, 1};
    EXPECT_FALSE(CalcConnectMatrix(nullptr, pair, rooms.data()));
    EXPECT_FALSE(CalcConnectMatrix(doors, nullptr, rooms.data()));
    EXPECT_FALSE(CalcConnectMatrix(doors, pair, nullptr));
    expectMatricesAsIn(before);
    // Two references, neither placed: neither anchors the other.
    rooms[0].isReference = rooms[1].isReference = 1;
    EXPECT_FALSE(CalcConnectMatrix(doors, pair, rooms.data()));
    expectMatricesAsIn(before);
    rooms[1].isReference = 0;
    // Both placed.
    ASSERT_TRUE(CalcConnectMatrix(doors, pair, rooms.data()));
    // A is no longer a reference and its matrix is moved off what it was, so both rooms count as
    // placed, the join is refused and nothing moves.
    rooms[0].isReference = 0;
    rooms[0].planMatrix[2] = 0.5;
    const std::vector<_cubeStruct> placed = rooms;
    EXPECT_FALSE(CalcConnectMatrix(doors, pair, rooms.data()));
    expectMatricesAsIn(placed);
}

TEST_F(RoomLayoutJoin, ZeroLengthDoorsAreRefused) {
    build(Marks::exact);
    rooms[0].isReference = 1;
    int doors[2] = {0, doorAt(rooms[1], kRoomB, kDoorAB)}, pair[2] = {0, 1};
    const std::vector<_cubeStruct> before = rooms;
    // B's shared door shrinks to a point.
    rooms[1].doorSegments[doors[1]].e = rooms[1].doorSegments[doors[1]].s;
    EXPECT_FALSE(CalcConnectMatrix(doors, pair, rooms.data()));
    rooms[1] = before[1];
    // A's shared door shrinks to a point.
    rooms[0].doorSegments[0].s = rooms[0].doorSegments[0].e;
    EXPECT_FALSE(CalcConnectMatrix(doors, pair, rooms.data()));
    // A reset record (zero matrix) counts as placed, but its door shrinks to
    // a point in the plan.
    rooms[0] = before[0];
    rooms[0].isReference = 0;
    std::fill(rooms[0].planMatrix, rooms[0].planMatrix + 9, 0.0);
    // The refusal must leave B's matrix untouched.
    EXPECT_FALSE(CalcConnectMatrix(doors, pair, rooms.data()));
    EXPECT_TRUE(std::equal(rooms[1].planMatrix, rooms[1].planMatrix + 9, before[1].planMatrix));
}

}  // namespace
