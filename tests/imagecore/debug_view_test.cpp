/*
 * Tests the debug display helpers through the scripted window backend. Each test reads back the
 * image the backend recorded under a window title and how many key waits it counted. The fixture
 * starts an empty script before each test, and afterwards closes every window and drops the
 * backend.
 */
#include "imagecore/debug_view.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

#include "imagecore/window.h"

namespace {

class DebugViewTest : public ::testing::Test {
protected:
    void SetUp() override { pwwindow::runScript({}); }
    void TearDown() override {
        pwwindow::destroyAllWindows();
        pwwindow::selectBackend(pwwindow::Backend::None);
    }
};

TEST_F(DebugViewTest, FrameIsConvertedShownAndAwaited) {
    frame_t* f = allocframe(8, 6, 1);
    // Luma 235 over the whole frame is expected to show as pure white.
    std::memset(f->Y, 235, 8 * 6);
    std::vector<double> xs = {4.7}, ys = {3.2};
    // The point (4.7, 3.2) lands on column 4, row 3.
    showFrame_withPoint(f, nullptr, 2.0f, &xs, &ys);
    freeframe(f);
    const cv::Mat shown = pwwindow::scriptedShownImage("ShowFrame. 's': 退出.");
    ASSERT_EQ(shown.size(), cv::Size(8, 6));
    EXPECT_EQ(shown.at<cv::Vec3b>(3, 4), cv::Vec3b(255, 0, 0));      // the point mark
    EXPECT_EQ(shown.at<cv::Vec3b>(0, 7), cv::Vec3b(255, 255, 255));  // the white frame
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 1);
}

TEST_F(DebugViewTest, DisplaySizeCopies) {
    struct Case {
        int width, height, outW, outH;
    };
    // Each case keeps the aspect ratio: 4000 x 3000 shrinks to 1024 x 768, while 800 x 400 and 100
    // x 60 grow to 1280 wide.
    for (const Case c : {Case{4000, 3000, 1024, 768}, Case{800, 400, 1280, 640}, Case{100, 60, 1280, 768}}) {
        IplImage* img = cvCreateImage(cvSize(c.width, c.height), IPL_DEPTH_8U, 1);
        cvZero(img);
        IplImage* display = ReldShowImage_ForStitchFile(img);
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->width, c.outW) << c.width;
        EXPECT_EQ(display->height, c.outH) << c.width;
        EXPECT_EQ(display->nChannels, 1);
        cvReleaseImage(&display);
        cvReleaseImage(&img);
    }
    std::vector<unsigned char> rgb(40 * 20 * 3, 9);
    SEE_uint8_image_stitchFile(rgb.data(), 40, 20, "buffer");
    EXPECT_EQ(pwwindow::scriptedShownImage("buffer").size(), cv::Size(1280, 640));
}

}  // namespace
