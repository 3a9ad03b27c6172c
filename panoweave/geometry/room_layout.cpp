// Room layout from marked panorama pixels, and the joining of rooms through
// shared doors. The steps of the builder run in a fixed order because the
// record keeps what was built before a refused pixel.
#include "geometry/room_layout.h"

#include <algorithm>
#include <cmath>

#include "geometry/floor_measure.h"
#include "geometry/plane_transform.h"
#include "stitchers/sphere_projector.h"

namespace {

constexpr int kRefusedPixel = -1;
constexpr int kRefusedInput = -2;
constexpr int kCeilingBelowHorizon = 1;
// A door snaps only to a wall running within this many degrees of it.
constexpr double kDoorWallDegrees = 20;
constexpr size_t kNoWall = static_cast<size_t>(-1);

double horizonRow(int H) { return (H - 1) / 2.0; }

// Pixels below the horizon see the floor; on it the distance would be
// 1.6e16 camera heights. A pixel that is not finite sees nothing.
bool seesFloor(POINT2D pixel, int H) {
    return std::isfinite(pixel.x) && std::isfinite(pixel.y) && pixel.y > horizonRow(H);
}

// The column order of myreldComp made total: columns that are not numbers
// go last, so that sorting them stays defined.
bool byColumn(POINT2D a, POINT2D b) { return myreldComp(a, b) || (!std::isnan(a.x) && std::isnan(b.x)); }

double floorDistanceOfRow(double row, int H, double camHeight) {
    return std::tan(((H - 1) - row) * CV_PI / (H - 1)) * camHeight;
}

double azimuthOfColumn(double column, int W) {
    const double theta = 3 * CV_PI / 2 - 2 * CV_PI * column / (W - 1);
    return theta < 0 ? theta + 2 * CV_PI : theta;
}

// The floor point a pixel sees, each coordinate rounded to float as the
// plan keeps them.
POINT2D floorPointOfPixel(POINT2D pixel, double distance, int W) {
    const double theta = azimuthOfColumn(pixel.x, W);
    return POINT2D(static_cast<float>(distance * std::cos(theta)), static_cast<float>(distance * std::sin(theta)));
}

void setIdentity(double* m) {
    std::fill(m, m + 9, 0.0);
    m[0] = m[4] = m[8] = 1;
}

// A reset record has a zero planMatrix; a built one starts unplaced, with
// the identity.
void startRecord(_cubeStruct* room, int W, int H, double camHeight) {
    CubeStructInit(room, 1);
    setIdentity(room->planMatrix);
    room->isReference = 0;
    room->pixelsPerDegree = static_cast<float>(W) / 360;
    room->panoWidth = W;
    room->panoHeight = H;
    room->cameraHeight = camHeight;
    room->cameraPosition[2] = camHeight;
}

// Floor corners and their unsquared distances; false at the first corner on
// or above the horizon.
bool placeCorners(_cubeStruct* room, std::vector<double>& distances) {
    const int W = room->panoWidth, H = room->panoHeight;
    for (const POINT2D& pixel : room->cornerPixels) {
        if (!seesFloor(pixel, H)) return false;
        const double d = floorDistanceOfRow(pixel.y, H, room->cameraHeight);
        const POINT2D corner = floorPointOfPixel(pixel, d, W);
        distances.push_back(d);
        room->floorCorners.push_back(corner);
        room->floorPoints3D.push_back(Point3D(corner.x, corner.y, 0));
    }
    return true;
}

bool placeDoorEnds(_cubeStruct* room, const std::vector<POINT2D>& doorPixels) {
    const int W = room->panoWidth, H = room->panoHeight;
    for (const POINT2D& pixel : doorPixels) {
        if (!seesFloor(pixel, H)) return false;
        room->doorPoints.push_back(floorPointOfPixel(pixel, floorDistanceOfRow(pixel.y, H, room->cameraHeight), W));
    }
    return true;
}

LINESEG wallOf(const _cubeStruct* room, size_t wall) {
    const std::vector<POINT2D>& corners = room->floorCorners;
    return LINESEG(corners[wall], corners[(wall + 1) % corners.size()]);
}

// The angle between a wall and a door regardless of either's direction, in
// [0, pi / 2]; NaN when either has no direction.
double acuteAngle(LINESEG wall, LINESEG door) {
    const double a = std::fabs(lsangle(wall, door));
    return a > CV_PI / 2 ? CV_PI - a : a;
}

// The nearest wall to one door end among the walls running within 20
// degrees of the door; kNoWall when none does.
size_t wallOfDoorEnd(const _cubeStruct* room, POINT2D end, LINESEG door) {
    size_t chosen = kNoWall;
    double best = 1e10;
    for (size_t wall = 0; wall < room->floorCorners.size(); wall++) {
        if (!(acuteAngle(wallOf(room, wall), door) * 180 / CV_PI < kDoorWallDegrees)) continue;
        POINT2D nearest;
        const double d = ptolinesegdist(end, wallOf(room, wall), nearest);
        if (d < best) {
            best = d;
            chosen = wall;
        }
    }
    return chosen;
}

// The wall of a door from the walls of its two ends: the common one, or the
// one running closer to the door's way (the end wall of the door winning
// ties); kNoWall when neither end found one.
size_t wallOfDoor(const _cubeStruct* room, LINESEG door) {
    const size_t startWall = wallOfDoorEnd(room, door.s, door);
    const size_t endWall = wallOfDoorEnd(room, door.e, door);
    if (startWall == endWall || startWall == kNoWall) return endWall;
    if (endWall == kNoWall) return startWall;
    const double startAngle = acuteAngle(wallOf(room, startWall), door);
    const double endAngle = acuteAngle(wallOf(room, endWall), door);
    return endAngle <= startAngle ? endWall : startWall;
}

// Moves the ends of every door onto its wall, running the wall's way, and
// records its segment. An odd last end and doors that no wall runs near are
// left where they were measured.
void snapDoors(_cubeStruct* room) {
    for (size_t k = 0; 2 * k + 1 < room->doorPoints.size(); k++) {
        const LINESEG door(room->doorPoints[2 * k], room->doorPoints[2 * k + 1]);
        const size_t wall = wallOfDoor(room, door);
        if (wall == kNoWall) continue;
        POINT2D first, second;
        ptolinesegdist(door.s, wallOf(room, wall), first);
        ptolinesegdist(door.e, wallOf(room, wall), second);
        const bool againstWall = std::fabs(lsangle(LINESEG(first, second), wallOf(room, wall))) >= CV_PI / 2;
        room->doorPoints[2 * k] = againstWall ? second : first;
        room->doorPoints[2 * k + 1] = againstWall ? first : second;
        room->doorSegments.push_back(LINESEG(room->doorPoints[2 * k], room->doorPoints[2 * k + 1]));
    }
}

// The corner whose column is nearest to the mark's, the first of equally
// near ones.
size_t cornerUnderMark(const _cubeStruct* room, POINT2D mark) {
    size_t chosen = 0;
    double best = room->panoWidth;
    for (size_t i = 0; i < room->cornerPixels.size(); i++) {
        const double gap = std::fabs(room->cornerPixels[i].x - mark.x);
        if (gap < best) {
            best = gap;
            chosen = i;
        }
    }
    return chosen;
}

// The row where the ceiling corner above a floor corner d away appears.
// This uses H where the floor uses H - 1, so it can be up to a row off; a
// corner at the nadir of a room exactly as high as the camera has no
// direction and takes the horizon row.
double ceilingRowAt(double d, double roomHeight, double camHeight, int H) {
    const double e = std::atan((roomHeight - camHeight) / d);
    const double row = (CV_PI / 2 - e) * H / CV_PI;
    if (!std::isfinite(row)) return horizonRow(H);
    // Within 0 .. H but for rounding, which must not carry it past the int
    // range of a panorama H rows high.
    return static_cast<int>(std::min(std::max(row, 0.0), static_cast<double>(H)));
}

void measureCeiling(_cubeStruct* room, POINT2D mark, size_t markedCorner, const std::vector<double>& distances) {
    const int H = room->panoHeight;
    const double up = (horizonRow(H) - mark.y) * CV_PI / (H - 1);
    room->roomHeight = std::tan(up) * distances[markedCorner] + room->cameraHeight;
    for (size_t m = 0; m < room->cornerPixels.size(); m++) {
        if (m == markedCorner) {
            room->ceilingPixels.push_back(mark);
            continue;
        }
        const double row = ceilingRowAt(distances[m], room->roomHeight, room->cameraHeight, H);
        room->ceilingPixels.push_back(POINT2D(room->cornerPixels[m].x, row));
    }
    const double ceilingZ = static_cast<float>(room->roomHeight);
    for (size_t i = 0; i < room->floorCorners.size(); i++) {
        room->floorPoints3D[i].x = room->floorCorners[i].x;
        room->floorPoints3D[i].y = room->floorCorners[i].y;
        room->ceilingPoints3D.push_back(Point3D(room->floorCorners[i].x, room->floorCorners[i].y, ceilingZ));
    }
}

bool inputUsable(const std::vector<POINT2D>* cornerPixels, int W, int H, double camHeight, const _cubeStruct* room) {
    return cornerPixels && room && cornerPixels->size() >= 3 && W >= 2 && H >= 2 && std::isfinite(camHeight) &&
           camHeight > 0;
}

}  // namespace

