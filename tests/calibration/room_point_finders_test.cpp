// The calibration room's point finders on pictures drawn by the tests: the
// red-dot pair of a lens picture mapped into chart coordinates, the automatic
// four-point chooser of two neighbouring lenses with its plausibility window,
// the operator's rectangle choosers under scripted and absent operators, and
// the homography of the rig's fixed geometry.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "imagecore/inverse_lens.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "testsupport/working_folder.h"
#include "testsupport/yuv_frames.h"

namespace {

const cv::Scalar kDotRed(0, 0, 230);

// A red square of side pixels centred on centre (odd side: exact centre).
void drawSquareDot(cv::Mat& picture, const cv::Point& centre, int side) {
    picture(cv::Rect(centre.x - side / 2, centre.y - side / 2, side, side)).setTo(kDotRed);
}

// ---- The red-dot pair of a calibration-room picture -----------------------

class CalibRoomRedPair : public testing::Test {
protected:
    // The lens picture as the finder sees it after its quarter turn:
    // 1000 x 1200, one 61 x 61 dot a quarter, clear of the blackened top and
    // bottom 150 rows.
    static constexpr int kWidth = 1000, kHeight = 1200;
    std::array<cv::Point, 4> dots_{cv::Point(200, 300), cv::Point(700, 320), cv::Point(220, 900), cv::Point(680, 880)};

    CalibRoomRedPair() {
        lens_.srcWidth = kWidth;
        lens_.srcHeight = kHeight;
        lens_.width = 2000;
        lens_.height = 1000;
        lens_.centerX = kWidth / 2;
        lens_.centerY = kHeight / 2;
        lens_.radius = 580;
        coeffs_[0] = 1.6;
    }

    // Writes the picture turned back a quarter clockwise, as the camera took it.
    void writeRoomPicture(const std::array<cv::Point, 4>& dots) const {
        cv::Mat turned(kHeight, kWidth, CV_8UC3, cv::Scalar(70, 80, 90));
        for (const cv::Point& dot : dots) drawSquareDot(turned, dot, 61);
        cv::Mat file;
        cv::rotate(turned, file, cv::ROTATE_90_CLOCKWISE);
        ASSERT_TRUE(cv::imwrite(path_, file));
    }

    cv::Point chartPoint(const cv::Point& dot) {
        double x = 0, y = 0;
        GetMapCordinateFisheye_Non180(&lens_, 1, coeffs_, dot.x, dot.y, &x, &y, kFieldAngle / 2);
        return {static_cast<int>(x), static_cast<int>(y)};
    }

    std::array<int, 4> read(const char* path) {
        std::array<int, 4> out{-7, -7, -7, -7};
        std::string pathText = path;
        CCalibration_r::ReadRedPointInCaliRommEnv(&lens_, coeffs_, kFieldAngle, &pathText[0], 0, &out[0], &out[1],
                                                  &out[2], &out[3]);
        return out;
    }

    static constexpr int kFieldAngle = 200;
    pwtest::ScopedWorkingFolder folder_;
    const std::string path_ = "room.png";
    fisheyeC_t lens_{};
    double coeffs_[13] = {};
};

TEST_F(CalibRoomRedPair, WritesTheMeansOfTheMappedLeftAndRightDots) {
    writeRoomPicture(dots_);
    const std::array<int, 4> got = read(path_.c_str());
    std::array<cv::Point, 4> mapped;
    for (int q = 0; q < 4; ++q) mapped[q] = chartPoint(dots_[q]);
    EXPECT_EQ(got[0], (mapped[0].x + mapped[2].x) / 2);
    EXPECT_EQ(got[1], (mapped[0].y + mapped[2].y) / 2);
    EXPECT_EQ(got[2], (mapped[1].x + mapped[3].x) / 2);
    EXPECT_EQ(got[3], (mapped[1].y + mapped[3].y) / 2);
    // The two sides of the lens land apart in the chart.
    EXPECT_NE(got[0], got[2]);
}

TEST_F(CalibRoomRedPair, WritesNothingWithoutAllFourDotsOrWithoutThePicture) {
    std::array<cv::Point, 4> dots = dots_;
    dots[1] = cv::Point(700, 100);  // inside the blackened top rows
    writeRoomPicture(dots);
    EXPECT_EQ(read(path_.c_str()), (std::array<int, 4>{-7, -7, -7, -7}));
    EXPECT_EQ(read("missing.png"), (std::array<int, 4>{-7, -7, -7, -7}));
}

// ---- The automatic four-point chooser --------------------------------------

// Two lens pictures of width 1000 whose pair picture (A's right half beside
// B's left half) carries red squares at given places of its half-size copy.
class CalibRoomAutoChooser : public testing::Test {
protected:
    static constexpr int kWidth = 1000, kHeight = 600, kHalf = kWidth / 2;
    static constexpr int kSide = 70;  // 35 half-size pixels

