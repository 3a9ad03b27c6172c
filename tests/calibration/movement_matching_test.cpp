// Movement matching of two pictures of one scene: the ORB shift of the
// central region against OpenCV's phase correlation, the small-shift
// correction, the move, the correlation search and the check view.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/frame.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/window.h"
#include "calibration_pictures.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "testsupport/yuv_frames.h"

namespace {

cv::Mat movingPicture(int width, int height) { return texturedPicture(width, height, 11); }

// Nearest-neighbour sampling with whole-pixel offsets copies pixels exactly. Pixels the shift
// uncovers become black, and positive dx moves content right.
cv::Mat movedWithOpenCV(const cv::Mat& picture, int dx, int dy) {
    const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat moved;
    cv::warpAffine(picture, moved, move, picture.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return moved;
}

TEST(CalibChoosersMovement, SmallShiftIsMeasuredAndMovedBack) {
    cv::Mat a = movingPicture(480, 360);
    cv::Mat b = movedWithOpenCV(a, 3, 2);
    CCalibration_r calib;
    int dx = 0, dy = 0;
    cv::Rect region;
    calib.calc_movement_Fisheye_k4(a, b, dx, dy, &region);
    // The region is the central half: 480 / 4 = 120, 360 / 4 = 90, width 240 and height 180.
    EXPECT_EQ(region, cv::Rect(120, 90, 240, 180));
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, 2);
    // OpenCV's phase correlation over the same region must agree with the measured shift to within
    // half a pixel.
    const cv::Point2d reference = phaseCorrelationShift(a(region), b(region));
    EXPECT_NEAR(reference.x, dx, 0.5);
    EXPECT_NEAR(reference.y, dy, 0.5);

    ASSERT_TRUE(calib.Move_img_match_anotherOne_k4(a, b));
    const cv::Rect inside(10, 10, 460, 340);
    // The 10-pixel margin excludes the edge strips that the shift uncovers, which differ between
    // the two pictures.
    EXPECT_EQ(cv::norm(b(inside), a(inside), cv::NORM_INF), 0.0);
}

TEST(CalibChoosersMovement, LargeShiftIsLeftAlone) {
    cv::Mat a = movingPicture(480, 360);
    // An 8-column shift lies outside what the correction accepts, so b must come back untouched.
    cv::Mat b = movedWithOpenCV(a, 8, 0);
    const cv::Mat before = b.clone();
    CCalibration_r calib;
    EXPECT_FALSE(calib.Move_img_match_anotherOne_k4(a, b));
    EXPECT_EQ(cv::norm(b, before, cv::NORM_INF), 0.0);
}

TEST(CalibChoosersMovement, IdenticalPicturesNeedNoMove) {
    cv::Mat a = movingPicture(480, 360), b = a.clone();
    CCalibration_r calib;
    int dx = -1, dy = -1;
    calib.calc_movement_orb(a, b, dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
    EXPECT_TRUE(calib.Move_img_match_anotherOne_k4(a, b));
    EXPECT_EQ(cv::norm(b, a, cv::NORM_INF), 0.0);
}

TEST(CalibChoosersMovement, UniformPictureHasNoMeasurement) {
    cv::Mat a(360, 480, CV_8UC3, cv::Scalar::all(90)), b = a.clone();
    CCalibration_r calib;
    int dx = 0, dy = 0;
    calib.calc_movement_Fisheye_k4(a, b, dx, dy, nullptr);
    // A uniform picture has no features, so both shifts come back as 10000 rather than as a
    // measurement. Move then leaves b alone and still returns true.
    EXPECT_EQ(dx, 10000);
    EXPECT_EQ(dy, 10000);
    EXPECT_TRUE(calib.Move_img_match_anotherOne_k4(a, b));
    EXPECT_EQ(cv::norm(b, a, cv::NORM_INF), 0.0);
    // The placeholders change nothing.
    calib.calc_movement_surf(a, b, dx, dy);
    EXPECT_EQ(dx, 10000);
    // The result follows the flag passed in.
    EXPECT_TRUE(calib.find_homograph_GG_part(a, b, true));
    EXPECT_FALSE(calib.find_homograph_GG_part(a, b, false));
}

TEST(CalibChoosersMovement, MoveBlackensTheUncoveredColumns) {
    cv::Mat picture = movingPicture(64, 48);
    const cv::Mat reference = movedWithOpenCV(picture, 5, 0);
    CCalibration_r::Img_move(picture, 5, 0);
    EXPECT_EQ(cv::norm(picture, reference, cv::NORM_INF), 0.0);
    // After reshape each row holds 3 channels per pixel, so columns 0 to 14 are the 5 blackened
    // pixels. Columns 15 to 17 are pixel 5, the first one still holding moved content.
    EXPECT_EQ(cv::countNonZero(picture.reshape(1).colRange(0, 15)), 0);
    EXPECT_GT(cv::countNonZero(picture.reshape(1).colRange(15, 18)), 0);
}

TEST(CalibChoosersCorrelation, FindsTheKnownOffset) {
    cv::Mat a = movingPicture(100, 100);
    cv::Mat b = movedWithOpenCV(a, 1, -2);
    cv::Point pointA(50, 50), pointB(50, 50);
    int bestDx = 99, bestDy = 99;
    double score = -1;
    CCalibration_r::Cor_point_with_box(pointA, a, pointB, b, 5, 2, bestDx, bestDy, score);
    // b holds a's content one column right and two rows up, so the best offset is (1, -2) with a
    // perfect correlation score.
    EXPECT_EQ(bestDx, 1);
    EXPECT_EQ(bestDy, -2);
    EXPECT_NEAR(score, 1.0, 1e-9);
}

TEST(CalibChoosersCorrelation, EqualScoresKeepTheFirstInRowOrder) {
    // Columns repeat every two: offsets -2, 0 and 2 of row 0 score alike.
    cv::Mat rows(60, 2, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(rows, cv::RNG::UNIFORM, 0, 255);
    cv::Mat a = cv::repeat(rows, 1, 30);
    cv::Point point(30, 30);
    int bestDx = 99, bestDy = 99;
    double score = -1;
    CCalibration_r::Cor_point_with_box(point, a, point, a, 3, 2, bestDx, bestDy, score);
    // Offsets are scanned from the most negative first, and only a strictly higher score replaces
    // the best. That makes -2 win the tie.
    EXPECT_EQ(bestDx, -2);
    EXPECT_EQ(bestDy, 0);
    EXPECT_NEAR(score, 1.0, 1e-9);
}

// A uniform patch has no variance, so no offset scores above zero and the offsets passed in are
// kept.
TEST(CalibChoosersCorrelation, NoPositiveScoreLeavesTheOffset) {
    cv::Mat a(60, 60, CV_8UC3, cv::Scalar::all(50));
    cv::Point point(30, 30);
    int bestDx = 99, bestDy = 98;
    double score = -1;
    CCalibration_r::Cor_point_with_box(point, a, point, a, 3, 0, bestDx, bestDy, score);
    EXPECT_EQ(bestDx, 99);
    EXPECT_EQ(bestDy, 98);
    EXPECT_EQ(score, 0.0);
}

TEST(CalibChoosersCheckView, QuadrilateralLiesWherePerspectiveTransformPutsTheCorners) {
    const std::string title =
        "\xCF\xD4\xCA\xBE\xCA\xD6\xB6\xAF\xD1\xA1\xB5\xE3\xB5\xC4\xC6\xA5\xC5\xE4\xB5\xC4\xD5\xFD\xC8\xB7\xD0\xD4---"
        "Anykey Exit.";
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar::all(0));
    pwtest::FramePtr a = pwtest::frameFromBgr(picture), b = pwtest::frameFromBgr(picture);
    CCalibration_r calib;
    const double shift[9] = {1, 0, -100, 0, 1, 10, 0, 0, 1};
    CCalibration_r::H_copy(shift, calib.workingHomography, 9);
    std::vector<cv::Point2f> corners{{0, 0}, {320, 0}, {320, 240}, {0, 240}}, carried;
    // With a shift of (-100, 10), the corners land at (-100, 10), (220, 10), (220, 250) and (-100,
    // 250).
    cv::perspectiveTransform(corners, carried, cv::Mat(3, 3, CV_64F, calib.workingHomography));
    // Any key closes the check view after exactly one key wait.
    pwwindow::runScript({key('x')});
    calib.DrawManualMatch(a.get(), b.get());
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 1);
    EXPECT_FALSE(pwwindow::windowExists(title));
    const cv::Mat shown = pwwindow::scriptedShownImage(title);
    ASSERT_EQ(shown.size(), cv::Size(640, 240));
    const cv::Vec3b green(0, 255, 0);
    for (int i = 0; i < 4; ++i) {
        // The right picture starts at column 320, so the side midpoints fall at (380, 10), (540,
        // 130), (380, 250) and (220, 130).
        const cv::Point2f from = carried[i] + cv::Point2f(320, 0), to = carried[(i + 1) % 4] + cv::Point2f(320, 0);
        const cv::Point2f middle = (from + to) * 0.5f;
        const cv::Point at(static_cast<int>(middle.x), static_cast<int>(middle.y));
        if (!cv::Rect(0, 0, 640, 240).contains(at)) continue;  // the lower side lies below the canvas
        EXPECT_EQ(shown.at<cv::Vec3b>(at), green) << "side " << i;
    }
    // Row 120, column 380 lies inside the quadrilateral; the inside stays black because only the
    // outline is drawn.
    EXPECT_EQ(shown.at<cv::Vec3b>(120, 380), cv::Vec3b(0, 0, 0));
}

}  // namespace