void CubeStructInit(_cubeStruct* rooms, int n) {
    if (!rooms) return;
    for (int i = 0; i < n; i++) rooms[i] = _cubeStruct();
}

int calcCubeBaseSeveralPoints(std::vector<POINT2D>* cornerPixels, POINT2D ceilingMark, std::vector<POINT2D>* doorPixels,
                              int W, int H, double camHeight, _cubeStruct* room) {
    if (cornerPixels) std::sort(cornerPixels->begin(), cornerPixels->end(), byColumn);
    if (!inputUsable(cornerPixels, W, H, camHeight, room)) {
        CubeStructInit(room, 1);
        return kRefusedInput;
    }
    startRecord(room, W, H, camHeight);
    room->cornerPixels = *cornerPixels;
    std::vector<double> distances;
    if (!placeCorners(room, distances)) return kRefusedPixel;
    if (doorPixels && !placeDoorEnds(room, *doorPixels)) return kRefusedPixel;
    adjustAngle2_90Degree(room->floorCorners);
    snapDoors(room);
    const size_t markedCorner = cornerUnderMark(room, ceilingMark);
    // A mark that is not finite gives no height either.
    if (!std::isfinite(ceilingMark.x) || !(ceilingMark.y <= horizonRow(H)) || std::isinf(ceilingMark.y))
        return kCeilingBelowHorizon;
    measureCeiling(room, ceilingMark, markedCorner, distances);
    return 0;
}

