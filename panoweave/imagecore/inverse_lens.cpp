/*
 * Maps points of a circular lens picture back onto the sphere and then onto the panorama charts.
 * circleOffset first pulls a point into the image circle, and axisAngle turns its radius ratio
 * into an angle from the optical axis by lens model. lensPointToSphere then builds the sphere
 * point and rotates it by the record's negated angles. Latitude comes from the y component and
 * longitude from x, with z choosing the half in the sphere band. Two tabulated lens models are
 * read by linear interpolation, and GetFisheyeCoords inverts a fixed polynomial pair by
 * fixed-point iteration.
 */
#include "imagecore/inverse_lens.h"

#include <algorithm>
#include <cmath>

#include "imagecore/rotation_matrix.h"

namespace {

constexpr double kMaxAxisAngle = 1.3962634015954636;  // 80 degrees
constexpr int kMaxInverseIterations = 100;

/* Angle from the optical axis of radius ratio rr = r / R by lens model;
 * false for an unknown model or a missing polynomial. */
bool axisAngle(int model, double rr, const double* coeffs, double* theta) {
    // rr lies in 0..1 after circleOffset. Each fixed model sends the circle edge rr = 1 to pi/2;
    // equisolid, for example, gives 2 * asin(sin 45 degrees) = pi/2. The min keeps asin safe from
    // rounding above 1.
    switch (model) {
        case kLensStereographic:
            *theta = 2.0 * std::atan(rr);
            return true;
        case kLensOrthographic:
            *theta = std::asin(std::min(1.0, rr));
            return true;
        case kLensEquidistant:
            *theta = rr * (M_PI / 2.0);
            return true;
        case kLensEquisolid:
            *theta = 2.0 * std::asin(std::min(1.0, rr * std::sin(M_PI / 4.0)));
            return true;
        case kLensPolynomial:
            if (!coeffs) return false;
            *theta = polijisuan(rr, coeffs);
            return true;
        default:
            return false;
    }
}

/* Offset of a lens point from the circle centre, pulled onto the circle
 * when it lies outside; false when the record has no radius. */
bool circleOffset(const fisheyeC_t* fc, double sx, double sy, double* dx, double* dy, double* r) {
    if (!fc || fc->radius <= 0) return false;
    const double R = fc->radius;
    *dx = sx - fc->centerX;
    *dy = sy - fc->centerY;
    *r = std::sqrt(*dx * *dx + *dy * *dy);
    // With R = 100 and the centre at the origin, the point (300, 400) has r = 500 and is scaled by
    // 0.2 to (60, 80) on the circle.
    if (*r > R) {
        *dx *= R / *r;
        *dy *= R / *r;
        *r = R;
    }
    return true;
}

/* The sphere-frame point of a lens point by lens model. */
bool lensPoint(const fisheyeC_t* fc, int model, const double* coeffs, double sx, double sy, double q[3]) {
    double dx, dy, r, theta = 0.0;
    if (!circleOffset(fc, sx, sy, &dx, &dy, &r)) return false;
    if (!axisAngle(model, r / fc->radius, coeffs, &theta)) return false;
    lensPointToSphere(fc, dx, dy, r, theta, q);
    return true;
}

/* Longitude of a sphere-band point by the signs of q.z and q.x. */
double bandLongitude(const double q[3], double R, double lat) {
    // acos gives 0..pi whatever the sign of z. The back half (q.z < 0) becomes -a for q.x >= 0 and
    // 2 pi - a otherwise, so it lands below 0 or at pi and above instead of folding onto the
    // front.
    const double a = clampedAcos(q[0], R * std::sin(lat));
    if (q[2] >= 0) return a;
    return q[0] >= 0 ? -a : 2.0 * M_PI - a;
}

double clampTo(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }

/* Linear interpolation on the first segment k with from[k] <= v <= from[k+1]. */
bool interpolateTable(const double* from, const double* to, int count, double v, double* out) {
    for (int k = 0; k + 1 < count; ++k) {
        // The first matching segment wins, and from must ascend. A value outside the table finds
        // no segment, and a zero-length segment takes to[k] instead of dividing by zero.
        if (from[k] <= v && v <= from[k + 1]) {
            const double span = from[k + 1] - from[k];
            const double f = span > 0.0 ? (v - from[k]) / span : 0.0;
            *out = to[k] + f * (to[k + 1] - to[k]);
            return true;
        }
    }
    return false;
}

/* Solves x + higher(x) = x0 by the fixed-point iteration x <- x0 - higher(x). */
template <typename HigherTerms>
bool fixedPoint(double x0, HigherTerms higher, double* solution) {
    double x = x0;
    for (int i = 0; i < kMaxInverseIterations; ++i) {
        const double next = x0 - higher(x);
        if (!std::isfinite(next)) return false;
        // Stops once a step moves x by at most 1e-8. A non-finite step, or 100 steps without
        // settling, is a failure and leaves solution unwritten.
        const bool settled = std::fabs(next - x) <= 1e-8;
        x = next;
        if (settled) {
            *solution = x;
            return true;
        }
    }
    return false;
}

}  // namespace

