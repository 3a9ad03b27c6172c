/* Anti-shake levelling of an equirectangular panorama (pipeline360_api.h,
 * anti_shake.h).
 *
 * The panorama is cut into groups of rows, which the threads take in
 * turn from a shared counter. A group maps each of its rows in two passes:
 * the directions of the sampled columns are turned and converted back to
 * source positions four at a time (vector arithmetic, an arctangent
 * accurate to a few units of float precision), exactly at probe columns
 * and interpolated between them where the mapping is smooth, then every
 * position is sampled. The heading correction turns each output row left
 * by a fixed number of columns, so a group writes its finished rows
 * straight into the destination at their turned place: the result is the
 * same as rendering the whole panorama and turning it afterwards, and no
 * thread reads what another writes. Groups have a fixed size and start on
 * multiples of the sampling step, so the sampled rows, and with them the
 * output, do not depend on the number of threads. */
#include "pipeline360/anti_shake.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "imagecore/forked_job.h"
#include "imagecore/rotation_matrix.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"

namespace {

constexpr double kCoarsePi = 3.14159;
constexpr double kCoarseHalfPi = 1.570795;
constexpr double kCoarseTwoPi = 6.28318;
// Level attitudes of the two orientations, and how close counts as level.
constexpr double kLevelAngleDeg = 90.0;
constexpr double kLevelToleranceDeg = 5.0;
// The mode 2 weights: 7-bit fractions, products shifted by 14.
constexpr int kSevenBitOne = 128;
constexpr int kBilinearShift = 14;
constexpr float kEdgeNudge = 0.001f;
// How far past the last column a position between it and column 0 may lie.
constexpr float kWrapLimit = 0.9375f;
// Threads of the levelling of a rig handle's panorama.
constexpr int kAntiShakeRigThreads = 4;

using Matrix = double[3][3];

/* Rx(t) = rows (1, 0, 0), (0, cos t, -sin t), (0, sin t, cos t) is the
 * frame rotation about x by -t; Ry(t) = rows (cos t, 0, -sin t), (0, 1, 0),
 * (sin t, 0, cos t) the frame rotation about y by t. */
void rotationX(double t, Matrix R) { axisMatrix(&R[0][0], kAxisX, -t); }
void rotationY(double t, Matrix R) { axisMatrix(&R[0][0], kAxisY, t); }

// General 3 x 3 inverse by cofactors; false for a singular matrix.
bool invert(const Matrix M, Matrix out) {
    const double c00 = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    const double c01 = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    const double c02 = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    const double det = M[0][0] * c00 + M[0][1] * c01 + M[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) return false;
    const Matrix inverse = {{c00, M[0][2] * M[2][1] - M[0][1] * M[2][2], M[0][1] * M[1][2] - M[0][2] * M[1][1]},
                            {c01, M[0][0] * M[2][2] - M[0][2] * M[2][0], M[0][2] * M[1][0] - M[0][0] * M[1][2]},
                            {c02, M[0][1] * M[2][0] - M[0][0] * M[2][1], M[0][0] * M[1][1] - M[0][1] * M[1][0]}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = inverse[r][c] / det;
    return true;
}

// Panorama column of a unit direction, clamped to the picture.
double columnOfDirection(const double v[3], int width) {
    const double lat = std::asin(std::clamp(v[2], -1.0, 1.0));
    const double cosLat = std::cos(lat);
    const double ratio = cosLat > 0 ? v[0] / cosLat : 1.0;
    double lon = std::acos(std::clamp(ratio, -1.0, 1.0));
    if (v[1] < 0) lon = -lon;
    return std::clamp((kCoarsePi - lon) * (width - 1) / kCoarseTwoPi, 0.0, static_cast<double>(width - 1));
}

/* Columns each output row is turned left by: the reference direction (a
 * quarter of the width, the middle row) keeps its heading. */
int headingShift(const Matrix M, int width, int height, int startCol) {
    const int q = width / 4, r = height / 2;
    const double lon0 = kCoarsePi - kCoarseTwoPi * (q - 1) / (width - 1);
    const double lat0 = kCoarseHalfPi - kCoarsePi * (r - 1) / (height - 1);
    const double P[3] = {std::cos(lat0) * std::cos(lon0), std::cos(lat0) * std::sin(lon0), std::sin(lat0)};
    Matrix inverse;
    int offset = 0;
    if (invert(M, inverse)) {
        double turned[3];
        for (int k = 0; k < 3; ++k) turned[k] = inverse[k][0] * P[0] + inverse[k][1] * P[1] + inverse[k][2] * P[2];
        offset = static_cast<int>(columnOfDirection(turned, width) - q);
    }
    const int shift = (offset - startCol) % width;
    return shift < 0 ? shift + width : shift;
}

/* ---- Direction to source position, four columns at a time -------------- */

using cv::v_float32x4;

/* atan(small / large) for 0 <= small <= large, large > 0: a ratio above
 * tan(pi / 8) is reduced to (small - large) / (small + large) around pi / 4
 * (one division either way), then the odd polynomial of the
 * single-precision arctangent of the Cephes library. */
inline v_float32x4 atanOfRatio(const v_float32x4& small, const v_float32x4& large) {
    const v_float32x4 reduced = small > large * cv::v_setall_f32(0.41421356f);
    const v_float32x4 u = cv::v_select(reduced, small - large, small) / cv::v_select(reduced, small + large, large);
    const v_float32x4 base = cv::v_select(reduced, cv::v_setall_f32(0.78539816f), cv::v_setzero_f32());
    const v_float32x4 z = u * u;
    v_float32x4 p = cv::v_fma(cv::v_setall_f32(8.05374449538e-2f), z, cv::v_setall_f32(-1.38776856032e-1f));
    p = cv::v_fma(p, z, cv::v_setall_f32(1.99777106478e-1f));
    p = cv::v_fma(p, z, cv::v_setall_f32(-3.33329491539e-1f));
    return base + cv::v_fma(p * z, u, u);
}

// The angle of the point (x, y) with y >= 0, in [0, pi]; 0 at the origin.
inline v_float32x4 upperHalfAngle(const v_float32x4& y, const v_float32x4& x) {
    const v_float32x4 zero = cv::v_setzero_f32();
    const v_float32x4 ax = cv::v_abs(x);
    const v_float32x4 small = cv::v_min(y, ax), large = cv::v_max(y, ax);
    const v_float32x4 origin = large == zero;
    v_float32x4 a = atanOfRatio(small, cv::v_select(origin, cv::v_setall_f32(1.0f), large));
    a = cv::v_select(y > ax, cv::v_setall_f32(1.57079633f) - a, a);
    return cv::v_select(x < zero, cv::v_setall_f32(3.14159265f) - a, a);
}

/* acos(z) for z in [-1, 1]: sqrt(1 - |z|) times a polynomial of degree 7
 * (Abramowitz and Stegun 4.4.46, error below 2e-8), mirrored for z < 0;
 * |z| is held to 1 against rounding. No division. */
inline v_float32x4 arccosine(const v_float32x4& z) {
    const v_float32x4 one = cv::v_setall_f32(1.0f);
    const v_float32x4 a = cv::v_min(cv::v_abs(z), one);
    v_float32x4 p = cv::v_fma(cv::v_setall_f32(-0.0012624911f), a, cv::v_setall_f32(0.0066700901f));
    p = cv::v_fma(p, a, cv::v_setall_f32(-0.0170881256f));
    p = cv::v_fma(p, a, cv::v_setall_f32(0.0308918810f));
    p = cv::v_fma(p, a, cv::v_setall_f32(-0.0501743046f));
    p = cv::v_fma(p, a, cv::v_setall_f32(0.0889789874f));
    p = cv::v_fma(p, a, cv::v_setall_f32(-0.2145988016f));
    p = cv::v_fma(p, a, cv::v_setall_f32(1.5707963050f));
    const v_float32x4 angle = cv::v_sqrt(one - a) * p;
    return cv::v_select(z < cv::v_setzero_f32(), cv::v_setall_f32(3.14159265f) - angle, angle);
}

inline v_float32x4 negatedWhere(const v_float32x4& mask, const v_float32x4& a) {
    return cv::v_select(mask, cv::v_setzero_f32() - a, a);
}

/* Output is made in tiles of sampled columns by groups of sampled rows:
 * the tile of a group draws on a compact patch of the source, which stays
 * in cache while the group's rows are sampled. */
constexpr int kTileColumns = 256;
constexpr int kGroupRowsWanted = 64;

// Sampled rows of a group: as many steps as fit the rows wanted, at least one.
int groupSampledRows(int step) { return std::max(1, kGroupRowsWanted / step); }
// Rows of the output buffer of a worker.
int groupBufferRows(int step, int height) {
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(groupSampledRows(step)) * step, height));
}
/* Source positions are computed exactly at probe columns, every kHalfSpan
 * sampled columns, and in between taken from the parabola through a span's
 * three probes (start, middle, end of kSpan columns). The parabola's error
 * is about 0.064 times the third difference of the probes; a span is
 * interpolated when the third differences on both sides of it (with the
 * probe before and the probe after) keep that error within
 * kSpanTolerance pixels, in column and in row, and its probes do not
 * straddle the seam. Elsewhere (near the poles of the turn, across the
 * seam, at the ends of a row) the span is computed column by column. The
 * tolerance is a quarter of the resolution of the 7-bit fractions. */
