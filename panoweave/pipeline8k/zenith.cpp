/*
 * Renders the zenith from lens 0 and lens 2 and maps it onto the top rows of the panorama.
 * zenithPlaneGeometry sizes a square perspective plane from the lens output height and field of
 * view. MakeDingbuImage has the defisheye routines build a float map for one lens, remaps that
 * lens's source picture onto the plane and, for lens 2, fills the zenith record. Plane2Spherical
 * reads only that record to build the cap map, so MakeDingbuImage with which 1 and a non-null
 * record must run first. Plane2SphInvoker then fills the cap rows in parallel from per-column
 * cosine and sine tables.
 */
#include "pipeline8k/zenith.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "imagecore/large_pictures.h"
#include "imagecore/zenith_patch.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kZenithCameras = 2;
// The cap reaches this many degrees down from the zenith, and by default the plane's edge lies
// this far from it.
constexpr int kZenithSpanDeg = 30;
constexpr float kSeamBandShare = 0.95f;  // share of the lens field's plane radius used as seam half-band
constexpr int kMarginPerBand = 6;        // the seam margin is at most this many half-bands
constexpr double kMarginShare = 0.75;    // ... and at most this share of what lies outside the band

double radians(double degrees) { return degrees * kPi / 180.0; }

// For example, roundUpTo4(577) is 580 and roundDownTo4(83) is 80.
int roundUpTo4(int x) { return (x + 3) / 4 * 4; }
int roundDownTo4(int x) { return x / 4 * 4; }

// Strip width of every lens: right seam column minus left seam column.
int lensStripWidth(const SeamPair seams[kStitchLensCount], int lens) {
    // Lens 0 wraps round to seams[3]. A strip runs from the previous seam's right column to this
    // lens's left seam column.
    const int previous = (lens + kStitchLensCount - 1) % kStitchLensCount;
    return seams[lens].first - seams[previous].second;
}

// Lens 2 looks the other way from lens 0: turn its view about the vertical
// axis by the difference between where the panorama puts lens 2 relative to
// lens 0 and where the lens geometry alone would put it. Kept in fractions
// of a degree, like the heading offset.
double lens2HeadingCorrection(const SeamPair seams[kStitchLensCount], int lensWidth, int fovDeg) {
    const int leftOfLens0 = seams[3].second;
    const int leftOfLens2 = seams[1].second;
    // Lens 2 faces the opposite way, which gives the 180.
    const double geometryAngle =
        zenithColumnAngle(leftOfLens0, lensWidth, fovDeg) + 180 - zenithColumnAngle(leftOfLens2, lensWidth, fovDeg);
    int widths[kStitchLensCount];
    for (int i = 0; i < kStitchLensCount; ++i) widths[i] = lensStripWidth(seams, i);
    const int total = widths[0] + widths[1] + widths[2] + widths[3];
    // With four equal strips, strips 0 and 1 cover 180 degrees. A total of zero gives 0 rather
    // than dividing by it.
    const double panoramaAngle = total != 0 ? 360.0 * (widths[0] + widths[1]) / total : 0.0;
    return radians(panoramaAngle - geometryAngle);
}

void fillZenithRecord(_ForDingBu2MuPinjie* record, const fisheyeC_t* lens, const ZenithPlaneGeometry& g,
                      const SeamPair seams[kStitchLensCount], int fovDeg, int panoramaWidth) {
    // Every record field not set below is left zero.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    record->cameraCount = kZenithCameras;
    record->angleSpan = kZenithSpanDeg;
    record->srcWidth = lens->srcWidth;
    record->srcHeight = lens->srcHeight;
    record->headingOffsetDeg = zenithColumnAngle(seams[3].second, lens->width, fovDeg);
    // The integer heading is the degree heading truncated toward zero.
    record->headingOffset = static_cast<int32_t>(record->headingOffsetDeg);
    record->mapWidth = panoramaWidth;
    record->mapHeight = zenithCapRows(kZenithSpanDeg, panoramaWidth);
    record->angleSpan2 = kZenithSpanDeg;
    record->planeHalfSize = g.halfSize;
    record->seamHalfBand = g.seamHalfBand;
    record->seamMargin = g.seamMargin;
}

}  // namespace

double zenithColumnAngle(int column, int lensWidth, int fovDeg) {
    // In degrees throughout, so that the edge columns give whole degrees.
    const double a = 90 - fovDeg / 2;
    const double b = 180 - a;
    // Column 0 gives span 0 and the angle b. The last column gives span 1 and the angle a. A width
    // of 1 or less always gives b.
    const double span = lensWidth > 1 ? static_cast<double>(column) / (lensWidth - 1) : 0.0;
    const double angle = b + (a - b) * span;
    // Clamping keeps columns outside the picture within a .. b. With fov 200, a is -10 and b is
    // 190, and column 500 of width 1001 gives 90.
    return std::min(std::max(angle, std::min(a, b)), std::max(a, b));
}

int zenithColumnAngleDeg(int column, int lensWidth, int fovDeg) {
    return static_cast<int>(zenithColumnAngle(column, lensWidth, fovDeg));
}

ZenithPlaneGeometry zenithPlaneGeometry(int lensHeight, int fovDeg) {
    return zenithPlaneGeometry(lensHeight, fovDeg, kZenithSpanDeg);
}

