// The ORB shift estimate against known shifts and OpenCV's phase
// correlation, its refusals, the upward-only variant with its point lists,
// the diagnostic pictures, the side-by-side match drawing and pixel2cam.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <string>

#include "calibration/calibration_api.h"
#include "calibration_pictures.h"
#include "imagecore/debug_folders.h"
#include "testsupport/working_folder.h"

namespace {

// Sentinel that the estimator writes into both dx and dy whenever it gives no estimate; every
// refusal check below compares against it.
constexpr int kNoShift = 10000;
// Every view is cut 320 x 240 from a scene that is 120 pixels larger in each direction, starting
// at (60, 60), so shifts of up to 60 in either axis keep the second cut inside the scene.
const cv::Size kViewSize(320, 240);
const cv::Point kViewCorner(60, 60);

// A seeded scene of overlapping rectangles and discs with some grain:
// plenty of corners for ORB.
cv::Mat texturedScene(uint64_t seed) {
    // The fixed seed makes the scene the same on each run, so counts and shifts compared between
    // calls are reproducible.
    cv::RNG rng(seed);
    cv::Mat scene(kViewSize.height + 120, kViewSize.width + 120, CV_8UC3, cv::Scalar(120, 110, 100));
    for (int i = 0; i < 160; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point corner(rng.uniform(0, scene.cols), rng.uniform(0, scene.rows));
        // uniform(0, 2) yields 0 or 1, so about half of the 160 shapes are filled rectangles and
        // half filled discs; shapes near the edge are clipped by the drawing calls.
        if (rng.uniform(0, 2))
            cv::rectangle(scene, cv::Rect(corner, cv::Size(rng.uniform(6, 40), rng.uniform(6, 40))), colour, -1);
        else
            cv::circle(scene, corner, rng.uniform(3, 20), colour, -1);
    }
    // Grain values in [0, 8) are added with saturating Mat addition, so flat parts of the shapes
    // also get some texture.
    cv::Mat grain(scene.size(), CV_8UC3);
    rng.fill(grain, cv::RNG::UNIFORM, 0, 8);
    return scene + grain;
}

// The view at the corner, and the view whose content sits shift further
// on: a point p of the first is found at p + shift in the second.
struct ShiftedPair {
    cv::Mat a, b;
};

// Cutting the second view at the corner minus the shift puts scene pixel q at q - corner in a and
// at q - corner + shift in b; with shift (5, 3) a feature at (100, 50) in a is at (105, 53) in b.
// Both cuts are cloned, so they hold their own continuous pixels.
ShiftedPair shiftedPair(const cv::Mat& scene, cv::Point shift) {
    return {scene(cv::Rect(kViewCorner, kViewSize)).clone(), scene(cv::Rect(kViewCorner - shift, kViewSize)).clone()};
}

// Each test gets its own ScopedWorkingFolder, whose reldLib() path the diagnostics test expects to
// stay empty, and a scene built from seed 2024.
class CalibImageToolsOrbShift : public ::testing::Test {
protected:
    pwtest::ScopedWorkingFolder folder;
    const cv::Mat scene = texturedScene(2024);
};

TEST_F(CalibImageToolsOrbShift, EstimatesKnownShiftsAsPhaseCorrelationDoes) {
    // The shifts include zero, single-axis and mixed-sign cases, all within 15 pixels, so both
    // cuts stay inside the scene.
    const cv::Point shifts[] = {{0, 0}, {5, 3}, {-7, 12}, {15, -15}, {-15, -9}, {11, 0}, {0, -13}, {-3, 15}};
    for (const cv::Point& shift : shifts) {
        ShiftedPair pair = shiftedPair(scene, shift);
        int dx = 0, dy = 0;
        // The first argument tags the call, and diagnostic files are named after it. The seventh
        // argument bounds the vertical shift, as the row-window check shows, and the last is a
        // match count that must be strictly exceeded. The return value is the number of accepted
        // matches.
        const double count = calc_movement_orb_Core(1, pair.a, pair.b, dx, dy, 500, 500, 0.5);
        EXPECT_GT(count, 0.5) << shift;
        EXPECT_LE(std::abs(dx - shift.x), 1) << shift;
        EXPECT_LE(std::abs(dy - shift.y), 1) << shift;
        // Phase correlation of the same pair is an independent reference, and the ORB estimate
        // must agree with it within a pixel in each axis.
        const cv::Point2d phase = phaseCorrelationShift(pair.a, pair.b);
        EXPECT_LE(std::abs(dx - phase.x), 1.0) << shift << " phase " << phase;
        EXPECT_LE(std::abs(dy - phase.y), 1.0) << shift << " phase " << phase;
    }
}

// A uniform picture has no corners for ORB, so a flat picture on either side gives a count of zero
// and the sentinel.
TEST_F(CalibImageToolsOrbShift, FlatPicturesGiveNoEstimate) {
    cv::Mat flat(kViewSize, CV_8UC3, cv::Scalar(90, 90, 90));
    ShiftedPair pair = shiftedPair(scene, {4, 4});
    int dx = 0, dy = 0;
    EXPECT_EQ(calc_movement_orb_Core(2, flat, pair.b, dx, dy, 500, 500, 0.5), 0);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
    // The outputs are reset, so the second check shows that the sentinel is written again rather
    // than left over from the first call.
    dx = dy = 0;
    EXPECT_EQ(calc_movement_orb_Core(2, pair.a, flat, dx, dy, 500, 500, 0.5), 0);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
}

TEST_F(CalibImageToolsOrbShift, ShiftBeyondTheRowWindowGivesNoEstimate) {
    ShiftedPair pair = shiftedPair(scene, {0, 25});
    int dx = 0, dy = 0;
    // The true vertical shift of 25 exceeds the bound of 20, so even correct matches are rejected.
    EXPECT_EQ(calc_movement_orb_Core(3, pair.a, pair.b, dx, dy, 500, 20, 0.5), 0);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
}

// An estimate needs strictly more accepted matches than the minimum: with
// the minimum at the count the matches are still counted, but give none.
TEST_F(CalibImageToolsOrbShift, AnEstimateNeedsMoreMatchesThanTheMinimum) {
    ShiftedPair pair = shiftedPair(scene, {5, 3});
    int dx = 0, dy = 0;
    // Same tag and pictures each time, so every call sees the same accepted count N. A minimum of
    // N - 1 still gives the same estimate, while a minimum of N returns N but writes the sentinel.
    const double count = calc_movement_orb_Core(6, pair.a, pair.b, dx, dy, 500, 500, 0.5);
    ASSERT_GT(count, 1.5);
    const cv::Point estimate(dx, dy);
    EXPECT_LE(std::abs(dx - 5) + std::abs(dy - 3), 2);
    // dx and dy still hold the estimate from the first call, so this check shows that the call
    // writes the same estimate again rather than the sentinel.
    EXPECT_EQ(calc_movement_orb_Core(6, pair.a, pair.b, dx, dy, 500, 500, count - 1), count);
    EXPECT_EQ(cv::Point(dx, dy), estimate);
    EXPECT_EQ(calc_movement_orb_Core(6, pair.a, pair.b, dx, dy, 500, 500, count), count);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
}

TEST_F(CalibImageToolsOrbShift, EmptyOrOtherPicturesGiveNoEstimate) {
    // Only 8-bit pictures are estimated: an empty Mat and a 32-bit float picture are both refused.
    cv::Mat empty, floating(kViewSize, CV_32FC3, cv::Scalar::all(0.5));
    ShiftedPair pair = shiftedPair(scene, {2, 2});
    std::vector<cv::Point2f> pointsA, pointsB;
    int dx = 0, dy = 0;
    EXPECT_EQ(calc_movement_orb_Core(4, empty, pair.b, dx, dy, 500, 500, 0.5), 0);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
    dx = dy = 0;
    // The upward-only form also fills two point lists with the accepted pairs; on refusal both
    // lists stay empty.
    EXPECT_EQ(TeDingcalc_movement_orb_Core(pair.a, floating, dx, dy, 500, 500, 0.5, pointsA, pointsB), 0);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
    EXPECT_TRUE(pointsA.empty() && pointsB.empty());
}

TEST_F(CalibImageToolsOrbShift, GreyAndFourChannelPicturesAreEstimatedAlike) {
    ShiftedPair pair = shiftedPair(scene, {-6, 8});
    // Converting to one channel or to four keeps the geometry, so the same shift of (-6, 8) is
    // expected from both conversions.
    for (int code : {cv::COLOR_BGR2GRAY, cv::COLOR_BGR2BGRA}) {
        cv::Mat a, b;
        cv::cvtColor(pair.a, a, code);
        cv::cvtColor(pair.b, b, code);
        int dx = 0, dy = 0;
        EXPECT_GT(calc_movement_orb_Core(5, a, b, dx, dy, 500, 500, 0.5), 0.5) << code;
        EXPECT_LE(std::abs(dx + 6), 1) << code;
        EXPECT_LE(std::abs(dy - 8), 1) << code;
    }
}

TEST_F(CalibImageToolsOrbShift, QuietFormKeepsOnlyUpwardMoves) {
    std::vector<cv::Point2f> pointsA, pointsB;
    int dx = 0, dy = 0;
    // Shift (3, 9) moves content down in b, so the upward-only form drops every match and returns
    // zero, the sentinel and empty lists.
    ShiftedPair down = shiftedPair(scene, {3, 9});
    EXPECT_EQ(TeDingcalc_movement_orb_Core(down.a, down.b, dx, dy, 500, 500, 0.5, pointsA, pointsB), 0);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(kNoShift, kNoShift));
    EXPECT_TRUE(pointsA.empty() && pointsB.empty());

