// The calibration viewers and picture tools: the fitted display size, the
// draggable 360 view, the point displays and the saved check pictures.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/frame.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/memory.h"
#include "imagecore/window.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "testsupport/working_folder.h"
#include "testsupport/yuv_frames.h"

namespace {

// The size of the input picture and the size the viewer is expected to show it at.
struct FitCase {
    int width, height;
    int shownWidth, shownHeight;
};

// Names each parameter case by its input size in the test output.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class CalibChoosersViewerFit : public testing::TestWithParam<FitCase> {};

TEST_P(CalibChoosersViewerFit, FitsThe1000By500Box) {
    const FitCase& c = GetParam();
    cv::Mat picture(c.height, c.width, CV_8UC3, cv::Scalar::all(77));
    IplImage header = cvIplImage(picture);
    // The viewer is asked with a 1280 × 768 screen; the cases expect the shown image to fit within
    // 1000 × 500 and keep its aspect.
    IplImage* shown = CCalibration_r::ReldShowImage(&header, 0, 1280, 768);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width, c.shownWidth);
    EXPECT_EQ(shown->height, c.shownHeight);
    // A new image comes back even when the size is unchanged, as in the 800 × 400 case, and the
    // caller releases it.
    EXPECT_NE(shown->imageData, header.imageData);
    cvReleaseImage(&shown);
    int w = -1, h = -1;
    // The size helper must give the same width and height as the image the viewer returns.
    CCalibration_r::CalcWidthAndHeight_InReldShowImage(static_cast<float>(c.width), static_cast<float>(c.height), &w,
                                                       &h);
    EXPECT_EQ(w, c.shownWidth);
    EXPECT_EQ(h, c.shownHeight);
}

INSTANTIATE_TEST_SUITE_P(CalibChoosersViewerSizes, CalibChoosersViewerFit,
                         testing::Values(FitCase{4000, 2000, 1000, 500}, FitCase{3000, 1000, 1000, 333},
                                         FitCase{800, 400, 800, 400},
                                         // 600 / (1200 / 500) in single precision is just below 250
                                         FitCase{600, 1200, 249, 500}));

// The 360 viewer's window for the title "pano".
std::string viewerWindow() {
    // The window name is a fixed prefix followed by two spaces and the title.
    return "(360)\xCD\xBC\xCF\xF1,\xCA\xF3\xB1\xEA\xBF\xC9\xD7\xF3\xD3\xD2\xCD\xCF\xD7\xA7\xCF\xD4\xCA\xBE. 's': "
           "\xCD\xCB\xB3\xF6.  pano";
}

// Blue is x mod 256 and green is y mod 256, with red fixed at 40, so the colours change along both
// axes and show any roll of the columns.
cv::Mat gradientPicture(int width, int height) {
    cv::Mat picture(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x % 256), static_cast<uchar>(y % 256), 40);
    return picture;
}

TEST(CalibChoosersViewer360, ADragRollsThePicture) {
    cv::Mat picture = gradientPicture(800, 400);
    const OperatorMouse mouse{viewerWindow()};
    // A drag from column 200 to column 300 moves the view 100 columns to the right; a wait with no
    // key follows before 's' closes the viewer.
    pwwindow::runScript({mouse.down(200, 100), mouse.move(300, 100), mouse.up(300, 100), noKey(), key('s')});
    char title[] = "pano";
    int w = -1, h = -1;
    CCalibration_r::ReldShowImage_360_dragon(picture, title, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 400);
    EXPECT_FALSE(pwwindow::windowExists(viewerWindow()));
    cv::Mat rolled;
    // Rolling right by 100 puts columns 700 to 799 first, followed by columns 0 to 699.
    cv::hconcat(picture.colRange(700, 800), picture.colRange(0, 700), rolled);
    const cv::Mat shown = pwwindow::scriptedShownImage(viewerWindow());
    ASSERT_EQ(shown.size(), picture.size());
    // Below the caption the view is the rolled picture.
    EXPECT_EQ(cv::norm(shown.rowRange(40, 400), rolled.rowRange(40, 400), cv::NORM_INF), 0.0);
    // The top 40 rows hold the caption, so they must differ from the plain rolled picture.
    EXPECT_NE(cv::norm(shown.rowRange(0, 40), rolled.rowRange(0, 40), cv::NORM_INF), 0.0);
}

TEST(CalibChoosersViewer360, EndsOnCancelAndImageFormReportsTheFittedSize) {
    cv::Mat picture = gradientPicture(4000, 2000);
    IplImage header = cvIplImage(picture);
    pwwindow::runScript({});
    char title[] = "pano";
    int w = -1;
    // The IplImage form fits the 4000-column picture to 1000 and accepts a null height pointer.
    CCalibration_r::ReldShowImage_360_dragon(&header, title, &w, nullptr);
    EXPECT_EQ(w, 1000);
    // With an empty script the single key wait ends the viewer.
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 1);
}

