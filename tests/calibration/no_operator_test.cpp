// The operator tools without an operator: with no display and the default
// window backend, or with a script that has run out, every tool ends at its
// first key wait as cancelled and leaves its outputs alone. And the live backend's
// key codes, read without a display.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "calibration/calibration_api.h"
#include "imagecore/window.h"
#include "imagecore/window_backend.h"
#include "tables/param_files.h"
#include "testsupport/yuv_frames.h"

namespace {

char kOperatorTitle[] = "operator";

// Every tool of the picking and tuning windows, the pickers on a 3040 x 1520
// picture, the tuning on two 400 x 200 lens frames, each checking that its
// outputs are as they were.
struct Tools {
    Tools()
        : picture(1520, 3040, CV_8UC3, cv::Scalar::all(128)),
          frame(pwtest::frameFromBgr(picture)),
          lensFrame(pwtest::frameFromBgr(cv::Mat(200, 400, CV_8UC3, cv::Scalar::all(90)))) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 400; ++x) chart.insert(chart.end(), {short(x), short(y)});
    }

    void expectAllCancelled() {
        const CvRect untouched = cvRect(-7, -7, -7, -7);
        CvRect rects[2] = {untouched, untouched};
        int rows[2] = {-9, -9};
        CvRect_float nudged[2] = {{10, 10, 30, 30}, {40, 40, 30, 30}};
        PYW_ params[2] = {{3, 4, 0.5f}, {5, 6, -0.5f}};
        frame_t* frames[2] = {lensFrame.get(), lensFrame.get()};
        IplImage header = cvIplImage(picture);
        const std::vector<std::pair<const char*, std::function<bool()>>> runs = {
            {"ChooseRect", [&] { return ChooseRect(picture, 2, rects, kOperatorTitle); }},
            {"ChooseRect image", [&] { return ChooseRect(&header, 2, rects, kOperatorTitle); }},
            {"ChooseRect_withBlobAnalyze",
             [&] { return ChooseRect_withBlobAnalyze(picture, 2, rects, kOperatorTitle); }},
            {"ChooseLine", [&] { return ChooseLine(picture, 2, rows, kOperatorTitle); }},
            {"ChooseLine frame", [&] { return ChooseLine(frame.get(), 2, rows, kOperatorTitle); }},
            {"MoveRect_UI", [&] { return MoveRect_UI(&header, 2, nudged, kOperatorTitle); }},
            {"Decide_PX", [&] { return Decide_PX(frames, 2, params, 400, 200, chart.data()); }},
        };
        // A tool ends at its first key wait (under a script, counted).
        const bool scripted = pwwindow::currentBackend() == pwwindow::Backend::Scripted;
        for (const auto& run : runs) {
            const int waitsBefore = scripted ? pwwindow::scriptedKeyWaits() : 0;
            EXPECT_FALSE(run.second()) << run.first;
            if (scripted) EXPECT_EQ(pwwindow::scriptedKeyWaits(), waitsBefore + 1) << run.first;
            EXPECT_FALSE(pwwindow::windowExists(kOperatorTitle)) << run.first;
        }
        for (const CvRect& r : rects) EXPECT_TRUE(r.x == -7 && r.y == -7 && r.width == -7 && r.height == -7);
        EXPECT_EQ(rows[0], -9);
        EXPECT_EQ(rows[1], -9);
        EXPECT_FLOAT_EQ(nudged[0].x, 10);
        EXPECT_FLOAT_EQ(nudged[1].y, 40);
        EXPECT_EQ(nudged[1].width, 30);
        EXPECT_EQ(params[0].y, 4);
        EXPECT_FLOAT_EQ(params[0].rotation, 0.5f);
        EXPECT_EQ(params[1].x, 5);
    }

    cv::Mat picture;
    pwtest::FramePtr frame;
    pwtest::FramePtr lensFrame;
    std::vector<short> chart;
};

TEST(CalibWindowsNoOperator, WithoutADisplayEveryToolReturnsAtOnce) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_LIVE), -1);  // no display (or no plugin here)
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pwwindow::currentBackend(), pwwindow::Backend::None);
    Tools tools;
    tools.expectAllCancelled();
    EXPECT_EQ(Panoweave_SetWindowBackend(PW_WINDOWS_NONE), 0);
    tools.expectAllCancelled();
}

TEST(CalibWindowsNoOperator, AnExhaustedScriptCancelsEveryTool) {
    Tools tools;
    pwwindow::runScript({});
    tools.expectAllCancelled();
}

struct KeyCase {
    int extended;
    int key;
};

class CalibWindowsArrowKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(CalibWindowsArrowKeys, LiveKeyCodesBecomeTheToolsKeys) {
    EXPECT_EQ(pwwindow::keyFromExtendedCode(GetParam().extended), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(CalibWindowsCodes, CalibWindowsArrowKeys,
                         testing::Values(KeyCase{0xFF51, pwwindow::kKeyArrowLeft},
                                         KeyCase{0xFF52, pwwindow::kKeyArrowUp},
                                         KeyCase{0xFF53, pwwindow::kKeyArrowRight},
                                         KeyCase{0xFF54, pwwindow::kKeyArrowDown},
                                         KeyCase{0x10FF51, pwwindow::kKeyArrowLeft},   // with Num Lock
                                         KeyCase{0xFF99, pwwindow::kKeyArrowDown},     // keypad
                                         KeyCase{0x01000013, pwwindow::kKeyArrowUp},   // Qt
                                         KeyCase{0x270000, pwwindow::kKeyArrowRight},  // Windows
                                         KeyCase{'s', 's'}, KeyCase{'Q', 'Q'}, KeyCase{0x10073, 's'},
                                         KeyCase{27, pwwindow::kKeyEscape}, KeyCase{-1, -1}, KeyCase{0xFFE1, 0xE1}));

}  // namespace
