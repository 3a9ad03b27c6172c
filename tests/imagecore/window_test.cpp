#include "imagecore/window.h"
#include "imagecore/window_backend.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool processHasWindowModule() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libopencv_highgui") != std::string::npos) return true;
    }
    return false;
}

/* A small operator tool in the style of the library's point pickers: shows
 * a picture, collects left clicks, 's' accepts, Escape cancels. Returns the
 * number of points accepted, or -1 when cancelled. */
struct PickState {
    std::vector<cv::Point> points;
};

void onMouse(int event, int x, int y, int, void* userdata) {
    if (event == pwwindow::kMouseLeftDown) static_cast<PickState*>(userdata)->points.emplace_back(x, y);
}

int pickPoints(const cv::Mat& picture, std::vector<cv::Point>& out) {
    const std::string title = "pick points: click, 's' accepts";
    PickState pick;
    pwwindow::namedWindow(title);
    pwwindow::setMouseCallback(title, onMouse, &pick);
    for (;;) {
        pwwindow::show(title, picture);
        const int key = pwwindow::waitKey(30);
        if (key == pwwindow::kKeyEscape) {
            pwwindow::destroyWindow(title);
            return -1;
        }
        if (key == 's') break;
    }
    pwwindow::destroyWindow(title);
    out = pick.points;
    return static_cast<int>(out.size());
}

class WindowLayerTest : public ::testing::Test {
protected:
    void TearDown() override {
        pwwindow::destroyAllWindows();
        pwwindow::selectBackend(pwwindow::Backend::None);
    }
};

TEST_F(WindowLayerTest, DefaultBackendEndsOperatorLoopAsCancelled) {
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::None);
    const auto start = std::chrono::steady_clock::now();
    std::vector<cv::Point> points;
    EXPECT_EQ(pickPoints(cv::Mat(40, 60, CV_8UC3, cv::Scalar::all(9)), points), -1);
    EXPECT_EQ(cvWaitKeyF(0), pwwindow::kKeyEscape);  // a wait for ever returns at once
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(points.empty());
    // Nothing of OpenCV's window module was loaded for any of this.
    EXPECT_FALSE(pwwindow::liveModuleLoaded());
    EXPECT_FALSE(processHasWindowModule());
}

TEST_F(WindowLayerTest, ScriptedKeysAndClicksDriveTheLoop) {
    const std::string title = "pick points: click, 's' accepts";
    pwwindow::runScript({
        pwwindow::ScriptedInput::mouse(title, pwwindow::kMouseLeftDown, 10, 20),
        pwwindow::ScriptedInput::mouse(title, pwwindow::kMouseMove, 11, 21),
        pwwindow::ScriptedInput::key('x'),
        pwwindow::ScriptedInput::mouse("another window", pwwindow::kMouseLeftDown, 1, 1),
        pwwindow::ScriptedInput::mouse(title, pwwindow::kMouseLeftDown, 30, 40),
        pwwindow::ScriptedInput::key('s'),
        pwwindow::ScriptedInput::key('q'),
    });
    const cv::Mat picture(40, 60, CV_8UC3, cv::Scalar(1, 2, 3));
    std::vector<cv::Point> points;
    ASSERT_EQ(pickPoints(picture, points), 2);
    EXPECT_EQ(points, (std::vector<cv::Point>{{10, 20}, {30, 40}}));
    EXPECT_EQ(pwwindow::scriptedKeyWaits(), 2);
    const cv::Mat shown = pwwindow::scriptedShownImage(title);
    ASSERT_EQ(shown.size(), picture.size());
    EXPECT_EQ(cv::norm(shown, picture, cv::NORM_INF), 0.0);
    // The rest of the script, then Escape for ever.
    EXPECT_EQ(pwwindow::waitKey(0), 'q');
    EXPECT_EQ(pwwindow::waitKey(0), pwwindow::kKeyEscape);
}

TEST_F(WindowLayerTest, CStyleCallsGoThroughTheLayer) {
    pwwindow::runScript({pwwindow::ScriptedInput::key('k')});
    EXPECT_EQ(cvNamedWindowF("legacy", 1), 0);
    EXPECT_TRUE(pwwindow::windowExists("legacy"));
    IplImage* image = cvCreateImage(cvSize(8, 6), IPL_DEPTH_8U, 3);
    cvSet(image, cvScalar(5, 6, 7));
    cvShowImageF("legacy", image);
    cvShowImageF("legacy", nullptr);
    cvReleaseImage(&image);
    const cv::Mat shown = pwwindow::scriptedShownImage("legacy");
    ASSERT_EQ(shown.size(), cv::Size(8, 6));
    EXPECT_EQ(shown.at<cv::Vec3b>(5, 7), cv::Vec3b(5, 6, 7));
    EXPECT_EQ(cvWaitKeyF(10), 'k');
    cvDestroyWindowF("legacy");
    EXPECT_FALSE(pwwindow::windowExists("legacy"));
}

TEST_F(WindowLayerTest, ExportedSetter) {
    EXPECT_EQ(Panoweave_SetWindowBackend(7), -1);
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_NONE), 0);
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::None);
    EXPECT_FALSE(processHasWindowModule());
}

// Choosing the live backend loads the window module on demand and resolves
// every function; no window is opened, so no display is needed.
TEST_F(WindowLayerTest, LiveBackendLoadsWindowModuleOnDemand) {
    EXPECT_FALSE(processHasWindowModule());
    ASSERT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), 0);
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::Live);
    EXPECT_TRUE(pwwindow::liveModuleLoaded());
    EXPECT_TRUE(processHasWindowModule());
}

}  // namespace