constexpr int kSpan = 16;
constexpr int kHalfSpan = kSpan / 2;
constexpr float kSpanTolerance = 1.0f / 512;
constexpr float kThirdDifferenceLimit = kSpanTolerance / 0.064f;
// Probes of a tile: the one before, two per span, the end and the one after, padding to a vector.
constexpr int kTileProbes = kTileColumns / kHalfSpan + 8;

/* The worker's column data: the turned direction of every sampled column
 * on the equator (M applied to (cos lon, sin lon, 0)) and of every probe,
 * padded to whole vectors; the unclamped source positions of the tile's
 * probes and columns; and the sampling positions of the tile: source
 * column and row, and for bilinear sampling their 7-bit fractions and the
 * combined weights of the four pixels. */
struct ColumnData {
    ColumnData(float* scratch, int32_t* positions, int columns)
        : columns(columns),
          ax(scratch),
          ay(ax + padded(columns)),
          az(ay + padded(columns)),
          probeX(az + padded(columns)),
          probeY(probeX + paddedProbes(columns)),
          probeZ(probeY + paddedProbes(columns)),
          probeU(probeZ + paddedProbes(columns)),
          probeV(probeU + kTileProbes),
          rawU(probeV + kTileProbes),
          rawV(rawU + kTileColumns),
          ix(positions),
          iy(ix + kTileColumns),
          fx(iy + kTileColumns),
          fy(fx + kTileColumns),
          upperWeights(fy + kTileColumns),
          lowerWeights(upperWeights + kTileColumns) {}
    static int padded(int columns) { return (columns + 3) / 4 * 4; }
    // A tile reads up to three probes past the row's last.
    static int paddedProbes(int columns) { return padded((columns - 1) / kHalfSpan + 1) + 4; }
    // Sizes of a worker's two scratch arrays.
    static int64_t scratchFloats(int columns) {
        return 3 * (static_cast<int64_t>(padded(columns)) + paddedProbes(columns)) + 2 * (kTileProbes + kTileColumns);
    }
    static constexpr int64_t kPositionInts = 6 * kTileColumns;
    int columns;
    float *ax, *ay, *az;
    float *probeX, *probeY, *probeZ;
    float *probeU, *probeV;
    float *rawU, *rawV;
    int32_t *ix, *iy, *fx, *fy;
    // Bilinear weights of the upper and the lower row: left in the low 16 bits, right in the high.
    int32_t *upperWeights, *lowerWeights;
};

