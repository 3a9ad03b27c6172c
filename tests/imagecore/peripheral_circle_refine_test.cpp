// Image-circle refinement by gradient search and the move of a lens
// picture's circle to a standard position.
#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

#include "testsupport/disc_picture.h"
#include "imagecore/circle_api.h"
#include "imagecore/circle_refine.h"

namespace {

using pwtest::DiscSpec;

// Holds the integer centre and radius that the refiner reports.
struct Refined {
    int x, y, r;
};

// Starts every field at -1, so a field the refiner never writes reads -1 in the checks. The Mat
// form of vemoCircleDetect is called, with the start circle and step passed through unchanged.
Refined refine(cv::Mat& picture, int cx, int cy, int r, float step) {
    Refined out{-1, -1, -1};
    vemoCircleDetect(picture, cx, cy, r, step, out.x, out.y, out.r);
    return out;
}

// A centred disc in a square picture.
DiscSpec centredDisc(int side, double r) {
    // Both sides are the same, and the centre is the integer middle: for side 480 the disc sits at
    // (240, 240).
    DiscSpec spec;
    spec.width = spec.height = side;
    spec.cx = spec.cy = side / 2;
    spec.r = r;
    return spec;
}

// The default disc is centred at 960. off is int(0.03 * 960) = int(28.8) = 28. The two starts move
// the centre 28 pixels diagonally either way, and set the radius 24 above or below 800, which is
// 824 or 776. Each start must still come back within one pixel of the true circle.
TEST(PeripheralCircleRefine, FindsTheDiscFromAStartThreePercentOff) {
    const DiscSpec spec;
    cv::Mat picture = pwtest::discColour(spec);
    const int off = int(0.03 * spec.cx);
    for (const Refined& start : {Refined{960 + off, 960 - off, 824}, Refined{960 - off, 960 + off, 776}}) {
        const Refined found = refine(picture, start.x, start.y, start.r, 1.0f);
        EXPECT_NEAR(found.x, spec.cx, 1.0) << start.x;
        EXPECT_NEAR(found.y, spec.cy, 1.0) << start.y;
        EXPECT_NEAR(found.r, spec.r, 1.0) << start.r;
    }
}

// The legacy IplImage header shares the Mat's pixels. Both forms must return the very same circle.
// The start (246, 236, 206) lies 6, 4 and 6 off the disc (240, 240, 200), and the step is 2.
TEST(PeripheralCircleRefine, TheLegacyImageFormGivesTheSameCircle) {
    cv::Mat picture = pwtest::discColour(centredDisc(480, 200));
    IplImage header = cvIplImage(picture);
    Refined legacy{};
    vemoCircleDetect(&header, 246, 236, 206, 2.0f, legacy.x, legacy.y, legacy.r);
    const Refined mat = refine(picture, 246, 236, 206, 2.0f);
    EXPECT_EQ(legacy.x, mat.x);
    EXPECT_EQ(legacy.y, mat.y);
    EXPECT_EQ(legacy.r, mat.r);
    EXPECT_NEAR(mat.x, 240, 4);
    EXPECT_NEAR(mat.r, 200, 4);
}

// With no edge to follow, each start value comes back rounded down to a multiple of 4: 1001
// becomes 1000, 999 becomes 996 and 803 becomes 800.
TEST(PeripheralCircleRefine, APictureWithoutEdgesKeepsTheStartSnappedToTheQuarterGrid) {
    cv::Mat flat(1600, 2000, CV_8UC3, cv::Scalar(90, 100, 110));
    const Refined found = refine(flat, 1001, 999, 803, 1.0f);
    EXPECT_EQ(found.x, 1000);
    EXPECT_EQ(found.y, 996);
    EXPECT_EQ(found.r, 800);
}

// The disc is at (100, 100) with radius 30, yet the result is only the start snapped down to
// multiples of 4: 111 becomes 108, 93 becomes 92 and 39 becomes 36. The true disc is not reached.
TEST(PeripheralCircleRefine, ARadiusBelowFortySearchesOnlyTheGivenCircle) {
    cv::Mat picture = pwtest::discColour(centredDisc(200, 30));
    const Refined found = refine(picture, 111, 93, 39, 1.0f);
    EXPECT_EQ(found.x, 108);
    EXPECT_EQ(found.y, 92);
    EXPECT_EQ(found.r, 36);
}

// A step of zero, a negative step, NaN or a vanishing step returns the start as given, without the
// quarter-grid snap that an accepted request gets.
TEST(PeripheralCircleRefine, RefusedRequestsGiveTheGivenCircle) {
    cv::Mat picture = pwtest::discColour(DiscSpec{});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float step : {0.0f, -1.0f, nan, 1e-9f}) {
        const Refined found = refine(picture, 1001, 999, 803, step);
        EXPECT_EQ(found.x, 1001) << step;
        EXPECT_EQ(found.y, 999) << step;
        EXPECT_EQ(found.r, 803) << step;
    }
    // A one-channel picture and an empty picture are refused as well, and so is a null legacy
    // header further down.
    cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(0)), empty;
    for (cv::Mat* wrong : {&gray, &empty}) {
        const Refined found = refine(*wrong, 51, 49, 41, 1.0f);
        EXPECT_EQ(found.x, 51);
        EXPECT_EQ(found.y, 49);
        EXPECT_EQ(found.r, 41);
    }
    Refined legacy{};
    vemoCircleDetect(static_cast<IplImage*>(nullptr), 5, 6, 7, 1.0f, legacy.x, legacy.y, legacy.r);
    EXPECT_EQ(legacy.x, 5);
    EXPECT_EQ(legacy.r, 7);
}

