/*
 * Tests the enhancement module from its building blocks up to whole pictures. Curves from
 * Util_CurveGen are compared with a spline computed here, and the Gauss-Jordan reduction, the
 * clamp and the curve dump are each checked directly. The HLS conversion is compared with OpenCV,
 * and the saturation gain, single-pixel boosts and picture boosts are checked on worked values.
 * Unsharp masking and contrast curves run on spikes, ramps and noise. Each picture-level call must
 * give the same result with one thread, with the default threads and in place, and must return the
 * expected status and destination on bad input.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/spline.h"
#include "photometric/enhance.h"
#include "testsupport/temp_dir.h"

namespace {

// Every channel is uniform in 0 to 255; the seed makes each picture the same on every run.
cv::Mat noisePicture(cv::Size size, uint64_t seed) {
    cv::Mat picture(size, CV_8UC3);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

/* The picture an enhancement makes with OpenCV's pool limited to one
 * thread, and with its default number of threads. */
std::pair<cv::Mat, cv::Mat> serialAndThreaded(const std::function<cv::Mat()>& run) {
    const int threads = cv::getNumThreads();
    // The count is restored before the second run, so the second picture is made with the thread
    // count that was in force before the call.
    cv::setNumThreads(1);
    const cv::Mat serial = run();
    cv::setNumThreads(threads);
    return {serial, run()};
}

// --- Spline curves --------------------------------------------------------

/* The curve a natural cubic spline through the points gives (the library's
 * other spline, in Hermite form), rounded as the curve generator rounds. */
std::vector<int> referenceCurve(const std::vector<ControlPoint>& points) {
    std::vector<double> x, y, t(256), z(256);
    for (const ControlPoint& p : points) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    // The spline is evaluated at every integer level from 0 to 255.
    for (int v = 0; v < 256; ++v) t[v] = v;
    spline(x.data(), y.data(), static_cast<int>(x.size()), t.data(), 256, z.data());
    std::vector<int> curve(256);
    // Adds 0.5 and truncates, then clamps to 0 to 255; for example 63.6 becomes 64.
    for (int v = 0; v < 256; ++v) curve[v] = static_cast<int>(std::min(255.0, std::max(0.0, z[v] + 0.5)));
    return curve;
}

std::vector<int> generatedCurve(std::vector<ControlPoint> points) {
    // Filled with -1 so that a level the generator never writes stands out; the refusal test
    // depends on this.
    std::vector<int> curve(256, -1);
    Util_CurveGen(points.data(), static_cast<int>(points.size()), curve.data(), 256);
    return curve;
}

/* Levels where two curves differ by more than one, and how many differ at all. */
void expectCloseCurves(const std::vector<int>& curve, const std::vector<int>& reference) {
    int differing = 0;
    for (int v = 0; v < 256; ++v) {
        // Every level must be within one of the reference, and at most three levels may differ at
        // all.
        EXPECT_NEAR(curve[v], reference[v], 1) << "level " << v;
        differing += curve[v] != reference[v];
    }
    EXPECT_LE(differing, 3);
}

// Five points on the diagonal at quarters of 255.
const std::vector<ControlPoint> kFiveBase = {
    {0, 0}, {63.75f, 63.75f}, {127.5f, 127.5f}, {191.25f, 191.25f}, {255, 255}};
// Six points above the diagonal; contrast type 5 uses the same points.
const std::vector<ControlPoint> kBrightening = {{0, 0}, {16, 54}, {48, 130}, {122, 216}, {176, 245}, {255, 255}};

TEST(OlderPhotoEnhanceCurve, FivePointBaseGivesTheIdentity) {
    const std::vector<int> curve = generatedCurve(kFiveBase);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(curve[v], v);
}

TEST(OlderPhotoEnhanceCurve, SplineThroughTheBrighteningPointsMatchesAReferenceSpline) {
    const std::vector<int> curve = generatedCurve(kBrightening);
    // The curve must pass exactly through each control point at its integer level.
    for (const ControlPoint& p : kBrightening) EXPECT_EQ(curve[static_cast<int>(p.x)], static_cast<int>(p.y));
    expectCloseCurves(curve, referenceCurve(kBrightening));
}