struct RowGeometry {
    int width, height, startCol;
    float poleX, poleY, poleZ;  // M's third column
    int mode;                   // AntiShakeSampling
};

/* Sampling positions of the tile's unclamped positions: source column and
 * row, and for bilinear sampling their 7-bit fractions and the combined
 * weights. Columns are clamped to the picture, moved by the start column
 * and wrapped. A bilinear position left of column 0 lies between the last
 * column and the first (it is sampled across the wrap); one on the last
 * column or row is moved 0.001 back so that its neighbour exists. The
 * positions stay within the picture (x from -1, y clamped), so the
 * truncated columns and rows stay inside it and the fractions in 0..127;
 * only a wrapped column that rounds up to the width is held below it. A
 * bilinear position is cut to 1/128 pixel in one step: x * 128 is exact
 * and not negative, so its truncation holds the column above 7 bits and
 * the fraction below. */
void storeTilePositions(const RowGeometry& g, const ColumnData& c, int count) {
    const v_float32x4 zero = cv::v_setzero_f32();
    const v_float32x4 lastX = cv::v_setall_f32(static_cast<float>(g.width - 1));
    const v_float32x4 lastY = cv::v_setall_f32(static_cast<float>(g.height - 1));
    const v_float32x4 start = cv::v_setall_f32(static_cast<float>(g.startCol));
    const v_float32x4 width = cv::v_setall_f32(static_cast<float>(g.width));
    const float *const rawU = c.rawU, *const rawV = c.rawV;
    int32_t *const ix = c.ix, *const iy = c.iy;
    auto columnAt = [&](int n) {
        const v_float32x4 x = cv::v_min(cv::v_max(cv::v_load(rawU + n), zero), lastX) + start;
        return cv::v_select(x > lastX, x - width, x);
    };
    auto rowAt = [&](int n) { return cv::v_min(cv::v_max(cv::v_load(rawV + n), zero), lastY); };
    if (g.mode != kAntiShakeBilinear) {
        for (int n = 0; n < count; n += 4) {
            cv::v_store(ix + n, cv::v_trunc(columnAt(n)));
            cv::v_store(iy + n, cv::v_trunc(rowAt(n)));
        }
        return;
    }
    const v_float32x4 nudge = cv::v_setall_f32(kEdgeNudge);
    const v_float32x4 wrapLimit = lastX + cv::v_setall_f32(kWrapLimit);
    const v_float32x4 one = cv::v_setall_f32(static_cast<float>(kSevenBitOne));
    const cv::v_int32x4 fractionMask = cv::v_setall_s32(kSevenBitOne - 1);
    const cv::v_int32x4 fractionOne = cv::v_setall_s32(kSevenBitOne);
    int32_t *const fx = c.fx, *const fy = c.fy, *const upper = c.upperWeights, *const lower = c.lowerWeights;
    for (int n = 0; n < count; n += 4) {
        v_float32x4 x = columnAt(n), y = rowAt(n);
        x = cv::v_select(x < zero, x + width, x);
        x = cv::v_min(cv::v_select(x == lastX, x - nudge, x), wrapLimit);
        y = cv::v_select(y == lastY, y - nudge, y);
        const cv::v_int32x4 fixedX = cv::v_trunc(x * one), fixedY = cv::v_trunc(y * one);
        const cv::v_int32x4 fracX = fixedX & fractionMask, fracY = fixedY & fractionMask;
        cv::v_store(ix + n, fixedX >> 7);
        cv::v_store(iy + n, fixedY >> 7);
        cv::v_store(fx + n, fracX);
        cv::v_store(fy + n, fracY);
        // The row weights (128 - fx, fx) as two 16-bit halves, scaled by each row's weight.
        const cv::v_int32x4 across = (fractionOne - fracX) | (fracX << 16);
        cv::v_store(upper + n, across * (fractionOne - fracY));
        cv::v_store(lower + n, across * fracY);
    }
}

/* The row's share of every direction: the direction of a column is its
 * equator direction times cos lat plus M's third column times sin lat. */
