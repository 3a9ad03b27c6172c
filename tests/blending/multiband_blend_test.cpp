// Multiband blending: geometry, result codes, exact reconstruction outside
// the transition, a smooth join of flat pictures and the cyclic rows of mode 1.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/multiband_blend.h"
#include "test_pictures.h"

namespace {

// The expected values pin down calExpandValue's outputs for two placements in a 1024 by 1024
// region; the bottom array's entries halve level by level with integer division (24, 12, 6, 3, 1,
// 0) and stay zero afterwards.
TEST(MultibandGeometry, WorkedExampleOfThePaddedRegions) {
    const cv::Rect roi(0, 0, 1024, 1024);
    int border[4], bottom[20];
    cv::Point tl, br;
    calExpandValue(cv::Point(0, 0), roi, 7, 300, 1000, border, bottom, tl, br);
    EXPECT_EQ(tl, cv::Point(0, 0));
    EXPECT_EQ(br, cv::Point(768, 1024));
    EXPECT_EQ(std::vector<int>(border, border + 4), (std::vector<int>{0, 24, 0, 468}));
    calExpandValue(cv::Point(200, 0), roi, 7, 750, 1000, border, bottom, tl, br);
    EXPECT_EQ(tl, cv::Point(0, 0));
    EXPECT_EQ(br, cv::Point(1024, 1024));
    EXPECT_EQ(std::vector<int>(border, border + 4), (std::vector<int>{0, 24, 200, 74}));
    EXPECT_EQ(std::vector<int>(bottom, bottom + 8), (std::vector<int>{24, 12, 6, 3, 1, 0, 0, 0}));
}

struct SizeCase {
    int aCols, bCols, rows, width, mode;
};

class MultibandSizes : public ::testing::TestWithParam<SizeCase> {};

// Each call is checked for its result code, the output size and type, and for leaving both inputs
// bit-identical.
TEST_P(MultibandSizes, OutputCoversBothPictures) {
    const SizeCase c = GetParam();
    cv::Mat a(c.rows, c.aCols, CV_8UC3, cv::Scalar(40, 90, 200)), b(c.rows, c.bCols, CV_8UC3, cv::Scalar(60, 30, 10));
    const cv::Mat aBefore = a.clone(), bBefore = b.clone();
    cv::Mat out;
    // b begins width columns before a ends, so the pictures overlap by exactly width columns; the
    // output then spans aCols + bCols - width columns, for example 300 + 2000 - 100 = 2200.
    ASSERT_EQ(vemoMultibandBlend(a, b, out, cv::Point(c.aCols - c.width, 0), c.width, c.mode), MULTIBAND_OK);
    EXPECT_EQ(out.size(), cv::Size(c.aCols + c.bCols - c.width, c.rows));
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_TRUE(sameBits(a, aBefore));
    EXPECT_TRUE(sameBits(b, bBefore));
}

// The cases cover both modes, widths as small as 2 and 3 (the error cases show width 1 refused),
// odd sizes, and an overlap as wide as both pictures (129).
INSTANTIATE_TEST_SUITE_P(Cases, MultibandSizes,
                         ::testing::Values(SizeCase{300, 2000, 1000, 100, 1}, SizeCase{300, 2000, 1000, 100, 0},
                                           SizeCase{97, 83, 51, 64, 0}, SizeCase{97, 83, 51, 64, 1},
                                           SizeCase{40, 45, 30, 2, 0}, SizeCase{40, 45, 30, 3, 1},
                                           SizeCase{130, 700, 70, 33, 1}, SizeCase{129, 129, 65, 129, 0}));

TEST(MultibandMode1, WideRightPictureIsCopiedBeyondTheBand) {
    // width 64: L = 6, band limit 330, copy boundary 129.
    const int aCols = 150, bCols = 600, width = 64, boundary = 129;
    cv::Mat scene;
    blurredNoise(80, aCols + bCols - width, 5).convertTo(scene, CV_8U);
    // Both pieces are cut from one scene, so they agree bit for bit in the shared columns.
    cv::Mat a = scene.colRange(0, aCols).clone(), b = scene.colRange(aCols - width, scene.cols).clone();
    cv::Mat out;
    ASSERT_EQ(vemoMultibandBlend(a, b, out, cv::Point(aCols - width, 0), width, 1), MULTIBAND_OK);
    // Output column aCols + boundary is b's column width + boundary, because b's column 0 lands at
    // output column aCols - width.
    EXPECT_TRUE(sameBits(out.colRange(aCols + boundary, out.cols), b.colRange(width + boundary, bCols)));
}

struct ErrorCase {
    const char* name;
    int aRows, aCols, aType, bRows, bCols, bType, posX, posY, width, mode, expected;
};

class MultibandErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MultibandErrors, ReturnCodeAndOutputUntouched) {
    const ErrorCase c = GetParam();
    // A row count of 0 yields an empty Mat, which the empty-input cases use.
    cv::Mat a = c.aRows > 0 ? cv::Mat(c.aRows, c.aCols, c.aType, cv::Scalar::all(9)) : cv::Mat();
    cv::Mat b = c.bRows > 0 ? cv::Mat(c.bRows, c.bCols, c.bType, cv::Scalar::all(9)) : cv::Mat();
    const cv::Mat sentinel(2, 2, CV_8UC1, cv::Scalar(3));
    // out starts as a small sentinel; a refused call must neither reallocate nor write it.
    cv::Mat out = sentinel.clone();
    EXPECT_EQ(vemoMultibandBlend(a, b, out, cv::Point(c.posX, c.posY), c.width, c.mode), c.expected);
    EXPECT_TRUE(sameBits(out, sentinel));
}

