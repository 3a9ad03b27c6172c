// Plan drawing: metres to pixels and back, the scale that puts the farthest
// corner on the inscribed circle, the colours of every element at the pixels
// the plan's geometry gives, the door and scale refusals, and joined rooms
// drawn where their plan matrices place them.
#include "geometry/plan_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "geometry/plane_transform.h"
#include "geometry/room_layout.h"
#include "hand_drawn_arrow.h"
#include "testsupport/synthetic_room.h"

namespace {

const cv::Vec3b kBackground(10, 10, 10);
const cv::Vec3b kAxis(0, 255, 0);
const cv::Vec3b kOutline(0, 250, 250);
const cv::Vec3b kDoor(0, 0, 250);
const cv::Vec3b kDoorMiddle(255, 255, 0);

// The room used throughout: its farthest corner (3, 4) is 5 m away.
const std::vector<POINT2D> kCorners = {{3, 4}, {-2, 4}, {-2, -1}, {3, -1}};
// A door in the wall x = -2, from y = 0 up to y = 2.
const std::vector<POINT2D> kDoorEnds = {{-2, 0}, {-2, 2}};

int pixelsOfColour(const cv::Mat& plan, cv::Vec3b colour) {
    cv::Mat mask;
    cv::inRange(plan, cv::Scalar(colour[0], colour[1], colour[2]), cv::Scalar(colour[0], colour[1], colour[2]), mask);
    return cv::countNonZero(mask);
}

// A plan arrow: strokes of 8 pixels at 30 degrees, 2 pixels thick.
void planArrowByHand(cv::Mat& plan, cv::Point from, cv::Point to, const cv::Scalar& colour) {
    geometrytest::drawArrowByHand(plan, from, to, 8, 30, colour, 2);
}

// The picture with nothing but its axes, drawn here with OpenCV directly.
cv::Mat axesOnly() {
    cv::Mat plan(700, 700, CV_8UC3, cv::Scalar(10, 10, 10));
    planArrowByHand(plan, {350, 699}, {350, 0}, cv::Scalar(0, 255, 0));
    planArrowByHand(plan, {0, 350}, {699, 350}, cv::Scalar(0, 255, 0));
    return plan;
}

bool samePicture(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(RoomLayoutPlan, MetresToPixelsAndBack) {
    EXPECT_EQ(showPointsReld_dikaer_2_image(1, 1, 70), cv::Point(420, 280));
    EXPECT_EQ(showPointsReld_dikaer_2_image(0, 0, 70), cv::Point(350, 350));
    // Truncated towards zero, not rounded.
    EXPECT_EQ(showPointsReld_dikaer_2_image(-0.999, 0.999, 10), cv::Point(341, 341));
    double x = 0, y = 0;
    showPointsReld_image_2_dikaer(70, cv::Point(420, 280), x, y);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
}

TEST(RoomLayoutPlan, HugeAndMissingValuesSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const cv::Point far = showPointsReld_dikaer_2_image(1e300, -1e300, 70);
    EXPECT_EQ(far.x, INT_MAX);
    EXPECT_EQ(far.y, INT_MAX);
    const cv::Point other = showPointsReld_dikaer_2_image(-1e300, 1e300, 70);
    // 350 added in float: saturated, then moved by float's spacing there.
    EXPECT_LT(other.x, INT_MIN + 1024);
    EXPECT_LT(other.y, INT_MIN + 1024);
    EXPECT_EQ(showPointsReld_dikaer_2_image(nan, nan, 70), cv::Point(350, 350));
}

TEST(RoomLayoutPlan, FarthestCornerOnTheInscribedCircle) {
    std::vector<POINT2D> corners = kCorners, doors = kDoorEnds;
    double s = 0;
    const cv::Mat plan = showPointsReld(corners, doors, s);
    ASSERT_EQ(plan.size(), cv::Size(700, 700));
    ASSERT_EQ(plan.type(), CV_8UC3);
    EXPECT_DOUBLE_EQ(s, 70);
    const cv::Point far = showPointsReld_dikaer_2_image(3, 4, s);
    EXPECT_NEAR(std::hypot(far.x - 350.0, far.y - 350.0), 350, 1);
}

TEST(RoomLayoutPlan, ColoursWhereTheGeometrySaysSo) {
    std::vector<POINT2D> corners = kCorners, doors = kDoorEnds;
    double s = 0;
    const cv::Mat plan = showPointsReld(corners, doors, s);
    struct Probe {
        const char* what;
        cv::Point pixel;
        cv::Vec3b colour;
    };
    // At s = 70: the wall y = 4 is row 70, x = 3 column 560, the door's
    // wall x = -2 column 210 from row 350 (y = 0) to row 210 (y = 2).
    const Probe probes[] = {
        {"background", {20, 20}, kBackground}, {"background inside the room", {450, 200}, kBackground},
        {"vertical axis", {350, 650}, kAxis},  {"horizontal axis", {650, 350}, kAxis},
        {"axis head", {348, 3}, kAxis},        {"top wall", {385, 70}, kOutline},
        {"right wall", {560, 200}, kOutline},  {"door wall below the door", {210, 400}, kOutline},
        {"door", {210, 320}, kDoor},           {"door middle", {214, 280}, kDoorMiddle},
        {"door head", {214, 216}, kDoor}};
    for (const Probe& p : probes) EXPECT_EQ(plan.at<cv::Vec3b>(p.pixel), p.colour) << p.what;
}

// The whole plan against one drawn here with OpenCV at the pixels worked
// out by hand for s = 70 around the centre (350, 350).
TEST(RoomLayoutPlan, WholePlanEqualsOneDrawnByHand) {
    std::vector<POINT2D> corners = kCorners, doors = kDoorEnds;
    double s = 0;
    const cv::Mat plan = showPointsReld(corners, doors, s);
    cv::Mat expected = axesOnly();
    // (3, 4), (-2, 4), (-2, -1), (3, -1).
    const std::vector<cv::Point> outline = {{560, 70}, {210, 70}, {210, 420}, {560, 420}};
    cv::polylines(expected, outline, true, cv::Scalar(0, 250, 250), 2, cv::LINE_8);
    // The door from (-2, 0) to (-2, 2), its middle (-2, 1).
    planArrowByHand(expected, {210, 350}, {210, 210}, cv::Scalar(0, 0, 250));
    cv::circle(expected, {210, 280}, 3, cv::Scalar(255, 255, 0), 3, cv::LINE_8);
    EXPECT_TRUE(samePicture(plan, expected));
}

TEST(RoomLayoutPlan, ThreeDoorPointsDrawOneDoor) {
    std::vector<POINT2D> corners = kCorners, twoEnds = kDoorEnds, threeEnds = kDoorEnds;
    threeEnds.push_back(POINT2D(3, 2));
    double s = 0;
    const cv::Mat one = showPointsReld(corners, twoEnds, s);
    EXPECT_TRUE(samePicture(showPointsReld(corners, threeEnds, s), one));
    std::vector<POINT2D> none;
    EXPECT_FALSE(samePicture(showPointsReld(corners, none, s), one));
}

TEST(RoomLayoutPlan, AxesOnlyWithoutAScale) {
    std::vector<std::vector<POINT2D>> rooms = {kCorners, kCorners};
    std::vector<std::vector<POINT2D>> doorLists = {kDoorEnds};
    double s = 12.5;
    EXPECT_TRUE(samePicture(showPointsReldMultiRoom(rooms, doorLists, s), axesOnly()));
    EXPECT_EQ(s, 12.5);
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<POINT2D>> noScale[] = {
        {{}}, {{{0, 0}, {0, 0}, {0, 0}}}, {{{1, 1}, {inf, 0}, {0, 1}}}};
    for (std::vector<std::vector<POINT2D>> r : noScale) {
        std::vector<std::vector<POINT2D>> d(r.size());
        EXPECT_TRUE(samePicture(showPointsReldMultiRoom(r, d, s), axesOnly()));
        EXPECT_EQ(s, 12.5);
    }
    std::vector<POINT2D> noCorners, noDoors;
    EXPECT_TRUE(samePicture(showPointsReld(noCorners, noDoors, s), axesOnly()));
    EXPECT_EQ(s, 12.5);
}

TEST(RoomLayoutPlan, RecordsWithoutRoomsDrawTheAxes) {
    _cubeStruct rooms[1];
    int index[1] = {0};
    EXPECT_TRUE(samePicture(showPointsReldMultiRoom(rooms, index, 0), axesOnly()));
    EXPECT_TRUE(samePicture(showPointsReldMultiRoom(nullptr, index, 1), axesOnly()));
    EXPECT_TRUE(samePicture(showPointsReldMultiRoom(rooms, nullptr, 1), axesOnly()));
    index[0] = -1;
    EXPECT_TRUE(samePicture(showPointsReldMultiRoom(rooms, index, 1), axesOnly()));
}

TEST(RoomLayoutPlan, ArrowHeadStrokes) {
    cv::Mat picture(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Scalar white(255, 255, 255);
    drawArrow(picture, cv::Point(5, 20), cv::Point(35, 20), 10, 45, white, 1, cv::LINE_8);
    // The shaft, and the two strokes 45 degrees back from the tip to
    // (27.9, 12.9) and (27.9, 27.1), truncated to (27, 12) and (27, 27).
    EXPECT_EQ(picture.at<cv::Vec3b>(20, 20), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(picture.at<cv::Vec3b>(13, 28), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(picture.at<cv::Vec3b>(26, 28), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(picture.at<cv::Vec3b>(28, 27), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(picture.at<cv::Vec3b>(10, 20), cv::Vec3b(0, 0, 0));
    cv::Mat untouched(40, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    for (const int lineType : {0, 1, 7}) drawArrow(untouched, {5, 20}, {35, 20}, 10, 45, white, 1, lineType);
    for (const int thickness : {0, -1, 40000}) drawArrow(untouched, {5, 20}, {35, 20}, 10, 45, white, thickness, 8);
    EXPECT_EQ(cv::countNonZero(untouched.reshape(1)), 0);
    cv::Mat empty;
    drawArrow(empty, cv::Point(0, 0), cv::Point(INT_MAX, INT_MIN), 8, 30, white, 2, cv::LINE_8);
    EXPECT_TRUE(empty.empty());
}

// Two rooms joined through their door, as the joining tests build them.
TEST(RoomLayoutPlan, JoinedRoomsWhereTheirMatricesPlaceThem) {
    struct WorldRoom {
        std::vector<cv::Point2d> corners;
        cv::Point2d camera;
    };
    const WorldRoom worlds[] = {{{{0, 0}, {5, 0}, {5, 4}, {0, 4}}, {2.2, 1.8}},
                                {{{5, 0}, {9, 0}, {9, 3.5}, {5, 3.5}}, {7.1, 1.6}}};
    const pwtest::RoomDoor door{{5, 1.0}, {5, 1.9}};
    _cubeStruct rooms[2];
    for (int r = 0; r < 2; r++) {
        pwtest::RoomSpec spec;
        for (const cv::Point2d& c : worlds[r].corners) spec.floorCorners.push_back(c - worlds[r].camera);
        spec.doors = {{door.from - worlds[r].camera, door.to - worlds[r].camera}};
        const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(spec);
        std::vector<POINT2D> corners, doors;
        for (const cv::Point2d& p : panorama.floorCornerPixels) corners.push_back(POINT2D(p.x, p.y));
        for (const cv::Point2d& p : panorama.doorEndPixels) doors.push_back(POINT2D(p.x, p.y));
        const cv::Point2d ceiling = panorama.ceilingCornerPixels[0];
        ASSERT_EQ(
            calcCubeBaseSeveralPoints(&corners, POINT2D(ceiling.x, ceiling.y), &doors, 4000, 2000, 1.5, &rooms[r]), 0);
    }
    rooms[0].isReference = 1;
    int doorIndex[2] = {0, 0}, roomIndex[2] = {0, 1};
    ASSERT_TRUE(CalcConnectMatrix(doorIndex, roomIndex, rooms));
    const cv::Mat plan = showPointsReldMultiRoom(rooms, roomIndex, 2);

    // In A's frame the flat spans x from -2.2 to 6.8, y from -1.8 to 2.2:
    // the farthest corner is B's (6.8, -1.6) or (6.8, 1.9).
    const cv::Point2d origin = worlds[0].camera;
    float maxR = 0;
    for (const WorldRoom& w : worlds)
        for (const cv::Point2d& c : w.corners) maxR = std::max(maxR, float(std::hypot(c.x - origin.x, c.y - origin.y)));
    const double s = 350.0f / maxR;
    // The middle of every wall without the door, and a point of the door.
    for (const WorldRoom& w : worlds)
        for (size_t i = 0; i < 4; i++) {
            const cv::Point2d middle = (w.corners[i] + w.corners[(i + 1) % 4]) / 2 - origin;
            if (std::fabs(middle.x - (5 - origin.x)) < 1e-9) continue;
            const cv::Point pixel = showPointsReld_dikaer_2_image(middle.x, middle.y, s);
            EXPECT_EQ(plan.at<cv::Vec3b>(pixel), kOutline) << middle;
        }
    const cv::Point doorPixel = showPointsReld_dikaer_2_image(5 - origin.x, 1.2 - origin.y, s);
    EXPECT_EQ(plan.at<cv::Vec3b>(doorPixel), kDoor);
    EXPECT_GT(pixelsOfColour(plan, kDoorMiddle), 0);
}

}  // namespace
