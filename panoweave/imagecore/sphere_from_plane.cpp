/*
 * Builds and applies a lookup grid that places a pinhole-camera picture on a latitude/longitude
 * chart. An open computes the focal length and grid size, then fills three parallel tables per
 * grid cell: integer source position, 1/128 fractions and float position. It gets them by turning
 * each sphere point into the camera frame and projecting it, and can then clip the tables to the
 * part with content. processSphereToPlan reads the integer and fraction tables to resample a YUV
 * frame. clip_chart swaps all three tables for a copied sub-rectangle, and closeCircleToPlan frees
 * them.
 */
#include "imagecore/sphere_from_plane.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "imagecore/chart_render.h"
#include "imagecore/interp_kernels.h"
#include "imagecore/rotation_matrix.h"
#include "imagecore/spline.h"

namespace {

// Below this angle from the axis, the projection uses q's own x and y instead of the tangent.
constexpr double kPlaneOnAxis = 1e-10;
// Source points closer than this to any picture edge count as having no source.
constexpr int kPlaneSafetyBorder = 4;
// Sides are bounded so that integer source positions fit the int16_t map.
constexpr int kMaxPlaneSide = 32767;
// Fill values for grid cells that have no source.
constexpr uint8_t kEmptyY = 200, kEmptyU = 95, kEmptyV = 13;

template <typename T>
T* allocGridPairs(int width, int height) {
    // The size is computed in size_t, so width·height·2 does not overflow int; a zero count gives
    // nullptr.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    return count ? static_cast<T*>(std::calloc(count, sizeof(T))) : nullptr;
}

struct GridTables {
    int16_t* map = nullptr;
    uint8_t* fractions = nullptr;
    float* floatMap = nullptr;

