// The operator's point choosers driven by scripted clicks: the pick mapping
// of the side-by-side and stacked views, the solved working homography, the
// moved pairs, and what a cancelled window leaves.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/frame.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/memory.h"
#include "imagecore/window.h"
#include "calibration_pictures.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "testsupport/yuv_frames.h"

namespace {

// Title the scripted clicks are sent to; the text is kept exactly as written, spelling included.
const char* const kVerticalPrompt =
    "(Vertical version)Choose (2) points. 'q': cancel and choose again. 's': make sure a choose and go next";

// The pair count goes into the title in decimal, so n = 2 gives "Choose (2) point pairs".
std::string pairsPrompt(int n) {
    return "(Horizontal version)Choose (" + std::to_string(n) +
           ") point pairs.Squence (1-2-1-2-1-2...) 'q': cancel and choose again. 's': make sure a choose and go next";
}
std::string movePrompt(int n) {
    return "(Horizontal version)Move (" + std::to_string(n) +
           ") point pairs.Squence (1-2-1-2-1-2...). 's': "
           "terminnate the process";
}

cv::Mat chooserPicture(int width, int height) { return texturedPicture(width, height, 7); }

// Owns both frames and also keeps raw pointers for the chooser calls.
struct FramePair {
    FramePair(const cv::Mat& a, const cv::Mat& b)
        : leftFrame(pwtest::frameFromBgr(a)), rightFrame(pwtest::frameFromBgr(b)) {}
    pwtest::FramePtr leftFrame, rightFrame;
    // Default member initializers run in declaration order, so left and right read get() only
    // after leftFrame and rightFrame are built. Declaring them above the owners would capture
    // empty pointers.
    frame_t* const left = leftFrame.get();
    frame_t* const right = rightFrame.get();
};

// Differs from identity and from every solution the tests expect, so a chooser that writes nothing
// leaves exactly these values for expectUnchanged to find.
const double kMarker[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};

CCalibration_r markedCalibration() {
    CCalibration_r calib;
    CCalibration_r::H_copy(kMarker, calib.workingHomography, 9);
    return calib;
}

// Compares row-major: element i is checked against row i / 3, column i % 3. For example, element 5
// is (1, 2), the vertical translation of the last column.
void expectHomography(const double* got, const cv::Mat& want, double tolerance) {
    ASSERT_EQ(want.size(), cv::Size(3, 3));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want.at<double>(i / 3, i % 3), tolerance) << "element " << i;
}

void expectUnchanged(const CCalibration_r& calib) {
    for (int i = 0; i < 9; ++i) EXPECT_EQ(calib.workingHomography[i], kMarker[i]) << "element " << i;
}

// estimateAffinePartial2D fits rotation, uniform scale and translation as a 2 x 3 matrix. Copying
// it over the top two rows of an identity keeps the bottom row at 0 0 1.
cv::Mat similarityOf(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to) {
    cv::Mat affine = cv::estimateAffinePartial2D(from, to);
    cv::Mat full = cv::Mat::eye(3, 3, CV_64F);
    affine.copyTo(full.rowRange(0, 2));
    return full;
}

TEST(CalibChoosersSideBySide, OnlyMoveSolvesTheShiftOfTheMatchingFeature) {
    // The right picture holds the left one's content 283 columns further
    // left and 5 rows lower: a feature at (400, 200) of the left picture
    // (shown at 80) lies at (117, 205) of the right one (shown at 437).
    const cv::Mat left = chooserPicture(640, 480);
    cv::Mat right;
    // Moves the content 283 columns to the left and 5 rows down.
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, -283, 0, 1, 5);
    cv::warpAffine(left, right, move, left.size());
    FramePair frames(left, right);
    // This view shows left-picture column x at x - 320 and right-picture column x at x + 320. Rows
    // are unchanged: 400 - 320 = 80, and 117 + 320 = 437.
    pwwindow::runScript(clicks(kOnlyMovePrompt, {{80, 200}, {437, 205}}));
    CCalibration_r calib = markedCalibration();
    ASSERT_TRUE(calib.ManualChoose_OnlyMove(frames.left, frames.right));
    // The expected shift is 117 - 400 = -283 and 205 - 200 = 5. The tolerance is zero because
    // whole-pixel picks give an exact translation.
    expectHomography(calib.workingHomography, (cv::Mat_<double>(3, 3) << 1, 0, -283, 0, 1, 5, 0, 0, 1), 0);
}

