// Anti-shake levelling: a panorama rendered tilted by a known attitude
// comes back level; the rotation against one built here from the angles;
// the level copies, the quarter turn, the refusals that leave the picture
// alone, the stripes and the sampling step; the whole result against a
// plain per-pixel rendering in double precision; and the levelling of a
// rig handle's panorama in place.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "pipeline360/anti_shake.h"
#include "pipeline360/pipeline360_api.h"
#include "stitch360_fixtures.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

// The camera maker's constants, which the levelling keeps.
constexpr double kPi = 3.14159, kHalfPi = 1.570795, kTwoPi = 6.28318;

// Wraps the Mat's own data pointer, row step in bytes, columns, rows and channel count; no pixels
// are copied, so the struct points into the Mat's buffer and the Mat must outlive it.
__SMatUChar plain(cv::Mat& m) { return {m.data, static_cast<int32_t>(m.step), m.cols, m.rows, m.channels()}; }

cv::Matx33d rotationX(double t) { return {1, 0, 0, 0, std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t)}; }
// The minus sign sits in row 0 and the plus sign in row 2, the transpose of rotationX's pattern;
// the library's matrix matches this exact form to 1e-12.
cv::Matx33d rotationY(double t) { return {std::cos(t), 0, -std::sin(t), 0, 1, 0, std::sin(t), 0, std::cos(t)}; }

// The attitude rotation: a quarter turn about x after b about y after a about x.
cv::Matx33d attitude(double aDeg, double bDeg, int orientation) {
    // Degrees turn into radians with the truncated kPi, so 90 gives exactly kHalfPi and b = 90
    // takes the flipped branch below, while 89.9 does not.
    double a = kPi * aDeg / 180.0, b = kPi * bDeg / 180.0;
    // Past a quarter turn of b, a and b are swapped for an equivalent pair. Example: orientation
    // 1, a = -60, b = 120 has a <= 0 and gives a = 60 - 180 = -120 and b = 120 - 180 = -60
    // degrees.
    if (std::fabs(b) >= kHalfPi) {
        if (orientation == 1)
            std::tie(a, b) = a <= 0 ? std::pair(-a - kPi, b - kPi) : std::pair(kPi - a, b + kPi);
        else
            std::tie(a, b) = a >= 0 ? std::pair(kPi - a, b - kPi) : std::pair(-kPi - a, b + kPi);
    }
    // The rightmost factor acts first: a about x, then b about y, then a quarter turn about x,
    // positive for orientation 1 and negative for any other value.
    return rotationX(orientation == 1 ? kHalfPi : -kHalfPi) * rotationY(b) * rotationX(a);
}

