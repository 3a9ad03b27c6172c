// Plan drawing: metres to plan pixels, arrows, and the plan of one or
// several rooms. Coordinates far outside the picture are kept in the int
// range (OpenCV clips what it draws), so no conversion is undefined.
#include "geometry/plan_drawing.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "geometry/plane_transform.h"

namespace {

// The plan is 700 x 700; both coordinate conversions put the metre origin at pixel (350, 350).
constexpr int kPlanSide = 700;
constexpr float kPlanCentre = 350.0f;
constexpr int kMostThickness = 32767;  // OpenCV's limit for lines

// All colours are BGR.
const cv::Scalar kBackground(10, 10, 10);
const cv::Scalar kAxisColour(0, 255, 0);
const cv::Scalar kOutlineColour(0, 250, 250);
const cv::Scalar kDoorColour(0, 0, 250);
const cv::Scalar kDoorMiddleColour(255, 255, 0);

struct ArrowStroke {
    int headLength;
    int headDegrees;
    int thickness;
};
// Door and axis arrows use 8-pixel heads at 30 degrees and a thickness of 2.
constexpr ArrowStroke kPlanArrow{8, 30, 2};

// Truncation towards zero that saturates at the int range; NaN gives 0.
int truncatedInt(double v) {
    // Example: 3e9 gives INT_MAX and -3e9 gives INT_MIN, so no out-of-range cast ever happens.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

void drawPlanArrow(cv::Mat& plan, cv::Point from, cv::Point to, const cv::Scalar& colour) {
    // The copy is needed because drawArrow takes a non-const Scalar reference.
    cv::Scalar c = colour;
    drawArrow(plan, from, to, kPlanArrow.headLength, kPlanArrow.headDegrees, c, kPlanArrow.thickness, cv::LINE_8);
}

cv::Mat planWithAxes() {
    cv::Mat plan(kPlanSide, kPlanSide, CV_8UC3, kBackground);
    // The vertical axis points up and the horizontal one points right, matching +y and +x of the
    // metre coordinates.
    drawPlanArrow(plan, cv::Point(plan.cols / 2, plan.rows - 1), cv::Point(plan.cols / 2, 0), kAxisColour);
    drawPlanArrow(plan, cv::Point(0, plan.rows / 2), cv::Point(plan.cols - 1, plan.rows / 2), kAxisColour);
    return plan;
}

// The largest distance of a corner from the origin, each kept in float.
float farthestCorner(const std::vector<std::vector<POINT2D>>& rooms) {
    float maxR = 0;
    for (const std::vector<POINT2D>& corners : rooms)
        for (const POINT2D& p : corners) {
            // The result is kept in float, so a huge coordinate becomes infinity, which
            // showPointsReldMultiRoom then rejects.
            const float r = static_cast<float>(std::sqrt(p.x * p.x + p.y * p.y));
            if (r > maxR) maxR = r;
        }
    return maxR;
}

std::vector<cv::Point> toPlanPixels(const std::vector<POINT2D>& points, double s) {
    std::vector<cv::Point> pixels;
    for (const POINT2D& p : points) pixels.push_back(showPointsReld_dikaer_2_image(p.x, p.y, s));
    return pixels;
}

void drawDoors(cv::Mat& plan, const std::vector<cv::Point>& ends) {
    // Ends pair up as (0,1), (2,3) and so on. With 5 ends, two doors are drawn and the last end is
    // ignored.
    for (size_t k = 0; 2 * k + 1 < ends.size(); k++) {
        const cv::Point from = ends[2 * k], to = ends[2 * k + 1];
        drawPlanArrow(plan, from, to, kDoorColour);
        // Summed in 64 bits: ends may lie near the int limits.
        const cv::Point middle(static_cast<int>((int64_t{from.x} + to.x) / 2),
                               static_cast<int>((int64_t{from.y} + to.y) / 2));
        cv::circle(plan, middle, 3, kDoorMiddleColour, 3, cv::LINE_8, 0);
    }
}

void drawRoom(cv::Mat& plan, const std::vector<POINT2D>& corners, const std::vector<POINT2D>& doors, double s) {
    const std::vector<cv::Point> outline = toPlanPixels(corners, s);
    // polylines is skipped for an empty room; the room's doors are still drawn.
    if (!outline.empty()) cv::polylines(plan, outline, true, kOutlineColour, 2, cv::LINE_8, 0);
    drawDoors(plan, toPlanPixels(doors, s));
}

}  // namespace

cv::Point showPointsReld_dikaer_2_image(double x, double y, double s) {
    // Scaling and truncation happen before the shift, and y is negated because rows grow downward.
    // Example: s = 100 and (1.5, -0.7) give 150 and -70, so the pixel is (500, 420).
    const int tx = truncatedInt(s * x);
    const int ty = truncatedInt(s * y);
    return cv::Point(truncatedInt(static_cast<float>(tx) + kPlanCentre),
                     truncatedInt(kPlanCentre - static_cast<float>(ty)));
}

void showPointsReld_image_2_dikaer(double s, cv::Point p, double& x, double& y) {
    // This inverts the mapping up to truncation: (500, 420) with s = 100 gives back (1.5, -0.7).
    x = std::trunc(static_cast<float>(p.x) - kPlanCentre) / s;
    y = -std::trunc(static_cast<float>(p.y) - kPlanCentre) / s;
}

void drawArrow(cv::Mat& img, cv::Point from, cv::Point to, int len, int alphaDeg, cv::Scalar& colour, int thickness,
               int lineType) {
    const bool knownLineType = lineType == cv::LINE_4 || lineType == cv::LINE_8 || lineType == cv::LINE_AA;
    // Only these three line types and thicknesses in [1, 32767] draw anything; otherwise the call
    // is a no-op.
    if (img.empty() || !knownLineType || thickness < 1 || thickness > kMostThickness) return;
    // back points from the tip toward the tail, and the two head strokes spread alphaDeg either
    // side of it. Example: a rightward arrow has back = pi, so the strokes run 8 px up-left and
    // down-left.
    const double back = std::atan2(double(from.y) - to.y, double(from.x) - to.x);
    const double spread = alphaDeg * CV_PI / 180;
    cv::line(img, from, to, colour, thickness, lineType, 0);
    for (const double side : {back + spread, back - spread}) {
        const cv::Point head(truncatedInt(to.x + len * std::cos(side)), truncatedInt(to.y + len * std::sin(side)));
        cv::line(img, to, head, colour, thickness, lineType, 0);
    }
}

cv::Mat showPointsReld(std::vector<POINT2D>& corners, std::vector<POINT2D>& doorPoints, double& s) {
    std::vector<std::vector<POINT2D>> rooms{corners};
    std::vector<std::vector<POINT2D>> doors{doorPoints};
    return showPointsReldMultiRoom(rooms, doors, s);
}

cv::Mat showPointsReldMultiRoom(std::vector<std::vector<POINT2D>>& rooms, std::vector<std::vector<POINT2D>>& doorPoints,
                                double& s) {
    cv::Mat plan = planWithAxes();
    // Mismatched room and door lists give the bare axes, and s is left unchanged.
    if (rooms.size() != doorPoints.size()) return plan;
    const float maxR = farthestCorner(rooms);
    // No corner away from the origin (or one at infinity): no scale.
    if (!(maxR > 0) || !std::isfinite(maxR)) return plan;
    // The scale puts the farthest corner exactly at the plan edge. Example: maxR = 5 m gives s =
    // 70 px per metre, which is written back to the caller.
    s = 350.0f / maxR;
    for (size_t i = 0; i < rooms.size(); i++) drawRoom(plan, rooms[i], doorPoints[i], s);
    return plan;
}

cv::Mat showPointsReldMultiRoom(_cubeStruct* rooms, int* roomIndex, int count) {
    if (!rooms || !roomIndex || count < 1) return planWithAxes();
    std::vector<std::vector<POINT2D>> corners(count), doors(count);
    for (int i = 0; i < count; i++) {
        // A negative index abandons everything drawn so far and returns just the axes.
        if (roomIndex[i] < 0) return planWithAxes();
        _cubeStruct& room = rooms[roomIndex[i]];
        // Corners and doors are first mapped through each room's planMatrix into one shared frame.
        for (const POINT2D& p : room.floorCorners) corners[i].push_back(PlaneCvtPOINT2D(p, room.planMatrix));
        for (const POINT2D& p : room.doorPoints) doors[i].push_back(PlaneCvtPOINT2D(p, room.planMatrix));
    }
    // This overload does not hand the computed scale back.
    double unused = 0;
    return showPointsReldMultiRoom(corners, doors, unused);
}