    // Shift (-4, -10) moves content up. Each kept pair has its b point higher than its a point,
    // and the list length equals the returned count.
    ShiftedPair up = shiftedPair(scene, {-4, -10});
    const double count = TeDingcalc_movement_orb_Core(up.a, up.b, dx, dy, 500, 500, 0.5, pointsA, pointsB);
    ASSERT_GT(count, 0.5);
    ASSERT_EQ(pointsA.size(), pointsB.size());
    EXPECT_EQ(pointsA.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < pointsA.size(); ++i) EXPECT_LT(pointsB[i].y, pointsA[i].y) << i;
    EXPECT_LE(std::abs(dx + 4), 1);
    EXPECT_LE(std::abs(dy + 10), 1);
}

TEST_F(CalibImageToolsOrbShift, FullFormWritesItsDiagnosticsWhenTheFolderExists) {
    ShiftedPair pair = shiftedPair(scene, {6, -4});
    int missingDx = 0, missingDy = 0;
    // The first call runs before the debug folder exists, and nothing may appear in the working
    // folder's reldLib() path.
    const double withoutFolder = calc_movement_orb_Core(9, pair.a, pair.b, missingDx, missingDy, 500, 500, 0.5);
    EXPECT_TRUE(std::filesystem::is_empty(folder.reldLib()));

    std::filesystem::create_directories(kFusionDebugFolder);
    int dx = 0, dy = 0;
    // With the folder present the count and shift must match the first call, so writing
    // diagnostics does not alter the estimate.
    EXPECT_EQ(calc_movement_orb_Core(9, pair.a, pair.b, dx, dy, 500, 500, 0.5), withoutFolder);
    EXPECT_EQ(cv::Point(dx, dy), cv::Point(missingDx, missingDy));
    const cv::Mat big = cv::imread(std::string(kFusionDebugFolder) + "9_orb(big img).jpg");
    const cv::Mat small = cv::imread(std::string(kFusionDebugFolder) + "9_orb(small img).jpg");
    // The big diagnostic puts the two views side by side, giving 640 x 240; the small one is a
    // fixed 1000 x 500.
    EXPECT_EQ(big.size(), cv::Size(2 * kViewSize.width, kViewSize.height));
    EXPECT_EQ(small.size(), cv::Size(1000, 500));
}

