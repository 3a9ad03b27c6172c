// The developer helpers of the calibration class: the homography finder's
// flag, packed pixels into an image, the display copies, and the test join
// with and without its pictures.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/core/utils/filesystem.hpp>
#include <opencv2/imgproc.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "imagecore/frame.h"
#include "imagecore/window.h"
#include "calibration_pictures.h"
#include "operator_script.h"
#include "tables/calibration_r.h"
#include "testsupport/working_folder.h"

namespace {

// width × height × 3 bytes with value i·7 mod 251, so neighbouring bytes differ (0, 7, 14 ...).
// The size_t cast keeps the product from overflowing int.
std::vector<uint8_t> packedPixels(int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    return pixels;
}

// Each overload hands back the flag it was given, and none of them, even with null frames, touches
// workingHomography: slot 4 stays 3.5 and slot 0 stays 0.
TEST(CalibChoosersTestTools, FindHomographyGivesItsFlagAndLeavesTheHomography) {
    cv::Mat a(40, 60, CV_8UC3, cv::Scalar::all(1)), b = a.clone();
    CCalibration_r calib;
    calib.workingHomography[4] = 3.5;
    EXPECT_TRUE(calib.findHomography_me(a, b, true));
    EXPECT_FALSE(calib.findHomography_me(a, b, false));
    IplImage first = cvIplImage(a), second = cvIplImage(b);
    calib.findHomography_me(&first, &second, true);
    frame_t* frame = allocframe(60, 40, 1);
    calib.findHomography_me(frame, frame, true);
    calib.findHomography_me(static_cast<frame_t*>(nullptr), nullptr, true);
    freeframe(frame);
    EXPECT_EQ(calib.workingHomography[4], 3.5);
    EXPECT_EQ(calib.workingHomography[0], 0.0);
}

TEST(CalibChoosersTestTools, ArrayCopyHonoursALargerRowStep) {
    const int width = 5, height = 4;
    std::vector<uint8_t> pixels = packedPixels(width, height);
    cv::Mat wide(height, 8, CV_8UC3, cv::Scalar::all(200));
    // A 5-column view into 8 columns, so each row steps 8 × 3 = 24 bytes against 15 packed ones.
    cv::Mat target = wide.colRange(0, width);  // row step of 24 bytes
    IplImage header = cvIplImage(target);
    ASSERT_GT(header.widthStep, width * 3);
    CCalibration_r().Array2IplImage(pixels.data(), &header);
    const cv::Mat packed(height, width, CV_8UC3, pixels.data());
    // Rows are copied at the header's row step, so the view matches the packed pixels and column
    // 6, outside the view, keeps 200.
    EXPECT_EQ(cv::norm(target, packed, cv::NORM_INF), 0.0);
    EXPECT_EQ(wide.at<cv::Vec3b>(2, 6), cv::Vec3b(200, 200, 200));
}

TEST(CalibChoosersTestTools, ArrayCopyRefusesOtherImages) {
    std::vector<uint8_t> pixels = packedPixels(5, 4);
    CCalibration_r calib;
    // Single-channel, 16-bit and null headers are all refused, so both images keep their 9s.
    cv::Mat grey(4, 5, CV_8UC1, cv::Scalar(9)), shorts(4, 5, CV_16UC3, cv::Scalar::all(9));
    IplImage greyHeader = cvIplImage(grey), shortsHeader = cvIplImage(shorts);
    calib.Array2IplImage(pixels.data(), &greyHeader);
    calib.Array2IplImage(pixels.data(), &shortsHeader);
    calib.Array2IplImage(pixels.data(), nullptr);
    EXPECT_EQ(cv::countNonZero(grey != 9), 0);
    EXPECT_EQ(cv::countNonZero(shorts.reshape(1) != 9), 0);
}

struct ShownCase {
    int width, height, shownWidth, shownHeight;
};

// Names each parameter case in test output as width x height.
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class CalibChoosersShowPixels : public testing::TestWithParam<ShownCase> {};

// A 2000×500 picture is shown at 1000×250 and an 800×400 one unchanged. The reported size matches
// what the window got.
TEST_P(CalibChoosersShowPixels, ReportsTheShownSize) {
    const ShownCase& c = GetParam();
    std::vector<uint8_t> pixels = packedPixels(c.width, c.height);
    char window[] = "frames";
    pwwindow::runScript({});
    int w = -1, h = -1;
    CCalibration_r().showimage_uint8(pixels.data(), c.width, c.height, window, 2, 9, &w, &h);
    EXPECT_EQ(w, c.shownWidth);
    EXPECT_EQ(h, c.shownHeight);
    EXPECT_EQ(pwwindow::scriptedShownImage(window).size(), cv::Size(c.shownWidth, c.shownHeight));
    // Null size pointers are accepted.
    CCalibration_r().showimage_uint8(pixels.data(), c.width, c.height, window, 2, 9, nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(CalibChoosersShowPixelSizes, CalibChoosersShowPixels,
                         testing::Values(ShownCase{2000, 500, 1000, 250}, ShownCase{800, 400, 800, 400}));

TEST(CalibChoosersShowPixelsRefusal, NullPixelsDoNothing) {
    char window[] = "frames";
    pwwindow::runScript({});
    int w = -1, h = -1;
    // Null pixels leave the sizes at -1 and show nothing.
    CCalibration_r().showimage_uint8(nullptr, 800, 400, window, 1, 1, &w, &h);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_TRUE(pwwindow::scriptedShownImage(window).empty());
}

TEST(CalibChoosersShowPixelsRefusal, ImageAndMatrixFormsShowTheDisplayCopy) {
    cv::Mat m(1000, 4000, CV_8UC3, cv::Scalar(1, 2, 3));
    char window[] = "copy";
    pwwindow::runScript({});
    CCalibration_r().showimage_Mat(m, window);
    // A 4000×1000 matrix is shown at a quarter, 1000×250.
    EXPECT_EQ(pwwindow::scriptedShownImage(window).size(), cv::Size(1000, 250));
    std::vector<uint8_t> pixels = packedPixels(800, 400);
    int w = -1, h = -1;
    CCalibration_r().showimage_uint8_With360Drag(pixels.data(), 800, 400, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 400);
}

TEST(CalibChoosersPing, WithoutItsPicturesReturnsAtOnce) {
    pwtest::ScopedWorkingFolder folder;
    pwwindow::runScript({});
    CCalibration_r calib;
    // Without test.data pictures it returns without a key wait and leaves the homography at zero.
    calib.ping4zhang();
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 0);
    EXPECT_EQ(calib.workingHomography[0], 0.0);
}

TEST(CalibChoosersPing, WithItsPicturesRunsToTheEnd) {
    pwtest::ScopedWorkingFolder folder;
    const std::string data = folder.reldLib() + "/test.data";
    ASSERT_EQ(cv::utils::fs::createDirectories(data), true);
    const cv::Mat scene = texturedPicture(1000, 480, 5, 7, 2.0);
    // The two crops overlap by 280 columns; the second starts 360 columns into the first.
    ASSERT_TRUE(cv::imwrite(data + "/Ding00.jpg", scene.colRange(0, 640)));
    ASSERT_TRUE(cv::imwrite(data + "/Ding01.jpg", scene.colRange(360, 1000)));
    // Halved to 320 x 240: the second picture starts 180 columns into the
    // first; the side-by-side view shows columns 160 .. 319 of the first.
    const std::string prompt =
        "Choose (4) points.Operate squence 1-2-1-2,not 1-1-2-2. 'q': cancel and choose again. 's': make sure a "
        "choose and go next";
    const OperatorMouse mouse{prompt};
    // A first empty key read, then for each point a press, a release and 's' to confirm it.
    std::vector<Input> inputs{noKey()};
    // Pairs in 1-2 order. First-picture view columns 40 and 90 mean columns 200 and 250; the
    // partners at 180 and 230 mean second-picture columns 20 and 70, which is 180 less.
    for (const cv::Point& p : std::vector<cv::Point>{{40, 50}, {180, 50}, {90, 200}, {230, 200}}) {
        inputs.push_back(mouse.down(p.x, p.y));
        inputs.push_back(mouse.up(p.x, p.y));
        inputs.push_back(key('s'));
    }
    pwwindow::runScript(inputs);
    CCalibration_r calib;
    calib.ping4zhang();
    // Unit scale, and a shift of -180 that maps the first picture's columns onto the second's.
    EXPECT_NEAR(calib.workingHomography[0], 1.0, 1e-9);
    EXPECT_NEAR(calib.workingHomography[2], -180.0, 1e-6);
    EXPECT_FALSE(pwwindow::scriptedShownImage(prompt).empty());
}

}  // namespace
