// Rooms seen by a level panorama camera, for the floor-measurement and
// room-layout tests: a floor polygon with vertical walls, a flat ceiling
// and doors (openings from the floor up to the door height), ray-cast pixel
// by pixel into an equirectangular picture, each surface in a flat colour of
// its own, together with the exact sub-pixel positions of every corner and
// door end.
//
// Room coordinates: metres on the floor around the camera foot (the origin),
// x to the right, y forward. Pixel convention: row y looks
// ((H - 1) - y) * pi / (H - 1) up from the nadir; column x looks along the
// azimuth 3 * pi / 2 - 2 * pi * x / (W - 1), so column 0 looks along -y, the
// middle column along +y and columns 0 and W - 1 the same way.
#ifndef PANOWEAVE_TESTSUPPORT_SYNTHETIC_ROOM_H
#define PANOWEAVE_TESTSUPPORT_SYNTHETIC_ROOM_H

#include <opencv2/core.hpp>

#include <cstddef>
#include <vector>

namespace pwtest {

// A door: its two ends on the floor, both on one wall.
struct RoomDoor {
    cv::Point2d from;
    cv::Point2d to;
};

struct RoomSpec {
    // In order around the room; wall i runs from corner i to corner i + 1,
    // the last wall back to corner 0. The camera foot must see every wall
    // that it is to render (a room star-shaped around the origin).
    std::vector<cv::Point2d> floorCorners;
    double roomHeight = 2.8;
    double cameraHeight = 1.5;
    std::vector<RoomDoor> doors;
    double doorHeight = 2.0;
    cv::Size panoramaSize{4000, 2000};
};

struct RoomPanorama {
    cv::Mat picture;  // BGR, CV_8UC3, of the room's panorama size
    // (column, row) of each corner, in corner order; columns in [0, W - 1).
    std::vector<cv::Point2d> floorCornerPixels;
    std::vector<cv::Point2d> ceilingCornerPixels;
    // The floor ends of the doors, two per door in door order (from, to).
    std::vector<cv::Point2d> doorEndPixels;
    // Length of wall i in metres.
    std::vector<double> wallLengths;
};

// The flat colours of the surfaces. Walls take colours from a table of
// twelve, in wall order.
extern const cv::Vec3b kRoomFloorColour;
extern const cv::Vec3b kRoomCeilingColour;
extern const cv::Vec3b kRoomDoorColour;
cv::Vec3b roomWallColour(size_t wall);

RoomPanorama renderRoomPanorama(const RoomSpec& room);

// The sub-pixel (column, row) where the camera of the room sees the point
// (x, y) of the floor plan at height z above the floor.
cv::Point2d roomPixelOf(const RoomSpec& room, const cv::Point3d& point);

}  // namespace pwtest

#endif