const double sv_195_377_dis_angle[kDisModelCount] = {
    0.000,  0.975,  1.950,  2.925,  3.900,  4.875,  5.850,  6.825,  7.800,  8.775,  9.750,  10.725, 11.700,
    12.675, 13.650, 14.625, 15.600, 16.575, 17.550, 18.525, 19.500, 20.475, 21.450, 22.425, 23.400, 24.375,
    25.350, 26.325, 27.300, 28.275, 29.250, 30.225, 31.200, 32.175, 33.150, 34.125, 35.100, 36.075, 37.050,
    38.025, 39.000, 39.975, 40.950, 41.925, 42.900, 43.875, 44.850, 45.825, 46.800, 47.775, 48.750, 49.725,
    50.700, 51.675, 52.650, 53.625, 54.600, 55.575, 56.550, 57.525, 58.500, 59.475, 60.450, 61.425, 62.400,
    63.375, 64.350, 65.325, 66.300, 67.275, 68.250, 69.225, 70.200, 71.175, 72.150, 73.125, 74.100, 75.075,
    76.050, 77.025, 78.000, 78.975, 79.950, 80.925, 81.900, 82.875, 83.850, 84.825, 85.800, 86.775, 87.750,
    88.725, 89.700, 90.675, 91.650, 92.625, 93.600, 94.575, 95.550, 96.525, 97.500,
};

const double sv_195_377_dis_mm[kDisModelCount] = {
    0.0000, 0.0377, 0.0753, 0.1130, 0.1506, 0.1882, 0.2259, 0.2636, 0.3012, 0.3389, 0.3766, 0.4143, 0.4520,
    0.4897, 0.5275, 0.5652, 0.6030, 0.6407, 0.6785, 0.7163, 0.7541, 0.7919, 0.8298, 0.8677, 0.9056, 0.9434,
    0.9814, 1.0193, 1.0572, 1.0950, 1.1329, 1.1708, 1.2087, 1.2466, 1.2845, 1.3224, 1.3603, 1.3981, 1.4359,
    1.4736, 1.5112, 1.5488, 1.5864, 1.6240, 1.6615, 1.6990, 1.7363, 1.7736, 1.8106, 1.8475, 1.8841, 1.9206,
    1.9571, 1.9935, 2.0298, 2.0659, 2.1017, 2.1373, 2.1724, 2.2072, 2.2415, 2.2755, 2.3094, 2.3431, 2.3765,
    2.4096, 2.4422, 2.4743, 2.5057, 2.5365, 2.5664, 2.5958, 2.6251, 2.6539, 2.6823, 2.7102, 2.7373, 2.7637,
    2.7892, 2.8136, 2.8369, 2.8594, 2.8814, 2.9028, 2.9237, 2.9438, 2.9633, 2.9819, 2.9997, 3.0165, 3.0324,
    3.0472, 3.0612, 3.0743, 3.0869, 3.0990, 3.1108, 3.1226, 3.1344, 3.1464, 3.1588,
};

