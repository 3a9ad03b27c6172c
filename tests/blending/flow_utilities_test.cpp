// The exported flow utilities: the centred flow band, the negated vertical
// displacement, the mean displacement over a centred window, and the
// feathered alpha channel.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/flow_api.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "test_pictures.h"
#include "testsupport/working_folder.h"

namespace {

cv::Mat texturedBgr(int rows, int cols, uint64_t seed) {
    cv::Mat bytes;
    // The blurred noise is converted to 8 bits with saturation, giving texture that the flow can
    // match.
    blurredNoise(rows, cols, seed, 1.5).convertTo(bytes, CV_8U);
    return bytes;
}

// A flow whose centred window (x0, y0, w, h) holds (inX, inY) and whose
// other pixels hold a large value that would show in any wrong window.
cv::Mat windowFlow(cv::Size size, cv::Rect window, float inX, float inY) {
    cv::Mat flow(size, CV_32FC2, cv::Scalar(1000.f, -1000.f));
    flow(window).setTo(cv::Scalar(inX, inY));
    return flow;
}

void expectMove(const cv::Mat& flow, float fraction, int x, int y) {
    cv::Mat f = flow;
    // Both outputs start at 77, so an unset output shows up as a failure. Means are truncated
    // toward zero: 3.7 and -2.9 give 3 and -2, and -5.5 and 6.2 give -5 and 6.
    int moveX = 77, moveY = 77;
    CalcMovexMoveyFromFlow(f, fraction, moveX, moveY);
    EXPECT_EQ(moveX, x);
    EXPECT_EQ(moveY, y);
}

// An alpha square in a transparent picture.
cv::Mat alphaSquare() {
    // The colours are the same inside and outside the 20 x 20 square at 10 to 29, so only the
    // alpha marks it.
    cv::Mat picture(40, 40, CV_8UC4, cv::Scalar(30, 60, 90, 0));
    picture(cv::Rect(10, 10, 20, 20)).setTo(cv::Scalar(30, 60, 90, 255));
    return picture;
}

// A textured picture whose alpha holds opaque blobs, some touching the
// picture's edges, in a transparent field with a few half-transparent specks.
cv::Mat blobbedBgra(int rows, int cols, uint64_t seed) {
    cv::Mat alpha(rows, cols, CV_8UC1, cv::Scalar(0));
    cv::RNG rng(seed);
    // Centres may lie up to 4 pixels outside the picture, so some blobs touch its edges. Radii run
    // from 4 to 13.
    for (int i = 0; i < 6; ++i)
        cv::circle(alpha, cv::Point(rng.uniform(-4, cols + 4), rng.uniform(-4, rows + 4)), rng.uniform(4, 14),
                   cv::Scalar(255), cv::FILLED);
    // The half-transparent specks may also land inside blobs and replace a 255 there.
    for (int i = 0; i < 20; ++i) alpha.at<uchar>(rng.uniform(0, rows), rng.uniform(0, cols)) = 128;
    cv::Mat bgra;
    cv::cvtColor(texturedBgr(rows, cols, seed + 1), bgra, cv::COLOR_BGR2BGRA);
    cv::insertChannel(alpha, bgra, 3);
    return bgra;
}

// The feathering recipe: the alpha eroded by a cross of arms `radius` long
// (each pixel the least alpha on its row and column within radius, pixels
// beyond the picture left out), then blurred by OpenCV's radius x radius
// Gaussian of sigma radius / 2 with mirrored edges; the colours kept.
cv::Mat featheredByRecipe(const cv::Mat& picture, int radius) {
    std::vector<cv::Mat> channels;
    cv::split(picture, channels);
    const cv::Mat& alpha = channels[3];
    cv::Mat eroded(alpha.size(), CV_8UC1);
    for (int y = 0; y < alpha.rows; ++y)
        for (int x = 0; x < alpha.cols; ++x) {
            uchar least = 255;
            // Offsets on the row and column are taken together, and positions outside the picture
            // are skipped, so the edges are not eroded by the area beyond them.
            for (int d = -radius; d <= radius; ++d) {
                if (x + d >= 0 && x + d < alpha.cols) least = std::min(least, alpha.at<uchar>(y, x + d));
                if (y + d >= 0 && y + d < alpha.rows) least = std::min(least, alpha.at<uchar>(y + d, x));
            }
            eroded.at<uchar>(y, x) = least;
        }
    // GaussianBlur needs an odd kernel side, so the recipe applies only to odd radii. Radius 3,
    // for example, gives a 3 x 3 kernel with sigma 1.5.
    cv::GaussianBlur(eroded, channels[3], cv::Size(radius, radius), radius / 2.0, 0, cv::BORDER_REFLECT_101);
    cv::Mat feathered;
    cv::merge(channels, feathered);
    return feathered;
}

// Each entry becomes its own named test, and `check` holds that test's body.
struct UtilityCase {
    const char* name;
    std::function<void()> check;
};

class OlderFlowUtilities : public ::testing::TestWithParam<UtilityCase> {};

// Assertions inside each closure report to this test. An ASSERT ends only the closure.
TEST_P(OlderFlowUtilities, Behaves) { GetParam().check(); }

const UtilityCase kUtilityCases[] = {
    {"MiddleBandOfHalfTheColumns",
     [] {
         const cv::Mat first = texturedBgr(40, 500, 1), second = texturedBgr(40, 500, 2);
         cv::Mat whole, band;
         // The band is cols x fraction / 256 columns wide, so 256 keeps all 500 columns and 128
         // keeps 250 of them, starting at (500 - 250) / 2 = 125. The last argument turns dumping
         // off.
         computeOpticalFlowAndTiQUMiddle(first, second, whole, 256, 0);
         computeOpticalFlowAndTiQUMiddle(first, second, band, 128, 0);
         ASSERT_EQ(whole.size(), cv::Size(500, 40));
         ASSERT_EQ(whole.type(), CV_32FC2);
         // The band must equal the middle of the whole flow bit for bit, so the flow is found on
         // the whole pictures and cut afterwards.
         EXPECT_TRUE(sameBits(band, whole.colRange(125, 375)));
     }},
    {"BandWidthRoundsUpToEven",
     [] {
         // 100 x 15 / 256 = 5, rounded up to 6, from column (100 - 6) / 2 = 47.
         const cv::Mat first = texturedBgr(30, 100, 3), second = texturedBgr(30, 100, 4);
         cv::Mat whole, band;
         computeOpticalFlowAndTiQUMiddle(first, second, whole, 256, 0);
         computeOpticalFlowAndTiQUMiddle(first, second, band, 15, 0);
         EXPECT_TRUE(sameBits(band, whole.colRange(47, 53)));
     }},
    {"BgraPicturesAreTakenAsTheyAre",
     [] {
         const cv::Mat first = texturedBgr(30, 60, 5), second = texturedBgr(30, 60, 6);
         cv::Mat firstBgra, secondBgra, fromBgr, fromBgra;
         cv::cvtColor(first, firstBgra, cv::COLOR_BGR2BGRA);
         cv::cvtColor(second, secondBgra, cv::COLOR_BGR2BGRA);
         computeOpticalFlowAndTiQUMiddle(first, second, fromBgr, 256, 0);
         computeOpticalFlowAndTiQUMiddle(firstBgra, secondBgra, fromBgra, 256, 0);
         // The BGR and BGRA forms of the same colours must give identical flow bits.
         EXPECT_TRUE(sameBits(fromBgr, fromBgra));
     }},
    {"MismatchedPicturesGiveNoFlow",
     [] {
         // A 3 x 3 flow is set in advance so that an empty result shows it was cleared. Heights of
         // 30 and 31 are refused, and so are single-channel pictures.
         cv::Mat flow(3, 3, CV_32FC2);
         computeOpticalFlowAndTiQUMiddle(texturedBgr(30, 60, 7), texturedBgr(31, 60, 8), flow, 256, 0);
         EXPECT_TRUE(flow.empty());
         flow = cv::Mat(3, 3, CV_32FC2);
         computeOpticalFlowAndTiQUMiddle(cv::Mat(30, 60, CV_8UC1), cv::Mat(30, 60, CV_8UC1), flow, 256, 0);
         EXPECT_TRUE(flow.empty());
     }},
    {"EveryNonZeroDumpWritesTheWholeFlowBeforeTheCut",
     [] {
         for (int dumpSwitch : {0, 1, 2}) {
             const pwtest::ScopedWorkingFolder working;
             // The dump folder is made under the scoped working folder before the call, and the
             // function writes into it.
             const std::filesystem::path dump = std::filesystem::path(working.reldLib()) / kFlowDumpFolderName;
             std::filesystem::create_directory(dump);
             cv::Mat band;
             computeOpticalFlowAndTiQUMiddle(texturedBgr(30, 60, 9), texturedBgr(30, 60, 10), band, 128, dumpSwitch);
             // 60 x 128 / 256 = 30 columns, already even, so the band is 30 x 30.
             EXPECT_EQ(band.size(), cv::Size(30, 30)) << "dump " << dumpSwitch;
             if (dumpSwitch == 0) {
                 EXPECT_TRUE(std::filesystem::is_empty(dump)) << "dump 0 writes nothing";
                 continue;
             }
             for (const char* name : {"weiyi_x.txt", "weiyi_y.txt"}) {
                 std::ifstream lines(dump / name);
                 // Each text file has one line per pixel of the whole 30 x 60 flow, 1800 lines,
                 // not the 900 of the band.
                 EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n'),
                           30 * 60)
                     << name << ", dump " << dumpSwitch;
             }
             EXPECT_TRUE(std::filesystem::exists(dump / kFlowDumpSizeFileName)) << "dump " << dumpSwitch;
         }
     }},
    {"NegatedVerticalDisplacement",
     [] {
         const cv::Mat flow =
             (cv::Mat_<cv::Vec2f>(1, 3) << cv::Vec2f(9.f, 3.5f), cv::Vec2f(-9.f, -2.f), cv::Vec2f(0.f, 0.f));
         cv::Mat out;
         // Without the flag, the output is the negated vertical part: 3.5 gives -3.5, -2 gives 2,
         // and 0 gives -0, a sign that the bit compare detects.
         TiQu_y_fromFlow(out, flow, false, 0.f);
         ASSERT_EQ(out.type(), CV_32F);
         EXPECT_TRUE(sameBits(out, (cv::Mat_<float>(1, 3) << -3.5f, 2.f, -0.f)));
         // With the flag, values below the last argument are raised to it. With 0, -3.5 and -0
         // become 0; with -1 on 572, -3.5 becomes -1, while -0 stays -0.
         TiQu_y_fromFlow(out, flow, true, 0.f);
         EXPECT_TRUE(sameBits(out, (cv::Mat_<float>(1, 3) << 0.f, 2.f, 0.f)));
         TiQu_y_fromFlow(out, flow, true, -1.f);
         EXPECT_TRUE(sameBits(out, (cv::Mat_<float>(1, 3) << -1.f, 2.f, -0.f)));
         // A single-channel flow gives an empty result.
         TiQu_y_fromFlow(out, cv::Mat(2, 2, CV_32FC1), false, 0.f);
         EXPECT_TRUE(out.empty());
     }},
    {"MeanOverTheCentredHalfWindow",
     [] { expectMove(windowFlow(cv::Size(100, 100), cv::Rect(25, 25, 50, 50), 3.7f, -2.9f), 0.5f, 3, -2); }},
    {"WindowSidesRoundUpToEven",
     [] {
         // 0.3 x 25 = 7 rows, rounded up to 8, from row (25 - 8) / 2 = 8;
         // 0.3 x 41 = 12 columns from column (41 - 12) / 2 = 14.
         expectMove(windowFlow(cv::Size(41, 25), cv::Rect(14, 8, 12, 8), -5.5f, 6.2f), 0.3f, -5, 6);
     }},
    {"ZeroWindowGivesZero",
     [] {
         // A zero fraction gives zero moves even though the flow holds nonzero values everywhere,
         // and on 588 an empty flow does the same.
         expectMove(windowFlow(cv::Size(100, 100), cv::Rect(0, 0, 1, 1), 3.f, 3.f), 0.f, 0, 0);
         expectMove(cv::Mat(), 0.5f, 0, 0);
     }},
    {"WindowLargerThanTheFlowIsTheWholeFlow",
     [] { expectMove(windowFlow(cv::Size(9, 7), cv::Rect(0, 0, 9, 7), 2.5f, 1.5f), 1.f, 2, 1); }},
    {"EvenRadiusWorksLikeTheNextOdd",
     [] {
         const cv::Mat picture = alphaSquare();
         // An even radius acts like the next odd one, and zero or negative radii act like 1.
         EXPECT_TRUE(sameBits(featherAlphaChannel(picture, 4), featherAlphaChannel(picture, 5)));
         EXPECT_TRUE(sameBits(featherAlphaChannel(picture, 0), featherAlphaChannel(picture, 1)));
         EXPECT_TRUE(sameBits(featherAlphaChannel(picture, -3), featherAlphaChannel(picture, 1)));
     }},
    {"FeatherIsTheCrossErodedAlphaBlurred",
     [] {
         const cv::Mat picture = blobbedBgra(48, 64, 11);
         for (int radius : {1, 3, 5, 7}) {
             // Only odd radii are compared, since the recipe's blur needs an odd kernel.
             const cv::Mat feathered = featherAlphaChannel(picture, radius);
             ASSERT_EQ(feathered.type(), CV_8UC4);
             EXPECT_TRUE(sameBits(feathered, featheredByRecipe(picture, radius))) << "radius " << radius;
         }
     }},
    {"FeatherErodesAndSoftensOnlyTheAlpha",
     [] {
         const cv::Mat picture = alphaSquare();
         const cv::Mat feathered = featherAlphaChannel(picture, 3);
         ASSERT_EQ(feathered.type(), CV_8UC4);
         std::vector<cv::Mat> before, after;
         cv::split(picture, before);
         cv::split(feathered, after);
         for (int c = 0; c < 3; ++c) EXPECT_TRUE(sameBits(after[c], before[c]));
         const cv::Mat& alpha = after[3];
         EXPECT_EQ(alpha.at<uchar>(20, 20), 255);  // the middle stays opaque
         // Column 10 is the square's left edge. With radius 3, the first column whose arms stay
         // inside the square is 13, where the eroded alpha is 255 beside a 0 at column 12. The
         // blur therefore puts column 13 between 0 and 255, as checked on 621 and 622.
         EXPECT_EQ(alpha.at<uchar>(20, 10), 0);    // the square's edge is eroded away
         EXPECT_EQ(alpha.at<uchar>(5, 5), 0);
         EXPECT_GT(alpha.at<uchar>(20, 13), 0);  // a soft ramp at the eroded edge
         EXPECT_LT(alpha.at<uchar>(20, 13), 255);
         const cv::Mat grey(5, 5, CV_8UC3, cv::Scalar::all(9));
         // A three-channel picture has no alpha to feather and comes back unchanged.
         EXPECT_TRUE(sameBits(featherAlphaChannel(grey, 3), grey));
     }},
};

// Each test is named after its table entry.
INSTANTIATE_TEST_SUITE_P(OlderFlowUtilityTable, OlderFlowUtilities, ::testing::ValuesIn(kUtilityCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
