/*
 * Checks the spline and point-fit helpers. Plain spline() interpolation is checked for its
 * integral, knots, natural ends and short inputs. The polar angle and matrix-vector helpers are
 * checked on tables of cases. The CubicSplineInterpolation class is tested for coefficient
 * fitting, evaluation, grid sampling, median filtering and its tridiagonal solver, and the
 * similarity, farthest-pair and affine least-squares fits are tested against transforms known in
 * advance. Refused inputs are checked to leave output buffers untouched or to yield empty results.
 */
#include "imagecore/cubic_spline.h"
#include "imagecore/point_fit.h"
#include "imagecore/spline.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(Spline, ThreeKnotLineIsIdentityWithItsIntegral) {
    double x[3] = {0, 128, 255}, y[3] = {0, 128, 255};
    std::vector<double> t(256), z(256);
    for (int i = 0; i < 256; ++i) t[i] = i;
    const double integral = spline(x, y, 3, t.data(), 256, z.data());
    // The returned value is the area under the curve over the knot span: for y = x on 0 to 255
    // that is 255² / 2 = 32512.5.
    EXPECT_NEAR(integral, 32512.5, 1e-9);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(z[i], i, 1e-9) << i;
}

TEST(Spline, InterpolatesKnotsWithZeroEndCurvature) {
    double x[4] = {0, 50, 170, 255}, y[4] = {0, 80, 200, 255};
    double t[4] = {0, 50, 170, 255}, z[4];
    spline(x, y, 4, t, 4, z);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(z[i], y[i], 1e-9);
    // Second difference at the ends approaches 0 (natural end conditions).
    const double e = 1e-3;
    double tt[3] = {0, e, 2 * e}, zz[3];
    spline(x, y, 4, tt, 3, zz);
    // A centred second difference with step 1e-3 stands in for the second derivative at the first
    // knot.
    EXPECT_NEAR((zz[2] - 2 * zz[1] + zz[0]) / (e * e), 0.0, 1e-3);
    double tl[3] = {255 - 2 * e, 255 - e, 255}, zl[3];
    spline(x, y, 4, tl, 3, zl);
    EXPECT_NEAR((zl[2] - 2 * zl[1] + zl[0]) / (e * e), 0.0, 1e-3);
}

TEST(Spline, TwoKnotsGiveSegmentAndFewerAreRefused) {
    double x[2] = {10, 20}, y[2] = {1, 3};
    double t[3] = {5, 15, 25}, z[3] = {-7, -7, -7};
    // The integral covers the knots, not the sample points: (20 - 10) * (1 + 3) / 2 = 20. Over 5
    // to 25 it would be 40.
    EXPECT_NEAR(spline(x, y, 2, t, 3, z), 20.0, 1e-12);
    // Outside the knots the segment is extended as a line, so t = 5 gives 0 and t = 25 gives 4.
    EXPECT_NEAR(z[0], 0.0, 1e-12);
    EXPECT_NEAR(z[1], 2.0, 1e-12);
    EXPECT_NEAR(z[2], 4.0, 1e-12);
    double untouched[1] = {-7};
    // One knot is refused: the result is 0 and z is not written.
    EXPECT_EQ(spline(x, y, 1, t, 1, untouched), 0.0);
    EXPECT_EQ(untouched[0], -7);
}

TEST(Spline, PolarAngleTable) {
    struct Case {
        double x, y, angle;
    };
    const Case cases[] = {
        {1, 0, 2 * CV_PI}, {-1, 0, CV_PI},         {0, -1, 3 * CV_PI / 2},
        {0, 0, 0},         {1, 1, CV_PI / 4},      {-1, -1, 5 * CV_PI / 4},
        {0, 2, CV_PI / 2}, {-1, 1, 3 * CV_PI / 4}, {1, -1, 7 * CV_PI / 4},
    };
    for (const Case& c : cases) EXPECT_NEAR(GetFia(c.x, c.y), c.angle, 1e-12) << c.x << "," << c.y;
}

TEST(Spline, RotationLeftIsMatrixTimesVector) {
    // Row-major 3 x 3 times (1, -1, 2): 1 - 2 + 6 = 5, 4 - 5 + 12 = 11, 7 - 8 + 20 = 19. The call
    // returns the output pointer it was given.
    const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    const double v[3] = {1, -1, 2};
    double out[3];
    EXPECT_EQ(Rotation_left(m, v, out), out);
    EXPECT_DOUBLE_EQ(out[0], 5);
    EXPECT_DOUBLE_EQ(out[1], 11);
    EXPECT_DOUBLE_EQ(out[2], 19);
}

