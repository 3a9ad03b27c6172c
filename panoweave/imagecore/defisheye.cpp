/*
 * Builds remap charts from a fisheye lens picture to rectangular layouts and applies them to YUV
 * 4:2:0 frames. Each builder takes a direction of the output layout, rotates it by the
 * yaw/pitch/roll matrix, measures its angle from the optical axis, turns that angle into a lens
 * radius (a fixed model or the polynomial polijisuan) and stores the resulting picture point in
 * floatMap, and in map when that table exists. Points outside the lens or the 4-pixel border get
 * the no-source marker. Packed charts fill only the pixels inside the margins, row by row, and
 * processFisheyeC reads them in the same order. The rotate, clip and row-clearing helpers edit a
 * built chart in place, and closeFisheyeC frees all of it.
 */
#include "imagecore/defisheye.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagecore/interp_kernels.h"
#include "imagecore/memory.h"
#include "imagecore/rotation_matrix.h"

namespace {

// Below this angle a direction counts as on-axis and its raw offset is kept, so nothing is divided
// by a length near zero.
constexpr double kOnAxis = 1e-10;
constexpr int kSafetyBorder = 4;  // lens points this close to the picture border have no source

// Pair tables of a chart of width x height pixels, on huge pages.
template <typename T>
T* allocPairs(int width, int height) {
    // Zero or negative sizes give no table. calloc zeroes the memory, so a pair that is never
    // written reads (0, 0).
    if (width <= 0 || height <= 0) return nullptr;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * 2;
    T* table = static_cast<T*>(std::calloc(count, sizeof(T)));
    adviseLargeTable(table, count * sizeof(T));
    return table;
}

size_t pairCount(const fisheyeC_t* fc) { return static_cast<size_t>(fc->width) * static_cast<size_t>(fc->height); }

// Example: 3 becomes 4, and 4 stays 4.
int roundUpEven(int m) { return (m + 1) & ~1; }

// Angle of the lens-frame direction q from the optical axis; `unit` is the
// length of q; rays behind the lens plane reach past 90 degrees.
double angleFromAxis(const double* q, double unit) {
    // d is capped at unit so that rounding cannot push asin's argument above 1. Example: q = (1,
    // 0, -1) with unit sqrt 2 gives s = pi/4, and because q lies behind the plane the result is
    // 3pi/4.
    const double d = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    const double s = std::asin(std::min(d, unit) / unit);
    return q[2] >= 0 ? s : CV_PI - s;
}

// Offsets the lens-frame direction q to the picture point at radius rho.
void lensPoint(const fisheyeC_t* fc, const double* q, double alpha, double rho, double* x, double* y) {
    const double d = std::sqrt(q[0] * q[0] + q[1] * q[1]);
    double dx = q[0], dy = q[1];
    // The lateral direction is rescaled to length rho. Near the axis, or when d is 0, the raw
    // offset is used instead.
    if (std::fabs(alpha) >= kOnAxis && d > 0) {
        dx = q[0] * rho / d;
        dy = q[1] * rho / d;
    }
    *x = dx + fc->centerX;
    *y = dy + fc->centerY;
}

bool insideSafetyBorder(const fisheyeC_t* fc, double x, double y) {
    // The upper bounds are strict: with srcWidth 640, x must lie in [4, 636).
    return x >= kSafetyBorder && y >= kSafetyBorder && x < fc->srcWidth - kSafetyBorder &&
           y < fc->srcHeight - kSafetyBorder;
}

void setNoSource(uint16_t* map, float* floatMap, size_t k) {
    // map may be absent, because sphere-band charts keep only floatMap.
    if (map) map[2 * k] = map[2 * k + 1] = kNoSourceIndex;
    floatMap[2 * k] = floatMap[2 * k + 1] = kNoSourceFloat;
}

// Stores a lens point in both tables (no source outside the safety border).
void storePoint(const fisheyeC_t* fc, uint16_t* map, float* floatMap, size_t k, double x, double y) {
    if (!insideSafetyBorder(fc, x, y)) {
        setNoSource(map, floatMap, k);
        return;
    }
    floatMap[2 * k] = static_cast<float>(x);
    floatMap[2 * k + 1] = static_cast<float>(y);
    if (map) {
        // The integer table keeps the truncated position; the fraction survives only in floatMap.
        map[2 * k] = static_cast<uint16_t>(static_cast<int>(x));
        map[2 * k + 1] = static_cast<uint16_t>(static_cast<int>(y));
    }
}

// A packed chart fills the first inner pairs; the tail holds no-source markers.
void markTailNoSource(fisheyeC_t* fc, size_t filled) {
    // k counts only pixels inside the margins, so the filled pairs take the front of the table and
    // the remaining width x height - k pairs are marked.
    for (size_t k = filled; k < pairCount(fc); ++k) setNoSource(fc->map, fc->floatMap, k);
}

// A rebuild replaces the charts of an earlier build instead of leaking them.
void releaseCharts(fisheyeC_t* fc) {
    std::free(fc->map);
    std::free(fc->floatMap);
    fc->map = nullptr;
    fc->floatMap = nullptr;
}

// Allocates both tables of a chart with margins (rounded up to even).
bool openPackedTables(fisheyeC_t* fc) {
    // Margins are rounded before use: marginX 3 becomes 4, so a 100-wide chart has 92 inner
    // columns.
    fc->marginX = roundUpEven(fc->marginX);
    fc->marginY = roundUpEven(fc->marginY);
    releaseCharts(fc);
    fc->map = allocPairs<uint16_t>(fc->width, fc->height);
    fc->floatMap = allocPairs<float>(fc->width, fc->height);
    if (fc->map && fc->floatMap) return true;
    // A failed allocation frees everything, coeffTable included, and leaves the handle empty.
    closeFisheyeC(fc);
    return false;
}

// Ring-to-rectangle chart; thetaOfRow gives the angle from the axis of a row.
template <typename ThetaOfRow>
void buildRingChart(fisheyeC_t* fc, const double* coeffs, double maxAngleDeg, ThetaOfRow thetaOfRow) {
    if (!fc || !coeffs) return;
    fc->coeffTable = nullptr;
    if (!openPackedTables(fc)) return;
    // A is the largest angle from the axis in radians; R is the lens radius in pixels.
    const double A = maxAngleDeg * CV_PI / 180, R = fc->radius;
    double M[9];
    GenerateMatrix(M, fc->yaw, fc->pitch, fc->roll);
    size_t k = 0;
    for (int i = fc->marginY; i < fc->height - fc->marginY; ++i) {
        // The row's angle is clamped to [0, A].
        const double theta = std::clamp(thetaOfRow(A, i), 0.0, A);
        for (int j = fc->marginX; j < fc->width - fc->marginX; ++j, ++k) {
            // phi falls from 2pi at column 0 to 0 at the last column and is then shifted by pi/2.
            // Example: in a 361-wide chart, column 180 gives pi + pi/2.
            const double phi = std::clamp(2 * CV_PI - 2 * CV_PI * j / (fc->width - 1), 0.0, 2 * CV_PI) + CV_PI / 2;
            const double p[3] = {R * std::sin(theta) * std::cos(phi), R * std::sin(theta) * std::sin(phi),
                                 R * std::cos(theta)};
            double q[3];
            Rotation(M, p, q);
            const double alpha = angleFromAxis(q, R);
            // A direction that the rotation turns beyond the largest angle falls outside the lens
            // circle.
            if (alpha > A) {
                setNoSource(fc->map, fc->floatMap, k);
                continue;
            }
            double x, y;
            lensPoint(fc, q, alpha, R * polijisuan(alpha, coeffs), &x, &y);
            storePoint(fc, fc->map, fc->floatMap, k, x, y);
        }
    }
    markTailNoSource(fc, k);
}

// Latitude of a band row: pi on the top row, falling towards 0 at the bottom.
double bandTheta(const fisheyeC_t* fc, int row) {
    // Example with height 100: row 0 gives pi/2 + pi/2 = pi, and row 50 gives pi/2.
    return std::clamp(CV_PI / 2 - CV_PI * (row - fc->height / 2) / fc->height, 0.0, CV_PI);
}

// Longitude of a band column: b at the left column, a at the right.
double bandPhi(const fisheyeC_t* fc, double a, double b, int col) {
    // std::clamp requires a <= b, which holds while halfFovDeg is at most 90. Example: a = pi/4, b
    // = 3pi/4 and width 101 give pi/2 at column 50.
    return std::clamp(b + (a - b) * col / (fc->width - 1), a, b);
}

// Lens-picture point of the unit band direction p.
void bandDirectionToLens(const double* M, const fisheyeC_t* fc, const double* coeffs, const double* p, double* x,
                         double* y) {
    double q[3];
    Rotation(M, p, q);
    // Band directions have unit length, so the angle is measured against a unit of 1.
    const double alpha = angleFromAxis(q, 1.0);
    lensPoint(fc, q, alpha, fc->radius * polijisuan(alpha, coeffs), x, y);
}

class openFisheyeC_Non180_coreInvoker : public cv::ParallelLoopBody {
public:
    openFisheyeC_Non180_coreInvoker(fisheyeC_t* fc, double* coeffs, double halfFovDeg)
        : fc_(fc), coeffs_(coeffs), halfFovDeg_(halfFovDeg) {}
    void operator()(const cv::Range& rows) const override {
        // Each slice fills only its own rows of floatMap, so parallel slices never write the same
        // pairs.
        openFisheyeC_Non180_core(fc_, coeffs_, halfFovDeg_, rows.start, rows.end);
    }

private:
    fisheyeC_t* fc_;
    double* coeffs_;
    double halfFovDeg_;
};

// Source point of an inner chart pixel; false when it has none that the
// kernel can sample inside the source planes.
bool sourceOf(const float* floatMap, size_t k, const frame_t* src, bool bicubic, int* sx, int* sy, float* fx,
              float* fy) {
    *fx = floatMap[2 * k];
    *fy = floatMap[2 * k + 1];
    // The negated comparisons also reject NaN, and anything at or above kNoSourceLimit counts as
    // no source.
    if (!(*fx < kNoSourceLimit) || !(*fy < kNoSourceLimit) || *fx < 0 || *fy < 0) return false;
    *sx = static_cast<int>(*fx);
    *sy = static_cast<int>(*fy);
    // The bicubic kernel needs one pixel before and two after in range, so sx must lie in [1,
    // width - 3]; nearest sampling accepts [0, width - 1].
    const int lo = bicubic ? 1 : 0, hiPad = bicubic ? 2 : 0;
    return *sx >= lo && *sy >= lo && *sx + hiPad < src->width && *sy + hiPad < src->height;
}

}  // namespace

