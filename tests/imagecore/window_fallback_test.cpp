// The window layer when its live plugin cannot be found: this test program
// is built where no plugin lies and has no search path to one, so choosing
// the live backend fails, says why once, and the windows behave as with
// the none backend.
#include "imagecore/window.h"
#include "imagecore/window_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "loaded_modules.h"

namespace {

TEST(WindowPluginMissing, LiveBackendFallsBackToNoneAndSaysSoOnce) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // a display is there: only the plugin is missing
    pwwindow::runScript({pwwindow::ScriptedInput::key('k')});

    testing::internal::CaptureStderr();
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), -1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("windows are not shown"), std::string::npos) << said;
    EXPECT_NE(said.find("libpanoweave_window.so"), std::string::npos) << said;
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::None);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(pwwindow::selectBackend(pwwindow::Backend::Live));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::None);

    // An operator loop ends at once as cancelled; the queued script is not used.
    const auto start = std::chrono::steady_clock::now();
    pwwindow::namedWindow("tool");
    pwwindow::show("tool", cv::Mat(20, 30, CV_8UC3, cv::Scalar::all(50)));
    EXPECT_EQ(pwwindow::waitKey(0), pwwindow::kKeyEscape);
    EXPECT_EQ(cvWaitKeyF(0), pwwindow::kKeyEscape);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_TRUE(pwwindow::scriptedShownImage("tool").empty());
    pwwindow::destroyAllWindows();

    EXPECT_FALSE(pwwindow::liveModuleLoaded());
    EXPECT_FALSE(processHasWindowModule());
    // The other backends still serve.
    EXPECT_TRUE(pwwindow::selectBackend(pwwindow::Backend::Scripted));
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_NONE), 0);
}

}  // namespace
