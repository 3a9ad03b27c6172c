/* Anti-shake levelling of an equirectangular panorama (pipeline360_api.h,
 * anti_shake.h).
 *
 * The panorama is cut into stripes of rows, one per thread. A stripe maps
 * each of its rows in two passes: the directions of all sampled columns are
 * turned and converted back to source positions four at a time (vector
 * arithmetic, an arctangent accurate to a few units of float precision),
 * then every position is sampled. The heading correction turns each output
 * row left by a fixed number of columns, so a stripe writes its finished
 * rows straight into the destination at their turned place: the result is
 * the same as rendering the whole panorama and turning it afterwards, and
 * no stripe reads what another writes. Stripes start on multiples of the
 * sampling step, so the sampled rows, and with them the output, do not
 * depend on the number of threads. */
#include "pipeline360/anti_shake.h"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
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

constexpr double kPi = 3.14159;
constexpr double kHalfPi = 1.570795;
constexpr double kTwoPi = 6.28318;
// Level attitudes of the two orientations, and how close counts as level.
constexpr double kLevelAngleDeg = 90.0;
constexpr double kLevelToleranceDeg = 5.0;
// The mode 2 weights: 7-bit fractions, products shifted by 14.
constexpr int kFractionOne = 128;
constexpr int kBilinearShift = 14;
constexpr float kEdgeNudge = 0.001f;
// How far past the last column a position between it and column 0 may lie.
constexpr float kWrapLimit = 0.9375f;
// Stripes of the levelling of a rig handle's panorama.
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
    return std::clamp((kPi - lon) * (width - 1) / kTwoPi, 0.0, static_cast<double>(width - 1));
}

/* Columns each output row is turned left by: the reference direction (a
 * quarter of the width, the middle row) keeps its heading. */
int headingShift(const Matrix M, int width, int height, int startCol) {
    const int q = width / 4, r = height / 2;
    const double lon0 = kPi - kTwoPi * (q - 1) / (width - 1);
    const double lat0 = kHalfPi - kPi * (r - 1) / (height - 1);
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
// Rows of the output buffer of a stripe.
int groupBufferRows(int step, int height) {
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(groupSampledRows(step)) * step, height));
}
/* The stripe's column data: the turned direction of every sampled column
 * on the equator (M applied to (cos lon, sin lon, 0)), padded to whole
 * vectors, and the sampling positions of the tile being mapped: source
 * column and row, and their 7-bit fractions for bilinear sampling. */
struct ColumnData {
    ColumnData(float* directions, int32_t* positions, int columns)
        : ax(directions),
          ay(ax + padded(columns)),
          az(ay + padded(columns)),
          ix(positions),
          iy(ix + kTileColumns),
          fx(iy + kTileColumns),
          fy(fx + kTileColumns) {}
    static int padded(int columns) { return (columns + 3) / 4 * 4; }
    // Sizes of a stripe's two scratch arrays.
    static int64_t directionFloats(int columns) { return 3 * static_cast<int64_t>(padded(columns)); }
    static constexpr int64_t kPositionInts = 4 * kTileColumns;
    float *ax, *ay, *az;
    int32_t *ix, *iy, *fx, *fy;
};

struct RowGeometry {
    int width, height, startCol;
    float poleX, poleY, poleZ;  // M's third column
    int mode;                   // AntiShakeSampling
};

/* Source column and row of the positions, with the fractions of bilinear
 * sampling. A bilinear position left of column 0 lies between the last
 * column and the first (it is sampled across the wrap); one on the last
 * column or row is moved 0.001 back so that its neighbour exists. The
 * positions arrive within the picture (x from -1, y clamped), so the
 * truncated columns and rows stay inside it and the fractions in 0..127;
 * only a wrapped column that rounds up to the width is held below it. */
void storePositions(const RowGeometry& g, const ColumnData& c, int n, v_float32x4 x, v_float32x4 y) {
    const v_float32x4 lastX = cv::v_setall_f32(static_cast<float>(g.width - 1));
    const v_float32x4 nudge = cv::v_setall_f32(kEdgeNudge);
    const bool bilinear = g.mode == kAntiShakeBilinear;
    if (bilinear) {
        x = cv::v_select(x < cv::v_setzero_f32(), x + cv::v_setall_f32(static_cast<float>(g.width)), x);
        x = cv::v_select(x == lastX, x - nudge, x);
        x = cv::v_min(x, lastX + cv::v_setall_f32(kWrapLimit));
        y = cv::v_select(y == cv::v_setall_f32(static_cast<float>(g.height - 1)), y - nudge, y);
    }
    const cv::v_int32x4 ix = cv::v_trunc(x), iy = cv::v_trunc(y);
    cv::v_store(c.ix + n, ix);
    cv::v_store(c.iy + n, iy);
    if (!bilinear) return;
    const v_float32x4 one = cv::v_setall_f32(static_cast<float>(kFractionOne));
    cv::v_store(c.fx + n, cv::v_trunc((x - cv::v_cvt_f32(ix)) * one));
    cv::v_store(c.fy + n, cv::v_trunc((y - cv::v_cvt_f32(iy)) * one));
}

