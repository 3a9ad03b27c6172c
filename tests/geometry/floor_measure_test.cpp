// Floor measurement: distances between marked pixels on rendered rooms, the
// refusals, corner angles against atan2, and the squaring of noisy rooms.
#include "geometry/floor_measure.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "random_plane_point.h"
#include "testsupport/synthetic_room.h"

namespace {

double distanceBetween(cv::Point first, cv::Point second, int W, int H, double camHeight) {
    // Each mark is a zero-size rectangle whose x and y carry the pixel. The function reads a pair
    // of them.
    CvRect marks[2] = {cvRect(first.x, first.y, 0, 0), cvRect(second.x, second.y, 0, 0)};
    return CalcDistanceFromPanoWith2Point(marks, W, H, camHeight);
}

// ---- Floor distances --------------------------------------------------------

TEST(FloorMeasureDistance, TwoPointsAQuarterTurnApart) {
    // Both 45 degrees below the horizon, 1.5 from the camera foot.
    EXPECT_NEAR(distanceBetween({1500, 750}, {1000, 750}, 2001, 1001, 1.5), 1.5 * std::sqrt(2.0), 1e-9);
    // Of 2001 columns, 0 and 2000 face the same way, so 2000 columns make a full turn and 500
    // columns are 90 degrees. Row 750 is 250 of the 500 rows from the horizon to the bottom, i.e.
    // 45 degrees, so each point is 1.5 from the foot, and 1.5 * sqrt(2) = 2.1213.
    EXPECT_NEAR(distanceBetween({1500, 750}, {1000, 750}, 2001, 1001, 1.5), 2.1213, 1e-4);
}

TEST(FloorMeasureDistance, RefusesWhatItCannotMeasure) {
    struct Case {
        const char* name;
        cv::Point first, second;
        int W, H;
        double camHeight;
    };
    // A width or height of 1 leaves no span to measure angles from. The camera height must be
    // positive and finite.
    const Case cases[] = {
        {"W of 1", {0, 900}, {0, 950}, 1, 1001, 1.5},
        {"H of 1", {10, 0}, {20, 0}, 2001, 1, 1.5},
        {"W and H of 1", {0, 0}, {0, 0}, 1, 1, 1.5},
        {"camera height 0", {1500, 750}, {1000, 750}, 2001, 1001, 0},
        {"camera height -1", {1500, 750}, {1000, 750}, 2001, 1001, -1},
        {"camera height NaN", {1500, 750}, {1000, 750}, 2001, 1001, std::numeric_limits<double>::quiet_NaN()},
        {"camera height infinite", {1500, 750}, {1000, 750}, 2001, 1001, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) EXPECT_EQ(distanceBetween(c.first, c.second, c.W, c.H, c.camHeight), -1.0) << c.name;
    // A null mark array is refused the same way, with -1.
    EXPECT_EQ(CalcDistanceFromPanoWith2Point(nullptr, 2001, 1001, 1.5), -1.0);
}

TEST(FloorMeasureDistance, TheHorizonRowAndEveryRowAboveItAreRefused) {
    // 1001 rows: the horizon is row 500.
    for (int row = 0; row <= 500; row++) {
        // Either mark at or above the horizon makes the whole measurement fail.
        EXPECT_EQ(distanceBetween({100, row}, {900, 800}, 2001, 1001, 1.5), -1.0) << row;
        EXPECT_EQ(distanceBetween({100, 800}, {900, row}, 2001, 1001, 1.5), -1.0) << row;
    }
    // Row 501, just one row below the horizon, is accepted.
    EXPECT_GT(distanceBetween({100, 501}, {900, 501}, 2001, 1001, 1.5), 0);
    // With an even number of rows the horizon lies between rows 999 and 1000.
    EXPECT_EQ(distanceBetween({100, 999}, {900, 1500}, 4000, 2000, 1.5), -1.0);
    EXPECT_GT(distanceBetween({100, 1000}, {900, 1500}, 4000, 2000, 1.5), 0);
}

TEST(FloorMeasureDistance, TheBottomRowIsTheCameraFoot) {
    // The bottom row looks straight down, so every column there is the same floor point.
    EXPECT_EQ(distanceBetween({0, 1000}, {1234, 1000}, 2001, 1001, 1.5), 0);
    // From the foot to a point 45 degrees down: the camera height.
    EXPECT_NEAR(distanceBetween({0, 1000}, {1234, 750}, 2001, 1001, 1.5), 1.5, 1e-12);
}

TEST(FloorMeasureDistance, FirstAndLastColumnsLookTheSameWay) {
    // Columns 0 and 2000 of 2001 look the same way, so the same row gives zero distance.
    EXPECT_EQ(distanceBetween({0, 800}, {2000, 800}, 2001, 1001, 1.5), 0);
    const double near = distanceBetween({1000, 800}, {1000, 1000}, 2001, 1001, 1.5);
    EXPECT_NEAR(distanceBetween({0, 800}, {2000, 1000}, 2001, 1001, 1.5), near, 1e-12);
}

struct RoomOutline {
    const char* name;
    std::vector<cv::Point2d> corners;
};

// Each room is placed so the camera foot (the origin) sees every corner.
const RoomOutline kMeasuredRooms[] = {
    {"5 m x 4 m", {{-2, -1.5}, {3, -1.5}, {3, 2.5}, {-2, 2.5}}},
    {"L-shaped", {{-2, -2}, {3, -2}, {3, 1}, {1, 1}, {1, 3}, {-2, 3}}},
    {"a corner 6 m away", {{-1.2, -1}, {4.8, -1}, {4.8, 3.6}, {-1.2, 3.6}}},
};

TEST(FloorMeasureDistance, WallsOfRenderedRoomsFromWholeCornerPixels) {
    // Confirms that the third room's far corner is exactly 6 m from the foot.
    EXPECT_DOUBLE_EQ(std::hypot(4.8, 3.6), 6);
    for (const RoomOutline& measured : kMeasuredRooms) {
        pwtest::RoomSpec room;
        room.floorCorners = measured.corners;
        room.cameraHeight = 1.5;
        room.panoramaSize = {4000, 2000};
        const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(room);
        const size_t n = room.floorCorners.size();
        for (size_t wall = 0; wall < n; wall++) {
            // The index wraps around so that the last wall closes back to the first corner.
            const cv::Point2d from = panorama.floorCornerPixels[wall], to = panorama.floorCornerPixels[(wall + 1) % n];
            const double measuredLength =
                distanceBetween({cvRound(from.x), cvRound(from.y)}, {cvRound(to.x), cvRound(to.y)}, 4000, 2000, 1.5);
            EXPECT_NEAR(measuredLength, panorama.wallLengths[wall], 0.04) << measured.name << ", wall " << wall;
        }
    }
}

// ---- Angles -----------------------------------------------------------------

double atan2AngleDegrees(POINT2D a, POINT2D b, POINT2D c) {
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - a.x, vy = c.y - a.y;
    // atan2 of the cross and dot products of ab and ac gives the signed angle at a. fabs folds it
    // into 0 to 180 degrees, which is the reference for the law of cosines.
    return std::fabs(std::atan2(ux * vy - uy * vx, ux * vx + uy * vy)) * 180 / CV_PI;
}

using geometrytest::randomPoint;

TEST(FloorMeasureAngles, LawOfCosinesMatchesAtan2OnSeededTriangles) {
    // A fixed seed makes the same 2000 triangles every run.
    std::mt19937 random(31);
    for (int i = 0; i < 2000; i++) {
        const POINT2D a = randomPoint(random, 10), b = randomPoint(random, 10), c = randomPoint(random, 10);
        EXPECT_NEAR(CalcAngleBaseTheLawofCosines(a, b, c), atan2AngleDegrees(a, b, c), 0.05)
            << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y;
    }
}

TEST(FloorMeasureAngles, CollinearCornersGiveStraightOrZeroAngles) {
    // The law of cosines in float resolves angles near 0 and 180 degrees only
    // to about the square root of float precision; rounding past +-1 must not
    // turn a straight corner into NaN.
    std::mt19937 random(37);
    std::uniform_real_distribution<double> step(1, 7);
    for (int i = 0; i < 2000; i++) {
        // Corners along a line through a, on both sides or on one side of it.
        const POINT2D a = randomPoint(random, 10), direction = randomPoint(random, 1);
        const double t1 = step(random), t2 = step(random);
        // `b` lies on the direction side of `a`. `across` lies on the opposite side, for 180
        // degrees, and `along` on the same side, for 0 degrees.
        const POINT2D b(a.x + t1 * direction.x, a.y + t1 * direction.y);
        const POINT2D across(a.x - t2 * direction.x, a.y - t2 * direction.y);
        const POINT2D along(a.x + t2 * direction.x, a.y + t2 * direction.y);
        EXPECT_NEAR(CalcAngleBaseTheLawofCosines(a, b, across), 180, 0.1);
        EXPECT_NEAR(CalcAngleBaseTheLawofCosines(a, b, along), 0, 0.1);
    }
    // Exact float comparisons: the result must be exactly 180 or 0 here, not NaN.
    EXPECT_EQ(CalcAngleBaseTheLawofCosines(POINT2D(1, 1), POINT2D(0, 0), POINT2D(2, 2)), 180.0f);
    EXPECT_EQ(CalcAngleBaseTheLawofCosines(POINT2D(0, 0), POINT2D(1, 0), POINT2D(2, 0)), 0.0f);
    // Sides of length sqrt(2) leave rounding error, so only closeness to 0 is required.
    EXPECT_NEAR(CalcAngleBaseTheLawofCosines(POINT2D(0, 0), POINT2D(1, 1), POINT2D(2, 2)), 0, 0.05);
    EXPECT_EQ(CalcAngleBaseTheLawofCosines(POINT2D(0, 0), POINT2D(3, 0), POINT2D(-1, 0)), 180.0f);
}

TEST(FloorMeasureAngles, ACoincidentCornerHasNoAngle) {
    // A corner that coincides with one of its ends leaves a zero-length side, and the result is
    // NaN.
    EXPECT_TRUE(std::isnan(CalcAngleBaseTheLawofCosines(POINT2D(1, 2), POINT2D(1, 2), POINT2D(5, 0))));
    EXPECT_TRUE(std::isnan(CalcAngleBaseTheLawofCosines(POINT2D(1, 2), POINT2D(5, 0), POINT2D(1, 2))));
}

std::vector<POINT2D> asPolygon(const std::vector<cv::Point2d>& corners) {
    std::vector<POINT2D> polygon;
    for (const cv::Point2d& corner : corners) polygon.push_back(POINT2D(corner.x, corner.y));
    return polygon;
}

TEST(FloorMeasureAngles, EveryCornerOfTheLShapedRoomIsRight) {
    std::vector<POINT2D> polygon = asPolygon(kMeasuredRooms[1].corners);
    // Prefilled with eight junk values; the call must replace them with exactly one angle per
    // corner.
    std::vector<float> angles = {1, 2, 3, 4, 5, 6, 7, 8};
    calcPolyGonNeijiao(polygon, angles);
    ASSERT_EQ(angles.size(), 6u);
    for (float value : angles) EXPECT_NEAR(value, 90, 1e-4);
    std::vector<POINT2D> none;
    // An empty polygon clears the angles rather than leaving the old six.
    calcPolyGonNeijiao(none, angles);
    EXPECT_TRUE(angles.empty());
}

// ---- Squaring ----------------------------------------------------------------

// Unsigned angle between the two edges at corner i, in degrees.
double cornerAngleDegrees(const std::vector<POINT2D>& polygon, size_t i) {
    const size_t n = polygon.size();
    // Adding n - 1 before taking the modulus finds the previous corner without wrapping the
    // unsigned index below zero at i = 0.
    return atan2AngleDegrees(polygon[i], polygon[(i + n - 1) % n], polygon[(i + 1) % n]);
}

// Rectangles and L-shaped rooms with walls of 3 to 6 m, turned by any angle
// and shifted about the camera foot.
std::vector<POINT2D> seededRoom(std::mt19937& random, bool lShaped) {
    std::uniform_real_distribution<double> wall(3, 6), turn(0, 2 * CV_PI), shift(-2, 2);
    const double w = wall(random), h = wall(random);
    // A rectangle w by h with one corner at the origin, listed in order around it.
    std::vector<POINT2D> corners = {POINT2D(0, 0), POINT2D(w, 0), POINT2D(w, h), POINT2D(0, h)};
    if (lShaped) {
        const double w2 = wall(random), h2 = wall(random);
        // The L adds a w2 strip to the right and an h2 strip on top; the inner corner is at (w,
        // h).
        corners = {POINT2D(0, 0), POINT2D(w + w2, 0), POINT2D(w + w2, h),
                   POINT2D(w, h), POINT2D(w, h + h2), POINT2D(0, h + h2)};
    }
    const POINT2D offset(shift(random), shift(random));
    const double alpha = turn(random);
    for (POINT2D& corner : corners) {
        // Each corner goes through rotate with centre argument (0, 0) and angle alpha, then is
        // shifted by the room's offset.
        const POINT2D turned = rotate(POINT2D(0, 0), alpha, corner);
        corner = POINT2D(turned.x + offset.x, turned.y + offset.y);
    }
    return corners;
}

TEST(FloorMeasureSquaring, NoisyRoomsBecomeSquareNearTheirTrueCorners) {
    std::mt19937 random(43);
    // Each axis moves by at most 0.02 / sqrt(2), so a corner is displaced by at most 0.02 in
    // total.
    std::uniform_real_distribution<double> nudge(-0.02 / std::sqrt(2.0), 0.02 / std::sqrt(2.0));
    for (int i = 0; i < 200; i++) {
        // Odd passes use L-shaped rooms, even passes rectangles.
        const std::vector<POINT2D> truth = seededRoom(random, i % 2 == 1);
        std::vector<POINT2D> polygon = truth;
        for (POINT2D& corner : polygon) corner = POINT2D(corner.x + nudge(random), corner.y + nudge(random));
        // After squaring, every corner must be right to 1e-9 degrees, and every corner must stay
        // within 0.15 of its true position.
        adjustAngle2_90Degree(polygon);
        ASSERT_EQ(polygon.size(), truth.size());
        for (size_t corner = 0; corner < polygon.size(); corner++) {
            EXPECT_NEAR(cornerAngleDegrees(polygon, corner), 90, 1e-9) << "room " << i << ", corner " << corner;
            EXPECT_LT(dist(polygon[corner], truth[corner]), 0.15) << "room " << i << ", corner " << corner;
        }
    }
}

TEST(FloorMeasureSquaring, ASquareRoomStaysAsItIs) {
    std::vector<POINT2D> square = {POINT2D(-2, -2), POINT2D(2, -2), POINT2D(2, 2), POINT2D(-2, 2)};
    std::vector<POINT2D> turned;
    // The same square is turned by 0.6 through rotate with centre argument (0.5, 0.25), so it is
    // no longer axis-aligned.
    for (const POINT2D& corner : square) turned.push_back(rotate(POINT2D(0.5, 0.25), 0.6, corner));
    for (const std::vector<POINT2D>& room : {square, turned}) {
        std::vector<POINT2D> squared = room;
        adjustAngle2_90Degree(squared);
        for (size_t i = 0; i < room.size(); i++) {
            EXPECT_NEAR(squared[i].x, room[i].x, 1e-12);
            EXPECT_NEAR(squared[i].y, room[i].y, 1e-12);
        }
    }
}

TEST(FloorMeasureSquaring, FewerThanThreeCornersStayAsTheyWere) {
    // Zero, one and two corners: each must come back with exactly the same coordinates.
    const std::vector<POINT2D> rooms[] = {{}, {POINT2D(1, 2)}, {POINT2D(1, 2), POINT2D(4, 6)}};
    for (const std::vector<POINT2D>& corners : rooms) {
        std::vector<POINT2D> squared = corners;
        adjustAngle2_90Degree(squared);
        ASSERT_EQ(squared.size(), corners.size());
        for (size_t i = 0; i < corners.size(); i++) {
            EXPECT_EQ(squared[i].x, corners[i].x) << corners.size() << " corners";
            EXPECT_EQ(squared[i].y, corners[i].y) << corners.size() << " corners";
        }
    }
}

// ---- Conversions ---------------------------------------------------------------

TEST(FloorMeasureConversions, ColumnOrderAndPointCopies) {
    // Only x decides the order. Equal x, as in (2, 0) against (2, 9), compares false.
    EXPECT_TRUE(myreldComp(POINT2D(1, 9), POINT2D(2, 0)));
    EXPECT_FALSE(myreldComp(POINT2D(2, 0), POINT2D(1, 9)));
    EXPECT_FALSE(myreldComp(POINT2D(2, 0), POINT2D(2, 9)));

    std::vector<POINT2D> destination = {POINT2D(0.5, 0.5)};
    std::vector<cv::Point> source = {{1, 2}, {-3, 4}};
    // Points are appended after the existing (0.5, 0.5), which stays first.
    cvt_dingyi(&source, &destination);
    ASSERT_EQ(destination.size(), 3u);
    EXPECT_EQ(destination[0].x, 0.5);
    EXPECT_EQ(destination[1].x, 1);
    EXPECT_EQ(destination[1].y, 2);
    EXPECT_EQ(destination[2].x, -3);
    EXPECT_EQ(destination[2].y, 4);
    std::vector<cv::Point> empty;
    // An empty source, a null source and a null destination each leave the destination at three
    // points.
    cvt_dingyi(&empty, &destination);
    cvt_dingyi(nullptr, &destination);
    cvt_dingyi(&source, nullptr);
    EXPECT_EQ(destination.size(), 3u);
}

}  // namespace