TEST(CalibChoosersSideBySide, RotateFitsTheSimilarityOfTheTwoPairs) {
    const cv::Mat picture = chooserPicture(640, 480);
    FramePair frames(picture, picture);
    // Left points (in the left picture) and their partners turned by 3
    // degrees about (150, 240) of the right picture.
    const std::vector<cv::Point2f> leftPoints{{400, 100}, {600, 400}};
    // A positive angle turns counterclockwise in image coordinates about (150, 240), with scale 1.
    const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(150, 240), 3.0, 1.0);
    std::vector<cv::Point2f> rightPoints;
    cv::transform(std::vector<cv::Point2f>{{150, 100}, {250, 400}}, rightPoints, turn);
    std::vector<cv::Point> shown;
    // Clicks alternate left and right, one pair after another, using the same view offsets as the
    // OnlyMove test.
    for (int i = 0; i < 2; ++i) {
        // static_cast truncates toward zero. All coordinates here are positive, so this equals the
        // floor applied to the reference below.
        shown.emplace_back(static_cast<int>(leftPoints[i].x) - 320, static_cast<int>(leftPoints[i].y));
        shown.emplace_back(static_cast<int>(rightPoints[i].x) + 320, static_cast<int>(rightPoints[i].y));
    }
    pwwindow::runScript(clicks(kRotatePrompt, shown));
    CCalibration_r calib = markedCalibration();
    ASSERT_TRUE(calib.ManualChoose_Rotate(frames.left, frames.right));
    // The picks are whole pixels: the reference sees the same truncation.
    std::vector<cv::Point2f> pickedRight;
    for (const cv::Point2f& p : rightPoints) pickedRight.emplace_back(std::floor(p.x), std::floor(p.y));
    expectHomography(calib.workingHomography, similarityOf(leftPoints, pickedRight), 1e-6);
}

// The view shows the right half of the left picture next to the left half of the right one, both
// halved.
TEST(CalibChoosersSideBySide, PicksMapBackIntoBothPictures) {
    // 1920 x 1760 is shown at half size: display (50, 30) is (100, 60).
    const cv::Mat picture(1760, 1920, CV_8UC3, cv::Scalar::all(90));
    FramePair frames(picture, picture);
    pwwindow::runScript(clicks(kOnlyMovePrompt, {{50, 30}, {500, 40}}));
    CCalibration_r calib;
    // The -1 sentinels show which entries the chooser wrote.
    int pair[4] = {-1, -1, -1, -1};
    ASSERT_TRUE(calib.ManualChoose2Point(frames.left, frames.right, pair));
    // Display (50, 30) doubles to (100, 60), which lies 960 columns into the left picture: column
    // 1060. Display (500, 40) doubles to (1000, 80), which lands 960 columns past the start of the
    // right picture: column 40.
    EXPECT_EQ(pair[0], 1060);
    EXPECT_EQ(pair[1], 60);
    EXPECT_EQ(pair[2], 40);
    EXPECT_EQ(pair[3], 80);
}

struct VerticalCase {
    const char* name;
    cv::Point topPick, bottomPick;  // full-size pixels of the stacked view
    // These are the expected outputs: the row picked in each picture and the column offset from
    // top to bottom.
    int topRow, bottomRow, offset;
};

// gtest prints a failing parameter by its name instead of raw bytes.
void PrintTo(const VerticalCase& c, std::ostream* os) { *os << c.name; }

class CalibChoosersVertical : public testing::TestWithParam<VerticalCase> {};

TEST_P(CalibChoosersVertical, GivesRowsAndWrappedOffset) {
    // Two 1920 x 1320 pictures stacked are shown at a third of their size.
    cv::Mat top(1320, 1920, CV_8UC3, cv::Scalar::all(60)), bottom(1320, 1920, CV_8UC3, cv::Scalar::all(160));
    // cvIplImage builds a header over the Mat's pixels, so these choosers see the same data as the
    // Mats.
    IplImage topHeader = cvIplImage(top), bottomHeader = cvIplImage(bottom);
    const VerticalCase& c = GetParam();
    // Every coordinate in the cases is a multiple of 3, so dividing by 3 and scaling back lands on
    // the same full-size pixel. For example, 1341 / 3 = 447.
    pwwindow::runScript(clicks(kVerticalPrompt, {c.topPick / 3, c.bottomPick / 3}));
    CCalibration_r calib;
    int topRow = -1, bottomRow = -1, offset = -1;
    ASSERT_TRUE(calib.ManualChooseVertical_OnlyMove(&topHeader, &bottomHeader, &topRow, &bottomRow, &offset));
    EXPECT_EQ(topRow, c.topRow);
    EXPECT_EQ(bottomRow, c.bottomRow);
    EXPECT_EQ(offset, c.offset);
}