// Source positions of the sampled columns first .. first + count - 1 of the row at latitude lat.
void mapTile(const RowGeometry& g, const ColumnData& c, double lat, int first, int count) {
    const v_float32x4 cosLat = cv::v_setall_f32(static_cast<float>(std::cos(lat)));
    const v_float32x4 sinLat = cv::v_setall_f32(static_cast<float>(std::sin(lat)));
    const v_float32x4 poleX = cv::v_setall_f32(g.poleX) * sinLat, poleY = cv::v_setall_f32(g.poleY) * sinLat,
                      poleZ = cv::v_setall_f32(g.poleZ) * sinLat;
    const v_float32x4 zero = cv::v_setzero_f32();
    const v_float32x4 xScale = cv::v_setall_f32(static_cast<float>((g.width - 1) / kTwoPi));
    const v_float32x4 yScale = cv::v_setall_f32(static_cast<float>((g.height - 1) / kPi));
    const v_float32x4 pi = cv::v_setall_f32(static_cast<float>(kPi));
    const v_float32x4 halfPi = cv::v_setall_f32(static_cast<float>(kHalfPi));
    const v_float32x4 lastX = cv::v_setall_f32(static_cast<float>(g.width - 1));
    const v_float32x4 lastY = cv::v_setall_f32(static_cast<float>(g.height - 1));
    const v_float32x4 start = cv::v_setall_f32(static_cast<float>(g.startCol));
    const v_float32x4 width = cv::v_setall_f32(static_cast<float>(g.width));
    for (int n = 0; n < count; n += 4) {
        const v_float32x4 vx = cv::v_fma(cv::v_load(c.ax + first + n), cosLat, poleX);
        const v_float32x4 vy = cv::v_fma(cv::v_load(c.ay + first + n), cosLat, poleY);
        const v_float32x4 vz = cv::v_fma(cv::v_load(c.az + first + n), cosLat, poleZ);
        const v_float32x4 lat2 = cv::v_setall_f32(1.57079633f) - arccosine(vz);
        const v_float32x4 lon2 = negatedWhere(vy < zero, upperHalfAngle(cv::v_abs(vy), vx));
        v_float32x4 x = cv::v_min(cv::v_max((pi - lon2) * xScale, zero), lastX) + start;
        x = cv::v_select(x > lastX, x - width, x);
        storePositions(g, c, n, x, cv::v_min(cv::v_max((halfPi - lat2) * yScale, zero), lastY));
    }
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
    const int gx = kFractionOne - fx, gy = kFractionOne - fy;
    for (int k = 0; k < s.channels(); ++k) {
        const int upper = p00[k] * gx + p01[k] * fx, lower = p10[k] * gx + p11[k] * fx;
        out[k] = static_cast<unsigned char>((upper * gy + lower * fy) >> kBilinearShift);
    }
}

inline uint64_t twoPixels(const unsigned char* upper, const unsigned char* lower) {
    uint32_t a, b;
    std::memcpy(&a, upper, 4);
    std::memcpy(&b, lower, 4);
    return a | static_cast<uint64_t>(b) << 32;
}

/* The bilinear sample of three channels in vector arithmetic: each pixel
 * is read as four bytes, so a sample touching the picture's last pixel
 * takes the plain way. Gives the integers of sampleBilinear. */
inline void sampleBilinear3(const Source<3>& s, const ColumnData& c, int n, unsigned char* out) {
    const int ix = c.ix[n], iy = c.iy[n], fx = c.fx[n], fy = c.fy[n];
    const int right = ix + 1 < s.width ? ix + 1 : 0;
    const int below = iy + 1 < s.height ? iy + 1 : iy;
    if (below == s.height - 1 && (ix == s.width - 1 || right == s.width - 1)) return sampleBilinear(s, c, n, out);
    const unsigned char* row0 = s.data + static_cast<int64_t>(iy) * s.step;
    const unsigned char* row1 = s.data + static_cast<int64_t>(below) * s.step;
    const cv::v_uint16x8 near =
        cv::v_expand_low(cv::v_reinterpret_as_u8(cv::v_uint64x2(twoPixels(row0 + ix * 3, row1 + ix * 3), 0)));
    const cv::v_uint16x8 far =
        cv::v_expand_low(cv::v_reinterpret_as_u8(cv::v_uint64x2(twoPixels(row0 + right * 3, row1 + right * 3), 0)));
    // Along the rows: the upper row in lanes 0-3, the lower in 4-7.
    const cv::v_int16x8 rows =
        cv::v_reinterpret_as_s16(cv::v_mul_wrap(near, cv::v_setall_u16(static_cast<uint16_t>(kFractionOne - fx))) +
                                 cv::v_mul_wrap(far, cv::v_setall_u16(static_cast<uint16_t>(fx))));
    cv::v_int16x8 pairs, unused;
    cv::v_zip(rows, cv::v_rotate_right<4>(rows), pairs, unused);
    const cv::v_int16x8 across = cv::v_reinterpret_as_s16(
        cv::v_setall_u32(static_cast<uint32_t>(kFractionOne - fy) | static_cast<uint32_t>(fy) << 16));
    const cv::v_int32x4 sum = cv::v_dotprod(pairs, across) >> kBilinearShift;
    const cv::v_int16x8 narrow = cv::v_pack(sum, sum);
    const uint32_t bytes = cv::v_reinterpret_as_u32(cv::v_pack_u(narrow, narrow)).get0();
    std::memcpy(out, &bytes, 3);
}

