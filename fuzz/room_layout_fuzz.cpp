// libFuzzer target: rooms built from corner, ceiling and door pixels made
// from arbitrary bytes, then joined through their doors and drawn as plans.
// Panorama sizes, camera heights and pixels are sensible values, raw bit
// patterns (NaN, infinities and huge values included) or extremes; planMatrix
// entries and reference flags may be garbled between the calls, as a caller
// could leave them. Every result must be one of the documented codes.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "byte_stream.h"
#include "geometry/plan_drawing.h"
#include "geometry/room_layout.h"

namespace {

constexpr int kRooms = 3;
constexpr int kMostCorners = 12;
constexpr int kMostDoorEnds = 9;

int nextSize(ByteStream& bytes) {
    switch (bytes.next() % 4) {
        case 0:
            return bytes.next() % 8 - 2;
        case 1:
            return bytes.nextRaw<int32_t>();
        case 2:
            return (bytes.next() % 2) ? INT_MAX : INT_MIN;
        default:
            return 16 + bytes.next() * 16;
    }
}

double nextValue(ByteStream& bytes, double sensible) {
    switch (bytes.next() % 3) {
        case 0:
            return sensible;
        case 1:
            return bytes.nextRaw<double>();
        default:
            return extremeValue(bytes.next());
    }
}

// A pixel mostly inside the panorama, below or above the horizon.
POINT2D nextPixel(ByteStream& bytes, int W, int H) {
    const double column = double(W) * bytes.next() / 256;
    const double row = double(H) * bytes.next() / 256;
    const double x = nextValue(bytes, column);
    return POINT2D(x, nextValue(bytes, row));
}

std::vector<POINT2D> nextPixels(ByteStream& bytes, int most, int W, int H) {
    std::vector<POINT2D> pixels(bytes.next() % (most + 1));
    for (POINT2D& p : pixels) p = nextPixel(bytes, W, H);
    return pixels;
}

bool sortedByColumn(const std::vector<POINT2D>& pixels) {
    for (size_t i = 1; i < pixels.size(); i++)
        if (pixels[i].x < pixels[i - 1].x) return false;
    return true;
}

void buildRoom(ByteStream& bytes, _cubeStruct& room) {
    const int W = nextSize(bytes), H = nextSize(bytes);
    const double camHeight = nextValue(bytes, 0.5 + bytes.next() / 64.0);
    std::vector<POINT2D> corners = nextPixels(bytes, kMostCorners, W, H);
    std::vector<POINT2D> doors = nextPixels(bytes, kMostDoorEnds, W, H);
    const POINT2D ceiling = nextPixel(bytes, W, H);
    const bool noDoorList = bytes.next() % 4 == 0;
    const int result =
        calcCubeBaseSeveralPoints(&corners, ceiling, noDoorList ? nullptr : &doors, W, H, camHeight, &room);
    if (result < -2 || result > 1 || !sortedByColumn(corners)) std::abort();
    if (result == 0 && room.ceilingPixels.size() != room.cornerPixels.size()) std::abort();
    if (2 * room.doorSegments.size() > room.doorPoints.size()) std::abort();
}

// Now and then a caller's own values in the fields joining reads.
void garble(ByteStream& bytes, _cubeStruct& room) {
    const uint8_t what = bytes.next();
    if (what & 1) room.isReference = bytes.next() % 3;
    if (what & 2) room.planMatrix[bytes.next() % 9] = nextValue(bytes, bytes.next() / 16.0);
}

void join(ByteStream& bytes, _cubeStruct* rooms) {
    int doorIndex[2] = {bytes.next() % 4 - 1, bytes.next() % 4 - 1};
    int roomIndex[2] = {bytes.next() % (kRooms + 1) - 1, bytes.next() % (kRooms + 1) - 1};
    CalcConnectMatrix(doorIndex, roomIndex, rooms);
}

void draw(ByteStream& bytes, _cubeStruct* rooms) {
    int roomIndex[kRooms];
    for (int& index : roomIndex) index = bytes.next() % (kRooms + 1) - 1;
    const cv::Mat plan = showPointsReldMultiRoom(rooms, roomIndex, bytes.next() % (kRooms + 1));
    if (plan.rows != 700 || plan.cols != 700 || plan.type() != CV_8UC3) std::abort();
    // A plan is a fresh 1.4 MB picture, slow under the sanitizers: the
    // single-room form only now and then.
    double s = 0;
    if (bytes.next() % 4 == 0) showPointsReld(rooms[0].floorCorners, rooms[0].doorPoints, s);
    cv::Scalar colour(1, 2, 3);
    cv::Mat picture(64, 64, CV_8UC3);
    const cv::Point from(bytes.nextRaw<int32_t>(), bytes.nextRaw<int32_t>());
    const cv::Point to(bytes.nextRaw<int32_t>(), bytes.nextRaw<int32_t>());
    drawArrow(picture, from, to, bytes.nextRaw<int16_t>(), bytes.nextRaw<int16_t>(), colour, bytes.next() % 6,
              bytes.next() % 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream bytes(data, size);
    _cubeStruct rooms[kRooms];
    for (_cubeStruct& room : rooms) {
        buildRoom(bytes, room);
        garble(bytes, room);
    }
    for (int step = bytes.next() % 6; step > 0; step--) join(bytes, rooms);
    draw(bytes, rooms);
    return 0;
}