    // Either all three tables are allocated or none are: on any failure the ones that succeeded
    // are freed and the pointers are reset.
    bool allocate(int width, int height) {
        map = allocGridPairs<int16_t>(width, height);
        fractions = allocGridPairs<uint8_t>(width, height);
        floatMap = allocGridPairs<float>(width, height);
        if (map && fractions && floatMap) return true;
        release();
        return false;
    }
    void release() {
        std::free(map);
        std::free(fractions);
        std::free(floatMap);
        *this = GridTables();
    }
};

GridTables gridTablesOf(const Circle2PlanTrans* h) { return {h->map, h->fractions, h->floatMap}; }

void adoptTables(Circle2PlanTrans* h, const GridTables& t) {
    h->map = t.map;
    h->fractions = t.fractions;
    h->floatMap = t.floatMap;
}

void emptyHandle(Circle2PlanTrans* h) {
    closeCircleToPlan(h);
    // Frees the tables and zeroes the sizes; angles, focal and clip keep their values.
    h->srcWidth = h->srcHeight = h->width = h->height = 0;
}

// How the grid of one open variant looks at the sphere.
struct GridGeometry {
    double lonSpan;      // pi (half the longitudes) or 2 pi (all of them)
    int heightDivisor;   // grid height = width / this, rounded to 8
    double toCamera[9];  // sphere direction -> camera direction
};

// Truncates to int, then clears the low three bits: 1577.0 gives 1576.
int roundDownTo8(double v) { return static_cast<int>(v) & ~7; }

// Picture point of the camera direction q (|q| = f): a pinhole projection,
// rows growing downwards. false when q looks away from the picture.
bool pinholePoint(const Circle2PlanTrans* h, const double* q, double* x, double* y) {
    if (q[2] < 0) return false;
    const double f = h->focal;
    const double az = GetFia(q[0], q[1]);
    const double d = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    const double alpha = std::asin(std::min(d, f) / f);
    double u = q[0], v = q[1];
    if (std::fabs(alpha) >= kPlaneOnAxis) {
        const double rho = f * std::tan(alpha);
        u = rho * std::cos(az);
        v = rho * std::sin(az);
    }
    *x = u + h->srcWidth / 2;
    *y = -v + h->srcHeight / 2;
    return true;
}

void storeEntry(Circle2PlanTrans* h, size_t k, bool seen, double x, double y) {
    // x and y are at least 4 when inside, so the int cast is a floor. A rejected cell marks both
    // map tables -1 and keeps its calloc-zeroed fractions.
    const bool inside = seen && x >= kPlaneSafetyBorder && y >= kPlaneSafetyBorder &&
                        x < h->srcWidth - kPlaneSafetyBorder && y < h->srcHeight - kPlaneSafetyBorder;
    if (!inside) {
        h->map[2 * k] = h->map[2 * k + 1] = -1;
        h->floatMap[2 * k] = h->floatMap[2 * k + 1] = -1.f;
        return;
    }
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    h->floatMap[2 * k] = static_cast<float>(x);
    h->floatMap[2 * k + 1] = static_cast<float>(y);
    h->map[2 * k] = static_cast<int16_t>(ix);
    h->map[2 * k + 1] = static_cast<int16_t>(iy);
    // Example: x = 10.75 gives ix = 10 and fraction 96, always 0 to 127.
    h->fractions[2 * k] = static_cast<uint8_t>(128 * (x - ix));
    h->fractions[2 * k + 1] = static_cast<uint8_t>(128 * (y - iy));
}

// Latitude of a grid row: pi/2 (90 degrees from the axis) on row 0,
// falling towards 0 (on the axis) at the bottom.
double rowLatitude(const Circle2PlanTrans* h, int row) {
    // Example: with height 400, row 200 lies at pi/4.
    return std::clamp(CV_PI / 2 - CV_PI * row / (2.0 * h->height), 0.0, CV_PI / 2);
}

bool buildGrid(Circle2PlanTrans* h, int w, int hgt, int fovDeg, const GridGeometry& geometry) {
    // The earlier tables are freed first, so a refused open leaves an empty handle, but fovDeg and
    // fovRad are still recorded.
    emptyHandle(h);
    h->clip = ReldRect{0, 0, 0, 0};
    h->fovDeg = fovDeg;
    h->fovRad = fovDeg * CV_PI / 180;
    if (fovDeg <= 0 || fovDeg >= 180 || w < 1 || hgt < 1 || w > kMaxPlaneSide || hgt > kMaxPlaneSide) return false;
    h->focal = w / (2 * std::tan(h->fovRad / 2));
    // Example: w = 1000 and fov 90 give f = 500; over pi the width is trunc(1570.8) + 7 = 1577,
    // which rounds to 1576, and the height is 788 + 7 = 795, which rounds to 792.
    const double gridWidth = std::trunc(geometry.lonSpan * h->focal) + 7;
    if (gridWidth > kMaxPlaneSide) return false;
    h->srcWidth = w;
    h->srcHeight = hgt;
    h->width = roundDownTo8(gridWidth);
    h->height = roundDownTo8(h->width / geometry.heightDivisor + 7);
    GridTables t;
    if (h->width <= 0 || h->height <= 0 || !t.allocate(h->width, h->height)) {
        emptyHandle(h);
        return false;
    }
    adoptTables(h, t);
    const double f = h->focal;
    std::vector<double> cosLon(h->width), sinLon(h->width);
    for (int j = 0; j < h->width; ++j) {
        // Column 0 sits at lonSpan and the columns fall towards 0. The values are computed once
        // and shared by every row.
        const double lon = std::clamp(geometry.lonSpan - geometry.lonSpan * j / h->width, 0.0, geometry.lonSpan);
        cosLon[j] = std::cos(lon);
        sinLon[j] = std::sin(lon);
    }
    // Each row writes only its own cells; the workers only read h and geometry.
    cv::parallel_for_(cv::Range(0, h->height), [&](const cv::Range& rows) {
        for (int i = rows.start; i < rows.end; ++i) {
            const double lat = rowLatitude(h, i), ringRadius = f * std::sin(lat), heightOnAxis = f * std::cos(lat);
            for (int j = 0; j < h->width; ++j) {
                const double p[3] = {ringRadius * cosLon[j], ringRadius * sinLon[j], heightOnAxis};
                double q[3], x = 0, y = 0;
                // p is the sphere point at radius f; Rotation_left with toCamera gives the camera
                // direction q.
                Rotation_left(geometry.toCamera, p, q);
                const bool seen = pinholePoint(h, q, &x, &y);
                storeEntry(h, static_cast<size_t>(i) * h->width + j, seen, x, y);
            }
        }
    });
    return true;
}

bool validAt(const Circle2PlanTrans* h, int row, int col) {
    return h->map[(static_cast<size_t>(row) * h->width + col) * 2] > -1;
}

// Clips to r and, on success, records r with its latitudes and longitudes.
void clipAndRecord(Circle2PlanTrans* h, ReldRect r, double lonSpan, double lonLeft, double lonRight) {
    // The height is captured before clip_chart shrinks the grid, so latitudes are measured on
    // unclipped rows. On failure nothing is recorded.
    const int oldHeight = h->height;
    if (clip_chart(h, r) != 0) return;
    const auto lat = [&](int row) { return std::clamp(CV_PI / 2 - CV_PI * row / (2.0 * oldHeight), 0.0, CV_PI / 2); };
    h->clip = r;
    h->latTop = lat(r.y);
    h->latBottom = lat(r.y + r.height);
    h->lonLeft = std::clamp(lonLeft, 0.0, lonSpan);
    h->lonRight = std::clamp(lonRight, 0.0, lonSpan);
    const double toDeg = 180 / CV_PI;
    h->latTopDeg = h->latTop * toDeg;
    h->latBottomDeg = h->latBottom * toDeg;
    h->lonLeftDeg = h->lonLeft * toDeg;
    h->lonRightDeg = h->lonRight * toDeg;
}

}  // namespace