/* Samples the mapped positions of a tile into the output row. A sample
 * whose step x step block fits the picture is repeated over the block's
 * columns (fitsBelow: its rows follow later); mode 1 writes nothing of a
 * block that does not fit, mode 2 its first pixel. */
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

template <int Channels>
void sampleTile(const Source<Channels>& s, const ColumnData& c, int first, int count, int step, int mode,
                bool fitsBelow, const OutputRow& out) {
    const int ch = s.channels();
    if constexpr (Channels == 3) {
        if (step == 1 && mode == kAntiShakeBilinear) {
            for (int n = 0; n < count; ++n) sampleBilinear3(s, c, n, out.at(first + n));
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
double rowLatitude(int i, int height) { return kHalfPi - kPi / (height - 1) * i; }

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
void renderStripe(const _CorrectParas& p) {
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
    const RowGeometry g{s.width,
                        s.height,
                        p.startCol,
                        static_cast<float>(M[0][2]),
                        static_cast<float>(M[1][2]),
                        static_cast<float>(M[2][2]),
                        p.mode};
    const int end = p.startRow + p.rowCount;
    const int rowsPerGroup = groupBufferRows(step, s.height);
    for (int first = p.startRow; first < end; first += rowsPerGroup)
        renderGroup(p, s, g, c, first, std::min(first + rowsPerGroup, end));
}

/* ---- Checks and stripes ------------------------------------------------- */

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

// Rows per stripe: a multiple of the step, at least one step.
int stripeRows(int height, int step, int stripes) { return std::max(step, height / stripes / step * step); }

/* Everything the stripes share, and each stripe's job and scratch, made
 * before any stripe starts so that a running stripe cannot fail. */
class Levelling {
public:
    Levelling(const __SMatUChar& src, __SMatUChar& dst, const Matrix M, int startCol, int step, int mode, int threads)
        : width_(src.width) {
        // The jobs point into this object: it stays where it was made.
        std::memcpy(M_, M, sizeof M_);
        fillColumnTables(step);
        const int rowBlocks = (src.height + step - 1) / step;
        const int stripes = std::min(threads, rowBlocks);
        const int rows = stripeRows(src.height, step, stripes);
        // Step 1 writes straight into dst; a larger step needs the group buffer.
        const int64_t blockBytes =
            step > 1 ? static_cast<int64_t>(groupBufferRows(step, src.height)) * width_ * src.channels : 0;
        const int64_t directionFloats = ColumnData::directionFloats((width_ + step - 1) / step);
        blocks_.assign(static_cast<size_t>(blockBytes * stripes), 0);
        directions_.assign(static_cast<size_t>(directionFloats * stripes), 0.0f);
        positions_.assign(static_cast<size_t>(ColumnData::kPositionInts * stripes), 0);
        const int shift = headingShift(M, width_, src.height, startCol);
        for (int s = 0; s < stripes; ++s) {
            const int first = s * rows;
            const int count = s + 1 < stripes ? rows : src.height - first;
            jobs_.push_back(_CorrectParas{&src, &dst, startCol, step, mode, M_, cosTable_.data(), sinTable_.data(),
                                          first, count, shift, blocks_.data() + blockBytes * s,
                                          directions_.data() + directionFloats * s,
                                          positions_.data() + ColumnData::kPositionInts * s});
        }
    }

    Levelling(const Levelling&) = delete;
    Levelling& operator=(const Levelling&) = delete;

    // Stripes 0 .. n - 2 on threads of their own, the last on this one.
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
            const double lon = kPi - kTwoPi / (width_ - 1) * j;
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
    double a = kPi * angles[1] / 180.0, b = kPi * angles[2] / 180.0;
    const double c = orientation == 1 ? kHalfPi : -kHalfPi;
    if (!(std::fabs(b) < kHalfPi)) {
        // Past a quarter turn of b the same attitude is reached from the other side.
        const bool bFirst = orientation == 1 ? a <= 0 : a >= 0;
        if (orientation == 1)
            a = bFirst ? -a - kPi : kPi - a;
        else
            a = bFirst ? kPi - a : -kPi - a;
        b += bFirst ? -kPi : kPi;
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
        renderStripe<3>(*p);
    else
        renderStripe<0>(*p);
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