const double sv_377_195_inv_model_hudu[kBiliModelCount] = {
    0.00, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09, 0.10, 0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17, 0.18,
    0.19, 0.20, 0.21, 0.22, 0.23, 0.24, 0.25, 0.26, 0.27, 0.28, 0.29, 0.30, 0.31, 0.32, 0.33, 0.34, 0.35, 0.36, 0.37,
    0.38, 0.39, 0.40, 0.41, 0.42, 0.43, 0.44, 0.45, 0.46, 0.47, 0.48, 0.49, 0.50, 0.51, 0.52, 0.53, 0.54, 0.55, 0.56,
    0.57, 0.58, 0.59, 0.60, 0.61, 0.62, 0.63, 0.64, 0.65, 0.66, 0.67, 0.68, 0.69, 0.70, 0.71, 0.72, 0.73, 0.74, 0.75,
    0.76, 0.77, 0.78, 0.79, 0.80, 0.81, 0.82, 0.83, 0.84, 0.85, 0.86, 0.87, 0.88, 0.89, 0.90, 0.91, 0.92, 0.93, 0.94,
    0.95, 0.96, 0.97, 0.98, 0.99, 1.00, 1.01, 1.02, 1.03, 1.04, 1.05, 1.06, 1.07, 1.08, 1.09, 1.10, 1.11, 1.12, 1.13,
    1.14, 1.15, 1.16, 1.17, 1.18, 1.19, 1.20, 1.21, 1.22, 1.23, 1.24, 1.25, 1.26, 1.27, 1.28, 1.29, 1.30, 1.31, 1.32,
    1.33, 1.34, 1.35, 1.36, 1.37, 1.38, 1.39, 1.40, 1.41, 1.42, 1.43, 1.44, 1.45, 1.46, 1.47, 1.48, 1.49, 1.50, 1.51,
    1.52, 1.53, 1.54, 1.55, 1.56, 1.57, 1.58, 1.59, 1.60, 1.61, 1.62, 1.63, 1.64, 1.65, 1.66, 1.67, 1.68, 1.69, 1.70,
};

const double sv_377_195_inv_model_bili[kBiliModelCount] = {
    0.0000, 0.0071, 0.0142, 0.0213, 0.0284, 0.0355, 0.0426, 0.0497, 0.0568, 0.0638, 0.0709, 0.0780, 0.0850, 0.0921,
    0.0991, 0.1061, 0.1132, 0.1202, 0.1272, 0.1343, 0.1413, 0.1483, 0.1554, 0.1624, 0.1694, 0.1765, 0.1835, 0.1905,
    0.1975, 0.2046, 0.2116, 0.2186, 0.2257, 0.2327, 0.2397, 0.2467, 0.2538, 0.2608, 0.2678, 0.2748, 0.2819, 0.2889,
    0.2959, 0.3030, 0.3100, 0.3171, 0.3241, 0.3311, 0.3382, 0.3452, 0.3523, 0.3594, 0.3664, 0.3735, 0.3806, 0.3877,
    0.3948, 0.4020, 0.4091, 0.4162, 0.4233, 0.4305, 0.4376, 0.4447, 0.4519, 0.4590, 0.4661, 0.4732, 0.4804, 0.4874,
    0.4945, 0.5016, 0.5087, 0.5157, 0.5228, 0.5298, 0.5368, 0.5438, 0.5507, 0.5577, 0.5646, 0.5715, 0.5784, 0.5853,
    0.5923, 0.5992, 0.6061, 0.6130, 0.6198, 0.6267, 0.6335, 0.6403, 0.6471, 0.6539, 0.6606, 0.6673, 0.6739, 0.6805,
    0.6870, 0.6935, 0.6999, 0.7063, 0.7127, 0.7191, 0.7255, 0.7319, 0.7383, 0.7447, 0.7510, 0.7572, 0.7635, 0.7696,
    0.7757, 0.7817, 0.7877, 0.7935, 0.7993, 0.8049, 0.8104, 0.8158, 0.8211, 0.8263, 0.8315, 0.8366, 0.8418, 0.8469,
    0.8519, 0.8570, 0.8620, 0.8669, 0.8718, 0.8767, 0.8815, 0.8862, 0.8909, 0.8956, 0.9001, 0.9047, 0.9091, 0.9134,
    0.9177, 0.9219, 0.9260, 0.9301, 0.9340, 0.9379, 0.9416, 0.9453, 0.9488, 0.9523, 0.9556, 0.9588, 0.9620, 0.9650,
    0.9680, 0.9708, 0.9736, 0.9761, 0.9786, 0.9809, 0.9831, 0.9851, 0.9870, 0.9888, 0.9904, 0.9921, 0.9936, 0.9952,
    0.9967, 0.9983, 1.0000,
};