// Bottom picks lie 1320 rows down the stack, so y 1341 is bottom row 21. The offset is bottom
// column minus top column, wrapped into 1..1920: 1902 - 3 = 1899, 9 - 1899 + 1920 = 30, and 0
// becomes 1920. With bottom row 24, 1320 + 21 - 24 = 1317 is odd, so the top row moves down to 22.
INSTANTIATE_TEST_SUITE_P(
    CalibChoosersVerticalPicks, CalibChoosersVertical,
    testing::Values(VerticalCase{"RightOfTop", {3, 21}, {1902, 1341}, 21, 21, 1899},
                    VerticalCase{"WrapsAround", {1899, 21}, {9, 1341}, 21, 21, 30},
                    VerticalCase{"EqualColumnsGiveTheFullWidth", {300, 21}, {300, 1341}, 21, 21, 1920},
                    VerticalCase{"OddJoinMovesTheTopRowDown", {300, 21}, {300, 1344}, 22, 24, 1920}),
    [](const testing::TestParamInfo<VerticalCase>& info) { return std::string(info.param.name); });

TEST(CalibChoosersVerticalFrames, FrameFormAndSeveralPairsAgree) {
    cv::Mat top(300, 400, CV_8UC3, cv::Scalar::all(60)), bottom(200, 400, CV_8UC3, cv::Scalar::all(160));
    FramePair frames(top, bottom);
    // At this size the stacked view is shown at full size. Bottom y 350 is bottom row 50, and the
    // offset is 30 - 10 = 20.
    pwwindow::runScript(clicks(kVerticalPrompt, {{10, 40}, {30, 350}}));
    CCalibration_r calib;
    int topRow = -1, bottomRow = -1, offset = -1;
    ASSERT_TRUE(calib.ManualChooseVertical_OnlyMove(frames.left, frames.right, &topRow, &bottomRow, &offset));
    EXPECT_EQ(offset, 20);
    EXPECT_EQ(bottomRow, 50);
    EXPECT_EQ(topRow, 40);  // 200 + 40 - 50 is even

    const std::string prompt =
        "(Vertical version)Choose (2) point pairs.Squence (1-2-1-2-1-2...Near red lines) 'q': cancel and choose "
        "again. 's': make sure a choose and go next";
    // Picks alternate top and bottom per pair, so (100, 250) is the second top point. (120, 499)
    // is bottom row 499 - 300 = 199.
    pwwindow::runScript(clicks(prompt, {{10, 40}, {30, 350}, {100, 250}, {120, 499}}));
    IplImage topHeader = cvIplImage(top), bottomHeader = cvIplImage(bottom);
    CvPoint tops[2], bottoms[2];
    ASSERT_TRUE(calib.ChooseVertical_SeveralPoint(&topHeader, &bottomHeader, 2, tops, bottoms));
    EXPECT_EQ(tops[1].x, 100);
    EXPECT_EQ(tops[1].y, 250);
    EXPECT_EQ(bottoms[0].y, 50);
    EXPECT_EQ(bottoms[1].x, 120);
    EXPECT_EQ(bottoms[1].y, 199);
}