TEST_F(CalibImageToolsOrbShift, MatchDrawingNeedsEqualListsAndPictures) {
    std::filesystem::create_directories(kFusionDebugFolder);
    ShiftedPair pair = shiftedPair(scene, {1, 1});
    std::vector<cv::Point2f> left = {{10, 10}, {100, 50}, {200, 120}}, right = {{12, 11}, {101, 52}, {203, 119}};
    std::vector<cv::Point2f> shortRight(right.begin(), right.end() - 1);
    cv::Mat smaller = pair.b(cv::Rect(0, 0, 100, 100)).clone();
    // Lists of unequal length, or a second picture of a different size, make DrawMatchPoints write
    // nothing, so the folder stays empty after both calls.
    DrawMatchPoints(pair.a, pair.b, left, shortRight, "unequal.png");
    DrawMatchPoints(pair.a, smaller, left, right, "smaller.png");
    EXPECT_TRUE(std::filesystem::is_empty(kFusionDebugFolder));

    DrawMatchPoints(pair.a, pair.b, left, right, "pairs.png");
    const cv::Mat drawn = cv::imread(std::string(kFusionDebugFolder) + "pairs.png");
    ASSERT_EQ(drawn.size(), cv::Size(2 * kViewSize.width, kViewSize.height));
    // Away from the lines the canvas holds A on the left and B on the right.
    EXPECT_EQ(cv::norm(drawn(cv::Rect(0, 200, 320, 40)), pair.a(cv::Rect(0, 200, 320, 40)), cv::NORM_INF), 0);
    // The compared bands lie away from the three point pairs, whose y values run from 10 to 120,
    // so no drawn line touches them.
    EXPECT_EQ(cv::norm(drawn(cv::Rect(320, 0, 320, 8)), pair.b(cv::Rect(0, 0, 320, 8)), cv::NORM_INF), 0);
}

