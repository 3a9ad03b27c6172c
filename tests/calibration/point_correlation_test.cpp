// The correlation of two grey windows against OpenCV's template matching,
// the centre of a dark disc, and the small pixel helpers.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <cmath>
#include <limits>

#include "calibration/calibration_api.h"

namespace {

// Uniform random bytes are blurred so that neighbouring pixels correlate, giving a smooth texture
// with a stable correlation.
cv::Mat seededGrey(int rows, int cols, uint64_t seed) {
    cv::Mat grey(rows, cols, CV_8UC1);
    cv::RNG(seed).fill(grey, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(grey, grey, cv::Size(5, 5), 1.5);
    return grey;
}

// OpenCV's normalised correlation coefficient of the two windows.
double matchTemplateScore(const cv::Mat& a, cv::Point pa, const cv::Mat& b, cv::Point pb, int r) {
    // Both windows are (2r + 1) square and centred on the given points. Matching a template
    // against an image of the same size gives a 1 x 1 score.
    const cv::Rect windowA(pa.x - r, pa.y - r, 2 * r + 1, 2 * r + 1), windowB(pb.x - r, pb.y - r, 2 * r + 1, 2 * r + 1);
    cv::Mat score;
    cv::matchTemplate(b(windowB), a(windowA), score, cv::TM_CCOEFF_NORMED);
    return score.at<float>(0, 0);
}

TEST(CalibImageToolsCorrelation, EqualsOpenCvTemplateMatching) {
    cv::Mat a = seededGrey(80, 90, 1), b = seededGrey(70, 100, 2);
    // b's patch is a / 2 + 40 over the same content, shifted by (-5, -5). The coefficient ignores
    // gain and offset, so windows inside the patch score high even though the division rounds.
    b(cv::Rect(30, 20, 30, 30)) = a(cv::Rect(35, 25, 30, 30)) / 2 + 40;  // a correlated patch
    struct {
        cv::Point2f pa, pb;
        int r;
    } cases[] = {{{50.7f, 40.2f}, {45.9f, 35.5f}, 7},
                 {{10, 10}, {60, 40}, 3},
                 {{44, 33}, {44, 33}, 10},
                 {{3, 3}, {96, 66}, 3},
                 {{20, 60}, {50, 10}, 1},
                 {{70, 30}, {30, 50}, 12}};
    for (auto& c : cases) {
        const double expected =
            matchTemplateScore(a, cv::Point(int(c.pa.x), int(c.pa.y)), b, cv::Point(int(c.pb.x), int(c.pb.y)), c.r);
        EXPECT_NEAR(Ostrandcor(c.pa, c.pb, a, b, c.r), expected, 1e-4) << c.pa << " " << c.pb << " r " << c.r;
    }
    cv::Point2f p(40, 40);
    EXPECT_NEAR(Ostrandcor(p, p, a, a, 6), 1.0, 1e-12);
}

TEST(CalibImageToolsCorrelation, WindowPastTheBorderOrUniformGivesZero) {
    cv::Mat a = seededGrey(50, 60, 3), b = seededGrey(50, 60, 4);
    struct {
        cv::Point2f pa, pb;
    } pastBorder[] = {{{4, 20}, {20, 20}},     {{20, 20}, {55, 20}},  {{20, 45}, {20, 20}},   {{20, 20}, {20, 4}},
                      {{-0.5f, 20}, {20, 20}}, {{NAN, 20}, {20, 20}}, {{20, 20}, {20, 1e12f}}};
    // With r = 5 a centre needs 5 pixels to every border. (4, 20) reaches column -1, 55 + 5
    // reaches column 60 of a 60-wide picture, and -0.5, NaN and 1e12 also fall outside.
    for (auto& c : pastBorder) EXPECT_EQ(Ostrandcor(c.pa, c.pb, a, b, 5), 0.0) << c.pa << " " << c.pb;

    cv::Mat flat(50, 60, CV_8UC1, cv::Scalar(90));
    cv::Point2f p(25, 25);
    // A uniform window has zero variance, so the coefficient would divide by zero, and 0 is
    // returned instead.
    EXPECT_EQ(Ostrandcor(p, p, flat, b, 5), 0.0);
    EXPECT_EQ(Ostrandcor(p, p, a, flat, 5), 0.0);
    EXPECT_EQ(Ostrandcor(p, p, a, b, -1), 0.0);
    cv::Mat colour(50, 60, CV_8UC3, cv::Scalar::all(20));
    EXPECT_EQ(Ostrandcor(p, p, colour, b, 3), 0.0);
}

TEST(CalibImageToolsCenterCircle, FindsADarkDiscInALightCrop) {
    const cv::Point centres[] = {{50, 50}, {37, 61}, {64, 30}, {20, 22}, {80, 79}};
    for (const cv::Point& centre : centres) {
        // The noise is subtracted with saturation, and each centre seeds its own noise. Centres
        // near the edges, such as (20, 22) and (80, 79), keep the whole disc of radius 10 inside
        // the crop.
        cv::Mat crop(101, 101, CV_8UC3, cv::Scalar(200, 210, 205));
        cv::RNG rng(centre.x * 101 + centre.y);
        cv::Mat noise(crop.size(), CV_8UC3);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
        crop -= noise;
        cv::circle(crop, centre, 10, cv::Scalar(30, 35, 40), -1);
        cv::Point found(-1, -1);
        CenterCircle(&crop, &found, 0);
        EXPECT_LE(std::abs(found.x - centre.x), 1) << centre;
        EXPECT_LE(std::abs(found.y - centre.y), 1) << centre;
    }
}

TEST(CalibImageToolsCenterCircle, OtherPicturesLeaveTheCentreAlone) {
    cv::Point found(7, 9);
    cv::Mat grey(101, 101, CV_8UC1, cv::Scalar(200));
    // A one-channel picture, a null pointer and an empty Mat each leave the centre as it was.
    CenterCircle(&grey, &found, 0);
    CenterCircle(nullptr, &found, 0);
    cv::Mat empty;
    CenterCircle(&empty, &found, 0);
    EXPECT_EQ(found, cv::Point(7, 9));
}

TEST(CalibImageToolsPixelHelpers, Round1AddsAHalfAndTruncatesTowardZero) {
    struct {
        double x;
        int expected;
    } cases[] = {
        {2.5, 3},   {2.49, 2}, {-2.5, -2},       {-2.6, -2},        {-0.7, 0},
        {-1.6, -1}, {0.0, 0},  {1e300, INT_MAX}, {-1e300, INT_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    // round1 adds 0.5 and truncates toward zero: 2.49 gives 2.99 and then 2, -2.6 gives -2.1 and
    // then -2, and -0.7 gives -0.2 and then 0. Huge values saturate, and NaN gives 0.
    for (const auto& c : cases) EXPECT_EQ(round1(c.x), c.expected) << c.x;
}

TEST(CalibImageToolsPixelHelpers, GrayByteByRowAndColumnAndZeroOutside) {
    cv::Mat grey = seededGrey(6, 7, 5);
    IplImage header = cvIplImage(grey);
    // The arguments are row then column, as at<>(4, 5) shows. Any row or column outside the
    // picture, or a null image, reads as 0.
    EXPECT_EQ(GetPixelValueGray(&header, 4, 5), grey.at<uchar>(4, 5));
    EXPECT_EQ(GetPixelValueGray(&header, 0, 0), grey.at<uchar>(0, 0));
    EXPECT_EQ(GetPixelValueGray(&header, 6, 0), 0);
    EXPECT_EQ(GetPixelValueGray(&header, -1, 2), 0);
    EXPECT_EQ(GetPixelValueGray(&header, 2, 1000), 0);
    EXPECT_EQ(GetPixelValueGray(nullptr, 0, 0), 0);
}

TEST(CalibImageToolsPixelHelpers, AllWhiteTestLooksAtEveryByteOfTheRows) {
    cv::Mat white(5, 6, CV_8UC1, cv::Scalar(255));
    EXPECT_TRUE(IfIsAll255(white));
    white.at<uchar>(4, 5) = 254;
    EXPECT_FALSE(IfIsAll255(white));

    cv::Mat frame(9, 9, CV_8UC1, cv::Scalar(0));
    cv::Mat inner = frame(cv::Rect(2, 2, 5, 5));
    inner.setTo(255);
    // Only the bytes inside each row of a view count, not the zero bytes around it in its parent.
    // Every channel counts, and an empty Mat counts as all white.
    EXPECT_TRUE(IfIsAll255(inner)) << "bytes beyond a view's rows are not part of it";

    cv::Mat colour(3, 4, CV_8UC3, cv::Scalar::all(255));
    colour.at<cv::Vec3b>(2, 3)[2] = 0;
    EXPECT_FALSE(IfIsAll255(colour));
    cv::Mat empty;
    EXPECT_TRUE(IfIsAll255(empty));
}

}  // namespace
