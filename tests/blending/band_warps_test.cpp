// The band warps of the six-picture stitch: seam lists, validity alphas, the
// 1/32-pixel sampling, the cross-fade across the band, and whole warps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/OpticalFlowWarp.h"
#include "blending/band_warps_12k.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "test_pictures.h"

namespace {

cv::Mat bgraOf(const cv::Mat& bgr) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

cv::Mat texture(int rows, int cols, uint64_t seed) {
    cv::Mat bytes;
    blurredNoise(rows, cols, seed, 1.5).convertTo(bytes, CV_8U);
    return bytes;
}

// The zero-flow result computed here from the seam list: first picture
// before the band, second after it, a linear fade inside whose last position
// weighs the second picture (e - s) / (e - s + 1).
cv::Mat expectedBandFade(const cv::Mat& first, const cv::Mat& second, const std::vector<cv::Point>& seams,
                         BandAxis axis) {
    cv::Mat out(first.size(), CV_8UC3);
    for (int y = 0; y < first.rows; ++y)
        for (int x = 0; x < first.cols; ++x) {
            const cv::Point seam = seams[axis == BandAxis::kAlongRows ? y : x];
            const int position = axis == BandAxis::kAlongRows ? x : y;
            const cv::Vec3b a = first.at<cv::Vec3b>(y, x), b = second.at<cv::Vec3b>(y, x);
            if (position < seam.x) {
                out.at<cv::Vec3b>(y, x) = a;
            } else if (position > seam.y) {
                out.at<cv::Vec3b>(y, x) = b;
            } else {
                const float weight = static_cast<float>(position - seam.x) / static_cast<float>(seam.y - seam.x + 1);
                for (int c = 0; c < 3; ++c)
                    out.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>(a[c] * (1.f - weight) + b[c] * weight);
            }
        }
    return out;
}

// Bands of every kind along the crossing axis: wide, one position, touching
// either edge, and none (horizontal form only; the vertical lists give no
// (-1, -1)).
std::vector<cv::Point> mixedSeams(int count, int length, bool withNone) {
    std::vector<cv::Point> seams;
    for (int i = 0; i < count; ++i) {
        switch (i % 5) {
            case 0:
                seams.emplace_back(length / 4, length / 4 + 9);
                break;
            case 1:
                seams.emplace_back(length / 2, length / 2);
                break;
            case 2:
                seams.emplace_back(0, 5);
                break;
            case 3:
                seams.emplace_back(length - 7, length - 1);
                break;
            default:
                seams.push_back(withNone ? cv::Point(-1, -1) : cv::Point(0, 0));
                break;
        }
    }
    return seams;
}

class OlderFlowBandFade : public ::testing::TestWithParam<BandAxis> {};

TEST_P(OlderFlowBandFade, ZeroFlowFadesLinearlyAcrossTheBand) {
    const BandAxis axis = GetParam();
    const int rows = 40, cols = 60;
    const cv::Mat first = texture(rows, cols, 1), second = texture(rows, cols, 2);
    const bool alongRows = axis == BandAxis::kAlongRows;
    const std::vector<cv::Point> seams = mixedSeams(alongRows ? rows : cols, alongRows ? cols : rows, alongRows);
    cv::Mat out;
    ASSERT_TRUE(warpAcrossBand(bgraOf(first), bgraOf(second), cv::Mat::zeros(rows, cols, CV_32FC2), seams, axis, out));
    EXPECT_TRUE(sameBits(out, expectedBandFade(first, second, seams, axis)));
    // Row (column) 1 has a one-position band in its middle: it takes the
    // first picture.
    const cv::Point single = alongRows ? cv::Point(cols / 2, 1) : cv::Point(1, rows / 2);
    EXPECT_EQ(out.at<cv::Vec3b>(single), first.at<cv::Vec3b>(single));
    EXPECT_NE(first.at<cv::Vec3b>(single), second.at<cv::Vec3b>(single));
}

INSTANTIATE_TEST_SUITE_P(OlderFlowBothAxes, OlderFlowBandFade,
                         ::testing::Values(BandAxis::kAlongRows, BandAxis::kAlongColumns),
                         [](const auto& info) { return info.param == BandAxis::kAlongRows ? "Rows" : "Columns"; });

TEST(OlderFlowBandSampling, OutsideIsBlackAndInsideFollowsOpenCvBilinear) {
    const cv::Mat bgr = texture(12, 16, 3);
    const cv::Mat bgra = bgraOf(bgr);
    const cv::Vec3b black(0, 0, 0);
    EXPECT_EQ(sampleBilinear32(bgra, -0.5f, 3.f), black);
    EXPECT_EQ(sampleBilinear32(bgra, 3.f, -0.5f), black);
    EXPECT_EQ(sampleBilinear32(bgra, 16.f, 3.f), black);
    EXPECT_EQ(sampleBilinear32(bgra, 3.f, 12.f), black);
    EXPECT_EQ(sampleBilinear32(bgra, std::nanf(""), 3.f), black);
    // The last column and row repeat themselves as their right and lower
    // neighbours.
    EXPECT_EQ(sampleBilinear32(bgra, 15.5f, 4.f), bgr.at<cv::Vec3b>(4, 15));
    EXPECT_EQ(sampleBilinear32(bgra, 4.f, 11.75f), bgr.at<cv::Vec3b>(11, 4));
    // Inside: OpenCV's bilinear remap, which also weighs in 1/32 pixel but
    // rounds the position and the sum, at the position cut to 1/32 pixel,
    // within one level.
    cv::RNG rng(4);
    for (int i = 0; i < 200; ++i) {
        const float x = rng.uniform(0.f, 14.99f), y = rng.uniform(0.f, 10.99f);
        const float cutX = std::floor(x) + std::floor((x - std::floor(x)) * 32.f) / 32.f;
        const float cutY = std::floor(y) + std::floor((y - std::floor(y)) * 32.f) / 32.f;
        cv::Mat reference;
        cv::remap(bgr, reference, cv::Mat(1, 1, CV_32FC2, cv::Scalar(cutX, cutY)), cv::noArray(), cv::INTER_LINEAR);
        const cv::Vec3b ours = sampleBilinear32(bgra, x, y), theirs = reference.at<cv::Vec3b>(0, 0);
        for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(ours[c] - theirs[c]), 1) << x << "," << y;
    }
}