// Row 0 is latitude +kHalfPi and the last row -kHalfPi; column 0 is longitude kPi and the last
// column -kPi, so the first and last columns share one meridian. Needs width and height above 1.
cv::Vec3d direction(double row, double col, int width, int height) {
    const double lat = kHalfPi - kPi / (height - 1) * row, lon = kPi - kTwoPi / (width - 1) * col;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// Column and row of a direction, clamped to the picture.
cv::Point2d position(const cv::Vec3d& v, int width, int height) {
    // The clamp keeps asin defined when rounding pushes z just past plus or minus 1.
    const double lat = std::asin(std::clamp(v[2], -1.0, 1.0));
    double lon = std::acos(std::clamp(std::cos(lat) > 0 ? v[0] / std::cos(lat) : 1.0, -1.0, 1.0));
    if (v[1] < 0) lon = -lon;
    // Inverts direction(): longitude 0 lands at column (w - 1) / 2, e.g. 199.5 for w = 400, and
    // latitude 0 at row (h - 1) / 2.
    return {std::clamp((kPi - lon) * (width - 1) / kTwoPi, 0.0, width - 1.0),
            std::clamp((kHalfPi - lat) * (height - 1) / kPi, 0.0, height - 1.0)};
}

// Bilinear sample in double, wrapping across the first and last column.
cv::Vec3b sample(const cv::Mat& src, double x, double y) {
    // iy is capped at rows - 2 so iy + 1 stays inside; on the last row fy becomes 1 and the lower
    // row alone is used. The right neighbour of the last column wraps to column 0.
    const int ix = static_cast<int>(x), iy = std::min(static_cast<int>(y), src.rows - 2);
    const double fx = x - ix, fy = y - iy;
    const int right = (ix + 1) % src.cols;
    cv::Vec3b out;
    for (int k = 0; k < 3; ++k) {
        const double top = src.at<cv::Vec3b>(iy, ix)[k] * (1 - fx) + src.at<cv::Vec3b>(iy, right)[k] * fx;
        const double bottom = src.at<cv::Vec3b>(iy + 1, ix)[k] * (1 - fx) + src.at<cv::Vec3b>(iy + 1, right)[k] * fx;
        // saturate_cast rounds to nearest, so subtracting 0.5 first lands near truncation: 100.7
        // gives 100.2 and then 100.
        out[k] = cv::saturate_cast<uchar>(top * (1 - fy) + bottom * fy - 0.5);
    }
    return out;
}

/* The levelling done pixel by pixel in double precision: every output
 * direction turned by M and sampled, then every row turned so the
 * direction a quarter of the width in keeps its heading. */
cv::Mat plainLevelling(const cv::Mat& src, const cv::Matx33d& M, int startCol) {
    const int w = src.cols, h = src.rows;
    // The column where the direction at row h/2 - 1, column w/4 - 1 ends up after M^-1; the whole
    // output is shifted so that this direction keeps its column.
    const double reference = position(M.inv() * direction(h / 2 - 1, w / 4 - 1, w, h), w, h).x;
    // Example: reference 107.6 with w = 400 and startCol 0 gives turn = 107 - 100 = 7.
    const int turn = static_cast<int>(reference - w / 4) - startCol;
    cv::Mat out(src.size(), src.type());
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // Each output direction is carried by M into the source; startCol shifts the sampled
            // column, and fmod wraps it back into 0..w.
            cv::Point2d p = position(M * direction(i, j, w, h), w, h);
            p.x = std::fmod(p.x + startCol, w);
            // The double modulo keeps the column non-negative: j = 0 with turn = 5 and w = 400
            // gives (-5 % 400 + 400) % 400 = 395.
            out.at<cv::Vec3b>(i, ((j - turn) % w + w) % w) = sample(src, p.x, p.y);
        }
    return out;
}

// Share of pixels whose channels all lie within `levels` of the other picture's.
double shareWithin(const cv::Mat& a, const cv::Mat& b, int levels) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::Mat channels[3];
    cv::split(diff, channels);
    const cv::Mat worst = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    // worst <= levels is a 255/0 mask, so the count is the number of pixels whose largest channel
    // difference is within levels, over the total number of pixels.
    return static_cast<double>(cv::countNonZero(worst <= levels)) / static_cast<double>(worst.total());
}

// The source is cloned so the call never touches the caller's Mat, and the destination starts as
// 7s so pixels the call does not write stay visible. Defaults: 4 threads, step 1, bilinear.
cv::Mat level(const cv::Mat& src, std::vector<double> angles, const char* orientation, int startCol = 0,
              int threads = 4, int step = 1, int mode = kAntiShakeBilinear) {
    cv::Mat in = src.clone(), out(src.size(), src.type(), cv::Scalar(7, 7, 7));
    const __SMatUChar source = plain(in);
    __SMatUChar destination = plain(out);
    kaAntiShakeThreadBig(&source, &destination, angles.data(), startCol, step, mode, threads, orientation);
    return out;
}

/* ---- Truth: a tilted horizon comes back level -------------------------- */

// Sky above, ground below the horizon of the direction's frame.
uchar brightness(const cv::Vec3d& v) { return cv::saturate_cast<uchar>(128 + 110 * std::tanh(6 * v[2])); }