ZenithPlaneGeometry zenithPlaneGeometry(int lensHeight, int fovDeg, int spanDeg) {
    ZenithPlaneGeometry g;
    // The height is halved in integers first, so 1001 rows give 500 and a focal of 250.0.
    g.focal = (lensHeight / 2) / 2.0;
    g.side = roundUpTo4(static_cast<int>(g.focal * std::tan(radians(spanDeg)) * 2));
    g.halfSize = g.side / 2;
    // Worked through for height 2000 and fov 200: focal 500, side 580, halfSize 290, field radius
    // 88, half-band 80, margin min(480, 157.5) = 156 after rounding down, keepWidth 54.
    const int fieldRadius = roundDownTo4(static_cast<int>(g.focal * std::tan(radians(fovDeg / 2.0 - 90))));
    g.seamHalfBand = roundDownTo4(static_cast<int>(static_cast<float>(fieldRadius) * kSeamBandShare));
    g.seamMargin = roundDownTo4(static_cast<int>(
        std::min<double>(kMarginPerBand * g.seamHalfBand, kMarginShare * (g.halfSize - g.seamHalfBand))));
    return g;
}

// The division is done in integers first: 30 * 8000 / 360 = 666, which rounds up to 668.
int zenithCapRows(int angleSpanDeg, int mapWidth) { return roundUpTo4(angleSpanDeg * mapWidth / 360); }

void MakeDingbuImage(int which, const fisheyeC_t* lens, const double* coeffs, int fovDeg, const cv::Mat& source,
                     cv::Mat& plane, const SeamPair seams[kStitchLensCount], _ForDingBu2MuPinjie* record,
                     int panoramaWidth) {
    const ZenithPlaneGeometry g = zenithPlaneGeometry(lens->height, fovDeg);
    fisheyeC_t view;
    // view starts zeroed, so floatMap stays null unless the routines below set it. That lets the
    // check after them detect that no view was given.
    std::memset(static_cast<void*>(&view), 0, sizeof(view));
    view.srcWidth = lens->srcWidth;
    view.srcHeight = lens->srcHeight;
    view.width = g.side;
    view.height = g.side;
    view.centerX = lens->centerX;
    view.centerY = lens->centerY;
    view.radius = lens->radius;
    view.yaw = lens->yaw;
    view.pitch = lens->pitch;
    view.roll = lens->roll;
    const double maxAngleDeg = fovDeg / 2.0;
    if (which == 0) {
        OpenDingFromOriginImage_0Cam(&view, 0, coeffs, maxAngleDeg, g.focal);
        XiuFuDingMapCam_0(&view);
    } else {
        // Lens 2's view is turned by the heading correction before its map is built.
        view.pitch -= lens2HeadingCorrection(seams, lens->width, fovDeg);
        OpenDingFromOriginImage_1Cam(&view, 0, coeffs, maxAngleDeg, g.focal);
        XiuFuDingMapCam_1(&view);
        if (record != nullptr) fillZenithRecord(record, lens, g, seams, fovDeg, panoramaWidth);
    }
    // The plane is released first so that a lens with no view leaves it empty.
    plane.release();
    if (view.floatMap == nullptr) return;
    // The Mat wraps floatMap without copying it, so the buffer is freed only after remap has read
    // it.
    const cv::Mat map(g.side, g.side, CV_32FC2, view.floatMap);
    cv::remap(source, plane, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    std::free(view.floatMap);
}

Plane2SphInvoker::Plane2SphInvoker(const _ForDingBu2MuPinjie* record, cv::Mat* map)
    : record_(record), map_(map), cosAzimuth_(record->mapWidth), sinAzimuth_(record->mapWidth) {
    const int width = record->mapWidth;
    // The first and last columns lie a full turn apart and look at the same azimuth. Azimuth falls
    // from 2π + heading at column 0 to heading at the last column.
    const double columnStep = width > 1 ? 2 * kPi / (width - 1) : 0.0;
    const double heading = radians(record->headingOffsetDeg);
    for (int x = 0; x < width; ++x) {
        const double azimuth = 2 * kPi - columnStep * x + heading;
        cosAzimuth_[x] = std::cos(azimuth);
        sinAzimuth_[x] = std::sin(azimuth);
    }
}

void Plane2SphInvoker::operator()(const cv::Range& rows) const {
    const _ForDingBu2MuPinjie& r = *record_;
    const double R = r.planeHalfSize;
    const double span = radians(r.angleSpan);
    // The focal is chosen so that the last cap row, at angle span, lands on the plane's edge
    // radius R. Row 0 lands on the plane centre (R, R).
    const double focal = R / std::tan(span);
    // Plane coordinates are kept within 1 .. 2R-2. Cells beyond that keep the -1 that
    // Plane2Spherical wrote.
    const double last = 2.0 * R - 2;
    const double rowStep = r.mapHeight > 1 ? span / (r.mapHeight - 1) : 0.0;
    for (int y = rows.start; y < rows.end; ++y) {
        const double radius = focal * std::tan(y * rowStep);
        cv::Vec2f* out = map_->ptr<cv::Vec2f>(y);
        for (int x = 0; x < r.mapWidth; ++x) {
            const double u = R - radius * cosAzimuth_[x];
            const double v = R - radius * sinAzimuth_[x];
            // The map holds (x, y) for cv::remap, so the sine term v is stored as x and the cosine
            // term u as y.
            if (v >= 1 && v <= last && u >= 1 && u <= last)
                out[x] = cv::Vec2f(static_cast<float>(v), static_cast<float>(u));
        }
    }
}

void Plane2Spherical(const _ForDingBu2MuPinjie* record, cv::Mat& map) {
    if (record == nullptr) return;
    // A null record returns above without touching map. Every other call sizes the map to the
    // record's cap.
    onLargePictures(map).create(record->mapHeight, record->mapWidth, CV_32FC2);
    // Cells that the invoker never writes are left at (-1, -1).
    map.setTo(cv::Scalar::all(-1));
    cv::parallel_for_(cv::Range(0, record->mapHeight), Plane2SphInvoker(record, &map));
}