// An anti-aliased line on black: the palette colour scaled by its coverage.
void expectShadeOf(const cv::Vec3b& pixel, const cv::Vec3d& colour) {
    // The channel with the largest palette value gives the coverage estimate. For colour (32, 85,
    // 234) and pixel (24, 64, 176), coverage is about 0.752 and the other channels are expected
    // near 24.1 and 63.9.
    int strongest = 0;
    for (int k = 1; k < 3; ++k)
        if (colour[k] > colour[strongest]) strongest = k;
    const double coverage = pixel[strongest] / colour[strongest];
    // Coverage above one half makes sure the sampled pixel lies on the line and not on its faint
    // edge.
    EXPECT_GT(coverage, 0.5) << pixel;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], coverage * colour[k], 2.0) << pixel << " channel " << k;
}

TEST_F(CalibImageToolsOrbShift, MatchLinesTakeThePaletteAtTruncatedPoints) {
    std::filesystem::create_directories(kFusionDebugFolder);
    cv::Mat black(kViewSize, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Point2f> left, right;
    // The fractional parts 0.8 and 0.6 would round up to row 6 + 9i, but truncation keeps both
    // ends on row 5 + 9i, nine rows from the next line.
    for (int i = 0; i < 24; ++i) {
        left.emplace_back(5.0f, 5.0f + 9 * i + 0.8f);
        right.emplace_back(300.0f, 5.0f + 9 * i + 0.6f);
    }
    DrawMatchPoints(black, black, left, right, "palette.png");
    const cv::Mat drawn = cv::imread(std::string(kFusionDebugFolder) + "palette.png");
    ASSERT_FALSE(drawn.empty());
    const cv::Vec3d firstColours[] = {{32, 85, 234}, {154, 134, 238}, {169, 204, 227}, {18, 59, 113},
                                      {0, 171, 247}, {209, 229, 235}, {39, 136, 176},  {64, 0, 215}};
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(testing::Message() << "line " << i);
        const int row = 5 + 9 * i;
        const cv::Vec3d& base = firstColours[i % 23 % 8];
        const double third = i % 23 < 8 ? base[2] : (i % 23 < 16 ? 11 : 88);
        expectShadeOf(drawn.at<cv::Vec3b>(row, 200), cv::Vec3d(base[0], base[1], third));
        EXPECT_EQ(drawn.at<cv::Vec3b>(row + 2, 200), cv::Vec3b(0, 0, 0)) << "points are truncated, not rounded";
    }
}

TEST(CalibImageToolsPixelToCamera, NormalisesByTheCameraMatrix) {
    // fx 800, fy 600, principal point (320, 240): (400, 300) gives ((400 - 320) / 800, (300 - 240)
    // / 600) = (0.1, 0.1), and (0, 0) gives (-320 / 800, -240 / 600) = (-0.4, -0.4).
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 800, 0, 320, 0, 600, 240, 0, 0, 1);
    EXPECT_EQ(pixel2cam(cv::Point2d(400, 300), K), cv::Point2f(0.1f, 0.1f));
    EXPECT_EQ(pixel2cam(cv::Point2d(320, 240), K), cv::Point2f(0, 0));
    const cv::Point2f corner = pixel2cam(cv::Point2d(0, 0), K);
    EXPECT_FLOAT_EQ(corner.x, -0.4f);
    EXPECT_FLOAT_EQ(corner.y, -0.4f);

    // A float-typed matrix, or an empty one, gives NaN coordinates instead of a result.
    const cv::Mat singles = (cv::Mat_<float>(3, 3) << 800, 0, 320, 0, 600, 240, 0, 0, 1);
    EXPECT_TRUE(std::isnan(pixel2cam(cv::Point2d(1, 1), singles).x));
    EXPECT_TRUE(std::isnan(pixel2cam(cv::Point2d(1, 1), cv::Mat()).y));
}

}  // namespace
