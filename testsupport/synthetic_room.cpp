// Ray casting of a room into a panorama. What a pixel sees depends on its
// column only through the wall that the column's horizontal ray meets and
// how far away: so each column is cast once against the walls, and each
// pixel of the column then compares the height where its ray reaches that
// wall with the floor, the door height and the ceiling.
#include "testsupport/synthetic_room.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pwtest {

const cv::Vec3b kRoomFloorColour(60, 110, 150);
const cv::Vec3b kRoomCeilingColour(235, 235, 235);
const cv::Vec3b kRoomDoorColour(20, 20, 20);

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNoWall = std::numeric_limits<double>::infinity();

const cv::Vec3b kWallColours[] = {{200, 60, 60},  {60, 200, 60},   {60, 60, 200},  {200, 200, 60},
                                  {200, 60, 200}, {60, 200, 200},  {130, 40, 90},  {40, 130, 90},
                                  {90, 40, 130},  {160, 160, 110}, {110, 160, 40}, {40, 90, 160}};

// What the horizontal ray of one column meets.
struct ColumnHit {
    double distance = kNoWall;  // metres from the camera axis
    size_t wall = 0;
    bool inDoorway = false;  // the hit lies between the ends of a door
};

double azimuthOfColumn(double x, int W) { return 3 * kPi / 2 - 2 * kPi * x / (W - 1); }

double cross(cv::Point2d a, cv::Point2d b) { return a.x * b.y - a.y * b.x; }

cv::Point2d wallStart(const RoomSpec& room, size_t wall) { return room.floorCorners[wall]; }
cv::Point2d wallEnd(const RoomSpec& room, size_t wall) {
    return room.floorCorners[(wall + 1) % room.floorCorners.size()];
}

// Where along a wall a floor point lies: 0 at its start, 1 at its end.
double alongWall(const RoomSpec& room, size_t wall, cv::Point2d point) {
    const cv::Point2d span = wallEnd(room, wall) - wallStart(room, wall);
    return (point - wallStart(room, wall)).dot(span) / span.dot(span);
}

double distanceToWall(const RoomSpec& room, size_t wall, cv::Point2d point) {
    const double t = std::min(1.0, std::max(0.0, alongWall(room, wall, point)));
    const cv::Point2d foot = wallStart(room, wall) + t * (wallEnd(room, wall) - wallStart(room, wall));
    return std::hypot(point.x - foot.x, point.y - foot.y);
}

// The wall a door stands in: the one nearest to both of its ends.
size_t wallOfDoor(const RoomSpec& room, const RoomDoor& door) {
    size_t best = 0;
    double bestDistance = kNoWall;
    for (size_t wall = 0; wall < room.floorCorners.size(); wall++) {
        const double d = distanceToWall(room, wall, door.from) + distanceToWall(room, wall, door.to);
        if (d < bestDistance) {
            bestDistance = d;
            best = wall;
        }
    }
    return best;
}

bool inDoorway(const RoomSpec& room, size_t wall, cv::Point2d point) {
    const double t = alongWall(room, wall, point);
    for (const RoomDoor& door : room.doors) {
        if (wallOfDoor(room, door) != wall) continue;
        const double a = alongWall(room, wall, door.from), b = alongWall(room, wall, door.to);
        if (t >= std::min(a, b) && t <= std::max(a, b)) return true;
    }
    return false;
}

ColumnHit castColumn(const RoomSpec& room, int x) {
    const double theta = azimuthOfColumn(x, room.panoramaSize.width);
    const cv::Point2d direction(std::cos(theta), std::sin(theta));
    ColumnHit hit;
    for (size_t wall = 0; wall < room.floorCorners.size(); wall++) {
        const cv::Point2d a = wallStart(room, wall), span = wallEnd(room, wall) - a;
        const double denominator = cross(direction, span);
        if (denominator == 0) continue;
        const double t = cross(a, span) / denominator;       // along the ray
        const double s = cross(a, direction) / denominator;  // along the wall
        if (t > 0 && s >= 0 && s <= 1 && t < hit.distance) {
            hit.distance = t;
            hit.wall = wall;
        }
    }
    if (hit.distance != kNoWall) hit.inDoorway = inDoorway(room, hit.wall, hit.distance * direction);
    return hit;
}

// A row of the panorama: whether it looks below the horizon, and the
// cotangent of its angle from the nadir (the drop per metre of distance).
struct RowRay {
    bool looksDown;
    double dropPerMetre;
};

std::vector<RowRay> rowRays(int H) {
    std::vector<RowRay> rows(H);
    for (int y = 0; y < H; y++) {
        const double fromNadir = ((H - 1) - y) * kPi / (H - 1);
        rows[y] = {fromNadir < kPi / 2, std::cos(fromNadir) / std::sin(fromNadir)};
    }
    return rows;
}

cv::Vec3b colourSeen(const RoomSpec& room, const ColumnHit& hit, const RowRay& row) {
    if (hit.distance == kNoWall) return row.looksDown ? kRoomFloorColour : kRoomCeilingColour;
    // Height where the ray reaches the wall.
    const double z = room.cameraHeight - hit.distance * row.dropPerMetre;
    if (z < 0) return kRoomFloorColour;
    if (z > room.roomHeight) return kRoomCeilingColour;
    if (hit.inDoorway && z <= room.doorHeight) return kRoomDoorColour;
    return roomWallColour(hit.wall);
}

}  // namespace

cv::Vec3b roomWallColour(size_t wall) { return kWallColours[wall % (sizeof(kWallColours) / sizeof(kWallColours[0]))]; }

cv::Point2d roomPixelOf(const RoomSpec& room, const cv::Point3d& point) {
    const int W = room.panoramaSize.width, H = room.panoramaSize.height;
    const double fromNadir = std::atan2(std::hypot(point.x, point.y), room.cameraHeight - point.z);
    // In turns, so that the seam lands on exactly 0, not just below W - 1.
    double turns = 0.75 - std::atan2(point.y, point.x) / (2 * kPi);
    turns -= std::floor(turns);
    return cv::Point2d(turns * (W - 1), (H - 1) - fromNadir * (H - 1) / kPi);
}

RoomPanorama renderRoomPanorama(const RoomSpec& room) {
    const int W = room.panoramaSize.width, H = room.panoramaSize.height;
    RoomPanorama result;
    result.picture.create(H, W, CV_8UC3);
    const std::vector<RowRay> rows = rowRays(H);
    for (int x = 0; x < W; x++) {
        const ColumnHit hit = castColumn(room, x);
        for (int y = 0; y < H; y++) result.picture.at<cv::Vec3b>(y, x) = colourSeen(room, hit, rows[y]);
    }
    for (size_t corner = 0; corner < room.floorCorners.size(); corner++) {
        const cv::Point2d at = room.floorCorners[corner];
        result.floorCornerPixels.push_back(roomPixelOf(room, cv::Point3d(at.x, at.y, 0)));
        result.ceilingCornerPixels.push_back(roomPixelOf(room, cv::Point3d(at.x, at.y, room.roomHeight)));
        const cv::Point2d span = wallEnd(room, corner) - at;
        result.wallLengths.push_back(std::hypot(span.x, span.y));
    }
    for (const RoomDoor& door : room.doors) {
        result.doorEndPixels.push_back(roomPixelOf(room, cv::Point3d(door.from.x, door.from.y, 0)));
        result.doorEndPixels.push_back(roomPixelOf(room, cv::Point3d(door.to.x, door.to.y, 0)));
    }
    return result;
}

}  // namespace pwtest
