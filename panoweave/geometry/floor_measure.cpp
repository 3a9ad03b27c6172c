// Floor measurement on a level panorama: the floor distance between two
// pixels by the law of cosines on the triangle camera foot, point 1,
// point 2; corner angles; squaring of a floor polygon.
#include "geometry/floor_measure.h"

#include <cmath>

namespace {

constexpr double kRefused = -1.0;

bool panoramaAndHeightUsable(int W, int H, double camHeight) {
    return W >= 2 && H >= 2 && std::isfinite(camHeight) && camHeight > 0;
}

// Rows below the horizon ((H - 1) / 2 as a real number) see the floor; on
// the horizon the distance would be 1.6e16 camera heights.
bool seesFloor(int y, int H) { return 2.0 * y > H - 1.0; }

double floorDistanceOfRow(int y, int H, double camHeight) {
    const double fromNadir = ((H - 1) - y) * CV_PI / (H - 1);
    return std::tan(fromNadir) * camHeight;
}

// Azimuth difference in degrees of two columns, folded into [0, 180].
double azimuthDifference(int x1, int x2, int W) {
    const double az1 = x1 * 360.0 / (W - 1);
    const double az2 = x2 * 360.0 / (W - 1);
    double delta = std::fabs(az2 - az1);
    if (delta > 180) delta = 360 - delta;
    return delta;
}

}  // namespace

double CalcDistanceFromPanoWith2Point(CvRect* marks, int W, int H, double camHeight) {
    if (!marks || !panoramaAndHeightUsable(W, H, camHeight)) return kRefused;
    if (!seesFloor(marks[0].y, H) || !seesFloor(marks[1].y, H)) return kRefused;
    const double d1 = floorDistanceOfRow(marks[0].y, H, camHeight);
    const double d2 = floorDistanceOfRow(marks[1].y, H, camHeight);
    const double delta = azimuthDifference(marks[0].x, marks[1].x, W);
    return std::sqrt(d1 * d1 + d2 * d2 - 2 * d2 * d1 * std::cos(delta * CV_PI / 180));
}

float CalcAngleBaseTheLawofCosines(POINT2D a, POINT2D b, POINT2D c) {
    const float ab = static_cast<float>(dist(a, b));
    const float ac = static_cast<float>(dist(a, c));
    const float bc = static_cast<float>(dist(b, c));
    float cosv = (ab * ab + ac * ac - bc * bc) / (2 * ab * ac);
    // Nearly collinear corners round past +-1; a coincident corner stays NaN.
    if (cosv > 1.0f) cosv = 1.0f;
    if (cosv < -1.0f) cosv = -1.0f;
    return static_cast<float>(std::acos(cosv) * 180.0f / CV_PI);
}

void calcPolyGonNeijiao(std::vector<POINT2D>& poly, std::vector<float>& angles) {
    angles.clear();
    const size_t n = poly.size();
    for (size_t i = 0; i < n; i++) {
        const size_t previous = i == 0 ? n - 1 : i - 1;
        const size_t next = i + 1 == n ? 0 : i + 1;
        angles.push_back(CalcAngleBaseTheLawofCosines(poly[i], poly[previous], poly[next]));
    }
}

void adjustAngle2_90Degree(std::vector<POINT2D>& poly) {
    const size_t n = poly.size();
    // Two corners or fewer give an edge from a corner to itself: no direction.
    if (n < 3) return;
    for (size_t i = 0; i < n; i++) {
        const size_t previous = i == 0 ? n - 1 : i - 1;
        const size_t next = i + 1 == n ? 0 : i + 1;
        poly[i] = perpendicular(poly[next], LINESEG(poly[i], poly[previous]));
    }
}

bool myreldComp(POINT2D a, POINT2D b) { return a.x < b.x; }

void cvt_dingyi(std::vector<cv::Point>* src, std::vector<POINT2D>* dst) {
    if (!src || !dst) return;
    for (const cv::Point& point : *src) dst->push_back(POINT2D(point.x, point.y));
}