class CubicSplineTest : public ::testing::Test {
protected:
    std::unique_ptr<CubicSplineCoeffs> fit(std::vector<double> x, std::vector<double> y,
                                           SplineFilterMode filter = CUBIC_WITHOUT_FILTER) {
        // The coefficients come back through a pointer reference and are handed to unique_ptr. A
        // refused fit leaves the pointer null, so the helper returns an empty pointer.
        CubicSplineCoeffs* out = nullptr;
        spline_.calCubicSplineCoeffs(x, y, out, CUBIC_NATURAL, filter);
        return std::unique_ptr<CubicSplineCoeffs>(out);
    }
    double at(CubicSplineCoeffs* c, std::vector<double> x, double t, double fallback = -99.0) {
        // Preset to the fallback, so a point no piece covers shows up as -99.
        double out = fallback;
        spline_.cubicSplineInterpolation2(c, x, t, out);
        return out;
    }
    CubicSplineInterpolation spline_;
};

TEST_F(CubicSplineTest, NaturalSplineThroughKnots) {
    const std::vector<double> x = {0, 1, 2, 3}, y = {0, 1, 0, 1};
    auto c = fit(x, y);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->a.size(), 3u);
    EXPECT_DOUBLE_EQ(c->c[0], 0.0);  // M[0] = 0
    // second derivative at the last knot: 2c + 6d*h = 0
    EXPECT_NEAR(2 * c->c[2] + 6 * c->d[2], 0.0, 1e-12);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(at(c.get(), x, x[i]), y[i], 1e-12) << i;
    EXPECT_EQ(at(c.get(), x, 0.0), -99.0);  // the first knot has no piece
    EXPECT_EQ(at(c.get(), x, 3.5), -99.0);
    const double u = 0.25;
    // Piece 0 is a cubic in the offset from knot 0, which is 0 here, so u is used directly.
    EXPECT_NEAR(at(c.get(), x, u), c->a[0] + c->b[0] * u + c->c[0] * u * u + c->d[0] * u * u * u, 1e-15);
}

TEST_F(CubicSplineTest, CollinearKnotsAndShortLists) {
    auto line = fit({0, 1, 2, 3, 4}, {1, 3, 5, 7, 9});
    ASSERT_TRUE(line);
    for (size_t i = 0; i < 4; ++i) {
        // Knots on y = 2x + 1 give slope 2 and no curvature on every one of the four pieces.
        EXPECT_NEAR(line->b[i], 2.0, 1e-12);
        EXPECT_NEAR(line->c[i], 0.0, 1e-12);
        EXPECT_NEAR(line->d[i], 0.0, 1e-12);
    }
    auto three = fit({0, 1, 2}, {0, 5, 0});  // single interior unknown: refused
    ASSERT_TRUE(three);
    // For a unit-width piece, a + b + c + d is its value at the right end. 0 for both pieces,
    // where a fit would give 5 then 0, shows the refused fit left them unfitted.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(three->a[i] + three->b[i] + three->c[i] + three->d[i], 0.0);
    auto two = fit({0, 2}, {1, 5});
    ASSERT_TRUE(two);
    // Two knots give one straight piece: a = 1 and slope (5 - 1) / 2 = 2.
    EXPECT_DOUBLE_EQ(two->a[0], 1.0);
    EXPECT_DOUBLE_EQ(two->b[0], 2.0);
    EXPECT_FALSE(fit({0}, {1}));
    // A single knot and x and y lists of different lengths both return no coefficients.
    EXPECT_FALSE(fit({0, 1, 2, 3}, {1, 2, 3}));
}

TEST_F(CubicSplineTest, MedianFilter) {
    std::vector<double> v = {1, 1, 9, 1, 1, 1, 1};
    // The window-5 median replaces the lone 9 with 1.
    spline_.cubicMedianFilter(v, 5);
    EXPECT_EQ(v, std::vector<double>(7, 1.0));
    std::vector<double> shortList = {5, 1, 9};
    // A list shorter than the window is left as it was.
    spline_.cubicMedianFilter(shortList, 5);
    EXPECT_EQ(shortList, (std::vector<double>{5, 1, 9}));
    // The filter works on a copy: the spike is gone from the fit, not from y.
    std::vector<double> x = {0, 1, 2, 3, 4, 5, 6}, y = {1, 1, 9, 1, 1, 1, 1};
    auto c = fit(x, y, CUBIC_MEDIAN_FILTER);
    ASSERT_TRUE(c);
    EXPECT_NEAR(at(c.get(), x, 2.0), 1.0, 1e-12);
}

TEST_F(CubicSplineTest, GridSamplingAndBadSteps) {
    std::vector<double> x = {0, 1, 2, 3}, y = {0, 1, 0, 1};
    CubicSplineCoeffs* raw = nullptr;
    spline_.calCubicSplineCoeffs(x, y, raw);
    std::unique_ptr<CubicSplineCoeffs> owner(raw);
    std::vector<double> outX, outY;
    // Samples at steps of 0.5, starting one step past the first knot and stopping before the last:
    // 0.5 to 2.5.
    spline_.cubicSplineInterpolation(raw, x, outX, outY, 0.5);
    EXPECT_EQ(outX, (std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5}));
    EXPECT_NEAR(outY[1], 1.0, 1e-12);
    outX.clear();
    // A step of 0 produces no samples.
    spline_.cubicSplineInterpolation(raw, x, outX, outY, 0.0);
    EXPECT_TRUE(outX.empty());
}