// The mark colours of the point displays, blue, green, red.
cv::Vec3b markColour(int i, bool onePicture) {
    const int blueGreen[8][2] = {{32, 85}, {154, 134}, {169, 204}, {18, 59}, {0, 171}, {209, 229}, {39, 136}, {64, 0}};
    const int reds[8] = {234, 238, 227, 113, 247, 235, 176, 215};
    const int k = i % 24;
    if (onePicture && k == 0) return {0, 0, 255};
    if (onePicture && k == 1) return {255, 0, 0};
    const int red = k < 8 ? reds[k] : (k < 16 ? 11 : 88);
    return cv::Vec3b(static_cast<uchar>(blueGreen[k % 8][0]), static_cast<uchar>(blueGreen[k % 8][1]),
                     static_cast<uchar>(red));
}

std::vector<cv::Point2f> gridPoints(int count) {
    std::vector<cv::Point2f> points;
    // Fifteen points a row, 32 columns apart from x = 5, with rows 40 apart from y = 10; point 16
    // is at (37, 50).
    for (int i = 0; i < count; ++i) points.emplace_back(static_cast<float>(5 + 32 * (i % 15)), 10.0f + 40 * (i / 15));
    return points;
}

TEST(CalibChoosersPointDisplay, TwoPicturesDrawEveryPointInItsColour) {
    cv::Mat a(300, 500, CV_8UC3, cv::Scalar::all(0)), b(300, 500, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Point2f> left = gridPoints(30), right = gridPoints(30);
    char window[] = "points";
    pwwindow::runScript({});
    ASSERT_EQ(CCalibration_r::show_2_img_and_VectorPoint(left, right, a, b, window), 0);
    const cv::Mat shown = pwwindow::scriptedShownImage(window);
    // The two 500 × 300 pictures are shown side by side on a 1000 × 300 canvas.
    ASSERT_EQ(shown.size(), cv::Size(1000, 300));
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Right-hand points are moved by the left picture's width of 500.
        const cv::Point l(left[i]), r = cv::Point(right[i]) + cv::Point(500, 0);
        EXPECT_EQ(shown.at<cv::Vec3b>(l.y, l.x), markColour(i, false));
        EXPECT_EQ(shown.at<cv::Vec3b>(r.y + 15, r.x + 15), markColour(i, false));  // side 1000 * 20 / 1280
        // Seven pixels down and right of a left-hand point the canvas must still be black.
        EXPECT_EQ(shown.at<cv::Vec3b>(l.y + 7, l.x + 7), cv::Vec3b(0, 0, 0));
    }
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
}

TEST(CalibChoosersPointDisplay, MismatchedPicturesAreRefused) {
    cv::Mat a(300, 500, CV_8UC3), wider(300, 501, CV_8UC3), higher(301, 500, CV_8UC3);
    std::vector<cv::Point2f> points = gridPoints(3);
    char window[] = "points";
    // A width mismatch returns 1 and a height mismatch returns 2, in each case before anything is
    // shown.
    EXPECT_EQ(CCalibration_r::show_2_img_and_VectorPoint(points, points, a, wider, window), 1);
    EXPECT_EQ(CCalibration_r::show_2_img_and_VectorPoint(points, points, a, higher, window), 2);
}

TEST(CalibChoosersPointDisplay, OnePictureWritesItsCaptionAndWaits) {
    cv::Mat a(300, 1000, CV_8UC3, cv::Scalar::all(0));
    std::vector<cv::Point2f> points = gridPoints(30);
    char window[] = "one", caption[] = "Check";
    // The key 'x' answers the single wait the one-picture display makes.
    pwwindow::runScript({key('x')});
    ASSERT_EQ(CCalibration_r::show_1_img_and_VectorPoint(points, a, window, caption, cvScalar(0, 255, 0)), 0);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 1);
    const cv::Mat shown = pwwindow::scriptedShownImage(window);
    ASSERT_EQ(shown.size(), a.size());
    for (int i = 0; i < 30; ++i) {
        const cv::Point corner(points[i]);
        // Points in the top-left caption area are skipped because the caption may cover them.
        if (corner.y < 40 && corner.x < 250) continue;  // under the caption
        EXPECT_EQ(shown.at<cv::Vec3b>(corner.y, corner.x), markColour(i, true)) << i;
    }
    cv::Mat caption_pixels;
    // The caption is counted by its exact pure green pixels in the top 30 rows.
    cv::inRange(shown.rowRange(0, 30), cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 0), caption_pixels);
    EXPECT_GT(cv::countNonZero(caption_pixels), 20);
}

pwtest::FramePtr greyFrame(int width, int height) {
    // A uniform grey of 128 in every channel, converted to a frame.
    return pwtest::frameFromBgr(cv::Mat(height, width, CV_8UC3, cv::Scalar::all(128)));
}