struct RowTerms {
    RowTerms(const RowGeometry& g, double lat)
        : cosLat(cv::v_setall_f32(static_cast<float>(std::cos(lat)))),
          poleX(cv::v_setall_f32(g.poleX * static_cast<float>(std::sin(lat)))),
          poleY(cv::v_setall_f32(g.poleY * static_cast<float>(std::sin(lat)))),
          poleZ(cv::v_setall_f32(g.poleZ * static_cast<float>(std::sin(lat)))) {}
    v_float32x4 cosLat, poleX, poleY, poleZ;
};

// Equator directions of columns or probes.
struct Directions {
    const float *x, *y, *z;
    Directions from(int first) const { return {x + first, y + first, z + first}; }
};

/* Unclamped source column u and row v of count directions (a whole number
 * of vectors) of the row. */
void exactPositions(const RowGeometry& g, const RowTerms& t, const Directions& a, int count, float* u, float* v) {
    const v_float32x4 zero = cv::v_setzero_f32();
    const v_float32x4 xScale = cv::v_setall_f32(static_cast<float>((g.width - 1) / kCoarseTwoPi));
    const v_float32x4 yScale = cv::v_setall_f32(static_cast<float>((g.height - 1) / kCoarsePi));
    const v_float32x4 pi = cv::v_setall_f32(static_cast<float>(kCoarsePi));
    const v_float32x4 halfPi = cv::v_setall_f32(static_cast<float>(kCoarseHalfPi));
    for (int n = 0; n < count; n += 4) {
        const v_float32x4 vx = cv::v_fma(cv::v_load(a.x + n), t.cosLat, t.poleX);
        const v_float32x4 vy = cv::v_fma(cv::v_load(a.y + n), t.cosLat, t.poleY);
        const v_float32x4 vz = cv::v_fma(cv::v_load(a.z + n), t.cosLat, t.poleZ);
        const v_float32x4 lat2 = cv::v_setall_f32(1.57079633f) - arccosine(vz);
        const v_float32x4 lon2 = negatedWhere(vy < zero, upperHalfAngle(cv::v_abs(vy), vx));
        cv::v_store(u + n, (pi - lon2) * xScale);
        cv::v_store(v + n, (halfPi - lat2) * yScale);
    }
}

/* Whether the probes p[-1] .. p[3] around a span (its start p[0], middle
 * p[1] and end p[2]) are smooth enough for the parabola, and spread less
 * than `spread` (across the seam they spread over the whole width). */
bool smoothAround(const float* p, float spread) {
    const float low = std::min({p[-1], p[0], p[1], p[2], p[3]}), high = std::max({p[-1], p[0], p[1], p[2], p[3]});
    const float before = p[2] - 3 * p[1] + 3 * p[0] - p[-1], after = p[3] - 3 * p[2] + 3 * p[1] - p[0];
    return high - low < spread && std::fabs(before) <= kThirdDifferenceLimit &&
           std::fabs(after) <= kThirdDifferenceLimit;
}

// The kSpan values of the parabola through p[0], p[1], p[2] (at 0, kHalfSpan and kSpan).
void fillParabola(const float* p, float* out) {
    const float h = kHalfSpan;
    const v_float32x4 start = cv::v_setall_f32(p[0]);
    const v_float32x4 slope = cv::v_setall_f32((4 * p[1] - 3 * p[0] - p[2]) / (2 * h));
    const v_float32x4 bend = cv::v_setall_f32((p[2] - 2 * p[1] + p[0]) / (2 * h * h));
    for (int k = 0; k < kSpan; k += 4) {
        const v_float32x4 x = v_float32x4(0, 1, 2, 3) + cv::v_setall_f32(static_cast<float>(k));
        cv::v_store(out + k, cv::v_fma(x, cv::v_fma(x, bend, slope), start));
    }
}

// Source positions of the sampled columns first .. first + count - 1 of the row at latitude lat.
void mapTile(const RowGeometry& g, const ColumnData& c, double lat, int first, int count) {
    const RowTerms t(g, lat);
    const Directions columns{c.ax, c.ay, c.az}, probes{c.probeX, c.probeY, c.probeZ};
    // Whole spans whose end probe lies on the row.
    const int spans = std::min(count, c.columns - 1 - first) / kSpan;
    // probeU[1 + k] and probeV[1 + k] hold the probe k places from the tile's first column.
    const int firstProbe = first / kHalfSpan, lastProbe = (c.columns - 1) / kHalfSpan;
    if (spans > 0) {
        const int from = std::max(firstProbe - 1, 0), to = std::min(firstProbe + 2 * spans + 1, lastProbe);
        const int slot = 1 + from - firstProbe;
        exactPositions(g, t, probes.from(from), ColumnData::padded(to - from + 1), c.probeU + slot, c.probeV + slot);
    }
    const float halfWidth = 0.5f * static_cast<float>(g.width);
    const float anySpread = static_cast<float>(g.width + g.height);
    for (int s = 0; s < spans; ++s) {
        float *u = c.rawU + s * kSpan, *v = c.rawV + s * kSpan;
        const int probe = firstProbe + 2 * s;
        const float *pu = c.probeU + 1 + 2 * s, *pv = c.probeV + 1 + 2 * s;
        if (probe > 0 && probe + 3 <= lastProbe && smoothAround(pu, halfWidth) && smoothAround(pv, anySpread)) {
            fillParabola(pu, u);
            fillParabola(pv, v);
        } else {
            exactPositions(g, t, columns.from(first + s * kSpan), kSpan, u, v);
        }
    }
    const int interpolated = spans * kSpan;
    if (interpolated < count)
        exactPositions(g, t, columns.from(first + interpolated), ColumnData::padded(count - interpolated),
                       c.rawU + interpolated, c.rawV + interpolated);
    storeTilePositions(g, c, count);
}

