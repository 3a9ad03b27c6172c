// The room renderer of the test support, checked on its own: at every
// corner and door end it reports, the picture changes between the surfaces
// that meet there.
#include "testsupport/synthetic_room.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// An L-shaped room with a door in a long wall and one in a short wall of the
// inner corner, seen from a camera foot that sees every corner.
pwtest::RoomSpec roomWithDoors() {
    pwtest::RoomSpec room;
    room.floorCorners = {{-2, -2}, {3, -2}, {3, 1}, {1, 1}, {1, 3}, {-2, 3}};
    room.doors = {{{0.5, -2}, {1.5, -2}}, {{1, 2.6}, {1, 1.6}}};
    room.roomHeight = 2.7;
    room.cameraHeight = 1.5;
    room.doorHeight = 2.1;
    room.panoramaSize = {4000, 2000};
    return room;
}

using ColourSet = std::set<std::vector<int>>;

std::vector<int> key(cv::Vec3b colour) { return {colour[0], colour[1], colour[2]}; }

// The colours of the pixels within 1 px of a reported position (the 3 x 3
// block around its nearest pixel). Columns wrap: 0 and W - 1 look the same
// way.
ColourSet coloursNear(const cv::Mat& picture, cv::Point2d at) {
    const int period = picture.cols - 1;
    const int x = cvRound(at.x), y = cvRound(at.y);
    ColourSet colours;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            colours.insert(key(picture.at<cv::Vec3b>(y + dy, ((x + dx) % period + period) % period)));
    return colours;
}

size_t wallCount(const pwtest::RoomSpec& room) { return room.floorCorners.size(); }

// The two walls that meet at a corner, and the surface that closes them.
ColourSet cornerColours(const pwtest::RoomSpec& room, size_t corner, cv::Vec3b closing) {
    const size_t n = wallCount(room);
    return {key(pwtest::roomWallColour((corner + n - 1) % n)), key(pwtest::roomWallColour(corner)), key(closing)};
}

TEST(FloorMeasureRoomRenderer, CornersSitBetweenTheirTwoWallsAndTheFloorOrCeiling) {
    const pwtest::RoomSpec room = roomWithDoors();
    const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(room);
    ASSERT_EQ(panorama.picture.type(), CV_8UC3);
    ASSERT_EQ(panorama.picture.size(), room.panoramaSize);
    struct Level {
        const char* name;
        const std::vector<cv::Point2d>& pixels;
        cv::Vec3b closing;
    };
    const Level levels[] = {{"floor", panorama.floorCornerPixels, pwtest::kRoomFloorColour},
                            {"ceiling", panorama.ceilingCornerPixels, pwtest::kRoomCeilingColour}};
    for (const Level& level : levels) {
        ASSERT_EQ(level.pixels.size(), wallCount(room)) << level.name;
        for (size_t corner = 0; corner < wallCount(room); corner++)
            EXPECT_EQ(coloursNear(panorama.picture, level.pixels[corner]), cornerColours(room, corner, level.closing))
                << level.name << " corner " << corner;
    }
}

TEST(FloorMeasureRoomRenderer, DoorEndsSitBetweenTheFloorTheDoorAndItsWall) {
    const pwtest::RoomSpec room = roomWithDoors();
    const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(room);
    const size_t doorWalls[] = {0, 3};
    ASSERT_EQ(panorama.doorEndPixels.size(), 2 * room.doors.size());
    for (size_t end = 0; end < panorama.doorEndPixels.size(); end++) {
        const ColourSet expected = {key(pwtest::kRoomFloorColour), key(pwtest::kRoomDoorColour),
                                    key(pwtest::roomWallColour(doorWalls[end / 2]))};
        EXPECT_EQ(coloursNear(panorama.picture, panorama.doorEndPixels[end]), expected) << "door end " << end;
    }
}

TEST(FloorMeasureRoomRenderer, DoorsReachTheDoorHeight) {
    const pwtest::RoomSpec room = roomWithDoors();
    const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(room);
    for (const pwtest::RoomDoor& door : room.doors) {
        const cv::Point2d middle = (door.from + door.to) / 2;
        const cv::Point2d top = pwtest::roomPixelOf(room, cv::Point3d(middle.x, middle.y, room.doorHeight));
        const int x = cvRound(top.x), y = cvRound(top.y);
        EXPECT_EQ(panorama.picture.at<cv::Vec3b>(y + 1, x), pwtest::kRoomDoorColour);
        EXPECT_NE(panorama.picture.at<cv::Vec3b>(y - 1, x), pwtest::kRoomDoorColour);
    }
}

TEST(FloorMeasureRoomRenderer, ReportsWallLengthsAndTheSeamColumnsAgree) {
    const pwtest::RoomSpec room = roomWithDoors();
    const pwtest::RoomPanorama panorama = pwtest::renderRoomPanorama(room);
    const std::vector<double> lengths = {5, 3, 2, 2, 3, 5};
    ASSERT_EQ(panorama.wallLengths.size(), lengths.size());
    for (size_t wall = 0; wall < lengths.size(); wall++) EXPECT_DOUBLE_EQ(panorama.wallLengths[wall], lengths[wall]);
    const cv::Mat first = panorama.picture.col(0), last = panorama.picture.col(room.panoramaSize.width - 1);
    EXPECT_EQ(cv::norm(first, last, cv::NORM_INF), 0);
}

TEST(FloorMeasureRoomRenderer, PixelsOfKnownDirections) {
    pwtest::RoomSpec room;
    room.cameraHeight = 1.5;
    room.panoramaSize = {2001, 1001};
    struct Case {
        cv::Point3d point;
        cv::Point2d pixel;
    };
    const Case cases[] = {
        {{1.5, 0, 0}, {1500, 750}},  // +x, 45 degrees down
        {{-1.5, 0, 0}, {500, 750}},  // -x
        {{0, 1.5, 0}, {1000, 750}},  // +y: the middle column
        {{0, -1.5, 0}, {0, 750}},    // -y: column 0
        {{0, 3, 1.5}, {1000, 500}},  // on the horizon
        {{0, 3, 4.5}, {1000, 250}},  // 45 degrees up
    };
    for (const Case& c : cases) {
        const cv::Point2d pixel = pwtest::roomPixelOf(room, c.point);
        EXPECT_NEAR(pixel.x, c.pixel.x, 1e-9) << c.point;
        EXPECT_NEAR(pixel.y, c.pixel.y, 1e-9) << c.point;
    }
}

}  // namespace