TEST(OlderPhotoEnhanceCurve, LevelsBeyondTheLastPointFollowTheLastPiece) {
    const std::vector<ControlPoint> points = {{0, 10}, {100, 150}, {200, 235}};
    const std::vector<int> curve = generatedCurve(points);
    expectCloseCurves(curve, referenceCurve(points));
    // Beyond x = 200 the last piece keeps rising past 255, and both this curve and the reference
    // clamp it.
    EXPECT_EQ(curve[255], 255);  // clamped
}

TEST(OlderPhotoEnhanceCurve, RefusesPointsItCannotJoin) {
    const std::vector<std::vector<ControlPoint>> refused = {
        {}, {{0, 0}}, {{0, 0}, {100, 50}, {100, 60}, {255, 255}}, {{0, 0}, {150, 50}, {100, 60}, {255, 255}}};
    for (const std::vector<ControlPoint>& points : refused) {
        const std::vector<int> curve = generatedCurve(points);
        EXPECT_EQ(curve, std::vector<int>(256, -1)) << points.size() << " points";
    }
    std::vector<ControlPoint> points = kFiveBase;
    // A null output must be accepted without a write, and an output length of 0 must write
    // nothing.
    Util_CurveGen(points.data(), 5, nullptr, 256);
    std::vector<int> curve(4, -1);
    Util_CurveGen(points.data(), 5, curve.data(), 0);
    EXPECT_EQ(curve, std::vector<int>(4, -1));
}