TEST(OlderFlowBandAlpha, ValidityBelow128ClearsAlpha) {
    cv::Mat bgra(1, 4, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    const cv::Mat mask = (cv::Mat_<uchar>(1, 4) << 0, 127, 128, 255);
    cutMaskOutOfAlphaChannel(bgra, mask);
    EXPECT_EQ(bgra.at<cv::Vec4b>(0, 0), cv::Vec4b(10, 20, 30, 0));
    EXPECT_EQ(bgra.at<cv::Vec4b>(0, 1), cv::Vec4b(10, 20, 30, 0));
    EXPECT_EQ(bgra.at<cv::Vec4b>(0, 2), cv::Vec4b(10, 20, 30, 255));
    EXPECT_EQ(bgra.at<cv::Vec4b>(0, 3), cv::Vec4b(10, 20, 30, 255));
}

TEST(OlderFlowSeamLists, HorizontalTakesFirstAndLastColumnAbove128) {
    cv::Mat mask(4, 10, CV_8UC1, cv::Scalar(0));
    mask.row(0).colRange(3, 7).setTo(200);
    mask.at<uchar>(1, 2) = 129;
    mask.at<uchar>(1, 8) = 255;  // a gap between counts as band
    mask.row(2).setTo(128);      // 128 is not above 128
    mask.row(3).setTo(255);
    const std::vector<cv::Point> seams = horizontalSeamList(mask);
    EXPECT_EQ(seams, (std::vector<cv::Point>{{3, 6}, {2, 8}, {-1, -1}, {0, 9}}));
}

// Columns of a vertical seam mask (12 rows), top row first, and the band
// each mode finds after the 5 x 5 closing.
struct ColumnCase {
    const char* name;
    std::vector<uchar> column;
    cv::Point fromBottom, fromTop;
};

class OlderFlowVerticalSeams : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(OlderFlowVerticalSeams, ModesFourAndFiveFindTheBand) {
    const ColumnCase c = GetParam();
    const int rows = static_cast<int>(c.column.size()), cols = 9;
    cv::Mat mask(rows, cols, CV_8UC1);
    for (int y = 0; y < rows; ++y) mask.row(y).setTo(c.column[y]);
    for (int mode : {BAND_SEAM_FROM_BOTTOM, BAND_SEAM_FROM_TOP}) {
        cv::Mat m = mask.clone();
        const std::vector<cv::Point> seams = verticalSeamList(mode, m);
        ASSERT_EQ(seams.size(), static_cast<size_t>(cols));
        // The middle column is away from the closing's side borders.
        EXPECT_EQ(seams[cols / 2], mode == BAND_SEAM_FROM_BOTTOM ? c.fromBottom : c.fromTop) << mode;
    }
    cv::Mat m = mask.clone();
    for (const cv::Point& seam : verticalSeamList(3, m)) EXPECT_EQ(seam, cv::Point(0, 0));
}

INSTANTIATE_TEST_SUITE_P(
    OlderFlowColumns, OlderFlowVerticalSeams,
    ::testing::Values(ColumnCase{"Middle", {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0}, {4, 6}, {4, 6}},
                      ColumnCase{"TouchesTop", {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 2}, {0, 2}},
                      ColumnCase{"TouchesBottom", {0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255}, {9, 11}, {9, 11}},
                      ColumnCase{"None", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, {11, 11}},
                      ColumnCase{"GapClosed", {0, 0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 0}, {4, 8}, {4, 8}},
                      ColumnCase{"Edges128", {0, 0, 0, 128, 255, 255, 128, 0, 0, 0, 0, 0}, {3, 5}, {4, 6}},
                      // The closing takes the outside as neutral, so a band two
                      // rows from an edge grows to it.
                      ColumnCase{"CloseToTheTopJoinsIt", {0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 3}, {0, 3}},
                      ColumnCase{
                          "TwoBands", {0, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}, {10, 11}, {3, 4}}),
    [](const auto& info) { return info.param.name; });

// A side-by-side pair of one textured scene, the second picture's content
// shifted, with a band down the middle; every mask full.
struct BandPair {
    cv::Mat first, second, firstMask, secondMask, seamMask;
};

// Where the pair's scene lies: the first picture shows it from kSceneMargin
// on, the second from kSceneMargin + shift.
constexpr float kSceneMargin = 10.f;

cv::Mat bandScene(int rows, int cols) {
    return blurredNoise(rows + 2 * static_cast<int>(kSceneMargin), cols + 2 * static_cast<int>(kSceneMargin), 77, 2.0);
}

BandPair bandPair(int rows, int cols, BandAxis axis, cv::Point2f shift) {
    const cv::Mat scene = bandScene(rows, cols);
    BandPair p;
    p.first = sampleScene(scene, rows, cols, kSceneMargin, kSceneMargin);
    p.second = sampleScene(scene, rows, cols, kSceneMargin + shift.x, kSceneMargin + shift.y);
    p.firstMask = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(255));
    p.secondMask = p.firstMask.clone();
    p.seamMask = cv::Mat::zeros(rows, cols, CV_8UC1);
    if (axis == BandAxis::kAlongRows)
        p.seamMask(cv::Rect(cols / 3, 8, cols / 3, rows - 16)).setTo(255);  // rows above and below: no band
    else
        p.seamMask.rowRange(rows / 3, 2 * rows / 3).setTo(255);
    return p;
}

