/*
 * Fits natural cubic splines. calCubicSplineCoeffs can median-filter the samples, solves a
 * tridiagonal system for the interior second derivatives M with caltridiagonalMatrices, and turns
 * them into one polynomial per gap between knots. The evaluators then pick a piece with
 * calInterpolationIndex and evaluate it. The caller owns the coefficient object, which must hold
 * one piece per gap before any evaluation.
 */
#include "imagecore/cubic_spline.h"

#include <utility>

namespace {

constexpr int kMedianWindow = 5;

// Guards both evaluators: the set must be non-null and hold exactly x.size() - 1 entries in every
// vector, so evaluate never indexes past them.
bool coversKnots(const CubicSplineCoeffs* c, const std::vector<double>& x) {
    return c && x.size() >= 2 && c->a.size() == x.size() - 1 && c->b.size() == c->a.size() &&
           c->c.size() == c->a.size() && c->d.size() == c->a.size();
}

double evaluate(const CubicSplineCoeffs& c, const std::vector<double>& x, int i, double t) {
    const double u = t - x[i];
    return c.a[i] + c.b[i] * u + c.c[i] * u * u + c.d[i] * u * u * u;
}

}  // namespace

void CubicSplineInterpolation::calCubicSplineCoeffs(std::vector<double>& x, std::vector<double>& y,
                                                    CubicSplineCoeffs*& out, CubicSplineMode mode,
                                                    SplineFilterMode filter) {
    if (x.size() != y.size() || x.size() < 2) return;
    const int n = static_cast<int>(x.size());
    // The set is allocated before the mode check. Another mode or a failed solve leaves a zeroed
    // set of n - 1 pieces, which the caller still owns.
    out = new CubicSplineCoeffs(n - 1);
    if (mode != CUBIC_NATURAL) return;

    std::vector<double> values = y;
    if (filter == CUBIC_MEDIAN_FILTER) cubicMedianFilter(values, kMedianWindow);

    std::vector<double> h(n - 1);
    for (int i = 0; i < n - 1; ++i) h[i] = x[i + 1] - x[i];
    std::vector<double> M(n, 0.0);
    // Natural ends fix M[0] = M[n-1] = 0. Two knots skip the solve and get b = slope, c = d = 0.
    // Three knots give one unknown, which the solver refuses.
    const int unknowns = n - 2;
    if (unknowns > 0) {
        cv::Mat_<double> lower(unknowns, 1), diag(unknowns, 1), upper(unknowns, 1), rhs(unknowns, 1);
        cv::Mat_<double> solution = cv::Mat_<double>::zeros(unknowns, 1);
        for (int i = 0; i < unknowns; ++i) {
            lower(i) = h[i];
            diag(i) = 2.0 * (h[i] + h[i + 1]);
            upper(i) = h[i + 1];
            // Example: x = 0,1,2,3 and y = 0,1,0,1 give diag 4 and rhs -12, 12. That solves to M =
            // 0, -4, 4, 0, so piece 0 has b = 5/3 and d = -2/3 and reaches 1 at u = 1.
            rhs(i) = 6.0 * ((values[i + 2] - values[i + 1]) / h[i + 1] - (values[i + 1] - values[i]) / h[i]);
        }
        if (!caltridiagonalMatrices(lower, diag, upper, rhs, solution)) return;
        for (int i = 0; i < unknowns; ++i) M[i + 1] = solution(i);
    }
    for (int i = 0; i < n - 1; ++i) {
        out->a[i] = values[i];
        out->b[i] = (values[i + 1] - values[i]) / h[i] - h[i] * (2.0 * M[i] + M[i + 1]) / 6.0;
        out->c[i] = M[i] / 2.0;
        out->d[i] = (M[i + 1] - M[i]) / (6.0 * h[i]);
    }
}

