/* Cubic-spline interpolation of a sampled curve with an optional median
 * pre-filter: coefficients per piece, evaluation on a grid or at one point. */
#ifndef PANOWEAVE_IMAGECORE_CUBIC_SPLINE_H
#define PANOWEAVE_IMAGECORE_CUBIC_SPLINE_H

#include <opencv2/core.hpp>

#include <vector>

/* Piece i covers x[i]..x[i+1]: a[i] + b[i] u + c[i] u^2 + d[i] u^3, u = t - x[i]. */
struct CubicSplineCoeffs {
    explicit CubicSplineCoeffs(const int& pieces) : a(pieces, 0.0), b(pieces, 0.0), c(pieces, 0.0), d(pieces, 0.0) {}
    std::vector<double> a, b, c, d;
};

enum CubicSplineMode {
    CUBIC_NATURAL = 0,  // zero second derivative at both ends
};

enum SplineFilterMode {
    CUBIC_WITHOUT_FILTER = 0,
    CUBIC_MEDIAN_FILTER = 1,
};

class CubicSplineInterpolation {
public:
    /* out receives a new object of x.size() - 1 pieces (caller deletes it),
     * filled for the natural mode when the interior system is solved (at
     * least 4 knots; two knots give the straight segment). Nothing happens
     * when x and y differ in size or hold fewer than two knots. y is not
     * changed. */
    void calCubicSplineCoeffs(std::vector<double>& x, std::vector<double>& y, CubicSplineCoeffs*& out,
                              CubicSplineMode mode = CUBIC_NATURAL, SplineFilterMode filter = CUBIC_WITHOUT_FILTER);
    /* Median filter of window k in place; lists shorter than k are left alone. */
    void cubicMedianFilter(std::vector<double>& v, int k);
    /* Sorts w ascending and returns w[size/2]. */
    double cubicSort(std::vector<double>& w);
    /* Thomas algorithm into x; false for fewer than two unknowns or a zero pivot. */
    bool caltridiagonalMatrices(cv::Mat_<double>& lower, cv::Mat_<double>& diag, cv::Mat_<double>& upper,
                                cv::Mat_<double>& rhs, cv::Mat_<double>& x);
    /* First i with x[i] < t <= x[i+1], else -1. */
    int calInterpolationIndex(double& t, std::vector<double>& x);
    /* Samples t = x[0], x[0] + step, ... below the last knot (those with a
     * piece); nothing for a step that is not positive. */
    void cubicSplineInterpolation(CubicSplineCoeffs*& c, std::vector<double>& x, std::vector<double>& outX,
                                  std::vector<double>& outY, double step);
    /* Value at t; out unchanged when t has no piece. */
    void cubicSplineInterpolation2(CubicSplineCoeffs*& c, std::vector<double>& x, double& t, double& out);
};

#endif