// The same with the second picture's content shifted along the crossing axis.
BandPair bandPair(int rows, int cols, BandAxis axis, float shift) {
    return bandPair(rows, cols, axis, axis == BandAxis::kAlongRows ? cv::Point2f(shift, 0.f) : cv::Point2f(0.f, shift));
}

int warpPair(BandAxis axis, int mode, BandPair& p, cv::Mat& out, int release) {
    return axis == BandAxis::kAlongRows ? OpticalFlowWarp_Hori(mode, &p.first, &p.second, &p.firstMask, &p.secondMask,
                                                               &p.seamMask, &out, release)
                                        : OpticalFlowWarp_Vert(mode, &p.first, &p.second, &p.firstMask, &p.secondMask,
                                                               &p.seamMask, &out, release);
}

// The seam list the warp of the axis finds in the mask (mode 5 for the
// vertical form).
std::vector<cv::Point> seamListOf(BandAxis axis, const cv::Mat& seamMask) {
    cv::Mat mask = seamMask.clone();
    return axis == BandAxis::kAlongRows ? horizontalSeamList(mask) : verticalSeamList(BAND_SEAM_FROM_TOP, mask);
}

// Per pixel the share p of the way across the band, -1 outside the band.
cv::Mat bandPositions(const std::vector<cv::Point>& seams, BandAxis axis, cv::Size size) {
    const bool alongRows = axis == BandAxis::kAlongRows;
    cv::Mat positions(size, CV_32F, cv::Scalar(-1.f));
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const cv::Point seam = seams[alongRows ? y : x];
            const int position = alongRows ? x : y;
            if (position >= seam.x && position <= seam.y)
                positions.at<float>(y, x) =
                    static_cast<float>(position - seam.x) / static_cast<float>(seam.y - seam.x + 1);
        }
    return positions;
}

