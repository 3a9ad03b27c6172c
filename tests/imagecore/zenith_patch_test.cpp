/*
 * Checks the zenith patch charts that OpenDingFromOriginImage_1Cam and
 * OpenDingFromOriginImage_0Cam write into floatMap, read pixel by pixel through chartPair as
 * lens-picture coordinate pairs. The fixture fits one angle-to-ratio polynomial to the
 * sv_195_377_biliModel table, builds both charts from it before each test and frees them after.
 * The charts and the table-based inverse mappings QiuPlanerPointFromFishPoint_*Cam therefore
 * describe the same lens. Further tests cover the row repair of XiuFuDingMapCam_0/_1, the records
 * the builders refuse and the cone angle from QiuQuZhuiJiaoDu_fun.
 */
#include "imagecore/zenith_patch.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imagecore/inverse_lens.h"
#include "imagecore/rotation_matrix.h"
#include "lens_fixture.h"

namespace {

// Side of the square patch chart in pixels; kPatch / 2 = 120 is the centre pixel, and the
// half-turn test pairs index i with kPatch - i.
constexpr int kPatch = 240;
// The same focal value goes to the chart builders and to the inverse mappings, so an inverse can
// land back on the pixel its chart entry was built for.
constexpr double kFocal = 120.0;
constexpr double kMaxAngleDeg = 97.0;

/* Forward polynomial (radius ratio of an angle) fitted to the ratio table, so
 * that the patch chart and the table-based inverse mapping share one lens. */
std::vector<double> polynomialOfRatioTable() {
    // Least-squares fit: row k is [t, t², t³, t⁴, t⁵, 1] for table angle t with the table ratio as
    // target, so the six coefficients come out linear term first and constant last, the order in
    // which coeffs_.data() reaches polijisuan and the builders.
    const fish_modle_bili& m = sv_195_377_biliModel;
    cv::Mat A(m.count, 6, CV_64F), b(m.count, 1, CV_64F);
    for (int k = 0; k < m.count; ++k) {
        const double t = m.angle[k];
        const double row[6] = {t, t * t, t * t * t, std::pow(t, 4), std::pow(t, 5), 1.0};
        for (int c = 0; c < 6; ++c) A.at<double>(k, c) = row[c];
        b.at<double>(k) = m.ratio[k];
    }
    cv::Mat x;
    // DECOMP_SVD accepts the non-square count × 6 matrix and returns its least-squares solution.
    cv::solve(A, b, x, cv::DECOMP_SVD);
    return std::vector<double>(x.begin<double>(), x.end<double>());
}

/* The lens looks sideways; the zenith lies along its -y axis, tilted a little. */
fisheyeC_t patchLens() {
    // map and coeffTable get a non-null marker that is never dereferenced, so
    // CentreMapsAlongTheTurnedMinusYAxis can see the builder reset them to null.
    fisheyeC_t fc = fixtureLens(kPatch, kPatch);
    fc.map = reinterpret_cast<uint16_t*>(0x1);  // stale pointers: set to null, not freed
    fc.coeffTable = reinterpret_cast<void*>(0x1);
    return fc;
}

class ZenithPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // coeffs_ must hold the fit before the builders run, and it lives for the whole test
        // because later polijisuan calls read coeffs_.data() again.
        coeffs_ = polynomialOfRatioTable();
        lens1_ = patchLens();
        lens0_ = patchLens();
        OpenDingFromOriginImage_1Cam(&lens1_, 0, coeffs_.data(), kMaxAngleDeg, kFocal);
        OpenDingFromOriginImage_0Cam(&lens0_, 0, coeffs_.data(), kMaxAngleDeg, kFocal);
        ASSERT_NE(lens1_.floatMap, nullptr);
        ASSERT_NE(lens0_.floatMap, nullptr);
    }
    // Both fixture charts are released here; a chart built inside a test is freed by that test.
    void TearDown() override {
        std::free(lens1_.floatMap);
        std::free(lens0_.floatMap);
    }
    std::vector<double> coeffs_;
    fisheyeC_t lens1_{}, lens0_{};
};