// P and Q are the counts of sample angles in two runs, [0, 45] and [46, 90] degrees. The last
// three fields are the final angle of the first run, where the second run starts, and the final
// angle of the second run.
struct AngleCase {
    float step;
    int P, Q;
    float lastBelow45, lastAbove46;
};

TEST(PeripheralCircleRefine, SampleAnglesOfAStep) {
    // Step 1 gives 0..45 (46 angles) and 46..90 (45 angles). Step 2 gives 0, 2, …, 44 (23 angles)
    // and 46, 48, …, 90 (23 angles).
    for (const AngleCase& c : {AngleCase{1.0f, 46, 45, 45, 90}, AngleCase{2.0f, 23, 23, 44, 90}}) {
        const CircleSampleAngles angles = circleSampleAngles(c.step);
        EXPECT_EQ(angles.P, c.P);
        EXPECT_EQ(angles.Q, c.Q);
        ASSERT_EQ(angles.cosines.size(), size_t(c.P + c.Q));
        EXPECT_FLOAT_EQ(angles.cosines[0], 1.0f);
        EXPECT_NEAR(angles.cosines[c.P - 1], std::cos(c.lastBelow45 * M_PI / 180), 1e-6);
        EXPECT_NEAR(angles.cosines[c.P], std::cos(46 * M_PI / 180), 1e-6);
        EXPECT_NEAR(angles.cosines.back(), std::cos(c.lastAbove46 * M_PI / 180), 1e-6);
    }
    std::vector<float> dx, dy;
    circleSampleOffsets(circleSampleAngles(1.0f), 100, dx, dy);
    // Step 1 has 91 angles in all. Each half circle takes 2 × 91 = 182 offsets, so the whole
    // circle takes 364.
    ASSERT_EQ(dx.size(), 364u);
    ASSERT_EQ(dy.size(), 364u);
    // Upper half from the left end to the right end, then the lower half.
    EXPECT_FLOAT_EQ(dx[0], -100);
    EXPECT_NEAR(dx[181], 100, 1e-3);
    EXPECT_FLOAT_EQ(dx[182], -100);
    // Every offset lies at distance 100. The first 182 have dy ≤ 0 and the rest dy ≥ 0. Within
    // each half, dx never decreases.
    for (size_t k = 0; k < dx.size(); ++k) {
        EXPECT_NEAR(std::hypot(dx[k], dy[k]), 100, 1e-3) << k;
        EXPECT_EQ(k < 182 ? dy[k] <= 0 : dy[k] >= 0, true) << k;
        if (k % 182 != 0) EXPECT_GE(dx[k], dx[k - 1] - 1e-4) << k;
    }
}

// The grey plane of a colour picture, for the detector.
cv::Mat grayOf(const cv::Mat& bgr) {
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

// The disc at (500, 470) with radius 380 must be moved and scaled to the standard centre (480,
// 480) and radius 400. The detector then locates it again, to within 3 pixels.
TEST(PeripheralStdPosition, MovesTheCircleToTheStandardPlaceAndSize) {
    DiscSpec spec;
    spec.width = spec.height = 960;
    spec.cx = 500;
    spec.cy = 470;
    spec.r = 380;
    cv::Mat src = pwtest::discColour(spec);
    cv::Mat dst(960, 960, CV_8UC3, cv::Scalar(0, 0, 0));
    const int standard[5] = {960, 960, 480, 480, 400};
    IplImage srcHeader = cvIplImage(src), dstHeader = cvIplImage(dst);
    ConvertToStdPosition(&srcHeader, &dstHeader, standard);

    cv::Mat gray = grayOf(dst);
    Circle_d moved{};
    Circle_i rounded{};
    ASSERT_EQ(GetBoundsCircle(&moved, &rounded, gray.data, gray.cols, gray.rows), 0);
    EXPECT_NEAR(moved.x, 480, 3);
    EXPECT_NEAR(moved.y, 480, 3);
    EXPECT_NEAR(moved.r, 400, 3);
}

// A destination that differs from the standard in width, channel count or depth must keep every
// byte it had.
TEST(PeripheralStdPosition, MismatchedPicturesLeaveTheDestinationUntouched) {
    cv::Mat src = pwtest::discColour(DiscSpec{});
    const int standard[5] = {1920, 1920, 960, 960, 800};
    struct Wrong {
        cv::Mat dst;
        const char* what;
    } cases[] = {{cv::Mat(1920, 1919, CV_8UC3, cv::Scalar::all(7)), "size"},
                 {cv::Mat(1920, 1920, CV_8UC1, cv::Scalar::all(7)), "channels"},
                 {cv::Mat(1920, 1920, CV_16UC3, cv::Scalar::all(7)), "depth"}};
    IplImage srcHeader = cvIplImage(src);
    for (Wrong& c : cases) {
        const cv::Mat before = c.dst.clone();
        IplImage dstHeader = cvIplImage(c.dst);
        ConvertToStdPosition(&srcHeader, &dstHeader, standard);
        EXPECT_EQ(cv::norm(c.dst, before, cv::NORM_INF), 0) << c.what;
    }
    // A source of another size than the standard one.
    cv::Mat dst(1920, 1920, CV_8UC3, cv::Scalar::all(7));
    // The source is 1920 × 1920, but this standard says 1920 × 1080. The mismatch leaves the
    // destination still all 7.
    const int otherStandard[5] = {1920, 1080, 960, 540, 500};
    IplImage dstHeader = cvIplImage(dst);
    ConvertToStdPosition(&srcHeader, &dstHeader, otherStandard);
    EXPECT_EQ(cv::countNonZero(grayOf(dst) != 7), 0);
}

}  // namespace