// EmptyB passes mode 2 yet expects MULTIBAND_EMPTY_INPUT, so the emptiness check is made before
// the mode check. The geometry cases show that posX must equal aCols - width (34 = 50 - 16), posY
// must be 0, and width may not exceed either picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultibandErrors,
    ::testing::Values(
        ErrorCase{"EmptyB", 40, 50, CV_8UC3, 0, 0, CV_8UC3, 34, 0, 16, 2, MULTIBAND_EMPTY_INPUT},
        ErrorCase{"EmptyA", 0, 0, CV_8UC3, 40, 50, CV_8UC3, 34, 0, 16, 0, MULTIBAND_EMPTY_INPUT},
        ErrorCase{"ModeTwo", 40, 50, CV_8UC3, 40, 50, CV_8UC3, 34, 0, 16, 2, MULTIBAND_BAD_MODE},
        ErrorCase{"WidthOne", 40, 50, CV_8UC3, 40, 50, CV_8UC3, 49, 0, 1, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"WidthBeyondB", 40, 50, CV_8UC3, 40, 30, CV_8UC3, 10, 0, 40, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"WidthBeyondA", 40, 30, CV_8UC3, 40, 50, CV_8UC3, -10, 0, 40, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"OtherPosition", 40, 50, CV_8UC3, 40, 50, CV_8UC3, 30, 0, 16, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"RowOffset", 40, 50, CV_8UC3, 40, 50, CV_8UC3, 34, 1, 16, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"UnequalRows", 40, 50, CV_8UC3, 41, 50, CV_8UC3, 34, 0, 16, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"UnequalTypes", 40, 50, CV_8UC3, 40, 50, CV_8UC1, 34, 0, 16, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"SixteenBit", 40, 50, CV_16UC3, 40, 50, CV_16UC3, 34, 0, 16, 0, MULTIBAND_BAD_GEOMETRY},
        ErrorCase{"Mode1FourChannels", 40, 50, CV_8UC4, 40, 50, CV_8UC4, 34, 0, 16, 1, MULTIBAND_BAD_GEOMETRY},
        // width 16: L = 4, mode 1 needs more than 8 rows.
        ErrorCase{"Mode1TooFewRows", 8, 50, CV_8UC3, 8, 50, CV_8UC3, 34, 0, 16, 1, MULTIBAND_BAD_GEOMETRY}),
    [](const auto& info) { return info.param.name; });

double psnr(const cv::Mat& a, const cv::Mat& b) {
    // The mean squared error is taken over every sample of every channel, using the squared L2
    // norm of the difference.
    const double mse = std::pow(cv::norm(a, b, cv::NORM_L2), 2) / static_cast<double>(a.total() * a.channels());
    // Identical pictures would divide by zero inside the logarithm, so they are given a fixed 99
    // dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct SplitCase {
    int rows, cols, aCols, width, mode;
};

class SplitPicture : public ::testing::TestWithParam<SplitCase> {};

