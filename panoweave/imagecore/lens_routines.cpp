// Circle fit, mean, phone attitude and the pause (see lens_routines.h).
#include "imagecore/lens_routines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

/* Relative size below which the fit's determinant counts as zero: the points
 * lie on a line (or on one point). */
constexpr double kCollinear = 1e-9;
constexpr float kPiF = 3.14159265358979f;
constexpr float kDegreesPerRadian = 180.0f / kPiF;

struct Moments {
    double x = 0, y = 0, xx = 0, yy = 0, xy = 0, xxy = 0, xxx = 0, yyy = 0, xyy = 0;
};

Moments momentsOf(const double* x, const double* y, int n) {
    Moments m;
    for (int i = 0; i < n; ++i) {
        const double a = x[i], b = y[i];
        m.x += a;
        m.y += b;
        m.xx += a * a;
        m.yy += b * b;
        m.xy += a * b;
        m.xxy += a * a * b;
        m.xxx += a * a * a;
        m.yyy += b * b * b;
        m.xyy += a * b * b;
    }
    for (double* v : {&m.x, &m.y, &m.xx, &m.yy, &m.xy, &m.xxy, &m.xxx, &m.yyy, &m.xyy}) *v /= n;
    return m;
}

/* Elevation and turn of a phone tilted by pitch (-90 < pitch < 0) and rolled
 * (roll != 0), in single precision. False when the attitude has no view
 * direction. */
bool tiltedDirection(int pitchDeg, int rollDeg, float* elevation, float* turn) {
    const float beta = std::abs(pitchDeg) / kDegreesPerRadian, alpha = std::abs(rollDeg) / kDegreesPerRadian;
    const float A = 1 / std::sin(beta), B = 1 / std::sin(alpha);
    const float C = 1 / std::tan(beta), D = 1 / std::tan(alpha);
    const float E = std::sqrt(A * A + B * B);
    // Past a roll of 90 - |pitch| the cosine leaves [-1, 1]; it is held at 1
    // there, where the view points at the horizon.
    const float g = std::min((E * E + C * C - D * D) / (2 * C * E), 1.0f);
    const float F = C * std::sqrt(1 - g * g);
    const float H = std::sqrt(F * F + 1);
    *elevation = -(90 - std::atan(1 / F) * kDegreesPerRadian);
    const float G = std::acos(std::min(H / A, 1.0f)) * kDegreesPerRadian;
    *turn = rollDeg <= 0 ? G : -G;
    return std::isfinite(*elevation) && std::isfinite(*turn);
}

}  // namespace

void CircleSim1(const double* x, const double* y, int n, double* cx, double* cy, double* r) {
    if (!cx || !cy || !r) return;
    *cx = *cy = *r = 0;
    if (!x || !y || n < 1) return;
    const Moments m = momentsOf(x, y, n);
    const double A = m.x * m.y - m.xy;
    const double spreadX = m.x * m.x - m.xx, spreadY = m.y * m.y - m.yy;  // minus the variances
    const double D = 2 * spreadX * spreadY - 2 * A * A;
    const double scale = (spreadX + spreadY) * (spreadX + spreadY);
    *cx = m.x;
    *cy = m.y;
    if (!(std::fabs(D) > kCollinear * scale)) return;
    const double B = m.xx * m.x + m.x * m.yy - m.xxx - m.xyy;
    const double C = m.xx * m.y + m.y * m.yy - m.xxy - m.yyy;
    *cx = (B * spreadY - C * A) / D;
    *cy = (C * spreadX - B * A) / D;
    const double squared = *cx * *cx - 2 * m.x * *cx + *cy * *cy - 2 * m.y * *cy + m.xx + m.yy;
    *r = std::sqrt(std::max(squared, 0.0));
}

double Average(const double* v, int n) {
    if (!v || n < 1) return 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += v[i];
    return sum / n;
}

void calc_direction_of_cellPhone(int, int pitchDeg, int rollDeg, int*, int* outA, int* outB) {
    if (!outA || !outB) return;
    if (pitchDeg == 0) {
        *outB = rollDeg == 0 ? 0 : rollDeg > 0 ? -90 : 90;
        *outA = -(90 - std::abs(rollDeg));
    } else if (pitchDeg == -90) {
        *outA = 0;
        *outB = -rollDeg;
    } else if (pitchDeg > -90 && pitchDeg < 0) {
        if (rollDeg == 0) {
            *outB = 0;
            *outA = -(pitchDeg + 90);
            return;
        }
        float elevation = 0, turn = 0;
        if (!tiltedDirection(pitchDeg, rollDeg, &elevation, &turn)) return;
        *outA = static_cast<int>(elevation);
        *outB = static_cast<int>(turn);
    }
}

void Sleep(int) {}