TEST(Tridiagonal, RefusesZeroPivotAndSingleUnknown) {
    CubicSplineInterpolation s;
    cv::Mat_<double> l = (cv::Mat_<double>(2, 1) << 1, 1), d = (cv::Mat_<double>(2, 1) << 0, 2);
    cv::Mat_<double> u = (cv::Mat_<double>(2, 1) << 1, 1), r = (cv::Mat_<double>(2, 1) << 1, 1);
    cv::Mat_<double> x = cv::Mat_<double>::zeros(2, 1);
    // The system is [d0 u0; l1 d1] x = r, and the zero first pivot is refused.
    EXPECT_FALSE(s.caltridiagonalMatrices(l, d, u, r, x));
    d(0) = 4;
    ASSERT_TRUE(s.caltridiagonalMatrices(l, d, u, r, x));
    // With d0 = 4 the solution is x0 = 1/7, x1 = 3/7, which the two row equations check without
    // hard-coding it.
    EXPECT_NEAR(4 * x(0) + 1 * x(1), 1.0, 1e-12);
    EXPECT_NEAR(1 * x(0) + 2 * x(1), 1.0, 1e-12);
    cv::Mat_<double> one = (cv::Mat_<double>(1, 1) << 2);
    // One unknown is refused.
    EXPECT_FALSE(s.caltridiagonalMatrices(one, one, one, one, one));
}

TEST(PointFit, SimilarityQuarterTurn) {
    double H[9] = {};
    // (1, 0) going to (0, 1) is a quarter turn anticlockwise, which gives [0 -1 0; 1 0 0; 0 0 1].
    ASSERT_TRUE(lsq_rotatehomog({{0, 0}, {1, 0}}, {{0, 0}, {0, 1}}, H));
    const double expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i], expected[i], 1e-9) << i;
    double untouched[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    // One point pair is refused and H keeps its old contents. The Mat overload returns an empty
    // Mat for the same input.
    EXPECT_FALSE(lsq_rotatehomog({{0, 0}}, {{1, 1}}, untouched));
    EXPECT_EQ(untouched[0], 5);
    EXPECT_TRUE(lsq_rotatehomog(std::vector<cv::Point2f>{{0, 0}}, std::vector<cv::Point2f>{{1, 1}}).empty());
}

TEST(PointFit, SimilarityRecoversScaleRotationShift) {
    // Scale 2 and angle 0.3: a = 1.9107 and b = 0.5910. The data holds no noise, so the fit must
    // recover them and the shift (5, -3).
    const double a = 2 * std::cos(0.3), b = 2 * std::sin(0.3);
    std::vector<cv::Point2f> src = {{0, 0}, {10, 0}, {3, 7}, {-4, 5}}, dst;
    for (const auto& p : src) dst.emplace_back(a * p.x - b * p.y + 5, b * p.x + a * p.y - 3);
    const cv::Mat H = lsq_rotatehomog(src, dst);
    ASSERT_FALSE(H.empty());
    EXPECT_NEAR(H.at<double>(0, 0), a, 1e-5);
    EXPECT_NEAR(H.at<double>(1, 0), b, 1e-5);
    EXPECT_NEAR(H.at<double>(0, 2), 5, 1e-4);
    EXPECT_NEAR(H.at<double>(1, 2), -3, 1e-4);
}

TEST(PointFit, FarthestPairOfFour) {
    // Three pairs are too few, so the result is empty.
    EXPECT_TRUE(_2of4_Rotatelsp({{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}, nullptr).empty());
    // Square: the pair (0, 2) is used. Its destination is a shift by (5, 0);
    // the other points are moved wildly and must not matter.
    const std::vector<cv::Point2f> src = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<cv::Point2f> dst = {{5, 0}, {40, 40}, {6, 1}, {-30, 9}};
    double H[9] = {};
    const cv::Mat M = _2of4_Rotatelsp(src, dst, H);
    ASSERT_FALSE(M.empty());
    const double expected[9] = {1, 0, 5, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(H[i], expected[i], 1e-6) << i;
        // The returned Mat holds the same nine values written into H.
        EXPECT_EQ(M.ptr<double>()[i], H[i]);
    }
}

TEST(PointFit, AffineFit) {
    double H[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    // Two pairs are too few for an affine fit, and H is not written.
    lsq_FangShehomog({{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, H);
    EXPECT_EQ(H[0], 9);
    std::vector<cv::Point2f> src = {{0, 0}, {1, 0}, {0, 1}, {2, 3}}, dst;
    // The destinations follow the affine map [2 0.5 1; -1 3 2] exactly, so the fit must return it.
    for (const auto& p : src) dst.emplace_back(2 * p.x + 0.5f * p.y + 1, -p.x + 3 * p.y + 2);
    lsq_FangShehomog(src, dst, H);
    const double expected[9] = {2, 0.5, 1, -1, 3, 2, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i], expected[i], 1e-5) << i;
}

}  // namespace