// What both pictures show once warped to band position p: the scene moved
// by p times the second picture's shift (p taken as 0 outside the band).
cv::Mat sceneMovedByBandShare(const cv::Mat& scene, const cv::Mat& positions, cv::Point2f shift) {
    cv::Mat mapX(positions.size(), CV_32F), mapY(positions.size(), CV_32F);
    for (int y = 0; y < positions.rows; ++y)
        for (int x = 0; x < positions.cols; ++x) {
            const float p = std::max(positions.at<float>(y, x), 0.f);
            mapX.at<float>(y, x) = static_cast<float>(x) + kSceneMargin + p * shift.x;
            mapY.at<float>(y, x) = static_cast<float>(y) + kSceneMargin + p * shift.y;
        }
    cv::Mat sampled, bytes;
    cv::remap(scene, sampled, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_REFLECT_101);
    sampled.convertTo(bytes, CV_8U);
    return bytes;
}

// Mean absolute difference of two colour pictures over the mask's pixels.
double meanAbsoluteError(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    const cv::Scalar mean = cv::mean(difference, mask);
    return (mean[0] + mean[1] + mean[2]) / 3.0;
}

class OlderFlowBandWarp : public ::testing::TestWithParam<BandAxis> {};

// Inside the band both pictures are moved to the place their band position
// gives: the output shows the scene moved by p times the shift, which the
// plain fade of the two pictures does not. A flow taken the wrong way round
// moves each picture away from that place instead.
TEST_P(OlderFlowBandWarp, BandShowsTheSceneMovedByItsShareOfTheShift) {
    const BandAxis axis = GetParam();
    const int rows = 96, cols = 120;
    const cv::Mat scene = bandScene(rows, cols);
    const cv::Rect inner(12, 12, cols - 24, rows - 24);  // away from the flow's picture edges
    for (const cv::Point2f shift :
         {cv::Point2f(3.f, 0.f), cv::Point2f(0.f, 3.f), cv::Point2f(-2.5f, 1.f), cv::Point2f(1.5f, -2.f)}) {
        BandPair pair = bandPair(rows, cols, axis, shift);
        const std::vector<cv::Point> seams = seamListOf(axis, pair.seamMask);
        const cv::Mat fade = expectedBandFade(pair.first, pair.second, seams, axis);
        cv::Mat out;
        ASSERT_EQ(warpPair(axis, BAND_SEAM_FROM_TOP, pair, out, 0), SEAMWARP_OK);
        const cv::Mat positions = bandPositions(seams, axis, out.size());
        const cv::Mat expected = sceneMovedByBandShare(scene, positions, shift);
        for (const float share : {0.25f, 0.5f, 0.75f}) {
            cv::Mat near = cv::abs(positions - share) <= 0.05f;
            cv::Mat scored(near.size(), CV_8U, cv::Scalar(0));
            near(inner).copyTo(scored(inner));
            ASSERT_GT(cv::countNonZero(scored), 100);
            const double warped = meanAbsoluteError(out, expected, scored);
            const double faded = meanAbsoluteError(fade, expected, scored);
            EXPECT_LT(warped, 0.6 * faded) << "shift " << shift << " at p " << share;
        }
    }
}

// With a real flow: outside the band each picture is taken unwarped.
TEST_P(OlderFlowBandWarp, OutsideTheBandThePicturesStayUnwarped) {
    const BandAxis axis = GetParam();
    const int rows = 96, cols = 120;
    BandPair p = bandPair(rows, cols, axis, 2.5f);
    const BandPair original{p.first.clone(), p.second.clone(), p.firstMask.clone(), p.secondMask.clone(),
                            p.seamMask.clone()};
    cv::Mat out;
    ASSERT_EQ(warpPair(axis, BAND_SEAM_FROM_TOP, p, out, 0), SEAMWARP_OK);
    ASSERT_EQ(out.size(), cv::Size(cols, rows));
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_TRUE(p.seamMask.empty());  // always released
    EXPECT_TRUE(sameBits(p.first, original.first) && sameBits(p.firstMask, original.firstMask));
    if (axis == BandAxis::kAlongRows) {
        EXPECT_TRUE(sameBits(out.colRange(0, cols / 3).rowRange(8, rows - 8),
                             original.first.colRange(0, cols / 3).rowRange(8, rows - 8)));
        EXPECT_TRUE(sameBits(out.colRange(2 * cols / 3, cols), original.second.colRange(2 * cols / 3, cols)));
        EXPECT_TRUE(sameBits(out.rowRange(0, 8), original.second.rowRange(0, 8)));  // rows without band
    } else {
        EXPECT_TRUE(sameBits(out.rowRange(0, rows / 3), original.first.rowRange(0, rows / 3)));
        EXPECT_TRUE(sameBits(out.rowRange(2 * rows / 3, rows), original.second.rowRange(2 * rows / 3, rows)));
    }
    // The band is warped: not the plain fade of the two pictures.
    const std::vector<cv::Point> seams = seamListOf(axis, original.seamMask);
    EXPECT_FALSE(sameBits(out, expectedBandFade(original.first, original.second, seams, axis)));

    BandPair released{original.first.clone(), original.second.clone(), original.firstMask.clone(),
                      original.secondMask.clone(), original.seamMask.clone()};
    cv::Mat again;
    ASSERT_EQ(warpPair(axis, BAND_SEAM_FROM_TOP, released, again, 1), SEAMWARP_OK);
    EXPECT_TRUE(released.first.empty() && released.second.empty() && released.firstMask.empty() &&
                released.secondMask.empty() && released.seamMask.empty());
    EXPECT_TRUE(sameBits(again, out));
}

