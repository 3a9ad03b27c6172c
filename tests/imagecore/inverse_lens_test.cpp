/*
 * Round-trip tests for the inverse fisheye mapping. openFisheyeC builds a chart whose floatMap
 * holds a lens point for each chart pixel. GetMapCordinateFisheye must send that lens point back
 * to the same column and row, and closeFisheyeC frees the chart after each use. Further tests
 * cover points beyond the circle, the 80-degree cap on sphere angles, the fixed lens tables and
 * their lookups, and the iterative GetFisheyeCoords solver.
 */
#include "imagecore/inverse_lens.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <string>

#include "lens_fixture.h"

namespace {

// A calibrated polynomial lens and its exact inverse: rho / R = 0.6 theta.
const double kForwardPoly[6] = {0.6, 0, 0, 0, 0, 0};
// The exact inverse of the linear forward polynomial, so the round trip has no fitting error.
const double kInversePoly[6] = {1.0 / 0.6, 0, 0, 0, 0, 0};

/* Counts chart pixels whose lens point lies well inside the circle and checks
 * that inverse(pixel's lens point) returns the pixel. */
template <typename Inverse>
int expectRoundTrip(const fisheyeC_t& fc, Inverse inverse, double tolerance) {
    // Samples every seventh row and column. Pixels with no source, and those beyond 90 % of the
    // radius, are skipped. The first mismatch fails the test and ends the scan, and the count lets
    // callers require enough coverage.
    int checked = 0;
    for (int i = 0; i < fc.height; i += 7) {
        for (int j = 0; j < fc.width; j += 7) {
            const float* p = chartPair(fc, i, j);
            // Written as !(x < limit) so that a NaN lens coordinate is skipped as well.
            if (!(p[0] < kNoSourceLimit)) continue;
            if (std::hypot(p[0] - fc.centerX, p[1] - fc.centerY) > 0.9 * fc.radius) continue;
            double column = -1, row = -1;
            inverse(p[0], p[1], &column, &row);
            if (std::fabs(column - j) > tolerance || std::fabs(row - i) > tolerance) {
                ADD_FAILURE() << "pixel (" << i << ", " << j << ") came back as (" << row << ", " << column << ")";
                return checked;
            }
            ++checked;
        }
    }
    return checked;
}

// The four built-in models take no polynomial; the polynomial model gets both directions. A
// 600x600 chart has about 86 x 86 samples, and more than 500 must pass within 0.01 pixel.
TEST(InverseLens, HemisphereChartsOfAllFiveModelsRoundTrip) {
    struct Case {
        int model;
        const double* forward;
        const double* inverse;
    };
    const Case cases[] = {
        {kLensStereographic, nullptr, nullptr},        {kLensOrthographic, nullptr, nullptr},
        {kLensEquidistant, nullptr, nullptr},          {kLensEquisolid, nullptr, nullptr},
        {kLensPolynomial, kForwardPoly, kInversePoly},
    };
    for (const Case& c : cases) {
        fisheyeC_t fc = fixtureLens(600, 600);
        // openFisheyeC takes a non-const pointer, hence the cast of the constant table.
        openFisheyeC(&fc, c.model, const_cast<double*>(c.forward));
        ASSERT_NE(fc.floatMap, nullptr);
        const int checked = expectRoundTrip(
            fc,
            [&](double x, double y, double* column, double* row) {
                GetMapCordinateFisheye(&fc, c.model, c.inverse, x, y, column, row);
            },
            0.01);
        EXPECT_GT(checked, 500) << "model " << c.model;
        closeFisheyeC(&fc);
    }
}

// The same check for the wider-than-hemisphere form, with a half field of view of 100 on a 700x500
// chart.
TEST(InverseLens, SphereBandRoundTrips) {
    fisheyeC_t fc = fixtureLens(700, 500);
    const int halfFov = 100;
    openFisheyeC_Non180(&fc, kLensPolynomial, const_cast<double*>(kForwardPoly), halfFov);
    ASSERT_NE(fc.floatMap, nullptr);
    const int checked = expectRoundTrip(
        fc,
        [&](double x, double y, double* column, double* row) {
            GetMapCordinateFisheye_Non180(&fc, kLensPolynomial, kInversePoly, x, y, column, row, halfFov);
        },
        0.01);
    EXPECT_GT(checked, 500);
    closeFisheyeC(&fc);
}

// With zero attitude, the circle's centre (r = 0) must map to the chart centre (300, 300).
TEST(InverseLens, CircleCentreAndOutsidePoints) {
    fisheyeC_t fc = fixtureLens(600, 600);
    fc.yaw = fc.pitch = fc.roll = 0.0;
    // r = 0 is the lens axis: the chart centre.
    double column = -1, row = -1;
    GetMapCordinateFisheye(&fc, kLensEquidistant, nullptr, fc.centerX, fc.centerY, &column, &row);
    EXPECT_NEAR(column, 300, 1e-9);
    EXPECT_NEAR(row, 300, 1e-9);
    // Beyond the circle: on the circle, 90 degrees from the axis (the chart's left or right edge).
    for (int model : {1, 2, 3, 4}) {
        column = row = -1;
        // A point two radii out is pulled onto the circle, 90 degrees from the axis: row 300, and
        // column 600 clamped to 599.
        GetMapCordinateFisheye(&fc, model, nullptr, fc.centerX + 2.0 * fc.radius, fc.centerY, &column, &row);
        EXPECT_NEAR(row, 300, 1e-6) << model;
        EXPECT_NEAR(column, 599, 1e-6) << model;  // lon 0 -> W/2 + W/2, clamped to W - 1
    }
    // Unknown model or missing polynomial: nothing written.
    column = row = -7;
    // Model 9 is unknown and the polynomial model has no table; both calls must leave the -7
    // prefill untouched.
    GetMapCordinateFisheye(&fc, 9, nullptr, 700, 500, &column, &row);
    GetMapCordinateFisheye(&fc, kLensPolynomial, nullptr, 700, 500, &column, &row);
    EXPECT_EQ(column, -7);
    EXPECT_EQ(row, -7);
}

TEST(InverseLens, SphereAnglesStayWithinEightyDegreesOfTheAxis) {
    fisheyeC_t fc = fixtureLens(600, 600);
    fc.yaw = fc.pitch = fc.roll = 0.0;
    for (double scale : {0.2, 0.9, 1.0, 3.0}) {
        for (int deg = 0; deg < 360; deg += 30) {
            const double x = fc.centerX + scale * fc.radius * std::cos(deg * CV_PI / 180);
            const double y = fc.centerY + scale * fc.radius * std::sin(deg * CV_PI / 180);
            double lon = 0, lat = 0;
            ASSERT_EQ(GetMap_Angle_Fisheye_Non180(&fc, kInversePoly, x, y, &lon, &lat), 1);
            const double axisAngle = std::acos(std::sin(lat) * std::sin(lon));  // z of the unit direction
            EXPECT_LE(axisAngle, 80 * CV_PI / 180 + 1e-9) << scale << " " << deg;
            const double expected = std::min(scale / 0.6, 80 * CV_PI / 180);
            EXPECT_NEAR(axisAngle, std::min(expected, 80 * CV_PI / 180), 1e-9) << scale << " " << deg;
        }
    }
    double lon = 5, lat = 5;
    // Without a polynomial the call returns 0 and writes nothing.
    EXPECT_EQ(GetMap_Angle_Fisheye_Non180(&fc, nullptr, 700, 500, &lon, &lat), 0);
    EXPECT_EQ(lon, 5);
}

// The fixed 195-degree tables must be strictly increasing for the lookups to be unambiguous. The
// lookups return 1 on success and return 0 with the output untouched outside the table.
TEST(LensTables, LookupsAndRanges) {
    EXPECT_EQ(sv_195_377_disModel.fovDeg, 195);
    EXPECT_EQ(sv_195_377_disModel.count, 101);
    EXPECT_EQ(sv_195_377_biliModel.count, 171);
    EXPECT_EQ(std::string(GetFsModelT()), "老方法--比例模型");
    struct Row {
        int k;
        double value;
    };
    for (const Row r : {Row{10, 0.3766}, Row{50, 1.8841}, Row{90, 3.0324}, Row{100, 3.1588}})
        EXPECT_DOUBLE_EQ(sv_195_377_dis_mm[r.k], r.value);
    for (const Row r : {Row{10, 0.0709}, Row{100, 0.6999}, Row{160, 0.9831}, Row{170, 1.0}})
        EXPECT_DOUBLE_EQ(sv_377_195_inv_model_bili[r.k], r.value);
    for (int k = 0; k + 1 < 101; ++k) ASSERT_LT(sv_195_377_dis_mm[k], sv_195_377_dis_mm[k + 1]);
    for (int k = 0; k + 1 < 171; ++k) ASSERT_LT(sv_377_195_inv_model_bili[k], sv_377_195_inv_model_bili[k + 1]);

    double angle = -1;
    EXPECT_EQ(QiuRushejiao_BaseBiliModel(&sv_195_377_biliModel, 1.0, &angle), 1);
    EXPECT_NEAR(angle, 1.70, 1e-12);
    EXPECT_EQ(QiuRushejiao_BaseBiliModel(&sv_195_377_biliModel, 0.0, &angle), 1);
    EXPECT_EQ(angle, 0.0);
    angle = -1;
    // Proportions just outside [0, 1] are refused, and angle keeps its -1.
    EXPECT_EQ(QiuRushejiao_BaseBiliModel(&sv_195_377_biliModel, 1.01, &angle), 0);
    EXPECT_EQ(QiuRushejiao_BaseBiliModel(&sv_195_377_biliModel, -0.01, &angle), 0);
    EXPECT_EQ(angle, -1);

    int pixel = -1;
    // 97.5 is half of the 195-degree field, the last row. Its 3.1588 mm at 0.00155 mm per pixel is
    // about 2037.9, truncated to 2037. 98 lies past the table.
    EXPECT_EQ(QiuPixel_BaseDisModel(&sv_195_377_disModel, 97.5, &pixel), 1);
    EXPECT_EQ(pixel, 2037);
    pixel = -1;
    EXPECT_EQ(QiuPixel_BaseDisModel(&sv_195_377_disModel, 98, &pixel), 0);
    EXPECT_EQ(pixel, -1);
    EXPECT_EQ(QiuRushejiao_BaseDisModel(&sv_195_377_disModel, 0, &angle), 1);
    EXPECT_EQ(angle, 0.0);
    // Height 486 * 0.00155 = 0.7533 mm lies between rows 19 and 20.
    EXPECT_EQ(QiuRushejiao_BaseDisModel(&sv_195_377_disModel, 486, &angle), 1);
    // 101 rows span 0 to 97.5 degrees, 0.975 apart, so rows 19 and 20 bound the angle.
    EXPECT_GT(angle, 19 * 0.975);
    EXPECT_LT(angle, 20 * 0.975);
    // 3000 pixels is 4.65 mm, beyond the last entry of 3.1588 mm.
    EXPECT_EQ(QiuRushejiao_BaseDisModel(&sv_195_377_disModel, 3000, &angle), 0);
}

// theta and fia rebuild the two polynomials, so their values at r = 20 and t = 0.7 must be solved
// back to those inputs. At r = 300 the solver gives up with false and leaves both outputs alone.
TEST(FisheyeCoords, ConvergesOrLeavesOutputsAlone) {
    const double c[5] = {0.0018430097261443734, 8.3019568819509e-7, -1.7292737197749375e-7, 5.176210016166749e-10,
                         -3.8700000235675214e-13};
    const double a[4] = {5.04713781879218e-9, 1.9300609110928235e-8, 4.891825966524266e-8, -8.295010900383204e-9};
    const auto theta = [&](double r) {
        return c[0] * r + c[1] * r * r + c[2] * r * r * r + c[3] * std::pow(r, 4) + c[4] * std::pow(r, 5);
    };
    const auto fia = [&](double t) {
        return t + a[0] * t * t + a[1] * t * t * t + a[2] * std::pow(t, 4) + a[3] * std::pow(t, 5);
    };
    double r = -1, t = -1;
    ASSERT_TRUE(GetFisheyeCoords(theta(20.0), fia(0.7), 1.0, &r, &t));
    EXPECT_NEAR(r, 20.0, 1e-5);
    EXPECT_NEAR(t, 0.7, 1e-7);
    // Far out the iteration does not contract: capped, outputs untouched.
    r = t = -1;
    EXPECT_FALSE(GetFisheyeCoords(theta(300.0), fia(0.7), 1.0, &r, &t));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(t, -1);
}

}  // namespace