// A picture cut into two overlapping pieces comes back: unchanged away from
// the seam, and closely inside the transition, where the reduced masks are
// neither 0 nor 255 on some level: within four coarsest-level units of the cut
// (the reduced mask's reach plus the expansion back).
TEST_P(SplitPicture, ComesBackExactOutsideTheTransition) {
    const SplitCase c = GetParam();
    cv::Mat picture;
    blurredNoise(c.rows, c.cols, 77, 3.0).convertTo(picture, CV_8U);
    cv::Mat a = picture.colRange(0, c.aCols).clone();
    cv::Mat b = picture.colRange(c.aCols - c.width, c.cols).clone();
    cv::Mat out;
    ASSERT_EQ(vemoMultibandBlend(a, b, out, cv::Point(c.aCols - c.width, 0), c.width, c.mode), MULTIBAND_OK);
    ASSERT_EQ(out.size(), picture.size());
    // levels is the smallest power of two not below width: width 40 gives 6 (64), and 160 gives 8
    // (256).
    int levels = 0;
    while ((1 << levels) < c.width) ++levels;
    // For {96, 900, 470, 40}: cut = 470 - 20 = 450 and reach = 4 << 6 = 256. The columns outside
    // 194..706 must then match exactly.
    const int cut = c.aCols - c.width / 2, reach = 4 << levels;
    // The clamps matter for narrow pictures: with width 160, reach 1024 and cut 1300 give
    // 276..2324 inside 2600 columns.
    const int from = std::max(cut - reach, 0), to = std::min(cut + reach, c.cols);
    EXPECT_TRUE(sameBits(out.colRange(0, from), picture.colRange(0, from)));
    EXPECT_TRUE(sameBits(out.colRange(to, c.cols), picture.colRange(to, c.cols)));
    EXPECT_GE(psnr(out.colRange(from, to), picture.colRange(from, to)), 45.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, SplitPicture,
                         ::testing::Values(SplitCase{96, 900, 470, 40, 0}, SplitCase{96, 900, 470, 40, 1},
                                           SplitCase{160, 2600, 1380, 160, 1}, SplitCase{61, 700, 366, 33, 0}));

class FlatJoin : public ::testing::TestWithParam<int> {};

TEST_P(FlatJoin, IsMonotoneWithSmallSteps) {
    const int mode = GetParam();
    const int width = 40;
    // The flat sides are 100 and 140 with a 40-column overlap; the output is 200 + 220 - 40 = 380
    // columns wide.
    cv::Mat a(64, 200, CV_8UC3, cv::Scalar::all(100)), b(64, 220, CV_8UC3, cv::Scalar::all(140)), out;
    ASSERT_EQ(vemoMultibandBlend(a, b, out, cv::Point(200 - width, 0), width, mode), MULTIBAND_OK);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 1; x < out.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                // Every step from one column to the next must lie in 0..2, so the 40-level rise
                // cannot happen in fewer than 20 columns.
                const int step = out.at<cv::Vec3b>(y, x)[c] - out.at<cv::Vec3b>(y, x - 1)[c];
                ASSERT_GE(step, 0) << "row " << y << " column " << x;
                ASSERT_LE(step, 2) << "row " << y << " column " << x;
            }
    // Far from the overlap, each side keeps its own flat value exactly.
    EXPECT_EQ(out.at<cv::Vec3b>(10, 0), cv::Vec3b(100, 100, 100));
    EXPECT_EQ(out.at<cv::Vec3b>(10, out.cols - 1), cv::Vec3b(140, 140, 140));
}

INSTANTIATE_TEST_SUITE_P(Modes, FlatJoin, ::testing::Values(0, 1));

// Mode 1 treats the first and last rows as neighbours; mode 0 mirrors them.
TEST(MultibandRows, OnlyMode1WrapsTheLastRowsIntoTheFirst) {
    // Tall enough that the coarsest level does not mix the top with the bottom.
    cv::Mat a(512, 120, CV_8UC3, cv::Scalar::all(100)), b(512, 120, CV_8UC3, cv::Scalar::all(140));
    cv::Mat changed = a.clone();
    // Only the last 8 rows of the left picture change, far from the top rows that are compared.
    changed.rowRange(504, 512).setTo(cv::Scalar::all(250));
    const int width = 32;
    for (int mode : {0, 1}) {
        cv::Mat plain, withChange;
        ASSERT_EQ(vemoMultibandBlend(a, b, plain, cv::Point(120 - width, 0), width, mode), MULTIBAND_OK);
        ASSERT_EQ(vemoMultibandBlend(changed, b, withChange, cv::Point(120 - width, 0), width, mode), MULTIBAND_OK);
        // The compared region is the overlap's columns in the top 4 rows, which lie next to the
        // changed bottom rows only when rows wrap.
        const cv::Rect topNearSeam(120 - width, 0, width, 4);
        // The region must be unchanged in mode 0 and must differ in mode 1, so the boolean is
        // compared with mode == 0.
        EXPECT_EQ(sameBits(plain(topNearSeam), withChange(topNearSeam)), mode == 0) << "mode " << mode;
    }
}

}  // namespace
