// The normalised correlation coefficient of two grey windows around two
// points: how well a point picked in one picture matches a point in another.
#include <cmath>

#include "calibration/calibration_api.h"
#include "imagecore/iplimage_frame_conv.h"

namespace {

struct Window {
    IplImage image;
    int x;
    int y;
};

// The window's pixel column for a point coordinate, or -1 when the point is
// not a finite place inside the int range.
int truncatedCoordinate(float value) {
    if (!std::isfinite(value) || value <= -1.0f || value >= 2147483520.0f) return -1;
    return static_cast<int>(value);
}

bool windowInside(const Window& w, int r) {
    return w.x >= r && w.y >= r && int64_t(w.x) + r <= w.image.width - 1 && int64_t(w.y) + r <= w.image.height - 1;
}

double windowMean(Window& w, int r) {
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j) sum += GetPixelValueGray(&w.image, w.y + i, w.x + j);
    const double side = 2.0 * r + 1;
    return sum / (side * side);
}

}  // namespace

double Ostrandcor(cv::Point2f& p1, cv::Point2f& p2, cv::Mat& a, cv::Mat& b, int r) {
    if (r < 0 || a.type() != CV_8UC1 || b.type() != CV_8UC1 || a.empty() || b.empty()) return 0;
    Window wa{MAT2IPLIMAGEHEADER(a), truncatedCoordinate(p1.x), truncatedCoordinate(p1.y)};
    Window wb{MAT2IPLIMAGEHEADER(b), truncatedCoordinate(p2.x), truncatedCoordinate(p2.y)};
    if (!windowInside(wa, r) || !windowInside(wb, r)) return 0;
    const double meanA = windowMean(wa, r), meanB = windowMean(wb, r);
    double cross = 0, energyA = 0, energyB = 0;
    for (int i = -r; i <= r; ++i) {
        for (int j = -r; j <= r; ++j) {
            const double da = GetPixelValueGray(&wa.image, wa.y + i, wa.x + j) - meanA;
            const double db = GetPixelValueGray(&wb.image, wb.y + i, wb.x + j) - meanB;
            cross += da * db;
            energyA += da * da;
            energyB += db * db;
        }
    }
    // A uniform window correlates with nothing.
    if (energyA == 0 || energyB == 0) return 0;
    return cross / (std::sqrt(energyA) * std::sqrt(energyB));
}
