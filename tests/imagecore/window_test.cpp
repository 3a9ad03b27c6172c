#include "imagecore/window.h"
#include "imagecore/window_backend.h"
#include "imagecore/window_plugin/window_plugin.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "loaded_modules.h"

/* Under LeakSanitizer: the window module's GUI toolkit (Qt 5 with its
 * offscreen platform and fontconfig) keeps its application objects until the
 * process ends; what they hold is not the library's. */
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libQt5\nleak:libqoffscreen\nleak:libfontconfig\n";
}

namespace {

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

// Qt's offscreen platform stands in for a display: the window module then
// opens its windows in memory.
void useOffscreenDisplay() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

// Choosing the live backend loads the window plugin, and with it the window
// module, on demand and resolves every function.
TEST_F(WindowLayerTest, LiveBackendLoadsWindowModuleOnDemand) {
    useOffscreenDisplay();
    EXPECT_FALSE(processHasWindowModule());
    ASSERT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), 0);
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::Live);
    EXPECT_TRUE(pwwindow::liveModuleLoaded());
    EXPECT_TRUE(processHasWindowModule());
    EXPECT_NE(loadedModule("/libpanoweave_window.so"), "");
}

// Every call of the layer reaches real windows, and what the window module
// refuses (a picture of two channels, a callback for a window that does not
// exist) is contained in the plugin.
TEST_F(WindowLayerTest, LiveBackendDrivesOffscreenWindows) {
    useOffscreenDisplay();
    ASSERT_TRUE(pwwindow::selectBackend(pwwindow::Backend::Live));
    const std::string title = "live";
    pwwindow::namedWindow(title, 0);
    pwwindow::setWindowProperty(title, pwwindow::kPropAspectRatio, pwwindow::kKeepRatio);
    PickState pick;
    pwwindow::setMouseCallback(title, onMouse, &pick);
    const cv::Mat large(80, 120, CV_8UC3, cv::Scalar(10, 20, 30));
    pwwindow::show(title, large(cv::Rect(10, 5, 60, 40)));  // rows with gaps between them
    pwwindow::show(title, cv::Mat(20, 30, CV_8UC2, cv::Scalar(1, 2)));
    pwwindow::setMouseCallback("never opened", onMouse, &pick);
    pwwindow::moveWindow(title, 10, 20);
    pwwindow::resizeWindow(title, 90, 60);
    IplImage* image = cvCreateImage(cvSize(8, 6), IPL_DEPTH_8U, 3);
    cvSet(image, cvScalar(5, 6, 7));
    cvShowImageF("legacy", image);
    cvReleaseImage(&image);
    EXPECT_EQ(pwwindow::waitKey(1), -1);  // nobody at the keyboard
    EXPECT_TRUE(pwwindow::windowExists(title));
    EXPECT_TRUE(pick.points.empty());
    pwwindow::destroyWindow(title);
    EXPECT_FALSE(pwwindow::windowExists(title));
    pwwindow::destroyAllWindows();
    EXPECT_FALSE(pwwindow::windowExists("legacy"));
}

// The plugin's own calls: 0 when OpenCV accepts them, -1 when it refuses,
// never an exception.
TEST_F(WindowLayerTest, PluginCallsReportRefusals) {
    useOffscreenDisplay();
    ASSERT_TRUE(pwwindow::selectBackend(pwwindow::Backend::Live));
    void* plugin = dlopen(loadedModule("/" PW_WINDOW_PLUGIN_FILE).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    const auto named = reinterpret_cast<decltype(&pw_window_named)>(dlsym(plugin, "pw_window_named"));
    const auto show = reinterpret_cast<decltype(&pw_window_show)>(dlsym(plugin, "pw_window_show"));
    const auto mouse =
        reinterpret_cast<decltype(&pw_window_set_mouse_callback)>(dlsym(plugin, "pw_window_set_mouse_callback"));
    const auto destroyAll = reinterpret_cast<decltype(&pw_window_destroy_all)>(dlsym(plugin, "pw_window_destroy_all"));
    ASSERT_TRUE(named && show && mouse && destroyAll);
    EXPECT_EQ(named("plugin", 1), 0);
    EXPECT_EQ(named("", 1), -1);
    EXPECT_EQ(named(nullptr, 1), -1);
    const cv::Mat colour(6, 8, CV_8UC3, cv::Scalar(1, 2, 3)), twoChannels(6, 8, CV_8UC2);
    const PwWindowPicture good{colour.rows, colour.cols, colour.type(), colour.data, colour.step[0]};
    const PwWindowPicture refused{twoChannels.rows, twoChannels.cols, twoChannels.type(), twoChannels.data,
                                  twoChannels.step[0]};
    EXPECT_EQ(show("plugin", &good), 0);
    EXPECT_EQ(show("plugin", &refused), -1);
    EXPECT_EQ(show("plugin", nullptr), -1);
    EXPECT_EQ(mouse("plugin", onMouse, nullptr), 0);
    EXPECT_EQ(mouse("never opened", onMouse, nullptr), -1);
    EXPECT_EQ(destroyAll(), 0);
    dlclose(plugin);  // drops only the reference taken here
}

}  // namespace