void openCircleToPlan(Circle2PlanTrans* h, int w, int hgt, int fovDeg, int tiltDeg, bool clip) {
    if (!h) return;
    h->tiltDeg = tiltDeg;
    h->tiltRad = tiltDeg * CV_PI / 180;
    GridGeometry geometry{CV_PI, 2, {}};
    double tilt[9];
    GenerateMatrix_upAlpha(tilt, h->tiltRad);
    // Tilting the picture up by X(tilt) means that sphere directions reach the camera through its
    // inverse; a failed inversion empties the handle.
    if (matrix_inverse(tilt, 3, geometry.toCamera) != 0) return emptyHandle(h);
    if (buildGrid(h, w, hgt, fovDeg, geometry) && clip) clipsmall_circle2plan(h);
}

void openCircleToPlan_ZeroAngle(Circle2PlanTrans* h, int w, int hgt, int fovDeg, bool clip) {
    if (!h) return;
    h->tiltDeg = h->tiltRad = 0;
    // The identity makes the sphere frame the camera frame.
    const GridGeometry geometry{2 * CV_PI, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    if (buildGrid(h, w, hgt, fovDeg, geometry) && clip) clipsmall_circle2plan_bottom(h);
}

int processSphereToPlan(Circle2PlanTrans* h, frame_t* src, frame_t* dst) {
    // floatMap is not checked here because sampling never reads it.
    if (!h || !h->map || !h->fractions || h->width <= 0 || h->height <= 0) return -1;
    if (!frameHolds(src, h->srcWidth, h->srcHeight) || !frameHolds(dst, h->width, h->height)) return -1;
    forEachChartPixel(dst, h->width, h->height, [&](size_t k, int j, unsigned char* lumaRow, size_t chroma) {
        const short x = h->map[2 * k], y = h->map[2 * k + 1];
        const bool hasSource = x >= 0;
        // Luma is sampled bilinearly from the integer position and its 1/128 fractions.
        lumaRow[j] = hasSource
                         ? interpPix_BiLinear(src->Y, src->strideY, x, y, h->fractions[2 * k], h->fractions[2 * k + 1])
                         : kEmptyY;
        // Chroma is written only at the cells that forEachChartPixel marks as carrying a sample.
        if (chroma == kNoChromaSample) return;
        // The half-resolution chroma planes are read at (x/2, y/2) as the nearest sample, without
        // interpolation.
        const size_t from = hasSource ? static_cast<size_t>(y >> 1) * src->strideUV + (x >> 1) : 0;
        dst->U[chroma] = hasSource ? src->U[from] : kEmptyU;
        dst->V[chroma] = hasSource ? src->V[from] : kEmptyV;
    });
    return 0;
}

int clip_chart(Circle2PlanTrans* h, ReldRect r) {
    if (!h || !h->map || !h->fractions || !h->floatMap) return -1;
    // The long sums keep x + width from overflowing int.
    if (r.y < 0 || r.x < 0 || r.width <= 0 || r.height <= 0 || static_cast<long>(r.x) + r.width > h->width ||
        static_cast<long>(r.y) + r.height > h->height)
        return -1;
    GridTables kept;
    // The old tables are freed only after the copy succeeds, so an allocation failure leaves the
    // handle intact.
    if (!kept.allocate(r.width, r.height)) return -1;
    for (int row = 0; row < r.height; ++row) {
        const size_t from = (static_cast<size_t>(r.y + row) * h->width + r.x) * 2;
        const size_t to = static_cast<size_t>(row) * r.width * 2;
        const size_t n = static_cast<size_t>(r.width) * 2;
        std::copy(h->map + from, h->map + from + n, kept.map + to);
        std::copy(h->fractions + from, h->fractions + from + n, kept.fractions + to);
        std::copy(h->floatMap + from, h->floatMap + from + n, kept.floatMap + to);
    }
    closeCircleToPlan(h);
    adoptTables(h, kept);
    h->width = r.width;
    // Only the size changes here; clip and the latitude/longitude fields are left to the caller.
    h->height = r.height;
    return 0;
}

void clipsmall_circle2plan(Circle2PlanTrans* h) {
    if (!h || !h->map || h->width <= 0 || h->height <= 0) return;
    const int centre = h->width / 2;
    int r0 = 0;
    while (r0 < h->height && !validAt(h, r0, centre)) ++r0;
    if (r0 == h->height) return;
    int c0 = 0;
    while (c0 < centre && !validAt(h, r0, c0)) ++c0;
    if (c0 == centre) return;
    // The column range is symmetric about the centre. Example: width 1576 and c0 = 200 give 1176
    // columns, already a multiple of 8.
    const int columns = (h->width - 2 * c0) & ~7;
    int r1 = h->height - 1;
    // The scan starts two rows below r0, and the row count stops before the first centre cell
    // without a source.
    for (int row = r0 + 2; row < h->height; ++row) {
        if (!validAt(h, row, centre)) {
            r1 = row - 1;
            break;
        }
    }
    const int rows = (r1 + 1 - r0) & ~7;
    const ReldRect r{r0, c0, columns, rows};
    clipAndRecord(h, r, CV_PI, CV_PI - CV_PI * c0 / h->width, CV_PI - CV_PI * (c0 + columns) / h->width);
}

void clipsmall_circle2plan_bottom(Circle2PlanTrans* h) {
    if (!h || !h->map || h->width <= 0 || h->height <= 0) return;
    int r = 0;
    // A row counts as having content as soon as any one cell has a source.
    const auto rowHasContent = [&](int row) {
        for (int col = 0; col < h->width; ++col)
            if (validAt(h, row, col)) return true;
        return false;
    };
    while (r < h->height && !rowHasContent(r)) ++r;
    if (r == h->height) return;
    // Example: height 400 with content from row 37 gives (400 - 39) & ~7 = 360 rows, taken from
    // the bottom of the grid.
    const int rows = (h->height - (r + 2)) & ~7;
    if (rows <= 0) return;
    const ReldRect kept{h->height - rows, 0, h->width, rows};
    clipAndRecord(h, kept, 2 * CV_PI, 2 * CV_PI, 0);
}

void closeCircleToPlan(Circle2PlanTrans* h) {
    if (!h) return;
    // Freeing through GridTables, then adopting its nulls, clears the handle's pointers; the sizes
    // are left as they are.
    GridTables t = gridTablesOf(h);
    t.release();
    adoptTables(h, t);
}