// fovDeg is twice the last tabulated angle: 2 * 97.5 = 195.
const fish_modle_dis sv_195_377_disModel = {sv_195_377_dis_angle, sv_195_377_dis_mm, 0.00155, kDisModelCount,
                                            static_cast<int32_t>(2.0 * sv_195_377_dis_angle[kDisModelCount - 1])};
// The ratio table ascends from 0 to 1.0000 over angles 0.00 .. 1.70 radians in steps of 0.01, as
// the interpolating lookups require.
const fish_modle_bili sv_195_377_biliModel = {sv_377_195_inv_model_hudu, sv_377_195_inv_model_bili, kBiliModelCount};

const char* GetFsModelT() {
    // The array is static, so the returned pointer stays valid for the whole program.
    static const char kName[] = "老方法--比例模型";
    return kName;
}

double clampedAcos(double numerator, double denominator) {
    // A zero denominator gives acos(0) = pi/2. The clamp stops a ratio pushed past +-1 by rounding
    // from turning into NaN.
    if (denominator == 0.0) return std::acos(0.0);
    return std::acos(clampTo(numerator / denominator, -1.0, 1.0));
}

void lensPointToSphere(const fisheyeC_t* fc, double dx, double dy, double r, double theta, double q[3]) {
    const double R = fc->radius;
    // r = 0 is the lens axis and keeps p = (0, 0, R). Otherwise the direction (dx, dy) / r is
    // scaled to R sin theta, so p always has length R.
    double p[3] = {0.0, 0.0, R * std::cos(theta)};
    if (r > 0.0) {
        p[0] = dx * R * std::sin(theta) / r;
        p[1] = dy * R * std::sin(theta) / r;
    }
    double M[9];
    // The sphere point is the lens point turned by the matrix that GenerateMatrix_inv builds from
    // the negated yaw, pitch and roll.
    GenerateMatrix_inv(M, -fc->yaw, -fc->pitch, -fc->roll);
    Rotation(M, p, q);
}

void GetMapCordinateFisheye(const fisheyeC_t* fc, int model, const double* coeffs, double sx, double sy, double* column,
                            double* row) {
    double q[3];
    if (!lensPoint(fc, model, coeffs, sx, sy, q)) return;
    const double R = fc->radius;
    const double W = fc->width, H = fc->height;
    // Latitude is measured from +y and longitude from +x alone, so the sign of z does not enter
    // this chart.
    const double lat = clampTo(clampedAcos(q[1], R), 0.0, M_PI);
    const double lon = clampTo(clampedAcos(q[0], R * std::sin(lat)), 0.0, M_PI);
    *row = clampTo(fc->height / 2 + W * (M_PI / 2.0 - lat) / M_PI, 0.0, H - 1.0);
    *column = clampTo(fc->width / 2 + W * (M_PI / 2.0 - lon) / M_PI, 0.0, W - 1.0);
}

void GetMapCordinateFisheye_Non180(const fisheyeC_t* fc, int /*model*/, const double* coeffs, double sx, double sy,
                                   double* column, double* row, int halfFovDeg) {
    double q[3];
    if (!lensPoint(fc, kLensPolynomial, coeffs, sx, sy, q)) return;
    const double R = fc->radius;
    const double W = fc->width, H = fc->height;
    const double lat = clampTo(clampedAcos(q[1], R), 0.0, M_PI);
    // The band spans longitudes a..b around pi/2; halfFovDeg = 97, for example, gives a = -7 and b
    // = 187 degrees. Longitude a maps to column W - 1 and b to column 0.
    const double a = (90 - halfFovDeg) * M_PI / 180.0, b = M_PI - a;
    // lat = pi gives row 0 and lat = 0 gives H, clamped to H - 1. halfFovDeg = 0 makes a equal b
    // and sends every point to column 0.
    const double lon = clampTo(bandLongitude(q, R, lat), std::min(a, b), std::max(a, b));
    *row = clampTo(H * (1.0 - lat / M_PI), 0.0, H - 1.0);
    *column = b != a ? clampTo((W - 1.0) * (b - lon) / (b - a), 0.0, W - 1.0) : 0.0;
}