/* ---- Sampling ------------------------------------------------------------ */

/* The source with its channel count: fixed at compile time for the common
 * three channels (Channels 3), read from the picture otherwise (0). */
template <int Channels>
struct Source {
    explicit Source(const __SMatUChar& m)
        : data(m.data), step(m.step), width(m.width), height(m.height), ch(m.channels) {}
    int channels() const { return Channels > 0 ? Channels : ch; }
    const unsigned char* pixel(int row, int col) const {
        return data + static_cast<int64_t>(row) * step + static_cast<int64_t>(col) * channels();
    }
    const unsigned char* data;
    int64_t step;
    int width, height, ch;
};

// The source pixel of position n.
template <int Channels>
inline void sampleNearest(const Source<Channels>& s, const ColumnData& c, int n, unsigned char* out) {
    const unsigned char* p = s.pixel(c.iy[n], c.ix[n]);
    for (int k = 0; k < s.channels(); ++k) out[k] = p[k];
}

/* Bilinear with 7-bit weights, first along the rows, then across them
 * (the same integers as weighing the four pixels at once). */
template <int Channels>
inline void sampleBilinear(const Source<Channels>& s, const ColumnData& c, int n, unsigned char* out) {
    const int ix = c.ix[n], iy = c.iy[n], fx = c.fx[n], fy = c.fy[n];
    const int right = ix + 1 < s.width ? ix + 1 : 0;
    const int below = iy + 1 < s.height ? iy + 1 : iy;
    const unsigned char *p00 = s.pixel(iy, ix), *p01 = s.pixel(iy, right);
    const unsigned char *p10 = s.pixel(below, ix), *p11 = s.pixel(below, right);
    const int gx = kSevenBitOne - fx, gy = kSevenBitOne - fy;
    for (int k = 0; k < s.channels(); ++k) {
        const int upper = p00[k] * gx + p01[k] * fx, lower = p10[k] * gx + p11[k] * fx;
        out[k] = static_cast<unsigned char>((upper * gy + lower * fy) >> kBilinearShift);
    }
}

inline cv::v_uint8x16 fourBytes(const unsigned char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return cv::v_reinterpret_as_u8(cv::v_uint32x4(word, 0, 0, 0));
}

/* One source row's share of a three-channel bilinear sample: the left and
 * the right pixel interleaved channel by channel and weighed by the row's
 * two weights, one sum per channel. */
inline cv::v_int32x4 rowShare(const unsigned char* left, const unsigned char* right, int32_t weights) {
    cv::v_uint8x16 pairs, unused;
    cv::v_zip(fourBytes(left), fourBytes(right), pairs, unused);
    return cv::v_dotprod(cv::v_reinterpret_as_s16(cv::v_expand_low(pairs)),
                         cv::v_reinterpret_as_s16(cv::v_setall_s32(weights)));
}

/* The bilinear sample of three channels in vector arithmetic, written as
 * four bytes when the fourth belongs to a pixel written later (wide).
 * Each pixel is read as four bytes, so a sample touching the picture's
 * last pixel takes the plain way. Gives the integers of sampleBilinear:
 * the combined weights are the products of its row and column weights. */
inline void sampleBilinear3(const Source<3>& s, const ColumnData& c, int n, unsigned char* out, bool wide) {
    const int ix = c.ix[n], iy = c.iy[n];
    const int right = ix + 1 < s.width ? ix + 1 : 0;
    const int below = iy + 1 < s.height ? iy + 1 : iy;
    if (below == s.height - 1 && (ix == s.width - 1 || right == s.width - 1)) return sampleBilinear(s, c, n, out);
    const unsigned char* row0 = s.data + static_cast<int64_t>(iy) * s.step;
    const unsigned char* row1 = s.data + static_cast<int64_t>(below) * s.step;
    const cv::v_int32x4 sum = rowShare(row0 + ix * 3, row0 + right * 3, c.upperWeights[n]) +
                              rowShare(row1 + ix * 3, row1 + right * 3, c.lowerWeights[n]);
    const cv::v_int16x8 narrow = cv::v_pack(sum >> kBilinearShift, sum >> kBilinearShift);
    const uint32_t bytes = cv::v_reinterpret_as_u32(cv::v_pack_u(narrow, narrow)).get0();
    // Constant sizes: each becomes plain stores.
    if (wide)
        std::memcpy(out, &bytes, 4);
    else
        std::memcpy(out, &bytes, 3);
}

/* Where the samples of a row go: the row's column j at column j - shift,
 * with wrap-around (the heading turn; shift 0 for the group buffer). */
struct OutputRow {
    unsigned char* row;
    int shift;
    int width;
    int channels;
    unsigned char* at(int j) const {
        const int column = j - shift;
        return row + static_cast<int64_t>(column < 0 ? column + width : column) * channels;
    }
};