TEST_P(OlderFlowBandWarp, MismatchedPicturesAreRefusedUntouched) {
    const BandAxis axis = GetParam();
    const BandPair good = bandPair(40, 50, axis, 1.f);
    struct Case {
        const char* name;
        BandPair pair;
    };
    std::vector<Case> cases(5, Case{"", good});
    cases[0].name = "SecondSmaller";
    cases[0].pair.second = good.second.rowRange(0, 39).clone();
    cases[1].name = "FirstMaskWider";
    cases[1].pair.firstMask = cv::Mat(40, 51, CV_8UC1, cv::Scalar(255));
    cases[2].name = "SeamMaskColour";
    cases[2].pair.seamMask = cv::Mat(40, 50, CV_8UC3, cv::Scalar::all(255));
    cases[3].name = "FirstGrey";
    cv::cvtColor(good.first, cases[3].pair.first, cv::COLOR_BGR2GRAY);
    cases[4].name = "Empty";
    cases[4].pair = BandPair{};
    for (Case& c : cases) {
        const BandPair before{c.pair.first.clone(), c.pair.second.clone(), c.pair.firstMask.clone(),
                              c.pair.secondMask.clone(), c.pair.seamMask.clone()};
        cv::Mat out(2, 2, CV_8UC1, cv::Scalar(9));
        EXPECT_EQ(warpPair(axis, BAND_SEAM_FROM_BOTTOM, c.pair, out, 1), SEAMWARP_BAD_INPUT) << c.name;
        EXPECT_TRUE(sameBits(out, cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)))) << c.name;
        EXPECT_TRUE(sameBits(c.pair.first, before.first) && sameBits(c.pair.second, before.second) &&
                    sameBits(c.pair.firstMask, before.firstMask) && sameBits(c.pair.secondMask, before.secondMask) &&
                    sameBits(c.pair.seamMask, before.seamMask))
            << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(OlderFlowBothForms, OlderFlowBandWarp,
                         ::testing::Values(BandAxis::kAlongRows, BandAxis::kAlongColumns),
                         [](const auto& info) { return info.param == BandAxis::kAlongRows ? "Hori" : "Vert"; });

// Two stripes, each swept as a wavefront by its share of the workers: the
// flow is that of one worker per stripe.
TEST(OlderFlowBandStripes, StripeWorkersDoNotChangeTheFlow) {
    const LevelImages level = shiftedLevel(241, 90);  // stripes of 120 and 121 rows
    const std::vector<cv::Mat> flows = refinedWithWorkers(level, 2, {1, 2, 4, 6, 8});
    for (size_t i = 1; i < flows.size(); ++i) EXPECT_TRUE(sameBits(flows[i], flows[0])) << i;
}

// The vertical form estimates its flow in two stripes that run on threads of
// their own; the result must not depend on their timing nor on OpenCV's pool.
TEST(OlderFlowBandStripes, VerticalFormIsTheSameOnEveryRunAndThreadCount) {
    const BandPair source = bandPair(150, 90, BandAxis::kAlongColumns, 2.f);
    auto run = [&source] {
        BandPair p{source.first.clone(), source.second.clone(), source.firstMask.clone(), source.secondMask.clone(),
                   source.seamMask.clone()};
        cv::Mat out;
        EXPECT_EQ(OpticalFlowWarp_Vert(BAND_SEAM_FROM_BOTTOM, &p.first, &p.second, &p.firstMask, &p.secondMask,
                                       &p.seamMask, &out, 1),
                  SEAMWARP_OK);
        return out;
    };
    const cv::Mat reference = run();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sameBits(run(), reference)) << "run " << i;
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const cv::Mat serial = run();
    cv::setNumThreads(threads);
    EXPECT_TRUE(sameBits(serial, reference));
}

}  // namespace
