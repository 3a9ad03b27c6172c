/* The model of one room measured on an equirectangular panorama taken by a
 * level camera at a known height: floor corners squared to right angles,
 * doors snapped onto their walls, the room height and the predicted pixel
 * of every ceiling corner; and the placing of rooms into one plan through
 * the doors they share.
 *
 * Panorama of W columns and H rows as in floor_measure.h. Room coordinates:
 * x to the right and y forward on the floor, camera foot at the origin, in
 * the unit of the camera height (metres). Column x looks along the azimuth
 * 3 pi / 2 - 2 pi x / (W - 1): column 0 along -y, the middle column along +y
 * and column 3 (W - 1) / 4 along +x. */
#ifndef PANOWEAVE_GEOMETRY_ROOM_LAYOUT_H
#define PANOWEAVE_GEOMETRY_ROOM_LAYOUT_H

#include <cstdint>
#include <vector>

#include "geometry/plane_geometry.h"
#include "geometry/space_geometry.h"
#include "pw_export.h"

/* One room; the caller owns and constructs it (typically an array of rooms),
 * CubeStructInit resets it and calcCubeBaseSeveralPoints fills it. */
struct _cubeStruct {
    float pixelsPerDegree = 0;  // W / 360
    int32_t panoWidth = 0;
    int32_t panoHeight = 0;
    // The doors, each on a wall and running the wall's way (corner i to
    // corner i + 1), in room coordinates.
    std::vector<LINESEG> doorSegments;
    std::vector<POINT2D> cornerPixels;   // floor corners (column, row), by column
    std::vector<POINT2D> ceilingPixels;  // per corner, the ceiling corner above it
    std::vector<POINT2D> floorCorners;   // squared, room coordinates
    // Door ends in pairs (door k = points 2k and 2k + 1), snapped onto their
    // wall where a wall runs within 20 degrees of the door.
    std::vector<POINT2D> doorPoints;
    // Row-major 3 x 3 transform from room coordinates into the common plan;
    // the identity while the room is not placed.
    double planMatrix[9] = {};
    // 1 when the room's frame is the plan's (the anchor of joining); set by
    // the caller only.
    int32_t isReference = 0;
    double cameraHeight = 0;
    double roomHeight = 0;
    double cameraPosition[3] = {};         // (0, 0, cameraHeight)
    std::vector<Point3D> floorPoints3D;    // z = 0
    std::vector<Point3D> ceilingPoints3D;  // z = roomHeight
};

/* Resets n consecutive records: numbers 0, vectors empty, all nine
 * planMatrix entries 0 (zeros, not the identity), cameraPosition (0, 0, 0).
 * A null array or n below 1 does nothing. */
PW_EXPORT void CubeStructInit(_cubeStruct* rooms, int n);

/* Builds room from floor-corner pixels (column, row), one ceiling-corner
 * pixel and door end pixels in pairs (null or empty: no doors). On return
 * the caller's corner vector holds its pixels sorted by column (columns that
 * are not numbers last), whatever the result. Results:
 *   0  room complete;
 *   1  the ceiling mark lies below the horizon (or is not finite): floor,
 *      doors and floorPoints3D (unsquared) built, no height, no ceiling;
 *  -1  a corner or door pixel lies on or above the horizon row (H - 1) / 2,
 *      or is not finite: the record holds what was filled before it;
 *  -2  fewer than 3 corners, a null corner list or record, W or H below 2,
 *      or camHeight not finite and positive: the record is reset. */
PW_EXPORT int calcCubeBaseSeveralPoints(std::vector<POINT2D>* cornerPixels, POINT2D ceilingMark,
                                        std::vector<POINT2D>* doorPixels, int W, int H, double camHeight,
                                        _cubeStruct* room);

/* Index of the door segment whose middle is nearest to (x, y), the first of
 * equally near ones; 0 for a room without doors or a null room. */
PW_EXPORT int FindLINESEGInCubeStruct(_cubeStruct* room, double& x, double& y);

/* Places one of the rooms rooms[roomIndex[0]] (A) and rooms[roomIndex[1]]
 * (B) by the door they share, A's door doorSegments[doorIndex[0]] and B's
 * doorSegments[doorIndex[1]]. The first case that holds runs:
 *   1  A is the reference (isReference 1), B is not (0): B is placed;
 *   2  B is the reference, A is not: A is placed;
 *   3  A is placed (planMatrix not the identity), B is not: B is placed;
 *   4  B is placed, A is not: A is placed.
 * The moving room's door, reversed, is carried onto the anchor's door in
 * plan coordinates. True when a planMatrix was written. False, with nothing
 * changed, when no case holds, for null arrays, negative room indices, door
 * indices outside a room's doors, and doors of zero length (in the plan
 * too). Room indices past the array's end are the caller's to avoid. */
PW_EXPORT bool CalcConnectMatrix(int* doorIndex, int* roomIndex, _cubeStruct* rooms);

#endif