/* Bilinear samples from, .. to - 1 of a tile into consecutive output
 * pixels from out on. The pixel after each but the last is written next,
 * so all but the last are written as four bytes. */
void sampleRun(const Source<3>& s, const ColumnData& c, int from, int to, unsigned char* out) {
    if (from >= to) return;
    for (int n = from; n + 1 < to; ++n, out += 3) sampleBilinear3(s, c, n, out, true);
    sampleBilinear3(s, c, to - 1, out, false);
}

/* Samples the mapped positions of a tile into the output row. A sample
 * whose step x step block fits the picture is repeated over the block's
 * columns (fitsBelow: its rows follow later); mode 1 writes nothing of a
 * block that does not fit, mode 2 its first pixel. */
template <int Channels>
void sampleTile(const Source<Channels>& s, const ColumnData& c, int first, int count, int step, int mode,
                bool fitsBelow, const OutputRow& out) {
    const int ch = s.channels();
    if constexpr (Channels == 3) {
        if (step == 1 && mode == kAntiShakeBilinear) {
            // Columns before the shift wrap to the end of the output row, the rest start at its beginning.
            const int wrapped = std::clamp(out.shift - first, 0, count);
            sampleRun(s, c, 0, wrapped, out.at(first));
            sampleRun(s, c, wrapped, count, out.at(first + wrapped));
            return;
        }
    }
    for (int n = 0; n < count; ++n) {
        const int j = (first + n) * step;
        const bool fits = fitsBelow && j + step - 1 < s.width;
        unsigned char* pixel = out.at(j);
        if (mode == kAntiShakeNearest) {
            if (!fits) continue;
            sampleNearest(s, c, n, pixel);
        } else {
            sampleBilinear(s, c, n, pixel);
            if (!fits) continue;
        }
        for (int k = 1; k < step; ++k)
            std::memcpy(pixel + static_cast<int64_t>(k) * ch, pixel, static_cast<size_t>(ch));
    }
}

// Writes a rendered row into dst's row turned left by shift columns.
void writeTurnedRow(const unsigned char* rendered, __SMatUChar& d, int row, int shift) {
    const int64_t ch = d.channels;
    unsigned char* out = d.data + static_cast<int64_t>(row) * d.step;
    const int64_t tail = static_cast<int64_t>(d.width - shift) * ch;
    std::memcpy(out, rendered + shift * ch, static_cast<size_t>(tail));
    std::memcpy(out + tail, rendered, static_cast<size_t>(shift * ch));
}

// Latitude of output row i.
double rowLatitude(int i, int height) { return kCoarseHalfPi - kCoarsePi / (height - 1) * i; }

/* Renders the rows first .. end - 1 (first a multiple of the step, end one
 * too or the picture's height) tile by tile. With step 1 every sample goes
 * straight to its turned place in dst; a larger step fills the group
 * buffer, repeats each sample over its block and then writes the rows. */
template <int Channels>
void renderGroup(const _CorrectParas& p, const Source<Channels>& s, const RowGeometry& g, const ColumnData& c,
                 int first, int end) {
    const int step = p.step, columns = (s.width + step - 1) / step;
    const int64_t rowBytes = static_cast<int64_t>(s.width) * s.channels();
    auto outputRow = [&](int i) {
        if (step == 1)
            return OutputRow{p.dst->data + static_cast<int64_t>(i) * p.dst->step, p.outputShift, s.width, s.channels()};
        return OutputRow{p.blockRows + rowBytes * (i - first), 0, s.width, s.channels()};
    };
    if (step > 1) std::memset(p.blockRows, 0, static_cast<size_t>(rowBytes * (end - first)));
    for (int tile = 0; tile < columns; tile += kTileColumns) {
        const int count = std::min(kTileColumns, columns - tile);
        for (int i = first; i < end; i += step) {
            mapTile(g, c, rowLatitude(i, s.height), tile, count);
            sampleTile(s, c, tile, count, step, p.mode, i + step - 1 < s.height, outputRow(i));
        }
    }
    if (step == 1) return;
    // Whole blocks of the rows that have room below: s.width / step of them.
    const size_t covered = static_cast<size_t>(s.width / step) * static_cast<size_t>(step * s.channels());
    for (int i = first; i < end; i += step)
        for (int k = 1; k < step && i + step - 1 < s.height; ++k)
            std::memcpy(p.blockRows + rowBytes * (i - first + k), p.blockRows + rowBytes * (i - first), covered);
    for (int r = first; r < end; ++r) writeTurnedRow(p.blockRows + rowBytes * (r - first), *p.dst, r, p.outputShift);
}