TEST(OlderPhotoEnhanceCurve, GaussJordanSolvesAndSurvivesSingularSystems) {
    // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3: (2, 3, -1).
    double rows[3][4] = {{2, 1, -1, 8}, {-3, -1, 2, -11}, {-2, 1, 2, -3}};
    double* m[3] = {rows[0], rows[1], rows[2]};
    Util_Reduced_row_echelon_form(m, 3, 4);
    const double solution[3] = {2, 3, -1};
    for (int r = 0; r < 3; ++r) {
        // After reduction the left 3 x 3 part is the identity and the last column holds the
        // solution.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows[r][c], r == c ? 1.0 : 0.0, 1e-12);
        EXPECT_NEAR(rows[r][3], solution[r], 1e-12);
    }
    // The pivot search moves past zero columns and swaps rows in place.
    double singular[3][3] = {{0, 0, 1}, {0, 2, 4}, {0, 0, 0}};
    double* s[3] = {singular[0], singular[1], singular[2]};
    Util_Reduced_row_echelon_form(s, 3, 3);
    const double expected[3][3] = {{0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(singular[r][c], expected[r][c]) << r << "," << c;
    double zero[2][2] = {};
    double* z[2] = {zero[0], zero[1]};
    // An all-zero matrix has no pivot; the entry must stay exactly 0.0, with no NaN from a
    // division by zero.
    Util_Reduced_row_echelon_form(z, 2, 2);
    EXPECT_EQ(zero[1][1], 0.0);
}

TEST(OlderPhotoEnhanceCurve, ClampAndCurveDump) {
    EXPECT_EQ(Util_Clamp(300.0, 0.0, 255.0), 255.0);
    EXPECT_EQ(Util_Clamp(-0.5, 0.0, 255.0), 0.0);
    EXPECT_EQ(Util_Clamp(17.25, 0.0, 255.0), 17.25);

    // Util_SaveCurve writes out.txt in the current directory, so the test switches into a
    // temporary directory and switches back afterwards.
    pwtest::TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        // A longer earlier file checks that the dump truncates the file rather than overwriting
        // only its start.
        std::ofstream old("out.txt");
        old << "an older, longer dump that must not remain";
    }
    int curve[4] = {0, 7, 255, 12};
    Util_SaveCurve(curve, 4);
    std::stringstream text;
    text << std::ifstream("out.txt").rdbuf();
    // Each value is followed by ", ", including the last one.
    EXPECT_EQ(text.str(), "0, 7, 255, 12, ");
    ASSERT_EQ(chdir(previous), 0);
}

// --- HLS and saturation ---------------------------------------------------

cv::Vec3f hlsOf(cv::Vec3b bgr) {
    cv::Vec3f hls;
    // Takes bytes in B, G, R order, matching COLOR_BGR2HLS below. Hue is in degrees from 0 to 360,
    // and lightness and saturation run from 0 to 1.
    Util_RGB2HLS(bgr.val, hls.val);
    return hls;
}

TEST(OlderPhotoEnhanceColour, HlsMatchesOpenCV) {
    cv::Mat pixels = noisePicture({200, 100}, 41);
    // Adds black, white and a grey, which have no hue, plus pure red and magenta, to the noise.
    pixels.at<cv::Vec3b>(0, 0) = {0, 0, 0};
    pixels.at<cv::Vec3b>(0, 1) = {255, 255, 255};
    pixels.at<cv::Vec3b>(0, 2) = {90, 90, 90};
    pixels.at<cv::Vec3b>(0, 3) = {0, 0, 255};
    pixels.at<cv::Vec3b>(0, 4) = {255, 0, 255};
    cv::Mat scaled, reference;
    // Float HLS in OpenCV expects samples in 0 to 1, so the bytes are scaled by 1/255.
    pixels.convertTo(scaled, CV_32F, 1.0 / 255);
    cv::cvtColor(scaled, reference, cv::COLOR_BGR2HLS);
    for (int y = 0; y < pixels.rows; ++y)
        for (int x = 0; x < pixels.cols; ++x) {
            const cv::Vec3f mine = hlsOf(pixels.at<cv::Vec3b>(y, x));
            const cv::Vec3f theirs = reference.at<cv::Vec3f>(y, x);
            const float hueGap = std::fabs(mine[0] - theirs[0]);
            // Hue is compared around the circle, so 359.9999 and 0 count as equal.
            ASSERT_LT(std::min(hueGap, 360.0f - hueGap), 1e-3f) << pixels.at<cv::Vec3b>(y, x);
            ASSERT_NEAR(mine[1], theirs[1], 1e-5f);
            ASSERT_NEAR(mine[2], theirs[2], 1e-5f);
        }
}

TEST(OlderPhotoEnhanceColour, HlsRoundTripGivesThePixelBack) {
    // The largest and smallest channels come back exactly; the middle one
    // through the hue in hundredths of a 60-degree sector, so within 1% of
    // the chroma.
    cv::Mat pixels = noisePicture({300, 200}, 42);
    for (int y = 0; y < pixels.rows; ++y)
        for (int x = 0; x < pixels.cols; ++x) {
            const cv::Vec3b pixel = pixels.at<cv::Vec3b>(y, x);
            cv::Vec3f hls = hlsOf(pixel);
            // The pixel is written at offset 2; the bytes around it stay 1 only if nothing is
            // written outside the pixel.
            uchar back[6] = {1, 1, 1, 1, 1, 1};
            Util_HLS2RGB(hls.val, back, 2);
            ASSERT_EQ(back[0] + back[1] + back[5], 3);  // nothing written beside the pixel
            const int high = std::max({pixel[0], pixel[1], pixel[2]});
            const int low = std::min({pixel[0], pixel[1], pixel[2]});
            ASSERT_EQ(std::max({back[2], back[3], back[4]}), high) << pixel;
            ASSERT_EQ(std::min({back[2], back[3], back[4]}), low) << pixel;
            // For example, a chroma of 200 allows an error of 200 / 100 + 1 = 3 levels.
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(back[2 + c], pixel[c], (high - low) / 100 + 1) << pixel << hls;
        }
}

TEST(OlderPhotoEnhanceColour, HueWithoutASectorWritesNothing) {
    // Hues outside [0, 360) and NaN fall in no sector, so the pixel keeps its 9s.
    for (float hue : {360.0f, 400.0f, -90.0f, std::numeric_limits<float>::quiet_NaN()}) {
        float hls[3] = {hue, 0.5f, 0.5f};
        uchar pixel[3] = {9, 9, 9};
        Util_HLS2RGB(hls, pixel, 0);
        EXPECT_EQ(cv::Vec3b(pixel[0], pixel[1], pixel[2]), cv::Vec3b(9, 9, 9)) << hue;
    }
}

struct GainCase {
    float hue, saturation, factor, k;
};

TEST(OlderPhotoEnhanceColour, AdaptiveGainSparesRedsAndNearGreys) {
    // The expected gains show a weight that rises linearly from 0 at hue 0 to full at 30 degrees
    // on either side of red. A second weight applies to saturations below 0.12.
    const GainCase cases[] = {
        {0, 0.5f, 0.1f, 0.0f},         // red: no boost
        {15, 0.5f, 0.1f, 0.05f},       // halfway out of the red band
        {345, 0.5f, 0.1f, 0.05f},      // the same on the other side of red
        {30, 0.5f, 0.1f, 0.1f},        // outside the band
        {120, 0.5f, 0.1f, 0.1f},       // full factor
        {120, 0.06f, 0.1f, 0.0025f},   // (0.1 x 0.06 / 0.12)^2
        {120, 0.125f, 0.1f, 0.1f},     // the grey guard ends at 0.12
        {15, 0.06f, 0.1f, 0.000625f},  // both: (0.05 x 0.5)^2
    };
    for (const GainCase& c : cases)
        EXPECT_NEAR(adaptiveSaturationGain(c.hue, c.saturation, c.factor), c.k, 1e-7f) << c.hue << " " << c.saturation;
}

cv::Vec3b boosted(cv::Vec3b pixel, float factor) {
    cv::Vec3b out;
    En_SaturateAdjust_Apply4AS(pixel.val, out.val, factor, 0);
    return out;
}

TEST(OlderPhotoEnhanceColour, SaturationBoostOfSinglePixels) {
    EXPECT_EQ(boosted({0, 0, 255}, 0.1f), cv::Vec3b(0, 0, 255));      // pure red stays
    EXPECT_EQ(boosted({60, 60, 200}, 0.1f), cv::Vec3b(60, 60, 200));  // a red of hue 0 too
    // Hue 120, lightness 0.392, saturation 0.5 -> 0.55: the green moves
    // 5 levels away from the grey of the same lightness.
    EXPECT_EQ(boosted({50, 150, 50}, 0.1f), cv::Vec3b(45, 155, 45));
    EXPECT_NEAR(hlsOf(boosted({50, 150, 50}, 0.1f))[2], 0.55f, 1e-6f);
    // Saturation 0.06 with factor 2: k = (2 x 0.5)^2 = 1 doubles it to 0.12.
    EXPECT_EQ(boosted({94, 106, 94}, 2.0f), cv::Vec3b(88, 112, 88));
    // Grey has no saturation to boost; the boost stops at full saturation.
    EXPECT_EQ(boosted({128, 128, 128}, 5.0f), cv::Vec3b(128, 128, 128));
    // Lightness is kept at (10 + 200) / 2 = 105 while saturation is capped at 1, so the channels
    // move to 0 and 210.
    EXPECT_EQ(boosted({10, 200, 10}, 5.0f), cv::Vec3b(0, 210, 0));
}

TEST(OlderPhotoEnhanceColour, PlainSaturationRuleScales) {
    cv::Vec3b out;
    cv::Vec3b pixel(50, 150, 50);
    // In this rule the factor multiplies the saturation directly: 1 keeps the pixel unchanged, 0
    // gives the grey of lightness (50 + 150) / 2 = 100, and 1.1 gives the same 0.55 as a boost of
    // 0.1 at hue 120.
    En_SaturateAdjust_apply(pixel.val, out.val, 1.0f, 0);
    EXPECT_EQ(out, pixel);
    En_SaturateAdjust_apply(pixel.val, out.val, 0.0f, 0);
    EXPECT_EQ(out, cv::Vec3b(100, 100, 100));
    En_SaturateAdjust_apply(pixel.val, out.val, 1.1f, 0);
    EXPECT_EQ(out, cv::Vec3b(45, 155, 45));
}

TEST(OlderPhotoEnhanceColour, PictureBoostIsThePixelRuleEverywhere) {
    cv::Mat src = noisePicture({97, 61}, 43);
    cv::Mat expected = src.clone();
    // The expected picture applies the single-pixel boost to each pixel in turn.
    for (int y = 0; y < src.rows; ++y)
        for (int x = 0; x < src.cols; ++x) expected.at<cv::Vec3b>(y, x) = boosted(src.at<cv::Vec3b>(y, x), 0.1f);
    const std::pair<cv::Mat, cv::Mat> runs = serialAndThreaded([&] {
        cv::Mat dst;
        EXPECT_EQ(En_SaturateAdjust(src, dst, 2, 0.1f), kEnhanceOk);
        return dst;
    });
    EXPECT_EQ(cv::norm(runs.first, expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(runs.second, expected, cv::NORM_INF), 0);
    cv::Mat inPlace = src.clone();
    // The source and the destination are the same Mat.
    EXPECT_EQ(En_SaturateAdjust(inPlace, inPlace, 2, 0.1f), kEnhanceOk);
    EXPECT_EQ(cv::norm(inPlace, expected, cv::NORM_INF), 0);
}

TEST(OlderPhotoEnhanceColour, SaturationOtherModesAndPictures) {
    cv::Mat src = noisePicture({16, 8}, 44);
    const cv::Mat original = src.clone();
    cv::Mat dst(8, 16, CV_8UC3, cv::Scalar(1, 2, 3));
    // Mode 1 must leave both the destination and the source exactly as they were.
    EXPECT_EQ(En_SaturateAdjust(src, dst, 1, 0.1f), kEnhanceOk);
    EXPECT_EQ(cv::norm(dst, cv::Mat(8, 16, CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(src, original, cv::NORM_INF), 0);
    cv::Mat grey(8, 8, CV_8UC1, cv::Scalar(5)), empty, out;
    // A single-channel picture and an empty picture are both refused.
    EXPECT_EQ(En_SaturateAdjust(grey, out, 2, 0.1f), kEnhanceBadPicture);
    EXPECT_EQ(En_SaturateAdjust(empty, out, 2, 0.1f), kEnhanceBadPicture);
    // A destination of another size is made the source's.
    cv::Mat small(2, 2, CV_8UC3);
    // The 2 x 2 destination is reallocated to the source's size.
    EXPECT_EQ(En_SaturateAdjust(src, small, 2, 0.1f), kEnhanceOk);
    EXPECT_EQ(small.size(), src.size());
}

// --- Unsharp masking ------------------------------------------------------

TEST(OlderPhotoEnhanceSharpen, SoftThresholdOnLoneSpikes) {
    // On a flat 100 the blur of a lone spike stays 100, so the spike's
    // difference is its height: 10 gets (10 / 40)^2 = 1/16 of the amount,
    // 20 the full amount.
    cv::Mat src(40, 60, CV_8UC3, cv::Scalar::all(100));
    src.at<cv::Vec3b>(10, 10) = cv::Vec3b::all(110);
    src.at<cv::Vec3b>(10, 40) = cv::Vec3b::all(120);
    src.at<cv::Vec3b>(30, 20) = cv::Vec3b::all(90);
    // Only the green channel is raised, so blue and red stay at 100; sharpening works channel by
    // channel.
    src.at<cv::Vec3b>(30, 45) = cv::Vec3b(100, 115, 100);
    cv::Mat dst;
    ASSERT_EQ(En_UnsharpMasking(src, dst, 1, 20.0f, 2.0f), kEnhanceOk);
    EXPECT_EQ(dst.at<cv::Vec3b>(10, 10), cv::Vec3b::all(111));       // 110 + 10 x 2 / 16
    EXPECT_EQ(dst.at<cv::Vec3b>(10, 40), cv::Vec3b::all(160));       // 120 + 20 x 2
    EXPECT_EQ(dst.at<cv::Vec3b>(30, 20), cv::Vec3b::all(88));        // 90 - 1.25, toward zero
    EXPECT_EQ(dst.at<cv::Vec3b>(30, 45), cv::Vec3b(100, 119, 100));  // 115 + (15 / 40)^2 x 2 x 15
    // Pixels well away from every spike keep the flat 100.
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b::all(100));
    EXPECT_EQ(dst.at<cv::Vec3b>(20, 30), cv::Vec3b::all(100));
}

TEST(OlderPhotoEnhanceSharpen, EqualsTheInPlaceForm) {
    const cv::Mat src = noisePicture({123, 77}, 45);
    cv::Mat inPlace = src.clone();
    // The in-place form is the reference that the destination form must match exactly.
    En_UnsharpMasking(inPlace, 20.0f, 0.5f);
    const std::pair<cv::Mat, cv::Mat> runs = serialAndThreaded([&] {
        cv::Mat dst;
        EXPECT_EQ(En_UnsharpMasking(src, dst, 1, 20.0f, 0.5f), kEnhanceOk);
        return dst;
    });
    EXPECT_EQ(cv::norm(runs.first, inPlace, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(runs.second, inPlace, cv::NORM_INF), 0);
    // A destination over the source's pixels is sharpened from a copy.
    cv::Mat shared = src.clone();
    EXPECT_EQ(En_UnsharpMasking(shared, shared, 1, 20.0f, 0.5f), kEnhanceOk);
    EXPECT_EQ(cv::norm(shared, inPlace, cv::NORM_INF), 0);
}

TEST(OlderPhotoEnhanceSharpen, OtherModesAndPictures) {
    const cv::Mat src = noisePicture({20, 10}, 46);
    cv::Mat dst(10, 20, CV_8UC3, cv::Scalar(4, 5, 6));
    // Here mode 2 leaves the destination's pixels as they were, and mode 0 only gives the
    // destination the source's size.
    EXPECT_EQ(En_UnsharpMasking(src, dst, 2, 20.0f, 0.5f), kEnhanceOk);
    EXPECT_EQ(cv::norm(dst, cv::Mat(10, 20, CV_8UC3, cv::Scalar(4, 5, 6)), cv::NORM_INF), 0);
    cv::Mat none;
    EXPECT_EQ(En_UnsharpMasking(src, none, 0, 20.0f, 0.5f), kEnhanceOk);
    EXPECT_EQ(none.size(), src.size());  // made, left unset

    const cv::Mat grey(10, 20, CV_8UC1, cv::Scalar(50));
    cv::Mat made;
    EXPECT_EQ(En_UnsharpMasking(grey, made, 1, 20.0f, 0.5f), kEnhanceBadPicture);
    // The destination is allocated with the grey picture's size and type before the picture is
    // refused.
    EXPECT_EQ(made.size(), grey.size());  // allocated before the type test
    EXPECT_EQ(made.type(), CV_8UC1);
    cv::Mat untouched;
    // An empty source is refused before anything is allocated.
    EXPECT_EQ(En_UnsharpMasking(cv::Mat(), untouched, 1, 20.0f, 0.5f), kEnhanceBadPicture);
    EXPECT_TRUE(untouched.empty());
}

// --- Contrast curves ------------------------------------------------------

/* 256 pixels whose blue channel runs through every level with green 0 and
 * red 255 (saturation 1, so the full curve applies), and the curve read
 * back from the blue channel of the mapped picture. */
cv::Mat levelRamp() {
    cv::Mat ramp(1, 256, CV_8UC3);
    // Red 255 and green 0 make the saturation 1 for every blue level. Every curve keeps 0 and 255
    // fixed, so only the blue channel changes.
    for (int v = 0; v < 256; ++v) ramp.at<cv::Vec3b>(0, v) = cv::Vec3b(v, 0, 255);
    return ramp;
}

std::vector<int> curveOf(float strength, int type, float blend) {
    cv::Mat out;
    EXPECT_EQ(En_ContrastAdjust(levelRamp(), out, strength, 0.0f, type, blend), kEnhanceOk);
    std::vector<int> curve(256);
    for (int v = 0; v < 256; ++v) curve[v] = out.at<cv::Vec3b>(0, v)[0];
    return curve;
}

/* The shadow point of a strength: (63.75, 63.75) turned toward the x axis
 * by strength x pi / 20 and stretched to keep its distance along the
 * diagonal's normal. */
ControlPoint shadowPoint(double strength) {
    // r = sqrt(2 x 255^2) / 4, about 90.16, is the distance of (63.75, 63.75) from the origin. The
    // strength is capped at 1. For strength 1, theta is 0.157, so along = 90.16 x 0.809 / 0.9877,
    // about 73.85, and across is about 53.65.
    const double theta = std::min(std::fabs(strength), 1.0) * 0.15707963;
    const double r = std::sqrt(130050.0) / 4.0;
    const double along = r * std::cos(CV_PI / 4 - theta) / std::cos(theta);
    const double across = r * std::sin(CV_PI / 4 - theta) / std::cos(theta);
    // A negative strength swaps the two coordinates, which puts the point on the other side of the
    // diagonal.
    return strength > 0 ? ControlPoint{float(along), float(across)} : ControlPoint{float(across), float(along)};
}

std::vector<ControlPoint> fivePoints(ControlPoint p1, ControlPoint p3) {
    return {{0, 0}, p1, {127.5f, 127.5f}, p3, {255, 255}};
}

// Reflects the point through (127.5, 127.5), which turns the shadow point into the matching
// highlight point.
ControlPoint mirrored(ControlPoint p) { return {255 - p.x, 255 - p.y}; }

struct ContrastCase {
    const char* name;
    float strength;
    int type;
    float blend;
    std::vector<ControlPoint> points;
};

class OlderPhotoEnhanceContrastCurve : public ::testing::TestWithParam<ContrastCase> {};

TEST_P(OlderPhotoEnhanceContrastCurve, FollowsTheSplineThroughItsPoints) {
    const ContrastCase& c = GetParam();
    expectCloseCurves(curveOf(c.strength, c.type, c.blend), referenceCurve(c.points));
}

const ControlPoint kP1 = shadowPoint(1.0);
const ControlPoint kP1Half = shadowPoint(0.5);
const ControlPoint kP1Negative = shadowPoint(-1.0);
const ControlPoint kThreeQuarters = {191.25f, 191.25f};
// Half the blend: the highlight point moves halfway to the diagonal.
const ControlPoint kP3HalfBlend = {(255 - kP1.x + 191.25f) / 2, (255 - kP1.y + 191.25f) / 2};
// Type 4: the midtone point at 159.375 lifted by half the shadow point's offset.
const float kLift = 0.5f * (kP1.x - 63.75f);
const ControlPoint kMidtone = {159.375f - kLift, 159.375f + kLift};

// Type 1 mirrors the shadow point into the highlights. Type 2 keeps the highlight point on the
// diagonal, type 3 moves it by the blend, type 4 adds a midtone point, and type 5 uses
// kBrightening whatever the strength.
INSTANTIATE_TEST_SUITE_P(
    OlderPhotoContrastTypes, OlderPhotoEnhanceContrastCurve,
    ::testing::Values(
        ContrastCase{"ShadowsAndHighlights", 1.0f, 1, 0.0f, fivePoints(kP1, mirrored(kP1))},
        ContrastCase{"HalfStrength", 0.5f, 1, 0.0f, fivePoints(kP1Half, mirrored(kP1Half))},
        ContrastCase{"StrengthAboveOneActsAsOne", 2.0f, 1, 0.0f, fivePoints(kP1, mirrored(kP1))},
        ContrastCase{"NegativeStrength", -1.0f, 1, 0.0f, fivePoints(kP1Negative, mirrored(kP1Negative))},
        ContrastCase{"ShadowsOnly", 1.0f, 2, 0.0f, fivePoints(kP1, kThreeQuarters)},
        ContrastCase{"FullBlend", 1.0f, 3, 1.0f, fivePoints(kP1, kThreeQuarters)},
        ContrastCase{"HalfBlend", 1.0f, 3, 0.5f, fivePoints(kP1, kP3HalfBlend)},
        ContrastCase{
            "MidtonesLifted", 1.0f, 4, 0.0f, {{0, 0}, kP1, {127.5f, 127.5f}, kMidtone, kThreeQuarters, {255, 255}}},
        ContrastCase{"NegativeTypeFourIsTypeOne", -1.0f, 4, 0.0f, fivePoints(kP1Negative, mirrored(kP1Negative))},
        ContrastCase{"FixedBrightening", 0.3f, 5, 0.0f, kBrightening},
        ContrastCase{"FixedBrighteningAnyStrength", -2.0f, 5, 0.0f, kBrightening}),
    [](const ::testing::TestParamInfo<ContrastCase>& info) { return info.param.name; });

TEST(OlderPhotoEnhanceContrast, ShadowPointOfFullStrength) {
    EXPECT_NEAR(kP1.x, 73.847f, 1e-3f);
    EXPECT_NEAR(kP1.y, 53.653f, 1e-3f);
    const std::vector<int> curve = curveOf(1.0f, 1, 0.0f);
    // The point below the diagonal darkens the shadows, and its mirror brightens the highlights.
    EXPECT_LT(curve[64], 64);    // darker shadows
    EXPECT_GT(curve[191], 191);  // brighter highlights
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[255], 255);
}

TEST(OlderPhotoEnhanceContrast, FixedCurveMapsItsPoints) {
    cv::Mat src(1, 2, CV_8UC3), dst;
    src.at<cv::Vec3b>(0, 0) = cv::Vec3b(16, 255, 16);
    src.at<cv::Vec3b>(0, 1) = cv::Vec3b(48, 0, 122);
    // Strength 0.7 plays no part in type 5. Each pixel here has a wide channel spread, so the full
    // curve applies: 16 maps to 54, 48 to 130 and 122 to 216.
    ASSERT_EQ(En_ContrastAdjust(src, dst, 0.7f, 0.0f, 5, 0.0f), kEnhanceOk);
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 0), cv::Vec3b(54, 255, 54));
    EXPECT_EQ(dst.at<cv::Vec3b>(0, 1), cv::Vec3b(130, 0, 216));
}

TEST(OlderPhotoEnhanceContrast, GreysKeepTheirValueUnderEveryCurve) {
    cv::Mat greys(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v) greys.at<cv::Vec3b>(0, v) = cv::Vec3b::all(v);
    for (int type = 1; type <= 5; ++type)
        for (float strength : {1.0f, 0.4f, -0.7f}) {
            // Type 3 with a negative strength is a refused case, so it is skipped here.
            if (type == 3 && strength < 0) continue;
            cv::Mat out;
            ASSERT_EQ(En_ContrastAdjust(greys, out, strength, 0.0f, type, 0.5f), kEnhanceOk);
            // Grey pixels have zero saturation, so no curve changes them.
            EXPECT_EQ(cv::norm(out, greys, cv::NORM_INF), 0) << "type " << type << " strength " << strength;
        }
}

TEST(OlderPhotoEnhanceContrast, NearGreysGetPartOfTheCurve) {
    // Saturation 0.05 is halfway to where the curve takes full effect:
    // k = 1 - 0.5^2 = 0.75 of the way back to the pixel's own value.
    const std::vector<int> curve = curveOf(1.0f, 5, 0.0f);
    cv::Mat src(1, 1, CV_8UC3, cv::Scalar(95, 95, 105)), dst;  // S = 10 / 200
    ASSERT_EQ(En_ContrastAdjust(src, dst, 1.0f, 0.0f, 5, 0.0f), kEnhanceOk);
    for (int c = 0; c < 3; ++c) {
        const int v = src.at<cv::Vec3b>(0, 0)[c];
        // For example, a curve value 8 above v keeps 2 of those levels, since 8 - 8 x 0.75 = 2.
        EXPECT_EQ(dst.at<cv::Vec3b>(0, 0)[c], cvRound(curve[v] - (curve[v] - v) * 0.75f)) << c;
    }
}

TEST(OlderPhotoEnhanceContrast, CurvesItCannotBuildLeaveACopy) {
    const cv::Mat src = noisePicture({24, 12}, 47);
    const struct {
        float strength;
        int type;
        float blend;
    } refused[] = {{1.0f, 7, 0.5f}, {1.0f, 0, 0.5f}, {-1.0f, 3, 0.5f}, {1.0f, 3, 0.0f}};
    for (const auto& r : refused) {
        cv::Mat dst(3, 3, CV_8UC3, cv::Scalar::all(1));
        EXPECT_EQ(En_ContrastAdjust(src, dst, r.strength, 0.0f, r.type, r.blend), kEnhanceBadPicture) << r.type;
        // The 3 x 3 destination is replaced with a copy of the source, even though the call
        // reports a bad picture.
        EXPECT_EQ(cv::norm(dst, src, cv::NORM_INF), 0) << r.type;
    }
    cv::Mat copy;
    // Strength 0 returns a copy, even with type 9, which otherwise has no curve.
    EXPECT_EQ(En_ContrastAdjust(src, copy, 0.0f, 0.0f, 9, 0.0f), kEnhanceOk);  // strength 0 copies
    EXPECT_EQ(cv::norm(copy, src, cv::NORM_INF), 0);
    cv::Mat grey(4, 4, CV_8UC1, cv::Scalar(3)), untouched;
    // Unlike unsharp masking, the contrast call refuses a grey picture before the destination is
    // allocated, so the destination stays empty.
    EXPECT_EQ(En_ContrastAdjust(grey, untouched, 1.0f, 0.0f, 1, 0.0f), kEnhanceBadPicture);
    EXPECT_TRUE(untouched.empty());
}

TEST(OlderPhotoEnhanceContrast, ThreadedInPlaceAndSerialAgree) {
    const cv::Mat src = noisePicture({211, 67}, 48);
    const std::pair<cv::Mat, cv::Mat> runs = serialAndThreaded([&] {
        cv::Mat dst;
        // Type 4 with strength 0.8 uses the six-point curve, which gives the threaded rows the
        // most work.
        EXPECT_EQ(En_ContrastAdjust(src, dst, 0.8f, 0.0f, 4, 0.0f), kEnhanceOk);
        return dst;
    });
    EXPECT_EQ(cv::norm(runs.first, runs.second, cv::NORM_INF), 0);
    cv::Mat inPlace = src.clone();
    EXPECT_EQ(En_ContrastAdjust(inPlace, inPlace, 0.8f, 0.0f, 4, 0.0f), kEnhanceOk);
    // The in-place run must match the serial one to the last sample.
    EXPECT_EQ(cv::norm(inPlace, runs.first, cv::NORM_INF), 0);
}

}  // namespace