int FindLINESEGInCubeStruct(_cubeStruct* room, double& x, double& y) {
    if (!room) return 0;
    int chosen = 0;
    double best = 0;
    for (size_t i = 0; i < room->doorSegments.size(); i++) {
        const LINESEG& door = room->doorSegments[i];
        const POINT2D middle((door.s.x + door.e.x) / 2, (door.s.y + door.e.y) / 2);
        const double d = dist(middle, POINT2D(x, y));
        if (i == 0 || d < best) {
            best = d;
            chosen = static_cast<int>(i);
        }
    }
    return chosen;
}

namespace {

bool isPlaced(_cubeStruct& room) { return !IsDanWeiMatrix(room.planMatrix); }

bool hasDoor(const _cubeStruct& room, int door) {
    return door >= 0 && static_cast<size_t>(door) < room.doorSegments.size();
}

bool usableDoor(LINESEG door) {
    const double length = dist(door.s, door.e);
    return std::isfinite(length) && length > 0;
}

// Writes into the moving room's planMatrix the transform that carries its
// reversed door onto the anchor's door, given in plan coordinates. Nothing
// is written when either door is degenerate or the result is not finite.
bool placeByDoor(LINESEG anchorDoorInPlan, LINESEG movingDoor, _cubeStruct& moving) {
    if (!usableDoor(anchorDoorInPlan) || !usableDoor(movingDoor)) return false;
    double m[9];
    CalcPlaneMatrix(anchorDoorInPlan, FanZhuangLINESEG(movingDoor), m);
    if (!std::all_of(m, m + 9, [](double v) { return std::isfinite(v); })) return false;
    std::copy(m, m + 9, moving.planMatrix);
    return true;
}

}  // namespace

bool CalcConnectMatrix(int* doorIndex, int* roomIndex, _cubeStruct* rooms) {
    if (!doorIndex || !roomIndex || !rooms || roomIndex[0] < 0 || roomIndex[1] < 0) return false;
    _cubeStruct& a = rooms[roomIndex[0]];
    _cubeStruct& b = rooms[roomIndex[1]];
    if (!hasDoor(a, doorIndex[0]) || !hasDoor(b, doorIndex[1])) return false;
    const LINESEG doorA = a.doorSegments[doorIndex[0]];
    const LINESEG doorB = b.doorSegments[doorIndex[1]];
    if (a.isReference == 1 && b.isReference == 0) return placeByDoor(doorA, doorB, b);
    if (a.isReference == 0 && b.isReference == 1) return placeByDoor(doorB, doorA, a);
    const bool aPlaced = isPlaced(a), bPlaced = isPlaced(b);
    if (aPlaced && !bPlaced) return placeByDoor(PlaneCvtLINESEG(doorA, a.planMatrix), doorB, b);
    if (!aPlaced && bPlaced) return placeByDoor(PlaneCvtLINESEG(doorB, b.planMatrix), doorA, a);
    return false;
}
