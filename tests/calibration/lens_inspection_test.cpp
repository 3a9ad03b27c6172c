// The factory inspection checks on calibration-room pictures drawn by the
// tests: the sample line of the cover check and its verdicts, pictures too
// small for that line, the sharpness score of a focus chart inside a green
// box before and after blurring, the tilt of two dot pairs, and what missing
// pictures and failures leave behind.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "calibration/room_targets.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "tables/calibration_r.h"
#include "testsupport/working_folder.h"

namespace {

// Failure names (GBK): "(不合格)面罩检查_", "(不合格)清晰度检查_", "(不合格)歪斜检查_".
const std::string kCoverFailure = "(\xB2\xBB\xBA\xCF\xB8\xF1)\xC3\xE6\xD5\xD6\xBC\xEC\xB2\xE9_";
// Each prefix is put in front of the picture name inside the fail folder (see
// CheckFiles::failurePicture).
const std::string kSharpnessFailure = "(\xB2\xBB\xBA\xCF\xB8\xF1)\xC7\xE5\xCE\xFA\xB6\xC8\xBC\xEC\xB2\xE9_";
const std::string kTiltFailure = "(\xB2\xBB\xBA\xCF\xB8\xF1)\xCD\xE1\xD0\xB1\xBC\xEC\xB2\xE9_";

// A path counts as existing only if it decodes as an image, so a non-image file there would read
// as missing.
bool fileExists(const std::string& path) { return !cv::imread(path, cv::IMREAD_UNCHANGED).empty(); }

// A check's text arguments as the writable buffers the checks take.
struct CheckFiles {
    // Relative paths resolve inside the scratch working folder set up by the fixture.
    std::string picture = "room.png";
    std::string failFolder = "fails/";
    std::string name = "cam0.png";
    // A writable char* into the string's own buffer, because the checks take char*. Anything the
    // checks write through it changes the string.
    char* picturePath() { return &picture[0]; }
    char* fail() { return &failFolder[0]; }
    char* failName() { return &name[0]; }
    std::string failurePicture(const std::string& prefix) const { return failFolder + prefix + name; }
};

class CalibRoomInspection : public testing::Test {
protected:
    // Members are built before this body runs, so the failure folder is created inside the scratch
    // working folder.
    CalibRoomInspection() {
        pwwindow::runScript({});
        CCalibration_r::CreateNecessaryFolder(files_.failFolder.c_str());
    }
    pwtest::ScopedWorkingFolder folder_;
    CheckFiles files_;
};

// ---- Sample points of a segment ---------------------------------------------

struct LineCase {
    const char* name;
    double x0, y0, x1, y1;
    // The count the call returns: 5 for the valid segment, -1 for segments running backwards and
    // -2 for lengths under one or not finite.
    int result;
    std::vector<int> xs, ys;
};

// Failure messages print the case name instead of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class CalibRoomLine : public testing::TestWithParam<LineCase> {};

TEST_P(CalibRoomLine, GivesTheSamplesAfterTheStartPoint) {
    const LineCase& c = GetParam();
    // Both outputs start non-empty and of different sizes. Every expected list, the empty ones
    // included, therefore shows that the call replaces them.
    std::vector<int> xs{9, 9}, ys{9};
    EXPECT_EQ(Calc_Line_x_y(xs, ys, c.x0, c.y0, c.x1, c.y1), c.result);
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(ys, c.ys);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// For (0, 0) to (3, 4), length 5, the expected samples are the points i/5 of the way along for i =
// 1..5, truncated. x: 0.6, 1.2, 1.8, 2.4, 3 give 0, 1, 1, 2, 3; y: 0.8 to 4 give 0 to 4.
INSTANTIATE_TEST_SUITE_P(
    CalibRoomLines, CalibRoomLine,
    testing::Values(LineCase{"ThreeFourFive", 0, 0, 3, 4, 5, {0, 1, 1, 2, 3}, {0, 1, 2, 3, 4}},
                    LineCase{"BackwardsInX", 3, 0, 0, 4, -1, {}, {}}, LineCase{"BackwardsInY", 0, 4, 3, 0, -1, {}, {}},
                    LineCase{"ShorterThanOne", 0, 0, 0.5, 0.5, -2, {}, {}},
                    LineCase{"NotANumber", 0, 0, 5, kNaN, -2, {}, {}},
                    LineCase{"Endless", 0, 0, std::numeric_limits<double>::infinity(), 1, -2, {}, {}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// ---- Lens-cover check -------------------------------------------------------

class CalibRoomCover : public CalibRoomInspection {
protected:
    // A picture whose cover line samples read (blue byte) the given first
    // values and then 55, with the brightest sample 60.
    void writeCoverPicture(const cv::Size& size, const std::vector<int>& first) {
        // Grey 30 everywhere, so only the line's samples carry the test values.
        cv::Mat picture(size, CV_8UC3, cv::Scalar(30, 30, 30));
        std::vector<int> xs, ys;
        // The last column and row indices, on which the line's fractions are taken.
        const double w = size.width - 1, h = size.height - 1;
        // For 2000 x 1500 the line runs from (1739.13, 1384.13) to (1879.06, 1489.06). Its length,
        // about 174.9, gives the 174 samples checked below.
        Calc_Line_x_y(xs, ys, 0.87 * w, 0.87 * h + 80, 0.94 * w, 0.94 * h + 80);
        for (size_t i = 0; i < xs.size(); ++i) {
            // Samples below the picture are skipped, which happens in the 1000-row case.
            if (ys[i] >= size.height) continue;
            // Sample 10 is set to 60 as the brightest, so `first` may hold at most ten values or
            // it would overwrite that sample.
            const int value = i < first.size() ? first[i] : (i == 10 ? 60 : 55);
            // Only the first (blue) byte of the BGR pixel varies.
            picture.at<cv::Vec3b>(ys[i], xs[i]) = cv::Vec3b(static_cast<uchar>(value), 30, 30);
        }
        ASSERT_TRUE(cv::imwrite(files_.picture, picture));
    }

    // Pause mode 0 and no note.
    bool judge(double tolerance) {
        return CCalibration_r::JudgeTheMianZhao(files_.picturePath(), files_.fail(), 0, tolerance, files_.failName(),
                                                nullptr);
    }
};

TEST_F(CalibRoomCover, PassesWhenTheFirstThreeSamplesStayBelowTheThreshold) {
    writeCoverPicture({2000, 1500}, {40, 40, 45});
    EXPECT_TRUE(judge(10));  // threshold 60 - 10 = 50
    EXPECT_FALSE(fileExists(files_.failurePicture(kCoverFailure)));
    // A 2000 x 1500 picture gives 174 samples: the profile's columns.
    EXPECT_EQ(pwwindow::scriptedShownImage("Curve").cols, 174);
}

// The third sample, 50, equals the threshold 60 - 10, and equality fails.
TEST_F(CalibRoomCover, FailsWhenTheThirdSampleReachesTheThreshold) {
    writeCoverPicture({2000, 1500}, {40, 40, 50});
    EXPECT_FALSE(judge(10));
    EXPECT_TRUE(fileExists(files_.failurePicture(kCoverFailure)));
}

TEST_F(CalibRoomCover, APictureTooLowForTheLineFailsWithoutReadingOutsideIt) {
    // The line ends at row 0.94 x 999 + 80, past the last of 1000 rows; its
    // first samples would pass.
    writeCoverPicture({2000, 1000}, {40, 40, 45});
    EXPECT_FALSE(judge(10));
    EXPECT_TRUE(fileExists(files_.failurePicture(kCoverFailure)));
    // A picture smaller than the pasted profile.
    writeCoverPicture({300, 200}, {});
    EXPECT_FALSE(judge(10));
}

// Nothing is written to room.png, so the check finds no picture.
TEST_F(CalibRoomCover, AMissingPictureFailsAndSavesNothing) {
    EXPECT_FALSE(judge(10));
    EXPECT_FALSE(fileExists(files_.failurePicture(kCoverFailure)));
}

// ---- Sharpness ----------------------------------------------------------------

constexpr int kDotSide = 61;

// A focus chart of anti-aliased stripes slanted a tenth of a column per row,
// 6 pixels wide, grey 40 and 220, inside a green frame 12 pixels wide whose
// outer side is 500 x 240, centred on a red dot.
void drawFocusTarget(cv::Mat& picture, const cv::Point& dot) {
    // The box is 500 x 240, centred on the dot.
    const cv::Rect outer(dot.x - 250, dot.y - 120, 500, 240);
    picture(outer).setTo(cv::Scalar(0, 200, 0));
    // The interior inside the 12-pixel green frame, 476 x 216, which receives the stripes.
    const cv::Rect hole(outer.x + 12, outer.y + 12, outer.width - 24, outer.height - 24);
    // Each pixel is sampled 4 x 4 times to anti-alias the stripe edges.
    constexpr int kSub = 4;
    for (int r = hole.y; r < hole.br().y; ++r)
        for (int c = hole.x; c < hole.br().x; ++c) {
            int light = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    // Position across the stripes: the column plus a tenth of the row, at each
                    // sub-sample centre. Stripes repeat every 12, with the first 6 light.
                    const double u = c + (sx + 0.5) / kSub + 0.1 * (r + (sy + 0.5) / kSub);
                    light += std::fmod(u, 12.0) < 6.0 ? 1 : 0;
                }
            // Integer arithmetic: 16 light sub-samples give 220, none give 40, and 8 give 40 + 90
            // = 130.
            const auto value = static_cast<uchar>(40 + 180 * light / (kSub * kSub));
            picture.at<cv::Vec3b>(r, c) = cv::Vec3b(value, value, value);
        }
    // A red square, 61 on a side in BGR, painted over the middle of the stripes.
    picture(cv::Rect(dot.x - kDotSide / 2, dot.y - kDotSide / 2, kDotSide, kDotSide)).setTo(cv::Scalar(0, 0, 230));
}

// 1600 x 1200 with a focus target in the middle of each quarter.
cv::Mat focusRoom() {
    // Grey 90 background. The boxes around (400, 300) span columns 150 to 649 and rows 180 to 419,
    // so all four fit inside their quarters.
    cv::Mat picture(1200, 1600, CV_8UC3, cv::Scalar(90, 90, 90));
    for (const cv::Point& dot : {cv::Point(400, 300), cv::Point(1200, 300), cv::Point(400, 900), cv::Point(1200, 900)})
        drawFocusTarget(picture, dot);
    return picture;
}

cv::Mat blurred(const cv::Mat& picture) {
    cv::Mat out;
    // A size of (0, 0) lets OpenCV derive the kernel from sigma 3.
    cv::GaussianBlur(picture, out, cv::Size(0, 0), 3.0);
    return out;
}

struct BoxScore {
    bool scored;
    double score;
    cv::Mat boxMask;
};

BoxScore scoreCrop(cv::Mat crop, int minGreen) {
    IplImage header = MAT2IPLIMAGEHEADER(crop);
    // The 7.0 sentinel shows that the call writes a score even when it fails (-1.0 for the solid
    // box).
    BoxScore result{false, 7.0, cv::Mat()};
    result.scored = CCalibration_r::calc_LvBlock_Gradient(&header, minGreen, 0, &result.score, result.boxMask, 60);
    return result;
}

class CalibRoomSharpness : public CalibRoomInspection {
protected:
    // Pause mode 0 and no note.
    bool measure(const cv::Mat& picture, double minScore) {
        EXPECT_TRUE(cv::imwrite(files_.picture, picture));
        return CCalibration_r::MeasureTheQXD_core(files_.picturePath(), files_.fail(), 0, minScore, files_.failName(),
                                                  nullptr, 60);
    }
};

TEST_F(CalibRoomSharpness, AFocusChartInItsGreenBoxIsSharpUntilBlurred) {
    const cv::Mat room = focusRoom();
    // 5 x 61 / 2 truncates to 152. The crop is 611 x 305 from (95, 148), which holds the whole
    // green box and the dot of the top-left target.
    const cv::Rect crop(400 - 5 * kDotSide, 300 - 5 * kDotSide / 2, 10 * kDotSide + 1, 5 * kDotSide / 2 * 2 + 1);
    const BoxScore sharp = scoreCrop(room(crop).clone(), 2 * kDotSide);
    ASSERT_TRUE(sharp.scored);
    EXPECT_EQ(sharp.score, 30.0);
    // The box mask is the green frame: 500 x 240 less the 476 x 216 hole.
    EXPECT_EQ(cv::countNonZero(sharp.boxMask), 500 * 240 - 476 * 216);

    // The whole room is blurred before cropping, so pixels near the crop's edges blur with their
    // real neighbours.
    const BoxScore soft = scoreCrop(blurred(room)(crop).clone(), 2 * kDotSide);
    ASSERT_TRUE(soft.scored);
    EXPECT_EQ(soft.score, 0.0);
}

TEST_F(CalibRoomSharpness, AGreenBoxWithoutAHoleOrTooSmallGivesNoScore) {
    cv::Mat crop(200, 300, CV_8UC3, cv::Scalar(90, 90, 90));
    // A solid green block has no hole for a focus chart.
    crop(cv::Rect(50, 50, 200, 100)).setTo(cv::Scalar(0, 200, 0));  // solid: no hole
    const BoxScore solid = scoreCrop(crop, 100);
    EXPECT_FALSE(solid.scored);
    EXPECT_EQ(solid.score, -1.0);
    EXPECT_EQ(cv::countNonZero(solid.boxMask), 200 * 100);

    // A minimum equal to the block's 20000 green pixels fails before any box mask is kept.
    const BoxScore few = scoreCrop(crop, 200 * 100);
    EXPECT_FALSE(few.scored);
    EXPECT_TRUE(few.boxMask.empty());
}

TEST_F(CalibRoomSharpness, TheCheckPassesSharpChartsAndFailsBlurredOnes) {
    // The sharp charts score 30, above the minimum of 20.
    EXPECT_TRUE(measure(focusRoom(), 20.0));
    EXPECT_FALSE(fileExists(files_.failurePicture(kSharpnessFailure)));
    EXPECT_FALSE(measure(blurred(focusRoom()), 20.0));
    EXPECT_TRUE(fileExists(files_.failurePicture(kSharpnessFailure)));
}

TEST_F(CalibRoomSharpness, AScoreEqualToTheMinimumFails) {
    EXPECT_FALSE(measure(focusRoom(), 30.0));
    EXPECT_TRUE(fileExists(files_.failurePicture(kSharpnessFailure)));
    // Verdict texts print the quarter out of four, then the score and minimum with two decimals.
    EXPECT_EQ(pwcalib::focusVerdictText(1, 30.0, 30.0, false), "(1/4)Focus BAD 30.00<30.00");
    EXPECT_EQ(pwcalib::focusVerdictText(4, 30.0, 20.0, true), "(4/4)Focus OK 30.00>20.00");
}

TEST_F(CalibRoomSharpness, AQuarterWithoutItsDotEndsTheCheck) {
    cv::Mat room = focusRoom();
    // Paints over the dot of the bottom-right quarter with the background grey.
    room(cv::Rect(1200 - kDotSide / 2, 900 - kDotSide / 2, kDotSide, kDotSide)).setTo(cv::Scalar(90, 90, 90));
    EXPECT_FALSE(measure(room, 20.0));
    EXPECT_TRUE(fileExists(files_.failurePicture(kSharpnessFailure)));
}

TEST_F(CalibRoomSharpness, AMissingPictureFailsAndSavesNothing) {
    // No picture was written in this test.
    EXPECT_FALSE(CCalibration_r::MeasureTheQXD_core(files_.picturePath(), files_.fail(), 0, 20.0, files_.failName(),
                                                    nullptr, 60));
    EXPECT_FALSE(fileExists(files_.failurePicture(kSharpnessFailure)));
}

TEST_F(CalibRoomSharpness, PausedRunsAnnotateTheCropsAndKeepTheVerdicts) {
    ASSERT_TRUE(cv::imwrite(files_.picture, focusRoom()));
    std::string note = "lens 0";
    // Pause mode 1 with a note; the verdict matches the unpaused run.
    EXPECT_TRUE(CCalibration_r::MeasureTheQXD_core(files_.picturePath(), files_.fail(), 1, 20.0, files_.failName(),
                                                   &note[0], 60));
    // The last quarter's crop was shown with its verdict until a key.
    EXPECT_FALSE(
        pwwindow::scriptedShownImage("\xC2\xCC\xC9\xAB\xBF\xE9 \xBA\xEC\xC9\xAB\xBF\xE9[\xD4\xAD\xCD\xBC]").empty());
    EXPECT_FALSE(pwwindow::scriptedShownImage(" Qing Xi Du Fen Xi ").empty());
}

struct HistogramCase {
    const char* name;
    std::array<int, pwcalib::kGradientBins> bins;
    double score;
};

// Failure messages print the case name instead of the bin array.
void PrintTo(const HistogramCase& c, std::ostream* os) { *os << c.name; }

class CalibRoomSharpnessRule : public testing::TestWithParam<HistogramCase> {};

TEST_P(CalibRoomSharpnessRule, DecidesOnTheNormalisedBins) {
    EXPECT_EQ(pwcalib::sharpnessOfHistogram(GetParam().bins), GetParam().score);
}

// Tallest bin 500: a bin reads count / 5 after normalising.
INSTANTIATE_TEST_SUITE_P(CalibRoomSharpnessRules, CalibRoomSharpnessRule,
                         testing::Values(HistogramCase{"ManyWeakEdgesAreBlurred", {500, 80, 0, 50}, 0.0},
                                         HistogramCase{"FewWeakEdgesWithMediumOnesAreSharp", {500, 75, 0, 5}, 30.0},
                                         HistogramCase{"FewWeakEdgesWithoutMediumOnesAreBlurred", {500, 75, 0, 4}, 0.0},
                                         HistogramCase{"StrongEdgesAreSharp", {500, 400, 0, 0, 0, 0, 0, 5}, 30.0},
                                         HistogramCase{"NoCountedPixelScoresZero", {}, 0.0}),
                         [](const testing::TestParamInfo<HistogramCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CalibRoomSharpnessScore, AMaskThatSelectsNothingOrDoesNotFitScoresZero) {
    const cv::Mat room = focusRoom();
    cv::Mat none = cv::Mat::zeros(room.size(), CV_8UC1);
    // An all-zero mask selects no pixel.
    EXPECT_EQ(panduan_duijioaban_isClear(room, none, 0), 0.0);
    // A 10 x 10 mask does not match the 1600 x 1200 picture.
    cv::Mat small(10, 10, CV_8UC1, cv::Scalar(255));
    EXPECT_EQ(panduan_duijioaban_isClear(room, small, 0), 0.0);
}

// ---- Tilt ---------------------------------------------------------------------

class CalibRoomTilt : public CalibRoomInspection {
protected:
    // 800 x 800, one 15 x 15 dot a cell of 200 x 400; the inner bottom dots
    // lie 3 columns left of the inner top dots and 300 rows lower.
    void writeTiltPicture(bool withAllDots) {
        // Grey 80, 800 x 800.
        cv::Mat picture(800, 800, CV_8UC3, cv::Scalar(80, 80, 80));
        for (int i = 0; i < 4; ++i) {
            // Top dots at x = 100, 300, 500 and 700, row 200. Bottom dots 3 columns left, at row
            // 500; the third is left out when withAllDots is false.
            drawDot(picture, {100 + 200 * i, 200});
            if (withAllDots || i != 2) drawDot(picture, {97 + 200 * i, 500});
        }
        ASSERT_TRUE(cv::imwrite(files_.picture, picture));
    }
    static void drawDot(cv::Mat& picture, const cv::Point& centre) {
        // A 15 x 15 red square centred on the point.
        picture(cv::Rect(centre.x - 7, centre.y - 7, 15, 15)).setTo(cv::Scalar(0, 0, 230));
    }
    bool measure(double maxAngle) {
        // The angle and the pass flag come back through pointers.
        return CCalibration_r::MeasureTheVerticalAngle(files_.picturePath(), &angle_, nullptr, 0, maxAngle, &ok_,
                                                       files_.fail(), files_.failName());
    }
    // The sentinels show that both outputs are left alone when the check fails before measuring.
    double angle_ = -7.0;
    int ok_ = -7;
};

TEST_F(CalibRoomTilt, MeasuresTheLineThroughTheMiddlesOfTheInnerDots) {
    writeTiltPicture(true);
    EXPECT_TRUE(measure(1.0));
    // The inner dots' middles are (400, 200) on top and (397, 500) below: 3 across over 300 down,
    // atan(0.01) ≈ 0.573 degrees.
    EXPECT_NEAR(angle_, std::atan(3.0 / 300.0) * 180.0 / CV_PI, 1e-12);
    EXPECT_NEAR(angle_, 0.573, 0.0005);
    EXPECT_EQ(ok_, 1);
    EXPECT_FALSE(fileExists(files_.failurePicture(kTiltFailure)));

    EXPECT_FALSE(measure(0.5));
    EXPECT_EQ(ok_, 0);
    // The verdict text prints the angle with two decimals.
    EXPECT_EQ(pwcalib::tiltVerdictText(angle_, false), "BAD 0.57");
    EXPECT_TRUE(fileExists(files_.failurePicture(kTiltFailure)));
}

TEST_F(CalibRoomTilt, AMissingDotOrPictureFailsAndWritesNothing) {
    // No picture has been written yet.
    EXPECT_FALSE(measure(1.0));
    writeTiltPicture(false);
    EXPECT_FALSE(measure(1.0));
    EXPECT_EQ(angle_, -7.0);
    EXPECT_EQ(ok_, -7);
    EXPECT_FALSE(fileExists(files_.failurePicture(kTiltFailure)));
}

TEST_F(CalibRoomTilt, APausedRunWithANoteGivesTheSameVerdict) {
    writeTiltPicture(true);
    std::string note = "lens 2";
    // Null angle and pass-flag pointers are accepted. The 0.5 limit is below 0.573, so the check
    // fails.
    EXPECT_FALSE(CCalibration_r::MeasureTheVerticalAngle(files_.picturePath(), nullptr, &note[0], 1, 0.5, nullptr,
                                                         files_.fail(), files_.failName()));
    EXPECT_FALSE(pwwindow::scriptedShownImage("wai xie fen xi").empty());
}

TEST(CalibRoomTiltAngle, NoHeightFailsEveryLimit) {
    // Zero height gives ±90 degrees by the sign of the offset, and 90 against a limit of 90 fails,
    // so the limit itself does not pass.
    EXPECT_EQ(pwcalib::tiltAngleDegrees(3, 0), 90.0);
    EXPECT_EQ(pwcalib::tiltAngleDegrees(-3, 0), -90.0);
    EXPECT_FALSE(pwcalib::tiltPasses(pwcalib::tiltAngleDegrees(3, 0), 90.0));
    // No offset and no height give NaN, which passes no limit.
    EXPECT_TRUE(std::isnan(pwcalib::tiltAngleDegrees(0, 0)));
    EXPECT_FALSE(pwcalib::tiltPasses(pwcalib::tiltAngleDegrees(0, 0), 90.0));
    EXPECT_TRUE(pwcalib::tiltPasses(pwcalib::tiltAngleDegrees(0, 300), 0.5));
}

}  // namespace
