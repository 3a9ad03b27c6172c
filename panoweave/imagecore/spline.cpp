/*
 * Fits a natural cubic spline by first solving a tridiagonal system for the knot slopes, then
 * evaluates each query point in Hermite form on its own piece and integrates the whole spline from
 * those same slopes. Two knots skip the solve and share one slope. The angle and matrix helpers
 * stand on their own.
 */
#include "imagecore/spline.h"

#include <cmath>
#include <vector>

namespace {

/* First derivatives at the knots of the natural spline (end second
 * derivatives 0) by a tridiagonal sweep. n >= 3. */
void naturalSlopes(const double* x, const double* y, int n, std::vector<double>& s) {
    std::vector<double> w(n, 0.0);
    s.assign(n, 0.0);
    // The natural left end 2·m0 + m1 = 3(y1 − y0)/h0 gives m0 = −0.5·m1 + w[0]; through the sweep
    // s[j] holds the factor and w[j] the constant in m_j = s[j]·m_{j+1} + w[j].
    s[0] = -0.5;
    double h0 = x[1] - x[0];
    double h1 = h0;
    w[0] = 3.0 * (y[1] - y[0]) / (2.0 * h0);
    for (int j = 1; j <= n - 2; ++j) {
        h1 = x[j + 1] - x[j];
        const double alpha = h0 / (h0 + h1);
        const double beta = 1.0 - alpha;
        const double c = 3.0 * (beta * (y[j] - y[j - 1]) / h0 + alpha * (y[j + 1] - y[j]) / h1);
        const double pivot = 2.0 + beta * s[j - 1];
        s[j] = -alpha / pivot;
        w[j] = (c - beta * w[j - 1]) / pivot;
        h0 = h1;
    }
    s[n - 1] = (3.0 * (y[n - 1] - y[n - 2]) / h1 - w[n - 2]) / (2.0 + s[n - 2]);
    for (int j = n - 2; j >= 0; --j) s[j] = s[j] * s[j + 1] + w[j];
}

/* Integral of the piecewise cubic with knot values y and slopes s. */
double splineIntegral(const double* x, const double* y, int n, const std::vector<double>& s) {
    std::vector<double> d2(n);
    for (int j = 0; j <= n - 2; ++j) {
        const double h = x[j + 1] - x[j];
        // Second derivative at the left end of each piece; the last knot's comes from the right
        // end of the last piece.
        d2[j] = 6.0 * (y[j + 1] - y[j]) / (h * h) - 2.0 * (2.0 * s[j] + s[j + 1]) / h;
    }
    const double hl = x[n - 1] - x[n - 2];
    d2[n - 1] = 6.0 * (y[n - 2] - y[n - 1]) / (hl * hl) + 2.0 * (2.0 * s[n - 1] + s[n - 2]) / hl;
    double g = 0.0;
    for (int j = 0; j <= n - 2; ++j) {
        const double h = x[j + 1] - x[j];
        // Exact integral of a cubic piece: the trapezoid minus h³(M_j + M_{j+1})/24.
        g += 0.5 * h * (y[j] + y[j + 1]) - h * h * h * (d2[j] + d2[j + 1]) / 24.0;
    }
    return g;
}

/* Hermite form of the piece that holds t (first or last piece outside). */
double evaluatePiece(const double* x, const double* y, int n, const std::vector<double>& s, double t) {
    // Below x[0] the loop stops at piece 0; from x[n-1] on the last piece is taken, which also
    // keeps the loop inside the knots.
    int i = 0;
    if (t >= x[n - 1]) {
        i = n - 2;
    } else {
        while (t > x[i + 1]) ++i;
    }
    const double h = x[i + 1] - x[i];
    double u = (x[i + 1] - t) / h;
    double z = (3.0 * u * u - 2.0 * u * u * u) * y[i] + h * (u * u - u * u * u) * s[i];
    u = (t - x[i]) / h;
    z += (3.0 * u * u - 2.0 * u * u * u) * y[i + 1] - h * (u * u - u * u * u) * s[i + 1];
    return z;
}

}  // namespace

double spline(const double* x, const double* y, int n, const double* t, int m, double* z) {
    if (n < 2) return 0.0;
    std::vector<double> s;
    if (n == 2) {
        const double slope = (y[1] - y[0]) / (x[1] - x[0]);
        // Equal end slopes make the piece a straight line with zero second derivatives, so the
        // integral is the trapezoid.
        s.assign(2, slope);
    } else {
        naturalSlopes(x, y, n, s);
    }
    for (int k = 0; k < m; ++k) z[k] = evaluatePiece(x, y, n, s, t[k]);
    return splineIntegral(x, y, n, s);
}

double GetFia(double x, double y) {
    if (std::fabs(x) < 1e-9) {
        if (y > 0) return M_PI / 2.0;
        if (std::fabs(y) < 1e-9) return 0.0;
        return 3.0 * M_PI / 2.0;
    }
    const double a = std::atan(std::fabs(y / x));
    // Example (−1, −1): a = π/4, giving 5π/4; (1, 0) falls through to 2π − 0 = 2π.
    if (x > 0 && y > 0) return a;
    if (x < 0 && y >= 0) return M_PI - a;
    if (x < 0) return M_PI + a;
    return 2.0 * M_PI - a;
}

double* Rotation_left(const double* m, const double* v, double* out) {
    out[0] = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
    out[1] = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
    out[2] = m[6] * v[0] + m[7] * v[1] + m[8] * v[2];
    return out;
}