template <int Channels>
void renderGroups(const _CorrectParas& p) {
    const Source<Channels> s(*p.src);
    const int step = p.step, columns = (s.width + step - 1) / step;
    const ColumnData c(p.directionScratch, p.positionScratch, columns);
    const double(*M)[3] = p.rotation;
    for (int n = 0; n < columns; ++n) {
        const double cosLon = p.cosTable[n * step], sinLon = p.sinTable[n * step];
        c.ax[n] = static_cast<float>(M[0][0] * cosLon + M[0][1] * sinLon);
        c.ay[n] = static_cast<float>(M[1][0] * cosLon + M[1][1] * sinLon);
        c.az[n] = static_cast<float>(M[2][0] * cosLon + M[2][1] * sinLon);
    }
    for (int n = 0; n * kHalfSpan < columns; ++n) {
        c.probeX[n] = c.ax[n * kHalfSpan];
        c.probeY[n] = c.ay[n * kHalfSpan];
        c.probeZ[n] = c.az[n * kHalfSpan];
    }
    const RowGeometry g{s.width,
                        s.height,
                        p.startCol,
                        static_cast<float>(M[0][2]),
                        static_cast<float>(M[1][2]),
                        static_cast<float>(M[2][2]),
                        p.mode};
    const int end = p.startRow + p.rowCount;
    const int64_t rowsPerGroup = groupBufferRows(step, s.height);
    std::atomic<int32_t> ownGroups{0};
    std::atomic<int32_t>& groups = p.nextGroup != nullptr ? *p.nextGroup : ownGroups;
    for (;;) {
        const int64_t first = p.startRow + rowsPerGroup * groups.fetch_add(1);
        if (first >= end) return;
        renderGroup(p, s, g, c, static_cast<int>(first),
                    static_cast<int>(std::min<int64_t>(first + rowsPerGroup, end)));
    }
}

/* ---- Checks and workers -------------------------------------------------- */

bool holdsPixels(const __SMatUChar* m) {
    return m != nullptr && m->data != nullptr && m->channels >= 1 &&
           static_cast<int64_t>(m->step) >= static_cast<int64_t>(m->width) * m->channels;
}

bool overlaps(const __SMatUChar& a, const __SMatUChar& b) {
    auto end = [](const __SMatUChar& m) {
        return m.data + static_cast<int64_t>(m.height - 1) * m.step + static_cast<int64_t>(m.width) * m.channels;
    };
    return a.data < end(b) && b.data < end(a);
}

// The geometry every levelling needs; anything else leaves dst unchanged.
bool levellable(const __SMatUChar* src, const __SMatUChar* dst, int step, int mode, int threads) {
    if (!holdsPixels(src) || !holdsPixels(dst)) return false;
    if (src->width < 2 || src->height < 2 || src->width > kAntiShakeMaxWidth) return false;
    if (dst->width != src->width || dst->height != src->height || dst->channels != src->channels) return false;
    if (step < 1 || threads < 1 || (mode != kAntiShakeNearest && mode != kAntiShakeBilinear)) return false;
    return !overlaps(*src, *dst);
}

void copyRows(const __SMatUChar& src, __SMatUChar& dst) {
    const size_t rowBytes = static_cast<size_t>(src.width) * static_cast<size_t>(src.channels);
    for (int y = 0; y < src.height; ++y)
        std::memcpy(dst.data + static_cast<int64_t>(y) * dst.step, src.data + static_cast<int64_t>(y) * src.step,
                    rowBytes);
}

/* Everything the workers share, and each worker's job and scratch, made
 * before any worker starts so that a running worker cannot fail. */
class Levelling {
public:
    Levelling(const __SMatUChar& src, __SMatUChar& dst, const Matrix M, int startCol, int step, int mode, int threads)
        : width_(src.width) {
        // The jobs point into this object: it stays where it was made.
        std::memcpy(M_, M, sizeof M_);
        fillColumnTables(step);
        const int rowsPerGroup = groupBufferRows(step, src.height);
        const int workers = std::min(threads, (src.height + rowsPerGroup - 1) / rowsPerGroup);
        // Step 1 writes straight into dst; a larger step needs the group buffer.
        const int64_t blockBytes =
            step > 1 ? static_cast<int64_t>(groupBufferRows(step, src.height)) * width_ * src.channels : 0;
        const int64_t scratchFloats = ColumnData::scratchFloats((width_ + step - 1) / step);
        blocks_.assign(static_cast<size_t>(blockBytes * workers), 0);
        directions_.assign(static_cast<size_t>(scratchFloats * workers), 0.0f);
        positions_.assign(static_cast<size_t>(ColumnData::kPositionInts * workers), 0);
        const int shift = headingShift(M, width_, src.height, startCol);
        for (int s = 0; s < workers; ++s)
            jobs_.push_back(_CorrectParas{&src, &dst, startCol, step, mode, M_, cosTable_.data(), sinTable_.data(), 0,
                                          src.height, &nextGroup_, shift, blocks_.data() + blockBytes * s,
                                          directions_.data() + scratchFloats * s,
                                          positions_.data() + ColumnData::kPositionInts * s});
    }

    Levelling(const Levelling&) = delete;
    Levelling& operator=(const Levelling&) = delete;

    // Workers 0 .. n - 2 on threads of their own, the last on this one.
    void run() {
        const size_t forked = jobs_.size() - 1;
        std::unique_ptr<ForkedJob[]> workers(new ForkedJob[forked]);
        for (size_t s = 0; s < forked; ++s) {
            _CorrectParas* job = &jobs_[s];
            workers[s].start([job] { kaThreadFun_AntiShake(job); });
        }
        kaThreadFun_AntiShake(&jobs_.back());
        for (size_t s = 0; s < forked; ++s) workers[s].join();
    }

private:
    void fillColumnTables(int step) {
        cosTable_.assign(static_cast<size_t>(width_), 0.0);
        sinTable_.assign(static_cast<size_t>(width_), 0.0);
        for (int j = 0; j < width_; j += step) {
            const double lon = kCoarsePi - kCoarseTwoPi / (width_ - 1) * j;
            cosTable_[j] = std::cos(lon);
            sinTable_[j] = std::sin(lon);
        }
    }