TEST(CalibChoosersPointDisplay, InverseMapPairIsShownAndWaitsForAKey) {
    // "Study of the inverse fisheye computation" in GBK bytes.
    const std::string window = "\xD1\xD0\xBE\xBF\xD3\xE3\xD1\xDB\xB7\xB4\xCF\xF2\xBC\xC6\xCB\xE3";
    pwtest::FramePtr a = greyFrame(320, 240), b = greyFrame(320, 240);
    pwwindow::runScript({key('x')});
    CCalibration_r::reld_2019315_dis_inv_map(a.get(), 10, 20, b.get(), 30, 40);
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 1);
    const cv::Mat shown = pwwindow::scriptedShownImage(window);
    // The two 320 × 240 frames are shown side by side, 640 columns wide.
    ASSERT_EQ(shown.size(), cv::Size(640, 240));
    EXPECT_EQ(shown.at<cv::Vec3b>(20, 10), markColour(0, false));
    // The second frame's point (30, 40) moves 320 columns right, to column 350.
    EXPECT_EQ(shown.at<cv::Vec3b>(40, 350), markColour(0, false));
}

TEST(CalibChoosersSaving, JpegHoldsTheFrameTheRectangleAndTheCross) {
    pwtest::ScopedWorkingFolder folder;
    pwtest::FramePtr frame = greyFrame(320, 240);
    const ReldRect rect{50, 40, 100, 60};  // first row, first column, columns, rows
    const CvPoint cross = cvPoint(240, 180);
    CCalibration_r::SaveFrameAsJPG(frame.get(), "check.jpg", &rect, &cross);
    const cv::Mat saved = cv::imread("check.jpg", cv::IMREAD_COLOR);
    ASSERT_EQ(saved.size(), cv::Size(320, 240));
    // Colour checks use margins because JPEG does not keep exact pixel values.
    auto greenish = [](const cv::Vec3b& p) { return p[1] > p[2] + 60 && p[1] > p[0] + 60; };
    auto reddish = [](const cv::Vec3b& p) { return p[2] > p[1] + 60 && p[2] > p[0] + 60; };
    // Row 50 is the rectangle's first row, column 40 its first column, and row 50 + 60 - 1 = 109
    // its last row.
    EXPECT_TRUE(greenish(saved.at<cv::Vec3b>(50, 90)));   // top side
    EXPECT_TRUE(greenish(saved.at<cv::Vec3b>(80, 40)));   // left side
    EXPECT_TRUE(greenish(saved.at<cv::Vec3b>(109, 90)));  // bottom side
    // Points 5 pixels left of and above the cross at (240, 180) are red, but 10 pixels right of it
    // is not, so the arms are shorter than 10.
    EXPECT_TRUE(reddish(saved.at<cv::Vec3b>(180, 235)));
    EXPECT_TRUE(reddish(saved.at<cv::Vec3b>(175, 240)));
    EXPECT_FALSE(reddish(saved.at<cv::Vec3b>(180, 250)));
    // Away from the marks the frame's grey of 128 is kept within 6.
    EXPECT_LE(std::abs(saved.at<cv::Vec3b>(10, 10)[1] - 128), 6);
}

TEST(CalibChoosersSaving, TwoToOneCanvasIsBlackBesideThePicture) {
    pwtest::ScopedWorkingFolder folder;
    CCalibration_r::SaveFrameAsJPG_2_1(greyFrame(160, 120).get(), "wide.jpg");
    const cv::Mat saved = cv::imread("wide.jpg", cv::IMREAD_COLOR);
    // The 160 × 120 frame is saved on a canvas twice as wide as it is high, 240 × 120.
    ASSERT_EQ(saved.size(), cv::Size(240, 120));
    EXPECT_LE(std::abs(saved.at<cv::Vec3b>(60, 80)[0] - 128), 6);
    // Column 220 lies beyond the picture's 160 columns, so it is black within the JPEG margin.
    EXPECT_LE(saved.at<cv::Vec3b>(60, 220)[0], 6);
}

TEST(CalibChoosersPictureTools, ResizeRotateAndRedBand) {
    IplImage* img = cvCreateImage(cvSize(101, 51), IPL_DEPTH_8U, 3);
    cvSet(img, cvScalarAll(50));
    IplImage* half = CCalibration_r::ChangeSize_Reld(img, 0.5f);
    ASSERT_NE(half, nullptr);
    // Scaling 101 × 51 by 0.5 cuts both sides down, giving 50 × 25.
    EXPECT_EQ(half->width, 50);
    EXPECT_EQ(half->height, 25);
    CCalibration_r::DrawRedrectangle(half, 2);
    const cv::Mat m = cv::cvarrToMat(half);
    // Columns 23 to 27 of the 50-column picture are red and columns 22 and 28 are not, a band five
    // columns wide around column 25.
    EXPECT_EQ(m.at<cv::Vec3b>(10, 23), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(m.at<cv::Vec3b>(10, 27), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(m.at<cv::Vec3b>(10, 28), cv::Vec3b(50, 50, 50));
    EXPECT_EQ(m.at<cv::Vec3b>(10, 22), cv::Vec3b(50, 50, 50));
    IplImage* turned = CCalibration_r::ReldRotate(half, 90.0);
    ASSERT_NE(turned, nullptr);
    // A turn of 90 degrees makes the wide picture taller than it is wide.
    EXPECT_LT(turned->width, turned->height);
    cvReleaseImage(&turned);
    // A missing file gives a null image instead of a rotated one.
    EXPECT_EQ(CCalibration_r::ReadImageWithRotate("missing.jpg", 10.0), nullptr);
}

}  // namespace