int GetMap_Angle_Fisheye_Non180(const fisheyeC_t* fc, const double* coeffs, double sx, double sy, double* lon,
                                double* lat) {
    double dx, dy, r;
    // This path needs no model switch, because the polynomial gives theta directly. The cap keeps
    // the sphere point within 80 degrees of the lens axis.
    if (!coeffs || !circleOffset(fc, sx, sy, &dx, &dy, &r)) return 0;
    const double R = fc->radius;
    const double theta = std::min(polijisuan(r / R, coeffs), kMaxAxisAngle);
    double q[3];
    lensPointToSphere(fc, dx, dy, r, theta, q);
    const double latitude = clampTo(clampedAcos(q[1], R), 0.0, M_PI);
    *lon = bandLongitude(q, R, latitude);
    *lat = latitude;
    return 1;
}

int QiuPixel_BaseDisModel(const fish_modle_dis* m, double angleDeg, int* pixel) {
    double height = 0.0;
    if (!m || !interpolateTable(m->angle, m->mm, m->count, angleDeg, &height)) return 0;
    *pixel = static_cast<int>(height / m->pitch);
    return 1;
}

int QiuRushejiao_BaseDisModel(const fish_modle_dis* m, int pixel, double* angleDeg) {
    // Pixel 24 is 0.0372 mm, which lies in the first segment and gives 0.0372 / 0.0377 * 0.975 =
    // 0.962 degrees. The truncation in the forward lookup means a round trip does not return 1.0.
    return (m && interpolateTable(m->mm, m->angle, m->count, pixel * m->pitch, angleDeg)) ? 1 : 0;
}

int QiuRushejiao_BaseBiliModel(const fish_modle_bili* m, double ratio, double* angleRad) {
    return (m && interpolateTable(m->ratio, m->angle, m->count, ratio, angleRad)) ? 1 : 0;
}

bool GetFisheyeCoords(double theta, double fia, double R, double* r, double* t) {
    static const double c[5] = {0.0018430097261443734, 8.3019568819509e-7, -1.7292737197749375e-7,
                                5.176210016166749e-10, -3.8700000235675214e-13};
    static const double a[4] = {5.04713781879218e-9, 1.9300609110928235e-8, 4.891825966524266e-8,
                                -8.295010900383204e-9};
    if (R == 0.0 || !r || !t) return false;
    const auto radiusHigher = [&](double x) { return x * x * (c[1] + x * (c[2] + x * (c[3] + x * c[4]))); };
    const auto angleHigher = [&](double x) { return x * x * (a[0] + x * (a[1] + x * (a[2] + x * a[3]))); };
    double radius = 0.0, angle = 0.0;
    // Solves R * (c[0] x + higher(x)) = theta for the radius. It starts from the linear guess
    // theta / (R c[0]), and each step subtracts the higher terms divided by c[0].
    if (!fixedPoint(
            theta / (R * c[0]), [&](double x) { return radiusHigher(x) / c[0]; }, &radius))
        return false;
    // The angle is solved the same way from fia, with its own coefficients and a unit linear term.
    if (!fixedPoint(fia, angleHigher, &angle)) return false;
    // Settled steps alone are not accepted: both equations are evaluated again and must hold
    // within 1e-7 before r and t are written.
    const double radiusResidual = std::fabs(R * (c[0] * radius + radiusHigher(radius)) - theta);
    const double angleResidual = std::fabs(angle + angleHigher(angle) - fia);
    if (radiusResidual >= 1e-7 || angleResidual >= 1e-7) return false;
    *r = radius;
    *t = angle;
    return true;
}