double polijisuan(double t, const double* c) {
    // A quintic in t with constant term c[5], so c needs six entries.
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    return c[0] * t + c[1] * t2 + c[2] * t3 + c[3] * t4 + c[4] * t5 + c[5];
}

// Every fixed model maps 90 degrees to radius. Example: equidistant at theta = pi/4 gives radius /
// 2.
double lensRadius(int model, double theta, double radius, const double* coeffs) {
    switch (model) {
        case kLensStereographic:
            return radius * std::tan(theta / 2);
        case kLensOrthographic:
            return radius * std::sin(theta);
        case kLensEquidistant:
            return radius * theta / (CV_PI / 2);
        case kLensEquisolid:
            return radius * std::sin(theta / 2) / std::sin(CV_PI / 4);
        case kLensPolynomial:
            return radius * polijisuan(theta, coeffs);
        default:
            return radius * theta / (CV_PI / 2);  // undefined model: treated as equidistant
    }
}

void sphereBandPoint(const double* M, const fisheyeC_t* fc, const double* coeffs, double a, double b, int row, int col,
                     double* x, double* y) {
    const double theta = bandTheta(fc, row), phi = bandPhi(fc, a, b, col);
    // The band's vertical axis is y (cos theta); x and z come from phi around it.
    const double p[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    bandDirectionToLens(M, fc, coeffs, p, x, y);
}

void bandColumnAngles(const fisheyeC_t* fc, double a, double b, double* cosPhi, double* sinPhi) {
    // Column angles depend only on the column, so they are computed once for the whole chart.
    for (int j = 0; j < fc->width; ++j) {
        const double phi = bandPhi(fc, a, b, j);
        cosPhi[j] = std::cos(phi);
        sinPhi[j] = std::sin(phi);
    }
}

void sphereBandRow(const double* M, const fisheyeC_t* fc, const double* coeffs, int row, const double* cosPhi,
                   const double* sinPhi, float* xy) {
    const double theta = bandTheta(fc, row);
    // theta is constant along a row, so its sine and cosine are taken once per row.
    const double sinTheta = std::sin(theta), cosTheta = std::cos(theta);
    for (int j = 0; j < fc->width; ++j) {
        const double p[3] = {sinTheta * cosPhi[j], cosTheta, sinTheta * sinPhi[j]};
        double x, y;
        bandDirectionToLens(M, fc, coeffs, p, &x, &y);
        xy[2 * j] = static_cast<float>(x);
        xy[2 * j + 1] = static_cast<float>(y);
    }
}

void openFisheyeC(fisheyeC_t* fc, int model, double* coeffs) {
    // Only the polynomial model needs coeffs. The tables are reallocated before any pixel is
    // written.
    if (!fc || (model == kLensPolynomial && !coeffs) || !openPackedTables(fc)) return;
    const double R = fc->radius;
    double M[9];
    GenerateMatrix(M, fc->yaw, fc->pitch, fc->roll);
    size_t k = 0;
    for (int i = fc->marginY; i < fc->height - fc->marginY; ++i) {
        // theta and phi each span pi around pi/2, covering the half-sphere in front.
        const double theta = std::clamp(CV_PI / 2 - CV_PI * (i - fc->height / 2) / fc->width, 0.0, CV_PI);
        for (int j = fc->marginX; j < fc->width - fc->marginX; ++j, ++k) {
            const double phi = std::clamp(CV_PI / 2 - CV_PI * (j - fc->width / 2) / fc->width, 0.0, CV_PI);
            const double p[3] = {R * std::sin(theta) * std::cos(phi), R * std::cos(theta),
                                 R * std::sin(theta) * std::sin(phi)};
            double q[3];
            Rotation(M, p, q);
            // Points that the rotation turns behind the lens plane (q[2] < 0) get no source.
            if (q[2] < 0) {
                setNoSource(fc->map, fc->floatMap, k);
                continue;
            }
            const double alpha = angleFromAxis(q, R);
            double x, y;
            lensPoint(fc, q, alpha, lensRadius(model, alpha, R, coeffs), &x, &y);
            storePoint(fc, fc->map, fc->floatMap, k, x, y);
        }
    }
    markTailNoSource(fc, k);
}

void openFisheyeC_Non180_core(fisheyeC_t* fc, double* coeffs, double halfFovDeg, int firstRow, int endRow) {
    // The band spans longitudes a to b around pi/2: halfFovDeg 60 gives a = pi/6 and b = 5pi/6.
    const double a = (90 - halfFovDeg) * CV_PI / 180, b = CV_PI - a;
    double M[9];
    GenerateMatrix(M, fc->yaw, fc->pitch, fc->roll);
    std::vector<double> cosPhi(fc->width), sinPhi(fc->width);
    bandColumnAngles(fc, a, b, cosPhi.data(), sinPhi.data());
    // The row range is clipped to the chart, so a slice past its end does nothing.
    for (int i = std::max(firstRow, 0); i < std::min(endRow, fc->height); ++i) {
        // sphereBandRow writes the raw points in place; storePoint then checks the border and
        // replaces any pair outside it with the marker.
        float* row = fc->floatMap + static_cast<size_t>(i) * fc->width * 2;
        sphereBandRow(M, fc, coeffs, i, cosPhi.data(), sinPhi.data(), row);
        for (int j = 0; j < fc->width; ++j) {
            const size_t k = static_cast<size_t>(i) * fc->width + j;
            storePoint(fc, nullptr, fc->floatMap, k, row[2 * j], row[2 * j + 1]);
        }
    }
}

void openFisheyeC_Non180(fisheyeC_t* fc, int /*model*/, double* coeffs, double halfFovDeg) {
    if (!fc || !coeffs) return;
    // Only floatMap is rebuilt here; map is left as it was.
    std::free(fc->floatMap);
    fc->floatMap = allocPairs<float>(fc->width, fc->height);
    fillSphereBandChart(fc, coeffs, halfFovDeg);
}

void fillSphereBandChart(fisheyeC_t* fc, double* coeffs, double halfFovDeg) {
    if (!fc || !coeffs || !fc->floatMap) return;
    // The stripe count equals OpenCV's thread count.
    cv::parallel_for_(cv::Range(0, fc->height), openFisheyeC_Non180_coreInvoker(fc, coeffs, halfFovDeg),
                      cv::getNumThreads());
}

void openFisheyeC_rectangle(fisheyeC_t* fc, int /*model*/, double* coeffs, double maxAngleDeg) {
    const int rows = fc ? fc->height : 0;
    // The top row lies on the axis (angle 0) and the bottom row at A.
    buildRingChart(fc, coeffs, maxAngleDeg, [rows](double A, int i) { return A * i / (rows - 1); });
}

void JiaoZhengChartMake_1_Camera(fisheyeC_t* fc, int /*model*/, double* coeffs, double maxAngleDeg) {
    const int rows = fc ? fc->height : 0;
    // Reversed order: the top row lies at A and the bottom row on the axis.
    buildRingChart(fc, coeffs, maxAngleDeg, [rows](double A, int i) { return A - A * i / (rows - 1); });
}

int processFisheyeC(fisheyeC_t* fc, frame_t* src, frame_t* dst, bool bicubic) {
    if (!fc || !fc->floatMap || !src || !dst) return -1;
    const int innerW = fc->width - 2 * fc->marginX, innerH = fc->height - 2 * fc->marginY;
    if (innerW <= 0 || innerH <= 0) return -1;
    // With margins, dst is first shrunk by twice each margin; a nonzero setNewSize result aborts
    // the call.
    if ((fc->marginX || fc->marginY) && setNewSize(dst, dst->width - 2 * fc->marginX, dst->height - 2 * fc->marginY))
        return -1;
    if (dst->width < innerW || dst->height < innerH) return -1;
    for (int r = 0; r < innerH; ++r) {
        unsigned char* outY = dst->Y + static_cast<size_t>(r) * dst->strideY;
        // Chroma is written only on even rows and even columns, one sample for each 2x2 block.
        const bool chromaRow = (r % 2 == 0) && r / 2 < dst->height / 2;
        for (int c = 0; c < innerW; ++c) {
            const size_t k = static_cast<size_t>(r) * innerW + c;
            int sx, sy;
            float fx, fy;
            // A pixel without a usable source keeps whatever dst already held.
            if (!sourceOf(fc->floatMap, k, src, bicubic, &sx, &sy, &fx, &fy)) continue;
            if (bicubic) {
                int8_t w[8];
                GetCoeff(w, fx, fy);
                outY[c] = interpPix(src->Y, src->strideY, static_cast<short>(sx), static_cast<short>(sy), w);
            } else {
                outY[c] = src->Y[static_cast<size_t>(sy) * src->strideY + sx];
            }
            if (!chromaRow || c % 2 != 0 || c / 2 >= dst->width / 2) continue;
            // Chroma is taken by nearest sample from the block that holds (sx, sy).
            if ((sy >> 1) >= src->height / 2 || (sx >> 1) >= src->width / 2) continue;
            const size_t from = static_cast<size_t>(sy >> 1) * src->strideUV + (sx >> 1);
            const size_t to = static_cast<size_t>(r / 2) * dst->strideUV + c / 2;
            dst->U[to] = src->U[from];
            dst->V[to] = src->V[from];
        }
    }
    return 0;
}

int NiShiZhengChart(fisheyeC_t* fc, int dir) {
    if (!fc || dir != 1 || fc->width <= 0 || fc->height <= 0) return -1;
    // The chart is turned by 90 degrees. Output (i, j) takes input row j, column oldWidth - 1 - i;
    // with an old size of 4 x 2, new (0, 0) takes old row 0, column 3.
    const int newW = fc->height, newH = fc->width;
    uint16_t* map = fc->map ? allocPairs<uint16_t>(newW, newH) : nullptr;
    float* floatMap = fc->floatMap ? allocPairs<float>(newW, newH) : nullptr;
    // If any allocation fails, the chart is left unchanged.
    if ((fc->map && !map) || (fc->floatMap && !floatMap)) {
        std::free(map);
        std::free(floatMap);
        return -1;
    }
    for (int i = 0; i < newH; ++i) {
        for (int j = 0; j < newW; ++j) {
            const size_t to = static_cast<size_t>(i) * newW + j;
            const size_t from = static_cast<size_t>(j) * fc->width + (newH - 1 - i);
            for (int e = 0; e < 2; ++e) {
                if (map) map[2 * to + e] = fc->map[2 * from + e];
                if (floatMap) floatMap[2 * to + e] = fc->floatMap[2 * from + e];
            }
        }
    }
    const size_t pairs = pairCount(fc);
    // The pair count does not change, so the result is copied back into the existing buffers and
    // the temporary tables are freed.
    if (map) std::memcpy(fc->map, map, pairs * 2 * sizeof(uint16_t));
    if (floatMap) std::memcpy(fc->floatMap, floatMap, pairs * 2 * sizeof(float));
    std::free(map);
    std::free(floatMap);
    fc->width = newW;
    fc->height = newH;
    return 0;
}

int clip_struct_yuyan_(fisheyeC_t* fc, int x0, int newWidth) {
    // The sum is computed in long so that the range check cannot overflow int.
    if (!fc || x0 < 0 || newWidth <= 0 || static_cast<long>(x0) + newWidth > fc->width) return -1;
    uint16_t* map = fc->map ? allocPairs<uint16_t>(newWidth, fc->height) : nullptr;
    float* floatMap = fc->floatMap ? allocPairs<float>(newWidth, fc->height) : nullptr;
    if ((fc->map && !map) || (fc->floatMap && !floatMap)) {
        std::free(map);
        std::free(floatMap);
        return -1;
    }
    for (int r = 0; r < fc->height; ++r) {
        const size_t from = (static_cast<size_t>(r) * fc->width + x0) * 2;
        const size_t to = static_cast<size_t>(r) * newWidth * 2;
        if (map) std::memcpy(map + to, fc->map + from, static_cast<size_t>(newWidth) * 2 * sizeof(uint16_t));
        if (floatMap)
            std::memcpy(floatMap + to, fc->floatMap + from, static_cast<size_t>(newWidth) * 2 * sizeof(float));
    }
    std::free(fc->map);
    std::free(fc->floatMap);
    fc->map = map;
    fc->floatMap = floatMap;
    fc->width = newWidth;
    return 0;
}

int RemoveHoriUnuseFC(fisheyeC_t* fc) {
    if (!fc || !fc->map || fc->width <= 0 || fc->height <= 0) return -1;
    // The middle row is scanned outward from the centre; the first no-source column on each side
    // bounds the columns that are kept.
    const uint16_t* row = fc->map + static_cast<size_t>(fc->height / 2) * fc->width * 2;
    const int mid = fc->width / 2;
    int left = 0, right = fc->width;
    for (int c = mid; c >= 0; --c) {
        if (row[2 * c] == kNoSourceIndex) {
            left = c + 1;
            break;
        }
    }
    for (int c = mid; c < fc->width; ++c) {
        if (row[2 * c] == kNoSourceIndex) {
            right = c;
            break;
        }
    }
    // The width is rounded down to even: left 10 and right 101 keep 90 columns. If the centre
    // column has no source, the width is not positive and the clip is refused.
    return clip_struct_yuyan_(fc, left, (right - left) & ~1);
}

int DeletePartChart(fisheyeC_t* fc, int deg) {
    if (!fc || !fc->floatMap) return 0;
    // Each side loses deg/180 of the height: 20 degrees of 900 rows clears the top 100 and bottom
    // 100 rows. The return value is that count per side.
    const int n = std::clamp(static_cast<int>(static_cast<long long>(fc->height) * deg / 180), 0, fc->height);
    for (int r = 0; r < n; ++r) {
        for (int row : {r, fc->height - 1 - r}) {
            float* p = fc->floatMap + static_cast<size_t>(row) * fc->width * 2;
            std::fill(p, p + static_cast<size_t>(fc->width) * 2, kNoSourceFloat);
        }
    }
    return n;
}

void closeFisheyeC(fisheyeC_t* fc) {
    if (!fc) return;
    std::free(fc->map);
    std::free(fc->coeffTable);
    std::free(fc->floatMap);
    fc->map = nullptr;
    fc->coeffTable = nullptr;
    fc->floatMap = nullptr;
}

void closeFisheyeC_IntergerInfo(fisheyeC_t* fc) {
    if (!fc) return;
    // Only the integer table is freed; floatMap stays, and that is the only table processFisheyeC
    // reads.
    std::free(fc->map);
    fc->map = nullptr;
}