    int width_;
    Matrix M_;
    std::vector<double> cosTable_, sinTable_;
    std::vector<unsigned char> blocks_;
    std::vector<float> directions_;
    std::vector<int32_t> positions_;
    std::vector<_CorrectParas> jobs_;
    std::atomic<int32_t> nextGroup_{0};
};

bool levelRotated(const __SMatUChar* src, __SMatUChar* dst, const double* angles, int startCol, int step, int mode,
                  int threads, const char* orientation) {
    Matrix M;
    if (!levellable(src, dst, step, mode, threads)) return false;
    if (!antiShakeRotation(angles, antiShakeOrientation(orientation), M)) return false;
    const int start = ((startCol % src->width) + src->width) % src->width;
    Levelling(*src, *dst, M, start, step, mode, threads).run();
    return true;
}

// True when dst was written: copied (level within 5 degrees) or rotated.
bool levelPanorama(const __SMatUChar* src, __SMatUChar* dst, const double* angles, int startCol, int step, int mode,
                   int threads, const char* orientation) {
    const int o = antiShakeOrientation(orientation);
    if (angles == nullptr || (o != 1 && o != 2)) return false;
    const double level = o == 1 ? -kLevelAngleDeg : kLevelAngleDeg;
    if (std::fabs(level - angles[1]) < kLevelToleranceDeg) {
        if (!levellable(src, dst, step, mode, threads)) return false;
        copyRows(*src, *dst);
        return true;
    }
    return levelRotated(src, dst, angles, startCol, step, mode, threads, orientation);
}

}  // namespace

bool antiShakeRotation(const double* angles, int orientation, double M[3][3]) {
    if (angles == nullptr || !std::isfinite(angles[1]) || !std::isfinite(angles[2])) return false;
    if (orientation != 1 && orientation != 2) return false;
    double a = kCoarsePi * angles[1] / 180.0, b = kCoarsePi * angles[2] / 180.0;
    const double c = orientation == 1 ? kCoarseHalfPi : -kCoarseHalfPi;
    if (!(std::fabs(b) < kCoarseHalfPi)) {
        // Past a quarter turn of b the same attitude is reached from the other side.
        const bool bFirst = orientation == 1 ? a <= 0 : a >= 0;
        if (orientation == 1)
            a = bFirst ? -a - kCoarsePi : kCoarsePi - a;
        else
            a = bFirst ? kCoarsePi - a : -kCoarsePi - a;
        b += bFirst ? -kCoarsePi : kCoarsePi;
    }
    Matrix Rc, Rb, Ra, partial;
    rotationX(c, Rc);
    rotationY(b, Rb);
    rotationX(a, Ra);
    kaMatrixMultiplyAntiShake(Rc, Rb, partial);
    kaMatrixMultiplyAntiShake(partial, Ra, M);
    return true;
}

int antiShakeOrientation(const char* text) { return text != nullptr ? std::atoi(text) : 0; }

void kaAntiShake(_CorrectParas* p) {
    if (p->src->channels == 3)
        renderGroups<3>(*p);
    else
        renderGroups<0>(*p);
}

void* kaThreadFun_AntiShake(void* params) {
    try {
        kaAntiShake(static_cast<_CorrectParas*>(params));
    } catch (...) {
    }
    return nullptr;
}

void kaMatrixMultiplyAntiShake(const double A[3][3], const double B[3][3], double C[3][3]) {
    if (A != nullptr && B != nullptr && C != nullptr) multiply3(&A[0][0], &B[0][0], &C[0][0]);
}

void kaAntiShakeThread(const __SMatUChar* src, __SMatUChar* dst, const double* angles, int startCol, int step, int mode,
                       int threads, const char* orientation) {
    guardedVoid([&] { levelRotated(src, dst, angles, startCol, step, mode, threads, orientation); });
}

void kaAntiShakeThreadBig(const __SMatUChar* src, __SMatUChar* dst, const double* angles, int startCol, int step,
                          int mode, int threads, const char* orientation) {
    guardedVoid([&] { levelPanorama(src, dst, angles, startCol, step, mode, threads, orientation); });
}

void AntiShake_rr(Stitching360* h, const double* angles, unsigned char* img, int stride, const char* orientation) {
    guardedVoid([&] {
        if (h == nullptr || img == nullptr) return;
        const int start = FirstLieOfFirstCam(h);
        if (start < 0) return;
        __SMatUChar panorama{img, stride, h->panoWidth, h->panoHeight, 3};
        if (!holdsPixels(&panorama) || panorama.height < 1) return;
        const int64_t rowBytes = static_cast<int64_t>(panorama.width) * 3;
        std::unique_ptr<unsigned char[]> levelled(new unsigned char[static_cast<size_t>(rowBytes * panorama.height)]);
        __SMatUChar destination{levelled.get(), static_cast<int32_t>(rowBytes), panorama.width, panorama.height, 3};
        if (levelPanorama(&panorama, &destination, angles, start, 1, kAntiShakeBilinear, kAntiShakeRigThreads,
                          orientation))
            copyRows(destination, panorama);
    });
}