TEST_F(ZenithPatchTest, CentreMapsAlongTheTurnedMinusYAxis) {
    // The builder must have nulled the markers that patchLens set.
    EXPECT_EQ(lens1_.map, nullptr);
    EXPECT_EQ(lens1_.coeffTable, nullptr);
    double M[9];
    GenerateMatrix(M, lens1_.yaw, lens1_.pitch, lens1_.roll);
    const double minusY[3] = {0, -1, 0};
    double q[3];
    Rotation(M, minusY, q);
    const double d = std::hypot(q[0], q[1]);
    // alpha is the angle of q from +z: asin(d) when q[2] ≥ 0, otherwise π - asin(d), with d
    // clamped to 1 so asin stays defined under rounding; the pixel lies rho from the centre along
    // (q[0], q[1]) / d. Unrotated example: q = (0, -1, 0) gives d = 1 and alpha = π/2, hence
    // (centerX, centerY - radius · poly(π/2)), which the second half checks.
    const double alpha = q[2] >= 0 ? std::asin(std::min(d, 1.0)) : CV_PI - std::asin(std::min(d, 1.0));
    const double rho = lens1_.radius * polijisuan(alpha, coeffs_.data());
    const float* centre = chartPair(lens1_, kPatch / 2, kPatch / 2);
    // Index 0 of a pair is x and index 1 is y, each within 1e-3 pixels.
    EXPECT_NEAR(centre[0], lens1_.centerX + q[0] * rho / d, 1e-3);
    EXPECT_NEAR(centre[1], lens1_.centerY + q[1] * rho / d, 1e-3);
    // Without rotation the zenith is straight up in the lens picture.
    fisheyeC_t level = fixtureLens(kPatch, kPatch);
    level.yaw = level.pitch = level.roll = 0.0;
    OpenDingFromOriginImage_1Cam(&level, 0, coeffs_.data(), kMaxAngleDeg, kFocal);
    const float* up = chartPair(level, kPatch / 2, kPatch / 2);
    EXPECT_NEAR(up[0], level.centerX, 1e-3);
    EXPECT_NEAR(up[1], level.centerY - level.radius * polijisuan(CV_PI / 2, coeffs_.data()), 1e-3);
    // This chart was built outside the fixture, so the test frees it itself.
    std::free(level.floatMap);
}

// Pixel (i, j) of lens 0 must equal pixel (kPatch - i, kPatch - j) of lens 1, a half turn about
// the centre, compared exactly; starting at 1 keeps the mirrored index inside 1..239. More than
// half of the 57600 pixels, over 28800, must have a source (x below kNoSourceLimit).
TEST_F(ZenithPatchTest, LensZeroPatchIsLensOnePatchTurnedHalfway) {
    int valid = 0;
    for (int i = 1; i < kPatch; ++i) {
        for (int j = 1; j < kPatch; ++j) {
            const float* p0 = chartPair(lens0_, i, j);
            const float* p1 = chartPair(lens1_, kPatch - i, kPatch - j);
            ASSERT_EQ(p0[0], p1[0]) << i << "," << j;
            ASSERT_EQ(p0[1], p1[1]) << i << "," << j;
            valid += p0[0] < kNoSourceLimit;
        }
    }
    EXPECT_GT(valid, kPatch * kPatch / 2);
}

TEST_F(ZenithPatchTest, InversePointMappingReturnsThePatchPixel) {
    struct Lens {
        const fisheyeC_t* fc;
        bool (*inverse)(const fisheyeC_t*, double, int, int, int*, int*);
    };
    for (const Lens lens :
         {Lens{&lens1_, QiuPlanerPointFromFishPoint_1Cam}, Lens{&lens0_, QiuPlanerPointFromFishPoint_0Cam}}) {
        int checked = 0;
        // Samples run 10, 33, …, 217 in both directions, 100 per lens; pixels without a source are
        // skipped, at least 41 must be checked, and rounding moves the lens point up to half a
        // pixel, so column (j) and row (i) may be off by 2.
        for (int i = 10; i < kPatch; i += 23) {
            for (int j = 10; j < kPatch; j += 23) {
                const float* p = chartPair(*lens.fc, i, j);
                if (!(p[0] < kNoSourceLimit)) continue;
                // Integer lens points: check the patch pixel of the nearest lens pixel.
                const int sx = static_cast<int>(std::lround(p[0])), sy = static_cast<int>(std::lround(p[1]));
                int column = -1, row = -1;
                ASSERT_TRUE(lens.inverse(lens.fc, kFocal, sx, sy, &column, &row));
                EXPECT_LE(std::abs(column - j), 2) << i << "," << j;
                EXPECT_LE(std::abs(row - i), 2) << i << "," << j;
                ++checked;
            }
        }
        EXPECT_GT(checked, 40);
    }
}