// The level scene as a camera at attitude M sees it: what lies at M^-1 u.
cv::Mat tiltedHorizon(const cv::Matx33d& M, int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    const cv::Matx33d inverse = M.inv();
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            // Above the frame's horizon z > 0 and the pixel is brighter than 128; z = 0 gives 128
            // and z = 0.1 gives about 128 + 110 * tanh(0.6), near 187.
            const uchar b = brightness(inverse * direction(i, j, width, height));
            picture.at<cv::Vec3b>(i, j) = {b, b, b};
        }
    return picture;
}

// Per column, the row where the picture turns from sky to ground.
std::vector<double> horizonRows(const cv::Mat& picture) {
    // One entry per column at most: a column with no sky-to-ground crossing adds nothing, so a
    // short vector shows a column that misses the horizon.
    std::vector<double> rows;
    for (int j = 0; j < picture.cols; ++j)
        for (int i = 0; i + 1 < picture.rows; ++i) {
            const double upper = picture.at<cv::Vec3b>(i, j)[1], lower = picture.at<cv::Vec3b>(i + 1, j)[1];
            if (upper >= 128 && lower < 128) {
                // Linear interpolation to the 128 crossing: upper 150 and lower 100 at row i give
                // i + 22/50 = i + 0.44.
                rows.push_back(i + (upper - 128) / (upper - lower));
                break;
            }
        }
    return rows;
}

// Population standard deviation of the values; the mean goes through the pointer, which must not
// be null.
double deviation(const std::vector<double>& v, double* mean) {
    cv::Scalar m, s;
    cv::meanStdDev(v, m, s);
    *mean = m[0];
    return s[0];
}

struct AttitudeCase {
    const char* orientation;
    double a, b;
};

class SdkQueriesAntiShakeTruth : public ::testing::TestWithParam<AttitudeCase> {};

TEST_P(SdkQueriesAntiShakeTruth, TiltedHorizonComesBackOnOneRow) {
    const AttitudeCase c = GetParam();
    // The orientation travels as text, as the levelling call takes it, and as a number for
    // antiShakeRotation.
    const int orientation = std::atoi(c.orientation);
    const cv::Matx33d expected = attitude(c.a, c.b, orientation);
    double M[3][3];
    // The first angle is 0 in every call in this file.
    const double angles[3] = {0, c.a, c.b};
    ASSERT_TRUE(antiShakeRotation(angles, orientation, M));
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(M[r][k], expected(r, k), 1e-5) << r << "," << k;

    const cv::Mat tilted = tiltedHorizon(expected, 480, 240);
    double mean = 0;
    // A standard deviation above 5 rows makes sure the input really is tilted before its levelling
    // is judged.
    ASSERT_GT(deviation(horizonRows(tilted), &mean), 5) << "the input's horizon is tilted";
    const std::vector<double> rows = horizonRows(level(tilted, {0, c.a, c.b}, c.orientation));
    ASSERT_EQ(rows.size(), 480u) << "every column crosses the horizon once";
    EXPECT_LT(deviation(rows, &mean), 1.0);
    // A level horizon lies at latitude 0, which is row (240 - 1) / 2 = 119.5.
    EXPECT_NEAR(mean, 239 / 2.0, 1.0);
}

// a lies 10 to 12 degrees from the level attitude (-90 for orientation 1, +90 for 2), outside the
// 5 degree band in which the source is only copied.
INSTANTIATE_TEST_SUITE_P(Attitudes, SdkQueriesAntiShakeTruth,
                         ::testing::Values(AttitudeCase{"1", -78, 8}, AttitudeCase{"1", -101, -13},
                                           AttitudeCase{"2", 80, -6}, AttitudeCase{"2", 97, 11}));