    CalibRoomAutoChooser() : a_(kHeight, kWidth, CV_8UC3, cv::Scalar(60, 60, 60)), b_(a_.clone()) {}

    // A dot whose half-size centre is at; returns its full-size centre in
    // lens coordinates (A for the left half of the pair picture, else B).
    cv::Point2d addDot(const cv::Point& at) {
        const cv::Point corner = 2 * (at - cv::Point(kSide / 4, kSide / 4));
        const bool inA = corner.x < kHalf;
        const cv::Point inLens = corner + cv::Point(inA ? kHalf : -kHalf, 0);
        (inA ? a_ : b_)(cv::Rect(inLens, cv::Size(kSide, kSide))).setTo(kDotRed);
        return {inLens.x + (kSide - 1) / 2.0, inLens.y + (kSide - 1) / 2.0};
    }

    bool choose(int* points) { return CCalibration_r::AutoChoosePoint_4points_K4_Mat(a_, b_, points, 0, 0); }

    pwtest::ScopedWorkingFolder folder_;
    cv::Mat a_, b_;
};

TEST_F(CalibRoomAutoChooser, FindsTheFourDotsOfBothLenses) {
    // Half-size dots: top left column 100 (A column 700), top right column
    // 300 (B column 100); the fourth near the parallelogram's corner.
    const std::vector<cv::Point2d> centres{addDot({100, 60}), addDot({300, 60}), addDot({100, 220}),
                                           addDot({310, 225})};
    int points[8];
    ASSERT_TRUE(choose(points));
    EXPECT_EQ(points[0], 700);
    EXPECT_EQ(points[2], 100);
    for (int q = 0; q < 4; ++q) {
        EXPECT_NEAR(points[2 * q], centres[q].x, 2.0) << "dot " << q;
        EXPECT_NEAR(points[2 * q + 1], centres[q].y, 2.0) << "dot " << q;
    }

    // The picture header and frame forms agree.
    IplImage headerA = MAT2IPLIMAGEHEADER(a_), headerB = MAT2IPLIMAGEHEADER(b_);
    int fromHeaders[8];
    ASSERT_TRUE(CCalibration_r::AutoChoosePoint_4points_K4_ipl(&headerA, &headerB, fromHeaders, 0, 0));
    EXPECT_TRUE(std::equal(points, points + 8, fromHeaders));
    const pwtest::FramePtr frameA = pwtest::frameFromBgr(a_), frameB = pwtest::frameFromBgr(b_);
    int fromFrames[8];
    ASSERT_TRUE(CCalibration_r::AutoChoosePoint_4points_K4(frameA.get(), frameB.get(), fromFrames, 0, 0));
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(fromFrames[i], points[i], 2) << "value " << i;
}

TEST_F(CalibRoomAutoChooser, AFourthDotOnTheWindowEdgeIsWrittenButImplausible) {
    addDot({100, 60});
    addDot({300, 60});
    addDot({100, 220});
    addDot({420, 220});  // exactly 120 half-size columns right of (300, 220)
    int points[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    EXPECT_FALSE(choose(points));
    const int expected[8] = {700, 120, 100, 120, 700, 440, 340, 440};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(points[i], expected[i]) << "value " << i;
}

TEST_F(CalibRoomAutoChooser, StopsAtTheFirstQuarterWithoutADot) {
    addDot({100, 60});
    addDot({300, 60});
    addDot({310, 225});
    int points[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    EXPECT_FALSE(choose(points));
    EXPECT_EQ(points[0], 700);
    EXPECT_EQ(points[2], 100);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(points[i], -7) << "value " << i;
}

TEST_F(CalibRoomAutoChooser, DebugRunsCreateTheirFolderAndShowEachDot) {
    const std::vector<cv::Point2d> centres{addDot({100, 60}), addDot({300, 60}), addDot({100, 220}),
                                           addDot({310, 225})};
    // The lens-model folder "鱼眼模型参数20161029起" (GBK) exists; its debug
    // folder is made.
    const std::string modelFolder = folder_.reldLib() +
                                    "/\xD3\xE3\xD1\xDB\xC4\xA3\xD0\xCD\xB2\xCE\xCA\xFD"
                                    "20161029"
                                    "\xC6\xF0";
    CCalibration_r::CreateNecessaryFolder(modelFolder.c_str());
    pwwindow::runScript({});
    int points[8];
    ASSERT_TRUE(CCalibration_r::AutoChoosePoint_4points_K4_Mat(a_, b_, points, 0, 1));
    EXPECT_TRUE(CCalibration_r::IsDirectoryExists((modelFolder + "/AutoChooPoint").c_str()));
    EXPECT_FALSE(pwwindow::scriptedShownImage("Red Point. The program pause").empty());
    const cv::Mat shown = pwwindow::scriptedShownImage("Auto Finding points");
    EXPECT_EQ(shown.size(), cv::Size(kWidth / 2, kHeight / 2));
    for (int q = 0; q < 4; ++q) EXPECT_NEAR(points[2 * q], centres[q].x, 2.0) << "dot " << q;
}

// ---- Operator choosers -------------------------------------------------------

const char* const kOneRectPrompt = "Choose (1) rect. 'q': cancel and choose again. 's': make sure a choose and go next";

std::string manualPrompt(int n) {
    return "(Horizontal version)Choose (" + std::to_string(n) +
           ") points. 'q': cancel and choose again. 's': make sure a choose and go next";
}

class CalibRoomChoosers : public testing::Test {
protected:
    // Two 640 x 480 lens pictures: the pair picture is shown at full size.
    CalibRoomChoosers()
        : a_(pwtest::frameFromBgr(cv::Mat(480, 640, CV_8UC3, cv::Scalar(50, 90, 130)))),
          b_(pwtest::frameFromBgr(cv::Mat(480, 640, CV_8UC3, cv::Scalar(130, 90, 50)))) {}
    pwtest::ScopedWorkingFolder folder_;
    pwtest::FramePtr a_, b_;
};

TEST_F(CalibRoomChoosers, EightValuesAskForFourRectanglesInCouples) {
    pwwindow::runScript(clicks(manualPrompt(4), {{100, 50}, {400, 60}, {150, 300}, {500, 310}}));
    int points[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    ASSERT_TRUE(CCalibration_r::ManualChoosePoint_KeBianDianShu(a_.get(), b_.get(), points, 8, 0));
    const int expected[8] = {420, 50, 80, 60, 470, 300, 180, 310};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(points[i], expected[i]) << "value " << i;
}

TEST_F(CalibRoomChoosers, SixValuesAskForThreeRectanglesAndFillOneCouple) {
    pwwindow::runScript(clicks(manualPrompt(3), {{100, 50}, {400, 60}, {150, 300}}));
    int points[6] = {-7, -7, -7, -7, -7, -7};
    ASSERT_TRUE(CCalibration_r::ManualChoosePoint_KeBianDianShu(a_.get(), b_.get(), points, 6, 0));
    const int expected[6] = {420, 50, 80, 60, -7, -7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(points[i], expected[i]) << "value " << i;
}

TEST_F(CalibRoomChoosers, OneRectangleComesBackAsPicked) {
    const OperatorMouse mouse{kOneRectPrompt};
    pwwindow::runScript(script({mouse.drag(10, 20, 60, 80), {key('s')}}));
    bool chosen = false;
    const CvRect rect = CCalibration_r::ChooseARect(a_.get(), &chosen);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(rect.x, 10);
    EXPECT_EQ(rect.y, 20);
    EXPECT_EQ(rect.width, 50);
    EXPECT_EQ(rect.height, 60);
}

TEST_F(CalibRoomChoosers, WithoutAnOperatorBothReturnFalseAtOnce) {
    ASSERT_TRUE(pwwindow::selectBackend(pwwindow::Backend::None));
    int points[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    EXPECT_FALSE(CCalibration_r::ManualChoosePoint_KeBianDianShu(a_.get(), b_.get(), points, 8, 1));
    EXPECT_FALSE(CCalibration_r::ManualChoosePoint_KeBianDianShu(a_.get(), b_.get(), points, 8, 0));
    for (int value : points) EXPECT_EQ(value, -7);
    bool chosen = true;
    const CvRect rect = CCalibration_r::ChooseARect(a_.get(), &chosen);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 0);
}

// ---- Fixed rig geometry ------------------------------------------------------

TEST(CalibRoomFixedGeometry, TheWorkingHomographyShiftsByTheFixedOverlap) {
    CCalibration_r calib;
    calib.UseGuDingStructureInfo(3000, 200);  // o = 150
    const double expected[9] = {1, 0, -2700, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(calib.workingHomography[i], expected[i]) << "element " << i;

    // A field angle of 0 has no overlap to compute: the homography stays.
    calib.UseGuDingStructureInfo(3000, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(calib.workingHomography[i], expected[i]) << "element " << i;
}

}  // namespace