void CubicSplineInterpolation::cubicMedianFilter(std::vector<double>& v, int k) {
    const int n = static_cast<int>(v.size());
    if (k < 1 || n < k) return;
    const int half = k / 2;
    // Windows read v while it is being rewritten, so each window already holds filtered values
    // left of its centre. The first and last half positions lack a full window and take the median
    // of the first or last k values.
    for (int i = half; i <= n - half - 1; ++i) {
        std::vector<double> window(v.begin() + (i - half), v.begin() + (i + half + 1));
        v[i] = cubicSort(window);
    }
    std::vector<double> head(v.begin(), v.begin() + k);
    std::vector<double> tail(v.end() - k, v.end());
    const double headMedian = cubicSort(head);
    const double tailMedian = cubicSort(tail);
    for (int i = 0; i < half; ++i) {
        v[i] = headMedian;
        v[n - 1 - i] = tailMedian;
    }
}

double CubicSplineInterpolation::cubicSort(std::vector<double>& w) {
    if (w.empty()) return 0.0;
    // Exchange sort, quadratic in the window length. For even sizes the upper middle value is
    // returned.
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        for (size_t j = i + 1; j < w.size(); ++j) {
            if (w[j] < w[i]) std::swap(w[i], w[j]);
        }
    }
    return w[w.size() / 2];
}

bool CubicSplineInterpolation::caltridiagonalMatrices(cv::Mat_<double>& lower, cv::Mat_<double>& diag,
                                                      cv::Mat_<double>& upper, cv::Mat_<double>& rhs,
                                                      cv::Mat_<double>& x) {
    const bool isVector = lower.rows == 1 || lower.cols == 1;
    const int N = static_cast<int>(lower.total());
    if (!isVector || N <= 1) return false;
    if (static_cast<int>(diag.total()) < N || static_cast<int>(upper.total()) < N ||
        static_cast<int>(rhs.total()) < N || static_cast<int>(x.total()) < N) {
        return false;
    }
    std::vector<double> u(N), r(N);
    // Forward sweep: u and r are the normalised upper diagonal and right side, and lower(0) is
    // never read. A zero pivot returns before back substitution, so x is left untouched.
    if (diag(0) == 0.0) return false;
    u[0] = upper(0) / diag(0);
    r[0] = rhs(0) / diag(0);
    for (int i = 1; i < N; ++i) {
        const double m = diag(i) - lower(i) * u[i - 1];
        if (m == 0.0) return false;
        u[i] = upper(i) / m;
        r[i] = (rhs(i) - r[i - 1] * lower(i)) / m;
    }
    x(N - 1) = r[N - 1];
    for (int i = N - 2; i >= 0; --i) x(i) = r[i] - u[i] * x(i + 1);
    return true;
}

int CubicSplineInterpolation::calInterpolationIndex(double& t, std::vector<double>& x) {
    for (size_t i = 0; i + 1 < x.size(); ++i) {
        // Intervals are open on the left, so t equal to x[0] finds no piece and gets -1.
        if (x[i] < t && t <= x[i + 1]) return static_cast<int>(i);
    }
    return -1;
}

void CubicSplineInterpolation::cubicSplineInterpolation(CubicSplineCoeffs*& c, std::vector<double>& x,
                                                        std::vector<double>& outX, std::vector<double>& outY,
                                                        double step) {
    if (!coversKnots(c, x) || !(step > 0.0)) return;
    const double last = x.back();
    for (int k = 0;; ++k) {
        // t comes from k rather than a running sum, so rounding does not accumulate. The k = 0
        // sample at x[0] finds no piece and is skipped. Results are appended to outX and outY
        // without clearing them.
        double t = x[0] + k * step;
        if (!(t < last)) break;
        const int i = calInterpolationIndex(t, x);
        if (i < 0) continue;
        outX.push_back(t);
        outY.push_back(evaluate(*c, x, i, t));
    }
}

void CubicSplineInterpolation::cubicSplineInterpolation2(CubicSplineCoeffs*& c, std::vector<double>& x, double& t,
                                                         double& out) {
    // t = x[0] passes this range check but finds no piece, so out is left unchanged there too.
    if (!coversKnots(c, x) || t < x.front() || t > x.back()) return;
    const int i = calInterpolationIndex(t, x);
    if (i >= 0) out = evaluate(*c, x, i, t);
}