TEST(SdkQueriesAntiShake, RotationTakesTheFlippedBranchFromAQuarterTurnOfB) {
    struct Case {
        int orientation;
        double a, b;
    };
    // b at or past plus or minus 90 takes the flipped branch on both signs and both orientations;
    // 89.9 stays just below it.
    for (const Case c : {Case{1, -60, 120}, Case{1, 30, -95}, Case{1, -10, 90}, Case{2, 40, 100}, Case{2, -20, -91},
                         Case{2, 10, 90}, Case{1, 0, 89.9}}) {
        double M[3][3];
        const double angles[3] = {0, c.a, c.b};
        ASSERT_TRUE(antiShakeRotation(angles, c.orientation, M));
        const cv::Matx33d expected = attitude(c.a, c.b, c.orientation);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(M[r][k], expected(r, k), 1e-12) << c.orientation << " " << c.a << " " << c.b;
    }
    double M[3][3];
    const double angles[3] = {0, 0, 0};
    // An orientation other than 1 or 2, or null angles, makes the rotation return false.
    EXPECT_FALSE(antiShakeRotation(angles, 3, M));
    EXPECT_FALSE(antiShakeRotation(nullptr, 1, M));
}

TEST(SdkQueriesAntiShake, MatrixProduct) {
    const double A[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, B[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
    double C[3][3];
    kaMatrixMultiplyAntiShake(A, B, C);
    // Row times column: the first row (1, 2, 3) against B's columns (0, -1, 0), (1, 0, 0) and (0,
    // 0, 2) gives -2, 1 and 6.
    const double expected[3][3] = {{-2, 1, 6}, {-5, 4, 12}, {-8, 7, 20}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(C[r][k], expected[r][k]);
    double inPlace[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    // The output is the first input here; the product still comes out as above.
    kaMatrixMultiplyAntiShake(inPlace, B, inPlace);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(inPlace[r][k], expected[r][k]);
}

/* ---- Against the plain per-pixel levelling ------------------------------ */

struct PlainCase {
    const char* orientation;
    double a, b;
    int startCol;
};

class SdkQueriesAntiShakePlain : public ::testing::TestWithParam<PlainCase> {};

TEST_P(SdkQueriesAntiShakePlain, MatchesThePlainLevelling) {
    const PlainCase c = GetParam();
    const cv::Mat src = pwtest::smoothPanorama(400, 200);
    const cv::Mat out = level(src, {0, c.a, c.b}, c.orientation, c.startCol);
    const cv::Mat plainOut = plainLevelling(src, attitude(c.a, c.b, std::atoi(c.orientation)), c.startCol);
    // At most 0.5% of pixels may differ by more than 1 level, and 0.01% by more than 3.
    EXPECT_GT(shareWithin(out, plainOut, 1), 0.995);
    EXPECT_GT(shareWithin(out, plainOut, 3), 0.9999);
    // The L1 norm sums every channel, so this is the mean change per pixel; above 5 rules out a
    // plain copy.
    EXPECT_GT(cv::norm(out, src, cv::NORM_L1) / src.total(), 5) << "the picture was turned";
}

// -84 lies outside the 5 degrees of the level attitude; zero angles with
// orientation 2 turn by the quarter only.
INSTANTIATE_TEST_SUITE_P(Cases, SdkQueriesAntiShakePlain,
                         ::testing::Values(PlainCase{"1", -84, 0, 0}, PlainCase{"2", 0, 0, 0},
                                           PlainCase{"1", -70, 25, 37}, PlainCase{"2", 120, -100, 399},
                                           PlainCase{"1", 10, 170, 200}));

TEST(SdkQueriesAntiShake, QuarterTurnOnlyForOrientationTwoAtZero) {
    double M[3][3];
    const double angles[3] = {0, 0, 0};
    ASSERT_TRUE(antiShakeRotation(angles, 2, M));
    // Zero angles leave only the quarter turn, with the negative sign of orientation 2.
    const cv::Matx33d quarter = rotationX(-kHalfPi);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(M[r][k], quarter(r, k), 1e-15);
}

TEST(SdkQueriesAntiShake, WithinFiveDegreesOfLevelTheSourceIsCopied) {
    const cv::Mat src = pwtest::smoothPanorama(300, 150);
    // -87 lies 3 degrees from level, so the source comes back unchanged and the start column of 50
    // has no effect.
    EXPECT_EQ(cv::norm(level(src, {0, -87, 30}, "1", 50), src, cv::NORM_INF), 0);
    // 94.9 lies 4.9 degrees from the level +90 of orientation 2.
    EXPECT_EQ(cv::norm(level(src, {0, 94.9, -3}, "2"), src, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(level(src, {0, -84, 0}, "1"), src, cv::NORM_INF), 0);
    // 87 is 177 degrees from the level -90 of orientation 1.
    EXPECT_GT(cv::norm(level(src, {0, 87, 0}, "1"), src, cv::NORM_INF), 0) << "level is near -90 for orientation 1";
}

/* ---- Refusals leave the destination alone ------------------------------- */

struct AntiShakeRefusal {
    const char* name;
    const char* orientation;
    int width, height, threads, step, mode;
    double a;
};

class SdkQueriesAntiShakeRefusal : public ::testing::TestWithParam<AntiShakeRefusal> {};

TEST_P(SdkQueriesAntiShakeRefusal, LeavesTheDestinationUnchanged) {
    const AntiShakeRefusal r = GetParam();
    // Source and destination hold different colours, so any write into the destination would show.
    cv::Mat src(r.height, r.width, CV_8UC3, cv::Scalar(90, 120, 150));
    cv::Mat dst(r.height, r.width, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat before = dst.clone();
    const __SMatUChar source = plain(src);
    __SMatUChar destination = plain(dst);
    const double angles[3] = {0, r.a, 20};
    // Both levelling calls must refuse the same arguments.
    kaAntiShakeThreadBig(&source, &destination, angles, 0, r.step, r.mode, r.threads, r.orientation);
    kaAntiShakeThread(&source, &destination, angles, 0, r.step, r.mode, r.threads, r.orientation);
    EXPECT_EQ(cv::norm(dst, before, cv::NORM_INF), 0) << r.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each case breaks one rule against the otherwise valid orientation 1, 4 threads, step 1, mode 2
// and angle -60: orientation text, thread count, width above 10000, a single column or row, step
// 0, mode 3 or a NaN angle.
INSTANTIATE_TEST_SUITE_P(Cases, SdkQueriesAntiShakeRefusal,
                         ::testing::Values(AntiShakeRefusal{"orientation 3", "3", 40, 20, 4, 1, 2, -60},
                                           AntiShakeRefusal{"empty orientation", "", 40, 20, 4, 1, 2, -60},
                                           AntiShakeRefusal{"no orientation", nullptr, 40, 20, 4, 1, 2, -60},
                                           AntiShakeRefusal{"orientation x", "x", 40, 20, 4, 1, 2, -60},
                                           AntiShakeRefusal{"no threads", "1", 40, 20, 0, 1, 2, -60},
                                           AntiShakeRefusal{"negative threads", "1", 40, 20, -3, 1, 2, -60},
                                           AntiShakeRefusal{"too wide", "1", 10001, 2, 4, 1, 2, -60},
                                           AntiShakeRefusal{"one column", "1", 1, 20, 4, 1, 2, -60},
                                           AntiShakeRefusal{"one row", "1", 40, 1, 4, 1, 2, -60},
                                           AntiShakeRefusal{"no step", "1", 40, 20, 4, 0, 2, -60},
                                           AntiShakeRefusal{"mode 3", "1", 40, 20, 4, 1, 3, -60},
                                           AntiShakeRefusal{"angle not a number", "1", 40, 20, 4, 1, 2, kNaN}),
                         [](const ::testing::TestParamInfo<AntiShakeRefusal>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "orientation 3" becomes "orientation_3".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(SdkQueriesAntiShake, OtherGeometryOrSharedPixelsAreRefused) {
    cv::Mat src = pwtest::smoothPanorama(40, 20);
    // One row fewer than the source: the sizes must match.
    cv::Mat smaller(19, 40, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat before = smaller.clone();
    const __SMatUChar source = plain(src);
    __SMatUChar destination = plain(smaller);
    const double angles[3] = {0, -60, 20};
    kaAntiShakeThreadBig(&source, &destination, angles, 0, 1, 2, 4, "1");
    EXPECT_EQ(cv::norm(smaller, before, cv::NORM_INF), 0);
    // Null source, destination or angles must be refused without a crash.
    kaAntiShakeThreadBig(&source, nullptr, angles, 0, 1, 2, 4, "1");
    kaAntiShakeThreadBig(nullptr, &destination, angles, 0, 1, 2, 4, "1");
    kaAntiShakeThreadBig(&source, &destination, nullptr, 0, 1, 2, 4, "1");

    const cv::Mat original = src.clone();
    // A destination over the source's own pixels is refused, and the source stays as it was.
    __SMatUChar same = plain(src);
    kaAntiShakeThreadBig(&source, &same, angles, 0, 1, 2, 4, "1");
    EXPECT_EQ(cv::norm(src, original, cv::NORM_INF), 0) << "in place is refused";
}

/* ---- Stripes and step -------------------------------------------------- */

TEST(SdkQueriesAntiShake, OutputDoesNotDependOnTheThreadCount) {
    // Odd sizes give uneven stripes and blocks; 200 threads is more than the 151 rows.
    const cv::Mat src = pwtest::smoothPanorama(301, 151);
    for (int mode : {kAntiShakeNearest, kAntiShakeBilinear})
        for (int step : {1, 2, 3}) {
            const cv::Mat one = level(src, {0, -60, 25}, "1", 11, 1, step, mode);
            for (int threads : {2, 4, 7, 200})
                EXPECT_EQ(cv::norm(level(src, {0, -60, 25}, "1", 11, threads, step, mode), one, cv::NORM_INF), 0)
                    << "mode " << mode << " step " << step << " threads " << threads;
        }
}

// Three-channel pictures take a vector way of bilinear sampling, others the
// plain one: both give the same integers.
TEST(SdkQueriesAntiShake, ThreeChannelsLevelAsTheirCopyWithAFourth) {
    cv::Mat three = pwtest::smoothPanorama(320, 160), four;
    cv::cvtColor(three, four, cv::COLOR_BGR2BGRA);
    for (const char* orientation : {"1", "2"}) {
        // The same angles and start column 5 go into both calls, so the BGR result must equal the
        // BGRA result with its fourth channel dropped.
        const cv::Mat levelled = level(three, {0, -40, 70}, orientation, 5);
        cv::Mat in = four.clone(), out(four.size(), four.type());
        const __SMatUChar source = plain(in);
        __SMatUChar destination = plain(out);
        const double angles[3] = {0, -40, 70};
        kaAntiShakeThreadBig(&source, &destination, angles, 5, 1, kAntiShakeBilinear, 4, orientation);
        cv::Mat firstThree;
        cv::cvtColor(out, firstThree, cv::COLOR_BGRA2BGR);
        EXPECT_EQ(cv::norm(levelled, firstThree, cv::NORM_INF), 0) << orientation;
    }
}

TEST(SdkQueriesAntiShake, StepBlocksAcrossTheBottomEdgeKeepOnlyTheirFirstPixel) {
    // With 101 rows and step 2 the blocks cover rows 0-1 up to 98-99, and the last block starts on
    // row 100 alone.
    const cv::Mat src = pwtest::smoothPanorama(200, 101);  // odd height: the last row block of step 2 crosses
    auto nonBlackInLastRow = [](const cv::Mat& m) {
        cv::Mat grey;
        cv::extractChannel(m.row(m.rows - 1), grey, 1);
        return cv::countNonZero(grey);
    };
    // The destination starts as 7s; rows the step does not fill become black.
    EXPECT_EQ(nonBlackInLastRow(level(src, {0, -60, 25}, "1", 0, 3, 2, kAntiShakeNearest)), 0);
    // The 200 columns form 100 blocks of 2; in bilinear mode each block keeps its first pixel on
    // the last row, while nearest leaves the row black.
    EXPECT_EQ(nonBlackInLastRow(level(src, {0, -60, 25}, "1", 0, 3, 2, kAntiShakeBilinear)), 100);
    const cv::Mat blocks = level(src, {0, -60, 25}, "1", 0, 3, 2, kAntiShakeNearest);
    // In a step-2 block both rows carry the same sample.
    EXPECT_EQ(cv::norm(blocks.row(0), blocks.row(1), cv::NORM_INF), 0) << "each sample fills its block";
}

TEST(SdkQueriesAntiShake, StartColumnIsTakenModuloTheWidth) {
    const cv::Mat src = pwtest::smoothPanorama(200, 100);
    const cv::Mat base = level(src, {0, -50, 10}, "1", 37);
    // 237 is 37 + 200 and -563 is 37 - 3 * 200, so both reduce to 37 for width 200.
    EXPECT_EQ(cv::norm(level(src, {0, -50, 10}, "1", 237), base, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(level(src, {0, -50, 10}, "1", 37 - 600), base, cv::NORM_INF), 0);
}

/* ---- A rig handle's panorama ------------------------------------------- */

TEST(SdkQueriesAntiShake, RigHandlePanoramaIsLevelledInPlace) {
    pwtest::TempDir dir;
    const pwtest::SyntheticRig rig = smallRig(4);
    rig.writeChartFolder(dir.folder());
    Stitching360 h{};
    ASSERT_EQ(open360Stitching_BiLinear(&h, dir.folder().c_str(), 1, 0), 0);
    // The handle's start column, which the in-place levelling must use as level() does here.
    const int start = FirstLieOfFirstCam(&h);
    ASSERT_GE(start, 0);
    const cv::Mat pano = pwtest::smoothPanorama(h.panoWidth, h.panoHeight);
    const double angles[3] = {0, -70, 12};
    const cv::Mat expected = level(pano, {0, -70, 12}, "1", start, 4);

    // A stride with padding, which must survive.
    cv::Mat padded(h.panoHeight, h.panoWidth * 3 + 8, CV_8UC1, cv::Scalar(201));
    // A 3-channel view over the first width * 3 bytes of each padded row; its step is the padded
    // one.
    cv::Mat view(h.panoHeight, h.panoWidth, CV_8UC3, padded.data, padded.step);
    pano.copyTo(view);
    AntiShake_rr(&h, angles, padded.data, static_cast<int>(padded.step), "1");
    EXPECT_EQ(cv::norm(view, expected, cv::NORM_INF), 0);
    // The 8 padding bytes of every row must still be 201.
    EXPECT_EQ(cv::countNonZero(padded.colRange(h.panoWidth * 3, padded.cols) != 201), 0);

    const cv::Mat levelled = view.clone();
    // Orientation "9", a stride below width * 3, null angles, a closed handle and a null handle
    // must each leave the picture as levelled.
    AntiShake_rr(&h, angles, padded.data, static_cast<int>(padded.step), "9");
    AntiShake_rr(&h, angles, padded.data, h.panoWidth * 3 - 1, "1");
    AntiShake_rr(&h, nullptr, padded.data, static_cast<int>(padded.step), "1");
    close360Stitching_BiLinear(&h);
    AntiShake_rr(&h, angles, padded.data, static_cast<int>(padded.step), "1");
    AntiShake_rr(nullptr, angles, padded.data, static_cast<int>(padded.step), "1");
    EXPECT_EQ(cv::norm(view, levelled, cv::NORM_INF), 0) << "refusals and a closed handle change nothing";
}

}  // namespace