// Widths 400 and 401 differ, so the chooser must refuse before any key wait. On this path the null
// outputs are never written and topRow stays -1.
TEST(CalibChoosersVerticalFrames, DifferentWidthsDoNothing) {
    cv::Mat top(300, 400, CV_8UC3), bottom(300, 401, CV_8UC3);
    IplImage topHeader = cvIplImage(top), bottomHeader = cvIplImage(bottom);
    pwwindow::runScript({});
    CCalibration_r calib;
    int topRow = -1;
    EXPECT_FALSE(calib.ManualChooseVertical_OnlyMove(&topHeader, &bottomHeader, &topRow, nullptr, nullptr));
    EXPECT_EQ(topRow, -1);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

// Pairs of two 400 x 300 pictures shown side by side at full size.
struct PairsCase {
    const char* name;
    std::vector<cv::Point2f> left, right;
    std::vector<size_t> solvedPairs;  // the pairs the solution is fitted to
};

void PrintTo(const PairsCase& c, std::ostream* os) { *os << c.name; }

// A single pair gives a pure translation. For example, (100, 50) to (137, 55) gives 37 and 5. Two
// or more listed pairs give the fitted similarity.
cv::Mat expectedSolution(const PairsCase& c) {
    std::vector<cv::Point2f> from, to;
    for (size_t i : c.solvedPairs) {
        from.push_back(c.left[i]);
        to.push_back(c.right[i]);
    }
    if (from.size() > 1) return similarityOf(from, to);
    return (cv::Mat_<double>(3, 3) << 1, 0, to[0].x - from[0].x, 0, 1, to[0].y - from[0].y, 0, 0, 1);
}

class CalibChoosersPairs : public testing::TestWithParam<PairsCase> {};

TEST_P(CalibChoosersPairs, SolvesAndHandsBackThePairs) {
    cv::Mat a = chooserPicture(400, 300), b = chooserPicture(400, 300);
    const PairsCase& c = GetParam();
    const int n = static_cast<int>(c.left.size());
    std::vector<cv::Point> shown;
    for (int i = 0; i < n; ++i) {
        // At full size the right picture is shown 400 columns to the right of the left one.
        shown.emplace_back(c.left[i]);
        shown.emplace_back(cv::Point(c.right[i]) + cv::Point(400, 0));
    }
    pwwindow::runScript(clicks(pairsPrompt(n), shown));
    CCalibration_r calib = markedCalibration();
    std::vector<cv::Point2f> left, right;
    double out[9] = {};
    // left and right start empty and must come back holding the clicked points in order. solved is
    // read below as nine contiguous doubles.
    const cv::Mat solved = calib.ManualChoose_Homography(left, right, a, b, n, out);
    const cv::Mat want = expectedSolution(c);
    expectHomography(calib.workingHomography, want, 1e-6);
    expectHomography(out, want, 1e-6);
    expectHomography(reinterpret_cast<const double*>(solved.data), want, 1e-6);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
}

INSTANTIATE_TEST_SUITE_P(
    CalibChoosersPairCounts, CalibChoosersPairs,
    testing::Values(PairsCase{"OnePairIsAShift", {{100, 50}}, {{137, 55}}, {0}},
                    PairsCase{"TwoPairsAreASimilarity", {{100, 50}, {300, 250}}, {{120, 40}, {330, 230}}, {0, 1}},
                    PairsCase{"FourPairsUseTheFirstAndLast",
                              {{100, 50}, {10, 10}, {20, 290}, {300, 250}},
                              {{120, 40}, {390, 5}, {5, 200}, {330, 230}},
                              {0, 3}}),
    [](const testing::TestParamInfo<PairsCase>& info) { return std::string(info.param.name); });

TEST(CalibChoosersPairRefusals, UnsolvableCountsAndWidthsChangeNothing) {
    cv::Mat a = chooserPicture(400, 300), b = chooserPicture(400, 300), narrow = chooserPicture(399, 300);
    pwwindow::runScript({});
    CCalibration_r calib = markedCalibration();
    std::vector<cv::Point2f> left{{1, 2}}, right{{3, 4}};
    double out[9] = {};
    // Pair counts 0, 3 and 5 are refused, while 1, 2 and 4 are solved by the cases above. A
    // 399-column partner is refused as well.
    for (int n : {0, 3, 5}) EXPECT_TRUE(calib.ManualChoose_Homography(left, right, a, b, n, out).empty()) << n;
    EXPECT_TRUE(calib.ManualChoose_Homography(left, right, a, narrow, 1, out).empty());
    EXPECT_TRUE(calib.ManualChoose_MovePoint_Homography(left, right, a, b, 5, out).empty());
    // Two pairs are asked for but only one is supplied.
    EXPECT_TRUE(calib.ManualChoose_MovePoint_Homography(left, right, a, b, 2, out).empty());  // one pair given
    expectUnchanged(calib);
    // out[2] would hold the horizontal translation, so it stays 0 when nothing is solved.
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(left.size(), 1u);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

TEST(CalibChoosersMovePairs, MovedPairsAreSolvedAndHandedBack) {
    cv::Mat a = chooserPicture(400, 300), b = chooserPicture(400, 300);
    std::vector<cv::Point2f> left{{100, 50}}, right{{120, 60}};
    // Drag the right box's corner (520, 60) by (17, -5) and confirm.
    const OperatorMouse mouse{movePrompt(1)};
    // The drag moves the point to (137, 55), so the shift solved from (100, 50) is 37 and 5.
    pwwindow::runScript(script({mouse.drag(520, 60, 537, 55), {key('s')}}));
    CCalibration_r calib = markedCalibration();
    // No output array is given here, so only workingHomography and right carry the result.
    const cv::Mat solved = calib.ManualChoose_MovePoint_Homography(left, right, a, b, 1, nullptr);
    ASSERT_FALSE(solved.empty());
    expectHomography(calib.workingHomography, (cv::Mat_<double>(3, 3) << 1, 0, 37, 0, 1, 5, 0, 0, 1), 1e-9);
    EXPECT_EQ(right[0], cv::Point2f(137, 55));
    // The red band marks the middle of the composed picture.
    const cv::Mat shown = pwwindow::scriptedShownImage(movePrompt(1));
    ASSERT_EQ(shown.size(), cv::Size(800, 300));
    // In BGR, (0, 0, 255) is red. Column 403 is red and column 404 is not.
    EXPECT_EQ(shown.at<cv::Vec3b>(150, 403), cv::Vec3b(0, 0, 255));
    EXPECT_NE(shown.at<cv::Vec3b>(150, 404), cv::Vec3b(0, 0, 255));
}

TEST(CalibChoosersNoOperator, EveryChooserReturnsFalseAndKeepsTheHomography) {
    // With no window backend, every chooser must give up without picking anything.
    ASSERT_TRUE(pwwindow::selectBackend(pwwindow::Backend::None));
    cv::Mat picture = chooserPicture(400, 300);
    FramePair frames(picture, picture);
    IplImage header = cvIplImage(picture);
    CCalibration_r calib = markedCalibration();
    int values[4] = {-1, -1, -1, -1};
    CvPoint points[1];
    std::vector<cv::Point2f> left{{10, 10}}, right{{20, 20}};
    EXPECT_FALSE(calib.ManualChoose_OnlyMove(frames.left, frames.right));
    EXPECT_FALSE(calib.ManualChoose_Rotate(frames.left, frames.right));
    EXPECT_FALSE(calib.ManualChoose2Point(frames.left, frames.right, values));
    // One sentinel array serves as all three outputs, so any write would show in values[0].
    EXPECT_FALSE(calib.ManualChooseVertical_OnlyMove(frames.left, frames.right, values, values + 1, values + 2));
    EXPECT_FALSE(calib.ChooseVertical_SeveralPoint(&header, &header, 1, points, points));
    EXPECT_TRUE(calib.ManualChoose_Homography(left, right, picture, picture, 1, nullptr).empty());
    EXPECT_TRUE(calib.ManualChoose_MovePoint_Homography(left, right, picture, picture, 1, nullptr).empty());
    expectUnchanged(calib);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(right[0], cv::Point2f(20, 20));
}

// Adjust_rect trims the height to a multiple of 8. With no cut, 1083 becomes 1080. Cutting 4 and 2
// moves y from 10 to 14 and leaves 1083 - 6 = 1077, which trims to 1072.
TEST(CalibChoosersRect, AdjustKeepsAMultipleOfEightRows) {
    ReldRect rect{10, 0, 1920, 1083};
    CCalibration_r::Adjust_rect(0, 0, &rect);
    EXPECT_EQ(rect.height, 1080);
    EXPECT_EQ(rect.y, 10);
    ReldRect cut{10, 0, 1920, 1083};
    CCalibration_r::Adjust_rect(4, 2, &cut);
    EXPECT_EQ(cut.y, 14);
    EXPECT_EQ(cut.height, 1072);
    double copy[9] = {};
    // H_copy returns the number of elements copied.
    EXPECT_EQ(CCalibration_r::H_copy(kMarker, copy, 9), 9);
    EXPECT_EQ(copy[8], 1.0);
}

}  // namespace