// Each row holds four x,y pairs. By these expectations _0 copies the last valid pair over the
// invalid pairs after it and _1 copies the first valid pair over those before it; interior gaps
// and a row with no valid pair stay as they are.
TEST(ZenithRepair, RowsAreFilledFromTheNearestValidPair) {
    fisheyeC_t fc{};
    fc.width = 4;
    fc.height = 4;
    const float X = kNoSourceFloat;
    std::vector<float> table = {
        1, 1, 2, 2, X, X, X, X,  // ragged right end
        X, X, X, X, X, X, X, X,  // no valid pair
        X, X, 5, 5, X, X, 6, 6,  // both ends valid / invalid mixed
        X, X, X, X, 7, 7, 8, 8,  // ragged left end
    };
    std::vector<float> original = table;
    fc.floatMap = table.data();
    EXPECT_EQ(XiuFuDingMapCam_0(&fc), 4);
    EXPECT_EQ(std::vector<float>(table.begin(), table.begin() + 8), (std::vector<float>{1, 1, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(std::vector<float>(table.begin() + 8, table.end()),
              std::vector<float>(original.begin() + 8, original.end()));

    // Restores the contents so that _1 starts from the same rows as _0 did.
    table = original;
    EXPECT_EQ(XiuFuDingMapCam_1(&fc), 4);
    EXPECT_EQ(std::vector<float>(table.begin() + 16, table.begin() + 24), (std::vector<float>{5, 5, 5, 5, X, X, 6, 6}));
    EXPECT_EQ(std::vector<float>(table.begin() + 24, table.end()), (std::vector<float>{7, 7, 7, 7, 7, 7, 8, 8}));
    EXPECT_EQ(std::vector<float>(table.begin(), table.begin() + 16),
              std::vector<float>(original.begin(), original.begin() + 16));

    // Both functions return 4 for the 4 × 4 table and 0 for an empty record or a null pointer.
    fisheyeC_t empty{};
    EXPECT_EQ(XiuFuDingMapCam_0(&empty), 0);
    EXPECT_EQ(XiuFuDingMapCam_1(nullptr), 0);
}

// Zero width, null coefficients and zero focal each leave floatMap null; with radius 0 the inverse
// returns false and leaves column at its prior -3.
TEST(ZenithPatch, RefusesRecordsItCannotBuild) {
    const double coeffs[6] = {0.6, 0, 0, 0, 0, 0};
    fisheyeC_t fc = fixtureLens(0, 10);
    OpenDingFromOriginImage_1Cam(&fc, 0, coeffs, 90, 100);
    EXPECT_EQ(fc.floatMap, nullptr);
    fc = fixtureLens(10, 10);
    OpenDingFromOriginImage_0Cam(&fc, 0, nullptr, 90, 100);
    EXPECT_EQ(fc.floatMap, nullptr);
    OpenDingFromOriginImage_0Cam(&fc, 0, coeffs, 90, 0.0);
    EXPECT_EQ(fc.floatMap, nullptr);
    int column = -3, row = -3;
    fc.radius = 0;
    EXPECT_FALSE(QiuPlanerPointFromFishPoint_1Cam(&fc, 100, 10, 10, &column, &row));
    EXPECT_EQ(column, -3);
}

TEST(ZenithTopCut, ConeAngleOfTheImageCircle) {
    struct Case {
        int srcWidth, centerX;
        int expected;
    };
    // With centerY 500 and radius 480 fixed, the angle follows srcWidth and centerX: moving the
    // centre from 250 to 240 on a 500-wide picture lowers it from 31 to 30.
    for (const Case c : {Case{1200, 600, 45}, Case{500, 250, 31}, Case{500, 240, 30}}) {
        fisheyeC_t fc = fixtureLens(10, 10);
        fc.srcWidth = c.srcWidth;
        fc.centerX = c.centerX;
        fc.centerY = 500;
        fc.radius = 480;
        EXPECT_EQ(QiuQuZhuiJiaoDu_fun(&fc), c.expected) << c.srcWidth << "/" << c.centerX;
    }
}

}  // namespace
